/*
 * Turns trouble, pictures and start outcomes into a due time and a verdict on the next try.
 */
#include "platform/portal/RetryPolicy.h"

#include <algorithm>

namespace platform::portal {

bool RetryPolicy::trouble() {
  bool first = !m_inOutage;
  m_inOutage = true;
  // Set from the present delay, which doubles only afterwards: the first wait is 1000 ms, the
  // seventh 60000 because 64000 is capped.
  m_due = m_clock() + m_delayMs;
  // Sessions that keep ending are asked for less and less often.
  m_delayMs = std::min(m_delayMs * 2, kLongestDelayMs);
  return first;
}

void RetryPolicy::delivered() {
  m_inOutage = false;
  m_delayMs = kFirstDelayMs;
}

RetryPolicy::AfterStart RetryPolicy::afterStart(PortalOutcome outcome, bool sentToken) {
  AfterStart after;
  after.retry = outcome == PortalOutcome::Failed;
  after.dropToken = outcome == PortalOutcome::Refused && sentToken;
  return after;
}

std::int64_t RetryPolicy::untilDue() const {
  if (m_due < 0) return -1;
  return std::max<std::int64_t>(0, m_due - m_clock());
}

}  // namespace platform::portal
