// Unit main: the magnifier's main window.
#pragma once

#include "vcl/Classes.h"
#include "vcl/ComCtrls.h"
#include "vcl/Controls.h"
#include "vcl/ExtCtrls.h"
#include "vcl/Forms.h"
#include "vcl/StdCtrls.h"
#include "view/myZoomBox.h"

// Layout and class are tied together by name: an object or handler named in the layout text needs
// the same name here and in the published list below. Renaming one means changing all three
// places.
class TForm1 : public TForm {
  typedef TForm inherited;

 public:  // published: components made by the stored layout
  // The null initialisers matter: WMMove can run while the layout is still being read and tests
  // CheckBox5 against null.
  TPanel* Panel1 = nullptr;
  TCheckBox* CheckBox1 = nullptr;
  TCheckBox* CheckBox2 = nullptr;
  TCheckBox* CheckBox3 = nullptr;
  TCheckBox* CheckBox4 = nullptr;
  TButton* Button1 = nullptr;
  TPanel* Panel2 = nullptr;
  TTrackBar* TrackBar1 = nullptr;
  TTimer* Timer1 = nullptr;
  TCheckBox* CheckBox5 = nullptr;

  // published: the handlers the layout binds (virtual, so that a test can watch them run)
  virtual void FormCreate(TObject* Sender);
  // Sender may be null: FormCreate and CheckBox5Click call some of these handlers directly with
  // nullptr.
  virtual void TrackBar1Change(TObject* Sender);
  virtual void CheckBox1Click(TObject* Sender);
  virtual void CheckBox2Click(TObject* Sender);
  virtual void CheckBox3Click(TObject* Sender);
  virtual void CheckBox4Click(TObject* Sender);
  virtual void Button1Click(TObject* Sender);
  virtual void Timer1Timer(TObject* Sender);
  virtual void CheckBox5Click(TObject* Sender);
  virtual void Panel1MouseDown(TObject* Sender, TMouseButton Button, TShiftState Shift, int X,
                               int Y);

 private:
  // Made in FormCreate rather than by the layout, hence not in the published list. The form is
  // passed as its owner.
  TZoomBox* FZoomBox = nullptr;

  // Reached through the message map, not the layout, so these can run before FormCreate.
  void WMEraseBkgnd(TWMEraseBkgnd& Message);
  void WMDisplayChange(TWMDisplayChange& Message);
  void WMMove(TWMMove& Message);

 public:
  explicit TForm1(TComponent* Owner);
  // The same text that the stored layout is registered under in main.cpp.
  String ClassName() const override { return "TForm1"; }

  PUBLISHED_BEGIN
    PUBLISHED_FIELD(Panel1)
    PUBLISHED_FIELD(CheckBox1)
    PUBLISHED_FIELD(CheckBox2)
    PUBLISHED_FIELD(CheckBox3)
    PUBLISHED_FIELD(CheckBox4)
    PUBLISHED_FIELD(Button1)
    PUBLISHED_FIELD(Panel2)
    PUBLISHED_FIELD(TrackBar1)
    PUBLISHED_FIELD(Timer1)
    PUBLISHED_FIELD(CheckBox5)
    PUBLISHED_METHOD(FormCreate)
    PUBLISHED_METHOD(TrackBar1Change)
    PUBLISHED_METHOD(CheckBox1Click)
    PUBLISHED_METHOD(CheckBox2Click)
    PUBLISHED_METHOD(CheckBox3Click)
    PUBLISHED_METHOD(CheckBox4Click)
    PUBLISHED_METHOD(Button1Click)
    PUBLISHED_METHOD(Timer1Timer)
    PUBLISHED_METHOD(CheckBox5Click)
    PUBLISHED_METHOD(Panel1MouseDown)
  PUBLISHED_END

  BEGIN_MESSAGE_MAP
    VCL_MESSAGE_HANDLER(WM_ERASEBKGND, TWMEraseBkgnd, WMEraseBkgnd)
    VCL_MESSAGE_HANDLER(WM_DISPLAYCHANGE, TWMDisplayChange, WMDisplayChange)
    VCL_MESSAGE_HANDLER(WM_MOVE, TWMMove, WMMove)
  END_MESSAGE_MAP(TForm)
};

extern TForm1* Form1;
