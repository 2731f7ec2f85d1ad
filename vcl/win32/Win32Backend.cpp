// The component library's toolkit on Windows: the Win32 API itself. Windows of our own classes
// and the common controls, the message loop, SetTimer, the clipboard and MessageBox.
#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <map>
#include <stdexcept>
#include <vector>

#include "vcl/Backend.h"
#include "vcl/win32/Win32Window.h"
// After <windows.h> (through the headers above).
#include <commctrl.h>

namespace vcl::win32 {
namespace {

// Runs the library's message loop and the services that need no visible window: timers, Tab
// navigation, the clipboard and error boxes. One process-wide backend holds a hidden message
// window, which initialize must make before a timer can be created. WM_TIMER reaches that window
// with a timer's id, and a map leads from the id to the timer's callback. Both message loops offer
// a message to the Tab handling before they translate and dispatch it.
const wchar_t* const kMessageWindowClass = L"MagnifierMessages";

class Win32Backend;

// Ticks by SetTimer on the backend's message window, so that they arrive through whatever
// loop runs (the system's move loop included).
class Win32Timer final : public NativeTimer {
 public:
  Win32Timer(Win32Backend& backend, UINT_PTR id, std::function<void()> onTick)
      : m_backend(backend), m_id(id), m_onTick(std::move(onTick)) {}
  ~Win32Timer() override;
  bool start(unsigned interval) override;
  void stop() override;
  void tick() {
    if (m_onTick) m_onTick();
  }

 private:
  Win32Backend& m_backend;
  UINT_PTR m_id;
  std::function<void()> m_onTick;
  // Guards KillTimer, so that stop may be called before start or twice.
  bool m_running = false;
};

class Win32Backend final : public Backend {
 public:
  void initialize() override;
  bool initialized() const override { return m_messages != nullptr; }
  std::unique_ptr<NativeWindow> createWindow(NativeKind kind, NativeClient& client,
                                             NativeWindow* parent) override {
    return std::make_unique<Win32Window>(kind, client, static_cast<Win32Window*>(parent));
  }
  void setTabOrder(const std::vector<NativeWindow*>& chain) override;
  void runMessageLoop() override;
  void quit() override;
  void processMessages() override;
  std::unique_ptr<NativeTimer> createTimer(std::function<void()> onTick) override;
  bool setClipboardImage(const std::uint32_t* pixels, int width, int height, int stride) override;
  bool clipboardHasImage() override;
  void showErrorDialog(const String& title, const String& message) override;
  void showStartupError(const String& title, const String& message) override;

  HWND messageWindow() const { return m_messages; }
  void forget(UINT_PTR id) { m_timers.erase(id); }

 private:
  static LRESULT CALLBACK messageProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
  bool dispatchTab(const MSG& msg);

  HWND m_messages = nullptr;
  bool m_quit = false;
  UINT_PTR m_nextTimer = 1;
  // Not owned: the caller of createTimer holds the timer, and its destructor takes the entry out.
  std::map<UINT_PTR, Win32Timer*> m_timers;
  std::vector<std::vector<NativeWindow*>> m_tabChains;
};

Win32Backend& theBackend() {
  static Win32Backend backend;
  return backend;
}

// Besides killing the system timer this clears the map entry, so a WM_TIMER still queued for the
// id finds nothing in messageProc and is dropped.
Win32Timer::~Win32Timer() {
  stop();
  m_backend.forget(m_id);
}

// SetTimer with an id already in use on the window replaces that timer, so starting again simply
// sets a new interval. False means that the system gave no timer.
bool Win32Timer::start(unsigned interval) {
  m_running = SetTimer(m_backend.messageWindow(), m_id, interval, nullptr) != 0;
  return m_running;
}

void Win32Timer::stop() {
  if (m_running) KillTimer(m_backend.messageWindow(), m_id);
  m_running = false;
}

void Win32Backend::initialize() {
  // The window handle doubles as the mark of a finished set-up, so a second call does nothing.
  if (m_messages) return;
  INITCOMMONCONTROLSEX icc{sizeof icc, ICC_BAR_CLASSES | ICC_STANDARD_CLASSES};
  InitCommonControlsEx(&icc);
  HINSTANCE instance = GetModuleHandleW(nullptr);
  registerWindowClasses(instance);
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = messageProc;
  wc.hInstance = instance;
  wc.lpszClassName = kMessageWindowClass;
  RegisterClassExW(&wc);
  // HWND_MESSAGE gives a window that is not shown and receives no broadcasts. A failed class
  // registration also ends here, as a null handle.
  m_messages = CreateWindowExW(0, kMessageWindowClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                               instance, nullptr);
  if (!m_messages) throw std::runtime_error("no message window could be made");
}

LRESULT CALLBACK Win32Backend::messageProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_TIMER) {
    // A window procedure gets no object, so it reaches the timers through the one backend.
    Win32Backend& self = theBackend();
    auto it = self.m_timers.find(wParam);
    if (it != self.m_timers.end()) it->second->tick();
    return 0;
  }
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

std::unique_ptr<NativeTimer> Win32Backend::createTimer(std::function<void()> onTick) {
  // Ticks are delivered to the message window, so before initialize the caller gets null.
  if (!m_messages) return nullptr;
  UINT_PTR id = m_nextTimer++;
  auto timer = std::make_unique<Win32Timer>(*this, id, std::move(onTick));
  m_timers[id] = timer.get();
  return timer;
}

void Win32Backend::setTabOrder(const std::vector<NativeWindow*>& chain) {
  // An empty chain names no top-level window to replace, so the stored chains stay as they are.
  if (chain.empty()) return;
  Win32Window* top = static_cast<Win32Window*>(chain.front())->topLevel();
  // A new chain replaces the earlier one of the same top-level window; windows are matched by the
  // root of the chain's first member.
  std::erase_if(m_tabChains, [&](const std::vector<NativeWindow*>& c) {
    return !c.empty() && static_cast<Win32Window*>(c.front())->topLevel() == top;
  });
  m_tabChains.push_back(chain);
}

// Tab and Shift+Tab move the focus along the chain of the focused control's window.
bool Win32Backend::dispatchTab(const MSG& msg) {
  if (msg.message != WM_KEYDOWN || msg.wParam != VK_TAB) return false;
  Win32Window* focused = Win32Window::fromHandle(GetFocus());
  // Focus may be on no window, or on one that is not ours; Tab then takes the normal route.
  if (!focused) return false;
  for (const auto& chain : m_tabChains) {
    for (size_t i = 0; i < chain.size(); ++i) {
      if (chain[i] != focused) continue;
      bool back = GetKeyState(VK_SHIFT) < 0;
      // Wraps at both ends. With three controls, Shift+Tab on index 0 gives (0 + 3 - 1) % 3 = 2,
      // and Tab on index 2 gives 3 % 3 = 0. The size is added before the 1 is taken off because
      // size_t cannot go below zero.
      size_t next = back ? (i + chain.size() - 1) % chain.size() : (i + 1) % chain.size();
      chain[next]->setFocus();
      return true;
    }
  }
  return false;
}

void Win32Backend::runMessageLoop() {
  m_quit = false;
  MSG msg;
  // GetMessageW gives 0 for WM_QUIT and -1 for an error, so the comparison with 0 ends the loop on
  // both.
  while (!m_quit && GetMessageW(&msg, nullptr, 0, 0) > 0) {
    if (dispatchTab(msg)) continue;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

void Win32Backend::quit() {
  // The flag ends runMessageLoop after the message in hand; the posted WM_QUIT ends loops that do
  // not look at the flag.
  m_quit = true;
  PostQuitMessage(0);
}

void Win32Backend::processMessages() {
  MSG msg;
  // Empties the queue without waiting for more, so a long task can keep its windows alive.
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_QUIT) {
      // PM_REMOVE has taken WM_QUIT out of the queue, so it is posted again for the outer loop to
      // see.
      PostQuitMessage(static_cast<int>(msg.wParam));
      return;
    }
    if (dispatchTab(msg)) continue;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

// A device-dependent bitmap of the screen's format, as CF_BITMAP wants. pixels is the top
// row; rows lie stride bytes apart (negative: bottom-up in memory).
HBITMAP screenBitmapOf(const std::uint32_t* pixels, int width, int height, int stride) {
  // Packs the rows tightly, since SetDIBits is given no stride. At 32 bits a pixel a row needs no
  // padding.
  std::vector<std::uint32_t> rows(static_cast<size_t>(width) * height);
  for (int y = 0; y < height; ++y) {
    // The step is in bytes and signed: with a stride of -8, row 1 starts 8 bytes before pixels.
    const auto* from = reinterpret_cast<const std::uint32_t*>(
        reinterpret_cast<const unsigned char*>(pixels) + static_cast<std::ptrdiff_t>(y) * stride);
    std::copy(from, from + width, rows.begin() + static_cast<std::ptrdiff_t>(y) * width);
  }
  HDC screen = GetDC(nullptr);
  HBITMAP bitmap = CreateCompatibleBitmap(screen, width, height);
  BITMAPINFO bmi{};
  bmi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  bmi.bmiHeader.biWidth = width;
  bmi.bmiHeader.biHeight = -height;  // top-down rows
  bmi.bmiHeader.biPlanes = 1;
  bmi.bmiHeader.biBitCount = 32;
  bmi.bmiHeader.biCompression = BI_RGB;
  // SetDIBits returns 0 when it copies no rows; the bitmap is then dropped and the caller gets
  // null. Otherwise the caller owns it.
  if (bitmap &&
      !SetDIBits(screen, bitmap, 0, static_cast<UINT>(height), rows.data(), &bmi, DIB_RGB_COLORS)) {
    DeleteObject(bitmap);
    bitmap = nullptr;
  }
  ReleaseDC(nullptr, screen);
  return bitmap;
}

bool Win32Backend::setClipboardImage(const std::uint32_t* pixels, int width, int height,
                                     int stride) {
  if (!OpenClipboard(m_messages)) return false;
  bool done = false;
  if (EmptyClipboard()) {
    // A picture of no pixels leaves the clipboard empty.
    done = width <= 0 || height <= 0;
    HBITMAP bitmap = done ? nullptr : screenBitmapOf(pixels, width, height, stride);
    // On success the clipboard owns the bitmap.
    if (bitmap) done = SetClipboardData(CF_BITMAP, bitmap);
    if (bitmap && !done) DeleteObject(bitmap);
  }
  CloseClipboard();
  return done;
}

// Also true when another program has put a DIB there, because the system converts between the
// bitmap formats. The clipboard need not be open for the question.
bool Win32Backend::clipboardHasImage() { return IsClipboardFormatAvailable(CF_BITMAP); }

void Win32Backend::showErrorDialog(const String& title, const String& message) {
  if (!m_messages) {
    showStartupError(title, message);
    return;
  }
  std::wstring text = widen(message), caption = widen(title);
  MessageBoxW(GetActiveWindow(), text.c_str(), caption.c_str(), MB_OK | MB_ICONERROR);
}

// A program started from Explorer has no stderr to read: the box is what its user sees. It
// needs no window of the program's (none may exist), only the system's; without a display
// (Wine with no X server) the system cannot show it either, and stderr is all there is.
void Win32Backend::showStartupError(const String& title, const String& message) {
  Backend::showStartupError(title, message);
  std::fflush(stderr);
  std::wstring text = widen(message), caption = widen(title);
  MessageBoxW(nullptr, text.c_str(), caption.c_str(), MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
}

}  // namespace
}  // namespace vcl::win32

namespace vcl {
Backend& backend() { return win32::theBackend(); }
}  // namespace vcl
