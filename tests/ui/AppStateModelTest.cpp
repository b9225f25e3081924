/*
 * Checks the model between the application state and QML in both directions, with a small QML
 * object standing in for a view. State changes reach QML only once settle() has processed Qt
 * events, so tests change the state, settle and then compare the probe's counters. Calls from QML
 * take effect in the state at once and are checked before settling.
 */
#include "ui/viewmodels/AppStateModel.h"

#include <gtest/gtest.h>

#include <QQmlComponent>
#include <QQmlEngine>
#include <QSignalSpy>
#include <memory>

#include "support/ViewFixture.h"

namespace kadenzo::testing {
namespace {

// A QML object that counts how often its bindings on the model see a new value.
constexpr const char* kProbe = R"(
import QtQuick
import Kadenzo
QtObject {
    required property AppStateModel appState
    property int intensityChanges: 0
    property real seenIntensity: appState.intensity
    onSeenIntensityChanged: intensityChanges++
    property int keyChanges: 0
    property string seenKey: appState.currentKeyText + "/" + appState.keySource
    onSeenKeyChanged: keyChanges++
    function writeIntensity(value) { appState.intensity = value }
    function clearLog() { appState.midiLog = [] }
    function pick(root, minor) { appState.manuallyCorrect(root, minor) }
}
)";

// Needs no window, so it has an engine of its own. Members are destroyed in reverse order: the
// probe, its component, then the engine, all before the base fixture's model.
class AppStateModelTest : public ViewFixture {
 protected:
  void SetUp() override {
    boot();
    component_ = std::make_unique<QQmlComponent>(&engine_);
    component_->setData(kProbe, QUrl());
    // `appState` is a required property, so creation fails unless it is passed here.
    probe_.reset(component_->createWithInitialProperties({{"appState", QVariant::fromValue(&model())}}));
    ASSERT_TRUE(probe_) << component_->errorString().toStdString();
    settle();
    // The first evaluation of the bindings can count as a change; zeroing after settle() makes
    // each test count from 0.
    probe_->setProperty("intensityChanges", 0);
    probe_->setProperty("keyChanges", 0);
  }

  int property(const char* name) const { return probe_->property(name).toInt(); }

  QQmlEngine engine_;
  std::unique_ptr<QQmlComponent> component_;
  std::unique_ptr<QObject> probe_;
};

TEST_F(AppStateModelTest, AChangeReachesQmlOnceAfterTheValueIsInPlace) {
  QSignalSpy spy(&model(), &ui::AppStateModel::intensityChanged);
  state->intensity = 42.5;
  // Nothing is signalled from the state's notice, which comes before the value is stored.
  EXPECT_EQ(spy.count(), 0);
  settle();
  EXPECT_EQ(spy.count(), 1);
  EXPECT_EQ(property("intensityChanges"), 1);
  EXPECT_DOUBLE_EQ(probe_->property("seenIntensity").toDouble(), 42.5);
}

TEST_F(AppStateModelTest, ABurstEndsInOneChangeAndAnUnchangedValueInNone) {
  // No events are processed between the three stores, so QML sees 30 and never 10 or 20.
  state->intensity = 10;
  state->intensity = 20;
  state->intensity = 30;
  settle();
  EXPECT_EQ(property("intensityChanges"), 1);
  EXPECT_DOUBLE_EQ(model().intensity(), 30);

  // The display timer republishes the snapshot every half second; the same values repaint nothing.
  QSignalSpy anyChange(&model(), &ui::AppStateModel::intensityChanged);
  state->intensity = 30;
  // Two seconds span four of the half-second periods, all with the value still at 30.
  mainQueue.advance(std::chrono::seconds(2));
  settle();
  EXPECT_EQ(anyChange.count(), 0);
  EXPECT_EQ(property("intensityChanges"), 1);
}

TEST_F(AppStateModelTest, AQmlWriteGoesThroughTheStatesObserver) {
  mainQueue.advance(std::chrono::milliseconds(100));  // past the intensity throttle of the launch send
  // Drops what the launch sent, so that the comparison below sees the message of this write alone.
  takeSent();
  // Untyped parameters of a QML function are QVariants, so the argument has to be passed as one.
  QMetaObject::invokeMethod(probe_.get(), "writeIntensity", Q_ARG(QVariant, 55.0));
  EXPECT_DOUBLE_EQ(*state->intensity, 55.0);
  EXPECT_DOUBLE_EQ(settings.intensity(), 55.0);  // stored by the observer
  // …and sent: 55 % of 0…127 on CC 24.
  EXPECT_EQ(takeSent(), (std::vector<Cc>{{1, 24, 70}}));
  settle();
  EXPECT_EQ(property("intensityChanges"), 1);
}

TEST_F(AppStateModelTest, ActionsReachTheState) {
  // Roots count semitones from C = 0, so 4 is E; true selects minor.
  QMetaObject::invokeMethod(probe_.get(), "pick", Q_ARG(QVariant, 4), Q_ARG(QVariant, true));
  EXPECT_EQ(*state->currentKey, (KeySignature{PitchClass::E, KeyMode::minor}));
  settle();
  EXPECT_EQ(model().currentKeyText(), QString::fromUtf8("E Minor"));
  EXPECT_EQ(model().keySource(), QStringLiteral("manual"));
  // Text and source share one binding, so an update seen half done, with the new key but the old
  // source, would count twice.
  EXPECT_EQ(property("keyChanges"), 1);

  // Clearing proves something only if the log held entries before.
  ASSERT_FALSE(state->midiLog->empty());
  QMetaObject::invokeMethod(probe_.get(), "clearLog");
  EXPECT_TRUE(state->midiLog->empty());

  model().toggleFloating();
  model().openMainWindow();
  // ViewFixture::model() installed this recording shell, which lists the calls in order.
  EXPECT_EQ(shell.calls, (std::vector<std::string>{"toggleFloating", "openMainWindow"}));
}

TEST_F(AppStateModelTest, ValuesReachQmlInTheirQmlForms) {
  state->song = SongIdentity{"夜曲", "周杰伦", std::nullopt, std::nullopt};
  state->status = SyncStatus::midiError;
  state->lastMessage = std::string("⚠️ 出错");
  settle();
  EXPECT_TRUE(model().hasSong());
  EXPECT_EQ(model().songTitle(), QString::fromUtf8("夜曲"));
  // The enum reaches QML as its name, separate from the text meant for display.
  EXPECT_EQ(model().status(), QStringLiteral("midiError"));
  EXPECT_EQ(model().statusText(), QString::fromUtf8("MIDI 异常"));
  EXPECT_EQ(model().lastMessage(), QString::fromUtf8("⚠️ 出错"));
  // An absent message becomes an empty string, and an absent song makes hasSong() false.
  state->lastMessage = std::nullopt;
  state->song = std::nullopt;
  settle();
  EXPECT_EQ(model().lastMessage(), QString());
  EXPECT_FALSE(model().hasSong());
}

}  // namespace
}  // namespace kadenzo::testing
