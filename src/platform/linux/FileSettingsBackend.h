#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "persistence/SettingsBackend.h"
#include "runtime/Clock.h"
#include "runtime/SerialQueue.h"

namespace kadenzo::platform {

// The user's settings as one human-readable JSON file (keys sorted, indented). Each value keeps
// its type: JSON booleans, integers, numbers with a fraction and strings stand for themselves,
// bytes are written as {"utf8": "..."} (or {"base64": "..."} when they are not UTF-8 text), and
// entries of any other form are kept as they are and read as "other".
//
// The file is read once, at construction; values are then served from memory. Every change
// rewrites the file whole and atomically (a temporary file next to it, flushed to disk, then renamed
// over it), so a crash leaves either the old or the new file. The writing happens on the backend's
// own writer thread, never on the caller's: a burst of changes (a knob being dragged) costs the
// main thread no disk waits and ends in one write of the latest state. flush() waits for the
// writer and says how the newest write went; writeStatus() says it without waiting; destroying the
// backend flushes too. A file that was read but does not hold settings, that is larger than
// kMaxFileBytes (the real one is a few KB; a larger one is not read at all), or a path that is not a
// regular file (a named pipe, a device: looked at without blocking) is moved aside under a
// time-stamped name next to it (never deleted), the store starts empty and loadProblem() says so;
// when it cannot be moved, changes are kept for this run only, so the file is never overwritten. A
// file that could not be opened or read at all (no permission, an I/O error) may hold good settings:
// it stays where it is, untouched, the store starts empty, loadProblem() names it and why, and
// every change this run is kept in memory only (writeStatus() and flush() say it was not stored),
// even should the file become readable meanwhile: what would be written is not what it holds.
// A symbolic link in the file's place (dotfiles kept in a folder of their own) is read and written
// through: the file it leads to is replaced in its own folder, and the link stays; when that file is
// damaged, it is the one moved aside, beside itself, and the link stays too. A link that leads to no
// file (its target gone, a loop) is kept and treated as a file that could not be read. A
// replaced file keeps its mode; a new one is the user's only (0600).
//
// Threads: main thread only (the writer thread is internal). `clock` names moved-aside files and
// must outlive the backend.
class FileSettingsBackend final : public SettingsBackend {
 public:
  FileSettingsBackend(std::filesystem::path file, const runtime::Clock& clock);
  ~FileSettingsBackend() override;
  FileSettingsBackend(const FileSettingsBackend&) = delete;
  FileSettingsBackend& operator=(const FileSettingsBackend&) = delete;

  [[nodiscard]] std::optional<SettingsValue> value(std::string_view key) const override;
  void setValue(std::string_view key, SettingsValue value) override;
  void removeValue(std::string_view key) override;
  std::optional<std::string> flush() override;
  [[nodiscard]] WriteStatus writeStatus() const override;
  [[nodiscard]] std::optional<std::string> loadProblem() const override { return loadProblem_; }

  static constexpr std::uintmax_t kMaxFileBytes = 4 * 1024 * 1024;

  [[nodiscard]] const std::filesystem::path& file() const { return file_; }

 private:
  void load(const runtime::Clock& clock);
  // The file could not be opened or read (`reason` for the user, `detail` for the log): left alone,
  // and never written this run.
  void keepUnread(const std::string& reason, const std::string& detail);
  // The file is damaged (`reason` says how): moved aside; when it is the file `linked` that the
  // symbolic link in its place leads to, that file is moved beside itself and the link stays.
  void setAside(const runtime::Clock& clock, const std::string& reason,
                const std::optional<std::filesystem::path>& linked = std::nullopt);
  void save();
  void writePending();

  // Immutable after construction.
  std::filesystem::path file_;
  // The damaged file behind the link in file_'s place that was set aside: the link that now leads
  // to no file is written through to it.
  std::optional<std::filesystem::path> setAsideTarget_;
  // Main thread only.
  std::map<std::string, SettingsValue, std::less<>> values_;
  // Why changes are not written this run (the file must not be replaced), or none.
  std::optional<std::string> writeRefusal_;
  std::optional<std::string> loadProblem_;
  // Guarded by pendingMutex_: the latest file text not yet handed to the writer, whether a write is
  // queued that will pick it up, whether one is under way, and why the newest finished one failed.
  mutable std::mutex pendingMutex_;
  std::optional<std::string> pendingText_;
  bool writeQueued_ = false;
  bool writing_ = false;
  std::optional<std::string> lastWriteError_;
  runtime::SerialQueue writer_{"kadenzo.settings"};
};

}  // namespace kadenzo::platform
