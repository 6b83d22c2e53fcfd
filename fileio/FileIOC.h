// FileIOC: the file utility class. One object stands between a program and the platform's
// file-system object, its positional binary file access, and its shell and network queries.
//
// Contract, for every operation:
// - No failure ever escapes. Each operation traps every failure (std::bad_alloc included) and
//   returns its result as set so far: its empty value (false, 0, "", the empty array, no object)
//   unless the operation says otherwise.
// - Each operation follows one of two failure flavours. "leave": the first failure ends the
//   operation at once. "continue": after a failure the operation goes on with its next step; when
//   the failed step is the test of a conditional step, the guarded steps run as if the test had
//   passed, and a later step that depends on a failed one fails in turn.
// - A file opened by an operation is closed again before it returns, on the failure path too.
//   No file stays open between two calls.
// - Trailing-separator rule: where an operation applies it, one trailing separator is removed
//   from a folder path ("a/b/" is "a/b"); the root "/" is kept as it is.
// - The platform's file-system object is created on first use and kept for the object's life;
//   when its creation fails, the next use tries again. Several FileIOC objects may exist, each
//   with its own. Operations may be called from several threads at once.
//
// Values are those of Values.h. Paths are the host's, with its separator, passed on as given.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

#include "FileSystemObject.h"
#include "Values.h"

namespace fileio {

class FileIOC {
 public:
  // True only when a file (not a folder) exists at FileSpec. Flavour continue.
  Truth FileExists(const Text& FileSpec);

  // True only when a folder exists at FolderSpec (trailing-separator rule). Flavour continue.
  Truth FolderExists(const Text& FolderSpec);

  // Deletes the file if one exists; Force also deletes a read-only one. True also when there was
  // nothing to delete; false when the test or the deletion fails. Flavour leave.
  Truth DeleteFile(const Text& FileSpec, Truth Force = False);

  // The folder at FolderPath (trailing-separator rule); a missing folder whose parent exists is
  // created. No object when it can be neither found nor created. Flavour continue.
  FolderPtr GetFolder(const Text& FolderPath);

  // Length bytes of the file from the 1-based byte position Pos; Length 0 or less means up to
  // the end. Entries the file does not reach are 0. The empty array for an empty or missing file
  // (with Length 0 or less), a Pos beyond the end or below 1, an unreadable file, or a size
  // beyond 32 bits. Opening creates a missing file when Length is positive. Flavour leave.
  ByteArray ReadFileBin(const Text& OpenFileName, std::int32_t Pos = 1, std::int32_t Length = -1);

  // Writes every byte of SaveFileData from the 1-based position Pos (0 or less: appends),
  // creating a missing file. The file is never shortened. False on failure; what was written
  // before the failure stays. Flavour leave.
  Truth WriteFileBin(const Text& SaveFileName, const ByteArray& SaveFileData, std::int32_t Pos = 1);

  // Appends to r, from index `child`, the full paths of the files in folder s (and, with IncSub,
  // in its subfolders at any depth, depth-first, files before subfolders) whose names match
  // `filter` (see NamePattern.h; "" accepts all), and returns the count reached. On a failure
  // inside one folder, that folder's remaining files and subfolders are skipped and its parent
  // goes on. Returns `child`, r untouched, when s is no folder. Flavour leave.
  std::int32_t EnumFile(const Text& s, TextArray& r, Truth IncSub = False, const Text& filter = "",
                        std::int32_t child = 0);

 private:
  // The file-system object, created first if none is held. Throws when it cannot be created.
  FileSystemObject& UseFileSystem();

  std::shared_ptr<FileSystemObject> FileSystem;
  std::mutex file_system_creation_;
};

}  // namespace fileio
