#include "tests/support/posix/Acl.h"

#include <sys/xattr.h>

#include <cstdint>

namespace testing_support {

// A version, then (tag, permission, id) entries in tag order.
std::string PrivateAcl() {
  std::string acl;
  auto put = [&](std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) acl.push_back(static_cast<char>(value >> (8 * i)));
  };
  put(2, 4);
  const std::uint32_t kNoId = 0xffffffff;
  const std::uint32_t entries[][3] = {
      {0x01, 6, kNoId}, {0x02, 4, 1}, {0x04, 0, kNoId}, {0x10, 4, kNoId}, {0x20, 0, kNoId}};
  for (const auto& entry : entries) {
    put(entry[0], 2);
    put(entry[1], 2);
    put(entry[2], 4);
  }
  return acl;
}

std::string AccessAclOf(const std::string& path) {
  char acl[512];
  ssize_t size = ::lgetxattr(path.c_str(), kAccessAclAttribute, acl, sizeof acl);
  return size <= 0 ? std::string() : std::string(acl, static_cast<std::size_t>(size));
}

}  // namespace testing_support
