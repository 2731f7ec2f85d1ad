// When the screen-cast source asks the desktop again after sharing ended or a start failed,
// and which of those troubles it says, on a clock of the test's own.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/portal/RetryPolicy.h"

namespace {

using platform::portal::PortalOutcome;
using platform::portal::RetryPolicy;

// Drives the retry policy on a clock that is a plain number, so waits pass by adding to it and
// nothing sleeps. A trouble arms a try, untilDue() counts down to it and started() disarms it,
// while the outage and its growing delay last until delivered() ends them. The decision after a
// start that was not granted needs no policy object and is checked as a table.
class RetryPolicyTest : public testing::Test {
 protected:
  std::int64_t now = 5000;
  // Reads now afresh at each call, so adding to now moves the policy's time.
  RetryPolicy policy{[this] { return now; }};

  // The delay of the next trouble, as the time until its try is due.
  std::int64_t troubleDelay() {
    policy.trouble();
    std::int64_t delay = policy.untilDue();
    now += delay;
    EXPECT_EQ(policy.untilDue(), 0);
    // Disarms the try but leaves the outage open, so the next call sees a longer delay.
    policy.started();
    return delay;
  }
};

TEST_F(RetryPolicyTest, DelayDoublesWithinAnOutageUpToAMinute) {
  std::vector<std::int64_t> delays;
  for (int i = 0; i < 8; ++i) delays.push_back(troubleDelay());
  // Five doublings take 1000 to 32000; the sixth would give 64000 and is held at 60000.
  EXPECT_EQ(delays,
            (std::vector<std::int64_t>{1000, 2000, 4000, 8000, 16000, 32000, 60000, 60000}));
}

TEST_F(RetryPolicyTest, APictureBringsTheDelayBackToOneSecond) {
  for (int outage = 0; outage < 6; ++outage) {
    EXPECT_EQ(troubleDelay(), 1000) << "outage " << outage;
    policy.delivered();
  }
  // Without the reset these two would make the next delay 4000.
  troubleDelay();
  troubleDelay();
  policy.delivered();
  EXPECT_EQ(troubleDelay(), 1000);
}

TEST_F(RetryPolicyTest, OnlyTheFirstTroubleOfAnOutageIsSaid) {
  EXPECT_TRUE(policy.trouble());
  EXPECT_FALSE(policy.trouble());
  EXPECT_FALSE(policy.trouble());
  EXPECT_TRUE(policy.inOutage());
  policy.delivered();
  EXPECT_FALSE(policy.inOutage());
  EXPECT_TRUE(policy.trouble());
}

TEST_F(RetryPolicyTest, ATryIsDueAfterTheDelayOnTheClock) {
  // -1 means no try is armed, as distinct from 0, a try due now.
  EXPECT_EQ(policy.untilDue(), -1);
  policy.trouble();
  EXPECT_EQ(policy.untilDue(), 1000);
  now += 400;
  EXPECT_EQ(policy.untilDue(), 600);
  now += 5000;
  EXPECT_EQ(policy.untilDue(), 0);
  policy.started();
  EXPECT_EQ(policy.untilDue(), -1);
}

TEST(RetryPolicyStart, WhatFollowsAStartThatWasNotGranted) {
  struct Case {
    PortalOutcome outcome;
    bool sentToken;
    bool retry;
    bool dropToken;
  };
  // Only a failure is retried, and only a refusal of a start that sent a token drops it.
  const Case cases[] = {
      {PortalOutcome::Failed, true, true, false},
      {PortalOutcome::Failed, false, true, false},
      {PortalOutcome::Refused, true, false, true},
      {PortalOutcome::Refused, false, false, false},
      {PortalOutcome::Unavailable, true, false, false},
      {PortalOutcome::Cancelled, true, false, false},
  };
  for (const Case& c : cases) {
    RetryPolicy::AfterStart after = RetryPolicy::afterStart(c.outcome, c.sentToken);
    EXPECT_EQ(after.retry, c.retry) << static_cast<int>(c.outcome) << " token " << c.sentToken;
    EXPECT_EQ(after.dropToken, c.dropToken)
        << static_cast<int>(c.outcome) << " token " << c.sentToken;
  }
}

}  // namespace
