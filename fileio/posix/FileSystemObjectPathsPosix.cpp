// Linux only: the path-name helpers of the file-system object that differ by platform (the others
// are FileSystemObject.cpp's, on PathText's rules) and its special folders.
//
// The helpers follow the platform's documented meaning with "/" as the only separator:
// - A path's trailing separators do not count: the name of "a/b/" is "b", its parent "a".
// - The file name is the last component; the extension is the text after its last "." ("gz" of
//   a.tar.gz, "" when there is no "."), the base name the text before it.
// - The parent of a root, or of a single name, is ""; the parent of "/a" is "/".
// - POSIX has no drive names: GetDriveName is always "".
// Special folders: 0, the platform's own installation -> /usr; 1, its libraries -> /usr/lib;
// 2, temporary files -> $TMPDIR when set (without a trailing separator), else /tmp. A folder
// that does not exist makes the call fail.
#include <cstdlib>

#include "fileio/FileSystemHost.h"
#include "files/PathText.h"

namespace fileio::host {

Text GetDriveName(const Text& /*path*/) { return ""; }

Text SpecialFolderPath(std::int32_t code, std::error_code& error) {
  error.clear();
  if (code == 0) return "/usr";
  if (code == 1) return "/usr/lib";
  const char* variable = std::getenv("TMPDIR");
  return files::WithoutTrailingSeparators(variable && *variable ? variable : "/tmp");
}

}  // namespace fileio::host
