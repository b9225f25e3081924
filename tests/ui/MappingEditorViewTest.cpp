// The MIDI mapping editor in the main window: its working copy, saving, resetting and the
// broadcast switch, with the bytes that reach the fake MIDI backend.

#include <gtest/gtest.h>

#include <QQuickItem>
#include <algorithm>

#include "MainWindowFixture.h"
#include "models/TuningPluginPreset.h"

namespace kadenzo::testing {
namespace {

// Tab indexes start at zero, so this is the fourth tab.
constexpr int kMappingTab = 3;

// Each test starts on the mapping page with the default mapping and with no sent messages left
// over. The helpers build object names from a field key: "editor_" plus the key plus the part,
// such as Input, Up or Down. A new field needs items named this way to be reachable here.
class MappingEditorViewTest : public MainWindowFixture {
 protected:
  void SetUp() override {
    boot();
    ASSERT_TRUE(loadMainWindow());
    showTab(kMappingTab);
    // Taking the messages also removes them, so what the launch sent can't be mistaken for the
    // result of an edit.
    takeSentWithRepeats();
  }

  // Joins the three items that make up one row, so the result reads like the whole label, for
  // example "间隔 " + "5" + " ms".
  QString label(const char* key) {
    const QString name = QStringLiteral("editor_") + QLatin1String(key);
    return text(name + QStringLiteral("Text")) + text(name + QStringLiteral("Input")) + text(name + QStringLiteral("Suffix"));
  }
  void stepUp(const char* key) { click(QStringLiteral("editor_%1Up").arg(QLatin1String(key))); }
  void stepDown(const char* key) { click(QStringLiteral("editor_%1Down").arg(QLatin1String(key))); }
  // Reads the number shown in the input, which comes from the working copy and may differ from the
  // state until saving.
  [[nodiscard]] QString value(const char* key) const {
    return ViewFixture::text(QStringLiteral("editor_%1Input").arg(QLatin1String(key)));
  }
};

// The page takes a new copy of the state's mapping when it is shown again. That is why rootCC
// falls from 22 back to 20 while scaleCC picks up the 40 written in the meantime.
TEST_F(MappingEditorViewTest, UnsavedEditsAreDroppedWhenThePageComesBackIntoView) {
  EXPECT_EQ(value("rootCC"), QStringLiteral("20"));
  stepUp("rootCC");
  stepUp("rootCC");
  stepDown("channel");  // stays at 1
  click(QStringLiteral("invertSwitch"));
  EXPECT_EQ(value("rootCC"), QStringLiteral("22"));
  EXPECT_EQ(value("channel"), QStringLiteral("1"));

  showTab(0);
  // The stored mapping changed meanwhile (for example from the calibration card).
  state->updateMacro(false, [](MacroControlConfig& m) { m.scaleCC = 40; });
  showTab(kMappingTab);
  EXPECT_EQ(value("rootCC"), QStringLiteral("20"));
  EXPECT_EQ(value("scaleCC"), QStringLiteral("40"));
  EXPECT_FALSE(need(QStringLiteral("invertSwitch"))->property("checked").toBool());
  EXPECT_TRUE(takeSentWithRepeats().empty()) << "editing sends nothing";
}

// Covers the way of an edit from the copy through the save button to the state, the settings and
// the MIDI output. Steps and typed text are mixed because both must end in the same copy.
TEST_F(MappingEditorViewTest, SavingStoresTheCopyAndTheNextKeyUsesIt) {
  stepUp("rootCC");
  typeInto(QStringLiteral("editor_scaleCCInput"), QStringLiteral("30"));
  stepUp("channel");
  stepUp("repeatCount");
  EXPECT_EQ(state->mapping->macro.rootCC, 20) << "nothing reaches the state before saving";
  EXPECT_TRUE(takeSentWithRepeats().empty());

  click(QStringLiteral("saveButton"));
  EXPECT_EQ(state->mapping->macro.rootCC, 21);
  EXPECT_EQ(state->mapping->macro.scaleCC, 30);
  // The stored settings are checked apart from the state, as saving has to update both.
  EXPECT_EQ(settings.mapping().macro.rootCC, 21);
  EXPECT_EQ(settings.mapping().macro.channel, 2);
  EXPECT_EQ(settings.mapping().macro.repeatCount, 3);
  // Saving re-sends key and intensity with the new mapping: A minor on CC 21 and 30, channel 2,
  // three times each.
  const std::vector<Cc> aMinor = {{2, 21, 104}, {2, 30, 127}};
  const auto sent = takeSentWithRepeats();
  // Counting each message leaves room for the intensity messages in the same list. Root A is entry
  // 9 of 12, so 9 × 127 / 11 = 103.9 is sent as 104; the count of 3 is the default 2 plus one
  // step.
  for (const Cc& cc : aMinor) EXPECT_EQ(std::count(sent.begin(), sent.end(), cc), 3) << cc.number;

  state->manuallyCorrect(KeySignature{PitchClass::D, KeyMode::major});
  // Work queued by the correction has to run before the sent messages are read.
  mainQueue.runPending();
  const auto next = takeSentWithRepeats();
  ASSERT_FALSE(next.empty());
  // Root comes ahead of Scale in the output. D is entry 2 of 12: 2 × 127 / 11 = 23.09, sent as 23.
  EXPECT_EQ(next.front(), (Cc{2, 21, 23}));  // D on the new Root controller
}

// Every field set here differs from its default, including three that the editor doesn't show, so
// the final comparison proves that reset replaces the whole copy and not just the visible fields.
TEST_F(MappingEditorViewTest, ResetThenSaveStoresTheDefaultsButKeepsTheRunningSource) {
  MIDIMapping custom;
  custom.macro.rootCC = 50;
  custom.macro.plugin = "topline";
  custom.macro.rootOverrides = {{"2", 9}};
  custom.virtualSourceName = "Voice Bus";
  state->mapping = custom;
  state->commitMapping();
  state->broadcastAllChannels = true;
  // Leaving and returning makes the editor take its copy from the mapping just assigned to the
  // state.
  showTab(0);
  showTab(kMappingTab);
  EXPECT_EQ(value("rootCC"), QStringLiteral("50"));
  // Taken after the custom mapping was committed, so the later comparison covers only reset and
  // save.
  const auto callsBefore = midi->calls;

  click(QStringLiteral("resetButton"));
  EXPECT_EQ(value("rootCC"), QStringLiteral("20"));
  EXPECT_EQ(state->mapping->macro.rootCC, 50) << "reset only changes the copy";
  EXPECT_TRUE(need(QStringLiteral("broadcastSwitch"))->property("checked").toBool());

  click(QStringLiteral("saveButton"));
  EXPECT_EQ(*state->mapping, MIDIMapping{});
  EXPECT_EQ(settings.mapping(), MIDIMapping{});
  EXPECT_TRUE(*state->broadcastAllChannels) << "the switch is not part of the copy";
  EXPECT_EQ(midi->calls, callsBefore) << "the source is not rebuilt by saving";
}

// Unlike the fields of the copy, this switch writes to the state and the settings without the save
// button, and leaves the mapping alone.
TEST_F(MappingEditorViewTest, TheBroadcastSwitchActsAtOnce) {
  click(QStringLiteral("broadcastSwitch"));
  EXPECT_TRUE(*state->broadcastAllChannels);
  EXPECT_TRUE(settings.broadcastAllChannels());
  EXPECT_EQ(*state->mapping, MIDIMapping{}) << "nothing saved";
  state->reapplyKey();
  const auto sent = takeSentWithRepeats();
  // The list holds everything sent since SetUp, so a message sent by the click itself would push
  // the total above 2 × 2 × 16 = 64.
  ASSERT_EQ(sent.size(), 64u);  // Root and Scale, twice each, on 16 channels
  for (int channel = 1; channel <= 16; ++channel) {
    EXPECT_EQ(std::count(sent.begin(), sent.end(), Cc{channel, 20, 104}), 2) << channel;
  }
  click(QStringLiteral("broadcastSwitch"));
  EXPECT_FALSE(*state->broadcastAllChannels);
}

// Repeats the draft's rules through the real controls: the recomputed scale values, the frozen
// fields and the buttons that switch off at an end of the range.
TEST_F(MappingEditorViewTest, ScaleCountSendScaleAndRangeLimits) {
  stepUp("scaleSteps");
  EXPECT_EQ(value("majorValue"), QStringLiteral("42"));
  EXPECT_EQ(value("minorValue"), QStringLiteral("85"));
  EXPECT_EQ(label("scaleSteps"), QString::fromUtf8("调式参数总数 4"));
  stepDown("scaleSteps");
  EXPECT_EQ(value("majorValue"), QStringLiteral("64"));
  EXPECT_EQ(value("minorValue"), QStringLiteral("127"));

  click(QStringLiteral("sendScaleSwitch"));
  EXPECT_FALSE(enabled(QStringLiteral("editor_majorValue")));
  EXPECT_FALSE(enabled(QStringLiteral("editor_minorValue")));
  // A click on a disabled row must leave the value at 64.
  stepDown("majorValue");
  EXPECT_EQ(value("majorValue"), QStringLiteral("64"));

  // From the default 2, three clicks reach the top of 5; the other two land on a disabled button
  // and must do nothing.
  for (int i = 0; i < 5; ++i) stepUp("repeatCount");
  EXPECT_EQ(value("repeatCount"), QStringLiteral("5"));
  EXPECT_FALSE(enabled(QStringLiteral("editor_repeatCountUp")));
  // Twenty clicks bring the default 25 down to 5, and the last ten have no effect.
  for (int i = 0; i < 30; ++i) stepDown("repeatGapMs");
  EXPECT_EQ(value("repeatGapMs"), QStringLiteral("5"));
  EXPECT_FALSE(enabled(QStringLiteral("editor_repeatGapMsDown")));
  EXPECT_EQ(label("repeatGapMs"), QString::fromUtf8("间隔 5 ms"));
}

TEST_F(MappingEditorViewTest, ThePreviewFollowsTheCopyAndTheIntensity) {
  // The fraction shows where rounding happens. The percentage is cut to 63, but the value is
  // computed from 63.9: 63.9 × 1.27 = 81.15, shown as 81, where a plain 63 would give 80.
  state->intensity = 63.9;
  settle();
  const QString tail = QString::fromUtf8("。同理，把它 Learn 到宏面板的一个旋钮上，再把该旋钮「添加目标」到 Retune Speed 之类的参数。");
  EXPECT_EQ(text(QStringLiteral("intensityPreview")), QString::fromUtf8("当前 63% → CC#24 = 81") + tail);
  click(QStringLiteral("invertSwitch"));
  // Inverted, the same intensity gives 127 − 81.15 = 45.85, rounded to 46.
  EXPECT_EQ(text(QStringLiteral("intensityPreview")), QString::fromUtf8("当前 63% → CC#24 = 46") + tail);
  stepUp("intensityCC");
  EXPECT_EQ(text(QStringLiteral("intensityPreview")), QString::fromUtf8("当前 63% → CC#25 = 46") + tail);
  // The preview has followed the copy alone; the state's mapping is unchanged because nothing was
  // saved.
  EXPECT_FALSE(state->mapping->intensity.invert);
}

// A refused entry never enters the copy, so saving afterwards stores the defaults. The hint names
// the field's own range, 0–127 for a controller number and 1–16 for a channel.
TEST_F(MappingEditorViewTest, BadEntriesAreRefusedWithAHint) {
  typeInto(QStringLiteral("editor_rootCCInput"), QStringLiteral("300"));
  EXPECT_TRUE(shown(QStringLiteral("editor_rootCCHint")));
  EXPECT_EQ(text(QStringLiteral("editor_rootCCHint")), QString::fromUtf8("请输入 0–127 的整数"));
  typeInto(QStringLiteral("editor_channelInput"), QStringLiteral("x"), Qt::Key_unknown);
  EXPECT_EQ(text(QStringLiteral("editor_channelHint")), QString::fromUtf8("请输入 1–16 的整数"));
  // Leaving a refused field shows the copy's value again.
  click(QStringLiteral("editor_scaleCCInput"));
  EXPECT_EQ(value("channel"), QStringLiteral("1"));
  EXPECT_FALSE(shown(QStringLiteral("editor_channelHint")));
  click(QStringLiteral("saveButton"));
  EXPECT_EQ(settings.mapping(), MIDIMapping{});
  EXPECT_EQ(*state->mapping, MIDIMapping{});
}

// Loaded values and typed values follow different rules: a stored number outside the range is kept
// and only noted, while the same kind of number typed by the user is refused.
TEST_F(MappingEditorViewTest, AStoredValueOutsideItsStepperRangeIsShownAndSavedAsStored) {
  // The preset of a plug-in whose Scale list has 44 entries, chosen on the macro page, and a channel
  // of 0 from a hand-edited settings file.
  const auto preset = std::find_if(TuningPluginPreset::all.begin(), TuningPluginPreset::all.end(),
                                   [](const TuningPluginPreset& p) { return p.scaleCount > 40; });
  // The iterator is dereferenced below, so the test must stop here if no preset has more than 40
  // entries, the stepper's upper end.
  ASSERT_NE(preset, TuningPluginPreset::all.end());
  state->selectTuningPlugin(*preset);
  MIDIMapping stored = *state->mapping;
  stored.macro.channel = 0;
  state->mapping = stored;
  showTab(0);
  showTab(kMappingTab);
  EXPECT_EQ(value("scaleSteps"), QString::number(preset->scaleCount));
  EXPECT_EQ(value("channel"), QStringLiteral("0"));
  // The range is noted beside the value, without blocking anything.
  EXPECT_EQ(text(QStringLiteral("editor_scaleStepsHint")), QString::fromUtf8("超出 3–40"));
  // Two hint texts share this item: "超出" marks a stored value outside the range, "请输入" a refused
  // entry.
  EXPECT_EQ(text(QStringLiteral("editor_channelHint")), QString::fromUtf8("超出 1–16"));
  EXPECT_TRUE(enabled(QStringLiteral("saveButton")));

  // Another edit is saved with the stored values as they were.
  stepUp("intensityCC");
  click(QStringLiteral("saveButton"));
  // Only the controller number may differ. Clamping on save would turn channel 0 into 1 and make
  // this comparison fail.
  MIDIMapping expected = stored;
  expected.intensity.ccNumber += 1;
  EXPECT_EQ(*state->mapping, expected);
  EXPECT_EQ(settings.mapping(), expected);

  // Typed text outside the range still gets its hint and changes nothing; a step lands in the range.
  typeInto(QStringLiteral("editor_scaleStepsInput"), QStringLiteral("41"));
  EXPECT_EQ(text(QStringLiteral("editor_scaleStepsHint")), QString::fromUtf8("请输入 3–40 的整数"));
  // From 0, the step lands on 1, the lowest channel, and the note goes away since the value is now
  // in range.
  stepUp("channel");
  EXPECT_EQ(value("channel"), QStringLiteral("1"));
  EXPECT_FALSE(shown(QStringLiteral("editor_channelHint")));
  click(QStringLiteral("saveButton"));
  EXPECT_EQ(settings.mapping().macro.channel, 1);
  // The refused 41 left no trace: the count is still the preset's.
  EXPECT_EQ(settings.mapping().macro.scaleSteps, preset->scaleCount);
}

// A layout check on item rectangles. The preset is selected because its scale count is what makes
// the range note appear.
TEST_F(MappingEditorViewTest, TheRangeNoteOverlapsNothingAtTheWindowsSizes) {
  const auto preset = std::find_if(TuningPluginPreset::all.begin(), TuningPluginPreset::all.end(),
                                   [](const TuningPluginPreset& p) { return p.scaleCount > 40; });
  ASSERT_NE(preset, TuningPluginPreset::all.end());
  state->selectTuningPlugin(*preset);
  // The main window's size, and its minimum.
  for (const QSize size : {QSize(880, 600), QSize(720, 520)}) {
    SCOPED_TRACE(size.width());
    ASSERT_TRUE(loadMainWindow(size));
    showTab(kMappingTab);
    QQuickItem* hint = need(QStringLiteral("editor_scaleStepsHint"));
    ASSERT_TRUE(hint && hint->isVisible());
    // All rectangles are mapped to scene coordinates, since items under different parents can't be
    // compared in their local ones.
    const QRectF hintRect = hint->mapRectToScene(QRectF(0, 0, hint->width(), hint->height()));
    QQuickItem* scroll = need(QStringLiteral("editorScroll"));
    const QRectF scrollRect = scroll->mapRectToScene(QRectF(0, 0, scroll->width(), scroll->height()));
    for (const char* name : {"saveNote", "resetButton", "saveButton"}) {
      QQuickItem* other = need(QString::fromLatin1(name));
      if (!other) continue;
      const QRectF otherRect = other->mapRectToScene(QRectF(0, 0, other->width(), other->height()));
      // The footer lies below the scrolled area, and the part of the note that shows is clear of it.
      EXPECT_FALSE(otherRect.intersects(scrollRect)) << name;
      // The note is first cut to the scroll view's rectangle, because an item's geometry goes on
      // below the visible area, where it would seem to cross the footer.
      EXPECT_FALSE(hintRect.intersected(scrollRect).intersects(otherRect)) << name;
    }
    // The note ends inside the page's width (no row is pushed out of view).
    EXPECT_LE(hintRect.right(), scrollRect.right()) << "the note runs off the page";
  }
}

}  // namespace
}  // namespace kadenzo::testing
