#pragma once

#include <QCoreApplication>
#include <QKeyEvent>
#include <QWindow>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "models/SongIdentity.h"
#include "models/SongIdentityNormalizer.h"
#include "support/ViewFixture.h"

namespace kadenzo::testing {

// Types `text` into the window's focused item, one character at a time, as key events carrying
// the text (Chinese included).
inline void typeText(QWindow& window, const QString& text) {
  for (const QChar c : text) {
    QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
    QCoreApplication::sendEvent(&window, &press);
    QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
    QCoreApplication::sendEvent(&window, &release);
  }
}

// Content for the library views: cloud rows, manual and cached records, a sync state.
class LibraryFixture : public ViewFixture {
 protected:
  using ViewFixture::ViewFixture;

  // Runs the state's queue and Qt's events until `done` holds, for work that crosses threads
  // (the cloud work runs on the sync manager's workers). Bounded.
  bool waitFor(const std::function<bool()>& done) {
    return mainQueue.runUntil([&] {
      settle();
      return done();
    }, std::chrono::seconds(20));
  }

  // A mirror row with an update time in milliseconds since 1970.
  void addCloudRow(const std::string& id, const std::string& title, const std::string& artist, KeySignature key,
                   const std::string& updatedAt = "1714996800000") {
    db.upsertCloud({CloudSong{id, title, artist, key, updatedAt, SongIdentityNormalizer::key(title, artist)}});
  }

  // A few rows of the mirror, a search target among them.
  void addSomeCloudRows() {
    addCloudRow("rec1", "远方的灯", "林小雨", {PitchClass::E, KeyMode::major}, "1714996800000");
    addCloudRow("rec2", "海风与你", "周南", {PitchClass::A, KeyMode::minor}, "1715083200");
    addCloudRow("rec3", "Morning Drive", "The Lanterns", {PitchClass::FSharp, KeyMode::minor}, "");
    addCloudRow("rec4", "青石巷", "沈一白", {PitchClass::DSharp, KeyMode::major}, "1715169600000");
    addCloudRow("rec5", "Paper Boats", "Mira Vale", {PitchClass::C, KeyMode::major}, "1715256000000");
  }

  // Records a second apart, so that "newest first" is one order.
  void addManual(const std::string& title, const std::string& artist, KeySignature key) {
    clock.advance(std::chrono::seconds(1));
    db.saveManual(SongIdentity{title, artist, std::nullopt, std::nullopt}, key);
  }
  void addAuto(const std::string& title, const std::string& artist, KeySignature key, int hits = 1) {
    for (int i = 0; i < hits; ++i) {
      clock.advance(std::chrono::seconds(1));
      db.saveAuto(SongIdentity{title, artist, std::nullopt, std::nullopt}, key);
    }
  }
};

}  // namespace kadenzo::testing
