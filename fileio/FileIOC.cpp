#include "fileio/FileIOC.h"

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <limits>
#include <optional>
#include <system_error>

#include "fileio/BinaryFile.h"
#include "fileio/Flavours.h"
#include "fileio/NamePattern.h"
#include "fileio/OperationRules.h"
#include "fileio/TreeWalk.h"

namespace fileio {

FileSystemObject& FileIOC::UseFileSystem() {
  std::lock_guard lock(file_system_creation_);
  if (!FileSystem) FileSystem = CreateFileSystemObject();
  return *FileSystem;
}

Truth FileIOC::FileExists(const Text& FileSpec) {
  Truth result = False;
  Continue([&] { result = ToTruth(UseFileSystem().FileExists(FileSpec)); });
  return result;
}

Truth FileIOC::FolderExists(const Text& FolderSpec) {
  Truth result = False;
  Continue([&] { result = ToTruth(UseFileSystem().FolderExists(TrailingSeparatorRule(FolderSpec))); });
  return result;
}

Truth FileIOC::DeleteFile(const Text& FileSpec, Truth Force) {
  Truth result = False;
  Leave([&] {
    auto& file_system = UseFileSystem();
    if (file_system.FileExists(FileSpec)) file_system.DeleteFile(FileSpec, Force != 0);
    result = True;
  });
  return result;
}

FolderPtr FileIOC::GetFolder(const Text& FolderPath) {
  FolderPtr result;
  Text path = TrailingSeparatorRule(FolderPath);
  if (TestOrPass([&] { return UseFileSystem().FolderExists(path); })) {
    Continue([&] { result = UseFileSystem().GetFolder(path); });
  } else {
    Continue([&] { result = UseFileSystem().CreateFolder(path); });
  }
  return result;
}

ByteArray FileIOC::ReadFileBin(const Text& OpenFileName, std::int32_t Pos, std::int32_t Length) {
  ByteArray result;
  Leave([&] {
    std::int64_t length = Length;
    if (length <= 0) length = Int32OrThrow(LengthOf(OpenFileName) - Pos + 1);
    if (length <= 0) return;
    ByteArray buffer = UninitialisedByteArray(static_cast<std::size_t>(length));  // the read fills it
    // Asked by length, the file existed a moment ago: if it has gone since, it is not recreated.
    std::error_code error;
    BinaryFile file = BinaryFile::Open(OpenFileName, BinaryFile::Access::Read, /*create_missing=*/Length > 0, error);
    RaiseIf(error);
    if (Pos < 1) return;
    std::size_t got = file.ReadAt(std::int64_t{Pos} - 1, buffer.data(), buffer.size(), error);
    RaiseIf(error);
    std::fill(buffer.begin() + static_cast<std::ptrdiff_t>(got), buffer.end(), Byte{0});
    RaiseIf(file.Close());
    result = std::move(buffer);
  });
  return result;
}

Truth FileIOC::WriteFileBin(const Text& SaveFileName, const ByteArray& SaveFileData, std::int32_t Pos) {
  Truth result = False;
  Leave([&] {
    auto& file_system = UseFileSystem();
    if (Pos <= 1 && !file_system.FileExists(SaveFileName)) {
      file_system.CreateTextFile(SaveFileName, true, false)->Close();
    }
    std::int64_t position = Pos;
    if (position <= 0) position = Int32OrThrow(LengthOf(SaveFileName) + 1);
    std::error_code error;
    BinaryFile file = BinaryFile::Open(SaveFileName, BinaryFile::Access::Write, /*create_missing=*/true, error);
    RaiseIf(error);
    RaiseIf(file.WriteAt(position - 1, SaveFileData.data(), SaveFileData.size()));
    RaiseIf(file.Close());
    result = True;
  });
  return result;
}

namespace {

// One folder of EnumFile's walk: its subfolders, and the next one to walk.
struct EnumLevel {
  std::vector<FolderPtr> subfolders;
  std::size_t next = 0;
  bool HasNext() const { return next < subfolders.size(); }
};

}  // namespace

std::int32_t FileIOC::EnumFile(const Text& s, TextArray& r, Truth IncSub, const Text& filter, std::int32_t child) {
  std::int32_t count = child;
  std::optional<NamePattern> pattern;
  // Appends the matching files of the folder at `path` and gives its subfolders to walk next
  // (none without IncSub). A failure inside the folder skips the rest of it; the walk goes on.
  auto enumerate = [&](const Text& path) {
    EnumLevel level;
    Leave([&] {
      if (!FolderExists(path)) return;
      // The walk starts from the folder's full path, so that every path it hands back is one.
      FolderPtr folder = GetFolder(UseFileSystem().GetAbsolutePathName(path));
      if (!folder) return;
      for (const auto& file : folder->Files()) {
        if (pattern && !pattern->Matches(file->Name())) continue;
        if (count < 0) return;
        r.resize(static_cast<std::size_t>(count) + 1);
        r[static_cast<std::size_t>(count)] = file->Path();
        count = Int32OrThrow(std::int64_t{count} + 1);
      }
      if (IncSub != 0) level.subfolders = folder->SubFolders();
    });
    return level;
  };
  Leave([&] {
    if (!filter.empty()) {
      pattern = NamePattern::Compile(filter);
      if (!pattern) return;  // an invalid filter accepts nothing
    }
    WalkDepthFirst(enumerate(s), [&](EnumLevel& level, std::error_code&) {
      return std::optional<EnumLevel>(enumerate(level.subfolders[level.next++]->Path()));
    });
  });
  return count;
}

}  // namespace fileio
