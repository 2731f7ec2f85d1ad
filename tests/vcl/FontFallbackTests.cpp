// Which installed Japanese gothic stands in for the layout's Windows fonts.
#include <gtest/gtest.h>

#include <QString>
#include <QStringList>

#include "vcl/qt/ProgramIdentity.h"

namespace {

TEST(FontFallback, FirstInstalledGothicOfItsKindThenOfTheOther) {
  struct Case {
    QStringList installed;
    const char* proportional;  // for the layout's MS PGothic
    const char* fixed;         // for MS Gothic
  } cases[] = {
      {{"IPAPGothic", "IPAGothic", "VL PGothic"}, "IPAPGothic", "IPAGothic"},
      {{"VL Gothic", "VL PGothic", "Noto Sans CJK JP"}, "Noto Sans CJK JP", "VL Gothic"},
      {{"TakaoPGothic", "TakaoGothic", "DejaVu Sans"}, "TakaoPGothic", "TakaoGothic"},
      {{"VL PGothic"}, "VL PGothic", "VL PGothic"},  // no fixed-width one: the proportional
      {{"IPAGothic"}, "IPAGothic", "IPAGothic"},     // and the other way round
      {{"DejaVu Sans", "IPAMincho"}, "", ""},        // no gothic at all
      {{}, "", ""},
  };
  for (const Case& c : cases) {
    auto installed = [&](const QString& family) { return c.installed.contains(family); };
    EXPECT_EQ(QString(c.proportional), vcl::qt::japaneseGothicFor(true, installed))
        << c.installed.join(", ").toStdString();
    EXPECT_EQ(QString(c.fixed), vcl::qt::japaneseGothicFor(false, installed))
        << c.installed.join(", ").toStdString();
  }
}

}  // namespace
