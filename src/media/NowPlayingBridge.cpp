#include "media/NowPlayingBridge.h"

#include <mutex>
#include <utility>

#include "models/TextLimit.h"
#include "runtime/Clock.h"
#include "runtime/PostIfAlive.h"

namespace kadenzo {

namespace {

// The reply as the monitor sees it: nothing without a title or an artist.
std::optional<NowPlayingService::Track> parseReply(const std::optional<NowPlayingService::Track>& reply) {
  if (!reply) return std::nullopt;
  NowPlayingService::Track track{text::limitOutsideText(reply->title), text::limitOutsideText(reply->artist),
                                 reply->isPlaying};
  if (track.title.empty() && track.artist.empty()) return std::nullopt;
  return track;
}

}  // namespace

// One request's completion behind a run-once guard: the first of the two calls (the source's
// reply or the time-out) gets through, the other is swallowed.
class NowPlayingBridge::Callback {
 public:
  explicit Callback(Completion completion) : completion_(std::move(completion)) {}

  void deliver(const std::optional<Track>& reply) {
    {
      std::lock_guard lock(mutex_);
      if (fired_) return;
      fired_ = true;
    }
    Completion completion = std::move(completion_);
    if (completion) completion(parseReply(reply));
  }

 private:
  std::mutex mutex_;  // guards fired_
  bool fired_ = false;
  Completion completion_;  // used once, by the call that wins the guard
};

NowPlayingBridge::NowPlayingBridge(runtime::MainQueue& mainQueue, std::unique_ptr<NowPlayingSource> source)
    : mainQueue_(mainQueue),
      source_(std::move(source)),
      available_(source_ != nullptr && source_->isAvailable()),
      queue_("kadenzo.nowplaying") {}

NowPlayingBridge::~NowPlayingBridge() {
  closing_.store(true);
  queue_.shutdown();
}

void NowPlayingBridge::fetch(Completion completion) {
  if (!available_) {
    mainQueue_.post([completion = std::move(completion)] {
      if (completion) completion(std::nullopt);
    });
    return;
  }

  auto callback = std::make_shared<Callback>(std::move(completion));
  liveCallbacks_.push_back(callback);
  while (liveCallbacks_.size() > kMaxLiveCallbacks) liveCallbacks_.pop_front();

  // The time-out counts from the request, not from the moment the source is reached: the Linux
  // source blocks its queue while it talks to the players, so a request may wait behind another.
  mainQueue_.postAfter(runtime::fromSeconds(kTimeoutSeconds),
                       [callback] { callback->deliver(std::nullopt); });

  {
    std::lock_guard lock(waitingMutex_);
    waiting_.push_back(std::move(callback));
    // A request that has not reached the source yet answers this fetch too.
    if (requestQueued_) return;
    requestQueued_ = true;
  }
  queue_.async([this] {
    std::vector<std::shared_ptr<Callback>> answering;
    {
      std::lock_guard lock(waitingMutex_);
      answering.swap(waiting_);
      requestQueued_ = false;
    }
    if (closing_.load()) return;
    runtime::MainQueue& mainQueue = mainQueue_;
    source_->requestNowPlaying([&mainQueue, answering = std::move(answering)](std::optional<Track> reply) {
      // A callback that nothing holds any more (its time-out ran and the bridge let it go) has
      // answered already.
      for (const auto& waiting : answering) {
        runtime::postIfAlive(mainQueue, std::weak_ptr<Callback>(waiting),
                             [reply](Callback& answered) { answered.deliver(reply); });
      }
    });
  });
}

}  // namespace kadenzo
