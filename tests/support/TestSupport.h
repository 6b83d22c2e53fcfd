// Helpers shared by the test suites on every platform: a fresh temporary folder per test, and
// whole-file reads and writes that do not go through the code under test. Paths are UTF-8 text,
// as the code under test takes them; the helpers convert them for the standard library.
// POSIX-only fault sources (an unprivileged child process) are in posix/Unprivileged.h.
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

// The platform's path of UTF-8 text, and the UTF-8 text of a path (never the ANSI code page).
std::filesystem::path PathOf(const std::string& utf8);
std::string TextOf(const std::filesystem::path& path);

// The separator the platform writes ("/" on POSIX, "\" on Windows).
char Separator();

// A fixture with a fresh, empty temporary folder, removed after the test.
class TempFolderTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // The temporary folder, without a trailing separator.
  const std::string& Root() const { return root_; }
  // Root() + separator + relative, with each "/" of relative written as the platform's separator.
  std::string At(const std::string& relative) const;

 private:
  std::string root_;
};

void WriteFile(const std::string& path, const Bytes& bytes);
void WriteFile(const std::string& path, const std::string& text);
Bytes ReadFile(const std::string& path);
std::string Content(const std::string& path);  // ReadFile as text
bool Exists(const std::string& path);          // anything at the path, a dangling link too
void MakeFolders(const std::string& path);
// Read-only by the platform's own means: no write permission bit on POSIX, the read-only
// attribute on Windows.
void MakeReadOnly(const std::string& path);

// The byte negation, written independently of the product's code.
Bytes Negated(const Bytes& bytes);

// Runs `body` on a new thread with a stack of `bytes` and waits for it; false when no such thread
// could be started. A body that overruns the stack crashes the test program.
bool RunOnStackOf(std::size_t bytes, std::function<void()> body);

// How deep a tree the deep-tree cases make, and how small a stack they walk it on: far deeper
// than a walk by recursion could go on that stack.
struct DeepTreeCase {
  int levels;
  std::size_t stack_bytes;
};
DeepTreeCase DeepTreeOnASmallStack();

// Every name in the folder tree (relative paths with "/", sorted), for "nothing else was
// written" checks. Links are listed, not followed.
std::vector<std::string> ListTree(const std::string& folder);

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
