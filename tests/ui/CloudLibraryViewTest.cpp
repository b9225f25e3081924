// The cloud library page on the real view over a state with a scripted cloud: the first
// appearance, the search, the record lists and their actions, the overrides with the masked
// secret, the connection test and a failing sync. The cloud work runs on the sync manager's
// workers, so these tests cross threads.

#include <gtest/gtest.h>

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaProperty>
#include <QQmlComponent>
#include <QQuickItem>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTest>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "LibraryScenes.h"
#include "support/BuildPaths.h"
#include "support/FileText.h"
#include "persistence/SettingsStore.h"
#include "support/LogCapture.h"
#include "storage/KeyDatabaseTestSupport.h"

namespace kadenzo::testing {
namespace {

using namespace std::chrono_literals;

constexpr const char* kSecret = "S3cr3t-Draft-42";

// Replies of the cloud service: a token for any application, then the record total.
HttpResult cloudReply(const HttpRequest& request, std::int64_t total) {
  if (request.url.find("tenant_access_token") != std::string::npos) {
    return HttpReply{200, R"({"code":0,"msg":"ok","tenant_access_token":"t-1","expire":7200})"};
  }
  if (request.url.find("records/search") != std::string::npos) {
    return HttpReply{200, R"({"code":0,"msg":"ok","data":{"total":)" + std::to_string(total) + R"(,"items":[],"has_more":false}})"};
  }
  return HttpReply{404, R"({"code":404,"msg":"not found"})"};
}

class CloudLibraryViewTest : public LibraryFixture {
 protected:
  using LibraryFixture::LibraryFixture;

  QQuickItem* loadPage() {
    if (!state) boot();
    return load(QStringLiteral("CloudLibraryView"), {}, QSize(852, 1200));
  }

  QObject* model() const { return window().rootObject()->findChild<QObject*>(QStringLiteral("cloudLibraryModel")); }
  QString modelText(const char* property) const { return model()->property(property).toString(); }
  QObject* rows(const char* list) const { return qvariant_cast<QObject*>(model()->property(list)); }
  int rowCount(const char* list) const { return rows(list)->property("count").toInt(); }
  QString rowValue(const char* list, int row, const char* role) const {
    QVariant out;
    QMetaObject::invokeMethod(rows(list), "value", Q_RETURN_ARG(QVariant, out), Q_ARG(int, row),
                              Q_ARG(QString, QString::fromLatin1(role)));
    return out.toString();
  }
  bool enabled(const QString& name) const { return need(name)->isEnabled(); }

  void typeInto(const QString& field, const QString& text) {
    QQuickItem* input = need(field);
    input->forceActiveFocus();
    typeText(window(), text);
    settle();
  }

  void leaveAndComeBack() {
    window().rootObject()->setVisible(false);
    settle();
    window().rootObject()->setVisible(true);
    settle();
  }
};

TEST_F(CloudLibraryViewTest, TheFirstAppearanceFillsTheDraftsAndListsTheMirrorOnce) {
  settings.setFeishuOverrides(FeishuConfig{"cli_custom0001", kSecret, "", builtinTexts().tableID, false});
  addSomeCloudRows();
  ASSERT_TRUE(loadPage());

  EXPECT_EQ(text(QStringLiteral("appIDField")), QStringLiteral("cli_custom0001"));
  EXPECT_EQ(text(QStringLiteral("linkField")), QString());
  EXPECT_EQ(text(QStringLiteral("tableField")), QString()) << "a built-in value never reaches the page";
  EXPECT_EQ(text(QStringLiteral("secretField")), QString::fromLatin1(kSecret));
  ASSERT_EQ(rowCount("cloudRows"), 5);
  EXPECT_EQ(rowValue("cloudRows", 0, "songName"), QStringLiteral("Morning Drive")) << "by song name";
  EXPECT_EQ(rowValue("cloudRows", 0, "timeText"), QStringLiteral("—"));
  EXPECT_FALSE(need(QStringLiteral("mirrorEmptyNote"))->isVisible());
  EXPECT_EQ(text(QStringLiteral("cachedCount")), QStringLiteral("缓存 0 条")) << "the stored count, never synced";
  EXPECT_EQ(text(QStringLiteral("connectionStatus")), QStringLiteral("未同步"));
  EXPECT_FALSE(need(QStringLiteral("lastSync"))->isVisible());

  // Switching away and back reloads neither the drafts nor the result list.
  settings.setFeishuOverrides(FeishuConfig{"cli_other", "", "", "", false});
  typeInto(QStringLiteral("searchField"), QStringLiteral("海风"));
  click(QStringLiteral("searchButton"));
  ASSERT_EQ(rowCount("cloudRows"), 1);
  leaveAndComeBack();
  EXPECT_EQ(text(QStringLiteral("appIDField")), QStringLiteral("cli_custom0001"));
  EXPECT_EQ(rowCount("cloudRows"), 1);
  EXPECT_EQ(text(QStringLiteral("searchField")), QStringLiteral("海风"));
}

TEST_F(CloudLibraryViewTest, SearchingFiltersTheListFromTheMirror) {
  boot();
  ASSERT_TRUE(loadPage());
  EXPECT_TRUE(need(QStringLiteral("mirrorEmptyNote"))->isVisible()) << "an empty mirror";
  EXPECT_FALSE(need(QStringLiteral("cloudTable"))->isVisible());

  addSomeCloudRows();
  click(QStringLiteral("listAllButton"));
  EXPECT_EQ(rowCount("cloudRows"), 5);
  EXPECT_FALSE(need(QStringLiteral("mirrorEmptyNote"))->isVisible());

  // Typed in Chinese, run with Return.
  typeInto(QStringLiteral("searchField"), QStringLiteral("青石"));
  EXPECT_EQ(rowCount("cloudRows"), 5) << "typing alone does not search";
  QTest::keyClick(&window(), Qt::Key_Return);
  settle();
  ASSERT_EQ(rowCount("cloudRows"), 1);
  EXPECT_EQ(rowValue("cloudRows", 0, "rowId"), QStringLiteral("rec4"));
  EXPECT_EQ(rowValue("cloudRows", 0, "artist"), QStringLiteral("沈一白"));
  EXPECT_EQ(rowValue("cloudRows", 0, "keyText"), QStringLiteral("E♭ Major"));
  EXPECT_EQ(rowValue("cloudRows", 0, "timeText"), QStringLiteral("05-08 20:00"));
  EXPECT_EQ(*state->cloudSearchQuery, "青石");
  ASSERT_TRUE(need(QStringLiteral("cloudRow_rec4")));

  // By artist, with the button.
  need(QStringLiteral("searchField"))->setProperty("text", QString());
  typeInto(QStringLiteral("searchField"), QStringLiteral("the lanterns"));
  click(QStringLiteral("searchButton"));
  ASSERT_EQ(rowCount("cloudRows"), 1);
  EXPECT_EQ(rowValue("cloudRows", 0, "songName"), QStringLiteral("Morning Drive"));

  // No hits: the list falls back to the whole mirror, and the empty note stays hidden.
  need(QStringLiteral("searchField"))->setProperty("text", QString());
  typeInto(QStringLiteral("searchField"), QStringLiteral("不存在的歌"));
  click(QStringLiteral("searchButton"));
  EXPECT_EQ(rowCount("cloudRows"), 5);
  EXPECT_FALSE(need(QStringLiteral("mirrorEmptyNote"))->isVisible());

  click(QStringLiteral("listAllButton"));
  EXPECT_EQ(text(QStringLiteral("searchField")), QString());
  EXPECT_EQ(*state->cloudSearchQuery, "");
  EXPECT_EQ(rowCount("cloudRows"), 5);

  // Clearing the mirror empties the list and brings the note back; the records stay.
  addManual("远方的灯", "林小雨", {PitchClass::G, KeyMode::major});
  state->refreshLocalStores();
  settle();
  click(QStringLiteral("clearCloudButton"));
  EXPECT_EQ(rowCount("cloudRows"), 0);
  EXPECT_TRUE(need(QStringLiteral("mirrorEmptyNote"))->isVisible());
  EXPECT_EQ(rowCount("manualRows"), 1);
  EXPECT_EQ(logMessages().front(), "已清空云端缓存（手动记录与 AI 缓存保留）");
}

TEST_F(CloudLibraryViewTest, TheResultsFollowTheMirrorWhenItChanges) {
  addSomeCloudRows();
  db.saveSyncState(std::nullopt, std::nullopt);
  ASSERT_TRUE(loadPage());
  typeInto(QStringLiteral("searchField"), QStringLiteral("海风"));
  click(QStringLiteral("searchButton"));
  ASSERT_EQ(rowCount("cloudRows"), 1);
  ASSERT_EQ(rowValue("cloudRows", 0, "keyText"), QStringLiteral("A Minor"));

  // A sync changed the row's key and added a match: the same search shows the mirror as it is.
  clock.advance(std::chrono::minutes(5));
  addCloudRow("rec2", "海风与你", "周南", {PitchClass::B, KeyMode::minor}, "1715083200");
  addCloudRow("rec9", "海风（现场）", "周南", {PitchClass::C, KeyMode::major}, "1715083200");
  db.saveSyncState(std::nullopt, std::nullopt);
  state->refreshLocalStores();
  settle();
  ASSERT_EQ(rowCount("cloudRows"), 2);
  EXPECT_EQ(rowValue("cloudRows", 0, "rowId"), QStringLiteral("rec2"));
  EXPECT_EQ(rowValue("cloudRows", 0, "keyText"), QStringLiteral("B Minor"));
  EXPECT_EQ(text(QStringLiteral("searchField")), QStringLiteral("海风")) << "the query stays";

  // Cleared: no row of the old mirror remains on the page.
  click(QStringLiteral("clearCloudButton"));
  EXPECT_EQ(rowCount("cloudRows"), 0);
  EXPECT_TRUE(need(QStringLiteral("mirrorEmptyNote"))->isVisible());
}

TEST_F(CloudLibraryViewTest, DeletingThePlayingSongsRecordFallsBackToTheNextTier) {
  addCloudRow("rec1", "远方的灯", "林小雨", {PitchClass::E, KeyMode::major});
  addManual("远方的灯", "林小雨", {PitchClass::G, KeyMode::major});
  addManual("海风与你", "周南", {PitchClass::D, KeyMode::minor});
  boot();
  play("远方的灯", "林小雨");
  ASSERT_EQ(*state->keySource, KeySource::manual);
  ASSERT_TRUE(loadPage());
  ASSERT_EQ(rowCount("manualRows"), 2);
  EXPECT_EQ(text(QStringLiteral("manualTotal")), QStringLiteral("共 2 条"));

  // Another song's record: only the list changes.
  const QString otherKey = rowValue("manualRows", 0, "title") == QStringLiteral("海风与你") ? rowValue("manualRows", 0, "rowId")
                                                                                           : rowValue("manualRows", 1, "rowId");
  click(QStringLiteral("deleteManual_") + otherKey);
  mainQueue.runPending();
  settle();
  EXPECT_EQ(rowCount("manualRows"), 1);
  EXPECT_EQ(*state->keySource, KeySource::manual);
  EXPECT_EQ(*state->currentKey, (KeySignature{PitchClass::G, KeyMode::major}));

  // The playing song's record: the cloud row decides now.
  click(QStringLiteral("deleteManual_") + rowValue("manualRows", 0, "rowId"));
  mainQueue.runPending();
  settle();
  EXPECT_EQ(rowCount("manualRows"), 0);
  EXPECT_TRUE(need(QStringLiteral("manualEmptyNote"))->isVisible());
  EXPECT_EQ(text(QStringLiteral("manualTotal")), QStringLiteral("共 0 条"));
  EXPECT_EQ(*state->keySource, KeySource::cloud);
  EXPECT_EQ(*state->currentKey, (KeySignature{PitchClass::E, KeyMode::major}));
}

TEST_F(CloudLibraryViewTest, ClearingTheAnalysisCacheEmptiesItsList) {
  addAuto("海风与你", "周南", {PitchClass::A, KeyMode::minor}, 3);
  addAuto("Paper Boats", "Mira Vale", {PitchClass::C, KeyMode::major});
  addManual("远方的灯", "林小雨", {PitchClass::G, KeyMode::major});
  ASSERT_TRUE(loadPage());
  ASSERT_EQ(rowCount("autoRows"), 2);
  EXPECT_EQ(rowValue("autoRows", 0, "hitsText"), QStringLiteral("×1"));
  EXPECT_EQ(rowValue("autoRows", 1, "hitsText"), QStringLiteral("×3"));
  EXPECT_TRUE(enabled(QStringLiteral("clearAutoButton")));
  EXPECT_FALSE(need(QStringLiteral("autoEmptyNote"))->isVisible());

  click(QStringLiteral("clearAutoButton"));
  EXPECT_EQ(rowCount("autoRows"), 0);
  EXPECT_TRUE(need(QStringLiteral("autoEmptyNote"))->isVisible());
  EXPECT_EQ(text(QStringLiteral("autoTotal")), QStringLiteral("共 0 条"));
  EXPECT_FALSE(enabled(QStringLiteral("clearAutoButton")));
  EXPECT_EQ(rowCount("manualRows"), 1) << "manual records stay";
  EXPECT_EQ(logMessages().front(), "已清空 AI 自动缓存（手动记录与云端缓存保留）");
}

TEST_F(CloudLibraryViewTest, ListsAreCappedWhileTheTotalsCountAll) {
  for (int i = 0; i < 150; ++i) addManual("歌 " + std::to_string(i), "歌手", {PitchClass::C, KeyMode::major});
  for (int i = 0; i < 25; ++i) addAuto("Song " + std::to_string(i), "Band", {PitchClass::D, KeyMode::minor});
  for (int i = 0; i < 70; ++i) addCloudRow("r" + std::to_string(i), "Row " + std::to_string(i), "Band", {PitchClass::F, KeyMode::major});
  addManual("", "无名歌手", {PitchClass::B, KeyMode::minor});
  ASSERT_TRUE(loadPage());
  EXPECT_EQ(rowCount("manualRows"), 40);
  EXPECT_EQ(text(QStringLiteral("manualTotal")), QStringLiteral("共 151 条"));
  EXPECT_EQ(rowCount("autoRows"), 20);
  EXPECT_EQ(text(QStringLiteral("autoTotal")), QStringLiteral("共 25 条"));
  EXPECT_EQ(rowCount("cloudRows"), 60);
  // Newest first: the record without a title is listed under its song key.
  EXPECT_EQ(rowValue("manualRows", 0, "title"), rowValue("manualRows", 0, "rowId"));
  EXPECT_TRUE(rowValue("manualRows", 0, "title").contains(QStringLiteral("无名歌手")));
}

TEST_F(CloudLibraryViewTest, OverridesAreSavedTrimmedAndRestoredToTheBuiltInValues) {
  ASSERT_TRUE(loadPage());
  click(QStringLiteral("advancedSettingsHeader"));
  typeInto(QStringLiteral("appIDField"), QStringLiteral("  cli_mine  "));
  typeInto(QStringLiteral("linkField"), QStringLiteral(" https://cloud.example/base/bascnMine0001\t"));
  typeInto(QStringLiteral("tableField"), QString::fromStdString(builtinTexts().tableID));
  click(QStringLiteral("saveOverridesButton"));

  EXPECT_EQ(text(QStringLiteral("syncReport")), QStringLiteral("已保存"));
  EXPECT_EQ(settings.feishuOverrides(), (FeishuConfig{"cli_mine", "", "https://cloud.example/base/bascnMine0001", "", true}))
      << "trimmed; a value equal to the built-in one is no override";
  EXPECT_EQ(state->feishuConfig->appID, "cli_mine");
  EXPECT_EQ(state->feishuConfig->tableID, builtinTexts().tableID);
  EXPECT_EQ(text(QStringLiteral("appIDField")), QStringLiteral("  cli_mine  ")) << "the draft keeps what was typed";

  click(QStringLiteral("restoreOverridesButton"));
  EXPECT_EQ(text(QStringLiteral("syncReport")), QStringLiteral("已恢复内置地址"));
  for (const char* field : {"appIDField", "secretField", "linkField", "tableField"}) {
    EXPECT_EQ(text(QString::fromLatin1(field)), QString()) << field;
  }
  EXPECT_EQ(settings.feishuOverrides(), (FeishuConfig{"", "", "", "", true}));
  EXPECT_EQ(state->feishuConfig->appID, builtinTexts().appID);
}

// A secret that the desktop cannot keep is saved for this run only, and the page and the log say
// so and why.
TEST_F(CloudLibraryViewTest, SavingASecretThatCannotBeKeptSaysSo) {
  credentials.unavailable = "系统钥匙环（Secret Service）不可用：no bus";
  ASSERT_TRUE(loadPage());
  click(QStringLiteral("advancedSettingsHeader"));
  click(QStringLiteral("saveOverridesButton"));
  EXPECT_EQ(text(QStringLiteral("syncReport")), QStringLiteral("已保存")) << "no secret of the user's to keep";

  typeInto(QStringLiteral("secretField"), QStringLiteral("Kept-For-Now-7"));
  click(QStringLiteral("saveOverridesButton"));
  const std::string warning = "云端 Secret 只在本次运行有效，重启后需重新填写：系统钥匙环（Secret Service）不可用：no bus";
  EXPECT_EQ(text(QStringLiteral("syncReport")).toStdString(), "已保存\n⚠️ " + warning);
  EXPECT_EQ(logMessages().front(), "⚠️ " + warning);
  EXPECT_EQ(settings.feishuConfig().appSecret, "Kept-For-Now-7") << "it works for this run";
}

// The desktop's keyring takes the secret and refuses it only after "保存" has answered.
TEST_F(CloudLibraryViewTest, ASecretTheKeyringRefusesAfterTheSaveIsReportedWhenTheRefusalComes) {
  ASSERT_TRUE(loadPage());
  click(QStringLiteral("advancedSettingsHeader"));
  typeInto(QStringLiteral("secretField"), QStringLiteral("Refused-Later-3"));
  click(QStringLiteral("saveOverridesButton"));
  EXPECT_EQ(text(QStringLiteral("syncReport")), QStringLiteral("已保存"));

  credentials.becomeUnavailable("系统钥匙环（Secret Service）不可用：the collection is locked");
  const std::string warning =
      "云端 Secret 只在本次运行有效，重启后需重新填写：系统钥匙环（Secret Service）不可用：the collection is locked";
  EXPECT_TRUE(waitFor([&] { return text(QStringLiteral("syncReport")).contains(QStringLiteral("⚠️")); }));
  EXPECT_EQ(text(QStringLiteral("syncReport")).toStdString(), "已保存\n⚠️ " + warning);
  const auto lines = logMessages();
  EXPECT_EQ(lines.front(), "⚠️ " + warning);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "⚠️ " + warning), 1) << "said once";
}

// The page shown while the desktop's keyring has not yet given the saved secret (it asks the user
// to unlock it): a save changes only what the user edited. An untouched secret field keeps the
// saved secret, and shows it once it comes; a secret typed meanwhile is stored and stays shown.
class SecretStillBeingReadTest : public CloudLibraryViewTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(SecretStillBeingReadTest, ASaveKeepsWhatWasNotEdited) {
  const std::string typed = GetParam();
  const std::string link = "https://cloud.example/base/bascnMine0002";
  settings.setFeishuOverrides(FeishuConfig{"cli_mine", "Saved-Secret-9", "", "", false});
  credentials.holdReadsAhead = true;
  ASSERT_TRUE(loadPage());
  click(QStringLiteral("advancedSettingsHeader"));
  EXPECT_EQ(text(QStringLiteral("secretField")), QString()) << "nothing to show yet";
  credentials.calls.clear();
  if (!typed.empty()) typeInto(QStringLiteral("secretField"), QString::fromStdString(typed));
  typeInto(QStringLiteral("linkField"), QString::fromStdString(link));
  click(QStringLiteral("saveOverridesButton"));
  EXPECT_EQ(text(QStringLiteral("syncReport")), QStringLiteral("已保存"));
  const std::string kept = typed.empty() ? "Saved-Secret-9" : typed;
  EXPECT_EQ(credentials.items.at(std::string(SettingsKeys::appSecretItem)), kept);
  const auto changes = std::count_if(credentials.calls.begin(), credentials.calls.end(),
                                     [](const std::string& call) { return !call.starts_with("read "); });
  EXPECT_EQ(changes, typed.empty() ? 0 : 1) << ::testing::PrintToString(credentials.calls);

  credentials.answerReadsAhead();
  EXPECT_TRUE(waitFor([&] { return text(QStringLiteral("secretField")) == QString::fromStdString(kept); }))
      << text(QStringLiteral("secretField")).toStdString();
  EXPECT_EQ(settings.feishuOverrides(), (FeishuConfig{"cli_mine", kept, link, "", true}));
}

INSTANTIATE_TEST_SUITE_P(UntouchedOrTyped, SecretStillBeingReadTest, ::testing::Values("", "Typed-Secret-1"));

TEST_F(CloudLibraryViewTest, ASaveThatDoesNotReachTheDiskIsNotReportedAsSaved) {
  ASSERT_TRUE(loadPage());
  backend.writeError = "无法在 /config/kadenzo 中创建文件：Read-only file system";
  click(QStringLiteral("advancedSettingsHeader"));
  typeInto(QStringLiteral("appIDField"), QStringLiteral("cli_mine"));
  click(QStringLiteral("saveOverridesButton"));

  const std::string message = "⚠️ 云端连接设置未能保存，本次运行内仍然生效：" + *backend.writeError;
  EXPECT_EQ(text(QStringLiteral("syncReport")), QString::fromStdString(message));
  EXPECT_EQ(logMessages().front(), message);
  EXPECT_EQ(state->feishuConfig->appID, "cli_mine") << "used for this run all the same";
}

// Every text-valued property of every object in the window's item tree (object and visual
// children, attached objects and models included) that holds `secret`, except the masked field's
// own text.
// Calls `visit` once for every object under the window's content item, through object and visual
// children alike.
void forEachObjectIn(QQuickWindow& window, const std::function<void(QObject&)>& visit) {
  std::vector<QObject*> pending{window.contentItem()};
  QSet<QObject*> seen;
  while (!pending.empty()) {
    QObject* object = pending.back();
    pending.pop_back();
    if (!object || seen.contains(object)) continue;
    seen.insert(object);
    for (QObject* child : object->children()) pending.push_back(child);
    if (auto* item = qobject_cast<QQuickItem*>(object)) {
      for (QQuickItem* child : item->childItems()) pending.push_back(child);
    }
    visit(*object);
  }
}

std::vector<std::string> placesHolding(QQuickWindow& window, const QString& secret) {
  std::vector<std::string> found;
  forEachObjectIn(window, [&](QObject& visited) {
    QObject* object = &visited;
    const QMetaObject* meta = object->metaObject();
    for (int i = 0; i < meta->propertyCount(); ++i) {
      const QMetaProperty property = meta->property(i);
      if (object->objectName() == QStringLiteral("secretField") && qstrcmp(property.name(), "text") == 0) continue;
      QString textValue;
      switch (property.metaType().id()) {
        case QMetaType::QString:
        case QMetaType::QUrl:
        case QMetaType::QByteArray: textValue = property.read(object).toString(); break;
        case QMetaType::QStringList: textValue = property.read(object).toStringList().join(u'\n'); break;
        case QMetaType::QVariant:
        case QMetaType::QVariantMap:
        case QMetaType::QVariantList:
          textValue = QString::fromUtf8(QJsonDocument::fromVariant(property.read(object)).toJson()) +
                      property.read(object).toString();
          break;
        default: break;
      }
      if (textValue.contains(secret)) {
        found.push_back(std::string(meta->className()) + "(" + object->objectName().toStdString() + ")." + property.name());
      }
    }
  });
  return found;
}

TEST_F(CloudLibraryViewTest, TheSecretNeverLeavesItsMaskedField) {
  LogCapture developerLog;
  settings.setFeishuOverrides(FeishuConfig{"", kSecret, "", "", false});
  // The service refuses the secret and, carelessly, repeats what it was sent.
  transport.respond = [](const HttpRequest& request) -> HttpResult {
    return HttpReply{400, R"({"code":10014,"msg":"app secret invalid","echo":)" + nlohmann::json(request.body).dump() + "}"};
  };
  ASSERT_TRUE(loadPage());
  click(QStringLiteral("advancedSettingsHeader"));
  const QString stored = QString::fromLatin1(kSecret);
  QQuickItem* field = need(QStringLiteral("secretField"));
  EXPECT_EQ(field->property("echoMode").toInt(), 2) << "TextInput.Password";
  EXPECT_FALSE(field->property("displayText").toString().contains(stored)) << "shown masked";
  EXPECT_EQ(placesHolding(window(), stored), std::vector<std::string>{});

  // A new secret typed with blanks around it.
  const QString typed = QStringLiteral("Typed-Secret-9000");
  field->setProperty("text", QString());
  typeInto(QStringLiteral("secretField"), QStringLiteral(" ") + typed + QStringLiteral(" "));
  EXPECT_EQ(field->property("text").toString(), QStringLiteral(" ") + typed + QStringLiteral(" "));
  EXPECT_FALSE(field->property("displayText").toString().contains(typed));
  EXPECT_EQ(placesHolding(window(), typed), std::vector<std::string>{});

  click(QStringLiteral("saveOverridesButton"));
  EXPECT_EQ(settings.feishuOverrides().appSecret, typed.toStdString()) << "stored trimmed";
  EXPECT_EQ(settings.feishuConfig().appSecret, typed.toStdString());

  click(QStringLiteral("testButton"));
  ASSERT_TRUE(waitFor([&] { return text(QStringLiteral("syncReport")).startsWith(QStringLiteral("❌ ")); }));
  EXPECT_EQ(text(QStringLiteral("syncReport")), QStringLiteral("❌ 云端曲库：app secret invalid（code 10014）"));
  ASSERT_FALSE(transport.requests().empty());
  EXPECT_NE(transport.requests().front().body.find(typed.toStdString()), std::string::npos) << "it went to the service";

  click(QStringLiteral("refreshButton"));
  ASSERT_TRUE(waitFor([&] { return !modelText("lastError").isEmpty(); }));

  for (const QString& secret : {stored, typed}) {
    SCOPED_TRACE(secret.toStdString());
    EXPECT_EQ(placesHolding(window(), secret), std::vector<std::string>{});
    for (const auto& line : *state->midiLog) EXPECT_EQ(line.find(secret.toStdString()), std::string::npos) << line;
    for (const auto& line : developerLog.lines()) EXPECT_EQ(line.find(secret.toStdString()), std::string::npos) << line;
    EXPECT_FALSE(modelText("syncReport").contains(secret));
    EXPECT_FALSE(modelText("lastError").contains(secret));
    if (state->lastMessage->has_value()) {
      EXPECT_EQ((**state->lastMessage).find(secret.toStdString()), std::string::npos);
    }
  }
}

TEST_F(CloudLibraryViewTest, AConnectionTestDisablesOnlyItsButtonUntilTheReportArrives) {
  transport.respond = [](const HttpRequest& request) { return cloudReply(request, 3); };
  ASSERT_TRUE(loadPage());
  EXPECT_EQ(text(QStringLiteral("testButton")), QStringLiteral("测试连接"));

  click(QStringLiteral("testButton"));
  // The report comes back through the main queue, which has not run yet.
  EXPECT_EQ(text(QStringLiteral("testButton")), QStringLiteral("测试中…"));
  EXPECT_FALSE(enabled(QStringLiteral("testButton")));
  for (const char* other : {"refreshButton", "clearCloudButton", "searchButton", "listAllButton"}) {
    EXPECT_TRUE(enabled(QString::fromLatin1(other))) << other;
  }

  ASSERT_TRUE(waitFor([&] { return enabled(QStringLiteral("testButton")); }));
  EXPECT_EQ(text(QStringLiteral("testButton")), QStringLiteral("测试连接"));
  EXPECT_EQ(text(QStringLiteral("syncReport")),
            QStringLiteral("✅ 云端曲库：连接正常，可读 3 条\n   去「同步 → 全量刷新」，把这 3 条缓存到本地。"));
  EXPECT_TRUE(need(QStringLiteral("syncReport"))->isVisible());
}

// Asked for while the desktop's keyring has not yet given the saved secret (it asks the user to
// unlock it), the test says that it waits for the keyring, and runs once the secret is in.
TEST_F(CloudLibraryViewTest, AConnectionTestWaitingForTheKeyringSaysSo) {
  settings.setFeishuOverrides(FeishuConfig{"cli_mine", "Saved-Secret-9", "https://cloud.example/base/bascnMine0003", "",
                                           false});
  credentials.holdReadsAhead = true;
  transport.respond = [](const HttpRequest& request) { return cloudReply(request, 3); };
  ASSERT_TRUE(loadPage());
  click(QStringLiteral("testButton"));
  EXPECT_EQ(text(QStringLiteral("testButton")), QStringLiteral("等待钥匙环…"));
  EXPECT_FALSE(enabled(QStringLiteral("testButton")));

  credentials.answerReadsAhead();
  ASSERT_TRUE(waitFor([&] { return enabled(QStringLiteral("testButton")); }));
  EXPECT_EQ(text(QStringLiteral("testButton")), QStringLiteral("测试连接"));
  EXPECT_TRUE(text(QStringLiteral("syncReport")).startsWith(QStringLiteral("✅ 云端曲库：连接正常，可读 3 条")))
      << text(QStringLiteral("syncReport")).toStdString();
}

TEST_F(CloudLibraryViewTest, AFailedSyncShowsItsErrorAndLeavesTheMirrorAsItWas) {
  addSomeCloudRows();
  db.saveSyncState(std::nullopt, std::nullopt);
  // The service answers only when the test lets it: the page shows the progress meanwhile.
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  transport.respond = [released](const HttpRequest&) -> HttpResult {
    released.wait();
    return HttpReply{403, R"({"code":99991672,"msg":"Access denied"})"};
  };
  ASSERT_TRUE(loadPage());
  EXPECT_EQ(text(QStringLiteral("connectionStatus")), QStringLiteral("已连接"));
  EXPECT_EQ(text(QStringLiteral("cachedCount")), QStringLiteral("缓存 5 条"));
  EXPECT_EQ(need(QStringLiteral("connectionDot"))->property("color").value<QColor>().green(), 215);
  EXPECT_TRUE(text(QStringLiteral("lastSync")).startsWith(QStringLiteral("上次同步 "))) << text(QStringLiteral("lastSync")).toStdString();

  click(QStringLiteral("refreshButton"));
  ASSERT_TRUE(waitFor([&] { return text(QStringLiteral("syncProgress")) == QStringLiteral("正在读取云端曲库…"); }));
  EXPECT_TRUE(need(QStringLiteral("syncProgress"))->isVisible());
  click(QStringLiteral("refreshButton"));  // a second request while one runs is turned away
  release.set_value();

  ASSERT_TRUE(waitFor([&] { return need(QStringLiteral("lastError"))->isVisible(); }));
  EXPECT_TRUE(text(QStringLiteral("lastError")).startsWith(QStringLiteral("权限不足（code 99991672）：Access denied")))
      << text(QStringLiteral("lastError")).toStdString();
  EXPECT_EQ(text(QStringLiteral("connectionStatus")), QStringLiteral("未同步"));
  EXPECT_EQ(need(QStringLiteral("connectionDot"))->property("color").value<QColor>(), QColor::fromRgbF(1.0f, 0.624f, 0.039f));
  // The time beside 未同步 is that of the failed attempt, and says so.
  EXPECT_TRUE(text(QStringLiteral("lastSync")).startsWith(QStringLiteral("上次尝试 "))) << text(QStringLiteral("lastSync")).toStdString();
  ASSERT_TRUE(waitFor([&] { return !need(QStringLiteral("syncProgress"))->isVisible(); }));
  EXPECT_EQ(rowCount("cloudRows"), 5) << "the mirror is as it was";
  EXPECT_EQ(db.cloudCount(), 5);
  EXPECT_EQ(text(QStringLiteral("cachedCount")), QStringLiteral("缓存 5 条"));
  EXPECT_EQ(logMessages().front().rfind("⚠️ 云端同步失败：权限不足", 0), 0u) << logMessages().front();
}

// The record replies of the cloud service, which the test changes between syncs; the token is
// always granted.
class ScriptedRecords {
 public:
  void set(std::string body) {
    std::lock_guard lock(mutex_);
    body_ = std::move(body);
  }
  HttpResult reply(const HttpRequest& request) const {
    if (request.url.find("tenant_access_token") != std::string::npos) {
      return HttpReply{200, R"({"code":0,"msg":"ok","tenant_access_token":"t-1","expire":7200})"};
    }
    std::lock_guard lock(mutex_);
    return HttpReply{200, body_};
  }

 private:
  mutable std::mutex mutex_;
  std::string body_;
};

// Makes the database's commits refusable (as a full disk refuses them) before the fixture opens it.
struct RefusableCommits {
  RefusableCommits() { static const CommitRefusal installed; }
};

class CloudLibraryFailedSyncTest : private RefusableCommits, public CloudLibraryViewTest {
 protected:
  CommitRefusal refusal;
};

// A sync that failed shows as failed on the page, with its reason, until a sync succeeds: a reply
// the sync cannot read as much as a database that refuses the rows.
TEST_F(CloudLibraryFailedSyncTest, AFailedSyncShowsAsFailedUntilASyncSucceeds) {
  ScriptedRecords records;
  transport.respond = [&records](const HttpRequest& request) { return records.reply(request); };
  const std::string goodPage =
      R"({"code":0,"msg":"success","data":{"total":1,"has_more":false,"items":[)"
      R"({"record_id":"rec9","fields":{"歌名":"新歌","歌手":"新人","调":"G","调式":"Major"}}]}})";
  addSomeCloudRows();
  db.saveSyncState(std::nullopt, std::nullopt);
  ASSERT_TRUE(loadPage());
  struct Case {
    const char* name;
    std::string records;
    bool refuseCommits;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"a reply the sync cannot read", R"({"code":0,"msg":"success","data":{}})", false,
       "云端的回复无法读取：没有 items（code -1）"},
      {"a database that refuses the rows", goodPage, true, "写入本地数据库失败（constraint failed）"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(text(QStringLiteral("connectionStatus")), QStringLiteral("已连接"));
    const std::int64_t mirrored = db.cloudCount();
    records.set(c.records);
    refusal.refuse(c.refuseCommits);
    click(QStringLiteral("refreshButton"));
    const bool shown = waitFor([&] { return need(QStringLiteral("lastError"))->isVisible(); });
    refusal.refuse(false);
    ASSERT_TRUE(shown);

    EXPECT_EQ(text(QStringLiteral("lastError")).toStdString(), c.error);
    EXPECT_EQ(text(QStringLiteral("connectionStatus")), QStringLiteral("未同步"));
    EXPECT_EQ(need(QStringLiteral("connectionDot"))->property("color").value<QColor>(),
              QColor::fromRgbF(1.0f, 0.624f, 0.039f));
    EXPECT_EQ(logMessages().front(), "⚠️ 云端同步失败：" + c.error);
    EXPECT_EQ(db.cloudCount(), mirrored) << "the mirror is as it was";
    // Reading the stores again (as any later action does) still shows the failure.
    state->refreshLocalStores();
    settle();
    EXPECT_EQ(text(QStringLiteral("connectionStatus")), QStringLiteral("未同步"));

    records.set(goodPage);
    click(QStringLiteral("refreshButton"));
    ASSERT_TRUE(waitFor([&] { return text(QStringLiteral("connectionStatus")) == QStringLiteral("已连接"); }));
    EXPECT_FALSE(need(QStringLiteral("lastError"))->isVisible());
    EXPECT_EQ(db.cloudCount(), 1);
  }
}

// A library that cannot be opened (40 KB of random bytes in its place) is not an empty one: the
// mirror's and the manual records' places say that it cannot be opened, why, and that the file is
// kept; a sync that cannot be written shows as a failed attempt; the file stays as it was.
class CloudLibraryUnopenedTest : public CloudLibraryViewTest {
 protected:
  CloudLibraryUnopenedTest()
      : CloudLibraryViewTest([](const std::filesystem::path& dataFolder) {
          std::mt19937 random(45);
          std::string bytes(40 * 1024, '\0');
          for (char& byte : bytes) byte = static_cast<char>(random() & 0xFF);
          std::ofstream(dataFolder / "kadenzo.sqlite", std::ios::binary) << bytes;
        }) {}
};

TEST_F(CloudLibraryUnopenedTest, ThePageSaysTheLibraryCannotBeOpenedAndWhy) {
  const std::filesystem::path file = folder.path() / "kadenzo.sqlite";
  const std::string contents = fileText(file);
  ASSERT_TRUE(db.lastError());
  const std::string problem = "本地曲库无法打开，文件已原样保留：" + *db.lastError();
  ScriptedRecords records;
  records.set(R"({"code":0,"msg":"success","data":{"total":1,"has_more":false,"items":[)"
              R"({"record_id":"rec9","fields":{"歌名":"新歌","歌手":"新人","调":"G","调式":"Major"}}]}})");
  transport.respond = [&records](const HttpRequest& request) { return records.reply(request); };
  ASSERT_TRUE(loadPage());

  click(QStringLiteral("refreshButton"));
  ASSERT_TRUE(waitFor([&] { return need(QStringLiteral("lastError"))->isVisible(); }));
  ASSERT_TRUE(waitFor([&] { return !need(QStringLiteral("syncProgress"))->isVisible(); }));
  EXPECT_EQ(text(QStringLiteral("lastError")).toStdString(), "写入本地数据库失败（数据库不可用：" + *db.lastError() + "）");
  EXPECT_EQ(text(QStringLiteral("connectionStatus")), QStringLiteral("未同步"));
  EXPECT_TRUE(text(QStringLiteral("lastSync")).startsWith(QStringLiteral("上次尝试 "))) << text(QStringLiteral("lastSync")).toStdString();
  for (const char* note : {"mirrorEmptyNote", "manualEmptyNote", "autoEmptyNote"}) {
    SCOPED_TRACE(note);
    EXPECT_TRUE(need(QString::fromLatin1(note))->isVisible());
    EXPECT_EQ(text(QString::fromLatin1(note)).toStdString(), problem);
  }
  EXPECT_EQ(text(QStringLiteral("cachedCount")), QStringLiteral("本地曲库无法打开")) << "no count of the mirror";
  EXPECT_FALSE(need(QStringLiteral("manualTotal"))->isVisible()) << "no count of a list that cannot be read";
  EXPECT_FALSE(need(QStringLiteral("autoTotal"))->isVisible());
  EXPECT_EQ(fileText(file), contents);
}

// A server's message of megabytes is cut before it is stored, logged or shown: the page keeps its
// controls in view, and the stored error, the message line and the log line stay short.
TEST_F(CloudLibraryViewTest, AServerMessageOfMegabytesLeavesThePageUsable) {
  std::string message;
  for (int i = 0; i < 90000; ++i) message += "服务暂时不可用，请稍后再试\n";  // 3.6 MB in 90,000 lines
  ScriptedRecords records;
  records.set(QJsonDocument(QJsonObject{{QStringLiteral("code"), 1254000},
                                        {QStringLiteral("msg"), QString::fromStdString(message)}})
                  .toJson(QJsonDocument::Compact)
                  .toStdString());
  transport.respond = [&records](const HttpRequest& request) { return records.reply(request); };
  addSomeCloudRows();
  ASSERT_TRUE(loadPage());

  click(QStringLiteral("refreshButton"));
  ASSERT_TRUE(waitFor([&] { return need(QStringLiteral("lastError"))->isVisible(); }));
  click(QStringLiteral("testButton"));
  ASSERT_TRUE(waitFor([&] { return text(QStringLiteral("syncReport")).startsWith(QStringLiteral("❌ ")); }));

  constexpr std::size_t kShort = 2000;  // bytes: a few hundred characters
  const std::string stored = db.syncState().lastError.value_or("");
  EXPECT_LT(stored.size(), kShort);
  EXPECT_EQ(stored.rfind("服务暂时不可用，请稍后再试\n服务暂时不可用", 0), 0u) << stored;
  EXPECT_TRUE(stored.ends_with("…（code 1254000）")) << stored;
  EXPECT_LT(state->lastMessage->value_or("").size(), kShort);
  EXPECT_LT(logMessages().front().size(), kShort);
  EXPECT_LT(text(QStringLiteral("syncReport")).toUtf8().size(), static_cast<qsizetype>(kShort));

  // The message takes a few lines of the page; every control stays within the window.
  for (const char* shortText : {"lastError", "syncReport"}) {
    EXPECT_LT(need(QString::fromLatin1(shortText))->height(), 120) << shortText;
  }
  for (const char* control : {"testButton", "refreshButton", "clearCloudButton", "searchField", "searchButton",
                              "listAllButton"}) {
    QQuickItem* item = need(QString::fromLatin1(control));
    EXPECT_TRUE(item->isVisible()) << control;
    EXPECT_LT(item->mapToScene(QPointF(0, item->height())).y(), window().height()) << control;
  }
}

// Cells of the cloud table with line breaks (a title of many lines, cut to a few hundred
// characters) keep to one line in the result list, as every other row does.
TEST_F(CloudLibraryViewTest, CloudTextsWithLineBreaksKeepToOneLine) {
  std::string lines;
  for (int i = 0; i < 77; ++i) lines += "第" + std::to_string(i) + "行\n";
  addCloudRow("rec1", "夜航", "周南", {PitchClass::C, KeyMode::major});
  addCloudRow("rec2", lines + "夜航", "林小雨\n沈一白\r\n周南", {PitchClass::D, KeyMode::minor});
  ASSERT_TRUE(loadPage());
  const QQuickItem* plain = need(QStringLiteral("cloudRow_rec1"));
  const QQuickItem* broken = need(QStringLiteral("cloudRow_rec2"));
  ASSERT_TRUE(plain && broken);
  EXPECT_GT(plain->height(), 0);
  EXPECT_EQ(broken->height(), plain->height());
  // The line breaks read as blanks.
  EXPECT_EQ(rowValue("cloudRows", 1, "artist"), QStringLiteral("林小雨 沈一白 周南"));
  EXPECT_TRUE(rowValue("cloudRows", 1, "songName").startsWith(QStringLiteral("第0行 第1行 第2行")));
}

// A sync line that says what it skipped is longer than the card is wide: it wraps within the card,
// beside the buttons, and none of it is cut away.
TEST_F(CloudLibraryViewTest, ALongSyncLineWrapsWithinTheSyncCard) {
  ASSERT_TRUE(loadPage());
  state->syncProgress = std::string(
      "同步完成：云端 300 条，本地更新 291 条，跳过 9 条无法读取的记录（2 条「歌名」不是文本、1 条不是对象、"
      "1 条没有 record_id、1 条 record_id 不是文本、1 条 record_id 过长、1 条 fields 不是对象、1 条没有「歌名」、"
      "1 条「调」和「音级」都读不出基调），有记录没有可用的 record_id，本次不清理已删除的记录");
  settle();
  const QQuickItem* line = need(QStringLiteral("syncProgress"));
  const QQuickItem* card = need(QStringLiteral("syncCard"));
  const QQuickItem* button = need(QStringLiteral("clearCloudButton"));
  ASSERT_TRUE(line && card && button);
  const QRectF lineBox = line->mapRectToScene(QRectF(0, 0, line->width(), line->height()));
  const QRectF cardBox = card->mapRectToScene(QRectF(0, 0, card->width(), card->height()));
  const QRectF buttonBox = button->mapRectToScene(QRectF(0, 0, button->width(), button->height()));
  EXPECT_LE(lineBox.right(), cardBox.right());
  EXPECT_GE(lineBox.left(), buttonBox.right());
  EXPECT_GT(line->property("lineCount").toInt(), 1);
  EXPECT_FALSE(line->property("truncated").toBool());
}

// The text items of the window (visual and object children) whose text is `text`.
std::vector<QQuickItem*> itemsShowing(QQuickWindow& window, const QString& text) {
  std::vector<QQuickItem*> found;
  forEachObjectIn(window, [&](QObject& object) {
    auto* item = qobject_cast<QQuickItem*>(&object);
    if (item && item->metaObject()->indexOfProperty("textFormat") >= 0 && item->property("text").toString() == text) {
      found.push_back(item);
    }
  });
  return found;
}

// Markup in what the cloud sends stays text, and an image address in it is never asked for: not
// by the page, and not by any text or image of the views' engine.
TEST_F(CloudLibraryViewTest, CloudRowsAreShownAsTheyAreAndReachNoAddress) {
  QTcpServer listener;
  ASSERT_TRUE(listener.listen(QHostAddress::LocalHost));
  const QString pixel = QStringLiteral("http://127.0.0.1:%1/pixel.png").arg(listener.serverPort());
  const QString title = QStringLiteral("<b>粗体</b>");
  const QString artist = QStringLiteral("<img src=") + pixel + QStringLiteral(">");
  addCloudRow("rec1", title.toStdString(), artist.toStdString(), {PitchClass::C, KeyMode::major});
  ASSERT_TRUE(loadPage());

  for (const QString& shown : {title, artist}) {
    SCOPED_TRACE(shown.toStdString());
    const auto items = itemsShowing(window(), shown);
    ASSERT_FALSE(items.empty());
    for (const QQuickItem* item : items) EXPECT_EQ(item->property("textFormat").toInt(), 0) << "Text.PlainText";
  }

  // Rich text and an image made in the same engine by some other view.
  QQmlComponent component(&engine());
  component.setData(QStringLiteral("import QtQuick\nItem { Text { textFormat: Text.RichText; text: \"%1\" } "
                                   "Image { source: \"%2\" } }")
                        .arg(artist, pixel)
                        .toUtf8(),
                    QUrl());
  std::unique_ptr<QObject> other(component.create());
  ASSERT_TRUE(other) << component.errorString().toStdString();
  qobject_cast<QQuickItem*>(other.get())->setParentItem(window().contentItem());

  EXPECT_FALSE(QTest::qWaitFor([&] { return listener.hasPendingConnections(); }, 1500))
      << "a request reached " << pixel.toStdString();
}

// Every text element of the views shows its text as it is: none of them reads markup, so no text
// from outside (a song title, a cloud row, a server's message, a log line) is taken for markup.
TEST(ViewSourcesTest, EveryTextElementShowsPlainText) {
  const std::filesystem::path folder = std::filesystem::path(KADENZO_SOURCE_DIR) / "src/ui/qml";
  const QRegularExpression element(QStringLiteral(R"(\b(Text|Label|TextEdit|TextArea)\s*\{)"));
  const QRegularExpression plain(QStringLiteral(R"(\btextFormat\s*:\s*(Text|TextEdit)\.PlainText\b)"));
  int checked = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    if (entry.path().extension() != ".qml") continue;
    QFile file(QString::fromStdString(entry.path().string()));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << entry.path();
    const QString source = QString::fromUtf8(file.readAll());
    for (auto matches = element.globalMatch(source); matches.hasNext();) {
      const QRegularExpressionMatch match = matches.next();
      // The element's own lines: its block without the blocks nested in it.
      QString own;
      int depth = 0;
      for (qsizetype i = match.capturedEnd() - 1; i < source.size(); ++i) {
        const QChar c = source[i];
        if (c == u'{') ++depth;
        if (depth == 1 && c != u'{') own += c;
        if (c == u'}' && --depth == 0) break;
      }
      const qsizetype line = source.left(match.capturedStart()).count(u'\n') + 1;
      EXPECT_TRUE(plain.match(own).hasMatch())
          << entry.path().filename().string() << ":" << line << " " << match.captured().toStdString();
      ++checked;
    }
  }
  EXPECT_GT(checked, 100);
}

}  // namespace
}  // namespace kadenzo::testing
