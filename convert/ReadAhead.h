// Keeps a slow disk busy while a thread converts the files of a folder one after the other.
//
// Contract: a ReadAhead serves one run, files of one open folder that one thread converts in a
// known order, and is told before each of them (Before). While their data is in memory (a warm
// cache) it only looks, at the run's first file and then every kLookEvery files, whether the file
// about to be converted is (OpenFolder::StartReading: an open, a status query, a read that may not
// wait, a close); where the file system cannot tell (tmpfs, which is all memory), only at the
// first. Once one was not, the disk is asked for
// the next files of the run at once, and kept that many ahead of the conversion, so that their
// reads are under way together instead of one after the other, until as many in a row are found
// in memory. Only a hint: each file is opened again when it is converted, in its order, so
// nothing a run does, reads or reports changes, and a file that cannot be asked for is left to
// its conversion. Portable; where the platform cannot tell (Windows), it never reads ahead.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string>

#include "files/FileAccess.h"

namespace convert {

class ReadAhead {
 public:
  // The files all threads of a run keep asked for ahead, together, on a cold cache: enough to
  // keep a disk's queue full, few enough that the file each thread waits for is not queued
  // behind hundreds of others. Each thread keeps its share, never fewer than kLeast. A device
  // takes about that many reads at once (a loop device 128): beyond it, asking for a file ahead
  // itself waits for a free place in the queue, while the thread could be converting.
  static constexpr std::size_t kInFlight = 128;
  static constexpr std::size_t kLeast = 8;
  // Files between two looks on a warm cache: a look costs four system calls, a file about twenty.
  static constexpr std::size_t kLookEvery = 64;

  // `threads`: how many threads convert at once, each with a ReadAhead of its own.
  ReadAhead(const files::OpenFolder& folder, unsigned threads)
      : folder_(folder), ahead_(std::max(kLeast, kInFlight / std::max(1u, threads))) {}

  // Before the next file of the run is converted. `name_at(k)` is the name of the k-th file from
  // that one on (k = 0: that file), or null past the end of the run; asked only to look or to
  // read ahead.
  template <typename NameAt>
  void Before(NameAt&& name_at) {
    if (!cold_ && looks_in_ > 0) {
      --looks_in_;
      return;
    }
    if (!cold_) {
      const std::string* name = name_at(0);
      const files::ReadStart found = name != nullptr ? folder_.StartReading(*name) : files::ReadStart::Unknown;
      if (found != files::ReadStart::Started) {
        looks_in_ = found == files::ReadStart::CannotTell ? static_cast<std::size_t>(-1) : kLookEvery - 1;
        return;
      }
      cold_ = true;
      asked_ = in_memory_ = 0;
    } else if (asked_ > 0) {
      --asked_;  // the file about to be converted is one of those asked for
    }
    while (asked_ < ahead_) {
      const std::string* name = name_at(asked_ + 1);
      if (name == nullptr) return;
      ++asked_;
      in_memory_ = folder_.StartReading(*name) == files::ReadStart::InMemory ? in_memory_ + 1 : 0;
      if (in_memory_ == ahead_) {  // the files ahead were in memory already: the cold part is behind
        cold_ = false;
        looks_in_ = kLookEvery;
        return;
      }
    }
  }

 private:
  const files::OpenFolder& folder_;
  const std::size_t ahead_;    // files to keep asked for beyond the one about to be converted
  bool cold_ = false;          // reading ahead
  std::size_t looks_in_ = 0;   // warm: files until the next look
  std::size_t asked_ = 0;      // cold: files beyond the one about to be converted asked for
  std::size_t in_memory_ = 0;  // cold: files asked for in a row that were in memory already
};

}  // namespace convert
