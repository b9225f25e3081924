/*
 * Checks how a list model turns one set of rows into the next, judged by the signals it emits and
 * the content it ends with. Each test fills the model, attaches signal spies, then calls setRows
 * again and reads the rows back. Distinct ids give single removals, insertions and changes, while
 * a repeated id gives a reset.
 */
#include "ui/viewmodels/KeyedListModel.h"

#include <gtest/gtest.h>

#include <QPersistentModelIndex>
#include <QSignalSpy>

namespace kadenzo::testing {
namespace {

using Row = ui::KeyedListModel::Row;

// Carries one value after the id, to match the single "title" role the models here are built with.
Row row(const char* id, const char* title) { return Row{QString::fromUtf8(id), {QString::fromUtf8(title)}}; }

QStringList ids(const ui::KeyedListModel& model) {
  QStringList out;
  for (const auto& r : model.rows()) out << r.id;
  return out;
}

TEST(KeyedListModelTest, RowsKeepTheirIdentityAcrossUpdates) {
  ui::KeyedListModel model({"title"});
  model.setRows({row("a", "甲"), row("b", "乙"), row("c", "丙"), row("d", "丁")});
  // Taken before the update: a persistent index follows moves, but a model reset would invalidate
  // it.
  const QPersistentModelIndex a = model.index(0);
  const QPersistentModelIndex c = model.index(2);
  const QPersistentModelIndex d = model.index(3);

  // Created after the first fill, so its signals are not counted.
  QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
  QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
  QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
  QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
  QSignalSpy counts(&model, &ui::KeyedListModel::countChanged);

  // b goes, c moves to the front, a is renamed, e is new, d stays put after them.
  model.setRows({row("c", "丙"), row("a", "甲'"), row("e", "戊"), row("d", "丁")});

  EXPECT_EQ(ids(model), (QStringList{"c", "a", "e", "d"}));
  EXPECT_EQ(resets.count(), 0) << "no row is rebuilt";
  EXPECT_EQ(removed.count(), 1);
  EXPECT_EQ(inserted.count(), 1);
  EXPECT_EQ(changed.count(), 1) << "only the renamed row reports new data";
  EXPECT_EQ(counts.count(), 0) << "four rows before and after";
  // Indexes held by a view follow their rows.
  EXPECT_EQ(c.row(), 0);
  EXPECT_EQ(a.row(), 1);
  EXPECT_EQ(d.row(), 3);
  EXPECT_EQ(model.value(1, QStringLiteral("title")).toString(), QStringLiteral("甲'"));
  EXPECT_EQ(model.data(model.index(2), Qt::UserRole).toString(), QStringLiteral("e"));

  // The same content again changes nothing.
  changed.clear();
  model.setRows({row("c", "丙"), row("a", "甲'"), row("e", "戊"), row("d", "丁")});
  EXPECT_EQ(changed.count(), 0);
  // This spy was not cleared, so 1 is still the removal of b.
  EXPECT_EQ(removed.count(), 1);

  model.setRows({});
  EXPECT_EQ(model.count(), 0);
  EXPECT_EQ(counts.count(), 1);
}

TEST(KeyedListModelTest, RepeatedIdsStartTheListOver) {
  ui::KeyedListModel model({"title"});
  model.setRows({row("a", "甲"), row("b", "乙")});
  QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
  // With "a" twice, an id no longer identifies one row; both copies are kept, in order.
  model.setRows({row("a", "甲"), row("a", "甲"), row("c", "丙")});
  EXPECT_EQ(resets.count(), 1);
  EXPECT_EQ(ids(model), (QStringList{"a", "a", "c"}));
  EXPECT_EQ(model.roleNames().value(Qt::UserRole), QByteArray("rowId"));
  EXPECT_EQ(model.roleNames().value(Qt::UserRole + 1), QByteArray("title"));
}

}  // namespace
}  // namespace kadenzo::testing
