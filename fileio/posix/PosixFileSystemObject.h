// POSIX only: the classes of the file-system object. Their members are defined in the
// FileSystemObject*Posix.cpp files, one file per group of members.
#pragma once

#include <sys/stat.h>

#include "fileio/FileAccess.h"
#include "fileio/FileSystemObject.h"

namespace fileio::posix {

// Status of an item itself and of what it names (the same unless it is a link).
struct ItemStatus {
  struct stat own;
  struct stat target;
};
ItemStatus StatusOf(const Text& path);  // throws PlatformError when nothing is there

class PosixFile : public File {
 public:
  PosixFile(Text name, Text path) : name_(std::move(name)), path_(std::move(path)) {}
  Text Name() const override { return name_; }
  Text Path() const override { return path_; }
  std::int32_t Attributes() const override;

 private:
  Text name_, path_;
};

class PosixFolder : public Folder {
 public:
  explicit PosixFolder(Text path) : path_(std::move(path)) {}
  Text Name() const override;
  Text Path() const override { return path_; }
  std::int32_t Attributes() const override;
  std::vector<FilePtr> Files() const override;
  std::vector<FolderPtr> SubFolders() const override;

 private:
  Text path_;
};

class PosixTextStream : public TextStream {
 public:
  explicit PosixTextStream(int handle) : handle_(handle) {}
  void Close() override;

 private:
  Handle handle_;
};

// A mounted file system. Its sizes come from statvfs at each call.
class PosixDrive : public Drive {
 public:
  PosixDrive(Text path, Text type) : path_(std::move(path)), type_(std::move(type)) {}
  Text Path() const override { return path_; }
  Text FileSystem() const override { return type_; }
  std::int64_t TotalSize() const override;
  std::int64_t FreeSpace() const override;
  std::int64_t AvailableSpace() const override;
  FolderPtr RootFolder() const override;

 private:
  Text path_, type_;
};

class PosixFileSystemObject : public FileSystemObject {
 public:
  bool FileExists(const Text& path) override;
  bool FolderExists(const Text& path) override;
  void DeleteFile(const Text& path, bool force) override;
  TextStreamPtr CreateTextFile(const Text& path, bool overwrite, bool unicode) override;
  FolderPtr CreateFolder(const Text& path) override;
  FolderPtr GetFolder(const Text& path) override;
  bool DriveExists(const Text& drive) override;
  void DeleteFolder(const Text& path, bool force) override;
  void CopyFile(const Text& source, const Text& destination, bool overwrite) override;
  void CopyFolder(const Text& source, const Text& destination, bool overwrite) override;
  void MoveFile(const Text& source, const Text& destination) override;
  void MoveFolder(const Text& source, const Text& destination) override;
  FilePtr GetFile(const Text& path) override;
  DrivePtr GetDrive(const Text& drive) override;
  DriveCollectionPtr Drives() override;
  bool NamesSameFile(const Text& source, const Text& destination) override;
  // FileSystemObjectPathsPosix.cpp:
  Text GetDriveName(const Text& path) override;
  Text GetParentFolderName(const Text& path) override;
  Text GetAbsolutePathName(const Text& path) override;
  FolderPtr GetSpecialFolder(std::int32_t code) override;
};

}  // namespace fileio::posix
