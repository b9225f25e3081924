/*
 * Checks that a bulk upsert of the cloud rows is all or nothing when the writing process dies.
 * Each test seeds a temporary database with "old" rows, then has a child process write "new" rows
 * to the same file. One child is killed halfway and the other runs to its end. The test then
 * reopens the database and counts rows by name prefix, expecting one generation only.
 */
#include <gtest/gtest.h>

#include <signal.h>

#include "storage/KeyDatabase.h"
#include "storage/KeyDatabaseTestSupport.h"
#include "support/ServiceProcess.h"
#include "support/TempDir.h"

namespace kadenzo {
namespace {

using testing::rawColumn;

constexpr int kRows = 50000;

// Writes kRows rows named "old <i>" in a new database in `folder`.
void seed(const std::filesystem::path& folder) {
  KeyDatabase db(folder);
  std::vector<CloudSong> rows;
  for (int i = 0; i < kRows; ++i) {
    const std::string n = std::to_string(i);
    rows.push_back(testing::cloudRow("row-" + n, "key" + n, "old " + n));
  }
  // A failed ASSERT here returns from this helper only; the calling test carries on.
  ASSERT_EQ(db.upsertCloud(rows), kRows);
}

// How many rows carry a song name starting with `prefix`, as a fresh connection sees them.
std::string rowsNamed(const std::filesystem::path& folder, const std::string& prefix) {
  // The space before % ends the prefix at a whole word, so "old" matches "old 17". The count comes
  // back as text.
  return rawColumn(folder / "kadenzo.sqlite",
                   "SELECT COUNT(*) FROM cloud_keys WHERE song_name LIKE '" + prefix + " %';")
      .at(0);
}

// Gives null when the start fails, so callers check the result before using it.
std::unique_ptr<testing::ServiceProcess> startChild(const std::filesystem::path& folder,
                                                    const std::vector<std::string>& extra) {
  testing::ServiceProcess::Options options;
  options.argv = {KADENZO_UPSERT_CHILD, folder.string(), "new", std::to_string(kRows)};
  options.argv.insert(options.argv.end(), extra.begin(), extra.end());
  options.logFile = folder / "child.log";
  std::string error;
  auto child = testing::ServiceProcess::start(options, &error);
  EXPECT_TRUE(child) << error;
  return child;
}

TEST(KeyDatabaseCrashTest, AWriterKilledInTheMiddleOfABulkWriteLeavesAllTheOldRows) {
  testing::TempDir folder("kadenzo-db-crash");
  seed(folder.path());

  // The extra argument is the row at which the child halts, 50000 / 2 = 25000.
  auto child = startChild(folder.path(), {std::to_string(kRows / 2)});
  ASSERT_TRUE(child);
  ASSERT_TRUE(testing::waitUntil([&] { return child->logText().find("stopped") != std::string::npos; },
                                 std::chrono::seconds(60)))
      << child->logText();
  // Half of the new rows are written, inside the open transaction.
  kill(child->pid(), SIGKILL);
  // SIGKILL cannot be caught, so the child ran no rollback of its own.
  child->stop();

  KeyDatabase reopened(folder.path());
  EXPECT_EQ(reopened.lastError(), std::nullopt);
  EXPECT_EQ(reopened.cloudCount(), kRows);
  // The total is 50000 whether or not rows were replaced, so only the names tell the generations
  // apart.
  EXPECT_EQ(rowsNamed(folder.path(), "old"), std::to_string(kRows));
  EXPECT_EQ(rowsNamed(folder.path(), "new"), "0");
  EXPECT_EQ(rawColumn(folder.path() / "kadenzo.sqlite", "PRAGMA integrity_check;"), std::vector<std::string>{"ok"});
}

TEST(KeyDatabaseCrashTest, AWriterThatFinishesLeavesAllTheNewRows) {
  testing::TempDir folder("kadenzo-db-crash");
  seed(folder.path());

  auto child = startChild(folder.path(), {});
  ASSERT_TRUE(child);
  ASSERT_TRUE(testing::waitUntil([&] { return !child->isRunning(); }, std::chrono::seconds(60)));
  ASSERT_EQ(child->exitStatus(), 0) << child->logText();

  KeyDatabase reopened(folder.path());
  EXPECT_EQ(reopened.cloudCount(), kRows);
  EXPECT_EQ(rowsNamed(folder.path(), "new"), std::to_string(kRows));
  EXPECT_EQ(rowsNamed(folder.path(), "old"), "0");
}

}  // namespace
}  // namespace kadenzo
