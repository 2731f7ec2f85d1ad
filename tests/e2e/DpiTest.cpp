// The real program at the desktop's DPI (Xft.dpi in the X resource database): the window at
// the scaled size, the view at zoom 2 still pixel for pixel, and Enter and Space on the
// focused copy button putting the view on the clipboard.
#include <QImage>

#include "Fixture.h"

namespace {

struct DpiCase {
  int dpi;  // 0: no Xft.dpi at all
  int clientW, clientH, viewW, viewH;
  int buttonX, buttonY;  // the copy button's centre, client coordinates
};

void PrintTo(const DpiCase& c, std::ostream* os) { *os << c.dpi << " dpi"; }

// Worked out by hand from the stored layout (see the main window's scale test).
const DpiCase kCases[] = {
    {0, 224, 249, 194, 156, 144 + 37, 156 + 8 + 12},
    {144, 336, 374, 291, 234, 216 + 56, 234 + 12 + 19},
    {192, 448, 498, 388, 312, 288 + 75, 312 + 16 + 25},
};

class Dpi : public e2e::MagnifierFixture, public ::testing::WithParamInterface<DpiCase> {
 protected:
  std::string targets() const {
    return m_x->output("xclip -selection clipboard -t TARGETS -o 2>/dev/null");
  }
  // The clipboard's picture, as another program reads it.
  testsupport::Image clipboardPicture(const std::string& name) {
    std::string file = std::string(MAGNIFIER_BINARY_DIR) + "/" + name + ".png";
    if (m_x->run("xclip -selection clipboard -t image/png -o > " + file) != 0) return {};
    QImage got(QString::fromStdString(file));
    testsupport::Image img{
        got.width(), got.height(),
        std::vector<std::uint32_t>(static_cast<size_t>(got.width()) * std::max(got.height(), 0))};
    for (int y = 0; y < got.height(); ++y)
      for (int x = 0; x < got.width(); ++x)
        img.pixels[static_cast<size_t>(y) * got.width() + x] = got.pixel(x, y) & 0xFFFFFF;
    return img;
  }
};

TEST_P(Dpi, TheWindowTakesTheDesktopsScaleAndTheViewStaysInScreenPixels) {
  const DpiCase& c = GetParam();
  startWith({.windowManager = true, .dpi = c.dpi});
  const std::string name = "x11-dpi-" + std::to_string(c.dpi ? c.dpi : 96);
  e2e::ClientGeometry g = m_app->geometry();
  EXPECT_EQ(c.clientW, g.width);
  EXPECT_EQ(c.clientH, g.height);
  auto magnified = [](int x, int y) {
    return platform::patternPixel(e2e::kPrimaryX + x / 2, e2e::kPrimaryY + y / 2);
  };
  EXPECT_EQ("", waitForView(magnified, name, c.viewW, c.viewH));
  screenshot(name);

  m_app->clickClient(c.buttonX, c.buttonY);  // the focus goes to the button (and it copies)
  ASSERT_TRUE(
      testsupport::waitFor([&] { return targets().find("image/png") != std::string::npos; }, 5000));
  for (const char* key : {"Return", "space"}) {
    SCOPED_TRACE(key);
    // Another program takes the clipboard; the key gives it back to the magnifier.
    m_x->run("printf away | xclip -selection clipboard -i >/dev/null 2>&1");
    ASSERT_TRUE(testsupport::waitFor(
        [&] { return targets().find("image/png") == std::string::npos; }, 5000));
    m_x->run(std::string("xdotool key ") + key);
    ASSERT_TRUE(testsupport::waitFor(
        [&] { return targets().find("image/png") != std::string::npos; }, 5000))
        << targets();
    testsupport::Image copied = clipboardPicture(name + "-" + key);
    ASSERT_EQ(c.viewW, copied.width);
    ASSERT_EQ(c.viewH, copied.height);
    EXPECT_EQ("", testsupport::compareImage(copied, magnified, name + "-copy"));
  }
}

INSTANTIATE_TEST_SUITE_P(XftDpi, Dpi, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<DpiCase>& p) {
                           return p.param.dpi ? std::to_string(p.param.dpi) : std::string("unset");
                         });

}  // namespace
