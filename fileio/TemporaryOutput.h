// A new file that takes the place of an output only once it is complete.
//
// The bytes go to a temporary file created exclusively in the output's own folder (never through
// a link), under a short hidden name that ends in ".tmp" however long the output's name is. Keep()
// renames it over the output in one step; Discard(), or the destructor of an object that was not
// kept, removes it. So a reader of the output name sees either the old file or the whole new one.
// This protects against the program failing or being killed part-way; it does not flush to disk,
// so it does not protect against a power loss. The new file gets the mode of a newly created
// file (0666 less the umask). A write beyond the process's file-size limit fails (EFBIG) rather
// than ending the process. Failures of the host throw PlatformError.
#pragma once

#include <cstddef>

#include "Values.h"

namespace fileio {

class TemporaryOutput {
 public:
  enum class KeepResult {
    Kept,
    TargetReadOnly,   // a read-only file stands at the output name; it is left as it is
    TargetIsFolder,   // a folder stands at the output name
    NameTooLong,      // the host refuses the output name
  };

  // Creates the temporary file beside `output`.
  explicit TemporaryOutput(const Text& output);
  ~TemporaryOutput();
  TemporaryOutput(const TemporaryOutput&) = delete;
  TemporaryOutput& operator=(const TemporaryOutput&) = delete;

  void Write(const Byte* data, std::size_t size);

  // Closes the file and renames it over the output. A link at the output name is replaced, never
  // written through. Unless the result is Kept, the temporary file has been removed.
  KeepResult Keep();

  // What Keep() would say of the output name as it stands now, without changing anything.
  static KeepResult CheckTarget(const Text& output);

  // Removes the temporary file, if it is still there.
  void Discard() noexcept;

  // True for names this class gives its temporary files, so that walks can pass them over.
  static bool IsTemporaryName(const Text& name);

 private:
  Text output_;
  Text temporary_;
  std::intptr_t handle_ = -1;
  std::size_t written_ = 0;
};

}  // namespace fileio
