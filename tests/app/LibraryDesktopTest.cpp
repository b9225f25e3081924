// The cloud library page of the application binary on a private desktop, against the local cloud
// stand-in: the connection is entered in the page, tested, and 5,000 rows are mirrored while the
// window keeps answering; a row is found by a Chinese search; a failing service leaves the mirror
// as it was and the page shows why.
//
// The page is driven like a user would: pointer and keyboard through xdotool. Where its controls
// are, and what it must show, comes from a twin: the same view on the offscreen platform, laid out
// at the window's size and given the same state. A text is "shown" when the twin's pixels of it
// are found in the window on the screen.

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <QQuickItem>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "ui/LibraryScenes.h"
#include "persistence/SettingsStore.h"
#include "platform/linux/FileSettingsBackend.h"
#include "storage/KeyDatabase.h"
#include "support/AppSession.h"
#include "support/CloudStandIn.h"
#include "support/DBusSession.h"
#include "support/EndTest.h"
#include "support/FakeCredentialStore.h"
#include "support/HeldSecretService.h"
#include "support/MainThreadStall.h"
#include "support/WindowPingProbe.h"

namespace kadenzo::testing {
namespace {

using namespace std::chrono_literals;
using Endpoint = CloudStandIn::Endpoint;
using Fault = CloudStandIn::Fault;

constexpr int kRows = 5000;
const std::string kPermissionHint = "\n   → 到「权限管理」开通 bitable:app，并重新创建版本发布。";

// Where `patch` lies in `image`, its top-left corner searched within `area`: the position whose
// pixels differ least (mean absolute difference per channel), when that is at most `tolerance`.
std::optional<QPoint> findPatch(const QImage& image, const QImage& patch, const QRect& area, double tolerance = 4.0) {
  const QImage hay = image.convertToFormat(QImage::Format_RGB32);
  const QImage needle = patch.convertToFormat(QImage::Format_RGB32);
  if (needle.isNull() || hay.isNull()) return std::nullopt;
  const QRect candidates = area.intersected(QRect(0, 0, hay.width() - needle.width() + 1, hay.height() - needle.height() + 1));
  const double pixels = static_cast<double>(needle.width()) * needle.height() * 3;
  const auto limit = static_cast<long long>(tolerance * pixels);
  long long best = limit + 1;
  std::optional<QPoint> found;
  for (int y = candidates.top(); y <= candidates.bottom(); ++y) {
    for (int x = candidates.left(); x <= candidates.right(); ++x) {
      long long sum = 0;
      for (int row = 0; row < needle.height() && sum < best; ++row) {
        const auto* a = reinterpret_cast<const QRgb*>(hay.constScanLine(y + row)) + x;
        const auto* b = reinterpret_cast<const QRgb*>(needle.constScanLine(row));
        for (int col = 0; col < needle.width(); ++col) {
          sum += std::abs(qRed(a[col]) - qRed(b[col])) + std::abs(qGreen(a[col]) - qGreen(b[col])) +
                 std::abs(qBlue(a[col]) - qBlue(b[col]));
        }
      }
      if (sum < best) {
        best = sum;
        found = QPoint(x, y);
      }
    }
  }
  return found;
}

// Gives each character of `text` a key of its own in the display's keyboard map (on the lowest key
// codes that carry nothing), so that `xdotool key U6708 …` presses keys that stay bound. (Left to
// itself, xdotool binds a spare key for each character just before pressing it and unbinds it right
// after, and a busy application that reads the key after the unbinding sees nothing.)
bool bindKeysFor(const std::string& display, const QString& text) {
  xcb_connection_t* c = xcb_connect(display.c_str(), nullptr);
  if (!c || xcb_connection_has_error(c)) return false;
  const xcb_setup_t* setup = xcb_get_setup(c);
  const int count = setup->max_keycode - setup->min_keycode + 1;
  xcb_get_keyboard_mapping_reply_t* map =
      xcb_get_keyboard_mapping_reply(c, xcb_get_keyboard_mapping(c, setup->min_keycode, static_cast<std::uint8_t>(count)), nullptr);
  bool ok = map != nullptr;
  if (ok) {
    const int perCode = map->keysyms_per_keycode;
    const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(map);
    std::vector<xcb_keycode_t> free;
    for (int i = 0; i < count; ++i) {
      if (std::all_of(syms + i * perCode, syms + (i + 1) * perCode, [](xcb_keysym_t s) { return s == 0; })) {
        free.push_back(static_cast<xcb_keycode_t>(setup->min_keycode + i));
      }
    }
    const std::u32string characters = text.toStdU32String();
    ok = free.size() >= characters.size();
    for (std::size_t i = 0; ok && i < characters.size(); ++i) {
      // The keysym of a Unicode character is 0x01000000 plus its code point.
      std::vector<xcb_keysym_t> row(static_cast<std::size_t>(perCode), 0);
      row[0] = row[1] = 0x01000000u + static_cast<xcb_keysym_t>(characters[i]);
      xcb_change_keyboard_mapping(c, 1, free[i], static_cast<std::uint8_t>(perCode), row.data());
    }
    std::free(map);
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));  // the server has it
  }
  xcb_disconnect(c);
  return ok;
}

class LibraryDesktopTest : public LibraryFixture {
 protected:
  void SetUp() override {
    std::string error;
    standIn_ = CloudStandIn::start(&error);
    ASSERT_TRUE(standIn_) << error;
    auto items = CloudStandIn::generatedItems(kRows);
    auto chinese = CloudStandIn::songItem("rec-cn", "月光下的海", "林小雨", "E", "Major");
    chinese["fields"]["更新时间"] = 1714996800000LL;
    items.push_back(chinese);
    standIn_->setItems(std::move(items));

    AppSession::Options options;
    options.environment["KADENZO_FEISHU_API_BASE"] = standIn_->baseUrl();
    session_ = AppSession::start(options, &error);
    ASSERT_TRUE(session_) << error;
    // No launch sync, and the panel out of the way of the main window's pixels.
    editSettings([](SettingsStore& s) {
      s.setFloatingVisible(false);
      s.setFeishuOverrides(FeishuConfig{"", "", "", "", false});
    });
  }

  void TearDown() override {
    if (::testing::Test::HasFailure() && session_) std::cerr << session_->appLog();
  }

  void editSettings(const std::function<void(SettingsStore&)>& edit) {
    runtime::SystemClock systemClock;
    platform::FileSettingsBackend file(session_->settingsFile(), systemClock);
    FakeCredentialStore noCredentials;
    SettingsStore store(file, noCredentials);
    edit(store);
    file.flush();
  }

  // The app's database, opened beside the app (SQLite serialises the two).
  KeyDatabase& appDatabase() {
    if (!appDb_) appDb_ = std::make_unique<KeyDatabase>(session_->dataHome() / "kadenzo", systemClock_);
    return *appDb_;
  }

  // Launches the app, loads the twin at the window's size and finds where the twin's content lies
  // in the window (below the window's menu bar).
  void launchWithTwin() {
    std::string error;
    if (!session_->launch(&error)) endTest("the app did not launch: " + error);
    const auto found = session_->findWindow(AppSession::kMainWindowTitle);
    ASSERT_TRUE(found);
    main_ = *found;
    ASSERT_TRUE(session_->waitViewable(main_));
    boot();
    ASSERT_TRUE(load(QStringLiteral("MainWindowView"), {}, QSize(880, 610)));
    // The window is as wide as the twin; its menu bar pushes the content down.
    const QImage tabs = twinPatch(QStringLiteral("tabs"));
    const QPoint twinTabs = need(QStringLiteral("tabs"))->mapToScene(QPointF(0, 0)).toPoint();
    std::optional<QPoint> at;
    ASSERT_TRUE(waitUntil([&] {
      at = findPatch(session_->capture(main_), tabs, QRect(twinTabs - QPoint(4, 0), QSize(9, 80)));
      return at.has_value();
    }, 10s)) << "the twin's tab bar is not in the window";
    offset_ = *at - twinTabs;
    window().resize(880, 640 - offset_.y());
    settle();
  }

  // The twin's pixels of a named item.
  QImage twinPatch(const QString& name) {
    QQuickItem* target = need(name);
    if (!target) return {};
    const QRectF box = target->mapRectToScene(QRectF(0, 0, target->width(), target->height()));
    return grab().copy(box.toAlignedRect());
  }

  // True once the window shows the twin's pixels of `name` where the twin has them (give or take
  // a few points).
  bool shows(const QString& name, std::chrono::milliseconds timeout = 10s) {
    const QImage patch = twinPatch(name);
    QQuickItem* target = need(name);
    if (patch.isNull() || !target) return false;
    const QPoint expected = target->mapToScene(QPointF(0, 0)).toPoint() + offset_;
    return waitUntil([&] {
      return findPatch(session_->capture(main_), patch, QRect(expected - QPoint(6, 6), QSize(13, 13))).has_value();
    }, timeout);
  }

  // Clicks the window where the twin has the named item, and the twin's item too.
  void clickBoth(const QString& name) {
    QQuickItem* target = need(name);
    if (!target) return;
    const QRect window = session_->geometry(main_);
    const QPoint at = window.topLeft() + offset_ +
                      target->mapToScene(QPointF(target->width() / 2, target->height() / 2)).toPoint();
    session_->xdotool({"mousemove", std::to_string(at.x()), std::to_string(at.y())});
    session_->xdotool({"click", "1"});
    click(name);
  }

  // Types into the focused control of the window and into the twin's field `name`. Characters
  // beyond ASCII are pressed as keys of their own (see bindKeysFor).
  void typeBoth(const QString& name, const std::string& text) {
    const QString characters = QString::fromStdString(text);
    if (std::all_of(characters.begin(), characters.end(), [](QChar ch) { return ch.unicode() < 0x80; })) {
      session_->xdotool({"type", "--delay", "10", text});
    } else {
      ASSERT_TRUE(bindKeysFor(session_->display(), characters));
      std::vector<std::string> keys{"key", "--delay", "20"};
      for (const char32_t ch : characters.toStdU32String()) {
        keys.push_back("U" + QString::number(static_cast<uint>(ch), 16).toUpper().toStdString());
      }
      session_->xdotool(keys);
    }
    need(name)->forceActiveFocus();
    typeText(window(), QString::fromStdString(text));
    settle();
  }

  // Opens the cloud page, enters the stand-in's link and credentials, and saves them.
  void enterTheStandIn() {
    clickBoth(QStringLiteral("tab1"));
    ASSERT_TRUE(shows(QStringLiteral("cloudTitle"))) << "the cloud page is not shown";
    clickBoth(QStringLiteral("advancedSettingsHeader"));
    ASSERT_TRUE(shows(QStringLiteral("appIDField")));
    const auto& o = standIn_->options();
    clickBoth(QStringLiteral("appIDField"));
    typeBoth(QStringLiteral("appIDField"), o.appID);
    clickBoth(QStringLiteral("secretField"));
    typeBoth(QStringLiteral("secretField"), o.appSecret);
    clickBoth(QStringLiteral("linkField"));
    typeBoth(QStringLiteral("linkField"), standIn_->baseLink());
    // The session has no Secret Service: the app keeps the secret for this run only and says so
    // under "已保存". The twin's credential store answers the same way, so both pages keep one layout
    // (and the window is seen to show the warning).
    credentials.unavailable =
        "系统钥匙环（Secret Service）不可用：The name org.freedesktop.secrets was not provided by any .service files";
    clickBoth(QStringLiteral("saveOverridesButton"));
    ASSERT_TRUE(shows(QStringLiteral("syncReport"))) << "no 已保存";
    // Stored by the app: the link and the identifier in the settings file, the secret not there.
    ASSERT_TRUE(waitUntil([&] { return settingsText().find(standIn_->baseLink()) != std::string::npos; }, 10s));
    EXPECT_NE(settingsText().find(o.appID), std::string::npos);
    EXPECT_EQ(settingsText().find(o.appSecret), std::string::npos) << "the secret is in the settings file";
  }

  std::string settingsText() const {
    std::ifstream in(session_->settingsFile(), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  runtime::SystemClock systemClock_;
  std::unique_ptr<CloudStandIn> standIn_;
  std::unique_ptr<AppSession> session_;
  std::unique_ptr<KeyDatabase> appDb_;
  AppSession::Window main_ = 0;
  QPoint offset_;
};

TEST_F(LibraryDesktopTest, TheStandInIsEnteredTestedMirroredAndSearchedInChinese) {
  launchWithTwin();
  enterTheStandIn();

  // The connection test: its report lists the rows it can read.
  transport.respond = [](const HttpRequest& request) -> HttpResult {
    if (request.url.find("tenant_access_token") != std::string::npos) {
      return HttpReply{200, R"({"code":0,"msg":"ok","tenant_access_token":"t-1","expire":7200})"};
    }
    return HttpReply{200, R"({"code":0,"msg":"ok","data":{"total":5001,"items":[],"has_more":false}})"};
  };
  clickBoth(QStringLiteral("testButton"));
  ASSERT_TRUE(waitFor([&] { return text(QStringLiteral("syncReport")).startsWith(QStringLiteral("✅")); }));
  EXPECT_EQ(text(QStringLiteral("syncReport")),
            QStringLiteral("✅ 云端曲库：连接正常，可读 5001 条\n   去「同步 → 全量刷新」，把这 5001 条缓存到本地。"));
  EXPECT_TRUE(shows(QStringLiteral("syncReport"))) << "the window does not show the report";
  EXPECT_GE(standIn_->requestCount(Endpoint::recordCount), 1U);

  // The full refresh, held on its third page: the window shows the progress meanwhile, and its
  // main thread answers throughout.
  standIn_->clearRequests();
  standIn_->addFault(Endpoint::recordPage, 3, Fault::stall());
  std::string error;
  auto probe = WindowPingProbe::start(session_->display(), main_, &error);
  ASSERT_TRUE(probe) << error;
  clickBoth(QStringLiteral("refreshButton"));
  state->syncProgress = std::string("正在读取云端曲库…");
  settle();
  EXPECT_TRUE(shows(QStringLiteral("syncProgress"))) << "no progress while the sync runs";
  ASSERT_TRUE(waitUntil([&] { return standIn_->stalledNow() == 1; }, 20s));
  standIn_->releaseStalls();

  ASSERT_TRUE(waitUntil([&] { return appDatabase().syncState().cachedCount == kRows + 1; }, 60s));
  state->syncProgress = "同步完成：云端 5001 条，本地更新 5001 条";
  state->syncState = SyncState{std::nullopt, clock.now(), kRows + 1, std::nullopt};
  settle();
  EXPECT_TRUE(shows(QStringLiteral("syncProgress"))) << "no final progress line";
  EXPECT_TRUE(shows(QStringLiteral("cachedCount"))) << "the mirror count does not appear";
  const WindowPingProbe::Result stall = probe->stop();
  // Kept answering (how fast is the benchmark's business; the number is recorded here).
  EXPECT_GT(stall.answered(), 10) << "the main thread stopped answering";
  const double longestMs = static_cast<double>(stall.longest().count()) / 1000.0;
  RecordProperty("longestMainThreadStallMs", std::to_string(longestMs));
  std::cout << "longest main-thread stall during the sync: " << longestMs << " ms (" << stall.answered()
            << " pings, median " << static_cast<double>(stall.median().count()) / 1000.0 << " ms)\n";
  EXPECT_EQ(appDatabase().cloudCount(), kRows + 1);

  // A search typed in Chinese finds its row (with the settings folded away, so that the first
  // rows are in the window).
  clickBoth(QStringLiteral("advancedSettingsHeader"));
  addCloudRow("rec-cn", "月光下的海", "林小雨", {PitchClass::E, KeyMode::major}, "1714996800000");
  clickBoth(QStringLiteral("searchField"));
  typeBoth(QStringLiteral("searchField"), "月光");
  session_->xdotool({"key", "Return"});
  click(QStringLiteral("searchButton"));
  ASSERT_TRUE(need(QStringLiteral("cloudRow_rec-cn")));
  EXPECT_TRUE(shows(QStringLiteral("cloudRow_rec-cn"))) << "the window does not list the row";
}

// A keyring that holds the save of the secret open (as it does while it asks the user for a
// password) holds up nothing else: the page says it saved, and the main thread keeps answering.
TEST_F(LibraryDesktopTest, AKeyringThatHoldsTheSaveOpenDoesNotStallTheWindow) {
  std::string error;
  auto keyring = HeldSecretService::start(session_->bus()->address(), 4s, &error);
  ASSERT_TRUE(keyring) << error;
  launchWithTwin();
  clickBoth(QStringLiteral("tab1"));
  ASSERT_TRUE(shows(QStringLiteral("cloudTitle"))) << "the cloud page is not shown";
  clickBoth(QStringLiteral("advancedSettingsHeader"));
  ASSERT_TRUE(shows(QStringLiteral("secretField")));
  clickBoth(QStringLiteral("secretField"));
  typeBoth(QStringLiteral("secretField"), "HeldSecret0123456789");

  auto probe = WindowPingProbe::start(session_->display(), main_, &error);
  ASSERT_TRUE(probe) << error;
  clickBoth(QStringLiteral("saveOverridesButton"));
  ASSERT_TRUE(waitUntil([&] { return keyring->holdingNow() >= 1; }, 10s)) << "the secret never reached the keyring";
  EXPECT_TRUE(shows(QStringLiteral("syncReport"))) << "no 已保存 while the keyring holds the save";
  ASSERT_TRUE(waitUntil([&] { return keyring->holdingNow() == 0; }, 20s));
  // Every ping from the click on: one sent before the hold began and answered after it counts too.
  // The fault is a freeze for as long as the keyring holds the save (4 s).
  expectNoMainThreadStall(probe->stop(), "from the save on");
  EXPECT_EQ(settingsText().find("HeldSecret0123456789"), std::string::npos) << "the secret is in the settings file";
}

TEST_F(LibraryDesktopTest, AFailingStandInLeavesTheMirrorAndThePageSaysWhy) {
  {
    // A mirror of three rows from an earlier sync.
    KeyDatabase seed(session_->dataHome() / "kadenzo", systemClock_);
    seed.upsertCloud({CloudSong{"keep-1", "远方的灯", "林小雨", {PitchClass::E, KeyMode::major}, "", "k1"},
                      CloudSong{"keep-2", "海风与你", "周南", {PitchClass::A, KeyMode::minor}, "", "k2"},
                      CloudSong{"keep-3", "青石巷", "沈一白", {PitchClass::D, KeyMode::major}, "", "k3"}});
    seed.saveSyncState(std::nullopt, std::nullopt);
  }
  launchWithTwin();
  enterTheStandIn();
  const auto mirror = [this] {
    std::vector<std::string> ids;
    for (const auto& song : appDatabase().allCloud(100)) ids.push_back(song.id + "/" + song.key.id());
    return ids;
  };
  const auto before = mirror();
  ASSERT_EQ(before.size(), 3U);

  struct Case {
    const char* name;
    int occurrence;  // of the record page request (0: every one)
    Fault fault;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"refused", 0, Fault::json(403, {{"code", 99991672}, {"msg", "Access denied"}}),
       "权限不足（code 99991672）：Access denied" + kPermissionHint},
      {"a page that is not JSON", 1, Fault::reply(200, "<html>busy</html>", "text/html"), "接口返回异常（code -1）"},
      {"a reply that never comes", 1, Fault::stall(), "请求超时（20s）（code 28）"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    standIn_->clearFaults();
    standIn_->clearRequests();
    standIn_->addFault(Endpoint::recordPage, c.occurrence, c.fault);
    clickBoth(QStringLiteral("refreshButton"));
    // The app's own time-out of a request is 20 s.
    ASSERT_TRUE(waitUntil([&] { return appDatabase().syncState().lastError == c.text; }, 60s))
        << "stored error: " << appDatabase().syncState().lastError.value_or("(none)");
    EXPECT_EQ(mirror(), before) << "the mirror changed";

    state->syncState = SyncState{std::nullopt, clock.now(), 3, c.text};
    settle();
    EXPECT_TRUE(shows(QStringLiteral("lastError"))) << "the page does not show the error";
    EXPECT_TRUE(shows(QStringLiteral("connectionStatus"))) << "the status is not 未同步";
    EXPECT_TRUE(shows(QStringLiteral("cachedCount"))) << "the count is not 3";
  }
}

// A table whose 歌名 column was renamed sends records the app cannot read: the full refresh fails,
// the mirror keeps every row and the page says which column is missing. Named back, with two rows
// it still cannot read, the sync goes through and its line on the sync card says what it skipped;
// those two rows keep what the mirror held.
TEST_F(LibraryDesktopTest, ARenamedSongColumnLeavesTheMirrorAndThePageSaysWhy) {
  constexpr int kRecords = 300;
  {
    KeyDatabase seed(session_->dataHome() / "kadenzo", systemClock_);
    std::vector<CloudSong> rows;
    for (int i = 0; i < kRecords; ++i) {
      const std::string n = std::to_string(i);
      rows.push_back(CloudSong{"rec" + n, "Old name " + n, "", {PitchClass::C, KeyMode::major}, "", "old" + n});
    }
    ASSERT_EQ(seed.upsertCloud(rows), kRecords);
    seed.saveSyncState(std::nullopt, std::nullopt);
  }
  auto items = CloudStandIn::generatedItems(kRecords);
  for (auto& item : items) {
    item["fields"]["曲名"] = item["fields"]["歌名"];
    item["fields"].erase("歌名");
  }
  standIn_->setItems(items);
  launchWithTwin();
  enterTheStandIn();
  const auto names = [this] {
    std::map<std::string, std::string> out;
    for (const auto& song : appDatabase().allCloud(1000)) out[song.id] = song.songName;
    return out;
  };
  const auto before = names();
  ASSERT_EQ(before.size(), static_cast<std::size_t>(kRecords));

  clickBoth(QStringLiteral("refreshButton"));
  const std::string failure = "云端的记录都无法读取：300 条没有「歌名」（code -1）";
  ASSERT_TRUE(waitUntil([&] { return appDatabase().syncState().lastError == failure; }, 60s))
      << "stored error: " << appDatabase().syncState().lastError.value_or("(none)");
  EXPECT_EQ(names(), before) << "the mirror changed";
  state->syncState = SyncState{std::nullopt, clock.now(), kRecords, failure};
  settle();
  EXPECT_TRUE(shows(QStringLiteral("lastError"))) << "the page does not name the missing column";
  EXPECT_TRUE(shows(QStringLiteral("connectionStatus"))) << "the status is not 未同步";
  EXPECT_TRUE(shows(QStringLiteral("cachedCount"))) << "the count is not 300";

  items = CloudStandIn::generatedItems(kRecords);
  items[0]["fields"]["歌名"] = 42;
  items[5]["fields"]["调"] = "H";
  standIn_->setItems(items);
  clickBoth(QStringLiteral("refreshButton"));
  ASSERT_TRUE(waitUntil([&] { return !appDatabase().syncState().lastError.has_value(); }, 60s))
      << "stored error: " << appDatabase().syncState().lastError.value_or("(none)");
  const auto after = names();
  EXPECT_EQ(after.size(), static_cast<std::size_t>(kRecords));
  for (const int i : {0, 5}) EXPECT_EQ(after.at("rec" + std::to_string(i)), "Old name " + std::to_string(i));
  EXPECT_EQ(after.at("rec1"), "Song 1");
  state->syncState = SyncState{std::nullopt, clock.now(), kRecords, std::nullopt};
  state->syncProgress = std::string(
      "同步完成：云端 300 条，本地更新 298 条，跳过 2 条无法读取的记录（1 条「歌名」不是文本、1 条「调」和「音级」都读不出基调）");
  settle();
  EXPECT_TRUE(shows(QStringLiteral("syncProgress"))) << "the sync card does not say what was skipped";
  EXPECT_TRUE(shows(QStringLiteral("connectionStatus"))) << "the status is not 已连接";
}

TEST_F(LibraryDesktopTest, TheSupportWindowOpensFromTheMenuAndEscClosesIt) {
  std::string error;
  ASSERT_TRUE(session_->launch(&error)) << error;
  const auto main = session_->findWindow(AppSession::kMainWindowTitle);
  ASSERT_TRUE(main && session_->waitViewable(*main));
  const QRect frame = session_->geometry(*main);
  const auto openSupport = [&] {
    // The application menu, then its second item.
    session_->xdotool({"mousemove", std::to_string(frame.x() + 28), std::to_string(frame.y() + 14)});
    session_->xdotool({"click", "1"});
    session_->xdotool({"key", "--delay", "100", "Down", "Down", "Return"});
  };

  openSupport();
  const auto support = session_->findWindow("联系支持");
  ASSERT_TRUE(support) << "no support window";
  ASSERT_TRUE(session_->waitViewable(*support));
  const QRect shown = session_->geometry(*support);
  EXPECT_EQ(shown.width(), 420);
  EXPECT_GT(shown.height(), 200);

  // Esc as the user presses it: once the window has the keyboard (a key sent to a window the
  // window manager has not yet activated is no key press of the user's).
  ASSERT_TRUE(waitUntil([&] { return session_->activeWindow() == support; }, 10s)) << "the window is not in front";
  session_->xdotool({"key", "Escape"});
  EXPECT_TRUE(session_->waitViewable(*support, false)) << "Esc did not close the window";
  ASSERT_TRUE(waitUntil([&] { return session_->activeWindow() == main; }, 10s)) << "the main window is not in front";

  // And again (closing hands the X window back; the same content shows in a new one).
  openSupport();
  const auto again = session_->findWindow("联系支持");
  ASSERT_TRUE(again);
  EXPECT_TRUE(session_->waitViewable(*again));
  EXPECT_EQ(session_->geometry(*again).size(), shown.size());
}

}  // namespace
}  // namespace kadenzo::testing
