// The component layer on a real X server: what the window shows, its move messages, the
// clipboard and the system move.
#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QFontInfo>
#include <QImage>
#include <QWidget>
#include <QWindow>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>

#include "E2eForm.h"
#include "support/BlitBox.h"
#include "support/XScreen.h"
#include "vcl/Clipbrd.h"
#include "vcl/Graphics.h"
#include "vcl/VclPrivate.h"
#include "vcl/qt/TestHooks.h"
#include "vcl/qt/XcbLink.h"

namespace e2evcl {
namespace {

std::string binaryPath(const std::string& name) {
  return std::string(MAGNIFIER_BINARY_DIR) + "/" + name;
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Where X says the client window's top-left is, in root coordinates.
TPoint xClientOrigin(const testsupport::XvfbSession& x, const std::string& id) {
  std::string info = x.output("xwininfo -id " + id);
  auto value = [&](const char* key) {
    size_t at = info.find(key);
    return at == std::string::npos ? -1 : std::stoi(info.substr(at + std::string(key).size()));
  };
  return TPoint(value("Absolute upper-left X:"), value("Absolute upper-left Y:"));
}

class Captions : public XSession {};

TEST_F(Captions, JapaneseCaptionsShowInTheProportionalGothic) {
  start(false);
  for (TWinControl* c :
       {static_cast<TWinControl*>(form), static_cast<TWinControl*>(form->CheckBox2),
        static_cast<TWinControl*>(form->Button1)}) {
    QFontInfo info(vcl::qt::widgetOf(c)->font());
    EXPECT_EQ(info.family().toStdString(), "IPAPGothic");
    EXPECT_EQ(info.pixelSize(), 12);
  }
  std::string shot = binaryPath("e2e_vcl_captions.png");
  ASSERT_EQ(x->run("import -window root " + shot), 0);
  QImage screen(QString::fromStdString(shot));
  ASSERT_FALSE(screen.isNull());
  // The second box's caption: dark ink right of its indicator, on the face colour.
  TPoint at = form->CheckBox2->GetClientOrigin();
  int ink = 0;
  for (int y = at.Y; y < at.Y + 17; ++y)
    for (int x0 = at.X + 20; x0 < at.X + 150; ++x0)
      if (qGray(screen.pixel(x0, y)) < 100) ++ink;
  EXPECT_GT(ink, 60);
  EXPECT_EQ(vcl::qt::widgetOf(form)->windowTitle().toStdString(), "レイアウト");
}

class Moves : public XSession, public ::testing::WithParamInterface<bool> {};

TEST_P(Moves, WmMoveFollowsXdotoolAndTheWindowManager) {
  start(GetParam());
  TPoint before = form->GetClientOrigin();
  form->moves.clear();
  ASSERT_EQ(x->run("xdotool windowmove " + windowId() + " 300 200"), 0);
  ASSERT_TRUE(processUntil(
      [&] { return form->GetClientOrigin() != before && !form->moves.empty(); }, 5000));
  processUntil([] { return false; }, 200);
  TPoint origin = form->GetClientOrigin();
  EXPECT_EQ(origin, xClientOrigin(*x, windowId()));  // one monitor at the root's origin
  EXPECT_EQ(form->moves.back(), MAKELPARAM(origin.X, origin.Y));
  if (!GetParam()) {
    EXPECT_EQ(origin, TPoint(300, 200));  // no frame without a window manager
  }
}

// Drags in a row from the bottom panel's bare area, each moving the pointer by (dx, dy) with
// the button held; the window moves by as much, also when the press is handled only after the
// pointer has moved on (moving it ourselves; a window manager starts where it is asked to).
TEST_P(Moves, TheSystemMoveFollowsThePointer) {
  start(GetParam());
  auto at = [](int x0, int y0) { return std::to_string(x0) + " " + std::to_string(y0); };
  struct Drag {
    int dx, dy;
    bool late;
  };
  int done = 0;
  for (Drag d : {Drag{60, 40, false}, Drag{-45, 25, false}, Drag{90, -60, true}}) {
    if (d.late && GetParam()) continue;
    SCOPED_TRACE(at(d.dx, d.dy) + (d.late ? " handled late" : ""));
    form->handlePressLate = d.late;
    TPoint panel = form->Panel1->GetClientOrigin();
    TPoint before = form->GetClientOrigin();
    int px = panel.X + 200, py = panel.Y + 40;
    std::string script =
        "sh -c 'xdotool mousemove " + at(px, py) + "; sleep 0.3; xdotool mousedown 1; sleep 0.4; " +
        "xdotool mousemove " + at(px + d.dx / 3, py + d.dy / 3) + "; sleep 0.3; " +
        "xdotool mousemove " + at(px + 2 * d.dx / 3, py + 2 * d.dy / 3) + "; sleep 0.3; " +
        "xdotool mousemove " + at(px + d.dx, py + d.dy) + "; sleep 0.4; xdotool mouseup 1'";
    form->moves.clear();
    ASSERT_TRUE(processUntilExited(x->spawn(script), 10000));
    ++done;
    ASSERT_TRUE(processUntil([&] { return form->systemMovesDone == done; }, 3000));
    processUntil([] { return false; }, 300);
    EXPECT_EQ(form->panelPresses, done);
    EXPECT_EQ(vcl::qt::hostCountsOf(form).lastMoveByWindowManager, GetParam());
    TPoint after = form->GetClientOrigin();
    EXPECT_EQ(after, TPoint(before.X + d.dx, before.Y + d.dy));
    EXPECT_EQ(after, xClientOrigin(*x, windowId()));
    // Moving it ourselves, every step is a move; openbox reports only where the move ended.
    EXPECT_GE(form->moves.size(), GetParam() ? 1u : 2u);
    ASSERT_FALSE(form->moves.empty());
    EXPECT_EQ(form->moves.back(), MAKELPARAM(after.X, after.Y));
  }
}

// A quick click on the bottom panel's bare area: press and release back to back, so that the
// button is up before the move starts. The move ends at once: the window does not follow the
// pointer afterwards, and the next click reaches the button.
TEST_P(Moves, AMoveStartedAfterTheReleaseEndsAtOnce) {
  start(GetParam());
  auto at = [](int x0, int y0) { return std::to_string(x0) + " " + std::to_string(y0); };
  TPoint panel = form->Panel1->GetClientOrigin();
  TPoint before = form->GetClientOrigin();
  int px = panel.X + 200, py = panel.Y + 40;
  ASSERT_TRUE(processUntilExited(x->spawn("sh -c 'xdotool mousemove " + at(px, py) +
                                          "; sleep 0.3; " + "xdotool mousedown 1 mouseup 1'"),
                                 5000));
  ASSERT_TRUE(processUntil([&] { return form->systemMovesDone == 1; }, 3000));
  EXPECT_EQ(vcl::qt::hostCountsOf(form).lastMoveByWindowManager, GetParam());
  processUntil([] { return false; }, 300);
  // The pointer goes on by (70, 50), then clicks the button.
  TPoint button = form->Button1->GetClientOrigin();
  ASSERT_TRUE(processUntilExited(
      x->spawn("sh -c 'xdotool mousemove " + at(px + 35, py + 25) + "; sleep 0.3; " +
               "xdotool mousemove " + at(px + 70, py + 50) + "; sleep 0.5; " +
               "xdotool mousemove " + at(button.X + 20, button.Y + 12) + "; sleep 0.3; " +
               "xdotool click 1'"),
      5000));
  EXPECT_TRUE(processUntil([&] { return form->buttonClicks == 1; }, 3000));
  processUntil([] { return false; }, 300);
  EXPECT_EQ(form->GetClientOrigin(), before);
  EXPECT_EQ(xClientOrigin(*x, windowId()), before);
  EXPECT_EQ(form->panelPresses, 1);
}

INSTANTIATE_TEST_SUITE_P(WindowManager, Moves, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& p) {
                           return p.param ? "openbox" : "none";
                         });

class Clipboards : public XSession {};

TEST_F(Clipboards, AnAssignedBitmapIsReadBackPixelForPixel) {
  start(false);
  TBitmap bitmap;
  bitmap.SetSize(37, 23);
  for (int y = 0; y < 23; ++y)
    for (int x0 = 0; x0 < 37; ++x0)
      bitmap.ScanLine(y)[x0] =
          static_cast<std::uint32_t>((x0 * 7) << 16 | (y * 11) << 8 | (x0 ^ y));
  Clipboard()->Assign(&bitmap);

  std::string targets = binaryPath("e2e_vcl_clipboard_targets.txt");
  std::string png = binaryPath("e2e_vcl_clipboard.png");
  // The owner must serve the requests: xclip runs beside the event loop.
  ASSERT_TRUE(
      processUntilExited(x->spawn("xclip -selection clipboard -t TARGETS -o > " + targets), 5000));
  std::string offered = readFile(targets);
  EXPECT_NE(offered.find("image/png"), std::string::npos) << offered;
  EXPECT_NE(offered.find("image/bmp"), std::string::npos) << offered;
  ASSERT_TRUE(
      processUntilExited(x->spawn("xclip -selection clipboard -t image/png -o > " + png), 5000));
  QImage got(QString::fromStdString(png));
  ASSERT_EQ(got.size(), QSize(37, 23));
  int wrong = 0;
  for (int y = 0; y < 23; ++y)
    for (int x0 = 0; x0 < 37; ++x0)
      if ((got.pixel(x0, y) & 0xFFFFFF) != bitmap.ScanLine(y)[x0]) ++wrong;
  EXPECT_EQ(wrong, 0);
}

// A bitmap of no pixels is no picture: the clipboard is emptied and offers nothing, so that a
// reader finds no image rather than one of 0 bytes.
TEST_F(Clipboards, AnEmptyBitmapLeavesTheClipboardOfferingNothing) {
  start(false);
  std::string targets = binaryPath("e2e_vcl_clipboard_empty_targets.txt");
  std::string png = binaryPath("e2e_vcl_clipboard_empty.png");
  auto read = [&](const std::string& target, const std::string& into) {
    pid_t pid = x->spawn("sh -c 'xclip -selection clipboard -t " + target + " -o > " + into +
                         "; echo $? > " + into + ".status'");
    return processUntilExited(pid, 5000);
  };
  struct Size {
    int w, h;
  };
  for (Size size : {Size{37, 0}, Size{0, 23}, Size{0, 0}}) {
    SCOPED_TRACE(std::to_string(size.w) + "x" + std::to_string(size.h));
    TBitmap picture;
    picture.SetSize(5, 4);
    Clipboard()->Assign(&picture);
    ASSERT_TRUE(read("TARGETS", targets));
    ASSERT_NE(readFile(targets).find("image/png"), std::string::npos);  // a real one first

    TBitmap empty;
    empty.SetSize(size.w, size.h);
    Clipboard()->Assign(&empty);
    EXPECT_FALSE(Clipboard()->HasFormat(CF_BITMAP));
    for (const char* target : {"TARGETS", "image/png"}) {
      SCOPED_TRACE(target);
      ASSERT_TRUE(read(target, png));
      std::string got = readFile(png);
      EXPECT_EQ(got.find("image/"), std::string::npos) << got;
      EXPECT_NE(readFile(png + ".status"), "0\n") << "xclip read " << got.size() << " bytes";
    }
  }
}

class DirectPuts : public XSession {};

std::uint32_t boxPattern(int x, int y) {
  return static_cast<std::uint32_t>((x * 5) << 16 | (y * 7) << 8 | 0x40) & 0xFFFFFF;
}

// A paint the program calls itself goes straight into the window, cut by the child windows
// above it (a button on its panel, a panel stacked over its panel); an expose afterwards shows
// the new picture, painted anew, not the toolkit's older copy of it.
TEST_F(DirectPuts, APaintOutsideAPaintEventReachesTheWindowAtOnceAndSurvivesAnExpose) {
  start(false);
  auto* box = new testsupport::BlitBox(form, boxPattern);
  box->SetBounds(140, 50, 60, 40);  // partly under the button at (150, 60, 75, 25)
  box->SetParent(form->Panel1);
  auto* over = new TPanel(form);  // a sibling of the panel, stacked above it
  over->SetBounds(130, 140, 15, 20);
  over->SetParent(form);
  box->drawPattern(0);
  box->Repaint();
  processUntil([] { return false; }, 200);
  const auto& host = vcl::qt::hostCountsOf(form->Panel1);
  const int direct = host.directPuts;

  box->drawPattern(0x00FF00);
  box->Paint();
  EXPECT_EQ(host.directPuts, direct + 1);
  const TPoint at = box->ClientToScreen(TPoint(0, 0));
  std::vector<TRect> covers;  // screen coordinates
  for (TWinControl* c :
       {static_cast<TWinControl*>(form->Button1), static_cast<TWinControl*>(over)}) {
    TPoint p = c->ClientToScreen(TPoint(0, 0));
    covers.push_back(TRect(p.X, p.Y, p.X + c->GetWidth(), p.Y + c->GetHeight()));
  }
  auto covered = [&](int px, int py) {
    for (const TRect& r : covers)
      if (at.X + px >= r.Left && at.X + px < r.Right && at.Y + py >= r.Top && at.Y + py < r.Bottom)
        return true;
    return false;
  };
  auto shown = [&] { return testsupport::grabRoot(x->display(), at.X, at.Y, 60, 40); };
  const testsupport::Image before = shown();
  // The box's picture where nothing covers it; what covers it as it was.
  auto expected = [&](int px, int py) {
    return covered(px, py) ? before.at(px, py) : boxPattern(px, py) ^ 0x00FF00u;
  };
  ASSERT_TRUE(processUntil(
      [&] { return testsupport::compareImage(shown(), expected, "e2e_vcl_direct_put").empty(); },
      2000));
  // Nothing of the box's picture under what covers it.
  int covering = 0, boxPixelsCovered = 0;
  for (int py = 0; py < 40; ++py)
    for (int px = 0; px < 60; ++px) {
      if (!covered(px, py)) continue;
      ++covering;
      if (before.at(px, py) == (boxPattern(px, py) ^ 0x00FF00u)) ++boxPixelsCovered;
    }
  EXPECT_EQ(covering, 50 * 25 + 5 * 10);
  EXPECT_EQ(boxPixelsCovered, 0);

  // Covered and uncovered by another window: the window is exposed.
  const int paints = box->paints;
  {
    testsupport::PatternWindow cover(
        x->display(), at.X - 10, at.Y - 10, 100, 80, [](int, int) { return 0x777777u; }, "cover",
        true);
    ASSERT_TRUE(cover.ok());
    processUntil([] { return false; }, 200);
  }
  EXPECT_TRUE(processUntil(
      [&] {
        return testsupport::compareImage(shown(), expected, "e2e_vcl_direct_put_exposed").empty();
      },
      3000));
  EXPECT_GT(box->paints, paints);
}

// Shows a picture enlarged twice, as the zoom view does: the enlargement is recorded and made
// only where it is put.
class EnlargingBox : public TPaintBox {
 public:
  using TPaintBox::TPaintBox;
  TBitmap source, zoom;
  void Paint() override {
    BitBlt(GetCanvas()->GetHandle(), 0, 0, GetWidth(), GetHeight(), zoom.GetCanvas()->GetHandle(),
           0, 0, SRCCOPY);
  }
  void enlarge(std::uint32_t mask) {
    source.SetSize(GetWidth() / 2, GetHeight() / 2);
    for (int y = 0; y < source.GetHeight(); ++y)
      for (int x = 0; x < source.GetWidth(); ++x) source.ScanLine(y)[x] = boxPattern(x, y) ^ mask;
    zoom.SetSize(GetWidth(), GetHeight());
    StretchBlt(zoom.GetCanvas()->GetHandle(), 0, 0, GetWidth(), GetHeight(),
               source.GetCanvas()->GetHandle(), 0, 0, source.GetWidth(), source.GetHeight(),
               SRCCOPY);
  }
};

// A minimized window is given nothing: a paint the program calls itself (a plain blit, and an
// enlargement) puts no pixels and makes none; the window shown again shows the last pictures.
TEST_F(DirectPuts, AMinimizedWindowIsGivenNothingAndShowsTheLastPicturesWhenRestored) {
  start(true);
  auto* plain = new testsupport::BlitBox(form, boxPattern);
  plain->SetBounds(10, 45, 60, 40);
  plain->SetParent(form->Panel1);
  auto* enlarged = new EnlargingBox(form);
  enlarged->SetBounds(80, 45, 60, 40);
  enlarged->SetParent(form->Panel1);
  plain->drawPattern(0);
  enlarged->enlarge(0);
  form->Repaint();
  QWindow* handle = vcl::qt::widgetOf(form)->windowHandle();
  ASSERT_TRUE(processUntil([&] { return handle && handle->isExposed(); }, 3000));

  x->run("xdotool windowminimize " + windowId());
  ASSERT_TRUE(processUntil([&] { return !handle->isExposed(); }, 3000));
  const auto& host = vcl::qt::hostCountsOf(form->Panel1);
  const vcl::qt::HostCounts before = host;
  plain->drawPattern(0x00FF00);
  plain->Paint();
  enlarged->enlarge(0xFF0000);
  enlarged->Paint();
  EXPECT_EQ(before.unseenBlits + 2, host.unseenBlits);
  EXPECT_EQ(before.blitsShown, host.blitsShown);
  EXPECT_EQ(before.directPuts, host.directPuts);

  x->run("xdotool windowactivate " + windowId());
  ASSERT_TRUE(processUntil([&] { return handle->isExposed(); }, 3000));
  auto showsPicture = [&](TControl* box, std::uint32_t mask, int zoom, const char* name) {
    const TPoint at = box->ClientToScreen(TPoint(0, 0));
    return processUntil(
        [&] {
          return testsupport::compareImage(
                     testsupport::grabRoot(x->display(), at.X, at.Y, 60, 40),
                     [&](int px, int py) { return boxPattern(px / zoom, py / zoom) ^ mask; }, name)
              .empty();
        },
        3000);
  };
  EXPECT_TRUE(showsPicture(plain, 0x00FF00, 1, "e2e_vcl_restored_plain"));
  EXPECT_TRUE(showsPicture(enlarged, 0xFF0000, 2, "e2e_vcl_restored_enlarged"));
}

// A form's own part (what no child window covers; here above the bottom panel) shows on the X
// server through a native window of its own that the toolkit never paints, not even into its
// buffer: every blit there is put straight into that window, and the form's erased face too.
// A repaint, an invalidation, an expose, the window shown again and a resize show the new
// picture at once: watched all along, the box's pixels go from the old picture to the new one
// (or what is over the window meanwhile), never through black or another colour, and the
// face stays the face.
class FormSurface : public XSession, public ::testing::WithParamInterface<int> {};

TEST_P(FormSurface, ShowsWhatTheFormPaintsOnItsOwnPartWithoutTheToolkitsBuffer) {
  start(GetParam() >= 1, GetParam() == 2);
  constexpr std::uint32_t kCover = 0x777777;
  ASSERT_TRUE(testsupport::paintRootBackground(x->display(), [](int, int) { return 0x336699u; }));
  form->Panel2->SetVisible(false);  // the form's own part: 240x60 above the bottom panel
  auto* box = new testsupport::BlitBox(form, boxPattern);
  box->SetBounds(20, 10, 100, 40);
  box->SetParent(form);
  box->drawPattern(0);
  box->Repaint();
  const COLORREF faceRef = ColorToRGB(clBtnFace);
  const std::uint32_t face = static_cast<std::uint32_t>(GetRValue(faceRef)) << 16 |
                             static_cast<std::uint32_t>(GetGValue(faceRef)) << 8 |
                             GetBValue(faceRef);
  std::uint32_t mask = 0;
  auto expected = [&](int px, int py) {
    bool inBox = px >= 20 && px < 120 && py >= 10 && py < 50;
    return inBox ? boxPattern(px - 20, py - 10) ^ mask : face;
  };
  const TPoint at = form->ClientToScreen(TPoint(0, 0));
  auto shown = [&] { return testsupport::grabRoot(x->display(), at.X, at.Y, 240, 60); };
  ASSERT_TRUE(processUntil(
      [&] { return testsupport::compareImage(shown(), expected, "e2e_vcl_surface").empty(); },
      3000));
  // Shown by a child window of the form's own part's size.
  EXPECT_NE(x->output("xwininfo -children -id " + windowId()).find("240x60+0+0"),
            std::string::npos);

  const auto& host = vcl::qt::hostCountsOf(form);
  std::unique_ptr<testsupport::PatternWindow> cover;
  std::uint32_t hidden = 0;  // what shows where the window was (a compositor has its own colour)
  struct Step {
    const char* name;
    std::uint32_t mask;
    const std::uint32_t* between;  // what may show over the window for a while, if anything
    std::function<void()> run;
  };
  std::vector<Step> steps{
      {"repaint", 0x0000FF, nullptr, [&] { box->Repaint(); }},
      {"invalidate", 0x00FF00, nullptr, [&] { form->Invalidate(); }},
      {"expose", 0xFF0000, &kCover,
       [&] {
         cover = std::make_unique<testsupport::PatternWindow>(
             x->display(), at.X - 10, at.Y - 10, 300, 100, [](int, int) { return kCover; }, "cover",
             true);
         processUntil([&] { return shown().at(5, 5) == kCover; }, 2000);
         cover.reset();
       }},
      {"hidden and shown", 0x00FFFF, &hidden,
       [&] {
         form->Hide();
         processUntil([&] { return shown().at(5, 5) != face; }, 2000);
         hidden = shown().at(5, 5);
         form->Show();
       }},
      {"resized", 0xFFFF00, nullptr, [&] { form->SetClientWidth(260); }},
  };
  // A compositor keeps what a covered window showed: it sees no expose.
  if (GetParam() == 2) steps.erase(steps.begin() + 2);
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    const std::uint32_t before = boxPattern(10, 10) ^ mask;
    mask = step.mask;
    box->drawPattern(mask);  // shown by the step's paint
    const int toolkit = host.toolkitBlits, direct = host.directPuts, paints = box->paints;
    testsupport::PixelWatch watch(x->display(), {{at.X + 30, at.Y + 20}, {at.X + 5, at.Y + 5}});
    step.run();
    EXPECT_TRUE(processUntil(
        [&] { return testsupport::compareImage(shown(), expected, "e2e_vcl_surface").empty(); },
        3000));
    processUntil([] { return false; }, 100);
    const std::vector<std::vector<std::uint32_t>> seen = watch.stop();
    EXPECT_EQ(form->ClientToScreen(TPoint(0, 0)), at);
    EXPECT_GT(box->paints, paints);
    EXPECT_GT(host.directPuts, direct);
    EXPECT_EQ(host.toolkitBlits, toolkit);  // nothing of it drawn into the toolkit's buffer
    // The box's pixel: the old picture, maybe what is over it meanwhile, the new picture.
    std::vector<std::uint32_t> boxWay{before};
    if (step.between) boxWay.push_back(*step.between);
    boxWay.push_back(boxPattern(10, 10) ^ mask);
    std::vector<std::uint32_t> faceWay{face};
    if (step.between) faceWay = {face, *step.between, face};
    auto subsequence = [](const std::vector<std::uint32_t>& got,
                          const std::vector<std::uint32_t>& way) {
      std::size_t i = 0;
      for (std::uint32_t c : got) {
        while (i < way.size() && way[i] != c) ++i;
        if (i == way.size()) return false;
      }
      return !got.empty() && got.back() == way.back();
    };
    auto hex = [](const std::vector<std::uint32_t>& v) {
      std::ostringstream o;
      for (std::uint32_t c : v) o << std::hex << " 0x" << c;
      return o.str();
    };
    EXPECT_TRUE(subsequence(seen[0], boxWay))
        << "box:" << hex(seen[0]) << ", " << watch.rounds() << " rounds";
    EXPECT_TRUE(subsequence(seen[1], faceWay)) << "face:" << hex(seen[1]);
  }
}

// Without shared memory on the server nothing can be put straight into a window: the form's
// surface is given up at its first put, and the toolkit shows the form's own part again, the
// same picture.
class NoSharedMemory : public XSession {};

TEST_F(NoSharedMemory, TheFormShowsItsOwnPartThroughTheToolkit) {
  start(false, false, {"-extension", "MIT-SHM"});
  form->Panel2->SetVisible(false);  // the form's own part: 240x60 above the bottom panel
  auto* box = new testsupport::BlitBox(form, boxPattern);
  box->SetBounds(20, 10, 100, 40);
  box->SetParent(form);
  box->drawPattern(0x0000FF);
  box->Repaint();
  const COLORREF faceRef = ColorToRGB(clBtnFace);
  const std::uint32_t face = static_cast<std::uint32_t>(GetRValue(faceRef)) << 16 |
                             static_cast<std::uint32_t>(GetGValue(faceRef)) << 8 |
                             GetBValue(faceRef);
  auto expected = [&](int px, int py) {
    bool inBox = px >= 20 && px < 120 && py >= 10 && py < 50;
    return inBox ? boxPattern(px - 20, py - 10) ^ 0x0000FFu : face;
  };
  const TPoint at = form->ClientToScreen(TPoint(0, 0));
  EXPECT_TRUE(processUntil(
      [&] {
        return testsupport::compareImage(testsupport::grabRoot(x->display(), at.X, at.Y, 240, 60),
                                         expected, "e2e_vcl_no_shm")
            .empty();
      },
      3000));
  const auto& host = vcl::qt::hostCountsOf(form);
  EXPECT_EQ(host.directPuts, 0);
  EXPECT_GT(host.toolkitBlits, 0);
}

// The pointer's moves over a form's own part reach the program only while the form or a control
// there reads them: otherwise the X server sends none (nothing arrives on the toolkit's
// connection) while presses still come; once a control reads them again, or the form is given
// an OnMouseMove and the pointer comes back in, they come, one MouseMove per move, with a button
// held too.
class MoveReader : public TPaintBox {
 public:
  using TPaintBox::TPaintBox;
  bool reading = true;
  int moves = 0, presses = 0;
  void read(bool on) {
    reading = on;
    PointerMovesChanged();
  }

 protected:
  bool ObservesPointerMoves() const override {
    return reading || TPaintBox::ObservesPointerMoves();
  }
  void MouseMove(TShiftState Shift, int X, int Y) override {
    ++moves;
    TPaintBox::MouseMove(Shift, X, Y);
  }
  void MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) override {
    ++presses;
    TPaintBox::MouseDown(Button, Shift, X, Y);
  }
};

// The pointer moves (XInput 2 or core) the X server delivers to the toolkit for one window.
class MotionCounter : public QAbstractNativeEventFilter {
 public:
  MotionCounter(std::uint32_t window, int xinput) : m_window(window), m_xinput(xinput) {}
  int count = 0;
  bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
    if (type != "xcb_generic_event_t") return false;
    const auto* e = static_cast<const std::uint8_t*>(message);
    std::uint32_t window = 0;
    std::uint16_t evtype = 0;
    if ((e[0] & 0x7f) == 35 && e[1] == m_xinput) {  // an XInput 2 event: XI_Motion is 6
      std::memcpy(&evtype, e + 8, 2);
      std::memcpy(&window, e + 24, 4);
      if (evtype == 6 && window == m_window) ++count;
    } else if ((e[0] & 0x7f) == 6) {  // MotionNotify
      std::memcpy(&window, e + 12, 4);
      if (window == m_window) ++count;
    }
    return false;
  }

 private:
  std::uint32_t m_window;
  int m_xinput;
};

class PointerMoves : public XSession {};

TEST_F(PointerMoves, ComeOnlyWhileSomebodyReadsThem) {
  start(false);
  form->Panel2->SetVisible(false);  // the form's own part: 240x60 above the bottom panel
  auto* reader = new MoveReader(form);
  reader->SetBounds(20, 10, 100, 40);
  reader->SetParent(form);
  QWidget* surface = vcl::qt::shownSurface(vcl::qt::widgetOf(form));
  ASSERT_TRUE(processUntil(
      [&] { return (surface = vcl::qt::shownSurface(vcl::qt::widgetOf(form))) != nullptr; }, 3000));
  MotionCounter delivered(static_cast<std::uint32_t>(surface->internalWinId()),
                          vcl::qt::extensionOpcode("XInputExtension"));
  QCoreApplication::instance()->installNativeEventFilter(&delivered);
  const TPoint at = form->ClientToScreen(TPoint(20, 10));
  auto moveOver = [&](int steps) {
    for (int i = 0; i < steps; ++i) {
      x->run("xdotool mousemove " + std::to_string(at.X + 10 + 7 * i) + " " +
             std::to_string(at.Y + 10 + 3 * i));
      processUntil([] { return false; }, 30);
    }
    processUntil([] { return false; }, 200);
  };
  moveOver(5);
  EXPECT_GE(reader->moves, 5);
  EXPECT_EQ(reader->moves, delivered.count);

  reader->read(false);
  reader->moves = delivered.count = 0;
  moveOver(5);
  EXPECT_EQ(0, delivered.count);
  EXPECT_EQ(0, reader->moves);
  x->run("xdotool click 1");
  EXPECT_TRUE(processUntil([&] { return reader->presses == 1; }, 2000));

  // The form reads them: given an OnMouseMove, it is asked again when the pointer enters.
  int formMoves = 0;
  form->OnMouseMove = [&](TObject*, TShiftState, int, int) { ++formMoves; };
  x->run("xdotool mousemove " + std::to_string(at.X + 500) + " " + std::to_string(at.Y + 400));
  processUntil([] { return false; }, 200);
  moveOver(5);  // the first comes with the entry, before the toolkit hears of it
  EXPECT_GE(delivered.count, 4);
  EXPECT_GE(reader->moves, 4);
  form->OnMouseMove = nullptr;

  reader->read(true);
  reader->moves = delivered.count = 0;
  x->run("xdotool mousedown 1");
  moveOver(4);
  x->run("xdotool mouseup 1");
  processUntil([] { return false; }, 200);
  EXPECT_GE(delivered.count, 4);
  EXPECT_GE(reader->moves, 4);
  QCoreApplication::instance()->removeNativeEventFilter(&delivered);
  EXPECT_EQ(0, formMoves);  // every move was over the reader
}

INSTANTIATE_TEST_SUITE_P(Desktops, FormSurface, ::testing::Values(0, 1, 2),
                         [](const ::testing::TestParamInfo<int>& desktop) {
                           return std::string(desktop.param == 0   ? "none"
                                              : desktop.param == 1 ? "openbox"
                                                                   : "openbox_picom");
                         });

}  // namespace
}  // namespace e2evcl
