// POSIX only: the classes of the file-system object. Their members are defined in the
// FileSystemObject*Posix.cpp files, one file per group of members.
#pragma once

#include <sys/stat.h>

#include "../FileSystemObject.h"

namespace fileio::posix {

// Status of an item itself and of what it names (the same unless it is a link).
struct ItemStatus {
  struct stat own;
  struct stat target;
};
ItemStatus StatusOf(const Text& path);  // throws PlatformError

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
  ~PosixTextStream() override;
  void Write(const Text& text) override;
  void Close() override;

 private:
  int handle_;
  std::size_t offset_ = 0;
};

class PosixFileSystemObject : public FileSystemObject {
 public:
  bool FileExists(const Text& path) override;
  bool FolderExists(const Text& path) override;
  void DeleteFile(const Text& path, bool force) override;
  TextStreamPtr CreateTextFile(const Text& path, bool overwrite, bool unicode) override;
  FolderPtr CreateFolder(const Text& path) override;
  FolderPtr GetFolder(const Text& path) override;
};

}  // namespace fileio::posix
