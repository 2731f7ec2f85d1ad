// The Qt backend's native window: a Qt widget of the control's kind, with the platform window
// (HWND) made for it and the window host the platform asks about it.
#pragma once

#include <QColor>
#include <memory>
#include <vector>

#include "vcl/Backend.h"

class QWidget;
class QPainter;

namespace vcl::qt {

class ControlWindowHost;

class QtWindow : public NativeWindow {
 public:
  QtWindow(NativeKind kind, NativeClient& client, QtWindow* parent);
  ~QtWindow() override;
  QtWindow(const QtWindow&) = delete;
  QtWindow& operator=(const QtWindow&) = delete;

  HWND handle() override;
  bool handleAllocated() const override { return m_hwnd != nullptr; }
  LRESULT defaultProc(UINT msg, WPARAM wParam, LPARAM lParam) override;
  void setParent(NativeWindow* parent) override;
  void setBounds(int left, int top, int width, int height) override;
  void setClientSize(int width, int height) override;
  void moveTo(int left, int top) override;
  void setFrameBounds(int left, int top, int width, int height) override;
  int idealHeight() override;
  TPoint clientOrigin() const override;
  TPoint frameOrigin() const override;
  void setVisible(bool visible) override;
  bool isVisible() const override;
  void close() override;
  void setCaption(const String& text) override;
  void setColor(TColor color) override;
  void setFont(const TFont& font) override;
  void setBevel(Bevel bevel) override;
  void setFocus() override;
  bool hasFocus() const override;
  void invalidate(const TRect* rect) override;
  void pointerMovesChanged() override;
  void repaint(const TRect* rect) override;
  void eraseBackground(HDC dc, TColor color) override;
  void setCheckState(CheckState state) override;
  void setTrackBar(const TrackBarParams& params) override;
  int trackBarPosition() const override;

  NativeKind kind() const { return m_kind; }
  NativeClient& client() const { return m_client; }
  QWidget* widget() const { return m_widget; }
  ControlWindowHost& host() const { return *m_host; }
  HWND existingHandle() const { return m_hwnd; }

  // What the layer's own widgets paint before the core paints (see ControlWidget).
  QColor color() const { return m_color; }
  QColor fontColor() const { return m_fontColor; }
  Bevel bevel() const { return m_bevel; }
  const String& caption() const { return m_caption; }

 private:
  void dropHandle();  // the children's platform windows first
  NativeKind m_kind;
  NativeClient& m_client;
  QtWindow* m_parent;
  std::vector<QtWindow*> m_children;
  QWidget* m_widget;
  HWND m_hwnd = nullptr;
  std::unique_ptr<ControlWindowHost> m_host;
  QColor m_color;
  QColor m_fontColor;
  Bevel m_bevel = Bevel::None;
  String m_caption;
};

// ---- shared by the backend's files ------------------------------------------------------------

// The widget of forms, panels and plain windowed controls: paints, reports the mouse, moves and
// resizes of a top-level window, and a close.
QWidget* createControlWidget(QtWindow& window);
// The core's answer to NativeClient::observesPointerMoves may have changed (a control widget's).
void controlPointerMovesChanged(QWidget* widget);
// The system's controls over Qt's: check box, push button, slider.
QWidget* createCheckBox(QtWindow& window);
QWidget* createButton(QtWindow& window);
QWidget* createSlider(QtWindow& window);
void applyCheckState(QWidget* box, CheckState state);
void applyTrackBar(QWidget* slider, const TrackBarParams& params);
int sliderPosition(const QWidget* slider);

QColor qColor(TColor c);
bool isControlWidget(const QWidget* widget);
// The native child of a form on the X server that shows the form's own part (see
// ControlWidget): whether widget is one; the form's, when it is shown and has its window;
// a form's surface failed and is given up.
bool isDirectSurface(const QWidget* widget);
QWidget* shownSurface(const QWidget* widget);
void dropSurface(QWidget* widget);

}  // namespace vcl::qt
