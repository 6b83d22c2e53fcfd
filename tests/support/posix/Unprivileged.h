// POSIX only: a root-proof fault source for permission tests.
#pragma once

#include <functional>

namespace testing_support {

// Runs `body` in a child process with the identity of an unprivileged user (nobody) and no
// capabilities, so that permission checks hold even when the tests run as root. Returns the
// child's exit status; `body` returns the status it wants to report.
int RunUnprivileged(const std::function<int()>& body);

// Runs `body` in a child process (a fork of this one) and returns its exit status, 128 + the
// signal's number when a signal ended it: for a case that changes what holds for the whole
// process, such as its limits.
int RunInChild(const std::function<int()>& body);

// The unprivileged user's ids, for chown before RunUnprivileged.
unsigned UnprivilegedUid();
unsigned UnprivilegedGid();

}  // namespace testing_support
