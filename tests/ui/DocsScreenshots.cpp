// The screenshots of the user guide: the floating panel and each tab of the main window, rendered
// from the real views on an evening's state (a synced cloud library, a song from it playing, a
// manual correction and two analysed songs in the library, the log of all that), scaled and
// compressed for the README. `cmake --build build --target docs_screenshots` writes them to
// docs/screenshots/ (the folder named by KADENZO_SCREENSHOT_DIR).

#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <QQuickItem>
#include <QTest>
#include <chrono>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/ViewFixture.h"

namespace kadenzo::testing {
namespace {

using namespace std::chrono_literals;
using Json = nlohmann::json;

// Screenshots wider than this are scaled down to it.
constexpr int kMaxWidth = 900;
// The main window's size when the application opens it.
constexpr QSize kMainWindow(880, 640);
// Room between the compact and the expanded panel in their shared picture.
constexpr int kPanelGap = 24;

QString screenshotPath(const QString& name) {
  const char* folder = std::getenv("KADENZO_SCREENSHOT_DIR");
  const QString dir = folder && *folder ? QString::fromLocal8Bit(folder) : QStringLiteral("screenshots");
  QDir().mkpath(dir);
  return dir + QLatin1Char('/') + name;
}

// Whether every pixel of `image` is fully opaque.
bool isOpaque(const QImage& image) {
  if (!image.hasAlphaChannel()) return true;
  const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
  for (int y = 0; y < argb.height(); ++y) {
    const auto* line = reinterpret_cast<const QRgb*>(argb.constScanLine(y));
    for (int x = 0; x < argb.width(); ++x) {
      if (qAlpha(line[x]) != 255) return false;
    }
  }
  return true;
}

// Scales `image` down to kMaxWidth when wider, drops the alpha channel when it is opaque, and
// writes it as a PNG at the strongest compression.
void saveScreenshot(QImage image, const QString& name) {
  if (image.width() > kMaxWidth) image = image.scaledToWidth(kMaxWidth, Qt::SmoothTransformation);
  image = isOpaque(image) ? image.convertToFormat(QImage::Format_RGB888) : image.convertToFormat(QImage::Format_ARGB32);
  QImageWriter writer(screenshotPath(name), "png");
  writer.setQuality(0);  // for PNG the lowest quality is the strongest compression, lossless
  ASSERT_TRUE(writer.write(image)) << name.toStdString() << ": " << writer.errorString().toStdString();
}

struct CloudRow {
  const char* title;
  const char* artist;
  const char* root;
  const char* mode;
  std::int64_t updatedMs;
};

// The singer's cloud table (song names and singers made up for the pictures).
const std::vector<CloudRow>& cloudTable() {
  static const std::vector<CloudRow> rows = {
      {"城市晚安", "苏晚", "A", "Major", 1772280000000},      {"海风与灯塔", "林一舟", "D", "Major", 1772193600000},
      {"旧街角", "陈默", "E", "Minor", 1772107200000},          {"月光下的单车", "苏晚", "G", "Major", 1772020800000},
      {"回声", "白桦乐队", "C#", "Minor", 1771934400000},       {"慢慢走", "林一舟", "F", "Major", 1771848000000},
      {"雨后的车站", "周南", "A#", "Major", 1771761600000},     {"星期五的晚风", "陈默", "C", "Major", 1771675200000},
      {"无人的海", "白桦乐队", "F#", "Minor", 1771588800000},   {"纸飞机", "梁小满", "G", "Minor", 1771502400000},
      {"橙色的黄昏", "梁小满", "B", "Minor", 1771416000000},   {"夏至", "周南", "E", "Major", 1771329600000},
  };
  return rows;
}

// The cloud service as the sync meets it: a token, then the whole table in one page.
HttpResult cloudReply(const HttpRequest& request) {
  if (request.url.find("/auth/v3/tenant_access_token/internal") != std::string::npos) {
    return HttpReply{200, Json{{"code", 0}, {"msg", "ok"}, {"tenant_access_token", "t-evening"}, {"expire", 7200}}.dump()};
  }
  if (request.url.find("/records/search") != std::string::npos) {
    Json items = Json::array();
    int n = 0;
    for (const auto& row : cloudTable()) {
      items.push_back({{"record_id", "recEvening" + std::to_string(++n)},
                       {"fields",
                        {{"歌名", row.title},
                         {"歌手", row.artist},
                         {"调", row.root},
                         {"调式", row.mode},
                         {"更新时间", row.updatedMs}}}});
    }
    const Json data{{"items", items}, {"has_more", false}, {"total", cloudTable().size()}};
    return HttpReply{200, Json{{"code", 0}, {"msg", "success"}, {"data", data}}.dump()};
  }
  return HttpReply{404, R"({"code":404,"msg":"not found"})"};
}

class EveningScreenshots : public ViewFixture {
 protected:
  // Eight in the evening: the application starts and syncs the cloud library, the singer corrects
  // the key of a song the cloud does not know, two songs were analysed earlier, and now a song of
  // the cloud library plays.
  void SetUp() override {
    transport.respond = cloudReply;
    settings.setFeishuOverrides(FeishuConfig{"cli_a5f0c2e9d7b31", "evening-demo-secret",
                                             "https://example.feishu.cn/base/bascnKadenzoEvening",
                                             "tblKadenzoSongs", true});
    settings.setIntensity(62);
    boot();
    ASSERT_TRUE(mainQueue.runUntil([this] { return state->syncState->lastSyncAt.has_value(); }, 30s))
        << "the launch sync did not finish: " << state->syncState->lastError.value_or("no error") << " / "
        << *state->syncProgress << " / " << transport.requests().size() << " requests";

    clock.advance(3min);
    play("小城夜色", "苏晚");
    clock.advance(40s);
    state->manuallyCorrect(KeySignature{PitchClass::G, KeyMode::major});
    mainQueue.runPending();

    db.saveAuto(SongIdentity{"路灯下", "梁小满", std::nullopt, std::nullopt}, {PitchClass::D, KeyMode::minor});
    db.saveAuto(SongIdentity{"路灯下", "梁小满", std::nullopt, std::nullopt}, {PitchClass::D, KeyMode::minor});
    db.saveAuto(SongIdentity{"蓝色公路", "周南", std::nullopt, std::nullopt}, {PitchClass::B, KeyMode::major});
    state->refreshLocalStores();

    clock.advance(4min);
    play("城市晚安", "苏晚");
    mainQueue.advance(2s);
    settle();
  }
};

TEST_F(EveningScreenshots, Panel) {
  ASSERT_TRUE(load(QStringLiteral("FloatingView")));
  window().setColor(Qt::transparent);
  QTest::mouseMove(&window(), QPoint(-50, -50));
  settle();
  const QImage compact = grab();

  QTest::mouseMove(&window(), QPoint(160, 60));
  settle();
  QTest::qWait(250);  // the fade of the expanded section
  const QImage expanded = grab();

  QImage both(compact.width() + kPanelGap + expanded.width(), std::max(compact.height(), expanded.height()),
              QImage::Format_ARGB32_Premultiplied);
  both.fill(Qt::transparent);
  {
    QPainter painter(&both);
    painter.drawImage(0, 0, compact);
    painter.drawImage(compact.width() + kPanelGap, 0, expanded);
  }
  saveScreenshot(both, QStringLiteral("panel.png"));
}

TEST_F(EveningScreenshots, Tabs) {
  ASSERT_TRUE(load(QStringLiteral("MainWindowView"), {}, kMainWindow));
  const struct {
    const char* name;
    int height;  // the cloud and settings pages whole, the others as the window opens
  } tabs[] = {{"overview", kMainWindow.height()}, {"cloud", 1150},
              {"macro", kMainWindow.height()},    {"mapping", kMainWindow.height()},
              {"guide", kMainWindow.height()},    {"settings", 735}};
  for (int i = 0; i < 6; ++i) {
    window().resize(kMainWindow.width(), tabs[i].height);
    need(QStringLiteral("tabs"))->setProperty("currentIndex", i);
    settle();
    if (QLatin1String(tabs[i].name) == QLatin1String("cloud")) {
      // What the singer filled in, and the report of the connection test.
      click(QStringLiteral("advancedSettingsHeader"));
      click(QStringLiteral("testButton"));
      ASSERT_TRUE(mainQueue.runUntil([this] {
        settle();
        return !text(QStringLiteral("syncReport")).isEmpty();
      }, 20s));
      QTest::qWait(300);  // the disclosure's animation
      settle();
    }
    saveScreenshot(grab(), QStringLiteral("tab-%1.png").arg(QLatin1String(tabs[i].name)));
  }
}

}  // namespace
}  // namespace kadenzo::testing
