#pragma once

#include <functional>
#include <optional>
#include <string>

#include "decision/KeyStabilizer.h"
#include "models/KeyResult.h"
#include "models/Records.h"
#include "models/SongIdentity.h"
#include "runtime/Clock.h"

namespace kadenzo {

class KeyDatabase;

// Decides the key of the playing song in three tiers, highest first: a manual record stored for the
// song, a match in the local mirror of the cloud library, a cached analysis result; with none of
// them the song is left to live analysis, whose estimates go through the stabilizer.
//
// A manual or cloud answer (and a manual correction) locks the decision for the rest of the song:
// analysis estimates are then ignored. A cached answer is delivered at once but does not lock, so a
// stable analysis lock may replace it; analysis locks are cached for songs with a title or artist.
//
// Every operation that decides a result calls onResult with it first and onStateChange with a fresh
// snapshot second; an operation without a result calls only onStateChange, except ingestAI while a
// manual or cloud source is locked, which calls nothing. Callbacks run synchronously, only when set;
// the installer makes them safe against its own destruction. onLog gets a warning when an analysis
// lock could not be cached (the lock is delivered all the same).
//
// Threads: main thread only (every operation, callback and database call; the database blocks the
// caller until its own queue has answered). Time is read from the injected clock: the silence and
// the stabilizer's window on its monotonic time, the results' time stamps on its wall time.
class KeyDecisionEngine {
 public:
  struct Snapshot {
    std::optional<SongIdentity> track;
    std::optional<KeyResult> result;
    std::optional<KeySource> lockedSource;
    std::optional<CloudMatch> cloudMatch;
    KeyStabilizer::Snapshot stabilizer;
    std::string lastDecisionLog;

    friend bool operator==(const Snapshot&, const Snapshot&) = default;
  };

  static constexpr const char* kInitialDecisionLog = "等待媒体信息…";

  std::function<void(const KeyResult&)> onResult;
  std::function<void(const Snapshot&)> onStateChange;
  std::function<void(const std::string&)> onLog;

  // Keeps references to the database and the clock, which must outlive the engine; owns the
  // stabilizer.
  KeyDecisionEngine(KeyDatabase& db, KeyStabilizer stabilizer, const runtime::Clock& clock);
  KeyDecisionEngine(const KeyDecisionEngine&) = delete;
  KeyDecisionEngine& operator=(const KeyDecisionEngine&) = delete;

  // The owner replaces the stabilizer's configuration through this.
  [[nodiscard]] KeyStabilizer& stabilizer() { return stabilizer_; }
  [[nodiscard]] const KeyStabilizer& stabilizer() const { return stabilizer_; }

  // The engine's state now, with a stabilizer snapshot taken at the clock's current time.
  [[nodiscard]] Snapshot snapshot() const;

  // A new song (or the same one again, or none): forgets the decision, silences and empties the
  // stabilizer, and runs the tiers.
  void handleTrack(const std::optional<SongIdentity>& track);

  // One analysis estimate delivered at `now` (monotonic time). Returns true when it produced a result.
  bool ingestAI(KeySignature key, double confidence, runtime::MonotonicTime now);

  // A key chosen by the user for the current song; stored when the song has a title or artist.
  // The key is applied and locked for this playback either way. Returns the database's reason
  // when the song should have been stored but could not be (the result then says so too).
  std::optional<std::string> manualCorrect(KeySignature key);

  [[nodiscard]] const std::optional<SongIdentity>& track() const { return track_; }
  [[nodiscard]] const std::optional<KeyResult>& current() const { return current_; }
  [[nodiscard]] const std::optional<KeySource>& lockedSource() const { return lockedSource_; }
  [[nodiscard]] const std::optional<CloudMatch>& cloudMatch() const { return cloudMatch_; }
  [[nodiscard]] const std::string& lastDecisionLog() const { return lastDecisionLog_; }

 private:
  void lock(const KeyResult& result, KeySource source);
  // onResult with the result (when there is one), then onStateChange.
  void publish(const std::optional<KeyResult>& result);

  KeyDatabase& db_;
  const runtime::Clock& clock_;
  KeyStabilizer stabilizer_;
  std::optional<SongIdentity> track_;
  std::optional<KeyResult> current_;
  std::optional<KeySource> lockedSource_;
  std::optional<CloudMatch> cloudMatch_;
  std::string lastDecisionLog_ = kInitialDecisionLog;
};

}  // namespace kadenzo
