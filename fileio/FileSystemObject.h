// The platform file-system object that FileIOC stands on, with its File and Folder objects.
//
// This is our own stand-in for the scripting runtime's file-system object. Its contract is the
// platform's: every member either does what it says or throws PlatformError (or std::bad_alloc);
// FileIOC traps both. Objects are handed out as shared handles; a null handle is "no object".
// Written once (FileSystemObject.cpp) over a few primitives that each platform supplies
// (the namespace host of FileSystemHost.h, one definition per platform; the Windows decisions are
// stated beside the Windows definitions). Those return the host's error codes; the object raises
// them as PlatformError in one place (RaiseIf).
//
// POSIX decisions, held by every member:
// - A file is a regular file or a link to one. Folders, FIFOs, sockets and devices are no files.
// - Read-only means no write permission bit at all (mode & 0222 == 0), decided from the mode bits
//   so that it holds for root too.
// - A folder's SubFolders never include links to folders, so a walk stays inside the named tree
//   and cannot loop. Files and SubFolders yield their entries sorted by name (byte order).
// - Paths are byte strings, passed to the host as given. A File or Folder object holds the full
//   path of the one it was asked for (GetAbsolutePathName), reaches its item through it, and
//   lists its files and subfolders beneath it.
// - A copy never opens a file or folder to more users than its source: each new one is its
//   owner's alone until complete, then gets the source's owner and group where the process may
//   give them (else no group bits), its ACL (else, where it cannot be held, no group or other
//   bits), its permission bits and its modification time, as the conversion's outputs do. A move
//   across file systems also keeps the set-ID and sticky bits and the access time, as mv does.
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "fileio/Values.h"
#include "files/FileAccess.h"

namespace fileio {

// A failure of a platform member. `code` is the host's error number (errno on POSIX, a
// GetLastError value on Windows), or 0 when the failure is a rule of the object itself rather than
// of the host.
class PlatformError : public std::runtime_error {
 public:
  PlatformError(int code, const std::string& what);
  int code() const { return code_; }

 private:
  int code_;
};

// Raises a host's error (a code of the platform layers, in std::system_category()) as
// PlatformError; does nothing for none. The one place where a host's code becomes the object's
// failure.
void RaiseIf(const std::error_code& error);

// Attribute bits, as the platform numbers them.
namespace attribute {
inline constexpr std::int32_t ReadOnly = 0x1;
inline constexpr std::int32_t Hidden = 0x2;
inline constexpr std::int32_t Directory = 0x10;
inline constexpr std::int32_t Archive = 0x20;
inline constexpr std::int32_t Normal = 0x80;
inline constexpr std::int32_t ReparsePoint = 0x400;
}  // namespace attribute

// A file: its name and the full path it was reached by. Its attributes are asked of the host at
// each call (ItemAttributes, SystemQueries.h), of the item itself (a link is not followed).
class File {
 public:
  File(Text name, Text path) : name_(std::move(name)), path_(std::move(path)) {}
  Text Name() const { return name_; }  // the name with extension, without folder
  Text Path() const { return path_; }  // the full path
  std::int32_t Attributes() const;

 private:
  Text name_, path_;
};

class Folder;
using FilePtr = std::shared_ptr<File>;
using FolderPtr = std::shared_ptr<Folder>;

// A folder, by its full path. Its files and subfolders are listed at each call, sorted by name,
// by the listing rule of every walk (FileAccess.h: a link counts as a file when it names one; a
// link to a folder is neither).
class Folder {
 public:
  explicit Folder(Text path) : path_(std::move(path)) {}
  Text Name() const;  // the last component; "" for a root
  Text Path() const { return path_; }
  std::int32_t Attributes() const;
  std::vector<FilePtr> Files() const;         // the files directly in it
  std::vector<FolderPtr> SubFolders() const;  // its direct subfolders

 private:
  Text path_;
};

// What CreateTextFile returns: the new file, open until Close() (or the stream's end).
class TextStream {
 public:
  explicit TextStream(files::Handle file) : file_(std::move(file)) {}
  // Closes the file; a failed close throws. Closing again does nothing.
  void Close();

 private:
  files::Handle file_;
};
using TextStreamPtr = std::shared_ptr<TextStream>;

// A drive: on POSIX a mounted file system, named by its mount point; on Windows a drive letter.
// The sizes are asked of the host at each call, in bytes.
class Drive {
 public:
  Drive(Text path, Text type) : path_(std::move(path)), type_(std::move(type)) {}
  Text Path() const { return path_; }        // the mount point ("/", "/mnt/usb"); on Windows "C:"
  Text FileSystem() const { return type_; }  // the file-system type ("ext4", "tmpfs")
  std::int64_t TotalSize() const;
  std::int64_t FreeSpace() const;       // free bytes in all
  std::int64_t AvailableSpace() const;  // free bytes an unprivileged user may use
  FolderPtr RootFolder() const;

 private:
  Text path_, type_;
};
using DrivePtr = std::shared_ptr<Drive>;

// The drives that existed when the collection was made, sorted by path.
class DriveCollection {
 public:
  explicit DriveCollection(std::vector<DrivePtr> drives) : drives_(std::move(drives)) {}
  std::int32_t Count() const { return static_cast<std::int32_t>(drives_.size()); }
  // The drive of that path, or no object.
  DrivePtr Item(const Text& path) const {
    for (const auto& drive : drives_) {
      if (drive->Path() == path) return drive;
    }
    return nullptr;
  }
  std::vector<DrivePtr>::const_iterator begin() const { return drives_.begin(); }
  std::vector<DrivePtr>::const_iterator end() const { return drives_.end(); }

 private:
  std::vector<DrivePtr> drives_;
};
using DriveCollectionPtr = std::shared_ptr<DriveCollection>;

// The object itself, written once for every platform over the host's primitives
// (FileSystemHost.h). Each member states what it checks before the host is asked; a broken
// precondition throws PlatformError with the host's number for it (on Windows the platform
// object's own: a missing file ERROR_FILE_NOT_FOUND, a missing folder ERROR_PATH_NOT_FOUND, a
// folder where a file was asked for ERROR_ACCESS_DENIED, a file where a folder was
// ERROR_DIRECTORY; on POSIX ENOENT, EISDIR and ENOTDIR).
class FileSystemObject {
 public:
  // True only when a file, not a folder, exists at the path. Never throws.
  bool FileExists(const Text& path);
  // True only when a folder exists at the path. Never throws.
  bool FolderExists(const Text& path);

  // Removes the file; with force false a read-only file makes it fail.
  void DeleteFile(const Text& path, bool force);
  // A text stream on a new, empty file (an existing one is emptied when overwrite is true).
  TextStreamPtr CreateTextFile(const Text& path, bool overwrite, bool unicode);
  // Creates the folder; fails when it exists or its parent is missing.
  FolderPtr CreateFolder(const Text& path);
  // The Folder object of an existing folder; fails (no such folder) otherwise.
  FolderPtr GetFolder(const Text& path);

  // True when a drive of that name exists: on POSIX the mount point of a mounted file system,
  // with or without one trailing separator; on Windows a drive letter ("C", "C:", "C:\", "C:/").
  // Never throws.
  bool DriveExists(const Text& drive);
  // Removes the folder with all its contents. Links are removed, never followed, so nothing
  // outside the tree goes; a link at `path` itself is removed alone. With force false, a
  // read-only file or folder anywhere in the tree makes it fail before anything is removed.
  void DeleteFolder(const Text& path, bool force);
  // Copies the file that `source` names (a link is followed) to `destination`, or into it under
  // the source's name when it ends in a separator, with what a copy keeps (above). An existing
  // destination is replaced only with overwrite true, and never when it is a folder, a read-only
  // file, or the source itself. A failed copy leaves no partial file.
  void CopyFile(const Text& source, const Text& destination, bool overwrite);
  // Copies the folder that `source` names with everything in it to `destination` (or into it
  // when it ends in a separator). Links inside are copied as links, never followed. An existing
  // destination folder is merged into with overwrite true (a link in the way is replaced, never
  // written through); with overwrite false any existing item in the way makes it fail. Refused
  // when the destination lies inside the source. FIFOs, sockets and devices make it fail.
  void CopyFolder(const Text& source, const Text& destination, bool overwrite);
  // Renames or moves the file (a link as itself) or the folder; fails when the destination
  // exists, never replacing it. A destination that ends in a separator is the folder to move it
  // into. Across file systems the item is copied and then only what was copied, unchanged since,
  // is removed from the source: what was saved there meanwhile stays, and the move fails. A move
  // that fails before any of the source is gone leaves nothing at the destination; once some of
  // it is gone, every file is whole in one place or the other. (On Windows a folder does not move
  // to another drive.) The source must be what the member moves: MoveFile fails for a folder (is
  // a directory) or nothing (no such file), MoveFolder for a file (not a directory) or nothing (no
  // such folder).
  void MoveFile(const Text& source, const Text& destination);
  void MoveFolder(const Text& source, const Text& destination);
  // The File object of an existing file; fails for a folder (is a directory) or nothing (no such
  // file).
  FilePtr GetFile(const Text& path);
  // The drive of that name (as for DriveExists); fails (no such drive) when there is none.
  DrivePtr GetDrive(const Text& drive);
  // The drives that exist now.
  DriveCollectionPtr Drives();
  // True when the file that `source` names (a link followed) is the item at `destination`
  // itself, so that deleting `destination` would delete the source. Never throws.
  bool NamesSameFile(const Text& source, const Text& destination);

  // Path-name helpers, with the host's separator. They work on the text alone, except that
  // GetAbsolutePathName asks for the current folder (files::AbsolutePath); only it can fail. All
  // but GetDriveName (the host's) follow the lower file API's rules (PathText.h, FileAccess.h).
  Text BuildPath(const Text& path, const Text& name);  // one separator between
  Text GetFileName(const Text& path);                  // the last component
  Text GetBaseName(const Text& path);                  // ... without its extension
  Text GetExtensionName(const Text& path);             // after its last "."
  Text GetDriveName(const Text& path);
  Text GetParentFolderName(const Text& path);  // "" for a root
  Text GetAbsolutePathName(const Text& path);
  // The version of an executable or library (major.minor.build.revision); "" when the file
  // carries none. Fails when the file cannot be read. The same on every platform: it reads the
  // file's bytes.
  Text GetFileVersion(const Text& path);
  // The Folder object of folder 0 (the system's own), 1 (its libraries) or 2 (temporary files);
  // any other code fails (invalid argument), as does a folder that does not exist.
  FolderPtr GetSpecialFolder(std::int32_t code);
  // A random name for a temporary file, of the form radXXXXX.tmp (X a hexadecimal digit).
  Text GetTempName();
};

// Creates the file-system object. Throws PlatformError when it cannot be had.
std::shared_ptr<FileSystemObject> CreateFileSystemObject();

}  // namespace fileio
