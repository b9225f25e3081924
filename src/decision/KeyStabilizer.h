#pragma once

#include <deque>
#include <optional>
#include <vector>

#include "models/KeySignature.h"
#include "models/StabilizerConfig.h"
#include "runtime/Clock.h"

namespace kadenzo {

// Turns the flickering per-frame key estimates of the detector into at most one locked key.
//
// Accepted estimates of the last `windowSeconds` are counted per key. The leading key locks once it
// holds `dominanceRatio` of the window with at least max(3, minSamplesForLock) samples. A locked key
// is replaced only by a key that has led the window for `switchHoldSeconds`, holds the dominance
// ratio and beats the locked confidence by `switchConfidenceMargin` of the remaining headroom.
// After armSilence() every estimate is dropped for a while, so that the tail of the previous song
// and the start of the next one do not decide.
//
// Time is only what the caller passes as `now`, on the monotonic time line (a step of the wall
// clock must not stretch the silence or the window); the stabilizer owns no timer and does no I/O.
// Threads: not synchronised; the owner calls everything on the main thread.
class KeyStabilizer {
 public:
  struct Observation {
    KeySignature key;
    double confidence = 0;  // the detector's confidence, 0 to 1
    runtime::MonotonicTime at;
  };

  // What push() decided: a key locked now (first lock or switch), with the dominant mean
  // confidence and the dominant ratio of the window at that moment.
  struct Lock {
    KeySignature key;
    double confidence = 0;
    double ratio = 0;
    friend bool operator==(const Lock&, const Lock&) = default;
  };
  // No value means nothing was locked by this estimate.
  using Output = std::optional<Lock>;

  struct DistributionEntry {
    KeySignature key;
    double ratio = 0;  // the key's count divided by the window size
    friend bool operator==(const DistributionEntry&, const DistributionEntry&) = default;
  };

  // The stabilizer's picture for display.
  struct Snapshot {
    double windowSeconds = 10;
    int sampleCount = 0;
    std::optional<KeySignature> dominantKey;
    double dominantRatio = 0;
    double dominantConfidence = 0;
    std::optional<KeySignature> lockedKey;
    std::optional<KeySignature> pendingKey;
    double pendingSeconds = 0;
    double silenceRemaining = 0;
    bool isAnalyzing = false;
    std::vector<DistributionEntry> distribution;  // at most four, most frequent first

    // An empty stabilizer with the default window, shown before the first real snapshot.
    static const Snapshot idle;

    friend bool operator==(const Snapshot&, const Snapshot&) = default;
  };

  explicit KeyStabilizer(StabilizerConfig config = {});

  [[nodiscard]] const StabilizerConfig& config() const { return config_; }
  // Takes effect at the next operation; the window, lock, pending key and silence stay.
  void setConfig(const StabilizerConfig& config) { config_ = config; }

  // Forgets the window, the lock and the pending key, and drops every estimate until
  // now + seconds (config().startupSilenceSeconds when no seconds are given).
  void armSilence(std::optional<double> seconds, runtime::MonotonicTime now);

  // Offers one estimate taken at `now`. Times must not go backwards between calls.
  Output push(KeySignature key, double confidence, runtime::MonotonicTime now);

  // Drops the lock and the pending key; the window and the silence stay.
  void clearLock();

  // The display picture at `now`; changes nothing (the window is pruned only by push()).
  [[nodiscard]] Snapshot makeSnapshot(runtime::MonotonicTime now) const;

  [[nodiscard]] const std::optional<KeySignature>& lockedKey() const { return lockedKey_; }
  [[nodiscard]] double lockedConfidence() const { return lockedConfidence_; }
  [[nodiscard]] const std::optional<KeySignature>& pendingKey() const { return pendingKey_; }

 private:
  struct Stats;

  [[nodiscard]] Stats stats() const;
  void prune(runtime::MonotonicTime now);
  // Makes the lock the locked key, without a pending key, and returns it.
  Output lockOn(const Lock& lock);
  [[nodiscard]] bool isSilent(runtime::MonotonicTime now) const;

  StabilizerConfig config_;
  std::deque<Observation> window_;  // oldest first
  std::optional<KeySignature> lockedKey_;
  double lockedConfidence_ = 0;
  std::optional<KeySignature> pendingKey_;
  std::optional<runtime::MonotonicTime> pendingSince_;
  // The silence ends `silenceSeconds_` after `silenceArmedAt_`. Kept as a start and a length so
  // that any configured number (however large) is compared without overflowing the time type.
  std::optional<runtime::MonotonicTime> silenceArmedAt_;
  double silenceSeconds_ = 0;
};

}  // namespace kadenzo
