// Forms with a stored layout, and the application object.
//
// A form's stored layout is text in the library's form-file notation, registered under the
// form's class name:
//
//   object Form1: TForm1
//     ClientWidth = 224
//     Caption = 'Form1'
//     OnCreate = FormCreate
//     object Panel1: TPanel
//       Left = 0
//       ...
//     end
//   end
//
// Reading it creates each component (by its class name), with the form as owner and the
// enclosing object as parent, sets its properties in the order written, binds it to the
// published field of its name and its events to the published methods of theirs. Events are
// bound after all other properties of the same object.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "vcl/Controls.h"
#include "vcl/SysUtils.h"

enum TPosition { poDesigned, poDefault, poDefaultPosOnly, poDefaultSizeOnly, poScreenCenter };
enum TFormBorderStyle { bsNone, bsSingle, bsSizeable, bsDialog, bsToolWindow, bsSizeToolWin };

// A published method of a form, as the layout binds it to an event.
struct TPublishedMethod {
  TNotifyEvent notify;  // set for (TObject*) handlers
  TMouseEvent mouse;    // set for mouse-button handlers
};

// The published fields and methods of a form class, by name.
class TPublishedTable {
 public:
  std::map<String, TComponent**> fields;
  std::map<String, TPublishedMethod> methods;
};

// Declares the published part of a form class, as in
//   PUBLISHED_BEGIN
//     PUBLISHED_FIELD(Panel1)
//     PUBLISHED_METHOD(FormCreate)
//   PUBLISHED_END
#define PUBLISHED_BEGIN                                  \
  void PublishMembers(TPublishedTable& table) override { \
    using Self = std::remove_reference_t<decltype(*this)>;
#define PUBLISHED_FIELD(name) table.fields[#name] = reinterpret_cast<TComponent**>(&this->name);
#define PUBLISHED_METHOD(name) table.methods[#name] = PublishedMethod(this, &Self::name);
#define PUBLISHED_END }

template <class C>
TPublishedMethod PublishedMethod(C* self, void (C::*m)(TObject*)) {
  TPublishedMethod pm;
  pm.notify = [self, m](TObject* s) { (self->*m)(s); };
  return pm;
}
template <class C>
TPublishedMethod PublishedMethod(C* self,
                                 void (C::*m)(TObject*, TMouseButton, TShiftState, int, int)) {
  TPublishedMethod pm;
  pm.mouse = [self, m](TObject* s, TMouseButton b, TShiftState sh, int x, int y) {
    (self->*m)(s, b, sh, x, y);
  };
  return pm;
}

// Registers a form class's stored layout (at static initialisation).
struct TFormLayoutRegistration {
  TFormLayoutRegistration(const char* className, const char* layoutText);
};

class TCustomForm;
namespace vcl {
// The end of reading a layout: a Scaled form takes its display's DPI.
void scaleFormToItsDisplay(TCustomForm* form);
}  // namespace vcl

class TCustomForm : public TWinControl {
 public:
  explicit TCustomForm(TComponent* AOwner);
  ~TCustomForm() override;
  String ClassName() const override { return "TCustomForm"; }

  // Reads the stored layout registered under ClassName(), then runs OnCreate. The layer's
  // creation routines (TApplication::CreateForm, CreateComponent) call it right after the
  // constructor.
  virtual void AfterConstruction();

  // ---- window --------------------------------------------------------------------------
  void SetCaption(const String& value) override;  // the window title
  int GetClientWidth() const override;
  int GetClientHeight() const override;
  void SetClientWidth(int value);
  void SetClientHeight(int value);
  TProperty<TCustomForm, int, &TCustomForm::GetClientWidth, &TCustomForm::SetClientWidth>
      ClientWidth{this};
  TProperty<TCustomForm, int, &TCustomForm::GetClientHeight, &TCustomForm::SetClientHeight>
      ClientHeight{this};
  TPoint GetClientOrigin() const override;

  // ---- scale ---------------------------------------------------------------------------
  // The form is laid out for PixelsPerInch dots per inch: the stored layout's value until the
  // form is scaled. When Scaled (the default), the form scales itself to its display's DPI
  // once its native window exists (at the end of reading the layout), and again when the
  // system reports that the window's DPI changed (WM_DPICHANGED, taking the frame the system
  // suggests).
  int GetPixelsPerInch() const { return m_pixelsPerInch; }
  void SetPixelsPerInch(int value);  // the stored layout's; no scaling
  TProperty<TCustomForm, int, &TCustomForm::GetPixelsPerInch, &TCustomForm::SetPixelsPerInch>
      PixelsPerInch{this};
  bool Scaled = true;
  // Scales the form from PixelsPerInch to NewPPI (fonts, client size, every control's
  // bounds), then lays it out once.
  void ScaleForPPI(int NewPPI);
  // The DPI of the display the native window is on (GetDpiForWindow where the system has it,
  // else the screen's LOGPIXELSY); 96 without a native window.
  int MonitorPPI();

  TPosition Position = poDesigned;
  TFormBorderStyle BorderStyle = bsSizeable;
  bool AutoScroll = false;
  bool OldCreateOrder = false;

  // Layered window: on makes the native window layered at AlphaBlendValue through the
  // platform; off removes it and redraws the whole window. Writing the current value does
  // nothing; nothing happens before the native window exists or where the system lacks
  // SetLayeredWindowAttributes.
  bool GetAlphaBlend() const { return m_alphaBlend; }
  void SetAlphaBlend(bool value);
  TProperty<TCustomForm, bool, &TCustomForm::GetAlphaBlend, &TCustomForm::SetAlphaBlend> AlphaBlend{
      this};
  BYTE GetAlphaBlendValue() const { return m_alphaBlendValue; }
  void SetAlphaBlendValue(BYTE value);
  TProperty<TCustomForm, BYTE, &TCustomForm::GetAlphaBlendValue, &TCustomForm::SetAlphaBlendValue>
      AlphaBlendValue{this};
  bool TransparentColor = false;
  TColor TransparentColorValue = clFuchsia;

  // Shows the window; the keyboard focus goes to the first control of the tab order unless a
  // control of the form has it.
  void Show();
  void Hide();
  void Close();
  bool Showing() const;

  TNotifyEvent OnCreate;
  TNotifyEvent OnDestroy;

  // The published part of the class (see PUBLISHED_BEGIN).
  virtual void PublishMembers(TPublishedTable& table) { (void)table; }

 protected:
  // The form's default message handling: WM_ERASEBKGND fills the client area with Color and
  // returns 1; WM_MOVE re-reads the bounds; the rest goes to DefWindowProcA.
  void DefaultHandler(void* Message) override;
  vcl::NativeKind NativeWindowKind() const override;
  // The font, the children and the client size; the form's place stays.
  void ChangeScale(int M, int D) override;

 private:
  friend void vcl::scaleFormToItsDisplay(TCustomForm* form);
  void focusFirstControl();
  void dpiChanged(int dpi, const RECT* suggested);
  int m_pixelsPerInch = 96;
  bool m_alphaBlend = false;
  BYTE m_alphaBlendValue = 255;
};

class TForm : public TCustomForm {
 public:
  explicit TForm(TComponent* AOwner) : TCustomForm(AOwner) {}
  String ClassName() const override { return "TForm"; }
};

// Creates a component and completes its construction (a form reads its layout here).
template <class T>
T* CreateComponent(TComponent* owner) {
  T* c = new T(owner);
  if constexpr (std::is_base_of_v<TCustomForm, T>) c->AfterConstruction();
  return c;
}

class TApplication : public TComponent {
 public:
  explicit TApplication(TComponent* AOwner);
  ~TApplication() override;
  String ClassName() const override { return "TApplication"; }

  // Starts the toolkit: one toolkit pixel is one screen pixel, the layout's Japanese font
  // maps to an installed gothic, the platform's events reach the loop.
  void Initialize();

  // Creates a form owned by the application and stores it in reference before the layout
  // is read; the first form becomes the main form.
  template <class T>
  void CreateForm(T*& reference) {
    T* form = new T(this);
    reference = form;
    RegisterCreatedForm(form);
    form->AfterConstruction();
  }

  // Shows the main form and runs the message loop until it closes; then destroys it with
  // everything it owns.
  void Run();
  void Terminate();
  void ProcessMessages();

  TCustomForm* MainForm() const { return m_mainForm; }

  // An exception that escaped a handler. Default: ShowException (a dialog with the message
  // and an OK button). OnException replaces it (tests).
  std::function<void(TObject* Sender, const Exception& E)> OnException;
  void HandleException(TObject* Sender);  // call inside a catch block
  void ShowException(const Exception& E);

  // Whether a capture that leaves layered windows out leaves the program's own windows out,
  // so that a layered window shows what lies behind it. False where the screen comes from a
  // cast of whole monitors.
  bool CaptureLeavesOutOwnWindows() const;
  // Tells the user something on the main form without stopping the program (a message box
  // and stderr; stderr alone without a main form).
  void ShowNotice(const String& text);

  String Title = "magnifier";

 private:
  friend class TCustomForm;
  void RegisterCreatedForm(TCustomForm* form);
  void formDestroyed(TCustomForm* form);
  void deliverException(TObject* Sender, const Exception& E);
  TCustomForm* m_mainForm = nullptr;
  bool m_initialized = false;
  struct Impl;
  std::unique_ptr<Impl> m_impl;
};

extern TApplication* Application;

// Runs code from the toolkit (an event, a paint, a message) so that an escaping exception
// reaches Application->HandleException and not the toolkit.
void RunGuarded(TObject* sender, const std::function<void()>& code);

namespace vcl {
// Runs the program's entry steps (Initialize, the creation of its forms, Run). An error that
// escapes them ends the program where its user can see it (Backend::showStartupError, with
// the application's title); the result is the exit status: 1 then, else 0.
int runProgram(const std::function<void()>& steps);
}  // namespace vcl
