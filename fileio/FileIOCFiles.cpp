// FileIOC: the further file and folder operations, over the file-system object and the binary
// file access. Portable: the platform's part is in FileSystemObject and BinaryFile.
#include <algorithm>

#include "fileio/FileIOC.h"
#include "fileio/Flavours.h"
#include "fileio/OperationRules.h"

namespace fileio {
namespace {

// The overwrite policy for a file: with the flag, an existing file at `target` is deleted first
// (with `force`, a read-only one too). A deletion that would take `source` with it is refused
// before anything is deleted. Throws when the deletion fails.
void ClearFileFirst(FileSystemObject& file_system, const Text* source, const Text& target, Truth overwrite,
                    Truth force) {
  if (overwrite == 0) return;
  if (!file_system.FileExists(target)) return;
  if (source != nullptr && file_system.NamesSameFile(*source, target)) {
    throw PlatformError(0, "the destination is the source itself");
  }
  file_system.DeleteFile(target, force != 0);
}

}  // namespace

Truth FileIOC::DriveExists(const Text& DriveSpec) {
  Truth result = False;
  Continue([&] { result = ToTruth(UseFileSystem().DriveExists(DriveSpec)); });
  return result;
}

Truth FileIOC::CreateFile(const Text& Path, Truth OverWriteFiles, Truth Force) {
  Truth result = False;
  Leave([&] {
    auto& file_system = UseFileSystem();
    ClearFileFirst(file_system, nullptr, Path, OverWriteFiles, Force);
    file_system.CreateTextFile(Path, true, false)->Close();
    result = True;
  });
  return result;
}

Truth FileIOC::CreateFolder(const Text& Path, Truth OverWriteFolders, Truth Force) {
  Truth result = False;
  Leave([&] {
    Text path = TrailingSeparatorRule(Path);
    auto& file_system = UseFileSystem();
    if (OverWriteFolders != 0 && file_system.FolderExists(path)) file_system.DeleteFolder(path, Force != 0);
    file_system.CreateFolder(path);
    result = True;
  });
  return result;
}

Truth FileIOC::DeleteFolder(const Text& FolderSpec, Truth Force) {
  Truth result = False;
  Leave([&] {
    Text path = TrailingSeparatorRule(FolderSpec);
    auto& file_system = UseFileSystem();
    if (file_system.FolderExists(path)) file_system.DeleteFolder(path, Force != 0);
    result = True;
  });
  return result;
}

Truth FileIOC::CopyFile(const Text& Source, const Text& Destination, Truth OverWriteFiles, Truth Force) {
  Truth result = False;
  Leave([&] {
    auto& file_system = UseFileSystem();
    ClearFileFirst(file_system, &Source, Destination, OverWriteFiles, Force);
    file_system.CopyFile(Source, Destination, OverWriteFiles != 0);
    result = True;
  });
  return result;
}

Truth FileIOC::CopyFolder(const Text& Source, const Text& Destination, Truth OverWriteFolders) {
  Truth result = False;
  Leave([&] {
    UseFileSystem().CopyFolder(TrailingSeparatorRule(Source), Destination, OverWriteFolders != 0);
    result = True;
  });
  return result;
}

Truth FileIOC::MoveFile(const Text& Source, const Text& Destination, Truth OverWriteFiles, Truth Force) {
  Truth result = False;
  Leave([&] {
    auto& file_system = UseFileSystem();
    ClearFileFirst(file_system, &Source, Destination, OverWriteFiles, Force);
    file_system.MoveFile(Source, Destination);
    result = True;
  });
  return result;
}

// OverWriteFolders is accepted and, by choice, has no effect: a move never deletes a folder that
// stands in its way, so a mistaken destination cannot cost a whole tree.
Truth FileIOC::MoveFolder(const Text& Source, const Text& Destination, Truth /*OverWriteFolders*/) {
  Truth result = False;
  Leave([&] {
    UseFileSystem().MoveFolder(TrailingSeparatorRule(Source), Destination);
    result = True;
  });
  return result;
}

FilePtr FileIOC::GetFile(const Text& FilePath) {
  FilePtr result;
  bool exists = false;  // a failed test counts as "no file", so one is created
  Continue([&] { exists = UseFileSystem().FileExists(FilePath); });
  if (!exists) Continue([&] { UseFileSystem().CreateTextFile(FilePath, true, false)->Close(); });
  Continue([&] { result = UseFileSystem().GetFile(FilePath); });
  return result;
}

DrivePtr FileIOC::GetDrive(const Text& DriveSpec) {
  DrivePtr result;
  Continue([&] { result = UseFileSystem().GetDrive(DriveSpec); });
  return result;
}

DriveCollectionPtr FileIOC::GetDrives() {
  DriveCollectionPtr result;
  Continue([&] { result = UseFileSystem().Drives(); });
  return result;
}

// The stretch is read as ReadFileBin reads it. Where a read fails after its text was prepared,
// the result is "" (not the prepared NUL characters), as for every other failure: the caller
// cannot tell prepared characters from read ones.
Text FileIOC::ReadFileText(const Text& OpenFileName, std::int32_t Pos, std::int32_t Length) {
  Text result;
  Leave([&] {
    // Positions beyond the end would only add NUL characters that are cut anyway, so a Length
    // that reaches past the end (such as the largest one, "all of it") reads no further.
    std::int32_t length = Length;
    if (length > 0) {
      std::int64_t rest = 0;
      Continue([&] { rest = LengthOf(OpenFileName) - std::int64_t{Pos} + 1; });
      if (rest >= 1 && rest < length) length = static_cast<std::int32_t>(rest);
    }
    ByteArray bytes = ReadFileBin(OpenFileName, Pos, length);
    result.assign(bytes.begin(), std::find(bytes.begin(), bytes.end(), Byte{0}));
  });
  return result;
}

Truth FileIOC::WriteFileText(const Text& SaveFileName, const Text& SaveFileData, std::int32_t Pos) {
  Truth result = False;
  Leave([&] { result = WriteFileBin(SaveFileName, ByteArray(SaveFileData.begin(), SaveFileData.end()), Pos); });
  return result;
}

namespace {

// The writability test: true where nothing exists, false for a read-only item; otherwise the item
// is renamed to its name with "_" appended and back, and the result is whether both renames went.
template <typename Exists, typename Attributes, typename Move>
Truth WritableByRenaming(const Text& path, Exists exists, Attributes attributes, Move move) {
  Truth result = False;
  Leave([&] {
    if (!exists(path)) {
      result = True;
      return;
    }
    if (attributes(path) & attribute::ReadOnly) return;
    const Text away = path + "_";
    move(path, away);
    move(away, path);
    result = True;
  });
  return result;
}

}  // namespace

Truth FileIOC::FileWritable(const Text& FileName) {
  return WritableByRenaming(
      FileName, [&](const Text& path) { return UseFileSystem().FileExists(path); },
      [&](const Text& path) { return UseFileSystem().GetFile(path)->Attributes(); },
      [&](const Text& from, const Text& to) { UseFileSystem().MoveFile(from, to); });
}

Truth FileIOC::FolderWritable(const Text& FolderName) {
  return WritableByRenaming(
      TrailingSeparatorRule(FolderName), [&](const Text& path) { return UseFileSystem().FolderExists(path); },
      [&](const Text& path) { return UseFileSystem().GetFolder(path)->Attributes(); },
      [&](const Text& from, const Text& to) { UseFileSystem().MoveFolder(from, to); });
}

std::int32_t FileIOC::GetFileLen(const Text& FileName) {
  std::int32_t result = 0;
  Leave([&] { result = Int32OrThrow(LengthOf(FileName)); });
  return result;
}

}  // namespace fileio
