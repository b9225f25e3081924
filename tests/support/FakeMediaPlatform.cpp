/*
 * Stands in for the media platform in tests. A service fetch takes the oldest queued answer or is
 * parked until the test answers it, and both ways deliver through the main queue. The source keeps
 * reply callbacks under a mutex, and the test calls them by index from its own thread.
 */
#include "support/FakeMediaPlatform.h"

#include <utility>

namespace kadenzo::testing {

void FakeNowPlayingService::fetch(Completion completion) {
  ++fetches_;
  if (queued_.empty()) {
    pending_.push_back(std::move(completion));
    return;
  }
  auto answer = std::move(queued_.front());
  queued_.pop_front();
  mainQueue_.post([completion = std::move(completion), answer = std::move(answer)] { completion(answer); });
}

bool FakeNowPlayingService::answerPending(std::optional<Track> answer) {
  if (pending_.empty()) return false;
  auto completion = std::move(pending_.front());
  pending_.pop_front();
  mainQueue_.post([completion = std::move(completion), answer = std::move(answer)] { completion(answer); });
  return true;
}

void FakeNowPlayingSource::requestNowPlaying(Reply reply) {
  std::unique_lock lock(mutex_);
  // Recorded and announced before blocking, so waitForRequests() also sees a request that is being
  // held.
  replies_.push_back(std::move(reply));
  requested_.notify_all();
  released_.wait(lock, [this] { return !held_; });
}

void FakeNowPlayingSource::hold() {
  std::lock_guard lock(mutex_);
  held_ = true;
}

void FakeNowPlayingSource::release() {
  {
    std::lock_guard lock(mutex_);
    held_ = false;
  }
  released_.notify_all();
}

bool FakeNowPlayingSource::waitForRequests(std::size_t count, std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  return requested_.wait_for(lock, timeout, [&] { return replies_.size() >= count; });
}

void FakeNowPlayingSource::answer(std::size_t index, std::optional<NowPlayingService::Track> answer) {
  Reply reply;
  {
    std::lock_guard lock(mutex_);
    // A copy, called after the lock is gone: the reply may issue a new request, and the same index
    // can be answered again. An unknown index throws std::out_of_range.
    reply = replies_.at(index);
  }
  reply(std::move(answer));
}

std::size_t FakeNowPlayingSource::requestCount() const {
  std::lock_guard lock(mutex_);
  return replies_.size();
}

std::optional<std::string> FakeScriptRunner::run(std::string_view source) {
  ran.emplace_back(source);
  const auto it = results.find(source);
  if (it == results.end()) return std::nullopt;
  return it->second;
}

}  // namespace kadenzo::testing
