// Device and screen rectangles as GDI has them: right and bottom exclusive, empty when either
// side has no length. Not for use outside platform/.
#pragma once

#include <algorithm>
#include <vector>

#include "platform/windows.h"

namespace platform::detail {

inline bool isEmpty(const RECT& r) { return r.right <= r.left || r.bottom <= r.top; }

// The empty result is (0, 0, 0, 0).
inline RECT intersect(const RECT& a, const RECT& b) {
  RECT r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
         std::min(a.bottom, b.bottom)};
  if (isEmpty(r)) r = {0, 0, 0, 0};
  return r;
}

// r minus hole: up to four rectangles, appended to out.
inline void subtract(const RECT& r, const RECT& hole, std::vector<RECT>& out) {
  RECT h = intersect(r, hole);
  if (isEmpty(h)) {
    out.push_back(r);
    return;
  }
  if (r.top < h.top) out.push_back({r.left, r.top, r.right, h.top});
  if (h.bottom < r.bottom) out.push_back({r.left, h.bottom, r.right, r.bottom});
  if (r.left < h.left) out.push_back({r.left, h.top, h.left, h.bottom});
  if (h.right < r.right) out.push_back({h.right, h.top, r.right, h.bottom});
}

}  // namespace platform::detail
