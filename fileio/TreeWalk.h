// Depth-first walks of folder trees without recursion: a level per folder of the path from the
// top down is kept on the heap, so a tree's depth costs memory (and, on POSIX, one descriptor a
// level), never stack. Every tree operation of the file-system object and EnumFile walk this way.
//
// A level is the caller's own type: the folder it stands for, held open, with its entries and
// the next one to visit. It says whether entries are left (`HasNext()`); `visit` takes the next
// one (advancing the level) and returns the level of a folder to walk next, or nothing; once a
// level has no entries left it is taken off the walk and handed to `leave`, with the levels above
// it still held (the folder that contains it is `levels.back()`, unless it was the top).
// Both report a failure by setting the std::error_code they are given: the first one ends the
// walk, which returns it (clear when the walk went through). The levels held are destroyed on the
// way out, and so they are when `visit` or `leave` throws (std::bad_alloc).
#pragma once

#include <optional>
#include <system_error>
#include <utility>
#include <vector>

namespace fileio {

template <typename Level, typename Visit, typename Leave>
std::error_code WalkDepthFirst(Level top, Visit visit, Leave leave) {
  std::vector<Level> levels;
  levels.push_back(std::move(top));
  std::error_code error;
  while (!levels.empty()) {
    if (levels.back().HasNext()) {
      std::optional<Level> below = visit(levels.back(), error);
      if (error) return error;
      if (below) levels.push_back(std::move(*below));
      continue;
    }
    Level done = std::move(levels.back());
    levels.pop_back();
    leave(done, levels, error);
    if (error) return error;
  }
  return error;
}

// A walk with nothing to do when a folder is left.
template <typename Level, typename Visit>
std::error_code WalkDepthFirst(Level top, Visit visit) {
  return WalkDepthFirst(std::move(top), visit, [](Level&, std::vector<Level>&, std::error_code&) {});
}

}  // namespace fileio
