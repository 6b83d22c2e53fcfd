// Reading ahead of a folder's conversion, seen through the system-call table: the reads that may
// not wait tell the layer whether a file's data is in memory, and the table plays a cold cache
// (EAGAIN), a warm one, and file systems and kernels that cannot tell (EOPNOTSUPP, ENOSYS).
#include <fcntl.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "convert/Conversion.h"
#include "convert/FolderRun.h"
#include "convert/ReadAhead.h"
#include "tests/convert/ConversionFixture.h"
#include "tests/files/posix/SystemCallOverride.h"
#include "tests/support/TestSupport.h"

using namespace testing_support;
using files::posix::HostSystemCalls;

namespace {

// What the wrapped calls saw, in order: "ask NAME" for a read that may not wait, "read NAME" for a
// conversion's read. Shared by the workers of a run.
struct Seen {
  std::mutex mutex;
  // (thread, open handle) -> the name it was opened by: each worker may have a table of its own
  std::map<std::pair<std::thread::id, int>, std::string> names;
  std::vector<std::string> events;
  int answer = 0;  // what a read that may not wait meets: 0 (the data is in memory) or an errno
};
Seen* seen = nullptr;

void Record(const char* what, int handle) {
  std::lock_guard lock(seen->mutex);
  seen->events.push_back(std::string(what) + " " + seen->names[{std::this_thread::get_id(), handle}]);
}

void WrapCalls(SystemCallOverride& calls) {
  calls.Table().openat = [](int folder, const char* path, int flags, mode_t mode) {
    int handle = HostSystemCalls().openat(folder, path, flags, mode);
    if (handle >= 0) {
      std::lock_guard lock(seen->mutex);
      seen->names[{std::this_thread::get_id(), handle}] = path;
    }
    return handle;
  };
  calls.Table().preadv2 = [](int handle, const iovec* pieces, int count, off_t offset, int flags) -> ssize_t {
    if ((flags & RWF_NOWAIT) != 0) Record("ask", handle);
    if (seen->answer != 0) {
      errno = seen->answer;
      return -1;
    }
    return HostSystemCalls().preadv2(handle, pieces, count, offset, flags);
  };
  calls.Table().pread = [](int handle, void* data, size_t length, off_t offset) {
    Record("read", handle);
    return HostSystemCalls().pread(handle, data, length, offset);
  };
}

class ReadAheadTest : public Conversion {
 protected:
  // `count` files under Encode, and a chain ("!!c.txt" -> "!c.txt" -> "c.txt") among them, so that
  // a run's groups are not all of one file.
  std::vector<std::string> LayFolder(int count) {
    std::vector<std::string> sources{"!!c.txt", "!c.txt"};
    WriteFile(At("!!c.txt"), "chain one");
    WriteFile(At("!c.txt"), "chain two");
    for (int i = 0; i < count; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "!f%03d.dat", i);
      WriteFile(At(name), std::string(10 + i % 7, static_cast<char>('a' + i % 26)));
      sources.push_back(name);
    }
    return sources;
  }

  // Encodes the folder (`workers` 0: the desktop program's walk, on the calling thread; else a
  // FolderRun of that many workers) with reads that may not wait meeting `answer`; returns what the calls saw.
  std::vector<std::string> Encode(unsigned workers, int answer) {
    Seen calls_seen;
    calls_seen.answer = answer;
    seen = &calls_seen;
    {
      SystemCallOverride calls;
      WrapCalls(calls);
      if (workers == 0) {
        convert::ProcessTarget(Root(), convert::ModeEncode, environment);
      } else {
        convert::FolderRun run(convert::Direction::Encode, {workers}, environment);
        run.Add(Root());
        run.Finish();
      }
    }
    seen = nullptr;
    return calls_seen.events;
  }

  void ExpectEncoded(const std::map<std::string, Bytes>& before) {
    for (const auto& outcome : observer.outcomes) EXPECT_TRUE(outcome.converted) << outcome.source;
    // "!!c.txt" wrote "!c.txt" before "!c.txt" was read: "c.txt" holds the first file itself.
    EXPECT_EQ(ReadFile(At("c.txt")), before.at("!!c.txt"));
    for (const auto& [name, bytes] : before) {
      if (name.rfind("!f", 0) == 0) {
        EXPECT_EQ(ReadFile(At(name.substr(1))), Negated(bytes)) << name;
      }
    }
  }

  std::map<std::string, Bytes> Contents(const std::vector<std::string>& names) {
    std::map<std::string, Bytes> contents;
    for (const auto& name : names) contents[name] = ReadFile(At(name));
    return contents;
  }
};

int Count(const std::vector<std::string>& events, const std::string& prefix) {
  int count = 0;
  for (const auto& event : events) count += event.rfind(prefix, 0) == 0;
  return count;
}

// Cold: every source is asked for once, before its conversion reads it, and never more files
// ahead than the window (the desktop walk's, and a run's of one worker and of many).
TEST_F(ReadAheadTest, OnAColdCacheEverySourceIsAskedForOnceBeforeItIsRead) {
  const int kFiles = 300;
  for (unsigned workers : {0u, 1u, 4u}) {
    SCOPED_TRACE("workers " + std::to_string(workers));
    for (const auto& relative : ListTree(Root())) ::unlink(At(relative).c_str());
    observer.outcomes.clear();
    const auto sources = LayFolder(kFiles);
    const auto before = Contents(sources);
    const auto events = Encode(workers, EAGAIN);
    ExpectEncoded(before);
    const std::size_t ahead =
        std::max(convert::ReadAhead::kLeast, convert::ReadAhead::kInFlight / std::max(1u, workers));
    std::map<std::string, int> asked;
    int asks = 0, reads = 0;
    for (const auto& event : events) {
      const std::string name = event.substr(event.find(' ') + 1);
      if (event.rfind("ask ", 0) == 0) {
        ++asked[name];
        ++asks;
      } else if (name.rfind("!", 0) == 0) {  // a source's read
        ++reads;
        EXPECT_EQ(asked[name], 1) << name << " read before it was asked for";
        if (workers <= 1) {
          EXPECT_LE(static_cast<std::size_t>(asks), reads + ahead) << "asked too far ahead";
        }
      }
    }
    EXPECT_EQ(asked.size(), sources.size());
    for (const auto& [name, times] : asked) EXPECT_EQ(times, 1) << name;
  }
}

// Warm: one look every kLookEvery files; where the file system or the kernel cannot tell, one
// look a run; and the conversion as ever.
TEST_F(ReadAheadTest, WhereNothingWaitsOrNothingCanTellOnlyAFewFilesAreLookedAt) {
  const int kFiles = 200;
  const auto sources = LayFolder(kFiles);
  const auto before = Contents(sources);
  for (int answer : {0, EOPNOTSUPP, EINVAL, ENOSYS}) {
    SCOPED_TRACE("answer " + std::to_string(answer));
    for (unsigned workers : {0u, 1u}) {
      for (const auto& relative : ListTree(Root())) {
        if (before.count(relative) == 0) ::unlink(At(relative).c_str());
      }
      observer.outcomes.clear();
      const auto events = Encode(workers, answer);
      ExpectEncoded(before);
      const int files = static_cast<int>(sources.size());
      const int looks = (files + convert::ReadAhead::kLookEvery - 1) / convert::ReadAhead::kLookEvery;
      EXPECT_EQ(Count(events, "ask "), answer == 0 ? looks : 1);
    }
  }
}

}  // namespace
