#include "runtime/PostIfAlive.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "runtime/ManualMainQueue.h"

namespace kadenzo::runtime {
namespace {

using std::chrono::seconds;

struct Receiver {
  std::vector<int> got;
  bool* gone = nullptr;
  ~Receiver() {
    if (gone != nullptr) *gone = true;
  }
};

class PostIfAliveTest : public ::testing::Test {
 protected:
  ManualClock clock;
  ManualMainQueue queue{clock};
};

// Each way of posting, with the receiver kept or dropped before the main queue's turn.
TEST_F(PostIfAliveTest, TheTaskRunsOnTheMainQueueOnlyWhileItsReceiverLives) {
  enum class Way { post, postAfter, token };
  const struct {
    const char* name;
    Way way;
    bool dropped;
  } cases[] = {
      {"post, kept", Way::post, false},          {"post, dropped", Way::post, true},
      {"delayed, kept", Way::postAfter, false},  {"delayed, dropped", Way::postAfter, true},
      {"token, kept", Way::token, false},        {"token, dropped", Way::token, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto receiver = std::make_shared<Receiver>();
    auto token = std::make_unique<LifeToken>();
    int ran = 0;
    switch (c.way) {
      case Way::post:
        postIfAlive(queue, std::weak_ptr<Receiver>(receiver), [&ran](Receiver& r) {
          r.got.push_back(1);
          ++ran;
        });
        break;
      case Way::postAfter:
        postAfterIfAlive(queue, seconds(2), std::weak_ptr<Receiver>(receiver), [&ran](Receiver& r) {
          r.got.push_back(1);
          ++ran;
        });
        break;
      case Way::token:
        postIfAlive(queue, token->watch(), [&ran] { ++ran; });
        break;
    }
    EXPECT_EQ(ran, 0) << "never at once, only in a later turn";
    if (c.dropped) {
      receiver.reset();
      token.reset();
    }
    queue.advance(seconds(1));
    EXPECT_EQ(ran, c.dropped || c.way == Way::postAfter ? 0 : 1);
    queue.advance(seconds(1));
    EXPECT_EQ(ran, c.dropped ? 0 : 1);
    if (!c.dropped && c.way != Way::token) {
      EXPECT_EQ(receiver->got.size(), 1u) << "the task is given its receiver";
    }
  }
}

// A task may end its own receiver. One held by a weak_ptr still finishes the task with it and goes
// when the task ends, on the main thread; a token (which keeps nothing alive) is seen ended at once,
// so that the rest of the task can tell.
TEST_F(PostIfAliveTest, ATaskMayEndItsOwnReceiver) {
  bool gone = false;
  auto holder = std::make_shared<Receiver>();
  holder->gone = &gone;
  bool goneDuringTask = true;
  postIfAlive(queue, std::weak_ptr<Receiver>(holder), [&](Receiver& r) {
    holder.reset();
    r.got.push_back(7);
    goneDuringTask = gone;
  });

  auto token = std::make_unique<LifeToken>();
  const std::weak_ptr<const void> watch = token->watch();
  bool endedDuringTask = false;
  postIfAlive(queue, token->watch(), [&] {
    token.reset();
    endedDuringTask = watch.expired();
  });

  queue.runPending();
  EXPECT_FALSE(goneDuringTask);
  EXPECT_TRUE(gone);
  EXPECT_TRUE(endedDuringTask);
}

}  // namespace
}  // namespace kadenzo::runtime
