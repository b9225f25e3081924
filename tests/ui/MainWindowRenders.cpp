// Renders of the main window's tabs, the overview in each status, the content in a window smaller
// than its minimum, and the keyboard focus mark on each kind of control.

#include <gtest/gtest.h>

#include <QPainter>
#include <QQuickItem>

#include "models/TuningPluginPreset.h"
#include "support/RenderOutput.h"
#include "support/ViewFixture.h"

namespace kadenzo::testing {
namespace {

class MainWindowRender : public ViewFixture {
 protected:
  void showTab(int index) {
    need(QStringLiteral("tabs"))->setProperty("currentIndex", index);
    settle();
  }
  // A state with a song, a decided key, warnings in the log and a calibration under way.
  void populate() {
    boot();
    state->isAnalyzing = false;
    play("夜曲", "周杰伦");
    state->manuallyCorrect(KeySignature{PitchClass::FSharp, KeyMode::minor});
    mainQueue.runPending();
    state->intensity = 63.9;
    state->adjustRoot(PitchClass::D, 2);
    state->log("⚠️ 同步失败：网络不可用（请检查网络或稍后重试）");
    state->decisionLog = "manual ✓ · cloud – · ai –";
  }
};

TEST_F(MainWindowRender, EachTab) {
  populate();
  ASSERT_TRUE(load(QStringLiteral("MainWindowView"), {}, QSize(880, 600)));
  const char* names[] = {"overview", "cloud", "macro", "mapping", "guide", "settings"};
  for (int i = 0; i < 6; ++i) {
    showTab(i);
    saveImage(renderPath(QStringLiteral("main-tab-%1-%2.png").arg(i + 1).arg(QLatin1String(names[i]))));
  }
}

TEST_F(MainWindowRender, TallPages) {
  // Each scrolled page in full.
  populate();
  ASSERT_TRUE(load(QStringLiteral("MainWindowView"), {}, QSize(960, 1320)));
  const char* names[] = {"overview", "cloud", "macro", "mapping", "guide"};
  for (int i : {0, 2, 3, 4}) {
    showTab(i);
    saveImage(renderPath(QStringLiteral("main-tall-%1.png").arg(QLatin1String(names[i]))));
  }
}

TEST_F(MainWindowRender, MappingWithAPresetBeyondTheStepperRange) {
  // The plug-in preset whose Scale list is longer than the stepper's range, at the window's size.
  populate();
  for (const TuningPluginPreset& preset : TuningPluginPreset::all) {
    if (preset.scaleCount > 40) state->selectTuningPlugin(preset);
  }
  ASSERT_TRUE(load(QStringLiteral("MainWindowView"), {}, QSize(880, 600)));
  showTab(3);
  saveImage(renderPath(QStringLiteral("main-mapping-long-scale-list.png")));
}

TEST_F(MainWindowRender, OverviewInEachStatus) {
  boot();
  const struct {
    SyncStatus status;
    const char* name;
    std::optional<KeySource> source;
    bool analyzing;
  } scenes[] = {
      {SyncStatus::detecting, "detecting", KeySource::ai, true},
      {SyncStatus::synced, "synced", KeySource::cloud, false},
      {SyncStatus::midiError, "midiError", std::nullopt, false},
      {SyncStatus::paused, "paused", KeySource::manual, false},
  };
  // Tall enough to show the whole overview, the orange message under the control card included.
  ASSERT_TRUE(load(QStringLiteral("MainWindowView"), {}, QSize(880, 760)));
  for (const auto& scene : scenes) {
    state->status = scene.status;
    state->keySource = scene.source;
    state->isAnalyzing = scene.analyzing;
    state->isDetectionPaused = scene.status == SyncStatus::paused;
    state->confidence = scene.source ? 0.874 : 0.0;
    state->lastMessage = scene.status == SyncStatus::midiError
                             ? std::optional<std::string>("⚠️ 虚拟 MIDI 源创建失败：JACK 服务器未运行")
                             : std::nullopt;
    state->decisionDetail = scene.source ? std::string(AppState::sourceReason(*scene.source)) : std::string();
    settle();
    saveImage(renderPath(QStringLiteral("overview-%1.png").arg(QLatin1String(scene.name))));
  }
}

TEST_F(MainWindowRender, SmallerThanTheMinimum) {
  populate();
  ASSERT_TRUE(load(QStringLiteral("MainWindowView"), {}, QSize(720, 520)));
  saveImage(renderPath(QStringLiteral("main-window-720x520.png")));
  need(QStringLiteral("mainWindowScroller"))->setProperty("contentY", 80);
  need(QStringLiteral("mainWindowScroller"))->setProperty("contentX", 160);
  saveImage(renderPath(QStringLiteral("main-window-720x520-scrolled.png")));
}

TEST_F(MainWindowRender, KeyboardFocusOnEachKindOfControl) {
  // One control of each kind with the keyboard's focus, cut out with its surroundings and stacked
  // in one image.
  populate();
  ASSERT_TRUE(load(QStringLiteral("MainWindowView"), {}, QSize(1100, 1500)));
  const struct {
    int tab;
    const char* name;
  } controls[] = {
      {0, "tab1"},           {0, "refreshMediaButton"},       {0, "intensitySlider"},
      {0, "clearLogButton"}, {1, "advancedSettingsHeader"},   {1, "searchField"},
      {2, "sendScaleToggle"}, {2, "pluginPicker"},             {2, "reapplyKeyButton"},
      {2, "calibration_rootCCInput"}, {3, "editor_rootCCInput"}, {3, "broadcastSwitch"},
      {5, "alwaysOnTopSwitch"}, {5, "stepper_minSamplesForLock"}, {5, "stepper_minSamplesForLock_up"},
  };
  std::vector<QImage> cuts;
  for (const auto& control : controls) {
    showTab(control.tab);
    if (control.tab == 5 && !item(QStringLiteral("stepper_minSamplesForLock"))->isVisible()) {
      click(QStringLiteral("tuningDisclosureHeader"));
    }
    QQuickItem* target = need(QString::fromLatin1(control.name));
    ASSERT_TRUE(target);
    target->forceActiveFocus(Qt::TabFocusReason);
    // A long slider is cut around its handle.
    QQuickItem* part = target->property("handle").value<QQuickItem*>();
    if (!part) part = target;
    const QRect box = part->mapRectToScene(QRectF(0, 0, part->width(), part->height())).toAlignedRect();
    cuts.push_back(grab().copy(QRect(box.left() - 24, box.top() - 12, std::min(box.width(), 360) + 48, box.height() + 24)));
  }
  int width = 0;
  int height = 0;
  for (const QImage& cut : cuts) {
    width = std::max(width, cut.width());
    height += cut.height();
  }
  QImage sheet(width, height, QImage::Format_RGB32);
  sheet.fill(QColor::fromRgbF(0.157f, 0.157f, 0.165f));
  QPainter painter(&sheet);
  int y = 0;
  for (const QImage& cut : cuts) {
    painter.drawImage(0, y, cut);
    y += cut.height();
  }
  painter.end();
  sheet.save(renderPath(QStringLiteral("main-window-keyboard-focus.png")));
}

}  // namespace
}  // namespace kadenzo::testing
