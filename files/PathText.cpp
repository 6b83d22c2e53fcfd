#include "files/PathText.h"

#include <vector>

namespace files {

Text WithoutTrailingSeparators(const Text& path) {
  std::size_t end = path.size();
  const std::size_t root = RootLength(path);
  while (end > root && IsSeparator(path[end - 1])) --end;
  return path.substr(0, end);
}

std::size_t LastComponentStart(const Text& path) {
  const std::size_t root = RootLength(path);
  for (std::size_t at = path.size(); at > root; --at) {
    if (IsSeparator(path[at - 1])) return at;
  }
  return root;
}

Text LastComponent(const Text& path) { return path.substr(LastComponentStart(path)); }

Text FolderPart(const Text& path) { return path.substr(0, LastComponentStart(path)); }

Text WithTrailingSeparator(const Text& folder) {
  const Text trimmed = WithoutTrailingSeparators(folder);
  if (trimmed.empty() || IsSeparator(trimmed.back())) return trimmed;  // "", or a root that keeps its own
  // A drive alone ("C:") is its current folder, whose names follow it directly ("C:name").
  if (trimmed.size() == RootLength(trimmed) && trimmed.back() == ':') return trimmed;
  return trimmed + PreferredSeparator();
}

Text JoinPath(const Text& folder, const Text& name) {
  if (folder.empty()) return name;
  const bool folder_ends = IsSeparator(folder.back());
  const bool name_starts = !name.empty() && IsSeparator(name.front());
  if (folder_ends && name_starts) return folder + name.substr(1);
  if (folder_ends || name_starts) return folder + name;
  return folder + PreferredSeparator() + name;
}

Text ParentFolder(const Text& path) {
  const Text trimmed = WithoutTrailingSeparators(path);
  if (trimmed.size() == RootLength(trimmed)) return "";  // a root, or nothing
  const std::size_t start = LastComponentStart(trimmed);
  return start == 0 ? Text() : WithoutTrailingSeparators(trimmed.substr(0, start));
}

Text Normalised(const Text& absolute) {
  const std::size_t root = RootLength(absolute);
  std::vector<Text> components;
  std::size_t start = root;
  while (start <= absolute.size()) {
    std::size_t end = start;
    while (end < absolute.size() && !IsSeparator(absolute[end])) ++end;
    Text component = absolute.substr(start, end - start);
    if (component == "..") {
      if (!components.empty()) components.pop_back();
    } else if (!component.empty() && component != ".") {
      components.push_back(std::move(component));
    }
    start = end + 1;
  }
  Text normalised = absolute.substr(0, root);
  for (std::size_t i = 0; i < components.size(); ++i) {
    if (i > 0) normalised += PreferredSeparator();
    normalised += components[i];
  }
  return normalised;
}

}  // namespace files
