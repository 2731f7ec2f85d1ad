// Reading and painting a test X server's screen: the known pattern on the root background,
// blocks of the root read back, images written for a look at a mismatch.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace testsupport {

struct Image {
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> pixels;  // 0x00RRGGBB, row-major
  std::uint32_t at(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

// Sets the root background of `display` to colour(x, y) at every root point and clears the
// root so that it shows.
bool paintRootBackground(const std::string& display,
                         const std::function<std::uint32_t(int, int)>& colour);

// Reads the root block (x, y, w, h) as it is on the screen now.
Image grabRoot(const std::string& display, int x, int y, int w, int h);

// Writes an image as PNG into the build folder; returns the path.
std::string saveImage(const Image& image, const std::string& name);

// Compares the colours of got (the pad byte of x8r8g8b8 is no part of them) with expected(x, y)
// for every pixel; on a mismatch writes both images into the
// build folder and returns a description of the first differences; "" when equal.
std::string compareImage(const Image& got, const std::function<std::uint32_t(int, int)>& expected,
                         const std::string& name);

// Reads root points over and over from a thread of its own (its own connection), from its
// construction until stop(): for each point the colours it showed, in order, each change once.
// For a look at what shows for an instant only, e.g. between two paints.
class PixelWatch {
 public:
  struct Point {
    int x, y;
  };
  PixelWatch(const std::string& display, std::vector<Point> points);
  ~PixelWatch();
  PixelWatch(const PixelWatch&) = delete;
  PixelWatch& operator=(const PixelWatch&) = delete;
  // Ends the reading: the colours of each point (0x00RRGGBB), and how many rounds were read.
  std::vector<std::vector<std::uint32_t>> stop();
  int rounds() const { return m_rounds; }

 private:
  struct State;
  std::unique_ptr<State> m_state;
  int m_rounds = 0;
};

}  // namespace testsupport

namespace testsupport {

// A top-level X window whose background pixmap holds colour(x, y) (window coordinates), so
// the server itself keeps it drawn exactly. Lives until destroyed (its own connection).
class PatternWindow {
 public:
  PatternWindow(const std::string& display, int x, int y, int w, int h,
                const std::function<std::uint32_t(int, int)>& colour, const std::string& title,
                bool overrideRedirect = false);
  ~PatternWindow();
  PatternWindow(const PatternWindow&) = delete;
  PatternWindow& operator=(const PatternWindow&) = delete;
  bool ok() const { return m_window != 0; }
  unsigned long window() const { return m_window; }
  // Sets _NET_WM_WINDOW_OPACITY on it (a layered window in the X11 sense).
  void setOpacityProperty(unsigned long value);
  void sync();

 private:
  void* m_display = nullptr;
  unsigned long m_window = 0;
};

}  // namespace testsupport
