#include "HeadlessAppState.h"

#include "platform/linux/JackMidiBackend.h"
#include "support/FakeCredentialStore.h"

namespace kadenzo::testing {

HeadlessAppState::HeadlessAppState(const std::filesystem::path& folder, const std::string& cloudApi)
    : configHome_("XDG_CONFIG_HOME", (folder / "config").string()),
      dataHome_("XDG_DATA_HOME", (folder / "data").string()) {
  app::AppComposition::Overrides overrides;
  overrides.credentialStore = std::make_unique<FakeCredentialStore>();
  // JACK rather than the machine's choice: the test listens on its own JACK server.
  overrides.makeMidiBackend = [this] { return std::make_unique<JackMidiBackend>(loop_); };
  FeishuTableClient::Options cloudOptions;
  cloudOptions.api = cloudApi;
  overrides.cloudOptions = cloudOptions;
  composition_ = std::make_unique<app::AppComposition>(loop_, std::move(overrides));
}

HeadlessAppState::~HeadlessAppState() {
  // The state goes first: its services post to the loop and use the stores.
  state_.reset();
}

AppState& HeadlessAppState::createState() {
  state_ = composition_->createState();
  return *state_;
}

}  // namespace kadenzo::testing
