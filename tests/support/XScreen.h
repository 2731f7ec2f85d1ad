// Reading and painting a test X server's screen: the known pattern on the root background,
// blocks of the root read back, images written for a look at a mismatch.
#pragma once

#include <cstdint>
#include <functional>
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

// Compares got with expected(x, y) for every pixel; on a mismatch writes both images into the
// build folder and returns a description of the first differences; "" when equal.
std::string compareImage(const Image& got, const std::function<std::uint32_t(int, int)>& expected,
                         const std::string& name);

}  // namespace testsupport
