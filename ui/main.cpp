#include "ui/main.h"

#include <memory>

#include "vcl/Clipbrd.h"
#include "vcl/SysUtils.h"

// Null until main hands it to Application->CreateForm.
TForm1* Form1 = nullptr;

namespace {

// The stored layout of the main window (96 pixels per inch, text height 12).
const TFormLayoutRegistration Form1Layout("TForm1", R"(object Form1: TForm1
  Left = 0
  Top = 0
  AutoScroll = False
  Caption = 'Form1'
  ClientHeight = 249
  ClientWidth = 224
  Color = clBtnFace
  AlphaBlend = False
  TransparentColorValue = clFuchsia
  Font.Charset = SHIFTJIS_CHARSET
  Font.Color = clWindowText
  Font.Height = -12
  Font.Name = 'ＭＳ Ｐゴシック'
  Font.Style = []
  OldCreateOrder = False
  Position = poDefaultPosOnly
  OnCreate = FormCreate
  PixelsPerInch = 96
  TextHeight = 12
  object Panel1: TPanel
    Left = 0
    Top = 156
    Width = 224
    Height = 93
    Align = alBottom
    BevelOuter = bvNone
    Caption = ''
    TabOrder = 1
    OnMouseDown = Panel1MouseDown
    object CheckBox1: TCheckBox
      Left = 8
      Top = 8
      Width = 129
      Height = 17
      Caption = 'センター'
      TabOrder = 0
      OnClick = CheckBox1Click
    end
    object CheckBox2: TCheckBox
      Left = 8
      Top = 24
      Width = 129
      Height = 17
      Caption = 'レイヤードウィンドウ'
      Checked = True
      State = cbChecked
      TabOrder = 1
      OnClick = CheckBox2Click
    end
    object CheckBox3: TCheckBox
      Left = 8
      Top = 40
      Width = 129
      Height = 17
      Caption = 'マウスカーソル'
      TabOrder = 2
      OnClick = CheckBox3Click
    end
    object Button1: TButton
      Left = 144
      Top = 8
      Width = 75
      Height = 25
      Caption = 'コピー'
      TabOrder = 4
      OnClick = Button1Click
    end
    object CheckBox4: TCheckBox
      Left = 8
      Top = 56
      Width = 129
      Height = 17
      Caption = 'カーソル追従'
      TabOrder = 3
      OnClick = CheckBox4Click
    end
    object CheckBox5: TCheckBox
      Left = 8
      Top = 72
      Width = 129
      Height = 17
      Caption = 'ルーペモード'
      TabOrder = 5
      OnClick = CheckBox5Click
    end
  end
  object Panel2: TPanel
    Left = 194
    Top = 0
    Width = 30
    Height = 156
    Align = alRight
    BevelOuter = bvNone
    Caption = 'Panel2'
    TabOrder = 0
    object TrackBar1: TTrackBar
      Left = 0
      Top = 0
      Width = 30
      Height = 156
      Align = alRight
      Min = 1
      Orientation = trVertical
      Frequency = 1
      Position = 1
      SelEnd = 0
      SelStart = 0
      TabOrder = 0
      TickMarks = tmTopLeft
      TickStyle = tsAuto
      OnChange = TrackBar1Change
    end
  end
  object Timer1: TTimer
    Enabled = False
    Interval = 100
    OnTimer = Timer1Timer
  end
end
)");

// "%d倍" in Shift_JIS (code page 932).
const AnsiString ZoomCaptionFormat("%d\x94\x7B", 932);

}  // namespace

TForm1::TForm1(TComponent* Owner) : TForm(Owner) {}

// Bound to OnCreate by the layout, so the check boxes and slider read here already exist.
void TForm1::FormCreate(TObject* /*Sender*/) {
  FZoomBox = new TZoomBox(this);
  FZoomBox->Align = alClient;
  FZoomBox->BGColor = clBlack;
  // Read from the boxes rather than written as constants, so view and layout agree: with the
  // stored layout only CheckBox2 starts checked.
  FZoomBox->IsCenter = CheckBox1->Checked;
  FZoomBox->IsLayeredWindow = CheckBox2->Checked;
  FZoomBox->IsMouseCursor = CheckBox3->Checked;
  // Inverted, because following the pointer and dragging the view both set its position: an
  // unchecked box gives true.
  FZoomBox->IsDragPosition = !CheckBox4->Checked;
  TrackBar1->Position = 2;
  // Called directly, so zoom and title are set without relying on the assignment above to raise
  // OnChange.
  TrackBar1Change(nullptr);
  // Started last, since each tick uses FZoomBox without a null test.
  Timer1->Enabled = true;
}

void TForm1::TrackBar1Change(TObject* /*Sender*/) {
  FZoomBox->Zoom = TrackBar1->Position;
  // The title takes the zoom back from the view, not from the slider, so it shows what the view
  // holds; a zoom of 2 gives "2倍".
  Caption = Format(ZoomCaptionFormat, {static_cast<int>(FZoomBox->Zoom)});
}

void TForm1::Timer1Timer(TObject* /*Sender*/) {
  if (CheckBox4->Checked) {
    POINT P;
    // An unfilled position is never passed on; the tick then refreshes where the view is.
    if (GetCursorPos(&P))
      FZoomBox->SetScreenPos(P);
    else
      FZoomBox->RefreshView();
  } else {
    FZoomBox->RefreshView();
  }
}

// The message is not passed to the inherited handler, so the form's colour is not filled in; the
// two aligned panels and the alClient view take up the client area.
void TForm1::WMEraseBkgnd(TWMEraseBkgnd& Message) { Message.Result = 0; }

// ---- view options and loupe mode -------------------------------------------------------------

void TForm1::CheckBox1Click(TObject* /*Sender*/) { FZoomBox->IsCenter = CheckBox1->Checked; }

void TForm1::CheckBox2Click(TObject* /*Sender*/) { FZoomBox->IsLayeredWindow = CheckBox2->Checked; }

void TForm1::CheckBox3Click(TObject* /*Sender*/) { FZoomBox->IsMouseCursor = CheckBox3->Checked; }

void TForm1::CheckBox4Click(TObject* /*Sender*/) { FZoomBox->IsDragPosition = !CheckBox4->Checked; }

void TForm1::CheckBox5Click(TObject* /*Sender*/) {
  if (CheckBox5->Checked && !Application->CaptureLeavesOutOwnWindows()) {
    // The screen comes from a cast that shows this window too: the loupe would enlarge its own
    // picture into itself. Unchecking the box runs this handler again, for off.
    Application->ShowNotice(
        "Loupe mode cannot show what lies behind the window here: the desktop shares the "
        "screen with this window in it.");
    CheckBox5->Checked = false;
    return;
  }
  if (CheckBox5->Checked) {
    AlphaBlend = true;
    CheckBox2->Checked = false;
    CheckBox2Click(nullptr);
    CheckBox4->Checked = false;
    CheckBox4Click(nullptr);
    FZoomBox->IsDragPosition = false;
    FZoomBox->SetScreenPos(FZoomBox->ClientOrigin);
  } else {
    AlphaBlend = false;
    CheckBox4Click(nullptr);
  }
}

void TForm1::WMMove(TWMMove& Message) {
  // The native window exists, and moves, while the layout is still being read.
  if (CheckBox5 != nullptr && CheckBox5->Checked && FZoomBox != nullptr) {
    FZoomBox->SetScreenPos(FZoomBox->ClientOrigin);
    Message.Result = 0;
  }
}

// ---- copy, window drag and display change ----------------------------------------------------

void TForm1::Button1Click(TObject* /*Sender*/) {
  const std::unique_ptr<TBitmap> Bitmap(new TBitmap());  // freed also when the copy fails
  // The bitmap stays owned by this handler; the view only fills it, and that has to happen before
  // the clipboard is given it.
  FZoomBox->CopyToBitmap(Bitmap.get());
  Clipboard()->Assign(Bitmap.get());
}

void TForm1::Panel1MouseDown(TObject* /*Sender*/, TMouseButton /*Button*/, TShiftState /*Shift*/,
                             int /*X*/, int /*Y*/) {
  // The button press may have captured the mouse for the panel; the system's move needs that
  // capture released first.
  ReleaseCapture();
  // The system's move by the mouse (SC_SIZE with its internal move selector 9).
  SendMessageA(Handle, WM_SYSCOMMAND, 0xF009, 0);
}

void TForm1::WMDisplayChange(TWMDisplayChange& /*Message*/) {
  // This message can come before FormCreate has made the view.
  if (FZoomBox != nullptr) FZoomBox->RefreshDesktop();
}
