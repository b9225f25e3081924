// Renders of the cloud library page, the settings page with its tuning group open, the stabilizer
// panel with a live picture, and the support window.

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QQuickItem>

#include "LibraryScenes.h"
#include "support/RenderOutput.h"

namespace kadenzo::testing {
namespace {

class LibraryRender : public LibraryFixture {};

TEST_F(LibraryRender, CloudLibraryWithRows) {
  addSomeCloudRows();
  addManual("远方的灯", "林小雨", {PitchClass::E, KeyMode::major});
  addManual("", "无名歌手", {PitchClass::G, KeyMode::minor});
  addAuto("海风与你", "周南", {PitchClass::A, KeyMode::minor}, 3);
  addAuto("Paper Boats", "Mira Vale", {PitchClass::C, KeyMode::major});
  db.saveSyncState(std::nullopt, std::nullopt);
  boot();
  // In the main window (whose palette the page's controls take), taller than usual to show it all.
  ASSERT_TRUE(load(QStringLiteral("MainWindowView"), {}, QSize(908, 1000)));
  need(QStringLiteral("tabs"))->setProperty("currentIndex", 1);
  settle();
  saveImage(renderPath(QStringLiteral("library-with-rows.png")));

  click(QStringLiteral("advancedSettingsHeader"));
  need(QStringLiteral("appIDField"))->setProperty("text", QStringLiteral("cli_custom0001"));
  state->syncState = SyncState{std::nullopt, clock.now(), 5, std::string("云端同步失败：权限不足（code 91403）")};
  settle();
  saveImage(renderPath(QStringLiteral("library-advanced-error.png")));

  // A connection test's report under the status row.
  transport.respond = [](const HttpRequest& request) -> HttpResult {
    if (request.url.find("tenant_access_token") != std::string::npos) {
      return HttpReply{200, R"({"code":0,"msg":"ok","tenant_access_token":"t-1","expire":7200})"};
    }
    return HttpReply{200, R"({"code":0,"msg":"ok","data":{"total":5001,"items":[],"has_more":false}})"};
  };
  state->syncState = SyncState{std::nullopt, clock.now(), 5, std::nullopt};
  click(QStringLiteral("testButton"));
  ASSERT_TRUE(waitFor([this] { return !text(QStringLiteral("syncReport")).isEmpty(); }));
  state->syncProgress = std::string("同步完成：云端 5001 条，本地更新 5001 条");
  settle();
  saveImage(renderPath(QStringLiteral("library-report.png")));
}

// The page after a sync that failed on a server's message of 3.6 MB in 90,000 lines, with the
// connection test's report of the same failure; then the overview with that failure.
TEST_F(LibraryRender, CloudLibraryAfterAFailedSync) {
  addSomeCloudRows();
  db.saveSyncState(std::nullopt, std::nullopt);
  QString message;
  for (int i = 0; i < 90000; ++i) message += QStringLiteral("服务暂时不可用，请稍后再试\n");
  const QJsonObject reply{{QStringLiteral("code"), 1254000}, {QStringLiteral("msg"), message}};
  const std::string refusal = QJsonDocument(reply).toJson(QJsonDocument::Compact).toStdString();
  transport.respond = [refusal](const HttpRequest& request) -> HttpResult {
    if (request.url.find("tenant_access_token") != std::string::npos) {
      return HttpReply{200, R"({"code":0,"msg":"ok","tenant_access_token":"t-1","expire":7200})"};
    }
    return HttpReply{200, refusal};
  };
  boot();
  ASSERT_TRUE(load(QStringLiteral("MainWindowView"), {}, QSize(908, 1000)));
  need(QStringLiteral("tabs"))->setProperty("currentIndex", 1);
  settle();
  click(QStringLiteral("refreshButton"));
  ASSERT_TRUE(waitFor([this] { return need(QStringLiteral("lastError"))->isVisible(); }));
  click(QStringLiteral("testButton"));
  ASSERT_TRUE(waitFor([this] { return !text(QStringLiteral("syncReport")).isEmpty(); }));
  settle();
  saveImage(renderPath(QStringLiteral("library-failed-sync.png")));

  // The same failure in the overview's message line and event log.
  need(QStringLiteral("tabs"))->setProperty("currentIndex", 0);
  settle();
  saveImage(renderPath(QStringLiteral("overview-failed-sync.png")));
}

TEST_F(LibraryRender, SettingsWithTheTuningGroupOpen) {
  boot();
  ASSERT_TRUE(load(QStringLiteral("MainWindowView"), {}, QSize(908, 1560)));
  need(QStringLiteral("tabs"))->setProperty("currentIndex", 5);
  settle();
  click(QStringLiteral("tuningDisclosureHeader"));
  saveImage(renderPath(QStringLiteral("settings-open.png")));
}

TEST_F(LibraryRender, StabilizerPanelWithALivePicture) {
  boot();
  // On the settings page with the group open, scrolled to the panel.
  ASSERT_TRUE(load(QStringLiteral("MainWindowView"), {}, QSize(908, 1000)));
  need(QStringLiteral("tabs"))->setProperty("currentIndex", 5);
  settle();
  click(QStringLiteral("tuningDisclosureHeader"));
  KeyStabilizer::Snapshot snapshot;
  snapshot.sampleCount = 42;
  snapshot.dominantKey = KeySignature{PitchClass::A, KeyMode::minor};
  snapshot.dominantRatio = 0.64;
  snapshot.dominantConfidence = 0.812;
  snapshot.pendingKey = KeySignature{PitchClass::C, KeyMode::major};
  snapshot.pendingSeconds = 1.26;
  snapshot.silenceRemaining = 0;
  snapshot.distribution = {{{PitchClass::A, KeyMode::minor}, 0.64},
                           {{PitchClass::C, KeyMode::major}, 0.26},
                           {{PitchClass::E, KeyMode::minor}, 0.10}};
  state->stabilizerSnapshot = snapshot;
  settle();
  QQuickItem* panel = need(QStringLiteral("stabilizerView"));
  auto* flickable = qvariant_cast<QQuickItem*>(need(QStringLiteral("settingsScroll"))->property("contentItem"));
  ASSERT_TRUE(panel && flickable);
  flickable->setProperty("contentY", panel->mapToItem(flickable->childItems().front(), QPointF(0, 0)).y() - 40);
  saveImage(renderPath(QStringLiteral("stabilizer.png")));
}

TEST_F(LibraryRender, SupportWindow) {
  boot();
  ASSERT_TRUE(load(QStringLiteral("SupportView")));
  saveImage(renderPath(QStringLiteral("support.png")));
  // With contact values, as a build that sets them shows them.
  need(QStringLiteral("contactCard0"))->setProperty("value", QStringLiteral("kadenzo_help"));
  need(QStringLiteral("contactCard1"))->setProperty("value", QStringLiteral("help@kadenzo.example"));
  click(QStringLiteral("contactCard1Copy"));
  saveImage(renderPath(QStringLiteral("support-copied.png")));
}

}  // namespace
}  // namespace kadenzo::testing
