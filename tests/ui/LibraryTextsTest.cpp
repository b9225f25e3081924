/*
 * Checks the strings the cloud library page makes from raw values: times, connection state,
 * counts, titles and text folded to one line. The inputs go straight to the text functions, with
 * no view or database between. The two time tests lean on the fixture's fixed time zone, because
 * the hours they expect are local ones.
 */
#include "ui/texts/LibraryTexts.h"

#include <gtest/gtest.h>

#include <ctime>

#include "support/ScopedEnvironment.h"
#include "ui/viewmodels/CloudLibraryModel.h"

namespace kadenzo::testing {
namespace {

class LibraryTextsTest : public ::testing::Test {
 protected:
  // Eight hours east of UTC, so 12:00 UTC reads 20:00.
  LibraryTextsTest() { tzset(); }
  ~LibraryTextsTest() override { tzset(); }
  // A POSIX zone string counts hours west of UTC, so -8 lies east. Members are set up before the
  // constructor's body, so the tzset call there reads this zone.
  ScopedEnvironment timeZone{"TZ", "CST-8"};
};

// The size of the number picks the unit: 1.5e12 is read as milliseconds, so 1500000000 s, 02:40
// UTC and 10:40 here. Seconds are cut, not rounded: 1714996859.9 is 12:00:59.9 UTC and still reads
// 20:00.
TEST_F(LibraryTextsTest, CloudTimeReadsSecondsOrMillisecondsOfTheWholeText) {
  struct Case {
    const char* updatedAt;
    const char* text;
  } cases[] = {
      // 2024-05-06 12:00:00 UTC, as milliseconds and as seconds.
      {"1714996800000", "05-06 20:00"},
      {"1714996800", "05-06 20:00"},
      {"1714996859.9", "05-06 20:00"},
      {"+1714996800", "05-06 20:00"},
      {"1.5e12", "07-14 10:40"},
      {"1714996800000.0", "05-06 20:00"},
      // Not exactly a positive number.
      {"", "—"},
      {"abc", "—"},
      {" 1714996800", "—"},
      {"1714996800 ", "—"},
      {"1714996800ms", "—"},
      {"0x65F2", "—"},
      {"0", "—"},
      {"-1714996800", "—"},
      {"nan", "—"},
      {"inf", "—"},
      {"1e400", "—"},
      {"+", "—"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.updatedAt);
    EXPECT_EQ(ui::texts::cloudTime(c.updatedAt), c.text);
  }
}

TEST_F(LibraryTextsTest, TheLastSyncIsInTheLocalesShortDateAndTimeInLocalTime) {
  // 2024-05-06 12:00:00 UTC.
  const runtime::TimePoint at = runtime::timePointFromSecondsSince1970(1714996800);
  struct Case {
    const char* locale;
    const char* text;
  } cases[] = {{"zh_CN", "2024/5/6 20:00"}, {"de_DE", "06.05.24 20:00"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.locale);
    EXPECT_EQ(ui::CloudLibraryModel::shortDateTime(at, QLocale(QString::fromLatin1(c.locale))), QString::fromUtf8(c.text));
  }
}

// An error outweighs an earlier sync: the third case has a time and 10 rows but is not connected.
TEST_F(LibraryTextsTest, ConnectedNeedsASyncAndNoError) {
  const runtime::TimePoint at = runtime::timePointFromSecondsSince1970(1714996800);
  struct Case {
    SyncState state;
    bool connected;
  } cases[] = {
      {SyncState::empty, false},
      {SyncState{std::nullopt, at, 10, std::nullopt}, true},
      {SyncState{std::nullopt, at, 10, std::string("权限不足")}, false},
      {SyncState{std::nullopt, std::nullopt, 0, std::string("还没配置云端曲库")}, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ui::texts::isConnected(c.state), c.connected);
    EXPECT_EQ(ui::texts::connectionText(c.connected), c.connected ? "已连接" : "未同步");
  }
}

TEST_F(LibraryTextsTest, CountsAndRowTexts) {
  // A library that cannot be opened has no count to show: the header says so instead of 0.
  EXPECT_EQ(ui::texts::cachedCountText(5000, true), "缓存 5000 条");
  EXPECT_EQ(ui::texts::cachedCountText(0, true), "缓存 0 条");
  EXPECT_EQ(ui::texts::cachedCountText(0, false), "本地曲库无法打开");
  EXPECT_EQ(ui::texts::totalText(150), "共 150 条");
  EXPECT_EQ(ui::texts::hitsText(3), "×3");
  EXPECT_EQ(ui::texts::recordTitle("远方的灯", "远方的灯|林小雨"), "远方的灯");
  // Without a title the second argument is shown, here with nothing before its bar.
  EXPECT_EQ(ui::texts::recordTitle("", "|无名歌手"), "|无名歌手");
  EXPECT_EQ(ui::texts::testButtonText(true), "测试中…");
  EXPECT_EQ(ui::texts::testButtonText(false), "测试连接");
}

// A run of blanks that holds a line break becomes one space, however many breaks are in it; blanks
// and tabs without a break are kept.
TEST_F(LibraryTextsTest, CloudTextsKeepToOneLine) {
  struct Case {
    const char* text;
    const char* line;
  } cases[] = {
      {"夜航\n周南", "夜航 周南"},
      {"夜航 \r\n\n  周南", "夜航 周南"},
      {"Paper\u2028Boats\u0085Live\fVersion", "Paper Boats Live Version"},
      {"Two  blanks\tand a tab stay", "Two  blanks\tand a tab stay"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ui::texts::oneLine(c.text), c.line);
  }
}

}  // namespace
}  // namespace kadenzo::testing
