/*
 * Takes a non-blocking exclusive flock on a file, held as long as the InstanceLock lives, and
 * picks a per-user folder for runtime files.
 */
#include "platform/linux/InstanceLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "platform/linux/UserDirectories.h"

namespace kadenzo::platform {

std::unique_ptr<InstanceLock> InstanceLock::acquire(const std::filesystem::path& file, Outcome* outcome) {
  const auto report = [outcome](Outcome o) {
    if (outcome) *outcome = o;
  };
  // Without O_CLOEXEC a program started from this process would inherit the descriptor and could
  // keep the lock held after this object is gone.
  const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    report(Outcome::unavailable);
    return nullptr;
  }
  int locked = 0;
  do {
    locked = ::flock(fd, LOCK_EX | LOCK_NB);
  } while (locked != 0 && errno == EINTR);
  if (locked != 0) {
    // Saved first because close() may change errno.
    const int why = errno;
    ::close(fd);
    report(why == EWOULDBLOCK ? Outcome::heldElsewhere : Outcome::unavailable);
    return nullptr;
  }
  report(Outcome::acquired);
  return std::unique_ptr<InstanceLock>(new InstanceLock(fd));
}

// Closing releases the lock but leaves the file, so its mere existence does not mean the lock is
// held.
InstanceLock::~InstanceLock() { ::close(fd_); }

std::optional<std::filesystem::path> userRuntimeDirectory() {
  if (const char* value = std::getenv("XDG_RUNTIME_DIR"); value != nullptr && *value != '\0') {
    std::filesystem::path path(value);
    if (path.is_absolute()) return path;
  }
  // A shared temporary folder: the folder must be ours alone, or another user could take over
  // the files in it.
  const std::filesystem::path folder = temporaryDirectory() / ("kadenzo-" + std::to_string(::getuid()));
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return std::nullopt;
  struct stat info {};
  // lstat does not follow a symbolic link, so a link under this name fails the directory test.
  if (::lstat(folder.c_str(), &info) != 0) return std::nullopt;
  // Mode 0750 is refused, for example: 0750 & 077 is 050.
  if (!S_ISDIR(info.st_mode) || info.st_uid != ::getuid() || (info.st_mode & 077) != 0) return std::nullopt;
  return folder;
}

}  // namespace kadenzo::platform
