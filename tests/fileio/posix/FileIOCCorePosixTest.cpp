// The operations of FileIOC that the conversion rests on, on real temporary folders.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "fileio/FileIOC.h"
#include "tests/fileio/EnumFileFixture.h"
#include "tests/files/posix/SystemCallOverride.h"
#include "tests/support/TestSupport.h"
#include "tests/support/posix/Unprivileged.h"

using fileio::Byte;
using fileio::ByteArray;
using fileio::False;
using fileio::FileIOC;
using fileio::TextArray;
using fileio::True;
using namespace testing_support;

namespace {

Bytes ToBytes(const ByteArray& array) { return Bytes(array.begin(), array.end()); }
ByteArray ToArray(const Bytes& bytes) { return ByteArray(bytes.begin(), bytes.end()); }

class FileIOCCore : public TempFolderTest {
 protected:
  void SetUp() override {
    TempFolderTest::SetUp();
    WriteFile(At("file.txt"), "hello");
    MakeFolders(At("folder"));
    ASSERT_EQ(::symlink("file.txt", At("link-to-file").c_str()), 0);
    ASSERT_EQ(::symlink("missing", At("dangling").c_str()), 0);
    ASSERT_EQ(::symlink("folder", At("link-to-folder").c_str()), 0);
    ASSERT_EQ(::mkfifo(At("fifo").c_str(), 0644), 0);
  }
  FileIOC io;
};

TEST_F(FileIOCCore, ExistenceTests) {
  ASSERT_EQ(::symlink("loop", At("loop").c_str()), 0);
  struct Case {
    std::string path;
    fileio::Truth file, folder;
  } cases[] = {
      {At("file.txt"), True, False},
      {At("folder"), False, True},
      {At("folder/"), False, True},
      {At("link-to-file"), True, False},
      {At("dangling"), False, False},
      {At("link-to-folder"), False, True},
      {At("fifo"), False, False},
      {At("nothing"), False, False},
      {At("file.txt/"), False, False},  // a file named as a folder (not a folder)
      {At("loop"), False, False},       // a link that leads round to itself (too many links)
      {"", False, False},
      {"/", False, True},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(io.FileExists(c.path), c.file) << c.path;
    EXPECT_EQ(io.FolderExists(c.path), c.folder) << c.path;
  }
}

TEST_F(FileIOCCore, DeleteFile) {
  EXPECT_EQ(io.DeleteFile(At("nothing")), True);
  EXPECT_EQ(io.DeleteFile(At("folder")), True);  // no file there: nothing to do
  EXPECT_TRUE(Exists(At("folder")));

  WriteFile(At("ro.txt"), "x");
  ::chmod(At("ro.txt").c_str(), 0444);
  EXPECT_EQ(io.DeleteFile(At("ro.txt")), False);
  EXPECT_TRUE(Exists(At("ro.txt")));
  EXPECT_EQ(io.DeleteFile(At("ro.txt"), True), True);
  EXPECT_FALSE(Exists(At("ro.txt")));

  // A link goes, not what it names.
  EXPECT_EQ(io.DeleteFile(At("link-to-file")), True);
  EXPECT_FALSE(Exists(At("link-to-file")));
  EXPECT_TRUE(Exists(At("file.txt")));
}

TEST_F(FileIOCCore, GetFolder) {
  auto existing = io.GetFolder(At("folder/"));
  ASSERT_TRUE(existing);
  EXPECT_EQ(existing->Path(), At("folder"));

  auto created = io.GetFolder(At("new"));
  ASSERT_TRUE(created);
  EXPECT_TRUE(io.FolderExists(At("new")));

  EXPECT_FALSE(io.GetFolder(At("missing/child")));
  EXPECT_FALSE(Exists(At("missing")));
}

TEST_F(FileIOCCore, ReadFileBinOfNothingCreatesNothingUnlessALengthIsGiven) {
  WriteFile(At("empty"), "");
  EXPECT_TRUE(io.ReadFileBin(At("empty")).empty());
  EXPECT_TRUE(io.ReadFileBin(At("nothing")).empty());
  EXPECT_FALSE(Exists(At("nothing")));
  EXPECT_TRUE(io.ReadFileBin(At("folder")).empty());
  EXPECT_TRUE(io.ReadFileBin(At("fifo"), 1, 4).empty());  // refused, never blocks

  EXPECT_EQ(ToBytes(io.ReadFileBin(At("made"), 1, 3)), (Bytes{0, 0, 0}));
  EXPECT_TRUE(Exists(At("made")));
  EXPECT_TRUE(ReadFile(At("made")).empty());
}

TEST_F(FileIOCCore, ReadFileBinOfAFailingReadIsEmpty) {
  static int failed_reads;
  failed_reads = 0;
  SystemCallOverride calls;
  calls.Table().pread = [](int, void*, size_t, off_t) -> ssize_t {
    ++failed_reads;
    errno = EIO;
    return -1;
  };
  EXPECT_TRUE(io.ReadFileBin(At("file.txt")).empty());
  EXPECT_GT(failed_reads, 0);  // empty because the read failed, not for want of a file
}

// The bytes of address space the process has mapped now.
rlim_t AddressSpaceInUse() {
  std::ifstream statm("/proc/self/statm");
  rlim_t pages = 0;
  statm >> pages;
  return pages * static_cast<rlim_t>(::sysconf(_SC_PAGESIZE));
}

TEST_F(FileIOCCore, ReadFileBinWithoutMemoryForItsBufferIsEmptyAndCreatesNothing) {
  // A buffer this large is mapped rather than taken from the heap; with the address space held
  // to a little more than the process uses now, the mapping fails. The buffer is made before the
  // missing file would be created.
  const std::string path = At("made");
  EXPECT_EQ(RunInChild([&] {
              rlimit limit{};
              limit.rlim_cur = limit.rlim_max = AddressSpaceInUse() + (rlim_t{64} << 20);
              if (::setrlimit(RLIMIT_AS, &limit) != 0) return 2;
              return FileIOC().ReadFileBin(path, 1, 1 << 30).empty() ? 0 : 1;
            }),
            0);
  EXPECT_FALSE(Exists(path));
}

TEST_F(FileIOCCore, ReadFileBinNeverOpensForWriting) {
  static int write_opens;
  write_opens = 0;
  SystemCallOverride calls;
  calls.Table().open = [](const char* path, int flags, mode_t mode) {
    if ((flags & O_ACCMODE) != O_RDONLY) ++write_opens;
    return files::posix::HostSystemCalls().open(path, flags, mode);
  };
  EXPECT_EQ(ToBytes(io.ReadFileBin(At("file.txt"))), (Bytes{'h', 'e', 'l', 'l', 'o'}));
  EXPECT_EQ(write_opens, 0);
}

// Where WriteFileBin writes: FileIOCPortableTest.cpp.
TEST_F(FileIOCCore, WriteFileBinRefusesWhatIsNoFile) {
  EXPECT_EQ(io.WriteFileBin(At("missing/x.bin"), ToArray({1})), False);
  EXPECT_EQ(io.WriteFileBin(At("folder"), ToArray({1})), False);
  EXPECT_EQ(io.WriteFileBin(At("fifo"), ToArray({1})), False);
}

TEST_F(FileIOCCore, WriteFileBinReportsAFailedWrite) {
  SystemCallOverride calls;
  calls.Table().pwrite = [](int, const void*, size_t, off_t) -> ssize_t {
    errno = ENOSPC;
    return -1;
  };
  EXPECT_EQ(io.WriteFileBin(At("full.bin"), ToArray({1, 2})), False);
}

TEST_F(FileIOCCore, WriteFileBinReportsAFailedClose) {
  SystemCallOverride calls;
  calls.Table().close = [](int handle) {
    files::posix::HostSystemCalls().close(handle);
    errno = EIO;
    return -1;
  };
  EXPECT_EQ(io.WriteFileBin(At("file.txt"), ToArray({1})), False);
}

// --- Byte arrays a caller makes hold zeros, whatever memory they are given.

// An array of `size` entries of 0xAB, read once so that making it cannot be left out.
ByteArray Dirty(std::size_t size) {
  ByteArray dirty(size, 0xAB);
  volatile Byte seen = dirty[size / 2];
  (void)seen;
  return dirty;
}

TEST_F(FileIOCCore, ByteArraysStartAsZerosHoweverTheyAreMade) {
  struct Case {
    const char* how;
    std::function<ByteArray(std::size_t)> make;
  } cases[] = {
      {"made with a size, after a dirty one was freed",
       [](std::size_t size) {
         Dirty(size);
         return ByteArray(size);
       }},
      {"grown from empty, after a dirty one was freed",
       [](std::size_t size) {
         Dirty(size);
         ByteArray grown;
         grown.resize(size);
         return grown;
       }},
      {"shrunk to nothing and grown again",
       [](std::size_t size) {
         ByteArray reused = Dirty(size);
         reused.resize(0);
         reused.resize(size);
         return reused;
       }},
      {"cleared and grown again",
       [](std::size_t size) {
         ByteArray reused = Dirty(size);
         reused.clear();
         reused.resize(size);
         return reused;
       }},
  };
  // Heap sizes, and one the platform maps for itself.
  for (std::size_t size : {std::size_t{24}, std::size_t{4096}, std::size_t{1} << 20, std::size_t{8} << 20}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.how) + ", " + std::to_string(size) + " bytes");
      ByteArray blank = c.make(size);
      ASSERT_EQ(blank.size(), size);
      EXPECT_EQ(std::count(blank.begin(), blank.end(), Byte{0}), static_cast<std::ptrdiff_t>(size));
      // What a caller writes of it is zeros too.
      ASSERT_EQ(io.WriteFileBin(At("blank"), blank), True);
      EXPECT_EQ(ReadFile(At("blank")), Bytes(size, 0));
      ASSERT_EQ(io.DeleteFile(At("blank")), True);
    }
  }
}

// --- Neither positional write changes a read-only file, for root as for its owner.

struct PositionalWrite {
  const char* name;
  std::function<fileio::Truth(FileIOC&, const std::string&, std::int32_t)> write;  // writes "XY"
};

const PositionalWrite kPositionalWrites[] = {
    {"WriteFileBin",
     [](FileIOC& io, const std::string& path, std::int32_t pos) {
       return io.WriteFileBin(path, ToArray({'X', 'Y'}), pos);
     }},
    {"WriteFileText",
     [](FileIOC& io, const std::string& path, std::int32_t pos) { return io.WriteFileText(path, "XY", pos); }},
};

struct ModeCase {
  mode_t mode;
  bool root_writes;   // as root: refused only without any write permission bit
  bool owner_writes;  // as an unprivileged owner: the host's own check
};

const ModeCase kModes[] = {
    {0444, false, false}, {0400, false, false}, {0555, false, false}, {0000, false, false},
    {0644, true, true},   {0200, true, true},   {0020, true, false},
};

struct PositionCase {
  std::int32_t pos;
  const char* written;  // "abcde" after "XY" was written at pos
};

const PositionCase kPositions[] = {{1, "XYcde"}, {0, "abcdeXY"}, {3, "abXYe"}};

class ReadOnlyFiles : public TempFolderTest {
 protected:
  struct Write {
    std::string path;
    const PositionalWrite* operation;
    std::int32_t pos;
    mode_t mode;
    bool expected;
    std::string after;
    std::string Describe() const {
      char mode_text[8];
      std::snprintf(mode_text, sizeof mode_text, "%04o", static_cast<unsigned>(mode));
      return std::string(operation->name) + " at " + std::to_string(pos) + " on mode " + mode_text;
    }
  };

  // One file of "abcde" per write, owned by `owner` (when the test may give it away).
  std::vector<Write> Prepare(bool as_root, uid_t owner, gid_t group) {
    std::vector<Write> writes;
    for (const auto& operation : kPositionalWrites) {
      for (const auto& mode : kModes) {
        for (const auto& position : kPositions) {
          Write w{
              At(std::string(operation.name) + "-" + std::to_string(mode.mode) + "-" + std::to_string(position.pos)),
              &operation,
              position.pos,
              mode.mode,
              as_root ? mode.root_writes : mode.owner_writes,
              ""};
          w.after = w.expected ? position.written : "abcde";
          WriteFile(w.path, "abcde");
          if (::geteuid() == 0) {
            EXPECT_EQ(::chown(w.path.c_str(), owner, group), 0);
          }
          EXPECT_EQ(::chmod(w.path.c_str(), mode.mode), 0);
          writes.push_back(std::move(w));
        }
      }
    }
    return writes;
  }

  void ExpectWritten(const std::vector<Write>& writes) {
    for (const auto& w : writes) {
      EXPECT_EQ(ReadFile(w.path), Bytes(w.after.begin(), w.after.end())) << w.Describe();
      struct stat status;
      ASSERT_EQ(::stat(w.path.c_str(), &status), 0);
      EXPECT_EQ(status.st_mode & 07777, w.mode) << w.Describe();
    }
  }
};

TEST_F(ReadOnlyFiles, StayUnchangedForThisUserAndRoot) {
  // Run as root, as the tests are in CI, this is the root half; otherwise the owner's.
  const bool as_root = ::geteuid() == 0;
  auto writes = Prepare(as_root, ::geteuid(), ::getegid());
  FileIOC io;
  for (const auto& w : writes) {
    EXPECT_EQ(w.operation->write(io, w.path, w.pos), fileio::ToTruth(w.expected)) << w.Describe();
  }
  ExpectWritten(writes);
}

TEST_F(ReadOnlyFiles, StayUnchangedForAnUnprivilegedOwner) {
  auto writes = Prepare(false, UnprivilegedUid(), UnprivilegedGid());
  int status = RunUnprivileged([&] {
    FileIOC io;
    for (std::size_t i = 0; i < writes.size(); ++i) {
      const auto& w = writes[i];
      if (w.operation->write(io, w.path, w.pos) != fileio::ToTruth(w.expected)) return static_cast<int>(i + 1);
    }
    return 0;
  });
  EXPECT_EQ(status, 0) << "the first write with the wrong result: "
                       << (status > 0 && status <= static_cast<int>(writes.size()) ? writes[status - 1].Describe()
                                                                                   : "?");
  ExpectWritten(writes);
}

// --- Paths handed back are full paths, from the current folder at the time of the call.

// EnumFile's tree, with a link to a folder, walked from inside it.
class FullPaths : public EnumFile {
 protected:
  void SetUp() override {
    EnumFile::SetUp();
    ASSERT_EQ(::symlink("sub2", At("top/lnk").c_str()), 0);
    char* current = ::getcwd(nullptr, 0);
    ASSERT_NE(current, nullptr);
    previous_folder_ = current;
    std::free(current);
    top_ = std::filesystem::canonical(At("top")).string();
    ASSERT_EQ(::chdir(top_.c_str()), 0);
  }
  void TearDown() override {
    EXPECT_EQ(::chdir(previous_folder_.c_str()), 0);
    EnumFile::TearDown();
  }
  // The full path of `relative` below top, the current folder.
  std::string Full(const std::string& relative) const { return relative.empty() ? top_ : top_ + "/" + relative; }

  template <typename Items>
  static std::vector<std::string> PathsOf(const Items& items) {
    std::vector<std::string> paths;
    for (const auto& item : items) paths.push_back(item->Path());
    return paths;
  }

  std::string top_;
  std::string previous_folder_;
};

TEST_F(FullPaths, OfFoldersAndWhatTheyList) {
  struct Case {
    std::string given, path;
    std::vector<std::string> files, subfolders;
  } cases[] = {
      {"sub1", Full("sub1"), {Full("sub1/b.txt")}, {Full("sub1/deep")}},
      {"./sub1/", Full("sub1"), {Full("sub1/b.txt")}, {Full("sub1/deep")}},
      {"sub2/../sub1", Full("sub1"), {Full("sub1/b.txt")}, {Full("sub1/deep")}},
      {"..//top/./sub1//", Full("sub1"), {Full("sub1/b.txt")}, {Full("sub1/deep")}},
      {top_ + "//sub1/./deep", Full("sub1/deep"), {Full("sub1/deep/c.txt")}, {}},
      {".", Full(""), {Full("a.txt")}, {Full("sub1"), Full("sub2")}},
      {"lnk", Full("lnk"), {Full("lnk/d.txt")}, {}},  // the link is kept, not resolved
      {"made", Full("made"), {}, {}},                 // created
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.given);
    auto folder = io.GetFolder(c.given);
    ASSERT_TRUE(folder);
    EXPECT_EQ(folder->Path(), c.path);
    EXPECT_EQ(PathsOf(folder->Files()), c.files);
    EXPECT_EQ(PathsOf(folder->SubFolders()), c.subfolders);
  }
}

TEST_F(FullPaths, OfFiles) {
  struct Case {
    std::string given, path, name;
  } cases[] = {
      {"a.txt", Full("a.txt"), "a.txt"},         {"./sub1/b.txt", Full("sub1/b.txt"), "b.txt"},
      {"sub2/../a.txt", Full("a.txt"), "a.txt"}, {"sub1//deep/./c.txt", Full("sub1/deep/c.txt"), "c.txt"},
      {"lnk/d.txt", Full("lnk/d.txt"), "d.txt"}, {"made.txt", Full("made.txt"), "made.txt"},  // created
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.given);
    auto file = io.GetFile(c.given);
    ASSERT_TRUE(file);
    EXPECT_EQ(file->Path(), c.path);
    EXPECT_EQ(file->Name(), c.name);
  }
}

TEST_F(FullPaths, OfEnumFile) {
  struct Case {
    std::string given;
    fileio::Truth include_subfolders;
    TextArray expected;
  } cases[] = {
      {"sub2", True, {Full("sub2/d.txt")}},
      {".", False, {Full("a.txt")}},
      {"sub1/", True, {Full("sub1/b.txt"), Full("sub1/deep/c.txt")}},
      {"sub2/../sub1//deep", True, {Full("sub1/deep/c.txt")}},
      {"../top", True, {Full("a.txt"), Full("sub1/b.txt"), Full("sub1/deep/c.txt"), Full("sub2/d.txt")}},
      {"lnk", True, {Full("lnk/d.txt")}},
      {"", True, {}},  // no folder
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.given);
    TextArray r;
    EXPECT_EQ(io.EnumFile(c.given, r, c.include_subfolders), static_cast<std::int32_t>(c.expected.size()));
    EXPECT_EQ(r, c.expected);
  }
}

TEST_F(FullPaths, AreThoseOfTheCurrentFolderAtTheTimeOfTheCall) {
  auto folder = io.GetFolder("sub1");
  ASSERT_TRUE(folder);
  ASSERT_EQ(::chdir(Full("sub1/deep").c_str()), 0);
  // Taken before the change, the folder still lists its own files.
  EXPECT_EQ(PathsOf(folder->Files()), (std::vector<std::string>{Full("sub1/b.txt")}));
  TextArray r;
  EXPECT_EQ(io.EnumFile(".", r), 1);
  EXPECT_EQ(r, TextArray{Full("sub1/deep/c.txt")});
}

TEST_F(EnumFile, AFolderThatCannotBeListedIsSkippedWithItsSubtree) {
  static std::string refused;
  refused = At("top/sub1");
  SystemCallOverride calls;
  calls.Table().open = [](const char* path, int flags, mode_t mode) {
    if (refused == path) {
      errno = EACCES;
      return -1;
    }
    return files::posix::HostSystemCalls().open(path, flags, mode);
  };
  TextArray r;
  EXPECT_EQ(io.EnumFile(At("top"), r, True), 2);
  EXPECT_EQ(r, (TextArray{At("top/a.txt"), At("top/sub2/d.txt")}));
}

TEST_F(EnumFile, AnUnreadableFolderIsSkippedForAnUnprivilegedUser) {
  ::chmod(At("top/sub1").c_str(), 0);
  int status = RunUnprivileged([&] {
    FileIOC unprivileged;
    TextArray r;
    int count = unprivileged.EnumFile(At("top"), r, True);
    return count == 2 && r == TextArray{At("top/a.txt"), At("top/sub2/d.txt")} ? 0 : 1;
  });
  EXPECT_EQ(status, 0);
}

TEST_F(EnumFile, LinksToFoldersAreNotFollowed) {
  MakeFolders(At("outside"));
  WriteFile(At("outside/secret.txt"), "x");
  ASSERT_EQ(::symlink(At("outside").c_str(), At("top/out").c_str()), 0);
  ASSERT_EQ(::symlink("..", At("top/sub2/loop").c_str()), 0);
  ASSERT_EQ(::symlink("a.txt", At("top/z-link.txt").c_str()), 0);
  TextArray r;
  EXPECT_EQ(io.EnumFile(At("top"), r, True), 5);
  EXPECT_EQ(r, (TextArray{At("top/a.txt"), At("top/z-link.txt"), At("top/sub1/b.txt"), At("top/sub1/deep/c.txt"),
                          At("top/sub2/d.txt")}));
}

}  // namespace
