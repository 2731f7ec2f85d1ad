// Reads a form's stored layout: the library's form-file notation, parsed into objects and
// applied to new components.
#include <map>
#include <vector>

#include "vcl/ComCtrls.h"
#include "vcl/ExtCtrls.h"
#include "vcl/FormLayout.h"
#include "vcl/Forms.h"
#include "vcl/StdCtrls.h"
#include "vcl/SysUtils.h"
#include "vcl/VclPrivate.h"

namespace vcl {

namespace {

using Factory = TComponent* (*)(TComponent*);

// Gives every component class the same plain function signature, so that the registry can hold
// them in one map.
template <class T>
TComponent* make(TComponent* owner) {
  return new T(owner);
}

// A class must be listed here before a layout can create it, and any properties of its own need a
// table in applyProperty as well.
const std::map<String, Factory>& classRegistry() {
  static const std::map<String, Factory> registry = {
      {"TPanel", &make<TPanel>},   {"TCheckBox", &make<TCheckBox>},
      {"TButton", &make<TButton>}, {"TTrackBar", &make<TTrackBar>},
      {"TTimer", &make<TTimer>},   {"TPaintBox", &make<TPaintBox>},
  };
  return registry;
}

// ---- applying --------------------------------------------------------------------------------

struct Reader {
  TCustomForm* form;
  // Filled by PublishMembers before anything is applied; createChild and bindEvent depend on its
  // names.
  TPublishedTable table;
  // Created components in creation order, so a parent stands before its children.
  std::vector<TComponent*> loaded;
  // -1 marks a size the layout did not give, which leaves 0 usable as a real value.
  int clientWidth = -1;
  int clientHeight = -1;

  void applyObject(TComponent* component, const LayoutObject& object);
  void createChild(TComponent* parent, const LayoutObject& child);
  void bindEvent(TComponent* component, const LayoutProperty& property);
  void finish();
};

// Properties are set first, events bound next, children created last. No setter of this object can
// therefore run one of its layout handlers, and children meet a parent that is already set up.
void Reader::applyObject(TComponent* component, const LayoutObject& object) {
  std::vector<const LayoutProperty*> events;
  for (const LayoutProperty& p : object.properties) {
    // The length test keeps a property named just "On" out of the events; OnClick passes.
    if (p.name.size() > 2 && p.name.compare(0, 2, "On") == 0) {
      events.push_back(&p);
    } else if (component == form && (p.name == "ClientWidth" || p.name == "ClientHeight")) {
      // Applied once the whole layout is read, when the native window is made.
      (p.name == "ClientWidth" ? clientWidth : clientHeight) = static_cast<int>(p.value.asInt());
    } else {
      applyProperty(component, p);
    }
  }
  for (const LayoutProperty* e : events) bindEvent(component, *e);
  for (const LayoutObject& child : object.children) createChild(component, child);
}

void Reader::createChild(TComponent* parent, const LayoutObject& child) {
  // The form owns every component, however deeply nested; parent matters only for display.
  TComponent* component = createComponentByClass(child.className, form);
  if (!component)
    throw EConvertError("Class " + child.className + " not found (layout line " +
                        IntToStr(child.line) + ")");
  component->SetLoading(true);
  // Recorded before any later step can throw, so that LoadingGuard can clear its flag.
  loaded.push_back(component);
  component->Name = child.name;
  auto* control = dynamic_cast<TControl*>(component);
  auto* parentControl = dynamic_cast<TWinControl*>(parent);
  // A component that is no control, such as a TTimer, gets no parent.
  if (control && parentControl) control->SetParent(parentControl);
  auto field = table.fields.find(child.name);
  // Points the form's published field at the component; a name without a field is fine.
  if (field != table.fields.end()) *field->second = component;
  applyObject(component, child);
}

// An unknown method and a method that does not fit the event are reported as separate errors.
void Reader::bindEvent(TComponent* component, const LayoutProperty& p) {
  String handler = p.value.asIdent();
  auto it = table.methods.find(handler);
  if (it == table.methods.end())
    throw EConvertError("Method " + handler + " for " + component->Name + "." + p.name +
                        " not found (layout line " + IntToStr(p.line) + ")");
  if (!bindEventHandler(component, p.name, it->second))
    throw EConvertError("Invalid event " + p.name + " = " + handler + " for " + component->Name +
                        ": " + component->ClassName() + " (layout line " + IntToStr(p.line) + ")");
}

void Reader::finish() {
  if (clientWidth >= 0) form->SetClientWidth(clientWidth);
  if (clientHeight >= 0) form->SetClientHeight(clientHeight);
  form->SetLoading(false);
  for (TComponent* c : loaded) c->SetLoading(false);
  // Only these two positions use the stored Left and Top.
  if (form->Position == poDesigned || form->Position == poDefaultSizeOnly) {
    form->nativeWindow().moveTo(form->GetLeft(), form->GetTop());
  }
  form->HandleNeeded();  // the native window, hidden
  // Must follow HandleNeeded: without a handle MonitorPPI reports just the default DPI.
  vcl::scaleFormToItsDisplay(form);
  form->Realign();
  // Outer controls realign before the ones inside them.
  for (TComponent* c : loaded)
    if (auto* w = dynamic_cast<TWinControl*>(c)) w->Realign();
  updateTabChain(form);
}

}  // namespace

TComponent* createComponentByClass(const String& className, TComponent* owner) {
  auto it = classRegistry().find(className);
  return it == classRegistry().end() ? nullptr : it->second(owner);
}

// The class check comes before the form is touched, so a mismatched layout leaves it unchanged.
void readFormLayout(TCustomForm* form, const char* text) {
  LayoutObject root = parseLayout(text);
  if (root.className != form->ClassName())
    throw EConvertError("Layout of " + root.className + " read into a " + form->ClassName());
  Reader reader{form, {}, {}};
  form->PublishMembers(reader.table);
  form->Name = root.name;
  form->SetLoading(true);
  // Clears the loading flags even if applying throws; after a normal finish it merely repeats
  // that.
  struct LoadingGuard {
    Reader& reader;
    ~LoadingGuard() {
      reader.form->SetLoading(false);
      for (TComponent* c : reader.loaded) c->SetLoading(false);
    }
  } guard{reader};
  reader.applyObject(form, root);
  reader.finish();
}

}  // namespace vcl
