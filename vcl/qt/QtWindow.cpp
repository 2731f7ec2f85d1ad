// The Qt backend's native window: the widget, its platform window and their state.
#include "vcl/qt/QtWindow.h"

#include <QAbstractButton>
#include <QFont>
#include <QPainter>
#include <QPalette>
#include <QWidget>
#include <algorithm>
#include <unordered_map>

#include "platform/ScreenCoords.h"
#include "vcl/qt/ControlWindowHost.h"
#include "vcl/qt/SystemMove.h"

namespace vcl::qt {

namespace {

constexpr const char* kWindowClass = "TVclWindow";

std::unordered_map<HWND, QtWindow*>& windowsByHandle() {
  static auto* map = new std::unordered_map<HWND, QtWindow*>;
  return *map;
}

LRESULT windowProcedure(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  auto it = windowsByHandle().find(hwnd);
  if (it == windowsByHandle().end()) return DefWindowProcA(hwnd, msg, wParam, lParam);
  return it->second->client().windowProc(msg, wParam, lParam);
}

void registerWindowClass() {
  static const bool registered = [] {
    WNDCLASSA wc{};
    wc.lpfnWndProc = windowProcedure;
    wc.lpszClassName = kWindowClass;
    return RegisterClassA(&wc) != 0;
  }();
  (void)registered;
}

QWidget* createWidget(NativeKind kind, QtWindow& window) {
  switch (kind) {
    case NativeKind::CheckBox:
      return createCheckBox(window);
    case NativeKind::Button:
      return createButton(window);
    case NativeKind::TrackBar:
      return createSlider(window);
    default:
      return createControlWidget(window);
  }
}

QRect qRect(const TRect* r, const QWidget* widget) {
  return r ? QRect(r->Left, r->Top, r->Right - r->Left, r->Bottom - r->Top) : widget->rect();
}

}  // namespace

QColor qColor(TColor c) {
  COLORREF rgb = ColorToRGB(c);
  return QColor(GetRValue(rgb), GetGValue(rgb), GetBValue(rgb));
}

QtWindow::QtWindow(NativeKind kind, NativeClient& client, QtWindow* parent)
    : m_kind(kind),
      m_client(client),
      m_parent(parent),
      m_widget(createWidget(kind, *this)),
      m_host(std::make_unique<ControlWindowHost>(*this)),
      m_color(qColor(clBtnFace)),
      m_fontColor(qColor(clWindowText)) {
  if (m_parent) {
    m_parent->m_children.push_back(this);
    m_widget->setParent(m_parent->m_widget);
  }
}

QtWindow::~QtWindow() {
  dropHandle();
  while (!m_children.empty()) m_children.back()->setParent(nullptr);
  if (m_parent) std::erase(m_parent->m_children, this);
  QObject::disconnect(m_widget, nullptr, nullptr, nullptr);
  delete m_widget;
}

HWND QtWindow::handle() {
  if (m_hwnd) return m_hwnd;
  HWND parentHwnd = m_parent ? m_parent->handle() : nullptr;
  registerWindowClass();
  QRect g = m_widget->geometry();
  HWND hwnd = CreateWindowExA(0, kWindowClass, m_caption.c_str(),
                              parentHwnd ? 0 : static_cast<DWORD>(WS_OVERLAPPEDWINDOW), g.x(),
                              g.y(), g.width(), g.height(), parentHwnd, nullptr, nullptr, nullptr);
  if (!hwnd) return nullptr;
  m_hwnd = hwnd;
  windowsByHandle()[hwnd] = this;
  platform::bindWindowHost(hwnd, m_host.get());
  if (!parentHwnd) m_widget->winId();  // the native window exists from now on, still hidden
  return hwnd;
}

void QtWindow::dropHandle() {
  for (QtWindow* child : m_children) child->dropHandle();
  if (!m_hwnd) return;
  platform::bindWindowHost(m_hwnd, nullptr);
  DestroyWindow(m_hwnd);
  windowsByHandle().erase(m_hwnd);
  m_hwnd = nullptr;
}

LRESULT QtWindow::defaultProc(UINT msg, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcA(m_hwnd, msg, wParam, lParam);
}

void QtWindow::setParent(NativeWindow* parent) {
  auto* next = static_cast<QtWindow*>(parent);
  if (next == m_parent) return;
  dropHandle();  // made again under the new parent when needed
  if (m_parent) std::erase(m_parent->m_children, this);
  m_parent = next;
  if (m_parent) m_parent->m_children.push_back(this);
  m_widget->setParent(m_parent ? m_parent->m_widget : nullptr);
}

void QtWindow::setBounds(int left, int top, int width, int height) {
  m_widget->setGeometry(left, top, width, height);
}

void QtWindow::setClientSize(int width, int height) { m_widget->resize(width, height); }

void QtWindow::moveTo(int left, int top) {
  POINT root = platform::screenToRoot(left, top);
  if (m_widget->pos() != QPoint(root.x, root.y)) m_widget->move(root.x, root.y);
}

void QtWindow::setFrameBounds(int left, int top, int width, int height) {
  QSize frame = m_widget->frameGeometry().size() - m_widget->size();
  moveTo(left, top);
  m_widget->resize(std::max(width - frame.width(), 1), std::max(height - frame.height(), 1));
}

// The style's size for the control's text in its font and, for a check box, its indicator.
int QtWindow::idealHeight() {
  if (m_kind != NativeKind::CheckBox && m_kind != NativeKind::Button) return 0;
  return m_widget->sizeHint().height();
}

TPoint QtWindow::clientOrigin() const {
  QPoint global = m_widget->mapToGlobal(QPoint(0, 0));  // X root coordinates
  POINT screen = platform::rootToScreen(global.x(), global.y());
  QWidget* top = m_widget->window();
  QPoint live;
  if (knownLiveOrigin(top, live)) {
    QPoint topRoot = top->mapToGlobal(QPoint(0, 0));
    POINT topScreen = platform::rootToScreen(topRoot.x(), topRoot.y());
    screen.x += live.x() - topScreen.x;
    screen.y += live.y() - topScreen.y;
  }
  return TPoint(screen.x, screen.y);
}

TPoint QtWindow::frameOrigin() const {
  QRect frame = m_widget->frameGeometry();
  POINT topLeft = platform::rootToScreen(frame.x(), frame.y());
  return TPoint(topLeft.x, topLeft.y);
}

void QtWindow::setVisible(bool visible) {
  m_widget->setVisible(visible);
  // A top-level window that is shown becomes the active one, as ShowWindow makes it: also
  // without a window manager, where nobody else gives it the keyboard.
  if (visible && m_kind == NativeKind::Form) m_widget->activateWindow();
}

bool QtWindow::isVisible() const { return m_widget->isVisible(); }

void QtWindow::close() { m_widget->close(); }

void QtWindow::setCaption(const String& text) {
  m_caption = text;
  QString q = QString::fromStdString(text);
  switch (m_kind) {
    case NativeKind::Form:
      m_widget->setWindowTitle(q);
      break;
    case NativeKind::CheckBox:
    case NativeKind::Button:
      static_cast<QAbstractButton*>(m_widget)->setText(q);
      break;
    default:
      break;  // a panel paints it; a plain window shows none
  }
}

// The layer's own widgets paint their background themselves; a Qt control (check box, button,
// slider) fills its whole area with the control's colour, as the system's controls do.
void QtWindow::setColor(TColor color) {
  m_color = qColor(color);
  if (isControlWidget(m_widget)) return;
  QPalette palette = m_widget->palette();
  palette.setColor(m_widget->backgroundRole(), m_color);
  m_widget->setPalette(palette);
  m_widget->setAutoFillBackground(true);
}

void QtWindow::setFont(const TFont& font) {
  QFont f = m_widget->font();
  f.setFamily(QString::fromStdString(font.Name));
  int pixels = font.Height < 0 ? -font.Height : font.Height;
  if (pixels > 0) f.setPixelSize(pixels);
  m_widget->setFont(f);
  m_fontColor = qColor(font.Color);
  QPalette palette = m_widget->palette();
  palette.setColor(QPalette::WindowText, m_fontColor);
  palette.setColor(QPalette::ButtonText, m_fontColor);
  palette.setColor(QPalette::Text, m_fontColor);
  m_widget->setPalette(palette);
}

void QtWindow::setBevel(Bevel bevel) { m_bevel = bevel; }

void QtWindow::setFocus() { m_widget->setFocus(); }

bool QtWindow::hasFocus() const { return m_widget->window()->focusWidget() == m_widget; }

// A form's surface shows the part of it that it covers: asked for that part, it paints it.
void QtWindow::invalidate(const TRect* rect) {
  const QRect r = qRect(rect, m_widget);
  m_widget->update(r);
  if (QWidget* surface = shownSurface(m_widget)) surface->update(r.translated(-surface->pos()));
}

void QtWindow::pointerMovesChanged() {
  if (m_widget) controlPointerMovesChanged(m_widget);
}

void QtWindow::repaint(const TRect* rect) {
  const QRect r = qRect(rect, m_widget);
  m_widget->repaint(r);
  if (QWidget* surface = shownSurface(m_widget)) surface->repaint(r.translated(-surface->pos()));
}

void QtWindow::eraseBackground(HDC dc, TColor color) {
  // Qt paints with its painter, lent to the host for the paint; on a form's surface the host
  // puts the face where nothing else is drawn.
  (void)dc;
  if (m_host->surfacePainting()) {
    m_host->eraseOnSurface(qColor(color));
    return;
  }
  if (QPainter* painter = m_host->activePainter())
    painter->fillRect(m_widget->rect(), qColor(color));
  else
    m_widget->update();  // filled by the paint that follows
}

void QtWindow::setCheckState(CheckState state) {
  if (m_kind == NativeKind::CheckBox) applyCheckState(m_widget, state);
}

void QtWindow::setTrackBar(const TrackBarParams& params) {
  if (m_kind == NativeKind::TrackBar) applyTrackBar(m_widget, params);
}

int QtWindow::trackBarPosition() const {
  return m_kind == NativeKind::TrackBar ? sliderPosition(m_widget) : 0;
}

}  // namespace vcl::qt
