// The X11 backend keeps the errors and the end of its own connection whatever the toolkit
// installs: with Qt's xcb platform started after it (Qt sets Xlib's process-wide handlers),
// each X error reaches the trap whose request caused it and nothing else, a root that shrinks
// under a capture costs nothing but the capture, and a killed server ends the program with
// its own line and status 1.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QAbstractEventDispatcher>
#include <QGuiApplication>
#include <QSocketNotifier>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/Desktop.h"
#include "platform/x11/X11Desktop.h"
#include "platform/x11/X11Errors.h"
#include "support/RuntimeDir.h"
#include "support/XvfbSession.h"

// X headers last: their macros (None, Bool, Status) would break the names above.
// clang-format off
#include <X11/Xlib.h>
// clang-format on

namespace {

using platform::x11::ErrorsExpected;
using platform::x11::ErrorTrap;
using platform::x11::X11Desktop;
using testsupport::XvfbSession;

// Qt's xcb platform, started the way the program starts it: after the backend connected.
class Toolkit {
 public:
  Toolkit() : m_app(m_argc, m_argv) {}
  bool isXcb() const { return QGuiApplication::platformName() == QStringLiteral("xcb"); }

 private:
  int m_argc = 3;
  char m_name[16] = "platform_tests";
  char m_option[16] = "-platform";
  char m_platform[8] = "xcb";
  char* m_argv[4] = {m_name, m_option, m_platform, nullptr};
  QGuiApplication m_app;
};

// ---- the same process as the toolkit ------------------------------------------------------

// Stands for whatever handler a toolkit sets after the backend connected: it passes every
// error on to the one it replaced (Qt's) and counts those of the watched connection.
XErrorHandler g_toolkitHandler = nullptr;
Display* g_watched = nullptr;
int g_seenByToolkit = 0;

int countingHandler(Display* display, XErrorEvent* event) {
  if (display == g_watched) ++g_seenByToolkit;
  return g_toolkitHandler ? g_toolkitHandler(display, event) : 0;
}

// One server for the suite: the backend's desktop and two connections handed to the backend's
// error handling (as the desktop hands its own), then Qt, then the counting handler.
class WithToolkit : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    testsupport::XvfbOptions options;
    options.width = 800;
    options.height = 600;
    s_server = new XvfbSession(options);
    if (!s_server->ok()) return;
    s_desktop = new X11Desktop(s_server->display().c_str());
    s_display = XOpenDisplay(s_server->display().c_str());
    s_other = XOpenDisplay(s_server->display().c_str());
    platform::x11::installErrorHandlers(s_display);
    platform::x11::installErrorHandlers(s_other);
    s_toolkit = new Toolkit;
    g_watched = s_display;
    g_toolkitHandler = XSetErrorHandler(countingHandler);
  }
  static void TearDownTestSuite() {
    if (g_toolkitHandler) XSetErrorHandler(g_toolkitHandler);
    g_toolkitHandler = nullptr;
    g_watched = nullptr;
    delete s_toolkit;
    delete s_desktop;
    for (Display* d : {s_display, s_other}) {
      if (!d) continue;
      platform::x11::forgetErrorHandlers(d);
      XCloseDisplay(d);
    }
    delete s_server;
    s_toolkit = nullptr;
    s_desktop = nullptr;
    s_display = s_other = nullptr;
    s_server = nullptr;
  }
  void SetUp() override {
    if (!s_server->ok()) GTEST_SKIP() << s_server->error();
    ASSERT_TRUE(s_toolkit->isXcb());
    g_seenByToolkit = 0;
  }

  static XvfbSession* s_server;
  static X11Desktop* s_desktop;
  static Display* s_display;
  static Display* s_other;
  static Toolkit* s_toolkit;
};

XvfbSession* WithToolkit::s_server = nullptr;
X11Desktop* WithToolkit::s_desktop = nullptr;
Display* WithToolkit::s_display = nullptr;
Display* WithToolkit::s_other = nullptr;
Toolkit* WithToolkit::s_toolkit = nullptr;

// A script of scopes and requests on the watched connection:
//   T  opens an ErrorTrap          E  opens an ErrorsExpected     )  closes the innermost
//   x  a request the server refuses with BadMatch                 s  a round trip
struct TrapCase {
  const char* name;
  const char* script;
  std::vector<int> caught;  // per trap, in the order they opened: the error code it holds
  int reported;             // errors the backend reports as unexpected
};

const TrapCase kTrapCases[] = {
    {"an error inside one trap", "Txs", {BadMatch}, 0},
    {"an outer trap's error arriving while an inner one is open", "TxTs", {BadMatch, 0}, 0},
    {"an inner trap's error", "TTxs", {0, BadMatch}, 0},
    {"a request sent before the trap opened", "xTs", {0}, 1},
    {"an expected error arriving while a later trap is open", "Ex)Ts", {0}, 0},
    {"an expected error inside a trap", "TEx)s", {0}, 0},
    {"a trap's error after an expected scope inside it", "TE)xs", {BadMatch}, 0},
    {"a closed trap's late error while the next one is open", "Tx)Ts", {0, 0}, 0},
    {"an error with no scope open", "xs", {}, 1},
};

// InputOnly windows have no border: the server refuses one with a border (BadMatch).
void refusedRequest(Display* d) {
  XSetWindowAttributes a{};
  XCreateWindow(d, DefaultRootWindow(d), 0, 0, 10, 10, 1, 0, InputOnly, CopyFromParent, 0, &a);
}

int count(const std::string& text, const std::string& what) {
  int n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST_F(WithToolkit, AnErrorReachesTheTrapThatCausedItAndNothingElse) {
  for (const TrapCase& c : kTrapCases) {
    SCOPED_TRACE(c.name);
    XSync(s_display, False);
    g_seenByToolkit = 0;
    ErrorTrap otherConnection(s_other);
    std::vector<std::unique_ptr<ErrorTrap>> traps;
    std::vector<int> caught;
    std::vector<int> scopes;  // the open ones, innermost last: trap index or -1 (expected)
    std::vector<std::unique_ptr<ErrorsExpected>> expected;
    testing::internal::CaptureStderr();
    for (const char* op = c.script; *op; ++op) {
      switch (*op) {
        case 'T':
          scopes.push_back(static_cast<int>(traps.size()));
          traps.push_back(std::make_unique<ErrorTrap>(s_display));
          caught.push_back(-1);
          break;
        case 'E':
          scopes.push_back(-1);
          expected.push_back(std::make_unique<ErrorsExpected>(s_display));
          break;
        case ')':
          if (scopes.back() >= 0) {
            caught[scopes.back()] = traps[scopes.back()]->errorCode();
            traps[scopes.back()].reset();
          } else {
            expected.pop_back();
          }
          scopes.pop_back();
          break;
        case 'x':
          refusedRequest(s_display);
          break;
        case 's':
          XSync(s_display, False);
          break;
      }
    }
    for (std::size_t i = 0; i < traps.size(); ++i) {
      if (traps[i]) caught[i] = traps[i]->errorCode();
    }
    while (!scopes.empty()) {  // innermost first, as scopes end
      if (scopes.back() >= 0) {
        traps[scopes.back()].reset();
      } else {
        expected.pop_back();
      }
      scopes.pop_back();
    }
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(caught, c.caught);
    EXPECT_EQ(count(err, "magnifier: X error BadMatch"), c.reported) << err;
    EXPECT_EQ(count(err, "magnifier: X error"), c.reported) << err;
    EXPECT_EQ(g_seenByToolkit, 0) << "the toolkit's handler saw an error of our connection";
    EXPECT_FALSE(otherConnection.failed());
  }
}

// What the program's view does near the bottom-right corner while the root flips between two
// sizes: each capture asks for the block by the size the backend last heard of.
TEST_F(WithToolkit, ARootThatShrinksUnderCapturesNeverTurnsSharedMemoryOff) {
  ASSERT_TRUE(s_desktop->capturingWithShm());
  platform::PixelMemory shared = s_desktop->allocatePixels(200 * 200 * 4);
  ASSERT_NE(shared.token, 0u);
  std::vector<std::uint32_t> ordinary(200 * 200);
  const platform::PixelTarget targets[] = {
      {ordinary.data(), 200, 200, 200 * 4, 0},
      {shared.data, 200, 200, 200 * 4, shared.token},
  };
  testing::internal::CaptureStderr();
  for (int flip = 0; flip < 12; ++flip) {
    bool shrink = flip % 2 == 0;
    SCOPED_TRACE(flip);
    ASSERT_EQ(
        s_server->run(shrink ? "xrandr --output screen --off --fb 640x480" : "xrandr --fb 800x600"),
        0);
    QCoreApplication::processEvents();  // the toolkit hears of it; the backend has not yet
    const platform::PixelTarget& target = targets[flip / 2 % 2];
    // By the old size the block lies inside the root; by the new one, partly outside.
    EXPECT_TRUE(s_desktop->capture(600, 400, target, platform::CaptureLayered::Include));
    EXPECT_EQ(s_desktop->rootWidth(), shrink ? 640 : 800);
    ASSERT_TRUE(s_desktop->capturingWithShm());
  }
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err.find("MIT-SHM"), std::string::npos) << err;
  EXPECT_EQ(err.find("X error"), std::string::npos) << err;
  s_desktop->freePixels(shared);
}

// ---- a killed server ------------------------------------------------------------------------

// The child runs one of these in a fresh process (this binary again, chosen by the
// environment before main), with its standard error and a ready pipe to the test.
enum class Loop {
  NoToolkit,         // the backend alone polls the server
  ToolkitOnly,       // Qt's loop runs and the backend waits: Qt sees the end first
  BackendOnly,       // Qt is started but idle; the backend polls and sees the end
  AsTheProgramDoes,  // Qt's loop with the backend's events on it, as the component layer does
};

constexpr const char* kChildMode = "MAGNIFIER_LOST_SERVER_LOOP";
constexpr int kReadyFd = 3;

void ready() { (void)!write(kReadyFd, "r", 1); }

[[noreturn]] void runChild(Loop loop) {
  std::unique_ptr<platform::Desktop> desktop = platform::createX11Desktop();
  if (loop == Loop::NoToolkit) {
    ready();
    for (;;) {
      int x, y;
      desktop->pointerPosition(x, y);
      desktop->processEvents();
      usleep(5000);
    }
  }
  Toolkit toolkit;
  if (!toolkit.isXcb()) _exit(4);
  if (loop == Loop::BackendOnly) {
    desktop->processEvents();
    ready();
    for (;;) {
      int x, y;
      desktop->pointerPosition(x, y);
      desktop->processEvents();
      usleep(5000);
    }
  }
  platform::Desktop* d = desktop.get();
  if (loop == Loop::AsTheProgramDoes) {
    auto* notifier = new QSocketNotifier(d->eventFd(), QSocketNotifier::Read);
    QObject::connect(notifier, &QSocketNotifier::activated, [d] { d->processEvents(); });
    QObject::connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock,
                     [d] { d->processEvents(); });
  }
  QMetaObject::invokeMethod(QCoreApplication::instance(), ready, Qt::QueuedConnection);
  QCoreApplication::exec();
  _exit(5);  // the loop must not end by itself
}

// Before main: a child asked for by the environment runs its loop instead of the tests.
[[maybe_unused]] const bool g_childRan = [] {
  const char* mode = std::getenv(kChildMode);
  if (mode && *mode) runChild(static_cast<Loop>(std::atoi(mode)));
  return false;
}();

std::string readAll(int fd) {
  std::string text;
  char buf[512];
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0) text.append(buf, static_cast<std::size_t>(n));
  return text;
}

struct LostCase {
  const char* name;
  Loop loop;
};

TEST(X11LostServer, EndsTheProgramWithItsOwnLineAndStatus1WhoeverSeesItFirst) {
  const LostCase cases[] = {
      {"no toolkit", Loop::NoToolkit},
      {"the toolkit's loop sees it first", Loop::ToolkitOnly},
      {"the backend sees it first, the toolkit started", Loop::BackendOnly},
      {"both loops, as the program runs them", Loop::AsTheProgramDoes},
  };
  testsupport::RuntimeDir runtime("lost-server");
  ASSERT_FALSE(runtime.path().empty()) << "no private runtime folder for the children";
  for (const LostCase& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::XvfbOptions options;
    options.width = 320;
    options.height = 240;
    XvfbSession server(options);
    if (!server.ok()) GTEST_SKIP() << server.error();
    int readyPipe[2], err[2];
    ASSERT_EQ(pipe(readyPipe), 0);
    ASSERT_EQ(pipe(err), 0);
    pid_t child = fork();
    if (child == 0) {
      dup2(err[1], STDERR_FILENO);
      dup2(readyPipe[1], kReadyFd);
      setenv(kChildMode, std::to_string(static_cast<int>(c.loop)).c_str(), 1);
      setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
      execl("/proc/self/exe", "platform_tests", static_cast<char*>(nullptr));
      _exit(6);
    }
    close(readyPipe[1]);
    close(err[1]);
    char r = 0;
    ASSERT_EQ(read(readyPipe[0], &r, 1), 1) << "the child could not start: " << readAll(err[0]);
    ASSERT_EQ(kill(server.serverPid(), SIGKILL), 0);
    int status = 0;
    bool ended =
        testsupport::waitFor([&] { return waitpid(child, &status, WNOHANG) == child; }, 10000);
    if (!ended) {
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
    }
    std::string text = readAll(err[0]);
    close(readyPipe[0]);
    close(err[0]);
    ASSERT_TRUE(ended) << "the child went on without its server";
    EXPECT_TRUE(WIFEXITED(status)) << "signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_EQ(WEXITSTATUS(status), 1) << text;
    EXPECT_EQ(count(text, "magnifier: the connection to the X server was lost\n"), 1) << text;
    // Xlib's own text would mean that its handler, not ours, took our connection's end.
    EXPECT_EQ(text.find("XIO:"), std::string::npos) << text;
    if (c.loop == Loop::NoToolkit || c.loop == Loop::BackendOnly) {
      EXPECT_EQ(text, "magnifier: the connection to the X server was lost\n");
    }
  }
}

}  // namespace
