#pragma once

#include <filesystem>
#include <optional>

namespace kadenzo::platform {

// The per-user base folders of the XDG base-directory convention. Each reads its variable when it
// is set to an absolute path, else the conventional folder under $HOME; none when neither is
// available. Nothing is created. Any thread.

// $XDG_DATA_HOME, else ~/.local/share: where application data lives.
[[nodiscard]] std::optional<std::filesystem::path> userDataDirectory();
// $XDG_CONFIG_HOME, else ~/.config: where settings live.
[[nodiscard]] std::optional<std::filesystem::path> userConfigDirectory();
// The system's temporary folder, the last fall-back for both.
[[nodiscard]] std::filesystem::path temporaryDirectory();

}  // namespace kadenzo::platform
