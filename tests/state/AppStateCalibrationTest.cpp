// Calibration of the Root and Scale values, plug-in presets and the sweeps for MIDI learn.

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "AppStateFixture.h"

namespace kadenzo {
namespace {

using namespace std::chrono_literals;
using testing::Cc;

// A minor forced again after a calibration step, with the given Scale value.
std::vector<Cc> aMinorForced(int root, int scale) { return {{1, 20, root}, {1, 22, scale}, {1, 20, root}, {1, 22, scale}}; }

// Takes a by value because it is extended and returned; b is only read.
std::vector<Cc> concat(std::vector<Cc> a, const std::vector<Cc>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

class AppStateCalibrationTest : public testing::AppStateFixture {
 protected:
  void SetUp() override {
    boot();
    // Discards what the start sent, repeats included, so that each test compares only its own
    // messages.
    takeSentWithRepeats();
  }
};

// A step count spreads the list evenly over the range of the controller, and Major and Minor take
// the values of indexes 1 and 2.
TEST_F(AppStateCalibrationTest, ScaleStepsSetMajorAndMinorFromTheRange) {
  struct Case {
    int count;
    int storedSteps;
    int major;
    int minor;
    std::string text;
  };
  // The value of an index is round(127 × index / (steps − 1)). With 5 steps, Major is round(31.75)
  // = 32 and Minor round(63.5) = 64. A count of 1 is stored as 2, which also keeps the divisor
  // from being 0.
  const std::vector<Case> cases = {
      {1, 2, 127, 127, "调式总数 2 → Major=127 / Minor=127"},  // Minor's index 2 falls back to the last one
      {3, 3, 64, 127, "调式总数 3 → Major=64 / Minor=127"},
      {5, 5, 32, 64, "调式总数 5 → Major=32 / Minor=64"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.count);
    // Sets a preset before each case, so that the empty plugin below shows that setScaleSteps
    // removed it.
    state->updateMacro(false, [](MacroControlConfig& m) { m.plugin = "autotunepro"; });
    state->setScaleSteps(c.count);
    const MacroControlConfig stored = settings.mapping().macro;
    EXPECT_EQ(stored.scaleSteps, c.storedSteps);
    EXPECT_EQ(stored.majorValue, c.major);
    EXPECT_EQ(stored.minorValue, c.minor);
    EXPECT_EQ(stored.plugin, "") << "no preset any more";
    EXPECT_EQ(state->lastCalibrationValue.get(), c.text);
    // The current key is A Minor, so the new Minor value goes out at once as a forced key, with
    // its repeat.
    EXPECT_EQ(takeSentWithRepeats(), aMinorForced(104, c.minor));
  }
}

TEST_F(AppStateCalibrationTest, PluginPresetsSetTheScaleListAndNoPresetKeepsIt) {
  state->selectTuningPlugin(TuningPluginPreset::all[0]);  // Auto-Tune Pro: 29 entries, Major 1st, Minor 2nd
  MacroControlConfig stored = settings.mapping().macro;
  EXPECT_EQ(stored.plugin, "autotunepro");
  EXPECT_EQ(stored.scaleSteps, 29);
  EXPECT_EQ(stored.majorValue, 0);
  EXPECT_EQ(stored.minorValue, 5);  // round(127 / 28)
  EXPECT_EQ(state->lastCalibrationValue.get(), "Auto-Tune Pro：29 个调式 · Major 第 1 项 / Minor 第 2 项");
  EXPECT_EQ(takeSentWithRepeats(), aMinorForced(104, 5));

  // Minor is the second of 29 entries, so over the smaller range it becomes round(56 / 28) = 2.
  state->updateMacro(false, [](MacroControlConfig& m) { m.scaleHigh = 56; });
  state->recalcScaleValues();
  EXPECT_EQ(settings.mapping().macro.minorValue, 2) << "the preset is applied over the new range";
  takeSentWithRepeats();

  // Choosing no preset only clears the name. The values in use do not change, so nothing needs to
  // be sent.
  state->selectTuningPlugin(std::nullopt);
  stored = settings.mapping().macro;
  EXPECT_EQ(stored.plugin, "");
  EXPECT_EQ(stored.minorValue, 2) << "the preset's values stay";
  EXPECT_EQ(state->lastCalibrationValue.get(), "自定义调式列表");
  EXPECT_TRUE(takeSentWithRepeats().empty());
}

// adjustRoot starts from the override if there is one, else from the formula's value, adds the
// delta and keeps the result within 0 to 127: 125 + 5 gives 127 and 3 − 5 gives 0. The value is
// sent by itself so that the plug-in shows it; only for the current root does the whole key
// follow, here with 104 + 2 = 106.
TEST_F(AppStateCalibrationTest, RootCalibrationStoresSendsAndResendsOnlyForTheCurrentRoot) {
  struct Case {
    const char* name;
    PitchClass pitchClass;
    std::optional<int> override;
    int delta;
    int stored;
    std::string text;
    std::vector<Cc> sent;
  };
  const std::vector<Case> cases = {
      {"another root", PitchClass::C, std::nullopt, 5, 5, "C → CC#20 = 5", {{1, 20, 5}}},
      {"up to the top", PitchClass::C, 125, 5, 127, "C → CC#20 = 127", {{1, 20, 127}}},
      {"down to the bottom", PitchClass::FSharp, 3, -5, 0, "F♯ → CC#20 = 0", {{1, 20, 0}}},
      {"the current root", PitchClass::A, std::nullopt, 2, 106, "A → CC#20 = 106",
       concat({{1, 20, 106}}, aMinorForced(106, 127))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one state, so each must start without the override the case before it
    // stored.
    state->clearAllRootOverrides();
    if (c.override) {
      state->updateMacro(false, [&c](MacroControlConfig& m) {
        m.rootOverrides[std::to_string(c.pitchClass.rawValue())] = *c.override;
      });
    }
    // Drops whatever the preparation sent, leaving only the messages of adjustRoot.
    takeSentWithRepeats();

    state->adjustRoot(c.pitchClass, c.delta);
    EXPECT_EQ(settings.mapping().macro.rootOverrides.at(std::to_string(c.pitchClass.rawValue())), c.stored);
    EXPECT_EQ(state->rootValue(c.pitchClass), c.stored);
    EXPECT_EQ(state->lastCalibrationValue.get(), c.text);
    EXPECT_EQ(takeSentWithRepeats(), c.sent);
  }

  state->clearRootOverride(PitchClass::A);
  EXPECT_EQ(state->lastCalibrationValue.get(), "A 已恢复公式换算（104）");
  EXPECT_TRUE(takeSentWithRepeats().empty()) << "the plug-in keeps the calibrated position until the next output";
  // The state already answers with the formula's value although nothing was sent, so state and
  // plug-in differ until the next output.
  EXPECT_EQ(state->rootCCValue(), 104);
  state->clearAllRootOverrides();
  EXPECT_EQ(state->lastCalibrationValue.get(), "已清除全部音级校准");
  EXPECT_TRUE(settings.mapping().macro.rootOverrides.empty());
}

// Major goes from 64 to 65 and is sent alone, as the key is A Minor. Minor goes from 127 to 117,
// which is the value in use, so the forced key follows.
TEST_F(AppStateCalibrationTest, ScaleCalibrationResendsOnlyForTheCurrentMode) {
  state->adjustScale(true, 1);
  EXPECT_EQ(state->lastCalibrationValue.get(), "Major → CC#22 = 65");
  EXPECT_EQ(takeSentWithRepeats(), (std::vector<Cc>{{1, 22, 65}}));

  state->adjustScale(false, -10);
  EXPECT_EQ(state->lastCalibrationValue.get(), "Minor → CC#22 = 117");
  EXPECT_EQ(state->scaleCCValue(), 117);
  EXPECT_EQ(takeSentWithRepeats(), concat({{1, 22, 117}}, aMinorForced(104, 117)));
}

TEST_F(AppStateCalibrationTest, ARootSweepSendsNineValues180msApartThenRestoresTheKey) {
  const auto start = clock.monotonicNow();
  // Index of the first packet the sweep will add; packets from the start of the app lie before it.
  const auto firstPacket = midi->packets.size();
  state->sweep(MacroCCRole::root);
  EXPECT_EQ(state->lastCalibrationValue.get(), "扫动 CC#20…");

  // Nine values × 180 ms. The first one comes after a full interval, not at the call.
  mainQueue.advance(1620ms);
  // Steps of 16; the ninth would be 128 and is held at 127, the highest value of a MIDI
  // controller.
  const std::vector<int> values = {0, 16, 32, 48, 64, 80, 96, 112, 127};
  ASSERT_EQ(midi->packets.size() - firstPacket, values.size());
  for (std::size_t i = 0; i < values.size(); ++i) {
    SCOPED_TRACE(i);
    const auto& packet = midi->packets[firstPacket + i];
    // 0xB0 is a control change on channel 1, followed by controller 20 and the value.
    EXPECT_EQ(packet.bytes, (std::vector<std::uint8_t>{0xB0, 20, static_cast<std::uint8_t>(values[i])}));
    EXPECT_EQ(packet.at - start, std::chrono::milliseconds(180) * static_cast<int>(i + 1));
  }
  takeSent();
  EXPECT_EQ(state->lastCalibrationValue.get(), "扫动 CC#20…");

  // The key is restored one interval after the last value, at 1800 ms, so the plug-in keeps 127
  // for as long as the other values.
  mainQueue.advance(180ms);
  EXPECT_EQ(state->lastCalibrationValue.get(), "扫动结束，已回到 A Minor");
  EXPECT_EQ(takeSentWithRepeats(), aMinorForced(104, 127));
  mainQueue.advance(2s);
  EXPECT_TRUE(takeSent().empty()) << "the sweep is over";
}

TEST_F(AppStateCalibrationTest, StartingAScaleSweepStopsARootSweepWithoutRestoring) {
  state->sweep(MacroCCRole::root);
  // Lets two Root values out, at 180 ms and 360 ms, and stops before the third at 540 ms.
  mainQueue.advance(400ms);
  state->sweep(MacroCCRole::scale);
  EXPECT_EQ(state->lastCalibrationValue.get(), "扫动 CC#22…");
  // Long enough for the whole second sweep, 1620 ms, and its restore at 1800 ms. A Root sweep
  // still running would add values of controller 20, and a restore of its own would force the key
  // twice.
  mainQueue.advance(2s);
  EXPECT_EQ(takeSentWithRepeats(),
            concat({{1, 20, 0}, {1, 20, 16}, {1, 22, 0}, {1, 22, 16}, {1, 22, 32}, {1, 22, 48}, {1, 22, 64},
                    {1, 22, 80}, {1, 22, 96}, {1, 22, 112}, {1, 22, 127}},
                   aMinorForced(104, 127)));
}

TEST_F(AppStateCalibrationTest, TheIntensitySweepSendsRawValuesThenTheUsersIntensityInverted) {
  MIDIMapping inverted = *state->mapping;
  inverted.intensity.invert = true;
  state->mapping = inverted;
  state->commitMapping();
  // Discards what committing the mapping sent, so that only the sweep is compared.
  takeSentWithRepeats();

  state->sweepIntensity();
  EXPECT_EQ(state->lastCalibrationValue.get(), "扫动 强度 CC#24…");
  // Six values, 150 ms apart. An inverted sweep would begin at 127 instead of 0.
  mainQueue.advance(900ms);
  EXPECT_EQ(takeSent(),
            (std::vector<Cc>{{1, 24, 0}, {1, 24, 24}, {1, 24, 48}, {1, 24, 72}, {1, 24, 96}, {1, 24, 127}}))
      << "neither converted from percent nor inverted";
  // One more interval brings the user's intensity back, and unlike the other sweeps this one does
  // not force the key again.
  mainQueue.advance(150ms);
  EXPECT_EQ(takeSent(), (std::vector<Cc>{{1, 24, 44}})) << "65 % inverted: round(127 × 0.35)";
  EXPECT_EQ(state->lastCalibrationValue.get(), "强度 CC 扫动结束，已回到 65%");
}

// Without the calibration fixture's SetUp, so that a test can make the source fail before
// bootstrap.
class AppStateCalibrationWithoutSourceTest : public testing::AppStateFixture {};

TEST_F(AppStateCalibrationWithoutSourceTest, OnlyTheIntensitySweepNeedsAReadySource) {
  AppState& s = make();
  // Must be set before bootstrap, which is where the source is created.
  midi->failNextClient = MidiStatus::failure(17, "jack_client_open");
  s.bootstrap();
  mainQueue.runPending();

  s.sweepIntensity();
  EXPECT_EQ(s.lastCalibrationValue.get(), std::nullopt) << "the intensity sweep does not start";

  s.sweep(MacroCCRole::root);
  mainQueue.advance(2s);
  EXPECT_TRUE(takeSent().empty());
  EXPECT_EQ(s.lastCalibrationValue.get(), "扫动结束，已回到 A Minor") << "a Root sweep runs anyway";
  // The log has its newest line first, so front() is the last report.
  EXPECT_EQ(logMessages().front(), "⚠️ MIDI 未就绪，事件被丢弃") << "and the controller reports each drop";
}

}  // namespace
}  // namespace kadenzo
