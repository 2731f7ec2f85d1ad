// The stored layout notation, parsed: objects with their properties and children.
#pragma once

#include <vector>

#include "vcl/Classes.h"
#include "vcl/Forms.h"

namespace vcl {

struct LayoutValue {
  enum Kind { Integer, Text, Identifier, Set };
  Kind kind = Integer;
  long long integer = 0;
  String text;                // Text: the string; Identifier: the name
  std::vector<String> items;  // Set: the identifiers
  int line = 0;

  long long asInt() const;
  const String& asString() const;
  const String& asIdent() const;
  bool asBool() const;
};

struct LayoutProperty {
  String name;  // may be dotted, as Font.Name
  LayoutValue value;
  int line = 0;
};

struct LayoutObject {
  String name;
  String className;
  std::vector<LayoutProperty> properties;
  std::vector<LayoutObject> children;
  int line = 0;
};

// Raises EConvertError with the line of a syntax error.
LayoutObject parseLayout(const char* text);

// Sets one stored property; EConvertError for a property the component does not have.
void applyProperty(TComponent* component, const LayoutProperty& property);
// Binds an On... event to a published method; false if the component has no such event or
// the method's kind does not fit it.
bool bindEventHandler(TComponent* component, const String& event, const TPublishedMethod& method);

}  // namespace vcl
