// Renders of the floating panel (compact and expanded, each source colour, paused) and of the key
// picker's popover.

#include <gtest/gtest.h>

#include <QQuickWindow>
#include <QTest>

#include "support/RenderOutput.h"
#include "support/ViewFixture.h"

namespace kadenzo::testing {
namespace {

class FloatingRender : public ViewFixture {
 protected:
  void SetUp() override {
    boot();
    state->intensity = 42.7;
    state->isAnalyzing = false;
    state->decisionLog = std::string();
  }

  // The panel, compact: the pointer is moved off it first (it stays where an earlier scene left it).
  void loadPanel() {
    ASSERT_TRUE(load(QStringLiteral("FloatingView")));
    QTest::mouseMove(&window(), QPoint(-50, -50));
    settle();
  }

  void hover() {
    QTest::mouseMove(&window(), QPoint(160, 60));
    settle();
    QTest::qWait(250);  // the fade of the expanded section
    settle();
  }

  void decide(KeySource source, KeySignature key, double confidence) {
    state->song = SongIdentity{"晴天", "周杰伦", std::nullopt, std::nullopt};
    state->currentKey = key;
    state->keySource = source;
    state->confidence = confidence;
    state->isAnalyzing = false;
  }
};

TEST_F(FloatingRender, Undecided) {
  loadPanel();
  saveImage(renderPath(QStringLiteral("floating-none-compact.png")));
  hover();
  saveImage(renderPath(QStringLiteral("floating-none-expanded.png")));
}

TEST_F(FloatingRender, EachSource) {
  struct Scene {
    KeySource source;
    const char* name;
    KeySignature key;
  } scenes[] = {
      {KeySource::manual, "manual", {PitchClass::E, KeyMode::minor}},
      {KeySource::cloud, "cloud", {PitchClass::CSharp, KeyMode::minor}},
      {KeySource::ai, "ai", {PitchClass::ASharp, KeyMode::major}},
  };
  for (const auto& scene : scenes) {
    decide(scene.source, scene.key, 0.876);
    loadPanel();
    saveImage(renderPath(QStringLiteral("floating-%1-compact.png").arg(scene.name)));
    hover();
    saveImage(renderPath(QStringLiteral("floating-%1-expanded.png").arg(scene.name)));
  }
}

TEST_F(FloatingRender, AnalysingAndPaused) {
  decide(KeySource::manual, {PitchClass::G, KeyMode::major}, 1.0);
  state->isAnalyzing = true;
  state->isDetectionPaused = true;
  state->status = SyncStatus::paused;
  loadPanel();
  QTest::qWait(300);  // the pulsing ring a quarter of the way out
  saveImage(renderPath(QStringLiteral("floating-paused-analysing.png")));
}

TEST_F(FloatingRender, OpenPicker) {
  decide(KeySource::cloud, {PitchClass::E, KeyMode::minor}, 0.9);
  loadPanel();
  click(QStringLiteral("keyPickerLabel"));
  auto* popover = qobject_cast<QQuickWindow*>(window().findChild<QObject*>(QStringLiteral("keyPickerPopover")));
  if (!popover) popover = window().contentItem()->findChild<QQuickWindow*>(QStringLiteral("keyPickerPopover"));
  ASSERT_NE(popover, nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(popover));
  settle();
  popover->grabWindow().save(renderPath(QStringLiteral("key-picker-open.png")));
}

}  // namespace
}  // namespace kadenzo::testing
