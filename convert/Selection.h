// Which files a folder walk takes: by extension, and by paths left out (--ext, --exclude).
//
// Contract: a default Selection takes the names whose extension, in any case, is bmp, tga, txt or
// dat, and leaves nothing out; the desktop program walks with it alone. Extensions are compared
// after ASCII lower-casing, so "PNG" and "png" are one; "*" takes every regular file, with an
// extension or none. An excluded path is matched against the path of a file or folder relative to
// the walked folder, its components joined by "/":
//   - "*" is any run of characters within one component, "**" any run across components ("a/**/b"
//     also matches "a/b"), "?" one character (a UTF-8 sequence, or a byte that starts none); every
//     other character matches itself (on Windows, "\" is a separator too, and letters match in
//     either case, as the file system compares names);
//   - a pattern with neither "/" (but a trailing one) nor "**" is matched against the last
//     component, at any depth ("*.png" leaves out every .png of the tree, as in rsync); any other
//     against the whole relative path, a leading "/" only anchoring it there;
//   - a trailing "/" matches folders only.
// A folder that is left out is not entered. Matching takes time proportional to the product of the
// two lengths, whatever the pattern.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace convert {

class Selection {
 public:
  Selection() = default;  // the four extensions, nothing left out

  // Replaces the extensions by `extensions` (each lower-cased; "*" for every file; a leading "."
  // is dropped). An empty list keeps the four.
  void SetExtensions(const std::vector<std::string>& extensions);
  void Exclude(std::string_view pattern);

  // True when a file named `name` has an accepted extension.
  bool TakesName(std::string_view name) const;
  // True when the entry at `relative` (relative to the walked folder, "/"-separated, no leading or
  // trailing "/"), a folder when `folder`, is left out.
  bool Excludes(std::string_view relative, bool folder) const;
  bool ExcludesAny() const { return !patterns_.empty(); }

 private:
  struct Pattern {
    std::string text;     // without its leading and trailing "/"
    bool last_component;  // matched against the last component alone
    bool folders_only;    // it ended in "/"
  };

  std::vector<std::string> extensions_{"bmp", "tga", "txt", "dat"};
  bool every_file_ = false;
  std::vector<Pattern> patterns_;
};

// True when `path` matches the glob `pattern` as Selection describes ("*", "**", "?"); exposed for
// the tests and the fuzzer.
bool GlobMatches(std::string_view pattern, std::string_view path);

}  // namespace convert
