/*
 * Chooses the key of the current song and tells the listeners through callbacks. handleTrack
 * clears what the previous song left behind, then asks the database tier by tier and stops at the
 * first hit. While lockedSource_ is empty, ingestAI feeds estimates to the stabilizer and turns a
 * lock it returns into a result; manualCorrect overrides the decision at any time. The operations
 * update their state and log text before they call publish, because the snapshot for the listeners
 * is built there.
 */
#include "decision/KeyDecisionEngine.h"

#include <cmath>
#include <string_view>
#include <utility>

#include "models/NumberText.h"
#include "models/SongIdentityNormalizer.h"
#include "storage/KeyDatabase.h"

namespace kadenzo {

namespace {

constexpr std::string_view kArrow = " → ";

// Confidence assigned by source, not measured. The order of the tiers decides, not these numbers:
// a fuzzy cloud match (0.85) is still taken before a cached key (0.9).
constexpr double kManualConfidence = 1.0;
constexpr double kExactCloudConfidence = 1.0;
constexpr double kFuzzyCloudConfidence = 0.85;
constexpr double kCachedConfidence = 0.9;

std::string keyText(KeySignature key) { return key.description(); }

// A number cut toward zero and written as a plain integer. A value that no integer can hold (not
// finite, or beyond 64 bits) is written in printf's "%g" form ("inf", "1e+20") instead.
std::string wholeNumberText(double value) {
  // The bound lies just under 2^63 (about 9.223e18), since converting a double outside the range
  // of long long is undefined behaviour. So 2.9 gives "2", while 1e19 goes to the general form.
  if (std::isfinite(value) && std::fabs(value) < 9.2e18) {
    return std::to_string(static_cast<long long>(value));
  }
  return text::generalText(value);
}

std::string analysisDetail(double ratio, double confidence) {
  return "AI 稳定输出｜窗口占比 " + text::fixedText(ratio * 100, 0) + "%｜置信度 " + text::fixedText(confidence * 100, 0) +
         "%";
}

}  // namespace

KeyDecisionEngine::KeyDecisionEngine(KeyDatabase& db, KeyStabilizer stabilizer, const runtime::Clock& clock)
    : db_(db), clock_(clock), stabilizer_(std::move(stabilizer)) {}

KeyDecisionEngine::Snapshot KeyDecisionEngine::snapshot() const {
  return Snapshot{track_, current_, lockedSource_, cloudMatch_, stabilizer_.makeSnapshot(clock_.monotonicNow()),
                  lastDecisionLog_};
}

void KeyDecisionEngine::lock(const KeyResult& /*result*/, KeySource source) {
  lockedSource_ = source;
  stabilizer_.clearLock();
}

// The snapshot is taken after onResult has returned, so it also shows anything that callback
// changed in the engine.
void KeyDecisionEngine::publish(const std::optional<KeyResult>& result) {
  if (result && onResult) onResult(*result);
  if (onStateChange) onStateChange(snapshot());
}

void KeyDecisionEngine::handleTrack(const std::optional<SongIdentity>& track) {
  track_ = track;
  cloudMatch_.reset();
  current_.reset();
  lockedSource_.reset();
  // Without an explicit length the configured startup silence applies. It is armed before the
  // tiers run, so even a cached key cannot be replaced by live analysis until the silence has
  // passed.
  stabilizer_.armSilence(std::nullopt, clock_.monotonicNow());

  if (!track) {
    lastDecisionLog_ = "没有可识别的歌曲：AI 只在有曲目信息时才会锁定基调";
    publish(std::nullopt);
    return;
  }

  // Every tier runs, also for a song without title and artist (the song key is then empty).
  const std::string songKey = SongIdentityNormalizer::key(track->title, track->artist);

  if (const std::optional<ManualKeyRecord> record = db_.manual(songKey)) {
    const KeyResult result{record->key, kManualConfidence, clock_.now(), KeySource::manual,
                           "本地手动记录 · " + songKey};
    lock(result, KeySource::manual);
    lastDecisionLog_ = "① 手动命中：" + track->displayName() + std::string(kArrow) + keyText(record->key);
    publish(result);
    return;
  }

  if (const std::optional<CloudMatch> match = db_.matchCloud(*track)) {
    cloudMatch_ = match;
    const bool exact = match->kind == CloudMatch::Kind::exact;
    const KeyResult result{match->song.key, exact ? kExactCloudConfidence : kFuzzyCloudConfidence, clock_.now(),
                           KeySource::cloud,
                           match->detail() + " · " + match->song.songName + " - " + match->song.artist};
    lock(result, KeySource::cloud);
    lastDecisionLog_ = "② 云端命中（" + std::string(rawValue(match->kind)) + "）：" + track->displayName() +
                       std::string(kArrow) + keyText(match->song.key);
    publish(result);
    return;
  }

  if (const std::optional<AutoKeyRecord> cached = db_.autoRecord(songKey)) {
    const KeyResult result{cached->key, kCachedConfidence, clock_.now(), KeySource::ai,
                           "AI 自动缓存（命中 " + std::to_string(cached->hits) + " 次）"};
    // Not locked: live analysis may still replace the cached key.
    current_ = result;
    lastDecisionLog_ = "③ AI 缓存：" + track->displayName() + std::string(kArrow) + keyText(cached->key);
    publish(result);
    return;
  }

  lastDecisionLog_ = "③ 前两级未命中，启动 AI 实时分析（静默 " +
                     wholeNumberText(stabilizer_.config().startupSilenceSeconds) + " 秒）";
  publish(std::nullopt);
}

bool KeyDecisionEngine::ingestAI(KeySignature key, double confidence, runtime::MonotonicTime now) {
  // Estimates refused here never reach the stabilizer, so its window does not fill while a manual
  // or cloud key holds.
  if (lockedSource_) return false;

  const KeyStabilizer::Output output = stabilizer_.push(key, confidence, now);
  // Also published without a lock, so that listeners can follow the sample count, the pending key
  // and the remaining silence as estimates arrive.
  if (!output) {
    publish(std::nullopt);
    return false;
  }

  const KeyResult result{output->key, output->confidence, clock_.now(), KeySource::ai,
                         analysisDetail(output->ratio, output->confidence)};
  // lockedSource_ stays empty for an analysis result. Later estimates therefore still reach the
  // stabilizer, which can switch to another key during the same song.
  current_ = result;
  // The cast cuts the percentage: 2 of 3 samples is a ratio of 0.667 and is logged as 66%.
  lastDecisionLog_ = "③ AI 锁定：" + keyText(output->key) + "（占比 " +
                     std::to_string(static_cast<long long>(output->ratio * 100)) + "%）";
  // A lock without a song is still delivered; only songs that can be found again are cached.
  if (track_ && track_->hasUsableMetadata()) {
    // Reached only on a first lock or a switch, so the database is not written for every estimate.
    if (const KeyDatabase::WriteResult saved = db_.saveAuto(*track_, output->key); saved.failed() && onLog) {
      onLog("⚠️ AI 锁定的基调未能写入本地缓存：" + *saved.error);
    }
  }
  publish(result);
  return true;
}

std::optional<std::string> KeyDecisionEngine::manualCorrect(KeySignature key) {
  std::optional<std::string> failure;
  // The lambda gives each of the three outcomes (stored, store failed, no usable metadata) its own
  // log text and detail, while the key, the confidence and the source stay the same. failure is
  // set only when a store was tried and failed.
  const KeyResult result = [&] {
    if (track_ && track_->hasUsableMetadata()) {
      const KeyDatabase::ManualSave save = db_.saveManual(*track_, key);
      if (!save.error) {
        lastDecisionLog_ = "手动更正并写库：" + track_->displayName() + std::string(kArrow) + keyText(key);
        return KeyResult{key, kManualConfidence, clock_.now(), KeySource::manual,
                         "已写入本地 SQLite · " + save.record.songKey};
      }
      // Applied for this playback only, as for a song that cannot be identified.
      failure = save.error;
      lastDecisionLog_ = "手动更正（临时）：" + track_->displayName() + std::string(kArrow) + keyText(key) +
                         "（写库失败：" + *failure + "）";
      return KeyResult{key, kManualConfidence, clock_.now(), KeySource::manual,
                       "本地 SQLite 写入失败（" + *failure + "），本次更正只对本次播放生效"};
    }
    lastDecisionLog_ = "手动更正（临时）：" + keyText(key) + "（没有歌曲信息，未写库）";
    return KeyResult{key, kManualConfidence, clock_.now(), KeySource::manual, "未识别到歌曲标识，本次更正不写库"};
  }();
  current_ = result;
  lock(result, KeySource::manual);
  publish(result);
  return failure;
}

}  // namespace kadenzo
