// Faults of the file layer, injected through its replaceable system-call table while the real
// conversion runs on real files.
//
// The matrix: one conversion is run once to count its calls of each kind (open, read, write,
// rename, unlink, close); then, for every N up to that count, the same conversion is run on a
// fresh copy with the N-th call of that kind failing, and for read and write also moving only
// part of its bytes. After every run: every source is byte-identical, every output is absent,
// unchanged or exactly the negation of its source, nothing else was written, no temporary file is
// left and no file descriptor leaked. The same table lets a source vanish, shrink or grow at the
// worst moment, and a tree change while it is walked.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <random>
#include <thread>

#include "convert/Conversion.h"
#include "convert/ConversionEnvironment.h"
#include "files/FileAccess.h"
#include "tests/convert/RecordingObserver.h"
#include "tests/files/posix/SystemCallOverride.h"
#include "tests/support/TestSupport.h"

using namespace testing_support;
using convert::FileOutcome;
using convert::SkipReason;
namespace fs = std::filesystem;

namespace {

enum Kind { kOpen, kRead, kWrite, kRename, kUnlink, kClose, kKinds };
constexpr std::array<const char*, kKinds> kKindNames = {"open", "read", "write", "rename", "unlink", "close"};
// The error each kind fails with: what the host would say in a plausible real fault.
constexpr std::array<int, kKinds> kKindErrors = {EMFILE, EIO, ENOSPC, EIO, EBUSY, EIO};

// What the wrapped calls count and which of them fail. One at a time, on the test's thread.
struct Injector {
  std::array<int, kKinds> calls{};
  std::array<int, kKinds> fail_at{};  // the call number of each kind that fails; 0: none
  bool partial = false;               // a chosen read or write moves part of its bytes instead
  // Called before every call with its name ("open", "stat", "pread", "readdir", ...), the path
  // when it has one, and the handle when it has one.
  std::function<void(const char* call, const char* path, int handle)> before;
  // Handles the layer got for `watched`, so that `before` can tell the source's reads.
  std::string watched;
  std::vector<int> watched_handles;
};
Injector* injector = nullptr;

const files::posix::SystemCallTable& Host() { return files::posix::HostSystemCalls(); }

void Before(const char* call, const char* path, int handle) {
  if (injector != nullptr && injector->before) injector->before(call, path, handle);
}

// Counts a call of `kind`; true when this is the one that must fail.
bool Chosen(Kind kind) {
  if (injector == nullptr) return false;
  int n = ++injector->calls[kind];
  return injector->fail_at[kind] == n;
}

bool Fail(Kind kind) {
  if (!Chosen(kind)) return false;
  errno = kKindErrors[kind];
  return true;
}

// True when `path`, given whole or relative to its folder, names the watched file.
bool IsWatched(const char* path) {
  if (injector == nullptr || path == nullptr || injector->watched.empty()) return false;
  const std::string& watched = injector->watched;
  const std::size_t length = std::strlen(path);
  return watched == path || (watched.size() > length && watched.compare(watched.size() - length, length, path) == 0 &&
                             watched[watched.size() - length - 1] == '/');
}

void Watch(const char* path, int handle) {
  if (handle >= 0 && IsWatched(path)) injector->watched_handles.push_back(handle);
}

const files::posix::SystemCallTable kWrapped = [] {
  files::posix::SystemCallTable table = files::posix::HostSystemCalls();
  table.open = [](const char* path, int flags, mode_t mode) {
    Before("open", path, -1);
    if (Fail(kOpen)) return -1;
    int handle = Host().open(path, flags, mode);
    Watch(path, handle);
    return handle;
  };
  table.openat = [](int folder, const char* path, int flags, mode_t mode) {
    Before("openat", path, folder);
    if (Fail(kOpen)) return -1;
    int handle = Host().openat(folder, path, flags, mode);
    Watch(path, handle);
    return handle;
  };
  table.close = [](int handle) {
    Before("close", nullptr, handle);
    if (Chosen(kClose)) {
      Host().close(handle);  // a failing close still releases the handle
      errno = EIO;
      return -1;
    }
    return Host().close(handle);
  };
  table.closedir = [](DIR* folder) {
    Before("closedir", nullptr, dirfd(folder));
    if (Chosen(kClose)) {
      Host().closedir(folder);
      errno = EIO;
      return -1;
    }
    return Host().closedir(folder);
  };
  table.pread = [](int handle, void* data, size_t length, off_t offset) -> ssize_t {
    Before("pread", nullptr, handle);
    if (Chosen(kRead)) {
      if (!injector->partial) {
        errno = EIO;
        return -1;
      }
      length = length > 1 ? length / 2 : length;
    }
    return Host().pread(handle, data, length, offset);
  };
  table.pwrite = [](int handle, const void* data, size_t length, off_t offset) -> ssize_t {
    Before("pwrite", nullptr, handle);
    if (Chosen(kWrite)) {
      if (!injector->partial) {
        errno = ENOSPC;
        return -1;
      }
      length = length > 1 ? length / 2 : length;
    }
    return Host().pwrite(handle, data, length, offset);
  };
  table.stat = [](const char* path, struct stat* status) {
    Before("stat", path, -1);
    return Host().stat(path, status);
  };
  table.rename = [](const char* from, const char* to) {
    Before("rename", from, -1);
    if (Fail(kRename)) return -1;
    return Host().rename(from, to);
  };
  table.renameat2 = [](int from_folder, const char* from, int to_folder, const char* to, unsigned flags) {
    Before("renameat2", from, from_folder);
    if (Fail(kRename)) return -1;
    return Host().renameat2(from_folder, from, to_folder, to, flags);
  };
  table.linkat = [](int from_folder, const char* from, int to_folder, const char* to, int flags) {
    Before("linkat", to, to_folder);
    if (Fail(kRename)) return -1;  // giving an unnamed output its name is the rename's part
    return Host().linkat(from_folder, from, to_folder, to, flags);
  };
  table.unlink = [](const char* path) {
    Before("unlink", path, -1);
    if (Fail(kUnlink)) return -1;
    return Host().unlink(path);
  };
  table.unlinkat = [](int folder, const char* path, int flags) {
    Before("unlinkat", path, folder);
    if (Fail(kUnlink)) return -1;
    return Host().unlinkat(folder, path, flags);
  };
  table.readdir = [](DIR* folder) {
    Before("readdir", nullptr, dirfd(folder));
    return Host().readdir(folder);
  };
  return table;
}();

using Tree = std::map<std::string, Bytes>;  // relative path -> content

Bytes Pattern(std::size_t size, unsigned seed) {
  std::mt19937 random(seed);
  Bytes bytes(size);
  for (auto& b : bytes) b = static_cast<std::uint8_t>(random());
  return bytes;
}

// The toggled name of a relative path: a leading "!" of the file name removed, or added.
std::string OutputOf(const std::string& relative) {
  auto slash = relative.rfind('/');
  std::string folder = slash == std::string::npos ? "" : relative.substr(0, slash + 1);
  std::string name = slash == std::string::npos ? relative : relative.substr(slash + 1);
  return name.size() > 1 && name[0] == '!' ? folder + name.substr(1) : folder + "!" + name;
}

int OpenHandles() {
  int count = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/fd")) ++count;
  return count;
}

struct Scenario {
  const char* name;
  std::int32_t mode;
  const char* target;  // relative to the scenario's folder; "" is the folder itself
  std::function<Tree()> files;
  std::vector<std::string> read_only;  // files made read-only before the run
  friend void PrintTo(const Scenario& scenario, std::ostream* out) { *out << scenario.name; }
};

const Scenario kScenarios[] = {
    {"NewOutput",
     convert::ModeToggle,
     "a.txt",
     [] {
       return Tree{{"a.txt", Pattern(1000, 1)}};
     },
     {}},
    {"ReplacedLongerOutput",
     convert::ModeToggle,
     "!b.dat",
     [] {
       return Tree{{"!b.dat", Pattern(700, 2)}, {"b.dat", Pattern(3000, 3)}};
     },
     {}},
    {"ReadOnlyOutput",
     convert::ModeToggle,
     "c.bin",
     [] {
       return Tree{{"c.bin", Pattern(10, 4)}, {"!c.bin", Pattern(20, 5)}};
     },
     {"!c.bin"}},
    {"LargeFile",
     convert::ModeToggle,
     "big.bmp",
     [] {
       return Tree{{"big.bmp", Pattern((std::size_t{5} << 20) + 3, 6)}};
     },
     {}},
    {"DecodeTree",
     convert::ModeDecode,
     "",
     [] {
       return Tree{{"a.txt", Pattern(100, 7)}, {"sub/b.bmp", Pattern(5000, 8)}, {"sub/deep/c.TGA", Pattern(1, 9)},
                   {"d.dat", Pattern(64, 10)}, {"!d.dat", Pattern(64, 11)},     {"skip.bin", Pattern(8, 12)},
                   {"empty.txt", Bytes{}}};
     },
     {}},
};

class SystemCallFaults : public TempFolderTest {
 protected:
  void TearDown() override {
    injector = nullptr;
    TempFolderTest::TearDown();
  }

  // Lays out a fresh copy of the scenario's files in its own folder and returns that folder.
  std::string Lay(const Scenario& scenario) {
    std::string folder = At("run" + std::to_string(++runs_));
    MakeFolders(folder);
    for (const auto& [relative, bytes] : scenario.files()) {
      MakeFolders(fs::path(folder + "/" + relative).parent_path().string());
      WriteFile(folder + "/" + relative, bytes);
    }
    for (const auto& relative : scenario.read_only) ::chmod((folder + "/" + relative).c_str(), 0444);
    return folder;
  }

  // Runs the scenario's conversion in `folder` with the wrapped table and `faults`.
  std::vector<FileOutcome> Run(const Scenario& scenario, const std::string& folder, Injector& faults) {
    RecordingObserver observer;
    convert::ConversionEnvironment environment;
    environment.observer = &observer;
    {
      SystemCallOverride override_calls;
      override_calls.Table() = kWrapped;
      injector = &faults;
      std::string target = *scenario.target ? folder + "/" + scenario.target : folder;
      convert::ProcessTarget(target, scenario.mode, environment);
      injector = nullptr;
    }
    return observer.outcomes;
  }

  // The invariants after a run over `before`, laid out in `folder`. `temporaries_allowed`: a
  // temporary file may be left (only when its removal itself was made to fail).
  void ExpectSound(const std::string& folder, const Tree& before, const std::vector<FileOutcome>& outcomes,
                   bool temporaries_allowed = false) {
    for (const auto& relative : ListTree(folder)) {
      std::string path = folder + "/" + relative;
      if (fs::is_directory(fs::symlink_status(path))) continue;
      std::string name = fs::path(relative).filename().string();
      if (files::IsTemporaryName(name)) {
        EXPECT_TRUE(temporaries_allowed) << "temporary file left: " << relative;
        continue;
      }
      Bytes now = ReadFile(path);
      auto original = before.find(relative);
      auto source = before.find(OutputOf(relative));  // the file this one may be the output of
      bool unchanged = original != before.end() && now == original->second;
      bool negation = source != before.end() && !source->second.empty() && now == Negated(source->second);
      EXPECT_TRUE(unchanged || negation) << relative << " is neither as it was nor the negation of its source";
      if (original == before.end() && source == before.end()) ADD_FAILURE() << "unexpected file " << relative;
    }
    for (const auto& [relative, bytes] : before) {
      bool is_output_of_other = before.count(OutputOf(relative)) != 0;
      if (!is_output_of_other) {
        EXPECT_TRUE(Exists(folder + "/" + relative)) << relative << " vanished";
      }
    }
    for (const auto& outcome : outcomes) {
      if (!outcome.converted) continue;
      std::string source = fs::relative(outcome.source, folder).string();
      EXPECT_EQ(ReadFile(outcome.output), Negated(before.at(source))) << "reported converted: " << source;
    }
  }

  int runs_ = 0;
};

class SystemCallMatrix : public SystemCallFaults, public ::testing::WithParamInterface<Scenario> {};

TEST_P(SystemCallMatrix, EveryNthCallOfEveryKindFailsCleanly) {
  const Scenario& scenario = GetParam();
  const Tree before = scenario.files();
  const int handles = OpenHandles();

  Injector counting;
  std::string folder = Lay(scenario);
  auto baseline = Run(scenario, folder, counting);
  ExpectSound(folder, before, baseline);
  ASSERT_FALSE(baseline.empty());

  int runs = 0;
  for (int kind = 0; kind < kKinds; ++kind) {
    for (bool partial : {false, true}) {
      if (partial && kind != kRead && kind != kWrite) continue;
      for (int n = 1; n <= counting.calls[kind]; ++n) {
        SCOPED_TRACE(std::string(scenario.name) + ": " + (partial ? "short " : "failing ") + kKindNames[kind] + " #" +
                     std::to_string(n));
        Injector faults;
        faults.fail_at[kind] = n;
        faults.partial = partial;
        folder = Lay(scenario);
        auto outcomes = Run(scenario, folder, faults);
        ExpectSound(folder, before, outcomes);
        if (partial) {
          // A short transfer is no failure: the layer goes on until every byte is moved.
          for (std::size_t i = 0; i < outcomes.size(); ++i) {
            EXPECT_EQ(outcomes[i].converted, baseline[i].converted) << outcomes[i].source;
          }
        }
        EXPECT_EQ(OpenHandles(), handles) << "a file descriptor leaked";
        fs::remove_all(folder);
        ++runs;
      }
    }
  }
  // Each kind the conversion uses at all was exercised.
  EXPECT_GT(counting.calls[kOpen], 0);
  // (A scenario whose every output must stay reads nothing: the output is looked at first.)
  const bool any_converted =
      std::any_of(baseline.begin(), baseline.end(), [](const FileOutcome& outcome) { return outcome.converted; });
  if (any_converted) EXPECT_GT(counting.calls[kRead], 0);
  EXPECT_GT(counting.calls[kClose], 0);
  RecordProperty("fault_runs", runs);
}

INSTANTIATE_TEST_SUITE_P(Scenarios, SystemCallMatrix, ::testing::ValuesIn(kScenarios),
                         [](const auto& info) { return std::string(info.param.name); });

// When a conversion fails and removing its temporary file fails as well, the temporary file is
// the one thing left: under its hidden name, never taken as a source by a later run, and a later
// run completes the job.
TEST_F(SystemCallFaults, ALeftTemporaryFileIsNeverTakenAsASource) {
  const Scenario& scenario = kScenarios[4];  // DecodeTree
  const Tree before = scenario.files();
  Injector counting;
  Run(scenario, Lay(scenario), counting);

  for (int kind : {kWrite, kClose, kRename}) {
    for (int n = 1; n <= counting.calls[kind]; ++n) {
      SCOPED_TRACE(std::string("failing ") + kKindNames[kind] + " #" + std::to_string(n) + ", then unlink #1");
      Injector faults;
      faults.fail_at[kind] = n;
      faults.fail_at[kUnlink] = 1;
      std::string folder = Lay(scenario);
      ExpectSound(folder, before, Run(scenario, folder, faults), /*temporaries_allowed=*/true);

      Injector none;
      auto rerun = Run(scenario, folder, none);
      ExpectSound(folder, before, rerun, /*temporaries_allowed=*/true);
      for (const auto& outcome : rerun) {
        EXPECT_FALSE(files::IsTemporaryName(fs::path(outcome.source).filename().string()))
            << "a temporary file was taken as a source";
      }
      for (const auto& [relative, bytes] : before) {
        if (relative == "a.txt" || relative == "sub/b.bmp" || relative == "d.dat") {
          EXPECT_EQ(ReadFile(folder + "/" + OutputOf(relative)), Negated(bytes))
              << "rerun did not complete " << relative;
        }
      }
      fs::remove_all(folder);
    }
  }
}

// A source that changes under the conversion: removed between the listing and the read, between
// asking its length and opening it, or growing or shrinking while it is read. None of them may
// give an output that is not the negation of the source, nor bring a removed source back.
TEST_F(SystemCallFaults, ASourceThatChangesWhileItIsReadGivesNoOutput) {
  struct Case {
    const char* name;
    const char* call;  // the call before which the source changes
    std::function<void(const std::string& source)> change;
    bool source_stays;
  } cases[] = {
      {"removed before it is opened", "openat", [](const std::string& s) { ::unlink(s.c_str()); }, false},
      {"shrinks before the read", "pread", [](const std::string& s) { ASSERT_EQ(::truncate(s.c_str(), 300), 0); }, true},
      {"shrinks to nothing before the read", "pread", [](const std::string& s) { ASSERT_EQ(::truncate(s.c_str(), 0), 0); },
       true},
      {"grows before the read", "pread",
       [](const std::string& s) { std::ofstream(s, std::ios::binary | std::ios::app) << "more bytes"; }, true},
      {"rewritten in place with its modification time set back, before the read", "pread",
       [](const std::string& s) {
         struct stat before {};
         ::stat(s.c_str(), &before);
         // The file times move in the kernel's clock ticks (up to 10 ms): one passes first.
         std::this_thread::sleep_for(std::chrono::milliseconds(25));
         const Bytes other = Pattern(1000, 21);
         int handle = ::open(s.c_str(), O_WRONLY);
         ASSERT_EQ(::pwrite(handle, other.data(), other.size(), 0), static_cast<ssize_t>(other.size()));
         ::close(handle);
         const timespec times[2] = {before.st_atim, before.st_mtim};
         ASSERT_EQ(::utimensat(AT_FDCWD, s.c_str(), times, 0), 0);
       },
       true},
  };
  const Bytes content = Pattern(1000, 20);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (std::int32_t mode : {convert::ModeToggle, convert::ModeDecode}) {
      std::string folder = At(std::string("case") + std::to_string(++runs_));
      MakeFolders(folder);
      std::string source = folder + "/a.txt";
      WriteFile(source, content);
      Bytes changed_content;

      Injector faults;
      faults.watched = source;
      bool done = false;
      faults.before = [&](const char* call, const char* path, int handle) {
        if (done || std::strcmp(call, c.call) != 0) return;
        bool on_source = path != nullptr
                             ? IsWatched(path)
                             : std::count(faults.watched_handles.begin(), faults.watched_handles.end(), handle) > 0;
        if (!on_source) return;
        done = true;
        c.change(source);
        changed_content = ReadFile(source);
      };
      RecordingObserver observer;
      convert::ConversionEnvironment environment;
      environment.observer = &observer;
      {
        SystemCallOverride override_calls;
        override_calls.Table() = kWrapped;
        injector = &faults;
        convert::ProcessTarget(mode == convert::ModeToggle ? source : folder, mode, environment);
        injector = nullptr;
      }

      EXPECT_TRUE(done) << "the change never happened";
      EXPECT_FALSE(Exists(folder + "/!a.txt")) << "an output was written";
      EXPECT_EQ(Exists(source), c.source_stays) << "a removed source was brought back";
      if (c.source_stays) {
        EXPECT_EQ(ReadFile(source), changed_content);
      }
      for (const auto& outcome : observer.outcomes) EXPECT_FALSE(outcome.converted);
      for (const auto& name : ListTree(folder)) EXPECT_FALSE(files::IsTemporaryName(name));
    }
  }
}

// A tree changed while it is walked: at every readdir of the walk in turn, a file is added, a
// listed file removed or replaced by a FIFO, a subfolder removed, renamed, or replaced by a link
// to a folder outside the tree. The walk ends, nothing outside the tree is touched, and every
// output in the tree is the negation of its source.
TEST_F(SystemCallFaults, ATreeChangedWhileItIsWalked) {
  const Tree files = {{"a.txt", Pattern(50, 30)},
                      {"sub/b.txt", Pattern(60, 31)},
                      {"sub/deep/c.txt", Pattern(70, 32)},
                      {"other/d.dat", Pattern(80, 33)}};
  struct Mutation {
    const char* name;
    std::function<void(const std::string& tree, const std::string& outside)> apply;
  } mutations[] = {
      {"a file is added", [](const std::string& t, const std::string&) { WriteFile(t + "/new.txt", "new"); }},
      {"a file is removed", [](const std::string& t, const std::string&) { fs::remove(t + "/sub/b.txt"); }},
      {"a file becomes a FIFO",
       [](const std::string& t, const std::string&) {
         fs::remove(t + "/sub/b.txt");
         ::mkfifo((t + "/sub/b.txt").c_str(), 0666);
       }},
      {"a subfolder is removed", [](const std::string& t, const std::string&) { fs::remove_all(t + "/sub"); }},
      {"a subfolder is renamed",
       [](const std::string& t, const std::string&) { fs::rename(t + "/sub", t + "/moved"); }},
      {"a subfolder becomes a link out of the tree",
       [](const std::string& t, const std::string& outside) {
         fs::remove_all(t + "/sub");
         fs::create_directory_symlink(outside, t + "/sub");
       }},
  };
  std::string outside = At("outside");
  MakeFolders(outside);
  WriteFile(outside + "/secret.txt", "outside the tree");
  WriteFile(outside + "/b.txt", "outside too");
  const auto outside_before = ListTree(outside);

  // Count the readdir calls of one walk.
  auto lay = [&](const std::string& tree) {
    for (const auto& [relative, bytes] : files) {
      MakeFolders(fs::path(tree + "/" + relative).parent_path().string());
      WriteFile(tree + "/" + relative, bytes);
    }
  };
  int readdirs = 0;
  {
    std::string tree = At("count");
    lay(tree);
    Injector counting;
    counting.before = [&](const char* call, const char*, int) { readdirs += std::strcmp(call, "readdir") == 0; };
    SystemCallOverride override_calls;
    override_calls.Table() = kWrapped;
    injector = &counting;
    convert::ProcessTarget(tree, convert::ModeDecode);
    injector = nullptr;
  }
  ASSERT_GT(readdirs, 4);

  for (const auto& mutation : mutations) {
    for (int at = 1; at <= readdirs; ++at) {
      SCOPED_TRACE(std::string(mutation.name) + " at readdir #" + std::to_string(at));
      std::string tree = At("tree" + std::to_string(++runs_));
      lay(tree);
      Injector faults;
      int seen = 0;
      faults.before = [&](const char* call, const char*, int) {
        if (std::strcmp(call, "readdir") == 0 && ++seen == at) mutation.apply(tree, outside);
      };
      {
        SystemCallOverride override_calls;
        override_calls.Table() = kWrapped;
        injector = &faults;
        convert::ProcessTarget(tree, convert::ModeDecode);
        injector = nullptr;
      }
      EXPECT_EQ(ListTree(outside), outside_before) << "something was written outside the tree";
      Tree now_expected = files;
      now_expected["new.txt"] = Bytes{'n', 'e', 'w'};
      for (const auto& [relative, bytes] : files)
        now_expected["moved/" + relative.substr(relative.find('/') + 1)] = bytes;
      for (const auto& relative : ListTree(tree)) {
        std::string path = tree + "/" + relative;
        auto status = fs::symlink_status(path);
        if (!fs::is_regular_file(status)) continue;
        std::string name = fs::path(relative).filename().string();
        EXPECT_FALSE(files::IsTemporaryName(name)) << relative;
        if (name[0] != '!') continue;
        auto source = now_expected.find(OutputOf(relative));
        ASSERT_NE(source, now_expected.end()) << "unexpected output " << relative;
        EXPECT_EQ(ReadFile(path), Negated(source->second)) << relative;
      }
      if (fs::is_symlink(tree + "/sub")) fs::remove(tree + "/sub");  // never follow it out of the tree
      fs::remove_all(tree);
    }
  }
}

}  // namespace
