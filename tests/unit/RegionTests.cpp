// Regions: the kinds CombineRgn and OffsetRgn report, the shapes they make, bad handles.
#include <gtest/gtest.h>

#include <set>
#include <tuple>
#include <vector>

#include "platform/SimDesktop.h"
#include "platform/TestHooks.h"
#include "platform/windows.h"

namespace {

using Rects = std::vector<std::tuple<int, int, int, int>>;

// Builds regions from rectangles, combines or moves them, and checks the reported kind, the
// bounding box and the exact shape. Shapes are compared as lists of rectangles where the split
// into rectangles is known, and as sets of pixels where it should not matter. A call reports
// empty, one rectangle, several or an error through its return value, and failing calls are
// followed by checks that live regions did not change. Each region is a GDI handle that the test
// deletes itself.
Rects rectsOf(HRGN rgn) {
  RECT buf[64];
  int n = PlatformGetRegionRects(rgn, buf, 64);
  Rects out;
  for (int i = 0; i < n && i < 64; ++i) {
    out.emplace_back(buf[i].left, buf[i].top, buf[i].right, buf[i].bottom);
  }
  return out;
}

// The set of pixels a region covers, so that shapes compare independently of banding.
std::set<std::pair<int, int>> pixelsOf(HRGN rgn, int size = 40) {
  std::set<std::pair<int, int>> out;
  for (int y = -size; y < size; ++y) {
    // Only points from -size to size - 1 are tried, so a region reaching beyond that square would
    // be compared incompletely.
    for (int x = -size; x < size; ++x) {
      if (PtInRegion(rgn, x, y)) out.insert({x, y});
    }
  }
  return out;
}

class RegionTest : public testing::Test {
 protected:
  void SetUp() override { platform::installSimDesktop(); }
};

// The one kind is expected from CombineRgn and again from GetRgnBox; the box is the bounding
// rectangle of the whole result.
struct CombineCase {
  const char* name;
  RECT a, b;
  int mode;
  int kind;
  RECT box;
};

// Touching rectangles with equal height merge into one, so that result is simple. A hole makes the
// region complex but leaves the outer box as it was. A rectangle without width, such as {3, 3, 3,
// 9}, is empty, and an empty result has an all-zero box. Copy takes the first source and ignores
// the second.
const CombineCase kCombines[] = {
    {"or, overlapping", {0, 0, 10, 10}, {5, 5, 20, 20}, RGN_OR, COMPLEXREGION, {0, 0, 20, 20}},
    {"or, side by side into one",
     {0, 0, 10, 10},
     {10, 0, 20, 10},
     RGN_OR,
     SIMPLEREGION,
     {0, 0, 20, 10}},
    {"or, both empty", {3, 3, 3, 9}, {5, 5, 5, 5}, RGN_OR, NULLREGION, {0, 0, 0, 0}},
    {"and, overlapping", {0, 0, 10, 10}, {5, 5, 20, 20}, RGN_AND, SIMPLEREGION, {5, 5, 10, 10}},
    {"and, apart", {0, 0, 10, 10}, {15, 15, 20, 20}, RGN_AND, NULLREGION, {0, 0, 0, 0}},
    {"diff, a hole", {0, 0, 30, 30}, {10, 10, 20, 20}, RGN_DIFF, COMPLEXREGION, {0, 0, 30, 30}},
    {"diff, all of it", {5, 5, 10, 10}, {0, 0, 30, 30}, RGN_DIFF, NULLREGION, {0, 0, 0, 0}},
    {"xor, overlapping", {0, 0, 10, 10}, {5, 5, 20, 20}, RGN_XOR, COMPLEXREGION, {0, 0, 20, 20}},
    {"xor, equal", {0, 0, 10, 10}, {0, 0, 10, 10}, RGN_XOR, NULLREGION, {0, 0, 0, 0}},
    {"copy", {-5, -6, 7, 8}, {0, 0, 1, 1}, RGN_COPY, SIMPLEREGION, {-5, -6, 7, 8}},
};

TEST_F(RegionTest, CombineReportsTheKindAndBoxOfTheResult) {
  for (const CombineCase& c : kCombines) {
    SCOPED_TRACE(c.name);
    HRGN a = CreateRectRgnIndirect(&c.a);
    HRGN b = CreateRectRgnIndirect(&c.b);
    HRGN dst = CreateRectRgn(0, 0, 0, 0);
    // Done before the in-place call below, which overwrites a.
    EXPECT_EQ(CombineRgn(dst, a, b, c.mode), c.kind);
    // Filled with -1 so that the zero box of an empty region can only come from the call.
    RECT box{-1, -1, -1, -1};
    EXPECT_EQ(GetRgnBox(dst, &box), c.kind);
    EXPECT_EQ(std::tie(box.left, box.top, box.right, box.bottom),
              std::tie(c.box.left, c.box.top, c.box.right, c.box.bottom));
    // In place, as the desktop map combines: the destination is also the first source.
    EXPECT_EQ(CombineRgn(a, a, b, c.mode), c.kind);
    // Compares the in-place result with the one built in a separate destination.
    EXPECT_TRUE(EqualRgn(a, dst));
    for (HRGN r : {a, b, dst}) EXPECT_TRUE(DeleteObject(r));
  }
}

TEST_F(RegionTest, ShapesCoverExactlyTheirPixels) {
  HRGN a = CreateRectRgn(0, 0, 10, 10);
  HRGN b = CreateRectRgn(5, 5, 20, 20);
  HRGN x = CreateRectRgn(0, 0, 0, 0);
  ASSERT_EQ(CombineRgn(x, a, b, RGN_XOR), COMPLEXREGION);
  std::set<std::pair<int, int>> expected;
  for (int y = 0; y < 20; ++y) {
    for (int xx = 0; xx < 20; ++xx) {
      // XOR keeps pixels that are in exactly one square. The 5 x 5 overlap drops out of both,
      // leaving 100 + 225 - 2 * 25 = 275 pixels.
      bool inA = xx < 10 && y < 10, inB = xx >= 5 && y >= 5;
      if (inA != inB) expected.insert({xx, y});
    }
  }
  EXPECT_EQ(pixelsOf(x), expected);
  // Right and bottom are exclusive.
  EXPECT_TRUE(PtInRegion(a, 9, 9));
  EXPECT_FALSE(PtInRegion(a, 10, 9));
  EXPECT_FALSE(PtInRegion(a, 9, 10));
  for (HRGN r : {a, b, x}) DeleteObject(r);
}

TEST_F(RegionTest, CreateNormalisesSwappedCorners) {
  // Left and right are swapped, and so are top and bottom; the region stored is (-5, 3) to (10,
  // 20).
  HRGN swapped = CreateRectRgn(10, 20, -5, 3);
  HRGN normal = CreateRectRgn(-5, 3, 10, 20);
  EXPECT_TRUE(EqualRgn(swapped, normal));
  EXPECT_EQ(rectsOf(swapped), (Rects{{-5, 3, 10, 20}}));
  DeleteObject(swapped);
  DeleteObject(normal);
}

TEST_F(RegionTest, OffsetMovesTheShapeAndReportsItsKind) {
  struct Case {
    RECT a, b;
    int dx, dy;
    int kind;
  };
  // Joining a rectangle with itself stays simple, two rectangles with a gap are complex, and two
  // empty ones stay empty.
  const Case cases[] = {
      {{0, 0, 10, 10}, {0, 0, 10, 10}, 1280, 300, SIMPLEREGION},
      {{0, 0, 10, 10}, {20, 0, 30, 10}, -7, 3, COMPLEXREGION},
      {{4, 4, 4, 4}, {4, 4, 4, 4}, 5, 5, NULLREGION},
  };
  for (const Case& c : cases) {
    HRGN r = CreateRectRgnIndirect(&c.a);
    HRGN b = CreateRectRgnIndirect(&c.b);
    CombineRgn(r, r, b, RGN_OR);
    Rects before = rectsOf(r);
    EXPECT_EQ(OffsetRgn(r, c.dx, c.dy), c.kind);
    Rects after = rectsOf(r);
    // The loop below indexes both lists with one counter, so unequal sizes must end the test here.
    // For the empty region both lists are empty and the kind is the real check.
    ASSERT_EQ(after.size(), before.size());
    for (std::size_t i = 0; i < after.size(); ++i) {
      auto [l, t, rr, bb] = before[i];
      EXPECT_EQ(after[i], std::make_tuple(l + c.dx, t + c.dy, rr + c.dx, bb + c.dy));
    }
    DeleteObject(r);
    DeleteObject(b);
  }
}

TEST_F(RegionTest, OffsetPastTheCoordinateRangeIsRefusedAndLeavesTheRegion) {
  HRGN r = CreateRectRgn(0, 0, 10, 10);
  // The left edge would still fit, but the right one would be 2147483640 + 10, past the 32-bit
  // maximum of 2147483647. The move is refused as a whole, so neither edge shifts.
  EXPECT_EQ(OffsetRgn(r, 0x7FFFFFF8, 0), RGN_ERROR);
  EXPECT_EQ(rectsOf(r), (Rects{{0, 0, 10, 10}}));
  DeleteObject(r);
}

TEST_F(RegionTest, DeletedAndWrongHandlesFailWithoutHarm) {
  HRGN live = CreateRectRgn(0, 0, 10, 10);
  HRGN dead = CreateRectRgn(0, 0, 5, 5);
  ASSERT_TRUE(DeleteObject(dead));
  HRGN reused = CreateRectRgn(1, 1, 2, 2);  // may take the freed slot: still not `dead`
  HBRUSH brush = CreateSolidBrush(0);
  HRGN wrong = reinterpret_cast<HRGN>(brush);
  // The sevens are a marker: the check after the loop shows that a failed GetRgnBox does not write
  // to the box.
  RECT box{7, 7, 7, 7};
  for (HRGN bad : {dead, wrong, static_cast<HRGN>(nullptr)}) {
    // The bad handle takes each of the three places in turn. Where live is the destination it must
    // keep its shape, which is checked after the loop.
    EXPECT_EQ(CombineRgn(live, live, bad, RGN_OR), RGN_ERROR);
    EXPECT_EQ(CombineRgn(live, bad, live, RGN_OR), RGN_ERROR);
    EXPECT_EQ(CombineRgn(bad, live, live, RGN_OR), RGN_ERROR);
    EXPECT_EQ(OffsetRgn(bad, 1, 1), RGN_ERROR);
    EXPECT_EQ(GetRgnBox(bad, &box), RGN_ERROR);
    EXPECT_FALSE(PtInRegion(bad, 0, 0));
    EXPECT_FALSE(EqualRgn(bad, live));
    EXPECT_EQ(PlatformGetRegionRects(bad, nullptr, 0), 0);
  }
  // A second delete of the same handle fails, and the later check on reused shows that it did not
  // hit the newer region.
  EXPECT_FALSE(DeleteObject(dead));
  // All three handles are valid here, so the error comes from the unknown mode.
  EXPECT_EQ(CombineRgn(live, live, live, 99), RGN_ERROR);
  EXPECT_EQ(box.left, 7);
  EXPECT_EQ(rectsOf(live), (Rects{{0, 0, 10, 10}}));
  EXPECT_EQ(rectsOf(reused), (Rects{{1, 1, 2, 2}}));
  for (HGDIOBJ o :
       {static_cast<HGDIOBJ>(live), static_cast<HGDIOBJ>(reused), static_cast<HGDIOBJ>(brush)}) {
    DeleteObject(o);
  }
}

}  // namespace
