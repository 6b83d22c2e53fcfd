#include "cli/PathList.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "cli/Terminal.h"

namespace cli {

namespace {
constexpr std::size_t kPieceSize = 64 << 10;
}  // namespace

PathList::~PathList() {
  if (owns_list_) std::fclose(list_);
}

bool PathList::OpenList(const std::string& file, std::error_code& error) {
  list_ = OpenByteInput(file, error);
  if (list_ == nullptr) return false;
  owns_list_ = list_ != stdin;
  buffer_.resize(kPieceSize);
  return true;
}

bool PathList::Next(std::string& path) {
  if (list_ == nullptr) {
    if (next_path_ == paths_.size()) return false;
    path = paths_[next_path_++];
    return true;
  }
  while (!list_ended_) {
    path.clear();
    bool ended_by_nul = false;
    while (!ended_by_nul) {
      if (at_ == end_) {
        at_ = 0;
        end_ = std::fread(buffer_.data(), 1, buffer_.size(), list_);
        if (end_ == 0) {
          if (std::ferror(list_)) read_error_ = std::error_code(errno != 0 ? errno : EIO, std::generic_category());
          list_ended_ = true;
          break;
        }
      }
      const char* start = buffer_.data() + at_;
      const char* nul = static_cast<const char*>(std::memchr(start, '\0', end_ - at_));
      const std::size_t length = nul != nullptr ? static_cast<std::size_t>(nul - start) : end_ - at_;
      path.append(start, length);
      at_ += length;
      if (nul != nullptr) {
        ++at_;
        ended_by_nul = true;
      }
    }
    if (!ended_by_nul && path.empty()) return false;  // the end, after a NUL or of an empty list
    ++position_;
    if (!path.empty()) return true;
    if (on_empty_name) on_empty_name(position_);
  }
  return false;
}

}  // namespace cli
