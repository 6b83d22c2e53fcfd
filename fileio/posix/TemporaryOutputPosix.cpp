// POSIX only: the temporary output file, on the replaceable system calls.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <random>

#include "../TemporaryOutput.h"
#include "PlatformConstants.h"
#include "PosixFiles.h"
#include "SystemCalls.h"

namespace fileio {

using posix::SystemCalls;
using posix::ThrowErrno;
using posix::ThrowError;

namespace {

constexpr char kPrefix[] = ".brenvoxa-";
constexpr char kSuffix[] = ".tmp";

// A name no other process or thread is likely to pick at the same moment; O_EXCL settles ties.
// Each thread draws from its own generator, seeded once from the system's random source.
Text CandidateName() {
  thread_local std::mt19937_64 generator{std::random_device{}()};
  char name[32];
  std::snprintf(name, sizeof name, "%s%08lx%s", kPrefix, static_cast<unsigned long>(generator() & 0xffffffffUL), kSuffix);
  return name;
}

Text FolderOf(const Text& path) {
  auto at = path.find_last_of(kPathSeparator);
  if (at == Text::npos) return ".";
  return path.substr(0, at + 1);
}

}  // namespace

TemporaryOutput::TemporaryOutput(const Text& output) : output_(output) {
  Text folder = FolderOf(output);
  if (folder.back() != kPathSeparator) folder += kPathSeparator;
  for (int attempt = 0; attempt < 100; ++attempt) {
    Text candidate = folder + CandidateName();
    // O_EXCL also refuses to follow a link that stands at the name.
    int handle = SystemCalls().open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (handle >= 0) {
      handle_ = handle;
      temporary_ = std::move(candidate);
      return;
    }
    if (errno != EEXIST) ThrowErrno();
  }
  ThrowError(EEXIST);
}

TemporaryOutput::~TemporaryOutput() { Discard(); }

void TemporaryOutput::Write(const Byte* data, std::size_t size) {
  if (handle_ < 0) ThrowError(EBADF);
  posix::WriteAllAt(static_cast<int>(handle_), data, size, static_cast<std::int64_t>(written_));
  written_ += size;
}

TemporaryOutput::KeepResult TemporaryOutput::Keep() {
  if (temporary_.empty()) ThrowError(EBADF);
  int handle = static_cast<int>(handle_);
  handle_ = -1;
  // A failed close may mean lost data (for instance on a network file system): never keep then.
  if (SystemCalls().close(handle) != 0 && errno != EINTR) {
    int code = errno;
    Discard();
    ThrowError(code);
  }
  KeepResult refusal = CheckTarget(output_);
  if (refusal != KeepResult::Kept) {
    Discard();
    return refusal;
  }
  if (SystemCalls().rename(temporary_.c_str(), output_.c_str()) != 0) {
    int code = errno;
    Discard();
    if (code == ENAMETOOLONG) return KeepResult::NameTooLong;
    if (code == EISDIR) return KeepResult::TargetIsFolder;
    ThrowError(code);
  }
  temporary_.clear();
  return KeepResult::Kept;
}

TemporaryOutput::KeepResult TemporaryOutput::CheckTarget(const Text& output) {
  struct stat status;
  if (SystemCalls().lstat(output.c_str(), &status) == 0) {
    if (S_ISDIR(status.st_mode)) return KeepResult::TargetIsFolder;
    if (S_ISREG(status.st_mode) && posix::IsReadOnly(status)) return KeepResult::TargetReadOnly;
  } else if (errno == ENAMETOOLONG) {
    return KeepResult::NameTooLong;
  }
  return KeepResult::Kept;
}

void TemporaryOutput::Discard() noexcept {
  if (handle_ >= 0) {
    SystemCalls().close(static_cast<int>(handle_));
    handle_ = -1;
  }
  if (!temporary_.empty()) {
    SystemCalls().unlink(temporary_.c_str());
    temporary_.clear();
  }
}

bool TemporaryOutput::IsTemporaryName(const Text& name) {
  const Text prefix = kPrefix, suffix = kSuffix;
  return name.size() > prefix.size() + suffix.size() && name.compare(0, prefix.size(), prefix) == 0 &&
         name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
}

}  // namespace fileio
