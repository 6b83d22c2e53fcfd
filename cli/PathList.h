// The paths a run is given, one at a time: those of the command line, or those of a --files0-from
// list, NUL-separated as find -print0 writes them.
//
// Contract: a list is read in pieces as the run takes its paths, so the memory a run holds does
// not grow with the number of paths: only the path at hand is kept. A last name without its NUL is
// a name too. An empty name (two NULs in a row, or a NUL first) is no path: Next() skips it and
// tells `on_empty_name` its position in the list (counted from 1). A read failure ends the list;
// ReadError() then says why.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <system_error>
#include <vector>

namespace cli {

class PathList {
 public:
  explicit PathList(std::vector<std::string> paths) : paths_(std::move(paths)) {}
  ~PathList();
  PathList(const PathList&) = delete;
  PathList& operator=(const PathList&) = delete;

  // Reads the paths from the list at `file` ("-": standard input) instead. False, with `error`
  // set, when it cannot be opened.
  bool OpenList(const std::string& file, std::error_code& error);

  // Sets `path` to the next path; false at the end of the paths.
  bool Next(std::string& path);

  std::function<void(std::uint64_t position)> on_empty_name;
  const std::error_code& ReadError() const { return read_error_; }

 private:
  std::vector<std::string> paths_;
  std::size_t next_path_ = 0;
  std::FILE* list_ = nullptr;
  bool owns_list_ = false;  // false for standard input
  std::vector<char> buffer_;
  std::size_t at_ = 0, end_ = 0;
  std::uint64_t position_ = 0;  // of the last name read
  bool list_ended_ = false;
  std::error_code read_error_;
};

}  // namespace cli
