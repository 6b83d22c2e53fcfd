// Windows only: the classes of the file-system object. Their members are defined in the
// FileSystemObject*Windows.cpp and DrivesWindows.cpp files.
#pragma once

#include "fileio/FileSystemObject.h"

namespace fileio::windows {

// The attribute word of the item itself (a link is not followed); throws when nothing is there.
std::int32_t AttributesOf(const Text& path);

// Name and path are fixed when the object is made, while the attributes are asked for at each
// call. The object therefore shows later attribute changes, but throws from Attributes once
// nothing is at the path.
class WindowsFile : public File {
 public:
  WindowsFile(Text name, Text path) : name_(std::move(name)), path_(std::move(path)) {}
  Text Name() const override { return name_; }
  Text Path() const override { return path_; }
  std::int32_t Attributes() const override { return AttributesOf(path_); }

 private:
  Text name_, path_;
};

// Holds just the path and no open handle, so the object does not keep the folder from being
// renamed or removed while it lives.
class WindowsFolder : public Folder {
 public:
  // The path is stored as given, with no check here that it names a folder.
  explicit WindowsFolder(Text path) : path_(std::move(path)) {}
  Text Name() const override;
  Text Path() const override { return path_; }
  std::int32_t Attributes() const override { return AttributesOf(path_); }
  std::vector<FilePtr> Files() const override;
  std::vector<FolderPtr> SubFolders() const override;

 private:
  Text path_;
};

class WindowsTextStream : public TextStream {
 public:
  // Explicit, so that a plain integer is not silently turned into a stream.
  explicit WindowsTextStream(std::intptr_t handle) : handle_(handle) {}
  ~WindowsTextStream() override;
  void Close() override;

 private:
  // A bare integer that closes nothing when it goes away: any closing has to be done by Close or
  // the destructor.
  std::intptr_t handle_;
};

// A drive letter ("C:"). Its sizes come from GetDiskFreeSpaceExW at each call.
class WindowsDrive : public Drive {
 public:
  // Both parameters are Text, so swapping them would still compile: the path comes first, then the
  // text that FileSystem returns.
  WindowsDrive(Text path, Text type) : path_(std::move(path)), type_(std::move(type)) {}
  Text Path() const override { return path_; }
  Text FileSystem() const override { return type_; }
  // The sizes are 64-bit because a signed 32-bit count would end just below 2 GiB.
  std::int64_t TotalSize() const override;
  std::int64_t FreeSpace() const override;
  std::int64_t AvailableSpace() const override;
  FolderPtr RootFolder() const override;

 private:
  // Neither text is refreshed after construction, unlike the sizes.
  Text path_, type_;
};

// Adds no data members of its own: each operation works from the paths passed to it, and what it
// hands out are separate objects.
class WindowsFileSystemObject : public FileSystemObject {
 public:
  bool FileExists(const Text& path) override;
  bool FolderExists(const Text& path) override;
  void DeleteFile(const Text& path, bool force) override;
  // Two bools stand side by side, so the compiler will not notice a swap: overwrite comes first,
  // then unicode.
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
  // FileSystemObjectPathsWindows.cpp:
  Text GetDriveName(const Text& path) override;
  Text GetParentFolderName(const Text& path) override;
  Text GetAbsolutePathName(const Text& path) override;
  FolderPtr GetSpecialFolder(std::int32_t code) override;
};

}  // namespace fileio::windows
