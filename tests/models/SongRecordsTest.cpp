/*
 * Song records are built directly from their fields, and the texts, identifiers and equality
 * derived from them are compared with fixed values. The last test converts each listed enumeration
 * value to its raw string and back.
 */
#include <gtest/gtest.h>

#include "models/KeyResult.h"
#include "models/Records.h"
#include "models/SongIdentity.h"
#include "models/Status.h"

namespace kadenzo {
namespace {

// The display name puts the title first, the identifier puts the artist first. With neither, the
// display name is a placeholder sentence while the identifier is empty, so a non-empty display
// name does not prove that a song is known.
TEST(SongIdentityTest, DisplayNameIdentifierAndMetadata) {
  const SongIdentity both{"blueharbor", "miralane", std::nullopt, std::nullopt};
  EXPECT_EQ(both.displayName(), "blueharbor — miralane");
  EXPECT_EQ(both.id(), "miralane_blueharbor");
  EXPECT_TRUE(both.hasUsableMetadata());

  const SongIdentity artistOnly{"", "miralane", std::nullopt, std::nullopt};
  EXPECT_EQ(artistOnly.displayName(), "miralane");
  EXPECT_EQ(artistOnly.id(), "miralane");

  const SongIdentity titleOnly{"blueharbor", "", std::nullopt, std::nullopt};
  EXPECT_EQ(titleOnly.displayName(), "blueharbor");

  const SongIdentity none{};
  EXPECT_EQ(none.displayName(), "未识别到歌曲 / 音源");
  EXPECT_FALSE(none.hasUsableMetadata());
  EXPECT_EQ(none.id(), "");
}

TEST(SongIdentityTest, EqualityCoversEveryFieldButTheIdentifierDoesNot) {
  const SongIdentity a{"blueharbor", "miralane", std::string("org.player"), std::string("Blue Harbor")};
  SongIdentity otherBundle = a;
  otherBundle.sourceBundleID = std::nullopt;
  SongIdentity otherRaw = a;
  otherRaw.rawTitle = std::string("Blue Harbor (Live)");
  EXPECT_NE(a, otherBundle);
  EXPECT_NE(a, otherRaw);
  EXPECT_EQ(a.id(), otherBundle.id());
  EXPECT_EQ(a.id(), otherRaw.id());
  EXPECT_EQ(a, SongIdentity(a));
  // Hashes of unequal values may collide in general. These two differ in rawTitle alone, so this
  // holds only while the hash takes that field in.
  EXPECT_NE(std::hash<SongIdentity>{}(a), std::hash<SongIdentity>{}(otherRaw));
}

TEST(CloudMatchTest, DetailTexts) {
  CloudSong song{"rec1", "Blue Harbor", "Mira", {PitchClass::A, KeyMode::minor}, "", "mira_blueharbor"};
  // The extra parentheses protect the commas inside the braces from the macro. An exact match
  // shows no distance, a fuzzy one does.
  EXPECT_EQ((CloudMatch{song, CloudMatch::Kind::exact, 0}.detail()), "云端精准匹配");
  EXPECT_EQ((CloudMatch{song, CloudMatch::Kind::fuzzy, 1}.detail()), "云端模糊匹配（编辑距离 1）");
  EXPECT_EQ((CloudMatch{song, CloudMatch::Kind::fuzzy, 2}.detail()), "云端模糊匹配（编辑距离 2）");
  EXPECT_EQ(rawValue(CloudMatch::Kind::fuzzy), "fuzzy");
}

// Two values sharing one raw string would fail here, since the string can lead back to just one of
// them. A value left out of its kAll list is not checked.
TEST(EnumerationsTest, RawValuesRoundTrip) {
  for (KeySource s : kAllKeySources) EXPECT_EQ(keySourceFromRawValue(rawValue(s)), s);
  for (SyncStatus s : kAllSyncStatuses) EXPECT_EQ(syncStatusFromRawValue(rawValue(s)), s);
  for (DetectionMode m : kAllDetectionModes) EXPECT_EQ(detectionModeFromRawValue(rawValue(m)), m);
  for (DetectorState s : kAllDetectorStates) EXPECT_EQ(detectorStateFromRawValue(rawValue(s)), s);
  // The round trip would still pass if a string were changed on both sides, so some spellings are
  // fixed here.
  EXPECT_EQ(rawValue(SyncStatus::midiError), "midiError");
  EXPECT_EQ(rawValue(DetectionMode::liveAI), "liveAI");
  // The lookup is case-sensitive.
  EXPECT_FALSE(detectionModeFromRawValue("LiveAI"));
  EXPECT_EQ(SyncState::empty, SyncState{});
  EXPECT_EQ(SyncState::empty.cachedCount, 0);
}

}  // namespace
}  // namespace kadenzo
