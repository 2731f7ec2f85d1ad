// When the screen-cast source asks the desktop for a session again, and what it says about
// it. Pure bookkeeping, no D-Bus and no PipeWire: the desktop's code feeds it what happened
// and arms its timer with the answers.
//
// An outage starts when sharing ends or a start fails, and lasts until a stream delivers a
// picture again. Within one outage the delay before the next try doubles (1 s, 2 s, 4 s, …,
// at most 60 s) and only the first trouble is said; a picture ends the outage, so the next
// trouble is tried again after 1 s and said again.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/portal/PortalSession.h"

namespace platform::portal {

class RetryPolicy {
 public:
  // Milliseconds of a monotonic clock.
  using Clock = std::function<std::int64_t()>;
  static constexpr int kFirstDelayMs = 1000;
  static constexpr int kLongestDelayMs = 60000;
  // While a try is due but PipeWire or the portal cannot be reached: how often to look again.
  static constexpr int kProbeMs = 250;

  explicit RetryPolicy(Clock clock) : m_clock(std::move(clock)) {}

  // What follows a start that was not granted.
  struct AfterStart {
    bool retry = false;      // try again after the delay (the outage goes on)
    bool dropToken = false;  // the kept permission stands for nothing any more
  };
  // A refusal ends the tries and, where the kept permission was sent, drops it; a failure
  // (the desktop's side of the portal restarting answers so) is tried again with the
  // permission kept; no portal, or a cancel, ends the tries.
  static AfterStart afterStart(PortalOutcome outcome, bool sentToken);

  // Sharing ended, a stream stayed silent, or a start failed. Returns whether this is the
  // first trouble of the outage (the one to say); the next try is then due after the delay.
  bool trouble();
  // A stream delivered a picture: the outage, if any, is over.
  void delivered();

  bool inOutage() const { return m_inOutage; }
  // Milliseconds until the next try is due (0: due now); -1 when none is scheduled.
  std::int64_t untilDue() const;
  // The try that was due is made now: none is scheduled any more.
  void started() { m_due = -1; }
  // The delay the next trouble will be waited for.
  int nextDelayMs() const { return m_delayMs; }

 private:
  Clock m_clock;
  int m_delayMs = kFirstDelayMs;
  bool m_inOutage = false;
  std::int64_t m_due = -1;
};

}  // namespace platform::portal
