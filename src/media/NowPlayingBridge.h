#pragma once

#include <atomic>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "media/NowPlayingService.h"
#include "media/NowPlayingSource.h"
#include "runtime/MainQueue.h"
#include "runtime/SerialQueue.h"

namespace kadenzo {

// Asks the operating system's now-playing source for the playing track and guarantees the
// monitor exactly one answer on the main thread within 0.6 s: the source's reply or, when that is
// late or never comes, none. Requests go to the source on the bridge's own serial queue, so a
// slow or hung player never blocks the main thread. Requests that arrive while another waits for
// the source are coalesced: at most one waits behind the request under way, and its reply answers
// every fetch it gathered (those still within their 0.6 s).
//
// Threads: construct, fetch and destroy on the main thread. Answers are posted to `mainQueue`,
// which must outlive every request (answers still arriving after the bridge is gone are delivered
// to their completions, which must therefore hold their receivers weakly).
class NowPlayingBridge final : public NowPlayingService {
 public:
  static constexpr double kTimeoutSeconds = 0.6;
  static constexpr std::size_t kMaxLiveCallbacks = 8;

  // A null or unavailable source makes the bridge unavailable.
  NowPlayingBridge(runtime::MainQueue& mainQueue, std::unique_ptr<NowPlayingSource> source);
  // Drops requests not yet issued and waits for one that is under way (bounded by the source).
  ~NowPlayingBridge() override;
  NowPlayingBridge(const NowPlayingBridge&) = delete;
  NowPlayingBridge& operator=(const NowPlayingBridge&) = delete;

  [[nodiscard]] bool isAvailable() const override { return available_; }
  void fetch(Completion completion) override;

  // Callbacks of the most recent requests that are kept alive (at most kMaxLiveCallbacks).
  [[nodiscard]] std::size_t liveCallbackCount() const { return liveCallbacks_.size(); }

 private:
  class Callback;

  // Immutable after construction.
  runtime::MainQueue& mainQueue_;
  const std::unique_ptr<NowPlayingSource> source_;
  const bool available_;

  // Main thread only.
  std::deque<std::shared_ptr<Callback>> liveCallbacks_;

  // Atomic: set by the destructor, read by queued requests.
  std::atomic<bool> closing_{false};

  // Guarded by waitingMutex_: the fetches the next request will answer, and whether that request
  // is queued (not yet under way).
  std::mutex waitingMutex_;
  std::vector<std::shared_ptr<Callback>> waiting_;
  bool requestQueued_ = false;

  // Declared last so that it is joined before the source goes away.
  runtime::SerialQueue queue_;
};

}  // namespace kadenzo
