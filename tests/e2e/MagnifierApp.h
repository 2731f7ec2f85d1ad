// The real magnifier program on a test X server: started as its own process, its window found,
// its client area read back from the screen, its caption read.
#pragma once

#include <sys/types.h>

#include <string>

#include "support/XScreen.h"
#include "support/XvfbSession.h"

namespace e2e {

struct ClientGeometry {
  unsigned long window = 0;  // the client X window
  int rootX = 0;             // the client area's top-left on the root
  int rootY = 0;
  int width = 0;
  int height = 0;
};

class MagnifierApp {
 public:
  // extraEnv: shell words before the program (variables for env); tail: shell words after it
  // (arguments, redirections).
  explicit MagnifierApp(testsupport::XvfbSession& session, const std::string& extraEnv = "",
                        const std::string& tail = "");
  ~MagnifierApp();

  bool started() const { return m_window != 0; }
  unsigned long window() const { return m_window; }
  ClientGeometry geometry() const;
  std::string caption() const;
  // The client block (x, y, w, h) as it is on the screen.
  testsupport::Image grabClient(int x, int y, int w, int h) const;
  // Clicks button 1 at a client point.
  void clickClient(int x, int y) const;
  bool running() const;
  pid_t pid() const { return m_pid; }

 private:
  testsupport::XvfbSession& m_session;
  pid_t m_pid = -1;
  unsigned long m_window = 0;
};

}  // namespace e2e
