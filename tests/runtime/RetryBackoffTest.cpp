#include "runtime/RetryBackoff.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "runtime/ManualMainQueue.h"

namespace kadenzo::runtime {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

class RetryBackoffTest : public ::testing::Test {
 protected:
  ManualClock clock;
  ManualMainQueue queue{clock};
  MonotonicTime start = clock.monotonicNow();
  std::vector<double> attempts;  // seconds since start

  // An attempt that fails `failures` times, then succeeds.
  std::function<bool()> attempt(int failures) {
    return [this, failures] {
      attempts.push_back(secondsBetween(start, clock.monotonicNow()));
      return static_cast<int>(attempts.size()) > failures;
    };
  }
};

TEST_F(RetryBackoffTest, PausesDoubleUpToTheLongestAndStopAfterASuccess) {
  RetryBackoff retry(queue, {milliseconds(500), seconds(4)});
  retry.start(attempt(6));
  EXPECT_TRUE(retry.isActive());
  queue.advance(seconds(60));
  // 0.5, then +1, +2, +4, +4, +4 and the seventh (successful) after another 4 s.
  EXPECT_EQ(attempts, (std::vector<double>{0.5, 1.5, 3.5, 7.5, 11.5, 15.5, 19.5}));
  EXPECT_FALSE(retry.isActive());
  EXPECT_EQ(queue.pendingCount(), 0u);
}

TEST_F(RetryBackoffTest, ARestartBeginsAgainWithTheFirstPauseAndCancelStopsIt) {
  RetryBackoff retry(queue, {seconds(1), seconds(8)});
  retry.start(attempt(100));
  queue.advance(seconds(4));  // attempts at 1 and 3; the next would come at 7
  retry.start(attempt(100));
  queue.advance(seconds(2));  // 4 + 1 = 5; the next at 5 + 2 = 7
  EXPECT_EQ(attempts, (std::vector<double>{1, 3, 5}));
  retry.cancel();
  EXPECT_FALSE(retry.isActive());
  queue.advance(seconds(60));
  EXPECT_EQ(attempts.size(), 3u);
}

TEST_F(RetryBackoffTest, AnAttemptMayCancelRestartOrDestroyItsOwnRetry) {
  auto retry = std::make_unique<RetryBackoff>(queue, RetryBackoff::Pauses{seconds(1), seconds(4)});
  int runs = 0;
  // Cancelled from inside: no further attempt although this one failed.
  retry->start([&] {
    ++runs;
    retry->cancel();
    return false;
  });
  queue.advance(seconds(30));
  EXPECT_EQ(runs, 1);

  // Restarted from inside: the new attempt runs one first pause later, the old one never again.
  runs = 0;
  retry->start([&] {
    ++runs;
    retry->start([&] {
      runs += 10;
      return true;
    });
    return false;
  });
  queue.advance(seconds(30));
  EXPECT_EQ(runs, 11);

  // Destroyed from inside: nothing touches it afterwards.
  runs = 0;
  retry->start([&] {
    ++runs;
    retry.reset();
    return false;
  });
  queue.advance(seconds(30));
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(queue.pendingCount(), 0u);
}

TEST_F(RetryBackoffTest, DestroyingTheRetryCancelsItsPendingAttempt) {
  {
    RetryBackoff retry(queue, {seconds(1), seconds(4)});
    retry.start(attempt(100));
  }
  queue.advance(seconds(30));
  EXPECT_TRUE(attempts.empty());
}

}  // namespace
}  // namespace kadenzo::runtime
