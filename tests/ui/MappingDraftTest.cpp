/*
 * Checks the editor's working copy of a MIDI mapping without any user interface. Numeric fields
 * are addressed by string key through set, step, value and label, while mapping returns the whole
 * edited structure for comparison. A fresh draft starts from the default mapping, and one built
 * from a stored mapping keeps what it was given, even numbers outside the editor's ranges. Both
 * set and step report whether they changed anything, and a change to the scale count also
 * recomputes the major and minor values.
 */
#include "ui/viewmodels/MappingDraft.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

namespace kadenzo::testing {
namespace {

using ui::MappingDraft;

TEST(MappingDraftTest, EveryStepperStaysInsideItsRange) {
  struct Case {
    const char* key;
    int min;
    int max;
  } cases[] = {
      {"rootCC", 0, 127},      {"scaleCC", 0, 127},        {"channel", 1, 16},           {"rootLow", 0, 127},
      {"rootHigh", 0, 127},    {"rootSteps", 2, 24},       {"scaleSteps", 3, 40},        {"scaleLow", 0, 127},
      {"scaleHigh", 0, 127},   {"majorValue", 0, 127},     {"minorValue", 0, 127},       {"repeatCount", 1, 5},
      {"repeatGapMs", 5, 200}, {"intensityCC", 0, 127},    {"intensityChannel", 1, 16},  {"zeroPercentValue", 0, 127},
      {"hundredPercentValue", 0, 127},
  };
  // A stepper added to or removed from the draft without a matching row fails here, so the table
  // must be kept in step with the list.
  ASSERT_EQ(MappingDraft::steppers().size(), std::size(cases));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    MappingDraft draft;
    // A value beyond an end is clamped to it, not refused: for channel, 16 + 50 = 66 is stored as
    // 16.
    draft.set(c.key, c.max + 50);
    EXPECT_EQ(draft.value(c.key), c.max);
    EXPECT_FALSE(draft.step(c.key, 1)) << "a step past the top changes nothing";
    EXPECT_EQ(draft.value(c.key), c.max);
    draft.set(c.key, INT_MIN);
    EXPECT_EQ(draft.value(c.key), c.min);
    EXPECT_FALSE(draft.step(c.key, -1));
    EXPECT_EQ(draft.value(c.key), c.min);
    EXPECT_TRUE(draft.step(c.key, 1));
    EXPECT_EQ(draft.value(c.key), c.min + 1);
  }
  MappingDraft draft;
  // An unknown key is refused without touching a field, so the draft still equals a default
  // mapping.
  EXPECT_FALSE(draft.set("noSuchField", 3));
  EXPECT_EQ(draft.mapping(), MIDIMapping{});
}

// The expected numbers are the defaults of a new mapping. The label is built from the current
// value, so it changes with the step, and some labels carry a unit after the number.
TEST(MappingDraftTest, LabelsCarryTheValue) {
  MappingDraft draft;
  EXPECT_EQ(draft.label("rootCC"), "Root CC 编号 20");
  EXPECT_EQ(draft.label("channel"), "旋钮通道 1");
  EXPECT_EQ(draft.label("repeatCount"), "每条连发 2 次");
  EXPECT_EQ(draft.label("repeatGapMs"), "间隔 25 ms");
  EXPECT_EQ(draft.label("hundredPercentValue"), "100% 对应值 127");
  draft.step("rootCC", 1);
  EXPECT_EQ(draft.label("rootCC"), "Root CC 编号 21");
}

// Major and minor are entries 1 and 2 of evenly spaced ones, rounded to the nearest integer: three
// entries over 0 to 127 give 63.5, hence 64, and 127.
TEST(MappingDraftTest, TheScaleCountSetsMajorAndMinor) {
  MappingDraft draft;
  ASSERT_TRUE(draft.step("scaleSteps", 1));
  EXPECT_EQ(draft.mapping().macro.scaleSteps, 4);
  EXPECT_EQ(draft.mapping().macro.majorValue, 42);  // 0, 42, 85, 127
  EXPECT_EQ(draft.mapping().macro.minorValue, 85);
  ASSERT_TRUE(draft.step("scaleSteps", -1));
  EXPECT_EQ(draft.mapping().macro.majorValue, 64);
  EXPECT_EQ(draft.mapping().macro.minorValue, 127);

  // The ends alone leave the two values; the next count change uses the new ends. The plug-in stays.
  MIDIMapping withPlugin;
  withPlugin.macro.plugin = "wavestune";
  draft.replace(withPlugin);
  draft.set("scaleLow", 27);
  draft.set("scaleHigh", 100);
  EXPECT_EQ(draft.mapping().macro.majorValue, 64);
  draft.set("scaleSteps", 10);
  EXPECT_EQ(draft.mapping().macro.majorValue, 35);  // 27 + 73 / 9
  EXPECT_EQ(draft.mapping().macro.minorValue, 43);
  EXPECT_EQ(draft.mapping().macro.plugin, "wavestune");
}

// Both entries are in range (63 and 3), so the refusals can come only from the switch. The old
// values survive it and can be edited again once scale is sent.
TEST(MappingDraftTest, MajorAndMinorAreFrozenWhileScaleIsNotSent) {
  MappingDraft draft;
  draft.setSendScale(false);
  EXPECT_FALSE(draft.isEnabled("majorValue"));
  EXPECT_FALSE(draft.isEnabled("minorValue"));
  EXPECT_TRUE(draft.isEnabled("scaleSteps"));
  EXPECT_FALSE(draft.step("majorValue", -1));
  EXPECT_FALSE(draft.set("minorValue", 3));
  EXPECT_EQ(draft.mapping().macro.majorValue, 64);
  EXPECT_EQ(draft.mapping().macro.minorValue, 127);
  draft.setSendScale(true);
  EXPECT_TRUE(draft.step("majorValue", -1));
  EXPECT_EQ(draft.mapping().macro.majorValue, 63);
}

TEST(MappingDraftTest, ValuesLoadedOutsideTheirRangesAreFlaggedAndStepBackIn) {
  MIDIMapping stored;
  stored.macro.channel = 0;
  stored.macro.rootCC = 300;
  stored.intensity.channel = INT_MAX;
  MappingDraft draft(stored);
  EXPECT_EQ(draft.value("rootCC"), 300);  // shown as loaded
  EXPECT_FALSE(draft.isInRange("rootCC"));
  // The comparison depends on order: rootCC comes first although channel was set before it.
  EXPECT_EQ(draft.outOfRange(), (std::vector<std::string_view>{"rootCC", "channel", "intensityChannel"}));

  EXPECT_TRUE(draft.step("rootCC", 1));  // lands on the nearer end
  EXPECT_EQ(draft.value("rootCC"), 127);
  EXPECT_TRUE(draft.step("channel", -1));
  EXPECT_EQ(draft.value("channel"), 1);
  // Stepping up from INT_MAX must end at 16, so the step may not rely on adding one to the loaded
  // value without overflow.
  EXPECT_TRUE(draft.step("intensityChannel", 1));
  EXPECT_EQ(draft.value("intensityChannel"), 16);
  EXPECT_TRUE(draft.outOfRange().empty());
}

TEST(MappingDraftTest, FieldsTheEditorDoesNotShowAreCarriedThrough) {
  MIDIMapping stored;
  stored.macro.plugin = "topline";
  stored.macro.rootOverrides = {{"3", 44}, {"11", 2}};
  stored.virtualSourceName = "Voice Bus";
  MappingDraft draft(stored);
  // The results are ignored because a field already at its top, such as hundredPercentValue at
  // 127, refuses the step.
  for (const auto& s : MappingDraft::steppers()) draft.step(s.key, 1);
  draft.setInvert(true);
  EXPECT_EQ(draft.mapping().macro.plugin, "topline");
  EXPECT_EQ(draft.mapping().macro.rootOverrides, stored.macro.rootOverrides);
  EXPECT_EQ(draft.mapping().virtualSourceName, "Voice Bus");
  EXPECT_TRUE(draft.mapping().intensity.invert);
}

}  // namespace
}  // namespace kadenzo::testing
