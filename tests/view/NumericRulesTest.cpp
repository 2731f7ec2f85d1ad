// The numeric rules of the zoom view's unit: rounding, ceiling, clamping, widths, MaxOf/MinOf.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>

#include "vcl/SysUtils.h"
#include "view/myZoomBox.h"

namespace {

// A half goes away from zero on both sides: 2.5 gives 3 and -2.5 gives -3. 0.49999 has to stay 0,
// and 1e15 shows that large values keep their last digit.
TEST(NumericRules, RoundHalfAwayRoundsHalvesAwayFromZero) {
  struct Row {
    Extended x;
    std::int64_t want;
  } rows[] = {{2.5L, 3},     {-2.5L, -3}, {97.5L, 98}, {32.5L, 33},
              {-0.5L, -1},   {0.4L, 0},   {26.0L, 26}, {-0.4L, 0},
              {0.49999L, 0}, {-1.5L, -2}, {0.0L, 0},   {1e15L, 1000000000000000}};
  for (const Row& r : rows) EXPECT_EQ(r.want, RoundHalfAway(r.x)) << static_cast<double>(r.x);
}

// The sign picks the direction, so -2.1 gives -3 where a plain ceiling gives -2. Whole numbers
// stay put, an excess of 1e-18 already counts, and 194 / 3 = 64.67 gives 65.
TEST(NumericRules, CeilAwayIsTheCeilingAboveZeroAndTheFloorBelow) {
  struct Row {
    Extended x;
    std::int64_t want;
  } rows[] = {{2.1L, 3}, {2.0L, 2},   {-2.1L, -3},   {-2.0L, -2},
              {0.0L, 0}, {1e-18L, 1}, {-1e-18L, -1}, {194.0L / 3, 65}};
  for (const Row& r : rows) EXPECT_EQ(r.want, CeilAway(r.x)) << static_cast<double>(r.x);
  // 156 times the extended reciprocal of 3 comes out exactly 52.
  EXPECT_EQ(52, CeilAway(156 * (1.0L / 3)));
}

// A signed 64-bit integer ends near 9.22e18, so a magnitude of 1e19 does not fit.
TEST(NumericRules, TruncationOutsideSixtyFourBitsIsARangeError) {
  EXPECT_THROW(RoundHalfAway(1e19L), ERangeError);
  EXPECT_THROW(CeilAway(-1e19L), ERangeError);
}

// With the bounds crossed as 5 and 3 the lower one is compared first: 4 is below 5 and gives 5,
// while 9 passes that and is above 3, which gives 3.
TEST(NumericRules, ClampDecidesEqualBoundsFirst) {
  struct Row {
    std::int64_t value, lo, hi, want;
  } rows[] = {{7, 3, 3, 3},   {1, 5, 3, 5},    {9, 5, 3, 3},  {4, 5, 3, 5},    {6, 5, 3, 3},
              {-1, 0, 10, 0}, {11, 0, 10, 10}, {5, 0, 10, 5}, {10, 0, 10, 10}, {0, 1, 0, 1}};
  for (const Row& r : rows)
    EXPECT_EQ(r.want, Clamp(r.value, r.lo, r.hi)) << r.value << " in " << r.lo << ".." << r.hi;
}

TEST(NumericRules, RectWidthAndHeightAreOverflowChecked) {
  EXPECT_EQ(194, RectWidth(Rect(0, 0, 194, 156)));
  EXPECT_EQ(156, RectHeight(Rect(0, 0, 194, 156)));
  EXPECT_EQ(3200, RectWidth(Rect(-1280, -300, 1920, 1080)));
  EXPECT_EQ(1380, RectHeight(Rect(-1280, -300, 1920, 1080)));
  // 1 - INT_MIN and INT_MAX + 2 both exceed a 32-bit int, so they raise instead of wrapping.
  EXPECT_THROW(RectWidth(Rect(INT_MIN, 0, 1, 0)), EIntOverflow);
  EXPECT_THROW(RectHeight(Rect(0, -2, 0, INT_MAX)), EIntOverflow);
}

TEST(NumericRules, MaxOfAndMinOf) {
  EXPECT_EQ(7, MaxOf({7}));
  EXPECT_EQ(-2, MinOf({3, -2}));
  EXPECT_EQ(9, MaxOf({3, 9, -4, 9}));
  EXPECT_EQ(-4, MinOf({3, 9, -4, 9}));
  EXPECT_THROW(MaxOf({}), ERangeError);
  EXPECT_THROW(MinOf({}), ERangeError);
}

}  // namespace
