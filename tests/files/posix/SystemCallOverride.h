// Replaces entries of the Linux layers' system-call table for one test and restores the host's
// calls afterwards. The replacement sees every call of the layer, so a test can fail exactly the
// one it means (by path, or the N-th of a kind).
#pragma once

#include "files/posix/SystemCalls.h"

namespace testing_support {

class SystemCallOverride {
 public:
  SystemCallOverride() = default;
  ~SystemCallOverride() { files::posix::SystemCalls() = files::posix::HostSystemCalls(); }
  SystemCallOverride(const SystemCallOverride&) = delete;
  SystemCallOverride& operator=(const SystemCallOverride&) = delete;

  files::posix::SystemCallTable& Table() { return files::posix::SystemCalls(); }
};

}  // namespace testing_support
