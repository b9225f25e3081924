#include "HeadlessAppState.h"

#include "platform/linux/JackMidiBackend.h"
#include "platform/linux/LinuxMediaPlatform.h"
#include "platform/linux/PulseCaptureFactory.h"

namespace kadenzo::testing {

HeadlessAppState::HeadlessAppState(const std::filesystem::path& folder, const std::string& cloudApi)
    : configHome_("XDG_CONFIG_HOME", (folder / "config").string()),
      dataHome_("XDG_DATA_HOME", (folder / "data").string()),
      cloudApi_(cloudApi),
      settingsBackend_(platform::FileSettingsBackend::defaultFile(), clock_),
      settings_(settingsBackend_, credentials_),
      database_(KeyDatabase::defaultFolder(), clock_) {}

HeadlessAppState::~HeadlessAppState() {
  // The state goes first: its services post to the loop and use the stores.
  state_.reset();
}

AppState& HeadlessAppState::createState() {
  FeishuTableClient::Options cloudOptions;
  cloudOptions.api = cloudApi_;
  state_ = AppState::create(AppState::Services{
      loop_, clock_, settings_, database_, std::make_unique<JackMidiBackend>(), linuxMediaPlatform(loop_),
      DetectorFactory::standard(loop_, clock_, pulseCaptureFactory()), transport_, cloudOptions, nullptr});
  return *state_;
}

}  // namespace kadenzo::testing
