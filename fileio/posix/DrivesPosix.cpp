// Linux only: drives. A drive is a mounted file system, named by its mount point; the
// list comes from /proc/self/mountinfo, the sizes from statvfs. Where one mount point holds
// several stacked mounts, the last one, which is the one in use, counts.
#include <fcntl.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <cerrno>
#include <map>

#include "fileio/FileSystemHost.h"
#include "fileio/posix/HostHelpers.h"
#include "files/FileAccess.h"
#include "files/posix/SystemCalls.h"

namespace fileio::posix {
namespace {

constexpr char kMountTable[] = "/proc/self/mountinfo";

// The whole text of the file at `path`; on failure sets `error` (cleared on success) and returns "".
Text ReadWholeFile(const char* path, std::error_code& error) {
  error.clear();
  files::Handle handle(SystemCalls().open(path, O_RDONLY | O_CLOEXEC, 0));
  if (!handle) {
    error = ErrnoCode();
    return "";
  }
  Text text;
  char chunk[16384];
  while (std::size_t got =
             ReadAt(Descriptor(handle), chunk, sizeof chunk, static_cast<std::int64_t>(text.size()), error)) {
    text.append(chunk, got);
  }
  if (error) return "";
  return text;
}

// The table writes a space, tab, newline or backslash in a field as \ and three octal digits.
Text Unescaped(const Text& field) {
  Text text;
  for (std::size_t i = 0; i < field.size(); ++i) {
    auto octal = [&](std::size_t at) { return at < field.size() && field[at] >= '0' && field[at] <= '7'; };
    if (field[i] == '\\' && octal(i + 1) && octal(i + 2) && octal(i + 3)) {
      text += static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0'));
      i += 3;
    } else {
      text += field[i];
    }
  }
  return text;
}

std::vector<Text> Fields(const Text& line) {
  std::vector<Text> fields;
  std::size_t at = 0;
  while (at < line.size()) {
    std::size_t end = line.find(' ', at);
    if (end == Text::npos) end = line.size();
    if (end > at) fields.push_back(line.substr(at, end - at));
    at = end + 1;
  }
  return fields;
}

}  // namespace
}  // namespace fileio::posix

namespace fileio::host {

using posix::SystemCalls;

// Every mounted file system, sorted by mount point.
std::vector<DriveName> ReadDrives(std::error_code& error) {
  Text table = posix::ReadWholeFile(posix::kMountTable, error);
  if (error) return {};
  std::map<Text, Text> type_by_mount_point;
  std::size_t at = 0;
  while (at < table.size()) {
    std::size_t end = table.find('\n', at);
    if (end == Text::npos) end = table.size();
    // id parent major:minor root mount-point options [optional fields...] - type source options
    auto fields = posix::Fields(table.substr(at, end - at));
    at = end + 1;
    auto separator = std::find(fields.begin(), fields.end(), "-");
    if (fields.size() < 5 || separator == fields.end() || separator + 1 == fields.end() ||
        separator - fields.begin() < 6) {
      continue;
    }
    type_by_mount_point[posix::Unescaped(fields[4])] = posix::Unescaped(*(separator + 1));
  }
  std::vector<DriveName> drives;
  for (auto& [path, type] : type_by_mount_point) drives.push_back({path, type});
  return drives;
}

// A drive name as written: one trailing separator may follow the mount point.
Text DriveNamed(const Text& drive) {
  if (drive.size() > 1 && drive.back() == '/') return drive.substr(0, drive.size() - 1);
  return drive;
}

DriveSizes SizesOf(const Text& drive, std::error_code& error) {
  struct statvfs sizes;
  if ((error = posix::CallError(SystemCalls().statvfs(drive.c_str(), &sizes)))) return {};
  return {static_cast<std::int64_t>(sizes.f_blocks * sizes.f_frsize),
          static_cast<std::int64_t>(sizes.f_bfree * sizes.f_frsize),
          static_cast<std::int64_t>(sizes.f_bavail * sizes.f_frsize)};
}

Text RootFolderOf(const Text& drive) { return drive; }

}  // namespace fileio::host
