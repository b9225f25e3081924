/*
 * Pins down how the settings types compute, compare and pass through JSON text. The mapping and
 * stabilizer tests cover defaults, the round trip and which incomplete or mistyped texts are
 * refused, where a refusal yields an empty optional rather than a partly filled object. The Feishu
 * tests cover how blank texts are filled from a set of built-in texts and how texts equal to those
 * are blanked again, two steps that undo each other.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>

#include "models/FeishuConfig.h"
#include "models/MIDIMapping.h"
#include "models/StabilizerConfig.h"
#include "models/TuningPluginPreset.h"

namespace kadenzo {
namespace {

// The percentage is placed on the line between the two end values, then rounded and clamped to 0
// to 127. The default ends give 82.55 at 65%, hence 83.
TEST(IntensityMappingTest, CcValue) {
  const IntensityMapping defaults;
  IntensityMapping inverted;
  inverted.invert = true;
  // The ends themselves are not clamped: 20 to 200 gives 110 at 50%, and only the 200 at 100% is
  // cut to 127.
  IntensityMapping wide;
  wide.zeroPercentValue = 20;
  wide.hundredPercentValue = 200;
  // From -50 to 50, 10% lands on -40 and becomes 0, while 75% lands on 25.
  IntensityMapping negative;
  negative.zeroPercentValue = -50;
  negative.hundredPercentValue = 50;

  const struct {
    const char* name;
    const IntensityMapping& mapping;
    double percent;
    int expected;
  } cases[] = {
      {"0%", defaults, 0, 0},           {"50% rounds 63.5 up", defaults, 50, 64},
      {"65%", defaults, 65, 83},        {"100%", defaults, 100, 127},
      {"below 0", defaults, -5, 0},     {"above 100", defaults, 150, 127},
      {"inverted 0%", inverted, 0, 127}, {"inverted 100%", inverted, 100, 0},
      {"inverted 50%", inverted, 50, 64}, {"wide 100% clamps", wide, 100, 127},
      {"wide 50%", wide, 50, 110},      {"negative end clamps to 0", negative, 10, 0},
      {"negative end 75%", negative, 75, 25}, {"NaN counts as 0", defaults, std::nan(""), 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.mapping.ccValue(c.percent), c.expected);
  }
}

TEST(MIDIMappingTest, DefaultsAndPresets) {
  const MIDIMapping& m = MIDIMapping::defaultMapping();
  // The shared default and a freshly built mapping must agree, since the reading tests compare
  // against the latter.
  EXPECT_EQ(m, MIDIMapping{});
  EXPECT_EQ(m.virtualSourceName, "Kadenzo");
  EXPECT_EQ(m.macro.rootCC, 20);
  EXPECT_EQ(m.macro.scaleCC, 22);
  EXPECT_EQ(m.macro.repeatGapMs, 25);
  EXPECT_EQ(m.intensity.ccNumber, 24);
  // An ASSERT, because the indexing below needs all five entries.
  ASSERT_EQ(TuningPluginPreset::all.size(), 5u);
  EXPECT_EQ(TuningPluginPreset::all[0].id, "autotunepro");
  EXPECT_EQ(TuningPluginPreset::all[3].scaleCount, 44);
  EXPECT_EQ(TuningPluginPreset::all[4].name, "Topline Vocal Tune");
}

TEST(MIDIMappingTest, RoundTripKeepsEveryField) {
  // Fields are set away from their defaults, so one lost in writing or reading would come back as
  // its default and break the equality.
  MIDIMapping m;
  m.macro.channel = 3;
  m.macro.plugin = "wavestune";
  m.macro.rootOverrides = {{"0", 5}, {"11", 120}};
  m.macro.sendScale = false;
  m.intensity.invert = true;
  m.virtualSourceName = "舞台 MIDI";
  const std::string text = m.toJsonText();
  EXPECT_NE(text.find("\"hundredPercentValue\""), std::string::npos);
  EXPECT_LT(text.find("\"intensity\""), text.find("\"macro\"")) << "keys are sorted";
  EXPECT_EQ(MIDIMapping::fromJsonText(text), m);

  // Empty values are written out rather than left out.
  const std::string empty = MIDIMapping{}.toJsonText();
  EXPECT_NE(empty.find("\"plugin\": \"\""), std::string::npos);
  EXPECT_NE(empty.find("\"rootOverrides\": {}"), std::string::npos);
}

// The two sections follow different rules. Missing or null macro fields take their defaults, but
// an intensity object, once present, must have all its fields; only a missing or null section
// takes the default. One bad value refuses the whole text.
TEST(MIDIMappingTest, ReadingRules) {
  const auto withName = [] {
    MIDIMapping m;
    m.virtualSourceName = "Stage";
    return m;
  }();
  const auto withRootCC = [] {
    MIDIMapping m;
    m.macro.rootCC = 30;
    return m;
  }();
  // 3.0 is read as the integer 3, while 1.5 is refused.
  const auto withIntegralFloat = [] {
    MIDIMapping m;
    m.macro.channel = 3;
    return m;
  }();
  // These are the default values, so the complete object reads back as a default mapping.
  const std::string intensity =
      R"("intensity": {"ccNumber": 24, "channel": 1, "zeroPercentValue": 0, "hundredPercentValue": 127, "invert": false})";

  const struct {
    const char* name;
    std::string text;
    std::optional<MIDIMapping> expected;
  } cases[] = {
      {"only a source name", R"({"virtualSourceName": "Stage"})", withName},
      {"macro with only rootCC", R"({"macro": {"rootCC": 30}})", withRootCC},
      {"nulls take defaults", R"({"macro": {"rootCC": 30, "channel": null}, "intensity": null, "virtualSourceName": null})", withRootCC},
      {"empty object", "{}", MIDIMapping{}},
      {"unknown keys ignored", R"({"macro": {"rootCC": 30, "extra": [1]}, "other": true})", withRootCC},
      {"integral float accepted", R"({"macro": {"channel": 3.0}})", withIntegralFloat},
      {"complete intensity", "{" + intensity + "}", MIDIMapping{}},
      {"intensity lacks invert",
       R"({"intensity": {"ccNumber": 24, "channel": 1, "zeroPercentValue": 0, "hundredPercentValue": 127}})", std::nullopt},
      {"intensity value null",
       R"({"intensity": {"ccNumber": null, "channel": 1, "zeroPercentValue": 0, "hundredPercentValue": 127, "invert": false}})",
       std::nullopt},
      {"fractional integer", R"({"macro": {"channel": 1.5}})", std::nullopt},
      {"text for a number", R"({"macro": {"rootCC": "20"}})", std::nullopt},
      {"number for a boolean", R"({"macro": {"sendScale": 1}})", std::nullopt},
      {"macro not an object", R"({"macro": [1, 2]})", std::nullopt},
      {"override not an integer", R"({"macro": {"rootOverrides": {"0": "x"}}})", std::nullopt},
      {"name not a text", R"({"virtualSourceName": 5})", std::nullopt},
      {"integer out of range", R"({"macro": {"rootCC": 1e30}})", std::nullopt},
      {"not JSON", "{\"macro\": ", std::nullopt},
      {"not an object", "[]", std::nullopt},
      {"invalid UTF-8", "{\"virtualSourceName\": \"\xff\"}", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(MIDIMapping::fromJsonText(c.text), c.expected);
  }
}

TEST(StabilizerConfigTest, DefaultsRoundTripAndRequiredKeys) {
  const StabilizerConfig d;
  EXPECT_EQ(d.windowSeconds, 10.0);
  EXPECT_EQ(d.minSamplesForLock, 6);
  EXPECT_EQ(d.bandHighHz, 500.0);
  StabilizerConfig c;
  c.dominanceRatio = 0.75;
  c.minSamplesForLock = 3;
  // Writing returns an optional, because a configuration holding NaN has no text.
  EXPECT_EQ(StabilizerConfig::fromJsonText(*c.toJsonText()), c);
  c.bandLowHz = std::nan("");
  EXPECT_EQ(c.toJsonText(), std::nullopt) << "JSON has no form for it";

  const std::string full = *d.toJsonText();
  std::string withoutBand = full;
  const auto at = withoutBand.find("\"bandHighHz\"");
  ASSERT_NE(at, std::string::npos);
  // Renaming the key keeps the text valid JSON, so the refusal comes from the content and not from
  // the syntax.
  withoutBand.replace(at, std::string("\"bandHighHz\"").size(), "\"bandHighHzX\"");
  EXPECT_FALSE(StabilizerConfig::fromJsonText(withoutBand));

  // Integers are fine for doubles; a fraction is not fine for the sample count.
  EXPECT_TRUE(StabilizerConfig::fromJsonText(
      R"({"windowSeconds": 10, "dominanceRatio": 1, "minConfidence": 0, "minSamplesForLock": 6, "switchHoldSeconds": 3,
          "switchConfidenceMargin": 0, "startupSilenceSeconds": 6, "bandLowHz": 60, "bandHighHz": 500})"));
  EXPECT_FALSE(StabilizerConfig::fromJsonText(
      R"({"windowSeconds": 10, "dominanceRatio": 1, "minConfidence": 0, "minSamplesForLock": 6.5, "switchHoldSeconds": 3,
          "switchConfidenceMargin": 0, "startupSilenceSeconds": 6, "bandLowHz": 60, "bandHighHz": 500})"));
}

// The built-in texts are passed in explicitly, so filling and blanking can be checked without
// relying on the deployment's own.
class FeishuConfigTest : public ::testing::Test {
 protected:
  const FeishuBuiltinTexts builtin{"cli_0123456789abcdef", "BuiltinSecret0123456789abcdefABCD",
                                   "https://tenant.example/wiki/node?table=tbl&view=vew", "tblABCDEFGHIJKLM"};
  FeishuConfig builtinConfig() const {
    FeishuConfig c;
    c.appID = builtin.appID;
    c.appSecret = builtin.appSecret;
    c.link = builtin.link;
    c.tableID = builtin.tableID;
    // The default is true, so false shows that the flag is carried through and not set anew.
    c.autoSyncOnLaunch = false;
    return c;
  }
};

TEST_F(FeishuConfigTest, NormalizedFillsBlanksAndKeepsOthersUntrimmed) {
  // Blank means nothing but whitespace, a newline included. Any other text is kept exactly, down
  // to the trailing space of the link.
  FeishuConfig c = builtinConfig();
  c.appSecret = "   ";
  c.link = "https://other.example/base/x ";
  c.appID = "\n";
  c.tableID = "tblOwn";
  const FeishuConfig n = c.normalized(builtin);
  EXPECT_EQ(n.appSecret, builtin.appSecret);
  EXPECT_EQ(n.appID, builtin.appID);
  EXPECT_EQ(n.link, "https://other.example/base/x ");
  EXPECT_EQ(n.tableID, "tblOwn");
  EXPECT_FALSE(n.autoSyncOnLaunch);
}

TEST_F(FeishuConfigTest, StrippingBuiltinBlanksTextsEqualToTheBuiltIns) {
  const FeishuConfig stripped = builtinConfig().strippingBuiltin(builtin);
  EXPECT_EQ(stripped.appID, "");
  EXPECT_EQ(stripped.appSecret, "");
  EXPECT_EQ(stripped.link, "");
  EXPECT_EQ(stripped.tableID, "");
  EXPECT_FALSE(stripped.autoSyncOnLaunch);

  FeishuConfig padded = builtinConfig();
  // The comparison ignores surrounding spaces, so a padded copy of the built-in text is blanked as
  // well.
  padded.tableID = "  " + builtin.tableID + " ";
  padded.appID = "cli_other";
  const FeishuConfig s = padded.strippingBuiltin(builtin);
  EXPECT_EQ(s.tableID, "");
  EXPECT_EQ(s.appID, "cli_other");
  // Filling the blank restores the built-in text without the padding.
  EXPECT_EQ(s.normalized(builtin).tableID, builtin.tableID);
}

TEST_F(FeishuConfigTest, StoredFormNeedsAllFiveKeys) {
  const FeishuConfig c = builtinConfig();
  EXPECT_EQ(FeishuConfig::fromJsonText(c.toJsonText()), c);
  // Only autoSyncOnLaunch is missing, and that is enough for a refusal; unlike in the mapping, no
  // default steps in.
  EXPECT_FALSE(FeishuConfig::fromJsonText(R"({"appID": "", "appSecret": "", "link": "", "tableID": ""})"));
  EXPECT_FALSE(FeishuConfig::fromJsonText(
      R"({"appID": "", "appSecret": "", "link": "", "tableID": "", "autoSyncOnLaunch": "yes"})"));
  // Empty and blank texts are valid in the stored form. Reading does not fill them in, so the
  // single space of the link survives until normalized() is called.
  const auto blanks = FeishuConfig::fromJsonText(
      R"({"appID": "", "appSecret": "", "link": " ", "tableID": "", "autoSyncOnLaunch": true})");
  ASSERT_TRUE(blanks);
  EXPECT_EQ(blanks->link, " ");
}

TEST_F(FeishuConfigTest, DefaultConfigurationHoldsTheDeploymentTexts) {
  const FeishuConfig c;
  EXPECT_EQ(c.appID, FeishuBuiltinTexts::deployment().appID);
  EXPECT_EQ(c.tableID, FeishuBuiltinTexts::deployment().tableID);
  EXPECT_TRUE(c.autoSyncOnLaunch);
  // The defaults have no blanks left to fill, so normalizing changes nothing.
  EXPECT_EQ(c.normalized(), c);
}

}  // namespace
}  // namespace kadenzo
