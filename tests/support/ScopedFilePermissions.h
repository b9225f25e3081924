#pragma once

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace kadenzo::testing {

// While this lives, file permissions apply to the calling thread as they do to a user: the
// capabilities that let the super-user read, write and search past them (CAP_DAC_OVERRIDE,
// CAP_DAC_READ_SEARCH) leave its effective set, and come back at the end. Capabilities belong to
// each thread, and a new thread starts with its creator's: threads started meanwhile (a backend's
// writer) keep them off for good, threads started before keep them on. A user who does not have
// them sees no change. Tests run as root on CI, where a file without permissions would be read
// all the same.
//
// Threads: made and destroyed on the same thread.
class ScopedFilePermissions {
 public:
  ScopedFilePermissions() {
    if (syscall(SYS_capget, &header_, saved_) != 0) return;
    __user_cap_data_struct lowered[2] = {saved_[0], saved_[1]};
    for (const unsigned capability : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH}) {
      lowered[capability / 32].effective &= ~(1u << (capability % 32));
    }
    lowered_ = syscall(SYS_capset, &header_, lowered) == 0;
  }
  ~ScopedFilePermissions() {
    if (lowered_) syscall(SYS_capset, &header_, saved_);
  }
  ScopedFilePermissions(const ScopedFilePermissions&) = delete;
  ScopedFilePermissions& operator=(const ScopedFilePermissions&) = delete;

 private:
  __user_cap_header_struct header_{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct saved_[2]{};
  bool lowered_ = false;
};

}  // namespace kadenzo::testing
