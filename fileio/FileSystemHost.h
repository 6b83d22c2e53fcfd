// The host's part of the file-system object (FileSystemObject.h): the few primitives each platform
// supplies, declared once here (namespace fileio::host) and defined once by each platform's layer.
// Portable; private to fileio/. What the lower file API already does by path (making a folder,
// making a path absolute, telling what a path leads to) is not repeated here: the object calls
// files::MakeFolder and files::AbsolutePath itself, and KindOf, which the platform layers use as
// well, is written once over files::StatusOfPath.
//
// The object states and checks its own preconditions (what must exist, and be a file or a folder)
// and resolves a destination that names a folder to copy or move into; these primitives do the
// host's work on the paths they are given, under the platform's own rules (stated at the top of
// each platform's FileSystemObject file). They keep the lower file API's contract
// (files/FileAccess.h): nothing throws but std::bad_alloc; a primitive that can fail returns the
// host's error as a std::error_code, or takes a std::error_code& that it sets on failure (clearing
// it on success) and then returns an empty result. Codes are the host's error numbers (errno, or
// GetLastError values) in std::system_category(); the object raises them (RaiseIf).
#pragma once

#include <cstdint>
#include <system_error>
#include <vector>

#include "fileio/FileSystemObject.h"
#include "fileio/Values.h"
#include "files/FileAccess.h"

namespace fileio::host {

// What a path names, a link followed: nothing, a file or a folder. Never fails. The same on every
// platform (FileSystemObject.cpp), as files::StatusOfPath tells it, but narrower: a link that
// leads nowhere, a FIFO, a socket or a device, and a path the host cannot look at, are nothing
// (on Windows anything that is not a folder is a file).
enum class ItemKind { Nothing, File, Folder };
ItemKind KindOf(const Text& path);

// What an operation asked for, which decides how the host numbers a missing item: on POSIX every
// missing item is ENOENT; on Windows a file is ERROR_FILE_NOT_FOUND, a folder ERROR_PATH_NOT_FOUND
// and a drive ERROR_INVALID_DRIVE.
enum class Sought { File, Folder, Drive };

// The host's error number for a broken precondition of the object: on POSIX the errno value of
// `error`; on Windows the GetLastError value the platform's own object gives for it
// (is_a_directory is ERROR_ACCESS_DENIED, not_a_directory ERROR_DIRECTORY, invalid_argument
// ERROR_INVALID_PARAMETER, no_such_file_or_directory by `sought`).
int ErrorNumber(std::errc error, Sought sought);

// Removes the file (a link as itself); with force false a read-only file makes it fail.
std::error_code DeleteFile(const Text& path, bool force);
// Opens a new, empty file for writing (an existing one is emptied when overwrite is true); on
// failure sets `error` (cleared on success) and returns no handle.
files::Handle CreateTextFile(const Text& path, bool overwrite, std::error_code& error);
// DeleteFolder, CopyFile and CopyFolder as FileSystemObject.h states them, with `target` the
// destination already resolved (never one that ends in a separator to put the source into).
std::error_code DeleteFolder(const Text& path, bool force);
std::error_code CopyFile(const Text& source, const Text& target, bool overwrite);
std::error_code CopyFolder(const Text& source, const Text& target, bool overwrite);
// Renames or moves the item at `source` to `target` (resolved), never replacing an item there.
std::error_code MoveItem(const Text& source, const Text& target);
// FileSystemObject::NamesSameFile. Never fails.
bool NamesSameFile(const Text& source, const Text& destination);

// The drives that exist now, each as its name (the mount point, the drive letter "C:") and its
// file-system type, sorted by name.
struct DriveName {
  Text path;
  Text type;
};
std::vector<DriveName> ReadDrives(std::error_code& error);
// The name of the drive that `drive` is written as (a mount point with one trailing separator; a
// drive letter as "C", "C:", "C:\" or "C:/"), "" when it can name none. Never fails.
Text DriveNamed(const Text& drive);
// The sizes of a drive, asked of the host now, in bytes.
struct DriveSizes {
  std::int64_t total;
  std::int64_t free;       // free bytes in all
  std::int64_t available;  // free bytes an unprivileged user may use
};
DriveSizes SizesOf(const Text& drive, std::error_code& error);
// The path of the drive's root folder ("/mnt/usb"; "C:\"). Never fails.
Text RootFolderOf(const Text& drive);

// The drive part of a path (FileSystemObject::GetDriveName): "" on POSIX. Never fails.
Text GetDriveName(const Text& path);
// The path of special folder 0, 1 or 2 (FileSystemObject::GetSpecialFolder); the object refuses
// any other code first.
Text SpecialFolderPath(std::int32_t code, std::error_code& error);

}  // namespace fileio::host
