#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "persistence/SettingsStore.h"
#include "platform/linux/CurlHttpTransport.h"
#include "platform/linux/FileSettingsBackend.h"
#include "runtime/Clock.h"
#include "runtime/EventLoop.h"
#include "state/AppState.h"
#include "storage/KeyDatabase.h"
#include "support/FakeCredentialStore.h"
#include "support/ScopedEnvironment.h"

namespace kadenzo::testing {

// The application state on this machine's real services, without any window, for integration
// tests: the settings file and the key database in XDG folders under `folder`, MIDI through JACK,
// audio capture through PulseAudio, the song from MPRIS, the cloud over HTTP at `cloudApi`,
// everything on one plain event loop with the system clock. The cloud secret stays in memory (the
// Secret Service's client library runs threads that the thread sanitizer cannot follow).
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
  [[nodiscard]] SettingsStore& settings() { return settings_; }
  [[nodiscard]] KeyDatabase& database() { return database_; }
  [[nodiscard]] AppState& state() { return *state_; }

 private:
  ScopedEnvironment configHome_;
  ScopedEnvironment dataHome_;
  const std::string cloudApi_;
  runtime::EventLoop loop_;
  runtime::SystemClock clock_;
  platform::FileSettingsBackend settingsBackend_;
  FakeCredentialStore credentials_;
  SettingsStore settings_;
  KeyDatabase database_;
  CurlHttpTransport transport_;
  std::shared_ptr<AppState> state_;
};

}  // namespace kadenzo::testing
