// Windows only: the temporary output file by path: CREATE_NEW beside the output, replaced in one
// step by MoveFileExW(MOVEFILE_REPLACE_EXISTING) after a read-only file there has been refused
// (Windows would refuse the replace itself; Wine would not).
#include "../PathText.h"
#include "../TemporaryOutput.h"
#include "WindowsApi.h"

namespace fileio {

using windows::ThrowError;
using windows::ThrowLastError;

// The temporary file goes into the output's own folder, so that the move in Keep stays on one
// volume and is a rename, not a copy. When the constructor throws, no file has been left open.
TemporaryOutput::TemporaryOutput(const Text& output) : output_(output) {
  Text folder = FolderPart(output);
  // Only a name that is already taken leads to another try; after 100 taken names the constructor
  // gives up with ERROR_FILE_EXISTS.
  for (int attempt = 0; attempt < 100; ++attempt) {
    Text candidate = JoinPath(folder, windows::TemporaryCandidate());
    HANDLE file = ::CreateFileW(windows::LongPath(candidate).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
      // From here an open handle_ and a non-empty temporary_ are what Discard goes by when it
      // decides what to close and delete.
      handle_ = reinterpret_cast<std::intptr_t>(file);
      temporary_ = std::move(candidate);
      return;
    }
    if (::GetLastError() != ERROR_FILE_EXISTS) ThrowLastError();
  }
  ThrowError(ERROR_FILE_EXISTS);
}

TemporaryOutput::~TemporaryOutput() { Discard(); }

void TemporaryOutput::Write(const Byte* data, std::size_t size) {
  // handle_ is -1 once Keep or Discard has closed the file, so a late write is refused here
  // instead of reaching a closed handle.
  if (handle_ == -1) ThrowError(ERROR_INVALID_HANDLE);
  windows::WriteAll(reinterpret_cast<HANDLE>(handle_), data, size);
  written_ += size;
}

// Closes the file, checks the target, then moves the file over it. On each failure or refusal
// after the first check the temporary file is discarded, so a second call throws
// ERROR_INVALID_HANDLE, as it does after success.
TemporaryOutput::KeepResult TemporaryOutput::Keep() {
  if (temporary_.empty()) ThrowError(ERROR_INVALID_HANDLE);
  // handle_ becomes -1 before the close is tried, so that Discard does not close the same handle
  // again if it fails.
  HANDLE file = reinterpret_cast<HANDLE>(std::exchange(handle_, -1));
  // A failed close may mean lost data: never keep then.
  if (!::CloseHandle(file)) {
    // Taken before Discard, whose own Windows calls can overwrite the last error.
    DWORD code = ::GetLastError();
    Discard();
    ThrowError(code);
  }
  KeepResult refusal = CheckTarget(output_);
  if (refusal != KeepResult::Kept) {
    Discard();
    return refusal;
  }
  if (!::MoveFileExW(windows::LongPath(temporary_).c_str(), windows::LongPath(output_).c_str(),
                     MOVEFILE_REPLACE_EXISTING)) {
    DWORD code = ::GetLastError();
    Discard();
    // A name the system cannot take is reported as a result, as CheckTarget does; other codes are
    // thrown.
    if (code == ERROR_FILENAME_EXCED_RANGE || code == ERROR_INVALID_NAME) return KeepResult::NameTooLong;
    ThrowError(code);
  }
  // The name now belongs to nothing of ours: with it cleared, the destructor's Discard has no file
  // to delete.
  temporary_.clear();
  return KeepResult::Kept;
}

// Kept means here that nothing stands against the move, which includes a target that does not
// exist yet.
TemporaryOutput::KeepResult TemporaryOutput::CheckTarget(const Text& output) {
  DWORD attributes = 0;
  try {
    if (!windows::OwnAttributes(windows::LongPath(output), attributes)) return KeepResult::Kept;
  } catch (const PlatformError& failure) {
    if (failure.code() == ERROR_FILENAME_EXCED_RANGE || failure.code() == ERROR_INVALID_NAME) {
      return KeepResult::NameTooLong;
    }
    throw;
  }
  // Tested first because a link to a folder carries the folder bit too, and would otherwise be
  // refused as a folder.
  if (windows::IsLink(attributes)) return KeepResult::Kept;
  if (windows::IsFolder(attributes)) return KeepResult::TargetIsFolder;
  if (windows::IsReadOnlyItem(attributes)) return KeepResult::TargetReadOnly;
  return KeepResult::Kept;
}

void TemporaryOutput::Discard() noexcept {
  // The close must come before the delete: the file was opened without FILE_SHARE_DELETE, so
  // DeleteFileW would fail while the handle is open.
  if (handle_ != -1) ::CloseHandle(reinterpret_cast<HANDLE>(std::exchange(handle_, -1)));
  if (temporary_.empty()) return;
  // LongPath can throw, and an exception leaving this noexcept function would end the program.
  try {
    ::DeleteFileW(windows::LongPath(temporary_).c_str());
  } catch (...) {
  }
  temporary_.clear();
}

// The qualifier picks the free function; without it the name would find this member, which would
// call itself without end.
bool TemporaryOutput::IsTemporaryName(const Text& name) { return fileio::IsTemporaryName(name); }

}  // namespace fileio
