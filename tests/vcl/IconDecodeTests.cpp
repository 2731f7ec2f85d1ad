// The main icon's images are read by libpng, to the pixels Qt's own PNG reader gives.
#include <gtest/gtest.h>

#include <QImage>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "vcl/qt/ProgramIdentity.h"

namespace {

// Reads through stream-buffer iterators, which skip no whitespace, so the bytes arrive as stored.
// A file that cannot be opened gives an empty vector, which the test catches before decoding.
std::vector<unsigned char> fileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(IconDecode, EveryIconSizeGivesQtsOwnPixelsAndNoPngGivesNone) {
  for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
    std::string name = std::to_string(size) + "x" + std::to_string(size);
    std::vector<unsigned char> png = fileBytes(
        std::string(MAGNIFIER_SOURCE_DIR) + "/data/icons/hicolor/" + name + "/apps/magnifier.png");
    ASSERT_FALSE(png.empty()) << name;
    QImage qt = QImage::fromData(png.data(), static_cast<int>(png.size()), "PNG");
    QImage ours = vcl::qt::decodePng(png.data(), png.size());
    ASSERT_FALSE(qt.isNull()) << name;
    EXPECT_EQ(QImage::Format_ARGB32, ours.format()) << name;
    // QImage's comparison also looks at the format, so Qt's image is brought to ARGB32 first;
    // otherwise equal pixels could still compare unequal.
    EXPECT_EQ(qt.convertToFormat(QImage::Format_ARGB32), ours) << name;

    // Cut short: a broken file, no image.
    EXPECT_TRUE(vcl::qt::decodePng(png.data(), png.size() / 2).isNull()) << name;
  }
  // sizeof counts the string's closing zero byte too, so the decoder gets 24 bytes that lack the
  // PNG signature.
  const unsigned char notPng[] = "GIF89a not a PNG at all";
  EXPECT_TRUE(vcl::qt::decodePng(notPng, sizeof notPng).isNull());
  EXPECT_TRUE(vcl::qt::decodePng(nullptr, 0).isNull());
}

}  // namespace
