#pragma once

#include <filesystem>
#include <memory>
#include <optional>

namespace kadenzo::platform {

// A claim held by one process: an exclusive advisory lock (flock) on a file, kept on an open file
// descriptor for as long as the object lives. The kernel releases it when the descriptor closes,
// so the claim ends with the process however the process ends (a crash or a kill included).
//
// Threads: any; one object per claim.
class InstanceLock final {
 public:
  enum class Outcome { acquired, heldElsewhere, unavailable };

  // Tries to take the lock on `file` without waiting. The file is created (mode 0600) when
  // missing; its folder must exist. `outcome` says why none came back: another process holds the
  // lock, or the file could not be opened or locked at all.
  static std::unique_ptr<InstanceLock> acquire(const std::filesystem::path& file, Outcome* outcome);
  ~InstanceLock();
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;

 private:
  explicit InstanceLock(int fd) : fd_(fd) {}
  int fd_;
};

// The user's folder for run-time files (sockets, locks) of this session: $XDG_RUNTIME_DIR when it
// names an absolute path; else a folder "kadenzo-<uid>" in the temporary folder, created with mode
// 0700. None when that folder exists but is not a plain folder owned by this user and closed to
// others. Any thread.
[[nodiscard]] std::optional<std::filesystem::path> userRuntimeDirectory();

}  // namespace kadenzo::platform
