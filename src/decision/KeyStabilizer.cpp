/*
 * Counts recent key estimates in a sliding window and decides when one key is steady enough to
 * lock or to replace the locked one. push filters an estimate, adds it to the window, drops
 * expired ones and judges the resulting stats; makeSnapshot reads the same stats without changing
 * anything. A challenger to the locked key is remembered in pendingKey_ and pendingSince_, which
 * are set and cleared together.
 */
#include "decision/KeyStabilizer.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <string>

namespace kadenzo {

namespace {

constexpr std::size_t kKeyCount = 24;
constexpr std::size_t kMaxDistributionEntries = 4;
// Fewer samples make any ratio meaningless (2 of 2 is already 100 %).
constexpr int kMinSamplesFloor = 3;

// Two neighbouring slots per root, major first: root 9 in minor gives 9 * 2 + 1 = 19. Roots must
// lie in 0 to 11 to stay within the 24 slots.
std::size_t slot(KeySignature key) {
  return static_cast<std::size_t>(key.root.rawValue()) * 2 + (key.mode == KeyMode::minor ? 1 : 0);
}

}  // namespace

const KeyStabilizer::Snapshot KeyStabilizer::Snapshot::idle{};

struct KeyStabilizer::Stats {
  struct Entry {
    KeySignature key;
    std::string id;
    int count = 0;
    double confidenceSum = 0;
  };
  // Holds only keys that occur in the window, so count is at least 1 and the mean confidence never
  // divides by zero.
  std::vector<Entry> sorted;  // most frequent first, equal counts by ascending id
  int sampleCount = 0;

  [[nodiscard]] double ratioOf(const Entry& e) const {
    return static_cast<double>(e.count) / std::max(sampleCount, 1);
  }
  [[nodiscard]] double dominantRatio() const { return sorted.empty() ? 0 : ratioOf(sorted.front()); }
  [[nodiscard]] double dominantConfidence() const {
    return sorted.empty() ? 0 : sorted.front().confidenceSum / sorted.front().count;
  }
};

KeyStabilizer::KeyStabilizer(StabilizerConfig config) : config_(config) {}

void KeyStabilizer::armSilence(std::optional<double> seconds, runtime::MonotonicTime now) {
  window_.clear();
  clearLock();
  silenceArmedAt_ = now;
  silenceSeconds_ = seconds.value_or(config_.startupSilenceSeconds);
}

bool KeyStabilizer::isSilent(runtime::MonotonicTime now) const {
  // The end is exclusive: armed at 100 s for 8 s, an estimate at 107.9 s is dropped and one at 108
  // s is accepted. A length of 0 gives no silence at all.
  return silenceArmedAt_ && runtime::secondsBetween(*silenceArmedAt_, now) < silenceSeconds_;
}

void KeyStabilizer::clearLock() {
  lockedKey_.reset();
  lockedConfidence_ = 0;
  pendingKey_.reset();
  pendingSince_.reset();
}

void KeyStabilizer::prune(runtime::MonotonicTime now) {
  // An observation exactly windowSeconds old still counts.
  while (!window_.empty() && runtime::secondsBetween(window_.front().at, now) > config_.windowSeconds) {
    window_.pop_front();
  }
}

KeyStabilizer::Stats KeyStabilizer::stats() const {
  std::array<int, kKeyCount> counts{};
  std::array<double, kKeyCount> sums{};
  std::array<std::optional<KeySignature>, kKeyCount> keys{};
  for (const Observation& o : window_) {
    const std::size_t s = slot(o.key);
    ++counts[s];
    sums[s] += o.confidence;
    keys[s] = o.key;
  }
  Stats st;
  st.sampleCount = static_cast<int>(window_.size());
  for (std::size_t s = 0; s < kKeyCount; ++s) {
    if (counts[s] > 0) st.sorted.push_back({*keys[s], keys[s]->id(), counts[s], sums[s]});
  }
  // The id tie-break makes the order total, so it does not depend on how the keys were counted.
  std::stable_sort(st.sorted.begin(), st.sorted.end(), [](const Stats::Entry& a, const Stats::Entry& b) {
    if (a.count != b.count) return a.count > b.count;
    return a.id < b.id;
  });
  return st;
}

// The window is kept, so the samples that won the lock go on counting. Clearing the pending key
// makes the next challenger serve a full hold time.
KeyStabilizer::Output KeyStabilizer::lockOn(const Lock& lock) {
  lockedKey_ = lock.key;
  lockedConfidence_ = lock.confidence;
  pendingKey_.reset();
  pendingSince_.reset();
  return lock;
}

KeyStabilizer::Output KeyStabilizer::push(KeySignature key, double confidence, runtime::MonotonicTime now) {
  // Estimates rejected here or by the confidence floor leave the window and the pending key
  // untouched; they neither support nor interrupt a challenger.
  if (isSilent(now)) return std::nullopt;
  // Written so that a NaN confidence counts as below the floor.
  if (!(confidence >= config_.minConfidence)) return std::nullopt;

  window_.push_back({key, confidence, now});
  prune(now);
  // The new sample has age 0 and survives pruning unless windowSeconds is negative. This check
  // then protects the front() call on the sorted entries below.
  if (window_.empty()) return std::nullopt;

  const Stats st = stats();
  const KeySignature dominant = st.sorted.front().key;
  const double ratio = st.dominantRatio();
  const double meanConfidence = st.dominantConfidence();

  if (!lockedKey_) {
    if (ratio >= config_.dominanceRatio && st.sampleCount >= std::max(kMinSamplesFloor, config_.minSamplesForLock)) {
      return lockOn(Lock{dominant, meanConfidence, ratio});
    }
    return std::nullopt;
  }

  if (dominant == *lockedKey_) {
    // The confidence to beat follows the locked key's current mean for as long as it leads. Its
    // return to the lead also cancels a challenger, whose hold time must be unbroken from push to
    // push.
    lockedConfidence_ = meanConfidence;
    pendingKey_.reset();
    pendingSince_.reset();
    return std::nullopt;
  }

  if (pendingKey_ && dominant == *pendingKey_) {
    const double held = runtime::secondsBetween(*pendingSince_, now);
    // The margin is a share of the distance to 1, so the bar cannot pass 1 for a margin of up to
    // 1. With a locked confidence of 0.8 and a margin of 0.25, the challenger needs 0.8 + 0.2 *
    // 0.25 = 0.85. If only the ratio or the confidence falls short, pendingSince_ stays and a
    // later push can still switch.
    const double needed = lockedConfidence_ + (1 - lockedConfidence_) * config_.switchConfidenceMargin;
    if (held >= config_.switchHoldSeconds && ratio >= config_.dominanceRatio && meanConfidence >= needed) {
      return lockOn(Lock{dominant, meanConfidence, ratio});
    }
    return std::nullopt;
  }

  // A new leader restarts the hold time.
  pendingKey_ = dominant;
  pendingSince_ = now;
  return std::nullopt;
}

KeyStabilizer::Snapshot KeyStabilizer::makeSnapshot(runtime::MonotonicTime now) const {
  const Stats st = stats();
  Snapshot s;
  s.windowSeconds = config_.windowSeconds;
  s.sampleCount = st.sampleCount;
  if (!st.sorted.empty()) s.dominantKey = st.sorted.front().key;
  s.dominantRatio = st.dominantRatio();
  s.dominantConfidence = st.dominantConfidence();
  s.lockedKey = lockedKey_;
  s.pendingKey = pendingKey_;
  s.pendingSeconds = pendingSince_ ? runtime::secondsBetween(*pendingSince_, now) : 0;
  s.silenceRemaining =
      silenceArmedAt_ ? std::max(0.0, silenceSeconds_ - runtime::secondsBetween(*silenceArmedAt_, now)) : 0;
  // A locked stabilizer counts as analyzing again while a challenger is pending.
  s.isAnalyzing = !lockedKey_ || pendingSince_.has_value();
  for (std::size_t i = 0; i < st.sorted.size() && i < kMaxDistributionEntries; ++i) {
    s.distribution.push_back({st.sorted[i].key, st.ratioOf(st.sorted[i])});
  }
  return s;
}

}  // namespace kadenzo
