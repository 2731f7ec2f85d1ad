// The stored properties and events of the registered classes, by name.
#include <functional>
#include <map>

#include "vcl/ComCtrls.h"
#include "vcl/ExtCtrls.h"
#include "vcl/FormLayout.h"
#include "vcl/StdCtrls.h"
#include "vcl/SysUtils.h"

namespace vcl {

namespace {

// The tables passed in list the accepted identifiers, and a name missing from them raises
// EConvertError with the value's own line instead of falling back to a default. An Align of
// alCustom, for instance, stops the load, because the Align table has no such key.
template <class E>
E enumValue(const LayoutValue& v, const std::map<String, E>& names) {
  auto it = names.find(v.asIdent());
  if (it == names.end())
    throw EConvertError("Invalid property value " + v.text + " on layout line " + IntToStr(v.line));
  return it->second;
}

// A colour is stored either as a number or as one of the ten names below. A further name has to be
// added here before a layout may use it.
TColor colorValue(const LayoutValue& v) {
  static const std::map<String, TColor> names = {
      {"clBlack", clBlack},     {"clWhite", clWhite},
      {"clRed", clRed},         {"clLime", clLime},
      {"clBlue", clBlue},       {"clFuchsia", clFuchsia},
      {"clBtnFace", clBtnFace}, {"clWindowText", clWindowText},
      {"clWindow", clWindow},   {"clNone", clNone},
  };
  // This test has to come before enumValue, which asks the value for an identifier. A number is
  // taken as it stands and is not compared with the named colours.
  if (v.kind == LayoutValue::Integer) return static_cast<TColor>(v.integer);
  return enumValue(v, names);
}

// Layout integers are held as long long and narrowed here, so a stored number is expected to fit
// an int.
int intValue(const LayoutValue& v) { return static_cast<int>(v.asInt()); }

// Maps a stored property name to the code that sets it. The function receives the component
// already cast to T, so a table entry needs no type check of its own.
template <class T>
using Setters = std::map<String, std::function<void(T*, const LayoutValue&)>>;

// False means "not mine", either because the component is no T or because the table lacks the
// name, and lets the caller go on to the next table. A bad value is different: the setter's
// exception passes straight through, so no other table gets to try it.
template <class T>
bool trySet(TComponent* c, const Setters<T>& setters, const LayoutProperty& p) {
  auto* target = dynamic_cast<T*>(c);
  if (!target) return false;
  // A dotted name is looked up whole: Font.Name is a single key, and nothing splits it at the dot.
  auto it = setters.find(p.name);
  if (it == setters.end()) return false;
  it->second(target, p.value);
  return true;
}

// These are the properties that any TControl accepts, with or without a window of its own. Each
// entry acts at once, so Left, Top, Width and Height reach the control as separate changes in the
// order the layout lists them.
const Setters<TControl>& controlSetters() {
  static const Setters<TControl> s = {
      {"Left", [](TControl* c, const LayoutValue& v) { c->SetLeft(intValue(v)); }},
      {"Top", [](TControl* c, const LayoutValue& v) { c->SetTop(intValue(v)); }},
      {"Width", [](TControl* c, const LayoutValue& v) { c->SetWidth(intValue(v)); }},
      {"Height", [](TControl* c, const LayoutValue& v) { c->SetHeight(intValue(v)); }},
      {"Caption", [](TControl* c, const LayoutValue& v) { c->SetCaption(v.asString()); }},
      {"Color", [](TControl* c, const LayoutValue& v) { c->SetColor(colorValue(v)); }},
      {"Visible", [](TControl* c, const LayoutValue& v) { c->SetVisible(v.asBool()); }},
      {"Align",
       [](TControl* c, const LayoutValue& v) {
         static const std::map<String, TAlign> names = {
             {"alNone", alNone}, {"alTop", alTop},     {"alBottom", alBottom},
             {"alLeft", alLeft}, {"alRight", alRight}, {"alClient", alClient}};
         c->SetAlign(enumValue(v, names));
       }},
  };
  return s;
}

// An empty set passes and changes nothing, which lets layouts that merely state the default load.
// A set with any item, such as fsBold, or a value of another kind raises, so that a style is not
// dropped silently.
void setFontStyle(TWinControl*, const LayoutValue& v) {
  if (v.kind != LayoutValue::Set || !v.items.empty())
    throw EConvertError("Font styles are not supported (layout line " + IntToStr(v.line) + ")");
}

// The font entries write into the object that GetFont returns and then call FontChanged
// themselves. A new font entry must do the same, or the control is not told of the change.
const Setters<TWinControl>& winControlSetters() {
  static const Setters<TWinControl> s = {
      {"TabOrder", [](TWinControl* c, const LayoutValue& v) { c->SetTabOrder(intValue(v)); }},
      {"TabStop", [](TWinControl* c, const LayoutValue& v) { c->TabStop = v.asBool(); }},
      {"Font.Name",
       [](TWinControl* c, const LayoutValue& v) {
         c->GetFont()->Name = v.asString();
         c->FontChanged();
       }},
      {"Font.Height",
       [](TWinControl* c, const LayoutValue& v) {
         c->GetFont()->Height = intValue(v);
         c->FontChanged();
       }},
      {"Font.Color",
       [](TWinControl* c, const LayoutValue& v) {
         c->GetFont()->Color = colorValue(v);
         c->FontChanged();
       }},
      {"Font.Charset",
       [](TWinControl* c, const LayoutValue& v) {
         static const std::map<String, int> names = {
             {"ANSI_CHARSET", 0}, {"DEFAULT_CHARSET", 1}, {"SHIFTJIS_CHARSET", SHIFTJIS_CHARSET}};
         // A charset may be a number or one of the three names, so 1 and DEFAULT_CHARSET give the
         // same result. The kind is tested first because enumValue accepts identifiers alone.
         c->GetFont()->Charset = v.kind == LayoutValue::Integer ? intValue(v) : enumValue(v, names);
         c->FontChanged();
       }},
      {"Font.Style", &setFontStyle},
  };
  return s;
}

// ClientWidth and ClientHeight are absent on purpose of order: for the form itself
// Reader::applyObject holds them back until the end. TextHeight is read as an integer and then
// dropped, so a layout that carries it still loads, while a value that asInt refuses is still
// reported.
const Setters<TCustomForm>& formSetters() {
  static const Setters<TCustomForm> s = {
      {"Position",
       [](TCustomForm* f, const LayoutValue& v) {
         static const std::map<String, TPosition> names = {{"poDesigned", poDesigned},
                                                           {"poDefault", poDefault},
                                                           {"poDefaultPosOnly", poDefaultPosOnly},
                                                           {"poDefaultSizeOnly", poDefaultSizeOnly},
                                                           {"poScreenCenter", poScreenCenter}};
         f->Position = enumValue(v, names);
       }},
      {"BorderStyle",
       [](TCustomForm* f, const LayoutValue& v) {
         static const std::map<String, TFormBorderStyle> names = {{"bsNone", bsNone},
                                                                  {"bsSingle", bsSingle},
                                                                  {"bsSizeable", bsSizeable},
                                                                  {"bsDialog", bsDialog},
                                                                  {"bsToolWindow", bsToolWindow},
                                                                  {"bsSizeToolWin", bsSizeToolWin}};
         f->BorderStyle = enumValue(v, names);
       }},
      {"AutoScroll", [](TCustomForm* f, const LayoutValue& v) { f->AutoScroll = v.asBool(); }},
      {"OldCreateOrder",
       [](TCustomForm* f, const LayoutValue& v) { f->OldCreateOrder = v.asBool(); }},
      {"AlphaBlend", [](TCustomForm* f, const LayoutValue& v) { f->SetAlphaBlend(v.asBool()); }},
      {"AlphaBlendValue",
       [](TCustomForm* f, const LayoutValue& v) {
         // The cast keeps the low eight bits: 128 stays 128, but 256 would become 0.
         f->SetAlphaBlendValue(static_cast<BYTE>(intValue(v)));
       }},
      {"TransparentColor",
       [](TCustomForm* f, const LayoutValue& v) { f->TransparentColor = v.asBool(); }},
      {"TransparentColorValue",
       [](TCustomForm* f, const LayoutValue& v) { f->TransparentColorValue = colorValue(v); }},
      // The layout's design resolution, from which a Scaled form scales to its display's.
      {"PixelsPerInch",
       [](TCustomForm* f, const LayoutValue& v) { f->SetPixelsPerInch(intValue(v)); }},
      {"Scaled", [](TCustomForm* f, const LayoutValue& v) { f->Scaled = v.asBool(); }},
      {"TextHeight", [](TCustomForm*, const LayoutValue& v) { (void)v.asInt(); }},
  };
  return s;
}

// Holds only what a panel adds. Its other properties, such as Caption, are found in the more
// general tables that applyProperty tries later.
const Setters<TPanel>& panelSetters() {
  static const Setters<TPanel> s = {
      {"BevelOuter",
       [](TPanel* p, const LayoutValue& v) {
         static const std::map<String, TBevelCut> names = {{"bvNone", bvNone},
                                                           {"bvLowered", bvLowered},
                                                           {"bvRaised", bvRaised},
                                                           {"bvSpace", bvSpace}};
         p->SetBevelOuter(enumValue(v, names));
       }},
  };
  return s;
}

// Checked and State both describe the mark, and the one that comes later in the layout is applied
// last. Only State can name cbGrayed, since Checked is a bool.
const Setters<TCheckBox>& checkBoxSetters() {
  static const Setters<TCheckBox> s = {
      {"Checked", [](TCheckBox* c, const LayoutValue& v) { c->SetChecked(v.asBool()); }},
      {"State",
       [](TCheckBox* c, const LayoutValue& v) {
         static const std::map<String, TCheckBoxState> names = {
             {"cbUnchecked", cbUnchecked}, {"cbChecked", cbChecked}, {"cbGrayed", cbGrayed}};
         c->SetState(enumValue(v, names));
       }},
  };
  return s;
}

// Nothing here reorders Min, Max and Position: each setter runs as its property is met, against
// whatever range has been set by then.
const Setters<TTrackBar>& trackBarSetters() {
  static const Setters<TTrackBar> s = {
      {"Min", [](TTrackBar* t, const LayoutValue& v) { t->SetMin(intValue(v)); }},
      {"Max", [](TTrackBar* t, const LayoutValue& v) { t->SetMax(intValue(v)); }},
      {"Position", [](TTrackBar* t, const LayoutValue& v) { t->SetPosition(intValue(v)); }},
      {"Frequency", [](TTrackBar* t, const LayoutValue& v) { t->SetFrequency(intValue(v)); }},
      {"LineSize", [](TTrackBar* t, const LayoutValue& v) { t->LineSize = intValue(v); }},
      {"PageSize", [](TTrackBar* t, const LayoutValue& v) { t->PageSize = intValue(v); }},
      {"SelStart", [](TTrackBar* t, const LayoutValue& v) { t->SelStart = intValue(v); }},
      {"SelEnd", [](TTrackBar* t, const LayoutValue& v) { t->SelEnd = intValue(v); }},
      {"ThumbLength", [](TTrackBar* t, const LayoutValue& v) { t->ThumbLength = intValue(v); }},
      {"Orientation",
       [](TTrackBar* t, const LayoutValue& v) {
         static const std::map<String, TTrackBarOrientation> names = {
             {"trHorizontal", trHorizontal}, {"trVertical", trVertical}};
         t->SetOrientation(enumValue(v, names));
       }},
      {"TickMarks",
       [](TTrackBar* t, const LayoutValue& v) {
         static const std::map<String, TTickMark> names = {
             {"tmBottomRight", tmBottomRight}, {"tmTopLeft", tmTopLeft}, {"tmBoth", tmBoth}};
         t->SetTickMarks(enumValue(v, names));
       }},
      {"TickStyle",
       [](TTrackBar* t, const LayoutValue& v) {
         static const std::map<String, TTickStyle> names = {
             {"tsNone", tsNone}, {"tsAuto", tsAuto}, {"tsManual", tsManual}};
         t->SetTickStyle(enumValue(v, names));
       }},
  };
  return s;
}

// Interval passes through int on its way to unsigned, so the stored number is expected not to be
// negative.
const Setters<TTimer>& timerSetters() {
  static const Setters<TTimer> s = {
      {"Enabled", [](TTimer* t, const LayoutValue& v) { t->SetEnabled(v.asBool()); }},
      {"Interval",
       [](TTimer* t, const LayoutValue& v) { t->SetInterval(static_cast<unsigned>(intValue(v))); }},
  };
  return s;
}

}  // namespace

// Tries the tables until one takes the property, and raises if none does. Caption on a TCheckBox
// fails the form and panel casts, is missing from the check box table, fails the track bar and
// timer casts, is not among the windowed properties, and is finally set by controlSetters.
void applyProperty(TComponent* c, const LayoutProperty& p) {
  // The || chain stops at the first table that accepts, so tables for specific classes must stay
  // ahead of the two general ones to take precedence. Position can stand in two tables because the
  // casts keep forms and track bars apart.
  bool done = trySet(c, formSetters(), p) || trySet(c, panelSetters(), p) ||
              trySet(c, checkBoxSetters(), p) || trySet(c, trackBarSetters(), p) ||
              trySet(c, timerSetters(), p) || trySet(c, winControlSetters(), p) ||
              trySet(c, controlSetters(), p);
  if (!done)
    throw EConvertError("Unknown property " + p.name + " of " + c->Name + ": " + c->ClassName() +
                        " (layout line " + IntToStr(p.line) + ")");
}

namespace {

// Returns the address of the event member itself, so that the caller can assign to it; the pointer
// is good only while the component lives. Null means that the component has no such event.
TNotifyEvent* notifySlot(TComponent* c, const String& event) {
  if (auto* f = dynamic_cast<TCustomForm*>(c)) {
    if (event == "OnCreate") return &f->OnCreate;
    if (event == "OnDestroy") return &f->OnDestroy;
  }
  if (auto* t = dynamic_cast<TTrackBar*>(c); t && event == "OnChange") return &t->OnChange;
  if (auto* t = dynamic_cast<TTimer*>(c); t && event == "OnTimer") return &t->OnTimer;
  if (auto* b = dynamic_cast<TPaintBox*>(c); b && event == "OnPaint") return &b->OnPaint;
  // Forms come here too, since their branch above does not return for other names; this is how
  // OnClick and OnResize work on a form. A TTimer is no TControl and ends with null.
  if (auto* control = dynamic_cast<TControl*>(c)) {
    if (event == "OnClick") return &control->OnClick;
    if (event == "OnResize") return &control->OnResize;
  }
  return nullptr;
}

// Kept apart from notifySlot because the two kinds of event have different types, and a pointer to
// one cannot stand for the other.
TMouseEvent* mouseSlot(TComponent* c, const String& event) {
  auto* control = dynamic_cast<TControl*>(c);
  if (!control) return nullptr;
  if (event == "OnMouseDown") return &control->OnMouseDown;
  if (event == "OnMouseUp") return &control->OnMouseUp;
  return nullptr;
}

}  // namespace

// The method's kind decides which events are searched. A notify method offered for OnMouseDown is
// looked up among the notify events only, is not found, and gives false. Binding overwrites the
// slot, so the last handler bound is the one that stays.
bool bindEventHandler(TComponent* c, const String& event, const TPublishedMethod& m) {
  if (m.notify) {
    TNotifyEvent* slot = notifySlot(c, event);
    if (slot) *slot = m.notify;
    return slot != nullptr;
  }
  // A method of neither kind skips the search, so an empty handler cannot overwrite one already
  // bound.
  TMouseEvent* slot = m.mouse ? mouseSlot(c, event) : nullptr;
  if (slot) *slot = m.mouse;
  return slot != nullptr;
}

}  // namespace vcl
