// Replaces entries of the Linux layers' system-call table for one test and restores the host's
// calls afterwards. The replacement sees every call of the layer, so a test can fail exactly the
// one it means (by path, or the N-th of a kind).
#pragma once

#include "fileio/access/linux/SystemCalls.h"

namespace testing_support {

class SystemCallOverride {
 public:
  SystemCallOverride() = default;
  ~SystemCallOverride() { fileio::posix::SystemCalls() = fileio::posix::HostSystemCalls(); }
  SystemCallOverride(const SystemCallOverride&) = delete;
  SystemCallOverride& operator=(const SystemCallOverride&) = delete;

  fileio::posix::SystemCallTable& Table() { return fileio::posix::SystemCalls(); }
};

}  // namespace testing_support
