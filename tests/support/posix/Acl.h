// POSIX only: access ACLs for the tests, in the kernel's extended-attribute format, written
// independently of the product's code.
#pragma once

#include <string>

namespace testing_support {

// The extended attribute that holds a file's access ACL.
inline constexpr char kAccessAclAttribute[] = "system.posix_acl_access";

// An access ACL that gives one other user what the whole owning group would otherwise get: the
// owner rw, user 1 (daemon) r, the owning group nothing, mask r, others nothing. On a file its
// mode reads 0640, though the owning group may read nothing.
std::string PrivateAcl();

// The access ACL of the item at `path`, "" when it has none.
std::string AccessAclOf(const std::string& path);

}  // namespace testing_support
