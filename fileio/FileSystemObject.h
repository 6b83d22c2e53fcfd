// The platform file-system object that FileIOC stands on, with its File and Folder objects.
//
// This is our own stand-in for the scripting runtime's file-system object. Its contract is the
// platform's: every member either does what it says or throws PlatformError (or std::bad_alloc);
// FileIOC traps both. Objects are handed out as shared handles; a null handle is "no object".
// One implementation per platform, chosen by the build (posix/, later windows/).
//
// POSIX decisions, held by every member:
// - A file is a regular file or a link to one. Folders, FIFOs, sockets and devices are no files.
// - Read-only means no write permission bit at all (mode & 0222 == 0), decided from the mode bits
//   so that it holds for root too.
// - A folder's SubFolders never include links to folders, so a walk stays inside the named tree
//   and cannot loop. Files and SubFolders yield their entries sorted by name (byte order).
// - Paths are byte strings, passed to the host as given.
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "Values.h"

namespace fileio {

// A failure of a platform member. `code` is the host's error number (errno on POSIX), or 0 when
// the failure is a rule of the object itself rather than of the host.
// Making one records its code as this thread's last error (see LastErrorCode).
class PlatformError : public std::runtime_error {
 public:
  PlatformError(int code, const std::string& what);
  int code() const { return code_; }

 private:
  int code_;
};

// The host's message for an error number.
std::string ErrorMessage(int code);

// The code of the last PlatformError made on this thread, 0 when there was none since
// ClearLastError. Like errno: FileIOC itself reports nothing, so a caller that wants to say why
// an operation gave its empty value clears this first and reads it afterwards.
int LastErrorCode();
void ClearLastError();

// Attribute bits, as the platform numbers them.
namespace attribute {
inline constexpr std::int32_t ReadOnly = 0x1;
inline constexpr std::int32_t Hidden = 0x2;
inline constexpr std::int32_t Directory = 0x10;
inline constexpr std::int32_t Archive = 0x20;
inline constexpr std::int32_t Normal = 0x80;
inline constexpr std::int32_t ReparsePoint = 0x400;
}  // namespace attribute

class File {
 public:
  virtual ~File() = default;
  virtual Text Name() const = 0;  // the name with extension, without folder
  virtual Text Path() const = 0;  // the full path
  virtual std::int32_t Attributes() const = 0;
};

class Folder;
using FilePtr = std::shared_ptr<File>;
using FolderPtr = std::shared_ptr<Folder>;

class Folder {
 public:
  virtual ~Folder() = default;
  virtual Text Name() const = 0;
  virtual Text Path() const = 0;
  virtual std::int32_t Attributes() const = 0;
  virtual std::vector<FilePtr> Files() const = 0;        // the files directly in it
  virtual std::vector<FolderPtr> SubFolders() const = 0;  // its direct subfolders
};

// What CreateTextFile returns: a stream that writes text into the new file.
class TextStream {
 public:
  virtual ~TextStream() = default;
  virtual void Write(const Text& text) = 0;
  virtual void Close() = 0;
};
using TextStreamPtr = std::shared_ptr<TextStream>;

class FileSystemObject {
 public:
  virtual ~FileSystemObject() = default;

  // True only when a file, not a folder, exists at the path. Never throws.
  virtual bool FileExists(const Text& path) = 0;
  // True only when a folder exists at the path. Never throws.
  virtual bool FolderExists(const Text& path) = 0;

  // Removes the file; with force false a read-only file makes it fail.
  virtual void DeleteFile(const Text& path, bool force) = 0;
  // A text stream on a new, empty file (an existing one is emptied when overwrite is true).
  virtual TextStreamPtr CreateTextFile(const Text& path, bool overwrite, bool unicode) = 0;
  // Creates the folder; fails when it exists or its parent is missing.
  virtual FolderPtr CreateFolder(const Text& path) = 0;
  // The Folder object of an existing folder; fails otherwise.
  virtual FolderPtr GetFolder(const Text& path) = 0;
};

// Creates the platform's file-system object. Throws PlatformError when it cannot be had.
std::shared_ptr<FileSystemObject> CreateFileSystemObject();

}  // namespace fileio
