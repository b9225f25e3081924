#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "app/AppComposition.h"
#include "persistence/SettingsStore.h"
#include "runtime/EventLoop.h"
#include "state/AppState.h"
#include "storage/KeyDatabase.h"
#include "support/ScopedEnvironment.h"

namespace kadenzo::testing {

// The application state on this machine's real services, without any window, for integration
// tests: the application's composition root on one plain event loop with the system clock, the
// settings file and the key database in their XDG places under `folder` (XDG_CONFIG_HOME and
// XDG_DATA_HOME point there while this lives), MIDI through JACK, audio capture through
// PulseAudio, the song from MPRIS, the cloud over HTTP at `cloudApi`. The cloud secret stays in
// memory (the Secret Service's client library runs threads that the thread sanitizer cannot
// follow).
//
// The services themselves (session bus, JACK and PulseAudio servers, cloud stand-in) are the
// test's own: they are reached through the environment the test exported before.
//
// Two steps, so that a test can store settings first: the constructor builds the services around
// the state, createState() builds the state (not yet bootstrapped).
// Threads: the test's main thread.
class HeadlessAppState {
 public:
  HeadlessAppState(const std::filesystem::path& folder, const std::string& cloudApi);
  ~HeadlessAppState();
  HeadlessAppState(const HeadlessAppState&) = delete;
  HeadlessAppState& operator=(const HeadlessAppState&) = delete;

  AppState& createState();

  [[nodiscard]] runtime::EventLoop& loop() { return loop_; }
  [[nodiscard]] app::AppComposition& composition() { return *composition_; }
  [[nodiscard]] SettingsStore& settings() { return composition_->settings(); }
  [[nodiscard]] KeyDatabase& database() { return composition_->database(); }
  [[nodiscard]] AppState& state() { return *state_; }

 private:
  ScopedEnvironment configHome_;
  ScopedEnvironment dataHome_;
  runtime::EventLoop loop_;
  std::unique_ptr<app::AppComposition> composition_;
  std::shared_ptr<AppState> state_;
};

}  // namespace kadenzo::testing
