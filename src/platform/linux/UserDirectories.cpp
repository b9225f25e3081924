/*
 * Looks the folders up in the environment on each call and keeps no state; the two per-user
 * lookups share one helper and differ only in variable and subfolder.
 */
#include "platform/linux/UserDirectories.h"

#include <cstdlib>
#include <system_error>

namespace kadenzo::platform {

namespace {

std::optional<std::filesystem::path> baseDirectory(const char* variable, const char* underHome) {
  if (const char* value = std::getenv(variable); value != nullptr && *value != '\0') {
    std::filesystem::path path(value);
    // The convention ignores relative values.
    if (path.is_absolute()) return path;
  }
  // A relative XDG_DATA_HOME such as "data" ends up here just like an unset one; with HOME=/home/u
  // the result is /home/u/.local/share.
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
    return std::filesystem::path(home) / underHome;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::filesystem::path> userDataDirectory() { return baseDirectory("XDG_DATA_HOME", ".local/share"); }

std::optional<std::filesystem::path> userConfigDirectory() { return baseDirectory("XDG_CONFIG_HOME", ".config"); }

std::filesystem::path temporaryDirectory() {
  std::error_code error;
  auto path = std::filesystem::temp_directory_path(error);
  if (error || path.empty()) return "/tmp";
  return path;
}

}  // namespace kadenzo::platform
