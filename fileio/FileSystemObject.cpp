#include "fileio/FileSystemObject.h"

#include <random>
#include <system_error>
#include <utility>
#include <vector>

#include "fileio/BinaryFile.h"
#include "fileio/FileSystemHost.h"
#include "fileio/SystemQueries.h"
#include "fileio/VersionResource.h"
#include "files/FileAccess.h"
#include "files/PathText.h"

namespace fileio {

PlatformError::PlatformError(int code, const std::string& what) : std::runtime_error(what), code_(code) {}

void RaiseIf(const std::error_code& error) {
  if (error) throw PlatformError(error.value(), files::ErrorMessage(error.value()));
}

namespace {

// The names in the folder at `path`, split into files and subfolders, each sorted by name, by
// the listing rule of every walk (FileAccess.h).
struct FolderContents {
  std::vector<Text> files;
  std::vector<Text> folders;
};

FolderContents ListFolderContents(const Text& path) {
  std::error_code error;
  files::OpenFolder folder = files::OpenFolder::Open(path, error);
  std::vector<files::FolderEntry> listed;
  if (!error) listed = folder.List(error);
  RaiseIf(error);
  FolderContents contents;
  for (auto& entry : listed) {
    if (entry.type == files::EntryType::File) contents.files.push_back(std::move(entry.name));
    else if (entry.type == files::EntryType::Folder) contents.folders.push_back(std::move(entry.name));
  }
  return contents;
}

// A broken precondition of the object, as the host numbers it.
[[noreturn]] void Refuse(std::errc error, host::Sought sought) {
  const int code = host::ErrorNumber(error, sought);
  throw PlatformError(code, files::ErrorMessage(code));
}

// Where a copy or move goes: a destination that ends in a separator is the folder to put the
// source in, under the source's own name.
Text TargetPath(const Text& source, const Text& destination) {
  if (destination.empty() || !files::IsSeparator(destination.back())) return destination;
  return destination + files::LastComponent(files::WithoutTrailingSeparators(source));
}

// Fails unless a file is at the path: a folder there is no file (is_a_directory).
void RequireFile(FileSystemObject& object, const Text& path) {
  if (object.FileExists(path)) return;
  // The second query only picks the error number: a folder at the path is reported differently
  // from nothing at all.
  Refuse(object.FolderExists(path) ? std::errc::is_a_directory : std::errc::no_such_file_or_directory,
         host::Sought::File);
}

// The attribute bits of the item at the path (ItemAttributes); throws when nothing is there.
std::int32_t AttributesOf(const Text& path) {
  std::error_code error;
  const std::int32_t bits = ItemAttributes(path, error);
  RaiseIf(error);
  return bits;
}

}  // namespace

// --- File, Folder, TextStream and Drive

std::int32_t File::Attributes() const { return AttributesOf(path_); }

Text Folder::Name() const { return files::LastComponent(files::WithoutTrailingSeparators(path_)); }

std::int32_t Folder::Attributes() const { return AttributesOf(path_); }

std::vector<FilePtr> Folder::Files() const {
  std::vector<FilePtr> files;
  for (auto& name : ListFolderContents(path_).files) {
    auto path = files::JoinPath(path_, name);
    files.push_back(std::make_shared<File>(std::move(name), std::move(path)));
  }
  return files;
}

std::vector<FolderPtr> Folder::SubFolders() const {
  std::vector<FolderPtr> folders;
  for (auto& name : ListFolderContents(path_).folders)
    folders.push_back(std::make_shared<Folder>(files::JoinPath(path_, name)));
  return folders;
}

void TextStream::Close() { RaiseIf(file_.Close()); }

namespace {

// The drive's sizes, asked of the host now.
host::DriveSizes SizesOf(const Text& drive) {
  std::error_code error;
  host::DriveSizes sizes = host::SizesOf(drive, error);
  RaiseIf(error);
  return sizes;
}

}  // namespace

std::int64_t Drive::TotalSize() const { return SizesOf(path_).total; }
std::int64_t Drive::FreeSpace() const { return SizesOf(path_).free; }
std::int64_t Drive::AvailableSpace() const { return SizesOf(path_).available; }
FolderPtr Drive::RootFolder() const { return std::make_shared<Folder>(host::RootFolderOf(path_)); }

// --- What a path names

namespace host {

ItemKind KindOf(const Text& path) {
  if (path.empty()) return ItemKind::Nothing;
  std::error_code error;
  const files::EntryStatus status = files::StatusOfPath(path, error);
  // Only a file or a folder counts: whatever else a path leads to (a FIFO, a socket, a device)
  // is nothing to the object, and so is a path the host cannot look at (a folder on the way that
  // may not be searched) or a link that leads nowhere.
  if (error || !status.exists) return ItemKind::Nothing;
  switch (status.type) {
    case files::EntryType::File: return ItemKind::File;
    case files::EntryType::Folder: return ItemKind::Folder;
    case files::EntryType::Other: return ItemKind::Nothing;
  }
  return ItemKind::Nothing;
}

}  // namespace host

// --- The object

bool FileSystemObject::FileExists(const Text& path) { return host::KindOf(path) == host::ItemKind::File; }
bool FileSystemObject::FolderExists(const Text& path) { return host::KindOf(path) == host::ItemKind::Folder; }

void FileSystemObject::DeleteFile(const Text& path, bool force) { RaiseIf(host::DeleteFile(path, force)); }

TextStreamPtr FileSystemObject::CreateTextFile(const Text& path, bool overwrite, bool /*unicode*/) {
  std::error_code error;
  files::Handle file = host::CreateTextFile(path, overwrite, error);
  RaiseIf(error);
  return std::make_shared<TextStream>(std::move(file));
}

FolderPtr FileSystemObject::CreateFolder(const Text& path) {
  std::error_code error;
  files::MakeFolder(path, error);
  RaiseIf(error);
  return std::make_shared<Folder>(GetAbsolutePathName(path));
}

FolderPtr FileSystemObject::GetFolder(const Text& path) {
  if (!FolderExists(path)) Refuse(std::errc::no_such_file_or_directory, host::Sought::Folder);
  return std::make_shared<Folder>(GetAbsolutePathName(path));
}

bool FileSystemObject::DriveExists(const Text& drive) {
  Text name = host::DriveNamed(drive);
  if (name.empty()) return false;
  std::error_code error;
  for (const auto& listed : host::ReadDrives(error)) {
    if (listed.path == name) return true;
  }
  return false;
}

void FileSystemObject::DeleteFolder(const Text& path, bool force) { RaiseIf(host::DeleteFolder(path, force)); }

void FileSystemObject::CopyFile(const Text& source, const Text& destination, bool overwrite) {
  RaiseIf(host::CopyFile(source, TargetPath(source, destination), overwrite));
}

void FileSystemObject::CopyFolder(const Text& source, const Text& destination, bool overwrite) {
  RaiseIf(host::CopyFolder(source, TargetPath(source, destination), overwrite));
}

void FileSystemObject::MoveFile(const Text& source, const Text& destination) {
  RequireFile(*this, source);
  RaiseIf(host::MoveItem(source, TargetPath(source, destination)));
}

void FileSystemObject::MoveFolder(const Text& source, const Text& destination) {
  if (!FolderExists(source)) {
    Refuse(FileExists(source) ? std::errc::not_a_directory : std::errc::no_such_file_or_directory,
           host::Sought::Folder);
  }
  RaiseIf(host::MoveItem(source, TargetPath(source, destination)));
}

FilePtr FileSystemObject::GetFile(const Text& path) {
  RequireFile(*this, path);
  Text full_path = GetAbsolutePathName(path);
  Text name = files::LastComponent(full_path);
  return std::make_shared<File>(std::move(name), std::move(full_path));
}

DrivePtr FileSystemObject::GetDrive(const Text& drive) {
  Text name = host::DriveNamed(drive);
  // Drives() builds a temporary collection; the shared handle keeps the found drive alive once
  // that collection is gone. An empty name skips the lookup and is refused like an unknown drive.
  DrivePtr found = name.empty() ? nullptr : Drives()->Item(name);
  if (!found) Refuse(std::errc::no_such_file_or_directory, host::Sought::Drive);
  return found;
}

DriveCollectionPtr FileSystemObject::Drives() {
  std::error_code error;
  std::vector<host::DriveName> listed = host::ReadDrives(error);
  RaiseIf(error);
  std::vector<DrivePtr> drives;
  for (auto& drive : listed) {
    drives.push_back(std::make_shared<Drive>(std::move(drive.path), std::move(drive.type)));
  }
  return std::make_shared<DriveCollection>(std::move(drives));
}

bool FileSystemObject::NamesSameFile(const Text& source, const Text& destination) {
  return host::NamesSameFile(source, destination);
}

Text FileSystemObject::BuildPath(const Text& path, const Text& name) { return files::JoinPath(path, name); }

Text FileSystemObject::GetFileName(const Text& path) { return files::LastComponent(files::WithoutTrailingSeparators(path)); }

Text FileSystemObject::GetBaseName(const Text& path) {
  Text name = GetFileName(path);
  // Without a dot, rfind gives npos and substr keeps the whole name. "a.tar.gz" gives "a.tar", and
  // ".profile" gives "".
  return name.substr(0, name.rfind('.'));
}

Text FileSystemObject::GetExtensionName(const Text& path) {
  Text name = GetFileName(path);
  auto dot = name.rfind('.');
  // A name ending in a dot also gives "", because substr accepts a start equal to the length.
  return dot == Text::npos ? Text() : name.substr(dot + 1);
}

Text FileSystemObject::GetFileVersion(const Text& path) {
  std::error_code error;
  BinaryFile file = BinaryFile::Open(path, BinaryFile::Access::Read, /*create_missing=*/false, error);
  RaiseIf(error);
  Byte signature[2] = {};
  std::size_t got = file.ReadAt(0, signature, sizeof signature, error);
  RaiseIf(error);
  if (got != sizeof signature || signature[0] != 'M' || signature[1] != 'Z') {
    return "";  // no executable: not worth reading whole
  }
  ByteArray bytes;
  bytes.resize(static_cast<std::size_t>(FileLength(path, error)));
  RaiseIf(error);
  got = file.ReadAt(0, bytes.data(), bytes.size(), error);
  RaiseIf(error);
  RaiseIf(file.Close());
  return ReadFileVersion(bytes.data(), got).value_or("");
}

Text FileSystemObject::GetDriveName(const Text& path) { return host::GetDriveName(path); }

Text FileSystemObject::GetParentFolderName(const Text& path) { return files::ParentFolder(path); }

Text FileSystemObject::GetAbsolutePathName(const Text& path) {
  std::error_code error;
  Text full = files::AbsolutePath(path, error);
  RaiseIf(error);
  return full;
}

FolderPtr FileSystemObject::GetSpecialFolder(std::int32_t code) {
  if (code < 0 || code > 2) Refuse(std::errc::invalid_argument, host::Sought::Folder);
  std::error_code error;
  Text path = host::SpecialFolderPath(code, error);
  RaiseIf(error);
  return GetFolder(path);
}

Text FileSystemObject::GetTempName() {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::random_device source;
  std::uint32_t bits = source();
  Text name = "rad";
  // Takes the low 20 bits, four at a time from the lowest: 0x1A2B3 gives "3B2A1", so
  // "rad3B2A1.tmp". That makes 16^5 = 1,048,576 possible names, and the disk is not consulted.
  for (int i = 0; i < 5; ++i, bits >>= 4) name += kDigits[bits & 0xF];
  return name + ".tmp";
}

std::shared_ptr<FileSystemObject> CreateFileSystemObject() { return std::make_shared<FileSystemObject>(); }

}  // namespace fileio
