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
//   from a folder path ("a/b/" is "a/b"); a root ("/"; on Windows "C:\", "C:/", "\\server\share\")
//   is kept as it is.
// - The platform's file-system object is created on first use and kept for the object's life;
//   when its creation fails, the next use tries again. Several FileIOC objects may exist, each
//   with its own. Operations may be called from several threads at once.
//
// Values are those of Values.h. Paths are the host's, with its separator, passed on as given.
// The paths handed back (EnumFile's, and the Path of the File and Folder objects from GetFile and
// GetFolder and of the files and subfolders these list) are full paths: made from the current
// folder at the time of the call and normalised by their text alone, as GetAbsolutePathName
// does ("." and "x/.." segments and doubled separators go; links are not resolved).
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

#include "fileio/FileSystemObject.h"
#include "fileio/Values.h"

namespace fileio {

class FileIOC {
 public:
  // True only when a file (not a folder) exists at FileSpec. Flavour continue.
  Truth FileExists(const Text& FileSpec);

  // True only when a folder exists at FolderSpec (trailing-separator rule). Flavour continue.
  Truth FolderExists(const Text& FolderSpec);

  // True when the drive exists: on POSIX a mounted file system named by its mount point, with or
  // without one trailing separator; on Windows a drive letter. Flavour continue.
  Truth DriveExists(const Text& DriveSpec);

  // Leaves an empty file at Path. With OverWriteFiles an existing file is deleted first (Force:
  // a read-only one too); without it, an existing writable file is emptied. Flavour leave.
  Truth CreateFile(const Text& Path, Truth OverWriteFiles = True, Truth Force = False);

  // Creates the folder Path (trailing-separator rule). With OverWriteFolders an existing folder
  // is first deleted with everything in it (Force: read-only items too), so an empty folder is
  // left; without it, an existing folder makes the call fail. Flavour leave.
  Truth CreateFolder(const Text& Path, Truth OverWriteFolders = True, Truth Force = False);

  // Deletes the file if one exists; Force also deletes a read-only one. True also when there was
  // nothing to delete; false when the test or the deletion fails. Flavour leave.
  Truth DeleteFile(const Text& FileSpec, Truth Force = False);

  // Deletes the folder (trailing-separator rule) with all its contents, links as themselves, never
  // what they name; a link to a folder goes alone. Without Force a read-only item anywhere in the
  // tree makes it fail before anything is deleted. Refuses the root of a file system. True also
  // when there was no such folder. Flavour leave.
  Truth DeleteFolder(const Text& FolderSpec, Truth Force = False);

  // Copies the file Source to Destination (into it, under Source's name, when Destination ends in
  // a separator). With OverWriteFiles an existing file at Destination is deleted first (Force:
  // a read-only one too) and the copy may replace; without it an existing one makes it fail.
  // Fails, deleting nothing, when Destination is Source itself. Flavour leave.
  Truth CopyFile(const Text& Source, const Text& Destination, Truth OverWriteFiles = True, Truth Force = False);

  // Copies the folder Source (trailing-separator rule on Source only) with its whole tree to
  // Destination, links as links. With OverWriteFolders an existing destination folder is merged
  // into and its files replaced; without it any existing item in the way makes it fail. Refused
  // when Destination lies inside Source. Flavour leave.
  Truth CopyFolder(const Text& Source, const Text& Destination, Truth OverWriteFolders = True);

  // Moves or renames the file Source to Destination, never replacing anything there: with
  // OverWriteFiles an existing file at Destination is deleted first (Force: a read-only one too).
  // Fails, deleting nothing, when Destination is Source itself. Flavour leave.
  Truth MoveFile(const Text& Source, const Text& Destination, Truth OverWriteFiles = True, Truth Force = False);

  // Moves or renames the folder Source (trailing-separator rule on Source only) to Destination;
  // fails when anything exists there. OverWriteFolders has no effect: an existing destination is
  // never deleted. Across file systems, a file saved into Source during the move stays there, and
  // the result is false (FileSystemObject.h tells what copies and moves keep). Flavour leave.
  Truth MoveFolder(const Text& Source, const Text& Destination, Truth OverWriteFolders = True);

  // The file at FilePath; when there is none, an empty one is created first. No object when no
  // file can be had there. Flavour continue.
  FilePtr GetFile(const Text& FilePath);

  // The folder at FolderPath (trailing-separator rule); a missing folder whose parent exists is
  // created. No object when it can be neither found nor created. Flavour continue.
  FolderPtr GetFolder(const Text& FolderPath);

  // The drive named (as for DriveExists), or no object. Flavour continue.
  DrivePtr GetDrive(const Text& DriveSpec);

  // The drives that exist now, or no object. Flavour continue.
  DriveCollectionPtr GetDrives();

  // The text of Length bytes of the file from the byte position Pos, as ReadFileBin reads them,
  // cut before the first 0 byte; the bytes are the text as they are (the locale's encoding, UTF-8
  // here). "" on any failure, also one after the file was opened. Flavour leave.
  Text ReadFileText(const Text& OpenFileName, std::int32_t Pos = 1, std::int32_t Length = -1);

  // Length bytes of the file from the 1-based byte position Pos; Length 0 or less means up to
  // the end. Entries the file does not reach are 0. The empty array for an empty or missing file
  // (with Length 0 or less), a Pos beyond the end or below 1, an unreadable file, or a size
  // beyond 32 bits. Opening creates a missing file when Length is positive. Flavour leave.
  ByteArray ReadFileBin(const Text& OpenFileName, std::int32_t Pos = 1, std::int32_t Length = -1);

  // Writes the bytes of SaveFileData as WriteFileBin (below) writes a byte array. Flavour leave.
  Truth WriteFileText(const Text& SaveFileName, const Text& SaveFileData, std::int32_t Pos = 1);

  // Writes every byte of SaveFileData from the 1-based position Pos (0 or less: appends),
  // creating a missing file. The file is never shortened. False on failure; what was written
  // before the failure stays. A read-only file (no write permission bit) is refused, also for
  // root, and left as it was. Flavour leave.
  Truth WriteFileBin(const Text& SaveFileName, const ByteArray& SaveFileData, std::int32_t Pos = 1);

  // True when the file can be renamed away (to FileName + "_") and back, or does not exist; false
  // for a read-only file. Never replaces an item of the other name: one there gives false, and
  // the file keeps its name. Should the rename back fail, the file keeps the name with "_" and
  // the result is false. Flavour leave.
  Truth FileWritable(const Text& FileName);

  // The same test for a folder (trailing-separator rule). Flavour leave.
  Truth FolderWritable(const Text& FolderName);

  // The file's length in bytes; 0 for a missing file, a folder, or a length beyond 32 bits.
  // Flavour leave.
  std::int32_t GetFileLen(const Text& FileName);

  // --- Path, environment and system queries. All are flavour continue except GetLastWriteTime
  // (leave); a failure gives "" or 0 unless said otherwise.

  // The version (major.minor.build.revision) of a Windows executable or library that carries a
  // version resource; "" for any other file.
  Text GetFileVersion(const Text& FileName);

  // The path helpers of the file-system object, by the lower API's path-text rules (files::JoinPath
  // and the rest, PathText.h; files::AbsolutePath) and the host's (host::GetDriveName):
  // Path and Name joined by one separator; the last
  // component; it without its extension; the text after its last "."; the drive ("" on POSIX);
  // the parent folder ("" for a root or a single name); the absolute, normalised path.
  Text BuildPath(const Text& Path, const Text& Name);
  Text GetFileName(const Text& Path);
  Text GetBaseName(const Text& Path);
  Text GetExtensionName(const Text& Path);
  Text GetDriveName(const Text& Path);
  Text GetParentFolderName(const Text& Path);
  Text GetAbsolutePathName(const Text& Path);

  // The file-system object's special folders 0, 1 and 2. On POSIX their nearest equivalents:
  // the system's installation /usr, its libraries /usr/lib, and the temporary folder $TMPDIR
  // (else /tmp); "" when the folder does not exist.
  Text GetWindowsFolder();
  Text GetSystemFolder();
  Text GetTempFolder();

  // A random name for a temporary file, radXXXXX.tmp. Nothing is created.
  Text GetTempName();

  // The shell object's folder of that name (Desktop, MyDocuments, Startup, ...); "" for a name
  // it does not know. On POSIX the XDG folders (the shell object's SpecialFolders, of
  // CreateHostAutomationObject in Automation.h).
  Text GetSpecialFolder(const Text& pvarIndex);

  // The network object's user name, computer name and user domain. GetComputerName asks for
  // the member "ComputerName", which the object has (there is no "GetComputerName").
  Text GetUserName();
  Text GetComputerName();
  Text GetUserDomain();

  // Starts the command (on POSIX through /bin/sh -c). With pvarWaitOnReturn true, waits and
  // returns its exit status; otherwise returns 0 at once. pvarWindowStyle below 0 leaves the
  // style to the platform (POSIX ignores it). 0 when the command cannot be started.
  std::int32_t Run(const Text& bstrCommand, Truth pvarWaitOnReturn = False, std::int32_t pvarWindowStyle = -1);

  // Appends to r, from index `child`, the full paths of the files in folder s (and, with IncSub,
  // in its subfolders at any depth, depth-first, files before subfolders) whose names match
  // `filter` (see NamePattern.h; "" accepts all), and returns the count reached. On a failure
  // inside one folder, that folder's remaining files and subfolders are skipped and its parent
  // goes on. Returns `child`, r untouched, when s is no folder. Flavour leave.
  std::int32_t EnumFile(const Text& s, TextArray& r, Truth IncSub = False, const Text& filter = "",
                        std::int32_t child = 0);

  // The platform's attribute bits of whatever is at lpFilename, a link itself included; -1 when
  // nothing is there. On Windows the item's own attribute word; on POSIX derived from its status:
  // read-only 0x1 (no write permission bit), hidden 0x2 (a name beginning with "."), directory
  // 0x10, archive 0x20 (a regular file), reparse point 0x400 (a link), normal 0x80 when no other
  // bit is set.
  std::int32_t GetFileAttributes(const Text& lpFilename);

  // The last-write time of the file s (a link followed) in UTC, packed as MS-DOS date in bits
  // 0-15 and MS-DOS time in bits 16-31 (so 12:00:00 on 1 January 2000 is 0x60002821). 0 for a
  // time before 1980 or after 2107, and where no file can be opened (a folder included).
  std::int32_t GetLastWriteTime(const Text& s);

 private:
  // The file-system object, created first if none is held. Throws when it cannot be created.
  FileSystemObject& UseFileSystem();

  std::shared_ptr<FileSystemObject> FileSystem;
  std::mutex file_system_creation_;
};

}  // namespace fileio
