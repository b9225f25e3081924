#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "media/NowPlayingService.h"
#include "media/NowPlayingSource.h"
#include "media/ScriptRunner.h"
#include "media/WindowSystem.h"
#include "runtime/MainQueue.h"

namespace kadenzo::testing {

// A now-playing service for the media monitor. Answers go through the main queue, one turn
// later, as the real bridge delivers them. Main thread only.
class FakeNowPlayingService final : public NowPlayingService {
 public:
  explicit FakeNowPlayingService(runtime::MainQueue& mainQueue, bool available = true)
      : mainQueue_(mainQueue), available_(available) {}

  [[nodiscard]] bool isAvailable() const override { return available_; }
  // Answers with the next queued answer, or waits for answerPending().
  void fetch(Completion completion) override;

  // The answer for one of the next fetches.
  void queueAnswer(std::optional<Track> answer) { queued_.push_back(std::move(answer)); }
  // Answers the oldest fetch that is still waiting; false when none waits.
  bool answerPending(std::optional<Track> answer);

  [[nodiscard]] int fetchCount() const { return fetches_; }
  [[nodiscard]] std::size_t pendingCount() const { return pending_.size(); }

 private:
  runtime::MainQueue& mainQueue_;
  const bool available_;
  std::deque<std::optional<Track>> queued_;
  std::deque<Completion> pending_;
  int fetches_ = 0;
};

// A now-playing source for the bridge. It records each request and answers only when the test
// says so (from the test's thread), or never. While held, a request blocks its caller (the
// bridge's queue) until released, as a call that waits for a slow player. Thread-safe.
class FakeNowPlayingSource final : public NowPlayingSource {
 public:
  explicit FakeNowPlayingSource(bool available = true) : available_(available) {}
  ~FakeNowPlayingSource() override { release(); }

  [[nodiscard]] bool isAvailable() const override { return available_; }
  void requestNowPlaying(Reply reply) override;

  void hold();
  void release();

  // Waits (real time, bounded) until `count` requests have reached the source.
  bool waitForRequests(std::size_t count, std::chrono::milliseconds timeout = std::chrono::milliseconds(5000));
  // Calls the reply of request `index` (0-based) with `answer`.
  void answer(std::size_t index, std::optional<NowPlayingService::Track> answer);
  [[nodiscard]] std::size_t requestCount() const;

 private:
  const bool available_;
  mutable std::mutex mutex_;  // guards replies_, held_
  std::condition_variable requested_;
  std::condition_variable released_;
  std::vector<Reply> replies_;
  bool held_ = false;
};

// A script runner with a result per script source; records the scripts it ran.
class FakeScriptRunner final : public ScriptRunner {
 public:
  [[nodiscard]] std::optional<std::string> run(std::string_view source) override;

  std::map<std::string, std::optional<std::string>, std::less<>> results;
  std::vector<std::string> ran;
};

// A window system whose applications and windows the test sets.
class FakeWindowSystem final : public WindowSystem {
 public:
  [[nodiscard]] std::vector<Application> runningApplications() override { return applications; }
  [[nodiscard]] std::optional<std::string> frontmostApplicationID() override { return frontmost; }
  [[nodiscard]] std::optional<std::vector<Window>> onScreenWindows() override { return windows; }

  std::vector<Application> applications;
  std::optional<std::string> frontmost;
  std::optional<std::vector<Window>> windows;
};

}  // namespace kadenzo::testing
