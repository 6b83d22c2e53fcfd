// Rules on the text of paths, the same for every caller: which characters separate, where a path's
// root ends, its last component and the folder part before it. They look at the text alone and
// never ask the file system. The platform decides the separators and the roots
// (posix/PathTextPosix.cpp: "/" only, the root "/"; windows/PathTextWindows.cpp: "\" and "/", the
// roots "C:\", "C:/" and "\\server\share\").
#pragma once

#include <cstddef>

#include "files/Text.h"

namespace files {

// The separator this platform writes between a folder and a name.
char PreferredSeparator();

// True for a character that separates folders on this platform.
bool IsSeparator(char c);

// The length of the root at the start of `path` ("/" on POSIX; "C:\" or "\\server\share\" on
// Windows); 0 for a relative path.
std::size_t RootLength(const Text& path);

// Every trailing separator removed ("a/b//" is "a/b"); a root is kept as it is.
Text WithoutTrailingSeparators(const Text& path);

// The folder as a prefix of the names in it: ending in exactly one separator ("a/b//" and "a/b"
// are "a/b/"); a root that ends in one is kept as it is, and so is a drive alone (Windows: "C:",
// the current folder of drive C, in which "C:name" is), and "" stays "".
Text WithTrailingSeparator(const Text& folder);

// Where the last component starts: just after the last separator, or after the root, or 0.
std::size_t LastComponentStart(const Text& path);

// The last component (the text after the last separator); "" when the path ends in one.
Text LastComponent(const Text& path);

// The text before the last component, its separator included ("a/b/c" gives "a/b/"); "" when the
// path has no separator.
Text FolderPart(const Text& path);

// folder and name joined by exactly one separator, whichever of the two already has one ("a/" and
// "/b" are "a/b"); the name alone when folder is "".
Text JoinPath(const Text& folder, const Text& name);

// The folder that holds the path's last component, trailing separators not counted ("a/b/" is in
// "a", "/a" in "/"); "" for a root or a single name.
Text ParentFolder(const Text& path);

// An absolute path with ".", ".." and doubled separators taken out, from the text alone (no link is
// followed); ".." of the root is the root. Separators become the preferred one.
Text Normalised(const Text& absolute);

}  // namespace files
