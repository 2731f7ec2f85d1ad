// Resources linked into the program: its main icon, as PNG images of several sizes (what the
// MAINICON resource is to a Windows program). The toolkit gives it to every window it makes.
#pragma once

#include <cstddef>
#include <vector>

struct TIconImage {
  const unsigned char* Data;  // a PNG file's bytes
  std::size_t Size;
};

// A static object of the program registers its icon before main runs.
class TMainIconRegistration {
 public:
  explicit TMainIconRegistration(std::vector<TIconImage> images);
};

namespace vcl {
// The registered images; empty when the program registered none.
const std::vector<TIconImage>& mainIconImages();
}  // namespace vcl
