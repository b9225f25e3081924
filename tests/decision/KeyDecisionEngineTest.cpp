/*
 * Checks how the decision engine picks a song's key and reports it, using a real database and a
 * clock moved by hand. handleTrack looks for a manual record, then a cloud row, then a cached
 * analysis result, and the first one found is delivered. Manual and cloud answers lock the engine
 * against estimates, while a cached one leaves analysis running. Estimates pass through the
 * stabilizer, and a lock there is delivered and saved to the cache when the song has a title or
 * artist. Where both callbacks fire, the result comes before the state.
 */
#include "decision/KeyDecisionEngine.h"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "models/SongIdentityNormalizer.h"
#include "runtime/ManualClock.h"
#include "storage/KeyDatabase.h"
#include "support/TempDir.h"
#include "support/TestKeys.h"

namespace kadenzo {
namespace {

// The two fields after title and artist are left unset.
SongIdentity song(std::string title, std::string artist) {
  return SongIdentity{std::move(title), std::move(artist), std::nullopt, std::nullopt};
}

CloudSong cloudRow(std::string id, std::string name, std::string artist, KeySignature key) {
  // The key has to be computed before name and artist are moved into the row, or it would be built
  // from moved-from strings.
  std::string songKey = SongIdentityNormalizer::key(name, artist);
  return CloudSong{std::move(id), std::move(name), std::move(artist), key, "", std::move(songKey)};
}

// The engine against a real database in a temporary folder, with the callbacks recorded in order.
class KeyDecisionEngineTest : public ::testing::Test {
 protected:
  // One list holds both kinds of callback, so a test can check their order as well as their
  // contents. Each event sets exactly one of the two fields.
  struct Event {
    std::optional<KeyResult> result;                // set for onResult
    std::optional<KeyDecisionEngine::Snapshot> state;  // set for onStateChange
  };

  KeyDecisionEngineTest() { makeEngine({}); }

  void makeEngine(const StabilizerConfig& config) {
    // emplace destroys the previous engine and its callbacks with it, so both are attached again
    // here. The database is shared and keeps its records.
    engine.emplace(db, KeyStabilizer(config), clock);
    engine->onResult = [this](const KeyResult& r) { events.push_back({r, std::nullopt}); };
    engine->onStateChange = [this](const KeyDecisionEngine::Snapshot& s) { events.push_back({std::nullopt, s}); };
  }

  std::vector<KeyResult> results() const {
    std::vector<KeyResult> out;
    for (const auto& e : events) {
      if (e.result) out.push_back(*e.result);
    }
    return out;
  }

  // Advances the clock and hands the engine one estimate at that time.
  bool estimate(KeySignature key, double confidence, double afterSeconds = 1) {
    clock.advance(runtime::fromSeconds(afterSeconds));
    // Returns true when this estimate made the analysis lock; lockByAnalysis relies on that.
    return engine->ingestAI(key, confidence, clock.monotonicNow());
  }

  // Waits out the startup silence, then feeds agreeing estimates until the stabilizer locks.
  std::optional<KeyResult> lockByAnalysis(KeySignature key, double confidence = 0.8) {
    // The first estimate comes half a second after the silence has run out. At most 20 estimates
    // are fed, ten seconds' worth; without a lock by then the result is nullopt. The locked result
    // is read from the recorded events, so the engine in use must have onResult attached to them.
    clock.advance(runtime::fromSeconds(engine->stabilizer().config().startupSilenceSeconds));
    for (int i = 0; i < 20; ++i) {
      if (estimate(key, confidence, 0.5)) return results().back();
    }
    return std::nullopt;
  }

  // The order of these members matters: the database opens in dir and is given the clock, and the
  // engine uses both. Destruction runs backwards, so the engine goes first and the folder is
  // removed after the database is closed.
  testing::TempDir dir;
  runtime::ManualClock clock;
  KeyDatabase db{dir.path(), clock};
  std::optional<KeyDecisionEngine> engine;
  std::vector<Event> events;
};

TEST_F(KeyDecisionEngineTest, StartsWaitingForMedia) {
  const auto snap = engine->snapshot();
  EXPECT_EQ(snap.lastDecisionLog, "等待媒体信息…");
  EXPECT_FALSE(snap.track || snap.result || snap.lockedSource || snap.cloudMatch);
  EXPECT_EQ(snap.stabilizer.sampleCount, 0);
  // The silence starts with handleTrack, so nothing remains of it before the first call, even
  // though analysis counts as active.
  EXPECT_EQ(snap.stabilizer.silenceRemaining, 0);
  EXPECT_TRUE(snap.stabilizer.isAnalyzing);
}

TEST_F(KeyDecisionEngineTest, EachTierWinsOverTheLowerOnes) {
  const SongIdentity track = song("Yesterday", "Beatles");
  const std::string songKey = SongIdentityNormalizer::key(track.title, track.artist);
  const struct {
    const char* name;
    bool manual, cloud, cached;
    std::optional<KeySignature> key;
    double confidence;
    // Empty for the cache, since a cached key does not lock the engine; the result's source is
    // then expected to be ai.
    std::optional<KeySource> lockedSource;
    std::string detail;
    std::string log;
  } cases[] = {
      {"manual over cloud and cache", true, true, true, kAMinor, 1.0, KeySource::manual,
       "本地手动记录 · " + songKey, "① 手动命中：Yesterday — Beatles → A Minor"},
      {"cloud over cache", false, true, true, kEbMajor, 1.0, KeySource::cloud,
       "云端精准匹配 · Yesterday - Beatles", "② 云端命中（exact）：Yesterday — Beatles → E♭ Major"},
      {"cache alone", false, false, true, kGMajor, 0.9, std::nullopt, "AI 自动缓存（命中 2 次）",
       "③ AI 缓存：Yesterday — Beatles → G Major"},
      {"nothing", false, false, false, std::nullopt, 0, std::nullopt, "",
       "③ 前两级未命中，启动 AI 实时分析（静默 6 秒）"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A folder and database for each case keep the records of one case from deciding the next.
    testing::TempDir caseDir;
    KeyDatabase caseDb{caseDir.path(), clock};
    // Each tier stores a different key, so the delivered key shows which tier answered.
    if (c.manual) caseDb.saveManual(track, kAMinor);
    if (c.cloud) caseDb.upsertCloud({cloudRow("rec1", "Yesterday", "Beatles", kEbMajor)});
    if (c.cached) {
      // Saving the same key twice gives the two hits named in the expected detail.
      caseDb.saveAuto(track, kGMajor);
      caseDb.saveAuto(track, kGMajor);
    }
    KeyDecisionEngine e(caseDb, KeyStabilizer(), clock);
    std::vector<std::string> calls;
    std::optional<KeyResult> delivered;
    std::optional<KeyDecisionEngine::Snapshot> state;
    e.onResult = [&](const KeyResult& r) {
      calls.push_back("result");
      delivered = r;
    };
    e.onStateChange = [&](const KeyDecisionEngine::Snapshot& s) {
      calls.push_back("state");
      state = s;
    };

    e.handleTrack(track);

    ASSERT_TRUE(state.has_value());
    EXPECT_EQ(state->lastDecisionLog, c.log);
    EXPECT_EQ(state->lockedSource, c.lockedSource);
    EXPECT_EQ(state->track, track);
    EXPECT_EQ(state->cloudMatch.has_value(), !c.manual && c.cloud) << "the cloud is asked only below a manual record";
    // With no record in the three tiers there is no result to deliver, so only the state is
    // reported and the checks on the result are passed over.
    if (!c.key) {
      EXPECT_EQ(calls, (std::vector<std::string>{"state"}));
      EXPECT_FALSE(state->result.has_value());
      continue;
    }
    EXPECT_EQ(calls, (std::vector<std::string>{"result", "state"}));
    ASSERT_TRUE(delivered.has_value());
    EXPECT_EQ(delivered->key, *c.key);
    EXPECT_EQ(delivered->confidence, c.confidence);
    EXPECT_EQ(delivered->source, c.lockedSource.value_or(KeySource::ai));
    EXPECT_EQ(delivered->detail, c.detail);
    // The clock does not move during handleTrack, so the timestamp can be compared exactly.
    EXPECT_EQ(delivered->timestamp, clock.now());
    // Only the cached answer is kept as the engine's current result; locked answers stay out of it.
    EXPECT_EQ(state->result.has_value(), !c.lockedSource.has_value());
  }
}

// The detail names the cloud row and the log names the playing track, which shows when title and
// artist are exchanged: the row stays Moon River - Audrey Hepburn in the detail. Blackbyrd differs
// from Blackbird by one letter, hence edit distance 1 and the lower confidence of 0.85.
TEST_F(KeyDecisionEngineTest, ExactAndFuzzyCloudMatches) {
  db.upsertCloud({cloudRow("rec1", "Moon River", "Audrey Hepburn", kCMajor),
                  cloudRow("rec2", "Blackbird", "The Beatles", kGMajor)});
  const struct {
    const char* name;
    SongIdentity track;
    KeySignature key;
    double confidence;
    std::string detail;
    std::string log;
  } cases[] = {
      {"exact", song("Moon River", "Audrey Hepburn"), kCMajor, 1.0, "云端精准匹配 · Moon River - Audrey Hepburn",
       "② 云端命中（exact）：Moon River — Audrey Hepburn → C Major"},
      {"exact with title and artist exchanged", song("Audrey Hepburn", "Moon River"), kCMajor, 1.0,
       "云端精准匹配 · Moon River - Audrey Hepburn", "② 云端命中（exact）：Audrey Hepburn — Moon River → C Major"},
      {"fuzzy", song("Blackbyrd", "The Beatles"), kGMajor, 0.85, "云端模糊匹配（编辑距离 1） · Blackbird - The Beatles",
       "② 云端命中（fuzzy）：Blackbyrd — The Beatles → G Major"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The engine is reused for all cases, so the events of the previous track have to go first.
    events.clear();
    engine->handleTrack(c.track);
    const auto r = results();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].key, c.key);
    EXPECT_EQ(r[0].confidence, c.confidence);
    EXPECT_EQ(r[0].source, KeySource::cloud);
    EXPECT_EQ(r[0].detail, c.detail);
    EXPECT_EQ(engine->lastDecisionLog(), c.log);
    ASSERT_TRUE(engine->cloudMatch().has_value());
    // A confidence of 1.0 in the table also marks the case as an exact match.
    EXPECT_EQ(engine->cloudMatch()->kind, c.confidence == 1.0 ? CloudMatch::Kind::exact : CloudMatch::Kind::fuzzy);
    EXPECT_EQ(engine->lockedSource(), KeySource::cloud);
  }
}

TEST_F(KeyDecisionEngineTest, CachedKeyIsReplacedByAnAnalysisLockThatIsThenCached) {
  const SongIdentity track = song("Skyfall", "Adele");
  db.saveAuto(track, kCMajor);
  engine->handleTrack(track);
  ASSERT_EQ(results().size(), 1u);
  EXPECT_EQ(results()[0].key, kCMajor);
  EXPECT_EQ(results()[0].detail, "AI 自动缓存（命中 1 次）");

  // Estimates during the silence are taken (the cache does not lock) but dropped by the stabilizer.
  events.clear();
  // Eight estimates half a second apart cover 4 of the 6 seconds of silence. Each is answered with
  // a state change but no result, and the cached key stays current.
  for (int i = 0; i < 8; ++i) EXPECT_FALSE(estimate(kDMinor, 0.9, 0.5));
  EXPECT_EQ(events.size(), 8u);
  EXPECT_TRUE(results().empty());
  EXPECT_EQ(engine->current()->key, kCMajor);

  events.clear();
  const auto locked = lockByAnalysis(kDMinor, 0.8);
  ASSERT_TRUE(locked.has_value());
  EXPECT_EQ(locked->key, kDMinor);
  EXPECT_EQ(locked->source, KeySource::ai);
  EXPECT_DOUBLE_EQ(locked->confidence, 0.8);
  EXPECT_EQ(locked->detail, "AI 稳定输出｜窗口占比 100%｜置信度 80%");
  EXPECT_EQ(locked->timestamp, clock.now());
  // Estimates before the lock have added state events of their own, so the pair made by the lock
  // is looked for at the end of the list.
  ASSERT_GE(events.size(), 2u);
  EXPECT_TRUE(events[events.size() - 2].result.has_value()) << "result first";
  EXPECT_TRUE(events.back().state.has_value()) << "state second";
  EXPECT_EQ(events.back().state->result, locked);
  EXPECT_EQ(engine->lastDecisionLog(), "③ AI 锁定：D Minor（占比 100%）");
  EXPECT_FALSE(engine->lockedSource().has_value());

  const auto cached = db.autoRecord(SongIdentityNormalizer::key(track.title, track.artist));
  ASSERT_TRUE(cached.has_value());
  EXPECT_EQ(cached->key, kDMinor);
  // The cache keeps one record for the song: the new key replaces C Major, and the hit count goes
  // on from 1 to 2.
  EXPECT_EQ(cached->hits, 2);

  // The same song again finds the new key in the cache.
  events.clear();
  engine->handleTrack(track);
  ASSERT_EQ(results().size(), 1u);
  EXPECT_EQ(results()[0].key, kDMinor);
  EXPECT_EQ(results()[0].detail, "AI 自动缓存（命中 2 次）");
}

TEST_F(KeyDecisionEngineTest, RatioIsRoundedInTheDetailAndCutInTheDecisionText) {
  engine->handleTrack(song("Hello", "Adele"));
  // This passes the default silence of 6 seconds, so all six estimates below count.
  clock.advance(runtime::fromSeconds(6));
  // Four of six estimates (0.667): the lock comes with the sixth.
  estimate(kAMinor, 0.8, 0.5);
  estimate(kCMajor, 0.8, 0.5);
  estimate(kAMinor, 0.8, 0.5);
  estimate(kCMajor, 0.8, 0.5);
  estimate(kAMinor, 0.8, 0.5);
  // After five estimates A Minor has 3 of 5, or 60 percent; the sixth makes it 4 of 6. The detail
  // rounds 66.7 to 67, and the decision text cuts it to 66.
  ASSERT_TRUE(estimate(kAMinor, 0.8, 0.5));
  EXPECT_EQ(results().back().detail, "AI 稳定输出｜窗口占比 67%｜置信度 80%");
  EXPECT_EQ(engine->lastDecisionLog(), "③ AI 锁定：A Minor（占比 66%）");
}

TEST_F(KeyDecisionEngineTest, SourceLockedEngineIgnoresEstimatesSilently) {
  const SongIdentity track = song("Hallelujah", "Leonard Cohen");
  db.saveManual(track, kCMajor);
  engine->handleTrack(track);
  // Ten seconds are more than the startup silence, so it is the manual lock and not the silence
  // that keeps the estimates out.
  clock.advance(runtime::fromSeconds(10));

  events.clear();
  for (int i = 0; i < 10; ++i) EXPECT_FALSE(estimate(kDMinor, 0.95, 0.5));
  // Not even a state change is reported, unlike estimates dropped during the silence, which report
  // one each.
  EXPECT_TRUE(events.empty());
  EXPECT_EQ(engine->snapshot().stabilizer.sampleCount, 0) << "estimates never reach the stabilizer";

  // The same holds after a cloud hit and after a manual correction of an undecided song.
  db.upsertCloud({cloudRow("rec9", "Creep", "Radiohead", kGMajor)});
  engine->handleTrack(song("Creep", "Radiohead"));
  engine->handleTrack(song("Unknown", "Nobody"));
  engine->manualCorrect(kEbMajor);
  events.clear();
  // The silence begun by the last handleTrack is over after this, so only the correction's lock
  // can stop the estimates.
  clock.advance(runtime::fromSeconds(10));
  for (int i = 0; i < 10; ++i) EXPECT_FALSE(estimate(kDMinor, 0.95, 0.5));
  EXPECT_TRUE(events.empty());
}

TEST_F(KeyDecisionEngineTest, ManualCorrectionWithAndWithoutSongInformation) {
  const SongIdentity track = song("Wonderwall", "Oasis");
  const std::string songKey = SongIdentityNormalizer::key(track.title, track.artist);
  engine->handleTrack(track);
  // An analysis lock in progress is cleared by the correction.
  ASSERT_TRUE(lockByAnalysis(kDMinor).has_value());
  ASSERT_EQ(engine->stabilizer().lockedKey(), kDMinor);

  events.clear();
  // manualCorrect returns a reason only when the database refuses the record. nullopt means either
  // stored or nothing to store, and the result's detail tells the two apart.
  EXPECT_EQ(engine->manualCorrect(kEbMajor), std::nullopt) << "stored";
  ASSERT_EQ(events.size(), 2u);
  ASSERT_TRUE(events[0].result.has_value());
  const KeyResult r = *events[0].result;
  EXPECT_EQ(r.key, kEbMajor);
  EXPECT_EQ(r.confidence, 1.0);
  EXPECT_EQ(r.source, KeySource::manual);
  EXPECT_EQ(r.detail, "已写入本地 SQLite · " + songKey);
  EXPECT_EQ(engine->lastDecisionLog(), "手动更正并写库：Wonderwall — Oasis → E♭ Major");
  // A correction stays in the state as the current result, unlike a manual or cloud answer found
  // by handleTrack, which is delivered but left out of the state.
  EXPECT_EQ(events[1].state->result, r);
  EXPECT_EQ(events[1].state->lockedSource, KeySource::manual);
  // The stabilizer's D Minor lock must be gone, or the state would show two locked keys at once.
  EXPECT_FALSE(engine->stabilizer().lockedKey().has_value());
  ASSERT_TRUE(db.manual(songKey).has_value());
  EXPECT_EQ(db.manual(songKey)->key, kEbMajor);

  // Without a title or artist nothing is written.
  for (const std::optional<SongIdentity>& none : {std::optional<SongIdentity>{}, std::optional(song("", ""))}) {
    SCOPED_TRACE(none ? "empty song" : "no song");
    engine->handleTrack(none);
    events.clear();
    EXPECT_EQ(engine->manualCorrect(kGMajor), std::nullopt) << "nothing to store";
    ASSERT_EQ(results().size(), 1u);
    EXPECT_EQ(results()[0].key, kGMajor);
    EXPECT_EQ(results()[0].detail, "未识别到歌曲标识，本次更正不写库");
    EXPECT_EQ(engine->lastDecisionLog(), "手动更正（临时）：G Major（没有歌曲信息，未写库）");
    // The correction locks the engine even though nothing was stored.
    EXPECT_EQ(engine->lockedSource(), KeySource::manual);
    EXPECT_FALSE(db.manual("").has_value());
    // The one record is Wonderwall from above; neither of these corrections may add another, not
    // even under an empty song key.
    EXPECT_EQ(db.allManual().size(), 1u);
  }
}

// A database that cannot take the record (here a file of junk) must not be reported as written:
// the key still holds for this playback, and the engine says why it was not stored.
TEST_F(KeyDecisionEngineTest, ACorrectionTheDatabaseRefusesHoldsForThisPlaybackAndSaysSo) {
  testing::TempDir damagedDir("kadenzo-damaged");
  // The temporary stream is closed at the end of this statement, so the junk is on disk before the
  // database opens the file.
  std::ofstream(damagedDir.path() / "kadenzo.sqlite", std::ios::binary) << std::string(8192, 'x');
  KeyDatabase damaged(damagedDir.path(), clock);
  // The junk file does not make the constructor throw. The engine's reason is the database's own
  // last error behind a fixed prefix.
  const std::string reason = "数据库不可用：" + damaged.lastError().value_or("?");
  KeyDecisionEngine onDamaged(damaged, KeyStabilizer(), clock);
  std::vector<KeyResult> delivered;
  onDamaged.onResult = [&delivered](const KeyResult& r) { delivered.push_back(r); };
  const SongIdentity track = song("Wonderwall", "Oasis");
  onDamaged.handleTrack(track);

  EXPECT_EQ(onDamaged.manualCorrect(kEbMajor), reason);
  // Only the correction delivers a result; handleTrack finds no record in the damaged database and
  // goes on without an error.
  ASSERT_EQ(delivered.size(), 1u);
  EXPECT_EQ(delivered[0].key, kEbMajor);
  EXPECT_EQ(delivered[0].source, KeySource::manual);
  EXPECT_EQ(delivered[0].detail, "本地 SQLite 写入失败（" + reason + "），本次更正只对本次播放生效");
  EXPECT_EQ(onDamaged.lastDecisionLog(),
            "手动更正（临时）：Wonderwall — Oasis → E♭ Major（写库失败：" + reason + "）");
  EXPECT_EQ(onDamaged.lockedSource(), KeySource::manual) << "analysis does not override it during this song";
  EXPECT_FALSE(damaged.manual(SongIdentityNormalizer::key(track.title, track.artist)).has_value());
}

// An analysis lock the database cannot cache still decides the key, and the log says why it was
// not kept.
TEST_F(KeyDecisionEngineTest, AnAnalysisLockTheDatabaseRefusesIsDeliveredAndLogged) {
  testing::TempDir damagedDir("kadenzo-damaged");
  std::ofstream(damagedDir.path() / "kadenzo.sqlite", std::ios::binary) << std::string(8192, 'x');
  KeyDatabase damaged(damagedDir.path(), clock);
  // Replacing the fixture's engine lets estimate and lockByAnalysis work on the damaged database.
  engine.emplace(damaged, KeyStabilizer(), clock);
  // The new engine starts without callbacks, and lockByAnalysis reads its result from the recorded
  // events, so onResult has to be attached again. onStateChange stays unset, which the engine must
  // tolerate.
  engine->onResult = [this](const KeyResult& r) { events.push_back({r, std::nullopt}); };
  std::vector<std::string> logged;
  engine->onLog = [&logged](const std::string& line) { logged.push_back(line); };
  engine->handleTrack(song("Wonderwall", "Oasis"));

  const auto locked = lockByAnalysis(kGMajor);
  ASSERT_TRUE(locked);
  EXPECT_EQ(locked->key, kGMajor);
  // The comparison covers the whole log, so the failed save must add exactly one line and the
  // steps before it none.
  EXPECT_EQ(logged, std::vector<std::string>{"⚠️ AI 锁定的基调未能写入本地缓存：数据库不可用：" +
                                             damaged.lastError().value_or("?")});
}

TEST_F(KeyDecisionEngineTest, NoTrackReportsOnlyTheState) {
  engine->handleTrack(song("Creep", "Radiohead"));
  events.clear();
  engine->handleTrack(std::nullopt);
  ASSERT_EQ(events.size(), 1u);
  ASSERT_TRUE(events[0].state.has_value());
  EXPECT_FALSE(events[0].state->track.has_value());
  EXPECT_FALSE(events[0].state->result.has_value());
  EXPECT_EQ(events[0].state->lastDecisionLog, "没有可识别的歌曲：AI 只在有曲目信息时才会锁定基调");
  // The silence starts again at its full default length even when there is no track.
  EXPECT_DOUBLE_EQ(events[0].state->stabilizer.silenceRemaining, 6.0);
}

TEST_F(KeyDecisionEngineTest, AnalysisLockWithoutSongInformationIsDeliveredButNotCached) {
  // No song and a song with empty title and artist must behave alike: the analysis still locks,
  // but there is nothing to file the key under, so the cache stays empty.
  for (const std::optional<SongIdentity>& none : {std::optional<SongIdentity>{}, std::optional(song("", ""))}) {
    SCOPED_TRACE(none ? "empty song" : "no song");
    engine->handleTrack(none);
    const auto locked = lockByAnalysis(kAMinor);
    ASSERT_TRUE(locked.has_value());
    EXPECT_EQ(locked->key, kAMinor);
    EXPECT_TRUE(db.allAuto().empty());
  }
}

// The seconds are cut, not rounded, so 6.9 shows as 6 and 0.5 as 0. A value like 1e300 fits no
// integer type and converting it to one would be undefined, so it appears in exponent form.
TEST_F(KeyDecisionEngineTest, SilenceIsShownAsAWholeNumber) {
  const struct {
    double silence;
    const char* expected;
  } cases[] = {{6.0, "6"}, {6.9, "6"}, {0.5, "0"}, {15, "15"}, {1e300, "1e+300"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.silence);
    StabilizerConfig config;
    config.startupSilenceSeconds = c.silence;
    // The new length has to be set before handleTrack, which writes it into the decision text.
    engine->stabilizer().setConfig(config);
    engine->handleTrack(song("Nothing", "Known"));
    EXPECT_EQ(engine->lastDecisionLog(), std::string("③ 前两级未命中，启动 AI 实时分析（静默 ") + c.expected + " 秒）");
  }
}

}  // namespace
}  // namespace kadenzo
