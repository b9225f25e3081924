// The intensity knob turned by real mouse and wheel events, in the floating panel on the state.

#include "ui/items/KnobInteraction.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QCoreApplication>
#include <QSignalSpy>
#include <QTest>
#include <QWheelEvent>

#include "support/ViewFixture.h"

namespace kadenzo::testing {
namespace {

class KnobInteractionTest : public ViewFixture {
 protected:
  void SetUp() override {
    boot();
    ASSERT_TRUE(load(QStringLiteral("FloatingView")));
    knob_ = qobject_cast<ui::KnobInteraction*>(need(QStringLiteral("knobInteraction")));
    ASSERT_NE(knob_, nullptr);
    edits_ = std::make_unique<QSignalSpy>(knob_, &ui::KnobInteraction::edited);
  }

  void setIntensity(double value) {
    state->intensity = value;
    settle();
    ASSERT_DOUBLE_EQ(knob_->value(), value);
    edits_->clear();
  }

  [[nodiscard]] QPoint centre() const {
    return knob_->mapToScene(QPointF(knob_->width() / 2, knob_->height() / 2)).toPoint();
  }

  // One wheel event over the knob, delivered through the window as the platform would.
  void wheel(QPoint angleDelta, QPoint pixelDelta = {}, bool inverted = false) {
    const QPointF at = centre();
    QWheelEvent event(at, window().mapToGlobal(at), pixelDelta, angleDelta, Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, inverted);
    QCoreApplication::sendEvent(&window(), &event);
  }

  // A press on the knob, moves by the given offsets (each from the previous point), a release.
  void drag(std::initializer_list<QPoint> moves) {
    QPoint at = centre();
    QTest::mousePress(&window(), Qt::LeftButton, Qt::NoModifier, at);
    for (const QPoint& move : moves) {
      at += move;
      QTest::mouseMove(&window(), at);
    }
    QTest::mouseRelease(&window(), Qt::LeftButton, Qt::NoModifier, at);
  }

  [[nodiscard]] std::vector<double> edits() const {
    std::vector<double> out;
    for (const auto& args : *edits_) out.push_back(args.at(0).toDouble());
    return out;
  }

  ui::KnobInteraction* knob_ = nullptr;
  std::unique_ptr<QSignalSpy> edits_;
};

TEST_F(KnobInteractionTest, WheelTurnsByLinesAndByPixels) {
  struct Case {
    const char* name;
    QPoint angle;
    QPoint pixel;
    bool inverted;
    double expected;  // from 50
  } cases[] = {
      {"one notch up", {0, 120}, {}, false, 54},
      {"one notch down", {0, -120}, {}, false, 46},
      {"half a notch (a smooth wheel)", {0, 60}, {}, false, 52},
      // Natural scrolling reports the same gesture inverted: it turns the same way.
      {"one notch up, inverted", {0, -120}, {}, true, 54},
      // Pixel deltas (touchpads) count for themselves, not the angle that comes with them.
      {"five pixels up", {0, 40}, {0, 5}, false, 58},
      {"three pixels down", {0, -24}, {0, -3}, false, 50 - 4.8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    setIntensity(50);
    wheel(c.angle, c.pixel, c.inverted);
    ASSERT_EQ(edits_->count(), 1);
    EXPECT_DOUBLE_EQ(edits().front(), c.expected);
    EXPECT_DOUBLE_EQ(*state->intensity, c.expected);
  }

  // A purely horizontal turn, and a zero delta, change nothing.
  setIntensity(50);
  wheel({120, 0});
  wheel({0, 0}, {7, 0});
  EXPECT_EQ(edits_->count(), 0);
  EXPECT_DOUBLE_EQ(*state->intensity, 50);

  // Several notches handled in one turn of the event loop each add to the last.
  wheel({0, 120});
  wheel({0, 120});
  wheel({0, 120});
  EXPECT_EQ(edits(), (std::vector<double>{54, 58, 62}));
  EXPECT_DOUBLE_EQ(*state->intensity, 62);
}

TEST_F(KnobInteractionTest, AtTheEndsEveryTurnStillWritesOnce) {
  // 100 turned further up: 100 is written again, and its owner sends it again.
  setIntensity(100);
  mainQueue.advance(std::chrono::milliseconds(100));  // past the intensity throttle
  takeSent();
  wheel({0, 120});
  EXPECT_EQ(edits(), (std::vector<double>{100}));
  EXPECT_EQ(takeSent(), (std::vector<Cc>{{1, 24, 127}}));

  // 0.4 dragged down by 2 points ends at 0, not below.
  setIntensity(0.4);
  drag({{0, 2}});
  EXPECT_EQ(edits(), (std::vector<double>{0}));
  EXPECT_DOUBLE_EQ(*state->intensity, 0);
}

TEST_F(KnobInteractionTest, DragAddsRightAndUpAndIgnoresWhatCancels) {
  setIntensity(50);
  // Right 5 and down 5 cancel out: no write at all.
  drag({{5, 5}});
  EXPECT_EQ(edits_->count(), 0);

  // Up 10, then right 4: +7, then +2.8; left 6 and down 4: −7.
  drag({{0, -10}, {4, 0}, {-6, 4}});
  ASSERT_EQ(edits_->count(), 3);
  EXPECT_DOUBLE_EQ(edits()[0], 57);
  EXPECT_DOUBLE_EQ(edits()[1], 59.8);
  EXPECT_NEAR(edits()[2], 52.8, 1e-9);
  EXPECT_NEAR(*state->intensity, 52.8, 1e-9);

  // Moves with no press before them do nothing.
  edits_->clear();
  QTest::mouseMove(&window(), centre() + QPoint(0, -10));
  QTest::mouseMove(&window(), centre());
  EXPECT_EQ(edits_->count(), 0);
}

TEST_F(KnobInteractionTest, ShowsTheValueToEyesAndToAssistiveTechnologies) {
  struct Case {
    double value;
    const char* text;
    double needle;
  } cases[] = {{99.9, "99", 134.73}, {0, "0", -135}, {50, "50", 0}, {100, "100", 135}, {42.7, "42", -19.71}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    setIntensity(c.value);
    EXPECT_EQ(text("knobValueText"), QString::fromLatin1(c.text));
    EXPECT_NEAR(knob_->needleDegrees(), c.needle, 1e-9);
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(knob_);
    ASSERT_NE(accessible, nullptr);
    EXPECT_EQ(accessible->role(), QAccessible::Dial);
    EXPECT_EQ(accessible->text(QAccessible::Name), QString::fromUtf8("电音强度"));
    EXPECT_EQ(accessible->text(QAccessible::Value), QString::fromLatin1(c.text) + QLatin1Char('%'));
  }
  EXPECT_EQ(knob_->cursor().shape(), Qt::OpenHandCursor);
}

}  // namespace
}  // namespace kadenzo::testing
