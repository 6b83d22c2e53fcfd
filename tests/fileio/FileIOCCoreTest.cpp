// The operations of FileIOC that the conversion rests on, on real temporary folders.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "FileIOC.h"
#include "SystemCallOverride.h"
#include "TestSupport.h"
#include "Unprivileged.h"

using fileio::ByteArray;
using fileio::FileIOC;
using fileio::TextArray;
using fileio::True;
using fileio::False;
using namespace testing_support;

namespace {

// The cases build small trees in a temporary folder, call FileIOC on them and check both the
// result and what is left on disk. Failures that a real folder does not readily give, such as a
// failing read, write or close, come from a SystemCallOverride, which swaps entries of the system
// call table while it is in scope. Replacements that only count calls or refuse one path hand the
// rest on to HostSystemCalls. ToBytes and ToArray carry content between the library's arrays and
// those of the test helpers.
Bytes ToBytes(const ByteArray& array) { return Bytes(array.begin(), array.end()); }
ByteArray ToArray(const Bytes& bytes) { return ByteArray(bytes.begin(), bytes.end()); }

class FileIOCCore : public TempFolderTest {
 protected:
  void SetUp() override {
    TempFolderTest::SetUp();
    WriteFile(At("file.txt"), "hello");
    MakeFolders(At("folder"));
    // The targets of these links are relative, so they resolve beside the link wherever the
    // temporary root lies.
    ASSERT_EQ(::symlink("file.txt", At("link-to-file").c_str()), 0);
    ASSERT_EQ(::symlink("missing", At("dangling").c_str()), 0);
    ASSERT_EQ(::symlink("folder", At("link-to-folder").c_str()), 0);
    // Opening a FIFO normally waits for the other end, so a careless open in FileIOC would hang
    // the test.
    ASSERT_EQ(::mkfifo(At("fifo").c_str(), 0644), 0);
  }
  FileIOC io;
};

TEST_F(FileIOCCore, ExistenceTests) {
  // Links are followed here: one to a file counts as a file, one to a folder as a folder, and a
  // dangling one as neither. A FIFO exists but is neither too.
  struct Case {
    std::string path;
    fileio::Truth file, folder;
  } cases[] = {
      {At("file.txt"), True, False},     {At("folder"), False, True},   {At("folder/"), False, True},
      {At("link-to-file"), True, False}, {At("dangling"), False, False}, {At("link-to-folder"), False, True},
      {At("fifo"), False, False},        {At("nothing"), False, False}, {"", False, False},
      {"/", False, True},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(io.FileExists(c.path), c.file) << c.path;
    EXPECT_EQ(io.FolderExists(c.path), c.folder) << c.path;
  }
}

TEST_F(FileIOCCore, DeleteFile) {
  // No file at the path is the state that was asked for, so this succeeds.
  EXPECT_EQ(io.DeleteFile(At("nothing")), True);
  EXPECT_EQ(io.DeleteFile(At("folder")), True);  // no file there: nothing to do
  EXPECT_TRUE(Exists(At("folder")));

  WriteFile(At("ro.txt"), "x");
  ::chmod(At("ro.txt").c_str(), 0444);
  // POSIX lets a file be unlinked whatever its own mode is, so the refusal must come from FileIOC
  // itself. The second argument overrides it below.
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
  // The separator at the end is dropped from the path.
  EXPECT_EQ(existing->Path(), At("folder"));

  auto created = io.GetFolder(At("new"));
  ASSERT_TRUE(created);
  EXPECT_TRUE(io.FolderExists(At("new")));

  // Only the last folder of a path is made. With its parent missing the result is empty, and the
  // parent is not made either.
  EXPECT_FALSE(io.GetFolder(At("missing/child")));
  EXPECT_FALSE(Exists(At("missing")));
}

struct ReadCase {
  const char* what;
  // pos counts from 1, and a length of -1 reads to the end of the file.
  std::int32_t pos, length;
  Bytes expected;
  // GoogleTest prints a parameter through this operator, so a failure shows the description.
  friend std::ostream& operator<<(std::ostream& out, const ReadCase& c) { return out << c.what; }
};

class ReadFileBin : public TempFolderTest, public ::testing::WithParamInterface<ReadCase> {};

TEST_P(ReadFileBin, ReadsTheStretchAsked) {
  const auto& c = GetParam();
  WriteFile(At("five"), Bytes{1, 2, 3, 4, 5});
  FileIOC io;
  EXPECT_EQ(ToBytes(io.ReadFileBin(At("five"), c.pos, c.length)), c.expected) << c.what;
  // A stretch reaching past the end must not make the file longer.
  EXPECT_EQ(ReadFile(At("five")), (Bytes{1, 2, 3, 4, 5}));
}

// On the bytes 1 to 5, pos 2 with length 2 gives {2, 3}. Pos 1 with length 10 gives the five bytes
// and five zeros, while pos 6 without a length gives nothing. A pos below 1 gives nothing even
// with a length.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReadFileBin,
    ::testing::Values(ReadCase{"whole", 1, -1, {1, 2, 3, 4, 5}}, ReadCase{"from 3", 3, -1, {3, 4, 5}},
                      ReadCase{"from the last", 5, 0, {5}}, ReadCase{"past the end", 6, -1, {}},
                      ReadCase{"two from 2", 2, 2, {2, 3}},
                      ReadCase{"beyond the end is zeroed", 1, 10, {1, 2, 3, 4, 5, 0, 0, 0, 0, 0}},
                      ReadCase{"Pos below 1", 0, 3, {}}, ReadCase{"negative Pos", -4, -1, {}}));

TEST_F(FileIOCCore, ReadFileBinOfNothingCreatesNothingUnlessALengthIsGiven) {
  WriteFile(At("empty"), "");
  EXPECT_TRUE(io.ReadFileBin(At("empty")).empty());
  EXPECT_TRUE(io.ReadFileBin(At("nothing")).empty());
  EXPECT_FALSE(Exists(At("nothing")));
  EXPECT_TRUE(io.ReadFileBin(At("folder")).empty());
  EXPECT_TRUE(io.ReadFileBin(At("fifo"), 1, 4).empty());  // refused, never blocks

  // With a length given, the missing file is created empty, and the three bytes asked for lie
  // beyond its end and come back as zeros.
  EXPECT_EQ(ToBytes(io.ReadFileBin(At("made"), 1, 3)), (Bytes{0, 0, 0}));
  EXPECT_TRUE(Exists(At("made")));
  EXPECT_TRUE(ReadFile(At("made")).empty());
}

TEST_F(FileIOCCore, ReadFileBinOfAFailingReadIsEmpty) {
  SystemCallOverride calls;
  calls.Table().pread = [](int, void*, size_t, off_t) -> ssize_t {
    errno = EIO;
    return -1;
  };
  EXPECT_TRUE(io.ReadFileBin(At("file.txt")).empty());
  // An empty result also stands for an empty file; the error code tells a failed read apart.
  EXPECT_EQ(fileio::LastErrorCode(), EIO);
}

TEST_F(FileIOCCore, ReadFileBinNeverOpensForWriting) {
  // The table holds plain function pointers, so the lambda cannot capture and counts in a static.
  // It is reset because a static outlives a repeated run of the test.
  static int write_opens;
  write_opens = 0;
  SystemCallOverride calls;
  calls.Table().open = [](const char* path, int flags, mode_t mode) {
    // The access mode is a field of the flags, not a single bit, and O_RDONLY is 0, so it has to
    // be masked out and compared.
    if ((flags & O_ACCMODE) != O_RDONLY) ++write_opens;
    return fileio::posix::HostSystemCalls().open(path, flags, mode);
  };
  EXPECT_EQ(ToBytes(io.ReadFileBin(At("file.txt"))), (Bytes{'h', 'e', 'l', 'l', 'o'}));
  EXPECT_EQ(write_opens, 0);
}

TEST_F(FileIOCCore, WriteFileBin) {
  EXPECT_EQ(io.WriteFileBin(At("new.bin"), ToArray({9, 8, 7})), True);
  EXPECT_EQ(ReadFile(At("new.bin")), (Bytes{9, 8, 7}));

  WriteFile(At("long.bin"), Bytes{1, 2, 3, 4, 5});
  // Without a position the bytes go over the start and the rest stays: {7, 7} over 1 to 5 leaves
  // 7, 7, 3, 4, 5.
  EXPECT_EQ(io.WriteFileBin(At("long.bin"), ToArray({7, 7})), True);
  EXPECT_EQ(ReadFile(At("long.bin")), (Bytes{7, 7, 3, 4, 5}));
  // Position 0 appends.
  EXPECT_EQ(io.WriteFileBin(At("long.bin"), ToArray({6}), 0), True);
  EXPECT_EQ(ReadFile(At("long.bin")), (Bytes{7, 7, 3, 4, 5, 6}));
  // Positions count from 1, so this replaces the third byte.
  EXPECT_EQ(io.WriteFileBin(At("long.bin"), ToArray({1}), 3), True);
  EXPECT_EQ(ReadFile(At("long.bin")), (Bytes{7, 7, 1, 4, 5, 6}));

  // A missing parent folder is not made, and neither a folder nor a FIFO is written to.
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
  // Some file systems report a failed write only at close, so its result counts. The real close
  // runs first to free the handle, and errno is set after it because that call may change it.
  calls.Table().close = [](int handle) {
    fileio::posix::HostSystemCalls().close(handle);
    errno = EIO;
    return -1;
  };
  EXPECT_EQ(io.WriteFileBin(At("file.txt"), ToArray({1})), False);
}

class EnumFile : public TempFolderTest {
 protected:
  void SetUp() override {
    TempFolderTest::SetUp();
    for (auto folder : {"top/sub1/deep", "top/sub2"}) MakeFolders(At(folder));
    for (auto file : {"top/a.txt", "top/sub1/b.txt", "top/sub1/deep/c.txt", "top/sub2/d.txt"}) WriteFile(At(file), "x");
  }
  FileIOC io;
};

TEST_F(EnumFile, WalksDepthFirstFilesBeforeSubfolders) {
  TextArray r;
  // The result is the index after the last entry filled, which equals the number of files when the
  // list starts at 0.
  EXPECT_EQ(io.EnumFile(At("top"), r, True), 4);
  EXPECT_EQ(r, (TextArray{At("top/a.txt"), At("top/sub1/b.txt"), At("top/sub1/deep/c.txt"), At("top/sub2/d.txt")}));

  TextArray own;
  // Without the third argument subfolders are not entered.
  EXPECT_EQ(io.EnumFile(At("top/"), own), 1);
  EXPECT_EQ(own, (TextArray{At("top/a.txt")}));
}

TEST_F(EnumFile, ANonFolderLeavesTheListAlone) {
  TextArray r{"kept"};
  // The last argument is the index to start at. With nothing found it comes back as it is, and the
  // list is neither cut nor extended.
  EXPECT_EQ(io.EnumFile(At("none"), r, True, "", 1), 1);
  EXPECT_EQ(io.EnumFile(At("top/a.txt"), r, True, "", 1), 1);
  EXPECT_EQ(r, TextArray{"kept"});
}

TEST_F(EnumFile, StartsAtChild) {
  TextArray r;
  // The file goes to index 3, the three places before it are filled with empty texts, and the
  // result is 4.
  EXPECT_EQ(io.EnumFile(At("top/sub2"), r, False, "", 3), 4);
  EXPECT_EQ(r, (TextArray{"", "", "", At("top/sub2/d.txt")}));
}

TEST_F(EnumFile, FiltersByName) {
  for (auto file : {"f/a.txt", "f/a.TXT", "f/a.txt.bak", "f/1x", "f/bz"}) {
    MakeFolders(At("f"));
    WriteFile(At(file), "x");
  }
  struct Case {
    const char* filter;
    TextArray expected;
  } cases[] = {
      {"*.txt", {At("f/a.txt")}},
      {"#*", {At("f/1x")}},
      {"[!a-c]*", {At("f/1x")}},
      {"[a", {}},
  };
  // "*.txt" minds case and so leaves out a.TXT, "#" matches one digit, and "[!a-c]*" drops bz
  // along with the names in a. A bracket that is never closed matches nothing.
  for (const auto& c : cases) {
    TextArray r;
    EXPECT_EQ(io.EnumFile(At("f"), r, False, c.filter), static_cast<std::int32_t>(c.expected.size())) << c.filter;
    EXPECT_EQ(r, c.expected) << c.filter;
  }
  TextArray r;
  // As no name matches, the list is not even filled up to the starting index 2.
  EXPECT_EQ(io.EnumFile(At("top"), r, True, "[a", 2), 2);
  EXPECT_TRUE(r.empty());
}

TEST_F(EnumFile, AFolderThatCannotBeListedIsSkippedWithItsSubtree) {
  // Static for the sake of the lambda below, which cannot capture.
  static std::string refused;
  refused = At("top/sub1");
  SystemCallOverride calls;
  calls.Table().open = [](const char* path, int flags, mode_t mode) {
    // Just this one path fails. Its subfolder "deep" is lost with it, which leaves two of the four
    // files.
    if (refused == path) {
      errno = EACCES;
      return -1;
    }
    return fileio::posix::HostSystemCalls().open(path, flags, mode);
  };
  TextArray r;
  EXPECT_EQ(io.EnumFile(At("top"), r, True), 2);
  EXPECT_EQ(r, (TextArray{At("top/a.txt"), At("top/sub2/d.txt")}));
}

TEST_F(EnumFile, AnUnreadableFolderIsSkippedForAnUnprivilegedUser) {
  ::chmod(At("top/sub1").c_str(), 0);
  // Mode bits do not hold root back, so the walk has to run as an unprivileged user; the verdict
  // comes back as a status, 0 for success.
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
  // This link leads from sub2 back to top, so a walk that followed it would go round in circles.
  ASSERT_EQ(::symlink("..", At("top/sub2/loop").c_str()), 0);
  ASSERT_EQ(::symlink("a.txt", At("top/z-link.txt").c_str()), 0);
  TextArray r;
  // The four files and z-link.txt: a link to a file is listed under its own name, though links to
  // folders are not entered.
  EXPECT_EQ(io.EnumFile(At("top"), r, True), 5);
  EXPECT_EQ(r, (TextArray{At("top/a.txt"), At("top/z-link.txt"), At("top/sub1/b.txt"), At("top/sub1/deep/c.txt"),
                          At("top/sub2/d.txt")}));
}

}  // namespace
