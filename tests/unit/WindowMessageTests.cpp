// Window records: messages through SendMessageA and DefWindowProcA, layered attributes, the
// display-change broadcast and drawing onto a window DC, with a fake toolkit window.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <tuple>
#include <vector>

#include "platform/SimDesktop.h"
#include "platform/WindowHost.h"
#include "platform/windows.h"

namespace {

using testing::_;
using testing::DoAll;
using testing::Invoke;
using testing::Return;
using testing::SaveArg;
using testing::SetArgReferee;

class FakeHost : public platform::WindowHost {
 public:
  MOCK_METHOD(std::uintptr_t, nativeWindowId, (), (override));
  MOCK_METHOD(bool, putTarget, (const RECT&, PutTarget&), (override));
  MOCK_METHOD(void, putMade, (const std::vector<RECT>&), (override));
  MOCK_METHOD(void, paintPixels, (const platform::PixelSource&, int, int, int, int, int, int),
              (override));
  MOCK_METHOD(void, systemMove, (), (override));
  MOCK_METHOD(void, releaseMouseCapture, (), (override));
  MOCK_METHOD(void, redrawAll, (), (override));
  MOCK_METHOD(bool, frameRect, (RECT&), (override));
};

struct Message {
  HWND hwnd;
  UINT msg;
  WPARAM wParam;
  LPARAM lParam;
};
std::vector<Message> g_received;

LRESULT recordingProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  g_received.push_back({hwnd, msg, wParam, lParam});
  return msg == WM_USER ? 4711 : DefWindowProcA(hwnd, msg, wParam, lParam);
}

class WindowTest : public testing::Test {
 protected:
  void SetUp() override {
    m_sim = &platform::installSimDesktop(1024, 768);
    g_received.clear();
    WNDCLASSA wc{};
    wc.lpfnWndProc = recordingProc;
    wc.lpszClassName = "WindowTestClass";
    RegisterClassA(&wc);  // 0 after the first test: already registered
  }
  void TearDown() override {
    for (HWND h : m_windows) DestroyWindow(h);
  }
  HWND create(DWORD exStyle = 0, HWND parent = nullptr) {
    HWND h = CreateWindowExA(exStyle, "WindowTestClass", "w", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100,
                             parent, nullptr, nullptr, nullptr);
    EXPECT_NE(h, nullptr);
    m_windows.push_back(h);
    return h;
  }
  platform::SimDesktop* m_sim = nullptr;
  std::vector<HWND> m_windows;
};

TEST_F(WindowTest, SendMessageCallsTheWindowProcedureAtOnce) {
  HWND h = create();
  EXPECT_EQ(SendMessageA(h, WM_USER, 7, -3), 4711);
  ASSERT_EQ(g_received.size(), 1u);
  EXPECT_EQ(g_received[0].hwnd, h);
  EXPECT_EQ(g_received[0].wParam, 7u);
  EXPECT_EQ(g_received[0].lParam, -3);
  EXPECT_EQ(GetWindowLongA(h, GWL_STYLE), WS_OVERLAPPEDWINDOW);

  HWND gone = create();
  ASSERT_TRUE(DestroyWindow(gone));
  for (HWND bad : {gone, static_cast<HWND>(nullptr), reinterpret_cast<HWND>(std::uintptr_t{42})}) {
    SetLastError(0);
    EXPECT_EQ(SendMessageA(bad, WM_USER, 0, 0), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
    EXPECT_FALSE(IsWindow(bad));
  }
  EXPECT_EQ(g_received.size(), 1u);
  EXPECT_EQ(
      CreateWindowExA(0, "NoSuchClass", "", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr),
      nullptr);
}

TEST_F(WindowTest, DestroyingAParentDestroysItsChildren) {
  HWND parent = create();
  HWND child = create(0, parent);
  ASSERT_TRUE(DestroyWindow(parent));
  EXPECT_FALSE(IsWindow(child));
}

TEST_F(WindowTest, DefWindowProcMovesTheWindowOnlyForTheMoveCommands) {
  struct Case {
    UINT msg;
    WPARAM wParam;
    int moves;
  };
  const Case cases[] = {{WM_SYSCOMMAND, SC_MOVE, 1},     {WM_SYSCOMMAND, SC_MOVE | 2, 1},
                        {WM_SYSCOMMAND, 0xF009, 1},      {WM_SYSCOMMAND, SC_SIZE, 0},
                        {WM_SYSCOMMAND, SC_SIZE | 8, 0}, {WM_SYSCOMMAND, SC_CLOSE, 0},
                        {WM_ERASEBKGND, 0, 0},           {WM_MOVE, 0, 0}};
  HWND h = create();
  for (const Case& c : cases) {
    testing::NiceMock<FakeHost> host;
    platform::bindWindowHost(h, &host);
    EXPECT_CALL(host, systemMove()).Times(c.moves);
    EXPECT_EQ(SendMessageA(h, c.msg, c.wParam, 0), 0) << std::hex << c.wParam;
    platform::bindWindowHost(h, nullptr);
  }
  EXPECT_EQ(DefWindowProcA(h, WM_SYSCOMMAND, SC_MOVE, 0), 0);  // no host: nothing to move
}

TEST_F(WindowTest, LayeredAttributesNeedTheLayeredStyleAndReachTheNativeWindow) {
  testing::NiceMock<FakeHost> host;
  ON_CALL(host, nativeWindowId()).WillByDefault(Return(0x600001));
  HWND plain = create();
  EXPECT_FALSE(SetLayeredWindowAttributes(plain, 0, 255, LWA_ALPHA));

  HWND h = create(WS_EX_LAYERED);
  EXPECT_FALSE(GetLayeredWindowAttributes(h, nullptr, nullptr, nullptr));
  ASSERT_TRUE(SetLayeredWindowAttributes(h, RGB(1, 2, 3), 200, LWA_ALPHA));
  EXPECT_FALSE(m_sim->isWindowLayered(0x600001));  // no native window bound yet
  platform::bindWindowHost(h, &host);
  EXPECT_TRUE(m_sim->isWindowLayered(0x600001));
  COLORREF key = 0;
  BYTE alpha = 0;
  DWORD flags = 0;
  ASSERT_TRUE(GetLayeredWindowAttributes(h, &key, &alpha, &flags));
  EXPECT_EQ(key, RGB(1, 2, 3));
  EXPECT_EQ(alpha, 200);
  EXPECT_EQ(flags, LWA_ALPHA);

  EXPECT_EQ(SetWindowLongA(h, GWL_EXSTYLE, 0), WS_EX_LAYERED);
  EXPECT_FALSE(m_sim->isWindowLayered(0x600001));
  EXPECT_FALSE(SetLayeredWindowAttributes(h, 0, 255, LWA_ALPHA));
  SetWindowLongA(h, GWL_EXSTYLE, WS_EX_LAYERED);
  ASSERT_TRUE(SetLayeredWindowAttributes(h, 0, 255, LWA_ALPHA));
  EXPECT_TRUE(m_sim->isWindowLayered(0x600001));
  platform::bindWindowHost(h, nullptr);
}

TEST_F(WindowTest, ReleaseCaptureRedrawAndFrameGoToTheHosts) {
  testing::NiceMock<FakeHost> a, b;
  HWND ha = create();
  HWND hb = create();
  platform::bindWindowHost(ha, &a);
  platform::bindWindowHost(hb, &b);
  EXPECT_CALL(a, releaseMouseCapture()).Times(1);
  EXPECT_CALL(b, releaseMouseCapture()).Times(1);
  EXPECT_TRUE(ReleaseCapture());
  EXPECT_CALL(a, redrawAll()).Times(1);
  EXPECT_TRUE(RedrawWindow(ha, nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN));
  EXPECT_CALL(b, frameRect(_)).WillOnce(Invoke([](RECT& rc) {
    rc = {-5, 6, 300, 400};
    return true;
  }));
  RECT rc{};
  ASSERT_TRUE(GetWindowRect(hb, &rc));
  EXPECT_EQ(rc.left, -5);
  EXPECT_EQ(rc.bottom, 400);
  EXPECT_EQ(platform::windowHost(hb), &b);
  DestroyWindow(hb);
  EXPECT_EQ(platform::windowHost(hb), nullptr);
  platform::bindWindowHost(ha, nullptr);
  EXPECT_FALSE(GetWindowRect(ha, &rc));
}

TEST_F(WindowTest, DisplayChangeReachesTopLevelWindowsWithThePrimarySize) {
  HWND top1 = create();
  HWND child = create(0, top1);
  HWND top2 = create();
  m_sim->setMonitors({{"A", {0, 0, 400, 768}}, {"B", {400, 0, 624, 500}, true}});
  std::vector<HWND> told;
  for (const Message& m : g_received) {
    if (m.msg != WM_DISPLAYCHANGE) continue;
    told.push_back(m.hwnd);
    EXPECT_EQ(m.wParam, 32u);
    EXPECT_EQ(m.lParam, MAKELPARAM(624, 500));
  }
  EXPECT_EQ(told, (std::vector<HWND>{top1, top2}));
  EXPECT_NE(child, nullptr);
}

using Blit = std::tuple<int, int, int, int, int, int>;  // source x, y; client x, y; w, h

// A 50x40 memory bitmap, each pixel RGB(x, y, 7), and the DC of a control at (10, 20) of a
// window's client area, clipped to (10, 20)-(40, 45) of it.
class WindowDcTest : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    m_hwnd = create();
    platform::bindWindowHost(m_hwnd, &m_host);
    m_mem = CreateCompatibleDC(nullptr);
    m_bmp = CreateCompatibleBitmap(m_mem, 50, 40);
    m_old = SelectObject(m_mem, m_bmp);
    for (int y = 0; y < 40; ++y) {
      for (int x = 0; x < 50; ++x) SetPixel(m_mem, x, y, RGB(x, y, 7));
    }
    m_wdc = GetDC(m_hwnd);
    SetViewportOrgEx(m_wdc, 10, 20, nullptr);
    HRGN clip = CreateRectRgn(10, 20, 40, 45);
    SelectClipRgn(m_wdc, clip);
    DeleteObject(clip);
  }
  void TearDown() override {
    EXPECT_EQ(ReleaseDC(m_hwnd, m_wdc), 1);
    SelectObject(m_mem, m_old);
    DeleteObject(m_bmp);
    DeleteDC(m_mem);
    platform::bindWindowHost(m_hwnd, nullptr);
    WindowTest::TearDown();
  }
  // Records each blit; `pixel(i, j)` is what the block's pixel (i, j) must be.
  void expectBlits(std::vector<Blit>& blits, const std::function<std::uint32_t(int, int)>& pixel) {
    EXPECT_CALL(m_host, paintPixels(_, _, _, _, _, _, _))
        .WillRepeatedly(Invoke([&blits, pixel](const platform::PixelSource& s, int sx, int sy,
                                               int x, int y, int w, int h) {
          blits.emplace_back(sx, sy, x, y, w, h);
          int wrong = 0;
          for (int j = 0; j < h; ++j) {
            const auto* row = reinterpret_cast<const std::uint32_t*>(
                reinterpret_cast<const std::uint8_t*>(s.data) + (sy + j) * s.stride);
            for (int i = 0; i < w; ++i) wrong += row[sx + i] != pixel(i, j);
          }
          EXPECT_EQ(wrong, 0);
        }));
  }
  testing::NiceMock<FakeHost> m_host;
  HWND m_hwnd = nullptr;
  HDC m_mem = nullptr, m_wdc = nullptr;
  HBITMAP m_bmp = nullptr;
  HGDIOBJ m_old = nullptr;
};

std::uint32_t memPixel(int x, int y) { return static_cast<std::uint32_t>(x << 16 | y << 8 | 7); }

TEST_F(WindowDcTest, BitBltReachesTheHostInClientCoordinates) {
  std::vector<Blit> blits;
  int sx = 0, sy = 0;
  expectBlits(blits, [&](int i, int j) { return memPixel(sx + i, sy + j); });
  EXPECT_TRUE(BitBlt(m_wdc, 0, 0, 50, 40, m_mem, 0, 0, SRCCOPY));
  sx = 45, sy = 38;
  EXPECT_TRUE(BitBlt(m_wdc, 5, 0, 100, 100, m_mem, 45, 38, SRCCOPY));  // source runs out
  EXPECT_EQ(blits, (std::vector<Blit>{{0, 0, 10, 20, 30, 25}, {45, 38, 15, 20, 5, 2}}));
}

TEST_F(WindowDcTest, StretchBltEnlargesOntoTheWindowWithinTheClip) {
  std::vector<Blit> blits;
  // The block starts one pixel into the enlargement (at client (9, 19), clipped to (10, 20)).
  expectBlits(blits, [](int i, int j) { return memPixel(3 + (i + 1) / 2, 4 + (j + 1) / 2); });
  EXPECT_TRUE(StretchBlt(m_wdc, -1, -1, 40, 40, m_mem, 3, 4, 20, 20, SRCCOPY));
  EXPECT_EQ(blits, (std::vector<Blit>{{0, 0, 10, 20, 30, 25}}));
}

// Where the host names a native window, the platform puts the pixels into it straight from the
// bitmap's memory: only the block's visible parts, at the host's offset, and tells the host what
// it put; the toolkit paints none of it. Where the host or the system cannot, the toolkit paints
// the whole block. A window the toolkit never paints takes pixels from any memory: through
// copies in the system's memory.
TEST_F(WindowDcTest, BitBltPutsIntoTheNativeWindowWhereTheHostAndTheSystemCan) {
  struct Case {
    const char* name;
    bool hostAnswers;
    std::uintptr_t nativeWindow;
    bool bottomUp;  // rows copied through a buffer first: not the system's memory
    bool copies;    // the window takes copies
    bool put;
  } cases[] = {
      {"visible, the backend's memory", true, 0x5001, false, false, true},
      {"the host refuses", false, 0x5001, false, false, false},
      {"no native window", true, 0, false, false, false},
      {"a bottom-up bitmap", true, 0x5002, true, false, false},
      {"a bottom-up bitmap, a window that takes copies", true, 0x5003, true, true, true},
      {"the host refuses copies too", false, 0x5004, true, true, false},
  };
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof(bi.bmiHeader);
  bi.bmiHeader.biWidth = 50;
  bi.bmiHeader.biHeight = 40;  // bottom-up
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  void* bits = nullptr;
  HBITMAP bottomUp = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
  ASSERT_NE(bottomUp, nullptr);
  HDC upDc = CreateCompatibleDC(nullptr);
  HGDIOBJ upOld = SelectObject(upDc, bottomUp);
  BitBlt(upDc, 0, 0, 50, 40, m_mem, 0, 0, SRCCOPY);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::Mock::VerifyAndClearExpectations(&m_host);
    platform::WindowHost::PutTarget target;
    target.nativeWindow = c.nativeWindow;
    target.offset = POINT{100, 200};
    target.visible = {RECT{10, 20, 25, 45}, RECT{30, 20, 40, 30}};  // client coordinates
    target.copies = c.copies;
    RECT asked{};
    std::vector<RECT> made;
    EXPECT_CALL(m_host, putTarget(_, _))
        .Times(1)
        .WillOnce(DoAll(SaveArg<0>(&asked), SetArgReferee<1>(target), Return(c.hostAnswers)));
    if (c.put)
      EXPECT_CALL(m_host, putMade(_)).WillOnce(SaveArg<0>(&made));
    else
      EXPECT_CALL(m_host, putMade(_)).Times(0);
    EXPECT_CALL(m_host, paintPixels(_, _, _, _, _, _, _)).Times(c.put ? 0 : 1);
    const int puts = m_sim->putCount();
    EXPECT_TRUE(BitBlt(m_wdc, 0, 0, 50, 40, c.bottomUp ? upDc : m_mem, 0, 0, SRCCOPY));
    EXPECT_EQ(m_sim->putCount(), puts + (c.put ? 1 : 0));
    EXPECT_EQ(std::tie(asked.left, asked.top, asked.right, asked.bottom),
              std::make_tuple(10, 20, 40, 45));
    if (!c.put) continue;
    ASSERT_EQ(made.size(), 2u);
    EXPECT_EQ(std::tie(made[1].left, made[1].top, made[1].right, made[1].bottom),
              std::make_tuple(30, 20, 40, 30));
    int wrong = 0;
    for (int y = 0; y < 45; ++y)
      for (int x = 0; x < 40; ++x) {
        bool shown = (x >= 10 && x < 25 && y >= 20) || (x >= 30 && y >= 20 && y < 30);
        std::uint32_t pixel = 0;
        bool written = m_sim->putPixel(c.nativeWindow, x + 100, y + 200, pixel);
        wrong += written != shown || (shown && pixel != memPixel(x - 10, y - 20));
      }
    EXPECT_EQ(wrong, 0);
  }
  SelectObject(upDc, upOld);
  DeleteDC(upDc);
  DeleteObject(bottomUp);
}

// A bitmap enlarged from another and not read since is shown enlarged by the system, straight
// from the source's memory; its own memory stays unwritten. Where the system cannot enlarge,
// the enlargement is written and put as it is; where no put can be made, the toolkit paints
// it. Each way shows the same pixels.
TEST_F(WindowDcTest, AnEnlargedBitmapIsEnlargedByTheSystemInTheWindow) {
  // The enlarged bitmap: a top-down DIB whose memory can be looked at without a flush.
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof(bi.bmiHeader);
  bi.bmiHeader.biWidth = 50;
  bi.bmiHeader.biHeight = -40;
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  void* bits = nullptr;
  HBITMAP big = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
  ASSERT_NE(big, nullptr);
  HDC bigDc = CreateCompatibleDC(nullptr);
  HGDIOBJ bigOld = SelectObject(bigDc, big);
  // Twice the source block (3, 4, 22, 18) from (2, 1) on; the window shows (10, 20)-(40, 45)
  // of its client area, where the bitmap is blitted at (0, 0) with the DC's origin (10, 20).
  auto enlargedPixel = [](int x, int y) -> std::uint32_t {
    if (x < 2 || y < 1 || x >= 46 || y >= 37) return 0xFFFFFF;
    return memPixel(3 + (x - 2) / 2, 4 + (y - 1) / 2);
  };
  struct Case {
    const char* name;
    bool systemEnlarges, hostAnswers;
  } cases[] = {{"the system enlarges", true, true},
               {"the system cannot enlarge", false, true},
               {"no put can be made", true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::Mock::VerifyAndClearExpectations(&m_host);
    m_sim->setScaledPuts(c.systemEnlarges);
    RECT all{0, 0, 50, 40};
    HBRUSH white = CreateSolidBrush(RGB(255, 255, 255));
    FillRect(bigDc, &all, white);
    DeleteObject(white);
    ASSERT_TRUE(StretchBlt(bigDc, 2, 1, 44, 36, m_mem, 3, 4, 22, 18, SRCCOPY));
    platform::WindowHost::PutTarget target;
    target.nativeWindow = 0x5001;
    target.offset = POINT{100, 200};
    target.visible = {RECT{10, 20, 40, 45}};
    ON_CALL(m_host, putTarget(_, _))
        .WillByDefault(DoAll(SetArgReferee<1>(target), Return(c.hostAnswers)));
    std::vector<Blit> blits;
    if (c.hostAnswers) {
      EXPECT_CALL(m_host, paintPixels(_, _, _, _, _, _, _)).Times(0);
    } else {
      expectBlits(blits, [&](int i, int j) { return enlargedPixel(i, j); });
    }
    const int puts = m_sim->putCount(), scaled = m_sim->scaledPutCount();
    EXPECT_TRUE(BitBlt(m_wdc, 0, 0, 50, 40, bigDc, 0, 0, SRCCOPY));
    const bool enlargedThere = c.systemEnlarges && c.hostAnswers;
    EXPECT_EQ(m_sim->scaledPutCount(), scaled + (enlargedThere ? 1 : 0));
    // Unwritten where the system enlarged: the pixel at (10, 10) of the bitmap.
    EXPECT_EQ(static_cast<std::uint32_t*>(bits)[10 * 50 + 10] == 0, enlargedThere);
    if (!c.hostAnswers) {
      EXPECT_EQ(m_sim->putCount(), puts);
      continue;
    }
    EXPECT_GT(m_sim->putCount(), puts);
    int wrong = 0;
    for (int y = 20; y < 45; ++y)
      for (int x = 10; x < 40; ++x) {
        std::uint32_t pixel = 0;
        bool written = m_sim->putPixel(0x5001, x + 100, y + 200, pixel);
        wrong += !written || pixel != enlargedPixel(x - 10, y - 20);
      }
    EXPECT_EQ(wrong, 0);
    // Read afterwards, the bitmap holds the enlargement too.
    const std::uint32_t p = enlargedPixel(10, 10);
    EXPECT_EQ(GetPixel(bigDc, 10, 10), RGB(p >> 16 & 0xFF, p >> 8 & 0xFF, p & 0xFF));
  }
  m_sim->setScaledPuts(true);
  SelectObject(bigDc, bigOld);
  DeleteDC(bigDc);
  DeleteObject(big);
}

}  // namespace
