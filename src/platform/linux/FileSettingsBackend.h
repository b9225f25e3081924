#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "persistence/SettingsBackend.h"
#include "runtime/Clock.h"

namespace kadenzo::platform {

// The user's settings as one human-readable JSON file (keys sorted, indented). Each value keeps
// its type: JSON booleans, integers, numbers with a fraction and strings stand for themselves,
// bytes are written as {"utf8": "..."} (or {"base64": "..."} when they are not UTF-8 text), and
// entries of any other form are kept as they are and read as "other".
//
// The file is read once, at construction; every change rewrites it whole and atomically (a
// temporary file next to it, flushed to disk, then renamed over it), so a crash leaves either the
// old or the new file. A file that cannot be read as settings is moved aside under a time-stamped
// name next to it (never deleted), the store starts empty and the log says so; when it cannot be
// moved, changes are kept for this run only, so the file is never overwritten.
//
// Threads: main thread only. `clock` names moved-aside files and must outlive the backend.
class FileSettingsBackend final : public SettingsBackend {
 public:
  FileSettingsBackend(std::filesystem::path file, const runtime::Clock& clock);

  // $XDG_CONFIG_HOME/kadenzo/settings.json (~/.config/kadenzo), or under the temporary directory
  // when the user has no configuration directory.
  [[nodiscard]] static std::filesystem::path defaultFile();

  [[nodiscard]] std::optional<SettingsValue> value(std::string_view key) const override;
  void setValue(std::string_view key, SettingsValue value) override;
  void removeValue(std::string_view key) override;

  [[nodiscard]] const std::filesystem::path& file() const { return file_; }

 private:
  void load(const runtime::Clock& clock);
  void save();

  std::filesystem::path file_;
  std::map<std::string, SettingsValue, std::less<>> values_;
  bool writable_ = true;
};

}  // namespace kadenzo::platform
