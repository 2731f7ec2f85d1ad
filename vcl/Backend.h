// The component library's seam to its toolkit. The core (components, controls, forms, the
// stored-layout reader, graphics over the platform's GDI calls) includes no toolkit header; it
// reaches the toolkit only through this interface. One backend is linked per build, chosen in
// CMake: vcl/qt/ (Qt 6 Widgets over the platform stand-in) on Linux, vcl/win32/ (Win32 windows
// and common controls) on Windows.
//
// Coordinates: a child window's bounds are in its parent's client coordinates; a top-level
// window's place is the screen position of its frame's top-left corner (Windows' virtual-desktop
// coordinates: the primary monitor's top-left is (0, 0)), its size is the client area's. Colours
// are TColor (system colours allowed: the backend resolves them with ColorToRGB). Strings are
// UTF-8.
//
// Threads: everything runs on the GUI thread. Callbacks into the core (NativeClient) run from
// the backend's event handling; the core guards them itself (an escaping exception goes to
// Application->HandleException, never into the toolkit).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/windows.h"
#include "vcl/Graphics.h"

namespace vcl {

// What kind of native window a windowed control has. The backend gives each kind the look and
// the input handling of the system's control of that kind.
enum class NativeKind {
  Form,      // a top-level window; erases through WM_ERASEBKGND, then paints (see paint())
  Plain,     // a child window filled with its colour, then painted
  Panel,     // a child window with the panel's face (colour, bevel, centred caption), then painted
  CheckBox,  // the system's check box (BUTTON, BS_AUTOCHECKBOX / BS_AUTO3STATE)
  Button,    // the system's push button (BUTTON, BS_PUSHBUTTON)
  TrackBar,  // the system's slider (msctls_trackbar32)
};

// A check box's state: 0 unchecked, 1 checked, 2 grayed (the values of BST_*).
enum class CheckState { Unchecked = 0, Checked = 1, Grayed = 2 };

// A panel's outer bevel.
enum class Bevel { None, Lowered, Raised };

// A slider's range, position and look.
struct TrackBarParams {
  int min = 0;
  int max = 10;
  int position = 0;
  bool vertical = false;  // a vertical slider has its minimum at the top, as the system's
  int lineSize = 1;       // arrow keys
  int pageSize = 2;       // page keys, a click in the channel
  int frequency = 1;      // of the tick marks
  int thumbLength = 20;   // the thumb's length across the channel, in pixels
  enum class Ticks { None, BottomRight, TopLeft, Both } ticks = Ticks::BottomRight;
};

// Mouse input as a native window reports it, in its client coordinates.
struct MouseInput {
  TMouseButton button = mbLeft;  // for presses and releases
  TShiftState shift;             // buttons held and modifier keys (ssDouble on a double click)
  int x = 0;
  int y = 0;
};

// What a native window asks of the control it belongs to. Implemented by the core, one per
// windowed control; the backend never keeps it beyond NativeWindow's life.
class NativeClient {
 public:
  virtual ~NativeClient() = default;

  // The control's window procedure (TControl::WndProc), for every message the platform window
  // receives. Returns the message's result.
  virtual LRESULT windowProc(UINT msg, WPARAM wParam, LPARAM lParam) = 0;

  // Paints what the core draws itself (a custom control's Paint, the graphic child controls)
  // over what the backend has drawn already (the erased form, the plain fill, the panel's face).
  // rect is the part to paint (client coordinates). Window DCs drawn on during this call reach
  // the window's present paint.
  virtual void paint(const TRect& rect) = 0;

  // Mouse buttons and moves on the window's own client area (not on a child window). The core
  // routes them to the graphic child control under the pointer or holding the capture.
  virtual void mouseDown(const MouseInput& input) = 0;
  virtual void mouseMove(const MouseInput& input) = 0;
  virtual void mouseUp(const MouseInput& input) = 0;
  // Whether any pointer move over the window's own client area can matter to the core now:
  // false when the control and every graphic child there do nothing with moves, so that the
  // window system need not deliver them at all. Asked again after pointerMovesChanged.
  virtual bool observesPointerMoves() { return true; }
  // The toolkit's mouse capture was given up (WM_CANCELMODE, ReleaseCapture): the core drops
  // the capture it keeps for a graphic control of this window.
  virtual void mouseCaptureLost() = 0;

  // A top-level window: the window system moved or resized it. left, top: the frame's
  // top-left corner on the screen; width, height: the client area.
  virtual void boundsChangedBySystem(int left, int top, int width, int height) = 0;
  // A top-level window: the user asked to close it (the close button, Alt+F4).
  virtual void closeRequested() = 0;

  // A check box changed its state by the user (a click, the space key).
  virtual void checkStateChangedByUser(CheckState state) { (void)state; }
  // A push button was clicked (by mouse or key).
  virtual void buttonClicked() {}
  // A slider's scroll notification (WM_HSCROLL/WM_VSCROLL of the system's track bar): each step
  // of a thumb drag, arrow and page keys, Home and End, a click in the channel, and the end
  // of each of these actions (TB_ENDTRACK). position is the slider's position at that moment.
  virtual void sliderScrolled(int position) { (void)position; }
  // A slider's steps as the control has them now, asked before each key or mouse action
  // (TTrackBar's LineSize and PageSize are plain fields the program may write at any time).
  virtual void sliderSteps(int& lineSize, int& pageSize) {
    (void)lineSize;
    (void)pageSize;
  }
};

// The native window of one windowed control. Made by Backend::createWindow, destroyed with the
// control (its children's native windows are destroyed first).
class NativeWindow {
 public:
  virtual ~NativeWindow() = default;

  // The platform window (HWND) of this native window, made on the first call and kept until
  // the native window is destroyed or re-parented. On Windows it is the system's window itself;
  // over the platform stand-in it is a window made with CreateWindowExA whose window procedure
  // calls NativeClient::windowProc. A top-level window exists, still hidden, once this returns.
  // nullptr when the system cannot make it (the core then raises EOutOfResources).
  virtual HWND handle() = 0;
  virtual bool handleAllocated() const = 0;
  // Why the system could not make the platform window, in the system's own words (on Windows
  // the text of GetLastError after the failed CreateWindowEx); empty where it says nothing.
  virtual String creationError() const { return {}; }
  // The default handling of a message the control left unhandled (DefWindowProcA, or the
  // system control's own window procedure for a check box, button or slider).
  virtual LRESULT defaultProc(UINT msg, WPARAM wParam, LPARAM lParam) = 0;

  // Moves this window under parent (nullptr: a top-level window). The platform window is
  // made anew when next asked for (handle()).
  virtual void setParent(NativeWindow* parent) = 0;

  // What NativeClient::observesPointerMoves answers may have changed.
  virtual void pointerMovesChanged() {}

  // A child window: its place and size in the parent's client area.
  virtual void setBounds(int left, int top, int width, int height) = 0;
  // A top-level window: the client area's size (at least 1x1).
  virtual void setClientSize(int width, int height) = 0;
  // A top-level window: the frame's top-left corner, screen coordinates.
  virtual void moveTo(int left, int top) = 0;
  // A top-level window: its frame's place and size (what the system suggests when the
  // window's DPI changes); the client area is what the frame leaves.
  virtual void setFrameBounds(int left, int top, int width, int height) = 0;
  // The screen position of the client area's top-left corner now (during a window manager's
  // move: where the system has the window now, as the last WM_MOVE reported).
  virtual TPoint clientOrigin() const = 0;
  // The frame's top-left corner on the screen.
  virtual TPoint frameOrigin() const = 0;

  // Shows or hides the window. A top-level window shown is mapped and activated (it takes the
  // keyboard), as ShowWindow(SW_SHOW) does.
  virtual void setVisible(bool visible) = 0;
  virtual bool isVisible() const = 0;
  // A top-level window: asks it to close, as the user would (closeRequested follows).
  virtual void close() = 0;

  // The window title (a form), the control's text (check box, button), the centred caption
  // (panel).
  virtual void setCaption(const String& text) = 0;
  // The background colour (form, plain window, panel face, the system controls' background).
  virtual void setColor(TColor color) = 0;
  // The font of the window's text: family, pixel height (Height < 0: character height), colour.
  virtual void setFont(const TFont& font) = 0;
  virtual void setBevel(Bevel bevel) = 0;  // a panel

  // Keyboard focus. Asked before the window is shown, the window takes the focus when shown.
  virtual void setFocus() = 0;
  virtual bool hasFocus() const = 0;

  // Asks for a paint of rect (client coordinates; empty rect: all of it) through the event
  // loop; repaint paints now, before it returns.
  virtual void invalidate(const TRect* rect) = 0;
  virtual void repaint(const TRect* rect) = 0;
  // The form's WM_ERASEBKGND: fills the client area with color on dc, the DC of the paint in
  // progress (wParam of the message); outside a paint, asks for a paint that erases.
  virtual void eraseBackground(HDC dc, TColor color) = 0;

  // A check box or push button: the height its text (in its font now) and the system's glyph
  // need; 0 for other kinds.
  virtual int idealHeight() { return 0; }

  // A check box: its state, set without a notification. The user toggles between unchecked
  // and checked only; grayed is for code.
  virtual void setCheckState(CheckState state) = 0;
  // A slider: range, position and look, set without a notification.
  virtual void setTrackBar(const TrackBarParams& params) = 0;
  virtual int trackBarPosition() const = 0;
};

// A message-based timer: ticks arrive through the event loop.
class NativeTimer {
 public:
  virtual ~NativeTimer() = default;
  // Starts (or restarts) ticking every interval milliseconds; false when the system has no
  // timer left.
  virtual bool start(unsigned interval) = 0;
  virtual void stop() = 0;
};

class Backend {
 public:
  virtual ~Backend() = default;

  // Starts the toolkit once: one toolkit pixel is one screen pixel, the style's parts at the
  // desktop's DPI (the core scales its forms and fonts itself), the
  // layout's Windows fonts mapped to installed ones, the platform's events reaching the loop.
  // Throws (std::runtime_error) when there is no display.
  virtual void initialize() = 0;
  virtual bool initialized() const = 0;

  virtual std::unique_ptr<NativeWindow> createWindow(NativeKind kind, NativeClient& client,
                                                     NativeWindow* parent) = 0;
  // The tab order of one top-level window's controls: chain[0] first, only the tab stops
  // (TWinControl::TabStop), ordered by TabOrder, depth first. Tab and Shift+Tab follow it.
  virtual void setTabOrder(const std::vector<NativeWindow*>& chain) = 0;

  // The message loop: runs until quit(); processMessages handles what is pending and returns.
  virtual void runMessageLoop() = 0;
  virtual void quit() = 0;
  virtual void processMessages() = 0;

  // A timer whose ticks call onTick; nullptr when timers cannot be had at all (no loop yet).
  virtual std::unique_ptr<NativeTimer> createTimer(std::function<void()> onTick) = 0;

  // Empties the clipboard and puts one picture on it (offered in the system's image formats).
  // pixels: the top row of width x height x8r8g8b8 pixels (the fourth byte undefined); the next
  // row starts stride bytes further (negative: rows lie bottom-up in memory). False when the
  // clipboard cannot be taken (another program holds it); it then keeps what it had. A
  // picture of no pixels (width or height 0) empties the clipboard: nothing is offered.
  virtual bool setClipboardImage(const std::uint32_t* pixels, int width, int height,
                                 int stride) = 0;
  virtual bool clipboardHasImage() = 0;

  // The error dialog: title, the message, an OK button; returns when it is closed. Without a
  // running toolkit the message goes to stderr.
  virtual void showErrorDialog(const String& title, const String& message) = 0;
  // An error that ends the program before its message loop has run (no display, a layout that
  // cannot be read): on stderr as "title: message", and where the system can show a message
  // box without a running toolkit (Windows), in one as well; returns when it is closed.
  virtual void showStartupError(const String& title, const String& message);

  // Once the main window shows: what the user must know about the session, if anything (on a
  // Wayland session only X11 windows can be magnified), on stderr and in a message box on
  // mainWindow that does not stop the program. Where there is nothing to tell, nothing.
  virtual void announceSession(NativeWindow& mainWindow) { (void)mainWindow; }
  // Whether a capture that leaves layered windows out leaves this program's windows out (what
  // loupe mode rests on). False where the screen comes from a cast of whole monitors.
  virtual bool captureLeavesOutOwnWindows() { return true; }
  // A notice of the moment, on mainWindow, that does not stop the program (and on stderr).
  virtual void showNotice(NativeWindow& mainWindow, const String& text);
};

// The backend linked into this build.
Backend& backend();

}  // namespace vcl
