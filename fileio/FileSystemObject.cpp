#include "fileio/FileSystemObject.h"

#include <random>

#include "fileio/BinaryFile.h"
#include "fileio/FileAccess.h"
#include "fileio/PathText.h"
#include "fileio/VersionResource.h"

namespace fileio {
namespace {
thread_local int last_error_code = 0;
}  // namespace

PlatformError::PlatformError(int code, const std::string& what) : std::runtime_error(what), code_(code) {
  last_error_code = code;
}

int LastErrorCode() { return last_error_code; }
void ClearLastError() { last_error_code = 0; }

FolderContents ListFolderContents(const Text& path) {
  std::error_code error;
  OpenFolder folder = OpenFolder::Open(path, error);
  std::vector<FolderEntry> listed;
  if (!error) listed = folder.List(error);
  if (error) throw PlatformError(error.value(), ErrorText(error));
  FolderContents contents;
  for (auto& entry : listed) {
    if (entry.type == EntryType::File) contents.files.push_back(std::move(entry.name));
    else if (entry.type == EntryType::Folder) contents.folders.push_back(std::move(entry.name));
  }
  return contents;
}

Text FileSystemObject::BuildPath(const Text& path, const Text& name) { return fileio::BuildPath(path, name); }

Text FileSystemObject::GetFileName(const Text& path) { return LastComponent(WithoutTrailingSeparators(path)); }

Text FileSystemObject::GetBaseName(const Text& path) {
  Text name = GetFileName(path);
  return name.substr(0, name.rfind('.'));
}

Text FileSystemObject::GetExtensionName(const Text& path) {
  Text name = GetFileName(path);
  auto dot = name.rfind('.');
  return dot == Text::npos ? Text() : name.substr(dot + 1);
}

Text FileSystemObject::GetFileVersion(const Text& path) {
  BinaryFile file(path, BinaryFile::Access::Read, /*create_missing=*/false);
  Byte signature[2] = {};
  if (file.ReadAt(0, signature, sizeof signature) != sizeof signature || signature[0] != 'M' || signature[1] != 'Z') {
    return "";  // no executable: not worth reading whole
  }
  ByteArray bytes;
  bytes.resize(static_cast<std::size_t>(FileLength(path)));
  std::size_t got = file.ReadAt(0, bytes.data(), bytes.size());
  file.Close();
  return ReadFileVersion(bytes.data(), got).value_or("");
}

Text FileSystemObject::GetTempName() {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::random_device source;
  std::uint32_t bits = source();
  Text name = "rad";
  for (int i = 0; i < 5; ++i, bits >>= 4) name += kDigits[bits & 0xF];
  return name + ".tmp";
}

}  // namespace fileio
