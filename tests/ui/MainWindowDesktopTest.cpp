// The real application on a private desktop with JACK: a user picks the detection mode on the
// overview, saves a new Root controller number in the mapping editor and re-sends the key; a MIDI
// receiver sees the key on the new controller.
//
// Where to click is learnt from the same main window laid out offscreen in this process at the
// real window's size (same QML, fonts and style), so the test follows layout changes by itself.

#include <gtest/gtest.h>

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <chrono>
#include <memory>
#include <string>

#include "persistence/SettingsStore.h"
#include "platform/linux/FileSettingsBackend.h"
#include "runtime/Clock.h"
#include "support/AppSession.h"
#include "support/FakeCredentialStore.h"
#include "support/JackMidiDump.h"
#include "support/ViewFixture.h"

namespace kadenzo::testing {
namespace {

using namespace std::chrono_literals;

class MainWindowDesktopTest : public ViewFixture {
 protected:
  void TearDown() override {
    probe_.reset();
    session_.reset();
  }

  // The main window as the app builds it, offscreen at `size`.
  void layOut(QSize size) {
    make();
    QQmlComponent component(&probeEngine_, QUrl(QStringLiteral("qrc:/Kadenzo/MainWindow.qml")));
    probe_.reset(qobject_cast<QQuickWindow*>(
        component.createWithInitialProperties({{QStringLiteral("appState"), QVariant::fromValue(&model())}})));
    ASSERT_TRUE(probe_) << component.errorString().toStdString();
    probe_->resize(size);
    probe_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(probe_.get()));
    settle();
    (void)probe_->grabWindow();
  }
  void probeTab(int index) {
    QQuickItem* tabs = findNamedItem(probe_->contentItem(), QStringLiteral("tabs"));
    ASSERT_TRUE(tabs);
    tabs->setProperty("currentIndex", index);
    settle();
    (void)probe_->grabWindow();
  }
  // Moves the real pointer to the centre of the named item and clicks it.
  void clickItem(const char* objectName) {
    QQuickItem* target = findNamedItem(probe_->contentItem(), QString::fromLatin1(objectName));
    ASSERT_TRUE(target) << "no item named " << objectName;
    ASSERT_TRUE(target->isVisible()) << objectName << " is not shown";
    const QPointF centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
    const QPoint at = main_.topLeft() + centre.toPoint();
    session_->xdotool({"mousemove", std::to_string(at.x()), std::to_string(at.y())});
    session_->xdotool({"click", "1"});
  }
  // The settings file as it is now (read only: the app is running).
  template <class T>
  T stored(const std::function<T(SettingsStore&)>& read) {
    runtime::SystemClock wallClock;
    platform::FileSettingsBackend fileBackend(session_->settingsFile(), wallClock);
    FakeCredentialStore noSecrets;
    SettingsStore store(fileBackend, noSecrets);
    return read(store);
  }
  // Control changes the receiver saw with this controller number and value.
  int received(int number, int value) const {
    int n = 0;
    for (const auto& m : session_->midiDump()->messages()) {
      n += m.size() == 3 && (m[0] & 0xF0) == 0xB0 && m[1] == number && m[2] == value ? 1 : 0;
    }
    return n;
  }

  std::unique_ptr<AppSession> session_;
  QRect main_;
  QQmlEngine probeEngine_;
  std::unique_ptr<QQuickWindow> probe_;
};

TEST_F(MainWindowDesktopTest, ModeRootControllerAndResendReachTheMidiReceiver) {
  AppSession::Options options;
  options.jack = true;
  std::string error;
  session_ = AppSession::start(options, &error);
  ASSERT_TRUE(session_) << error;
  {
    // The user had chosen live input last time.
    runtime::SystemClock wallClock;
    platform::FileSettingsBackend fileBackend(session_->settingsFile(), wallClock);
    FakeCredentialStore noSecrets;
    SettingsStore store(fileBackend, noSecrets);
    store.setDetectionMode(DetectionMode::liveAI);
    fileBackend.flush();
  }
  ASSERT_TRUE(session_->launch(&error)) << error;
  const auto window = session_->findWindow(AppSession::kMainWindowTitle);
  ASSERT_TRUE(window);
  ASSERT_TRUE(session_->waitViewable(*window));
  ASSERT_TRUE(waitUntil([&] { return session_->activeWindow() == *window; }, 5s));
  main_ = session_->geometry(*window);
  layOut(main_.size());
  // (The launch's own send of A minor may come before the receiver is connected.)
  const int onOldController = received(20, 104);

  // Overview: the accompaniment player.
  clickItem("modePicker_player");
  EXPECT_TRUE(waitUntil([&] { return stored<DetectionMode>([](SettingsStore& s) { return s.detectionMode(); }) ==
                                     DetectionMode::player; },
                        5s))
      << session_->appLog();

  // Mapping editor: Root on controller 33, saved.
  clickItem("tab3");
  probeTab(3);
  clickItem("editor_rootCCInput");
  session_->xdotool({"key", "--clearmodifiers", "ctrl+a"});
  session_->xdotool({"type", "33"});
  session_->xdotool({"key", "Return"});
  clickItem("saveButton");
  ASSERT_TRUE(waitUntil([&] { return stored<int>([](SettingsStore& s) { return s.mapping().macro.rootCC; }) == 33; }, 5s))
      << session_->appLog();
  // Saving re-sends the key with the new mapping (A minor: Root 104, twice).
  ASSERT_TRUE(waitUntil([&] { return received(33, 104) == 2; }, 5s)) << session_->midiDump()->logText();

  // Overview: "重申基调" sends it once more, on controller 33.
  clickItem("tab0");
  probeTab(0);
  clickItem("reapplyButton");
  EXPECT_TRUE(waitUntil([&] { return received(33, 104) == 4; }, 5s)) << session_->midiDump()->logText();
  EXPECT_EQ(received(20, 104), onOldController) << "nothing more on the old controller";
  EXPECT_TRUE(session_->quit()) << session_->appLog();
}

}  // namespace
}  // namespace kadenzo::testing
