/*
 * Checks how the log's list model follows the app state's log: newest line first, changes told to
 * views as row inserts and removals, and a limit on the rows. Lines are logged to the state,
 * settle() lets the model catch up, and then rows and signals are read.
 */
#include "ui/viewmodels/LogLinesModel.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

#include "support/ViewFixture.h"

namespace kadenzo::testing {
namespace {

class LogLinesModelTest : public ViewFixture {
 protected:
  // Whatever start-up logged is cleared before the model is attached, so row counts begin at zero.
  void SetUp() override {
    boot();
    state->midiLog = {};
    settle();
    lines.setAppState(&model());
  }
  QString row(int i) const { return lines.data(lines.index(i), ui::LogLinesModel::TextRole).toString(); }

  ui::LogLinesModel lines;
};

TEST_F(LogLinesModelTest, NewLinesAreInsertedAtTheTopAndOldOnesDropAtTheLimit) {
  lines.setLimit(3);
  for (const char* message : {"a", "b", "c"}) state->log(message);
  settle();
  ASSERT_EQ(lines.rowCount(), 3);

  QSignalSpy inserted(&lines, &QAbstractItemModel::rowsInserted);
  QSignalSpy removed(&lines, &QAbstractItemModel::rowsRemoved);
  QSignalSpy reset(&lines, &QAbstractItemModel::modelReset);
  state->log("d");
  state->log("⚠️ e");
  settle();
  EXPECT_EQ(reset.count(), 0) << "rows already built stay";
  ASSERT_EQ(inserted.count(), 1);
  EXPECT_EQ(inserted[0][1].toInt(), 0);
  EXPECT_EQ(inserted[0][2].toInt(), 1);
  // Both lines came in one insert, giving e, d, c, b, a; the removal then starts at row 3 and
  // leaves e, d, c.
  ASSERT_EQ(removed.count(), 1);
  EXPECT_EQ(removed[0][1].toInt(), 3);
  EXPECT_EQ(lines.rowCount(), 3);
  EXPECT_TRUE(row(0).endsWith(QString::fromUtf8("⚠️ e")));
  EXPECT_TRUE(row(2).endsWith(QStringLiteral("c")));
  EXPECT_TRUE(lines.data(lines.index(0), ui::LogLinesModel::WarningRole).toBool());
  EXPECT_FALSE(lines.data(lines.index(1), ui::LogLinesModel::WarningRole).toBool());

  // Emptied, then refilled: rebuilt.
  state->midiLog = {};
  settle();
  EXPECT_EQ(lines.rowCount(), 0);
  state->log("f");
  settle();
  EXPECT_EQ(lines.rowCount(), 1);
}

// Here the bound is the log's own kMaxLogLines, with the newest line kept.
TEST_F(LogLinesModelTest, WithoutALimitEveryLineIsARow) {
  for (int i = 0; i < 200; ++i) state->log("line " + std::to_string(i));
  settle();
  EXPECT_EQ(lines.rowCount(), static_cast<int>(AppState::kMaxLogLines));
  EXPECT_TRUE(row(0).endsWith(QStringLiteral("line 199")));
}

}  // namespace
}  // namespace kadenzo::testing
