// Helpers shared by the test suites: a fresh temporary folder per test, whole-file reads and
// writes that do not go through the code under test, and root-proof fault sources.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace testing_support {

using Bytes = std::vector<std::uint8_t>;

// A fixture with a fresh, empty temporary folder, removed after the test.
class TempFolderTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // The temporary folder, without a trailing separator.
  const std::string& Root() const { return root_; }
  // Root() + "/" + relative.
  std::string At(const std::string& relative) const { return root_ + "/" + relative; }

 private:
  std::string root_;
};

void WriteFile(const std::string& path, const Bytes& bytes);
void WriteFile(const std::string& path, const std::string& text);
Bytes ReadFile(const std::string& path);
bool Exists(const std::string& path);  // anything at the path, a dangling link too
void MakeFolders(const std::string& path);

// The byte negation, written independently of the product's code.
Bytes Negated(const Bytes& bytes);

// Every name in the folder tree (relative paths, sorted), for "nothing else was written" checks.
std::vector<std::string> ListTree(const std::string& folder);

// Runs `body` in a child process with the identity of an unprivileged user (nobody) and no
// capabilities, so that permission checks hold even when the tests run as root. Returns the
// child's exit status; `body` returns the status it wants to report.
int RunUnprivileged(const std::function<int()>& body);

// The unprivileged user's ids, for chown before RunUnprivileged.
unsigned UnprivilegedUid();
unsigned UnprivilegedGid();

// A case described in words as a test name: each ASCII word capitalised and joined, everything
// else dropped ("read-only kept, without force" gives ReadOnlyKeptWithoutForce).
std::string NameFromWords(std::string_view words);

// The name generator of a parameterised suite whose cases say what they are in a `what` member.
struct NameByWhat {
  template <class Case>
  std::string operator()(const ::testing::TestParamInfo<Case>& info) const {
    return NameFromWords(info.param.what);
  }
};

}  // namespace testing_support
