/*
 * Checks the settings layer against a real file on disk, with a fake credential store beside it.
 * Tests either plant raw values through the backend and read them back through the store's typed
 * getters, or call the setters and inspect what the backend, the file and the credential store
 * then hold. Backend and store are created on first use, and creating the store runs the
 * migration, so whatever a migration should see has to be planted before store() is called. The
 * clock, the credentials and the built-in texts belong to the fixture and live on across reopen().
 * The last test needs no fixture and covers the text form of a rectangle.
 */
#include "persistence/SettingsStore.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <limits>

#include "platform/linux/FileSettingsBackend.h"
#include "runtime/ManualClock.h"
#include "support/FakeCredentialStore.h"
#include "support/FileText.h"
#include "support/TempDir.h"

namespace kadenzo {
namespace {

using Json = nlohmann::json;

// A store over the real settings file in a temporary configuration folder; reopen() starts a new
// "run" on the same file.
class SettingsStoreTest : public ::testing::Test {
 protected:
  // config is a member, so the folder is already there when this body runs. The variable holds for
  // the whole process, which is why the destructor takes it away again.
  SettingsStoreTest() { setenv("XDG_CONFIG_HOME", config.path().c_str(), 1); }
  ~SettingsStoreTest() override { unsetenv("XDG_CONFIG_HOME"); }

  // The backend of the next run, to plant values before its store migrates them.
  platform::FileSettingsBackend& backend() {
    // Created on demand, so that a test can delete the file after reopen() and the next backend
    // starts without it. Later calls return the same object until reopen() drops it.
    if (!backend_) backend_ = std::make_unique<platform::FileSettingsBackend>(file(), clock);
    return *backend_;
  }
  SettingsStore& store() {
    // Goes through backend(), so values planted earlier in the same run are seen by the migration.
    // The same credentials object is passed in every run, so a secret saved in one run is still
    // there in the next.
    if (!store_) store_ = std::make_unique<SettingsStore>(backend(), credentials, builtin);
    return *store_;
  }
  void reopen() {
    // The store goes first because it was built on the backend. References that store() or
    // backend() returned before this call dangle afterwards, so a test has to fetch them again.
    store_.reset();
    backend_.reset();
  }
  std::filesystem::path file() const { return config.path() / "kadenzo" / "settings.json"; }
  void plant(std::string_view key, SettingsValue value) { backend().setValue(key, std::move(value)); }
  // Documents are stored as bytes, not as a text value. The same JSON planted as a text counts as
  // unreadable, which one of the mapping cases below relies on.
  void plantDocument(std::string_view key, const std::string& json) { plant(key, SettingsValue::bytes(json)); }
  // Gives the stored bytes unchanged, so tests can compare exact JSON text. An absent key and a
  // value of another type both come back as none; where that difference matters, compare
  // backend().value() instead.
  std::optional<std::string> documentText(std::string_view key) {
    const auto v = backend().value(key);
    if (!v) return std::nullopt;
    const auto* bytes = std::get_if<SettingsValue::Bytes>(&v->value);
    if (bytes == nullptr) return std::nullopt;
    return std::string(bytes->data.begin(), bytes->data.end());
  }

  // These members are declared before backend_ and store_, so they are built earlier and destroyed
  // later than the two objects that are given them.
  testing::TempDir config{"kadenzo-xdg-config"};
  runtime::ManualClock clock;
  testing::FakeCredentialStore credentials;
  const FeishuBuiltinTexts builtin{"cli_0123456789abcdef", "Builtin0Secret0Of0Thirty0Two0Chr",
                                   "https://tenant.example.com/wiki/Node?table=tblAbCdEf012345&view=vewAbCdEfG",
                                   "tblAbCdEf0123456"};

 private:
  // Declared before store_, so that the implicit destruction at the end of a test takes the store
  // down first, the same order as in reopen().
  std::unique_ptr<platform::FileSettingsBackend> backend_;
  std::unique_ptr<SettingsStore> store_;
};

TEST_F(SettingsStoreTest, AFreshProfileReadsTheDefaultsAndIsMigrated) {
  SettingsStore& s = store();
  EXPECT_EQ(s.mapping(), MIDIMapping::defaultMapping());
  EXPECT_EQ(s.stabilizerConfig(), StabilizerConfig{});
  EXPECT_EQ(s.intensity(), 65.0);
  EXPECT_EQ(s.opacity(), 0.94);
  EXPECT_EQ(s.detectionMode(), DetectionMode::player);
  EXPECT_TRUE(s.isAlwaysOnTop());
  EXPECT_TRUE(s.isFloatingVisible());
  EXPECT_FALSE(s.demoMode());
  EXPECT_FALSE(s.broadcastAllChannels());
  EXPECT_EQ(s.floatingFrame(), std::nullopt);
  EXPECT_EQ(s.feishuConfig(),
            (FeishuConfig{builtin.appID, builtin.appSecret, builtin.link, builtin.tableID, true}));
  // The two getters answer different questions: feishuConfig() fills gaps with the built-in
  // values, while feishuOverrides() shows only what the user changed, here nothing. Automatic sync
  // is on by default in both.
  EXPECT_EQ(s.feishuOverrides(), (FeishuConfig{"", "", "", "", true}));

  // The migration wrote the default mapping and the version, readable by a person.
  EXPECT_EQ(backend().value(SettingsKeys::schemaVersion), SettingsValue{std::int64_t{6}});
  EXPECT_EQ(documentText(SettingsKeys::mapping), MIDIMapping::defaultMapping().toJsonText());
  // Written out first, because the next checks read the file itself and not the backend's view of
  // it.
  backend().flush();
  const std::string text = testing::fileText(file());
  EXPECT_NE(text.find("\"pzk.schema.version\": 6"), std::string::npos) << text;
  EXPECT_NE(text.find("virtualSourceName"), std::string::npos) << text;
}

TEST_F(SettingsStoreTest, SettingsSurviveARestartWithTheirTypes) {
  MIDIMapping mapping;
  mapping.macro.rootCC = 30;
  mapping.macro.rootOverrides = {{"3", 40}};
  mapping.virtualSourceName = "Stage Left";
  StabilizerConfig stabilizer;
  stabilizer.windowSeconds = 8.5;
  stabilizer.minSamplesForLock = 4;
  {
    // Every value set on its own below differs from what a fresh profile reads, for example 50
    // against 65 for the intensity and false against true for the always-on-top flag. A setting
    // lost in the restart would therefore show up as its default.
    SettingsStore& s = store();
    s.setMapping(mapping);
    s.setStabilizerConfig(stabilizer);
    s.setIntensity(50);
    s.setOpacity(0.8);
    s.setDetectionMode(DetectionMode::liveAI);
    s.setAlwaysOnTop(false);
    s.setFloatingVisible(false);
    s.setDemoMode(true);
    s.setBroadcastAllChannels(true);
    s.setFloatingFrame(Rect{10, 20.5, 328, 150});
  }
  // No flush() comes before this: the setters and the teardown of the backend have to be enough to
  // get the values into the file.
  reopen();
  SettingsStore& s = store();
  EXPECT_EQ(s.mapping(), mapping);
  EXPECT_EQ(s.stabilizerConfig(), stabilizer);
  EXPECT_EQ(s.intensity(), 50.0);
  EXPECT_EQ(s.opacity(), 0.8);
  EXPECT_EQ(s.detectionMode(), DetectionMode::liveAI);
  EXPECT_FALSE(s.isAlwaysOnTop());
  EXPECT_FALSE(s.isFloatingVisible());
  EXPECT_TRUE(s.demoMode());
  EXPECT_TRUE(s.broadcastAllChannels());
  EXPECT_EQ(s.floatingFrame(), (Rect{10, 20.5, 328, 150}));

  // Stored types: doubles stay doubles (also whole ones), flags booleans, the mode and frame texts.
  EXPECT_EQ(backend().value(SettingsKeys::intensity), SettingsValue{50.0});
  EXPECT_EQ(backend().value(SettingsKeys::demoMode), SettingsValue{true});
  EXPECT_EQ(backend().value(SettingsKeys::detectionMode), SettingsValue{std::string("liveAI")});
  EXPECT_EQ(backend().value(SettingsKeys::floatingFrame), SettingsValue{std::string("{{10, 20.5}, {328, 150}}")});
  EXPECT_EQ(documentText(SettingsKeys::stabilizer), stabilizer.toJsonText());

  // A value that cannot be encoded stores nothing; the document before it stays readable.
  for (const double bad : {std::nan(""), std::numeric_limits<double>::infinity()}) {
    StabilizerConfig unencodable = stabilizer;
    unencodable.switchHoldSeconds = bad;
    s.setStabilizerConfig(unencodable);
    EXPECT_EQ(documentText(SettingsKeys::stabilizer), stabilizer.toJsonText());
    EXPECT_EQ(s.stabilizerConfig(), stabilizer);
  }

  // Clearing the frame removes the key altogether; no empty text is left behind.
  s.setFloatingFrame(std::nullopt);
  EXPECT_EQ(backend().value(SettingsKeys::floatingFrame), std::nullopt);
}

// The two settings differ in where the limits apply. Intensity is limited to 0 to 100 only when
// written: a planted 150 reads as 150, but setIntensity(150) stores 100. Opacity is limited to
// 0.35 to 1 both ways: a planted 0.2 reads as 0.35, and setOpacity(0.1) stores 0.35.
TEST_F(SettingsStoreTest, NumbersAreClampedWhereTheSettingSaysSo) {
  SettingsStore& s = store();
  const struct {
    const char* name;
    std::string_view key;
    std::optional<SettingsValue> stored;
    // A pointer to the getter, so that one loop can check both settings. Integers are accepted as
    // numbers, whereas a text such as "80" or a flag gives the setting's default, 65 for the
    // intensity.
    double (SettingsStore::*read)() const;
    double expected;
  } reads[] = {
      {"intensity 150 reads unclamped", SettingsKeys::intensity, SettingsValue{150.0}, &SettingsStore::intensity, 150},
      {"intensity as an integer", SettingsKeys::intensity, SettingsValue{std::int64_t{80}}, &SettingsStore::intensity, 80},
      {"intensity as a text", SettingsKeys::intensity, SettingsValue{std::string("80")}, &SettingsStore::intensity, 65},
      {"intensity as a flag", SettingsKeys::intensity, SettingsValue{true}, &SettingsStore::intensity, 65},
      {"opacity 0.2 reads 0.35", SettingsKeys::opacity, SettingsValue{0.2}, &SettingsStore::opacity, 0.35},
      {"opacity 1.5 reads 1.0", SettingsKeys::opacity, SettingsValue{1.5}, &SettingsStore::opacity, 1.0},
      {"opacity of another type", SettingsKeys::opacity, SettingsValue{SettingsValue::Other{"{\"date\":1}"}},
       &SettingsStore::opacity, 0.94},
  };
  for (const auto& c : reads) {
    SCOPED_TRACE(c.name);
    // Planting bypasses the setters and their limits. It also happens while the store is in use,
    // so the getter has to look at the backend on each call; a value cached in the store would
    // fail here.
    plant(c.key, *c.stored);
    EXPECT_EQ((s.*c.read)(), c.expected);
  }

  const struct {
    const char* name;
    void (SettingsStore::*write)(double);
    double value;
    std::string_view key;
    double stored;
  } writes[] = {
      {"intensity 150 stores 100", &SettingsStore::setIntensity, 150, SettingsKeys::intensity, 100},
      {"intensity -5 stores 0", &SettingsStore::setIntensity, -5, SettingsKeys::intensity, 0},
      {"opacity 0.1 stores 0.35", &SettingsStore::setOpacity, 0.1, SettingsKeys::opacity, 0.35},
      {"opacity 2 stores 1", &SettingsStore::setOpacity, 2, SettingsKeys::opacity, 1},
  };
  for (const auto& c : writes) {
    SCOPED_TRACE(c.name);
    (s.*c.write)(c.value);
    // Compares with a double, so a whole number such as 100 must not turn into a stored integer.
    EXPECT_EQ(backend().value(c.key), SettingsValue{c.stored});
  }
}

// Numbers are true unless they are zero. In a text, leading blanks, a sign and zeros are skipped
// and the next character decides: " \t+0007" arrives at 7 and is true, "000" arrives at nothing
// and is false. Dates, bytes and absent values are not read as flags at all and leave the default
// in place.
TEST_F(SettingsStoreTest, FlagsFollowTheBooleanReadingRule) {
  SettingsStore& s = store();
  const struct {
    const char* name;
    std::optional<SettingsValue> stored;
    std::optional<bool> expected;  // none: the flag's default
  } cases[] = {
      {"true", SettingsValue{true}, true},
      {"false", SettingsValue{false}, false},
      {"integer 0", SettingsValue{std::int64_t{0}}, false},
      {"integer -3", SettingsValue{std::int64_t{-3}}, true},
      {"double 0.5", SettingsValue{0.5}, true},
      {"double 0", SettingsValue{0.0}, false},
      {"Yes", SettingsValue{std::string("Yes")}, true},
      {"y", SettingsValue{std::string("y")}, true},
      {"TRUE", SettingsValue{std::string("TRUE")}, true},
      {"1", SettingsValue{std::string("1")}, true},
      {"blanks, sign and zeros before 7", SettingsValue{std::string(" \t+0007")}, true},
      {"-09", SettingsValue{std::string("-09")}, true},
      {"No", SettingsValue{std::string("No")}, false},
      {"0", SettingsValue{std::string("0")}, false},
      {"000", SettingsValue{std::string("000")}, false},
      {"empty text", SettingsValue{std::string()}, false},
      {"false text", SettingsValue{std::string("false")}, false},
      {"a date", SettingsValue{SettingsValue::Other{"{\"date\":\"2026-03-01T12:00:00Z\"}"}}, std::nullopt},
      {"bytes", SettingsValue::bytes("1"), std::nullopt},
      {"absent", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The two flags have opposite defaults, true and false. That tells a value that falls back to
    // the default apart from one that is read as true or false; a single flag could not show the
    // difference.
    for (const auto key : {SettingsKeys::alwaysOnTop, SettingsKeys::demoMode}) {
      if (c.stored) {
        plant(key, *c.stored);
      } else {
        // The row before this one left bytes under the key, so absence has to be produced by
        // removing it.
        backend().removeValue(key);
      }
    }
    EXPECT_EQ(s.isAlwaysOnTop(), c.expected.value_or(true));
    EXPECT_EQ(s.demoMode(), c.expected.value_or(false));
  }
}

// The comparison is case-sensitive, and whatever does not match falls back to the player,
// including a value that is not a text.
TEST_F(SettingsStoreTest, OnlyTheExactTextLiveAISelectsLiveInput) {
  SettingsStore& s = store();
  const struct {
    SettingsValue stored;
    DetectionMode expected;
  } cases[] = {
      {SettingsValue{std::string("liveAI")}, DetectionMode::liveAI},
      {SettingsValue{std::string("player")}, DetectionMode::player},
      {SettingsValue{std::string("liveai")}, DetectionMode::player},
      {SettingsValue{std::string("LIVEAI")}, DetectionMode::player},
      {SettingsValue{std::int64_t{0}}, DetectionMode::player},
  };
  for (const auto& c : cases) {
    plant(SettingsKeys::detectionMode, c.stored);
    EXPECT_EQ(s.detectionMode(), c.expected);
  }
}

// A mapping may lack top-level keys: one with only a name is the default mapping with that name.
// Inside the intensity object a missing key is fatal, and the whole mapping falls back, not just
// the intensity part.
TEST_F(SettingsStoreTest, ADocumentThatCannotBeReadGivesTheWholeDefault) {
  SettingsStore& s = store();
  MIDIMapping named;
  named.virtualSourceName = "Only Name";
  const struct {
    const char* name;
    std::string_view key;
    std::optional<SettingsValue> stored;
    bool mappingExpected;  // which document is checked
    MIDIMapping mapping;
  } cases[] = {
      {"mapping without intensity.invert", SettingsKeys::mapping,
       SettingsValue::bytes(R"({"intensity":{"ccNumber":1,"channel":1,"zeroPercentValue":0,"hundredPercentValue":1}})"),
       true, MIDIMapping::defaultMapping()},
      {"mapping with only a name", SettingsKeys::mapping, SettingsValue::bytes(R"({"virtualSourceName":"Only Name"})"),
       true, named},
      {"mapping stored as a text", SettingsKeys::mapping, SettingsValue{std::string(named.toJsonText())}, true,
       MIDIMapping::defaultMapping()},
      {"mapping that is not JSON", SettingsKeys::mapping, SettingsValue::bytes("{\"macro\":"), true,
       MIDIMapping::defaultMapping()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    plant(c.key, *c.stored);
    EXPECT_EQ(s.mapping(), c.mapping);
    // Reading repairs nothing.
    EXPECT_EQ(backend().value(c.key), c.stored);
  }
  // The stabilizer document is stricter: without bandHighHz even the stored bandLowHz of 80 is
  // given up for the default. Planting the complete text afterwards shows that the missing key was
  // the cause and not the value 80.
  StabilizerConfig partial;
  partial.bandLowHz = 80;
  Json withoutHigh = Json::parse(*partial.toJsonText());
  withoutHigh.erase("bandHighHz");
  plantDocument(SettingsKeys::stabilizer, withoutHigh.dump());
  EXPECT_EQ(s.stabilizerConfig(), StabilizerConfig{});
  plantDocument(SettingsKeys::stabilizer, *partial.toJsonText());
  EXPECT_EQ(s.stabilizerConfig(), partial);
}

// The version decides: 5, 3 or none at all leads to a migration and ends at 6, while 6 and 9 leave
// version and mapping as they are. An unreadable mapping is kept byte for byte, yet the version
// still rises to 6, so it is not tried again at the next start.
TEST_F(SettingsStoreTest, TheMigrationRunsOnceBelowVersion6) {
  const std::string oldMapping = R"({"macro":{"rootCC":30},"virtualSourceName":"Melvora Assistant"})";
  const struct {
    const char* name;
    std::optional<SettingsValue> version;
    std::optional<std::string> mapping;
    std::int64_t versionAfter;
    std::optional<std::string> mappingAfter;  // "" stands for: rewritten with every key
  } cases[] = {
      {"old name before version 6", SettingsValue{std::int64_t{5}}, oldMapping, 6, ""},
      {"old name without a version", std::nullopt, oldMapping, 6, ""},
      {"old name at version 6", SettingsValue{std::int64_t{6}}, oldMapping, 6, oldMapping},
      {"no mapping before version 6", SettingsValue{std::int64_t{3}}, std::nullopt, 6,
       MIDIMapping::defaultMapping().toJsonText()},
      {"unreadable mapping before version 6", std::nullopt, std::string("{broken"), 6, std::string("{broken")},
      {"a later version", SettingsValue{std::int64_t{9}}, std::nullopt, 9, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Drops the store and backend of the previous row before the file is deleted, so the values
    // below go into a backend created without a file.
    reopen();
    std::filesystem::remove(file());
    // Planting touches only the backend. The migration runs when store() is called after these two
    // lines, on exactly the values of this row.
    if (c.version) plant(SettingsKeys::schemaVersion, *c.version);
    if (c.mapping) plantDocument(SettingsKeys::mapping, *c.mapping);
    (void)store();

    EXPECT_EQ(backend().value(SettingsKeys::schemaVersion), SettingsValue{c.versionAfter});
    const auto after = documentText(SettingsKeys::mapping);
    // An empty text and none mean different things in this column: none says that no mapping
    // document may exist afterwards, as in the row with the later version.
    if (c.mappingAfter && c.mappingAfter->empty()) {
      // The rewritten document keeps the user's root controller 30 and takes everything else from
      // a default mapping, including the name, which replaces the old one.
      MIDIMapping expected;
      expected.macro.rootCC = 30;
      EXPECT_EQ(after, expected.toJsonText());
      EXPECT_EQ(store().mapping().virtualSourceName, "Kadenzo");
    } else {
      EXPECT_EQ(after, c.mappingAfter);
    }
  }
}

// The move needs bytes under the old key and no bytes under the new one. Even "{}" counts as a
// document under the new key and blocks the move, while a text there is overwritten.
TEST_F(SettingsStoreTest, TheOldCloudDocumentMovesToItsNewKey) {
  const std::string old = R"({"appID":"a","appSecret":"","link":"l","tableID":"t","autoSyncOnLaunch":false})";
  const struct {
    const char* name;
    std::optional<SettingsValue> current;
    SettingsValue legacy;
    bool moves;
  } cases[] = {
      {"only the old document", std::nullopt, SettingsValue::bytes(old), true},
      {"both documents", SettingsValue::bytes("{}"), SettingsValue::bytes(old), false},
      {"the old key holds no document", std::nullopt, SettingsValue{std::string(old)}, false},
      {"the new key holds a text", SettingsValue{std::string("x")}, SettingsValue::bytes(old), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    reopen();
    std::filesystem::remove(file());
    // At version 6 the mapping migration has nothing to do, so this shows that the move does not
    // depend on the version. The check after the loop covers a profile without a version.
    plant(SettingsKeys::schemaVersion, SettingsValue{std::int64_t{6}});
    if (c.current) plant(SettingsKeys::feishu, *c.current);
    plant(SettingsKeys::legacyCloud, c.legacy);
    (void)store();
    if (c.moves) {
      // The bytes are moved unchanged and the old key is removed, so the next start finds nothing
      // left to move.
      EXPECT_EQ(backend().value(SettingsKeys::feishu), c.legacy);
      EXPECT_EQ(backend().value(SettingsKeys::legacyCloud), std::nullopt);
    } else {
      EXPECT_EQ(backend().value(SettingsKeys::feishu), c.current);
      EXPECT_EQ(backend().value(SettingsKeys::legacyCloud), c.legacy);
    }
  }
  reopen();
  std::filesystem::remove(file());
  plant(SettingsKeys::legacyCloud, SettingsValue::bytes(old));
  EXPECT_EQ(store().feishuOverrides(), (FeishuConfig{"a", "", "l", "t", false}));
}

TEST_F(SettingsStoreTest, BuiltInCloudValuesReadAsBuiltInAndAsNoOverride) {
  SettingsStore& s = store();
  // The padded link shows how the getters differ. feishuOverrides() ignores the surrounding blanks
  // when it compares with the built-in link and so reports no override, but feishuConfig() returns
  // the stored text with its blanks. An empty link becomes the built-in one.
  for (const std::string& storedLink : {builtin.link, std::string(), "  " + builtin.link + "\n"}) {
    SCOPED_TRACE("stored link '" + storedLink + "'");
    plantDocument(SettingsKeys::feishu, FeishuConfig{"", "", storedLink, "tblMine", false}.toJsonText());
    EXPECT_EQ(s.feishuConfig(),
              (FeishuConfig{builtin.appID, builtin.appSecret, storedLink.empty() ? builtin.link : storedLink, "tblMine",
                            false}));
    EXPECT_EQ(s.feishuOverrides(), (FeishuConfig{"", "", "", "tblMine", false}));
  }
  // Every key is needed: without autoSyncOnLaunch the document is not there at all.
  Json partial = Json::parse(FeishuConfig{"mine", "", "", "", false}.toJsonText());
  partial.erase("autoSyncOnLaunch");
  plantDocument(SettingsKeys::feishu, partial.dump());
  // The stored app ID "mine" is lost with the rest of the document, and automatic sync reads as
  // its default true instead of the stored false.
  EXPECT_EQ(s.feishuConfig(), (FeishuConfig{builtin.appID, builtin.appSecret, builtin.link, builtin.tableID, true}));
  EXPECT_EQ(s.feishuOverrides(), (FeishuConfig{"", "", "", "", true}));
}

TEST_F(SettingsStoreTest, TheAppSecretLivesInTheCredentialStoreOnly) {
  SettingsStore& s = store();
  // One call is split over two places: the secret goes to the credential store and the document
  // keeps an empty text for it. The link equals the built-in one, so it is stored empty too.
  s.setFeishuOverrides(FeishuConfig{"cli_mine", "MySecretValue", builtin.link, "", true});
  EXPECT_EQ(credentials.items.at(std::string(SettingsKeys::appSecretItem)), "MySecretValue");
  EXPECT_EQ(Json::parse(*documentText(SettingsKeys::feishu)).at("appSecret"), "");
  EXPECT_EQ(Json::parse(*documentText(SettingsKeys::feishu)).at("link"), "");
  backend().flush();
  EXPECT_EQ(testing::fileText(file()).find("MySecretValue"), std::string::npos);
  EXPECT_EQ(s.feishuOverrides(), (FeishuConfig{"cli_mine", "MySecretValue", "", "", true}));
  EXPECT_EQ(s.feishuConfig(), (FeishuConfig{"cli_mine", "MySecretValue", builtin.link, builtin.tableID, true}));

  // Restoring: the overrides go (an empty secret removes the item), then the effective
  // configuration is stored whole, with the built-in secret in the credential store.
  s.setFeishuOverrides(FeishuConfig{"", "", "", "", true});
  EXPECT_FALSE(credentials.items.contains(std::string(SettingsKeys::appSecretItem)));
  // The argument is read in full before anything is stored, so it carries the built-in values. The
  // app ID is then written out as it is, yet feishuOverrides() still reports nothing, because it
  // compares stored values with the built-in ones.
  s.setFeishuConfig(s.feishuConfig());
  EXPECT_EQ(credentials.items.at(std::string(SettingsKeys::appSecretItem)), builtin.appSecret);
  EXPECT_EQ(Json::parse(*documentText(SettingsKeys::feishu)).at("appSecret"), "");
  EXPECT_EQ(Json::parse(*documentText(SettingsKeys::feishu)).at("appID"), builtin.appID);
  EXPECT_EQ(s.feishuOverrides(), (FeishuConfig{"", "", "", "", true}));
  EXPECT_EQ(s.feishuConfig().appSecret, builtin.appSecret);
  backend().flush();
  EXPECT_EQ(testing::fileText(file()).find(builtin.appSecret), std::string::npos);
}

TEST_F(SettingsStoreTest, ADocumentFromBeforeTheCredentialStoreKeepsItsSecret) {
  SettingsStore& s = store();
  credentials.items[std::string(SettingsKeys::appSecretItem)] = "from the credential store";
  credentials.calls.clear();
  // Planted directly, because setFeishuOverrides() would move the secret out of the document. A
  // secret in the document wins over the item in the credential store, which is not even asked.
  plantDocument(SettingsKeys::feishu, FeishuConfig{"", "OldSecret", "", "", true}.toJsonText());
  EXPECT_EQ(s.feishuConfig().appSecret, "OldSecret");
  EXPECT_EQ(s.feishuOverrides().appSecret, "OldSecret");
  EXPECT_TRUE(credentials.calls.empty());
}

// Whether a start should find a secret of the user's in the credential store, told without asking
// it: what this version recorded, else (settings of an earlier version) the stored document.
TEST_F(SettingsStoreTest, ASecretIsExpectedWhenOneWasSaved) {
  const struct {
    const char* name;
    // A row either saves through the store, which records whether there is a secret, or plants a
    // raw document, which leaves no such record and forces the fallback to the document's content.
    std::function<void(SettingsStore&)> profile;
    bool expected;
  } cases[] = {
      {"a fresh profile", [](SettingsStore&) {}, false},
      {"overrides saved with a secret",
       [](SettingsStore& s) { s.setFeishuOverrides(FeishuConfig{"cli_mine", "Mine0123", "", "", true}); }, true},
      {"overrides saved without one",
       [](SettingsStore& s) { s.setFeishuOverrides(FeishuConfig{"", "", "l", "", true}); }, false},
      {"a secret saved, then cleared",
       [](SettingsStore& s) {
         s.setFeishuOverrides(FeishuConfig{"cli_mine", "Mine0123", "", "", true});
         s.setFeishuOverrides(FeishuConfig{"cli_mine", "", "", "", true});
       },
       false},
      {"a document of an earlier version with an app of the user's own",
       [&](SettingsStore&) {
         // An app ID that is not the built-in one, with no secret beside it, suggests that the
         // secret is in the credential store. With the built-in ID, or with a secret in the
         // document itself, there is nothing to look for there.
         plantDocument(SettingsKeys::feishu, FeishuConfig{"cli_mine", "", "", "", true}.toJsonText());
       },
       true},
      {"a document of an earlier version with the built-in app",
       [&](SettingsStore&) {
         plantDocument(SettingsKeys::feishu, FeishuConfig{builtin.appID, "", "l", "", true}.toJsonText());
       },
       false},
      {"a document that holds its own secret",
       [&](SettingsStore&) {
         plantDocument(SettingsKeys::feishu, FeishuConfig{"cli_mine", "Old", "", "", true}.toJsonText());
       },
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(file());
    credentials.items.clear();
    c.profile(store());
    backend().flush();
    reopen();
    SettingsStore& next = store();
    // Cleared only after the new store is built, so that the check below covers the question alone
    // and not what construction may have called.
    credentials.calls.clear();
    EXPECT_EQ(next.appSecretExpected(), c.expected);
    EXPECT_TRUE(credentials.calls.empty()) << "the credential store was asked";
    reopen();
  }
}

// A save that keeps the stored secret leaves the credential store alone; one over a document that
// holds its own secret moves that secret there.
TEST_F(SettingsStoreTest, ASaveKeepingTheSecretKeepsItWhereverItIs) {
  SettingsStore& s = store();
  s.setFeishuOverrides(FeishuConfig{"cli_mine", "Mine0123", "", "", true});
  credentials.calls.clear();
  // With keep, the empty secret in the argument means "unchanged"; without it, as in the restoring
  // step above, an empty secret removes the item.
  s.setFeishuOverrides(FeishuConfig{"cli_other", "", "l", "", true}, SettingsStore::SecretChange::keep);
  EXPECT_TRUE(credentials.calls.empty());
  EXPECT_EQ(s.feishuOverrides(), (FeishuConfig{"cli_other", "Mine0123", "l", "", true}));

  plantDocument(SettingsKeys::feishu, FeishuConfig{"cli_mine", "OldSecret", "", "", true}.toJsonText());
  // The credential store still holds Mine0123 from the first save. The document's own secret takes
  // precedence, so it replaces that item and is blanked in the document.
  s.setFeishuOverrides(FeishuConfig{"cli_mine", "", "l2", "", true}, SettingsStore::SecretChange::keep);
  EXPECT_EQ(credentials.items.at(std::string(SettingsKeys::appSecretItem)), "OldSecret");
  EXPECT_EQ(Json::parse(*documentText(SettingsKeys::feishu)).at("appSecret"), "");
  EXPECT_EQ(s.feishuOverrides(), (FeishuConfig{"cli_mine", "OldSecret", "l2", "", true}));
}

TEST(RectTextTest, TheRectangleTextForm) {
  EXPECT_EQ(rectToString({10, 20.5, 328, 150}), "{{10, 20.5}, {328, 150}}");
  EXPECT_EQ(rectToString({-12.25, 0, 0.1, 1e6}), "{{-12.25, 0}, {0.1, 1000000}}");
  // Reading is lenient: blanks are skipped, exponents are accepted (1e3 is 1000), and numbers that
  // are missing become 0. It stops at the first thing that is not a number, so "{{1, nan}, {3,
  // 4}}" yields only the 1 and the later 3 and 4 are not used.
  const struct {
    const char* text;
    Rect expected;
  } cases[] = {
      {"{{10, 20.5}, {328, 150}}", {10, 20.5, 328, 150}},
      {"{{-5,7},{1e3,2}}", {-5, 7, 1000, 2}},
      {" { { 1 , 2 } , { 3 , 4 } } ", {1, 2, 3, 4}},
      {"{{1, 2}", {1, 2, 0, 0}},
      {"", {}},
      {"garbage", {}},
      {"{{1, nan}, {3, 4}}", {1, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(rectFromString(c.text), c.expected);
  }
}

}  // namespace
}  // namespace kadenzo
