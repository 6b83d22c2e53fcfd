// The further file and folder operations of FileIOC, on real temporary folders. Permission
// failures rest on the mode-bit rule (which holds for root), on an unprivileged child, or on the
// system-call table, so they hold when the tests run as root.
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "fileio/FileIOC.h"
#include "fileio/FileSystemObject.h"
#include "tests/files/posix/SystemCallOverride.h"
#include "tests/support/TestSupport.h"
#include "tests/support/posix/Acl.h"
#include "tests/support/posix/Unprivileged.h"

using fileio::False;
using fileio::FileIOC;
using fileio::True;
using fileio::Truth;
using files::posix::HostSystemCalls;
using namespace testing_support;

namespace {

std::string Text(const std::string& path) { return Content(path); }

std::string LinkTarget(const std::string& path) {
  char target[4096];
  ssize_t got = ::readlink(path.c_str(), target, sizeof target);
  return got < 0 ? std::string() : std::string(target, static_cast<std::size_t>(got));
}

bool IsLink(const std::string& path) {
  struct stat status;
  return ::lstat(path.c_str(), &status) == 0 && S_ISLNK(status.st_mode);
}

// Writes the file, its folders made first.
void WriteInTree(const std::string& path, const std::string& text) {
  MakeFolders(path.substr(0, path.rfind('/')));
  WriteFile(path, text);
}

unsigned ModeOf(const std::string& path) {
  struct stat status;
  return ::lstat(path.c_str(), &status) == 0 ? status.st_mode & 07777 : ~0u;
}

constexpr std::time_t kLongAgo = 981158400;  // 2001-02-03

void SetModificationTime(const std::string& path, std::time_t when) {
  const struct timespec times[2] = {{0, UTIME_OMIT}, {when, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

std::time_t ModificationTime(const std::string& path) {
  struct stat status;
  return ::lstat(path.c_str(), &status) == 0 ? status.st_mtim.tv_sec : 0;
}

// A rename from one path to another fails as if the two were on different file systems (EXDEV);
// one inside an open folder, as a removal makes, is the host's.
int RenameAsIfAcrossFileSystems(int from_folder, const char* from, int to_folder, const char* to, unsigned flags) {
  if (from_folder == AT_FDCWD) {
    errno = EXDEV;
    return -1;
  }
  return HostSystemCalls().renameat2(from_folder, from, to_folder, to, flags);
}

class FileIOCFiles : public TempFolderTest {
 protected:
  FileIOC io;
};

TEST_F(FileIOCFiles, CopyAndMoveOfAFileOntoItselfDeleteNothing) {
  WriteFile(At("a"), "keep");
  ASSERT_EQ(::symlink("a", At("link-to-a").c_str()), 0);
  ASSERT_EQ(::link(At("a").c_str(), At("hard").c_str()), 0);
  for (const auto& destination : {At("a"), Root() + "/./a", At("hard")}) {
    for (Truth force : {False, True}) {
      EXPECT_EQ(io.CopyFile(At("a"), destination, True, force), False) << destination;
      EXPECT_EQ(io.MoveFile(At("a"), destination, True, force), False) << destination;
    }
  }
  // A link's source is what it names: deleting that first would leave the link dangling.
  EXPECT_EQ(io.CopyFile(At("link-to-a"), At("a")), False);
  EXPECT_EQ(io.MoveFile(At("link-to-a"), At("a")), False);
  EXPECT_EQ(io.CopyFile(At("a"), Root() + "/"), False);  // into its own folder, under its own name
  EXPECT_EQ(Text(At("a")), "keep");
  EXPECT_EQ(LinkTarget(At("link-to-a")), "a");
}

TEST_F(FileIOCFiles, CopyFileIntoAFolderAndThroughLinks) {
  WriteFile(At("a.txt"), "abc");
  MakeFolders(At("into"));
  EXPECT_EQ(io.CopyFile(At("a.txt"), At("into/")), True);
  EXPECT_EQ(Text(At("into/a.txt")), "abc");
  EXPECT_EQ(io.CopyFile(At("a.txt"), At("into")), False);  // a folder is never replaced
  EXPECT_TRUE(io.FolderExists(At("into")));

  // A link as source gives the content it names; a link as destination is replaced, not written
  // through.
  WriteFile(At("outside"), "untouched");
  ASSERT_EQ(::symlink("a.txt", At("link-source").c_str()), 0);
  ASSERT_EQ(::symlink(At("outside").c_str(), At("link-target").c_str()), 0);
  EXPECT_EQ(io.CopyFile(At("link-source"), At("copy")), True);
  EXPECT_FALSE(IsLink(At("copy")));
  EXPECT_EQ(Text(At("copy")), "abc");
  EXPECT_EQ(io.CopyFile(At("a.txt"), At("link-target")), True);
  EXPECT_FALSE(IsLink(At("link-target")));
  EXPECT_EQ(Text(At("outside")), "untouched");

  EXPECT_EQ(io.CopyFile(At("missing"), At("x")), False);
  EXPECT_FALSE(Exists(At("x")));
}

TEST_F(FileIOCFiles, CopyFileKeepsTheReadOnlyBitOfItsSource) {
  WriteFile(At("ro"), "x");
  MakeReadOnly(At("ro"));
  EXPECT_EQ(io.CopyFile(At("ro"), At("copy")), True);
  EXPECT_EQ(io.FileWritable(At("copy")), False);
}

// A copy follows the conversion's rule: the ACL goes with it; where the copy's file system cannot
// hold it, the mode's group bits (the ACL's mask) would open the copy to the whole owning group,
// so it gets no group or other bits.
TEST_F(FileIOCFiles, CopyFileCarriesTheAclOrLeavesTheCopyToItsOwner) {
  WriteFile(At("a"), "secret");
  const std::string acl = PrivateAcl();
  if (::setxattr(At("a").c_str(), kAccessAclAttribute, acl.data(), acl.size(), 0) != 0) {
    GTEST_SKIP() << "the file system holds no ACLs";
  }
  ASSERT_EQ(ModeOf(At("a")), 0640u);
  EXPECT_EQ(io.CopyFile(At("a"), At("copy")), True);
  EXPECT_EQ(AccessAclOf(At("copy")), acl);
  EXPECT_EQ(ModeOf(At("copy")), 0640u);
  {
    SystemCallOverride calls;
    calls.Table().fsetxattr = [](int, const char*, const void*, size_t, int) {
      errno = EOPNOTSUPP;
      return -1;
    };
    EXPECT_EQ(io.CopyFile(At("a"), At("no-acl-here")), True);
  }
  EXPECT_EQ(AccessAclOf(At("no-acl-here")), "");
  EXPECT_EQ(ModeOf(At("no-acl-here")), 0600u);
  EXPECT_EQ(Text(At("no-acl-here")), "secret");
}

// A copy keeps the permission bits and the modification time of every file, link and folder, a
// read-only folder's too (it is filled first and given its bits after).
TEST_F(FileIOCFiles, CopiesKeepTheModeAndModificationTimeOfFilesAndFolders) {
  WriteInTree(At("tree/ro/f.txt"), "f");
  ASSERT_EQ(::symlink("f.txt", At("tree/ro/link").c_str()), 0);
  ASSERT_EQ(::chmod(At("tree/ro/f.txt").c_str(), 0604), 0);
  ASSERT_EQ(::chmod(At("tree/ro").c_str(), 0551), 0);
  ASSERT_EQ(::chmod(At("tree").c_str(), 0750), 0);
  for (const char* item : {"tree/ro/f.txt", "tree/ro/link", "tree/ro", "tree"}) SetModificationTime(At(item), kLongAgo);
  EXPECT_EQ(io.CopyFolder(At("tree"), At("copy")), True);
  EXPECT_EQ(io.CopyFile(At("tree/ro/f.txt"), At("f.txt")), True);
  for (const auto& [item, mode] : std::vector<std::pair<std::string, unsigned>>{
           {"copy/ro/f.txt", 0604}, {"copy/ro/link", 0777}, {"copy/ro", 0551}, {"copy", 0750}, {"f.txt", 0604}}) {
    SCOPED_TRACE(item);
    EXPECT_EQ(ModeOf(At(item)), mode);
    EXPECT_EQ(ModificationTime(At(item)), kLongAgo);
  }
  ::chmod(At("copy/ro").c_str(), 0755);  // for the clean-up
  ::chmod(At("tree/ro").c_str(), 0755);
}

TEST_F(FileIOCFiles, AFailedCopyLeavesNoPartialFile) {
  WriteFile(At("a"), std::string(3 << 20, 'x'));
  SystemCallOverride calls;
  static int writes;
  writes = 0;
  calls.Table().pwrite = [](int handle, const void* data, size_t length, off_t offset) -> ssize_t {
    if (++writes == 2) {
      errno = ENOSPC;
      return -1;
    }
    return HostSystemCalls().pwrite(handle, data, length, offset);
  };
  EXPECT_EQ(io.CopyFile(At("a"), At("b")), False);
  EXPECT_FALSE(Exists(At("b")));
}

TEST_F(FileIOCFiles, MoveFileNeverReplacesAndMovesALinkAsItself) {
  WriteFile(At("a"), "a");
  WriteFile(At("b"), "b");
  ASSERT_EQ(::symlink("a", At("link").c_str()), 0);
  EXPECT_EQ(io.MoveFile(At("a"), At("b"), False), False);
  EXPECT_EQ(Text(At("a")), "a");
  EXPECT_EQ(Text(At("b")), "b");

  MakeFolders(At("folder"));
  EXPECT_EQ(io.MoveFile(At("link"), At("folder/")), True);
  EXPECT_EQ(LinkTarget(At("folder/link")), "a");
  EXPECT_EQ(Text(At("a")), "a");
  EXPECT_EQ(io.MoveFile(At("folder"), At("other")), False);  // a folder is no file
  EXPECT_EQ(io.MoveFile(At("missing"), At("other")), False);
}

// --- CreateFolder and DeleteFolder.

class Folders : public TempFolderTest {
 protected:
  void SetUp() override {
    TempFolderTest::SetUp();
    MakeFolders(At("outside"));
    WriteFile(At("outside/keep.txt"), "keep");
    LayTree();
  }
  // The tree: two files, links out of it, to a file outside, and to its own parent folder.
  void LayTree() {
    MakeFolders(At("tree/sub/deep"));
    WriteFile(At("tree/a.txt"), "a");
    WriteFile(At("tree/sub/deep/b.txt"), "b");
    ASSERT_EQ(::symlink(At("outside").c_str(), At("tree/to-outside").c_str()), 0);
    ASSERT_EQ(::symlink(At("outside/keep.txt").c_str(), At("tree/sub/to-file").c_str()), 0);
    ASSERT_EQ(::symlink("..", At("tree/sub/loop").c_str()), 0);
  }
  // That `copy` holds exactly what the fixture's tree holds: the same files with the same
  // contents and the same links with the same targets.
  void ExpectCopyOfTree(const std::string& copy) {
    static const std::vector<std::string> names = {"a.txt",    "sub",         "sub/deep",  "sub/deep/b.txt",
                                                   "sub/loop", "sub/to-file", "to-outside"};
    static const std::vector<std::string> links = {"sub/loop", "sub/to-file", "to-outside"};
    static const std::vector<std::pair<std::string, std::string>> files = {{"a.txt", "a"}, {"sub/deep/b.txt", "b"}};
    EXPECT_EQ(ListTree(copy).size(), names.size()) << copy;
    for (const auto& name : names) EXPECT_TRUE(Exists(copy + "/" + name)) << copy << " " << name;
    for (const auto& link : links) {
      EXPECT_TRUE(IsLink(copy + "/" + link)) << link;
      EXPECT_EQ(LinkTarget(copy + "/" + link), LinkTarget(At("tree/" + link))) << link;
    }
    for (const auto& [file, content] : files) EXPECT_EQ(Text(copy + "/" + file), content) << file;
  }
  void ExpectOutsideUntouched() {
    EXPECT_EQ(ListTree(At("outside")), std::vector<std::string>{"keep.txt"});
    EXPECT_EQ(Text(At("outside/keep.txt")), "keep");
  }
  FileIOC io;
};

TEST_F(Folders, CreateFolderReplacesAnExistingFolderOnlyWithOverwrite) {
  EXPECT_EQ(io.CreateFolder(At("tree/"), False), False);
  EXPECT_EQ(Text(At("tree/a.txt")), "a");
  EXPECT_EQ(io.CreateFolder(At("tree/")), True);
  EXPECT_TRUE(io.FolderExists(At("tree")));
  EXPECT_TRUE(ListTree(At("tree")).empty());
  ExpectOutsideUntouched();

  EXPECT_EQ(io.CreateFolder(At("new")), True);
  EXPECT_TRUE(io.FolderExists(At("new")));
  EXPECT_EQ(io.CreateFolder(At("missing/new")), False);
  WriteFile(At("file"), "x");
  EXPECT_EQ(io.CreateFolder(At("file")), False);
  EXPECT_EQ(Text(At("file")), "x");
}

TEST_F(Folders, DeleteFolderRemovesLinksNeverWhatTheyName) {
  EXPECT_EQ(io.DeleteFolder(At("tree/")), True);
  EXPECT_FALSE(Exists(At("tree")));
  ExpectOutsideUntouched();
  EXPECT_EQ(io.DeleteFolder(At("tree")), True);              // no such folder: nothing to do
  EXPECT_EQ(io.DeleteFolder(At("outside/keep.txt")), True);  // a file is no folder
  EXPECT_TRUE(Exists(At("outside/keep.txt")));
}

TEST_F(Folders, DeleteFolderOfALinkRemovesTheLinkAlone) {
  ASSERT_EQ(::symlink(At("outside").c_str(), At("link").c_str()), 0);
  EXPECT_EQ(io.DeleteFolder(At("link")), True);
  EXPECT_FALSE(Exists(At("link")));
  ExpectOutsideUntouched();
}

TEST_F(Folders, AReadOnlyItemStopsDeleteFolderBeforeAnythingGoesUnlessForced) {
  for (const char* read_only : {"tree/sub/deep/b.txt", "tree/sub/deep", "tree"}) {
    SCOPED_TRACE(read_only);
    auto before = ListTree(At("tree"));
    ASSERT_EQ(::chmod(At(read_only).c_str(), 0555), 0);
    EXPECT_EQ(io.DeleteFolder(At("tree")), False);
    EXPECT_EQ(io.CreateFolder(At("tree")), False);
    EXPECT_EQ(ListTree(At("tree")), before);
    ASSERT_EQ(::chmod(At(read_only).c_str(), 0755), 0);
  }
  ASSERT_EQ(::chmod(At("tree/sub/deep").c_str(), 0555), 0);
  EXPECT_EQ(io.DeleteFolder(At("tree"), True), True);
  EXPECT_FALSE(Exists(At("tree")));
  ExpectOutsideUntouched();
}

TEST_F(Folders, ForceDeletesReadOnlyFoldersForAnUnprivilegedOwner) {
  ASSERT_EQ(::chmod(At("outside").c_str(), 0555), 0);  // not removable by the child
  for (auto path : {"tree", "tree/sub", "tree/sub/deep", "tree/a.txt", "tree/sub/deep/b.txt"}) {
    ASSERT_EQ(::lchown(At(path).c_str(), UnprivilegedUid(), UnprivilegedGid()), 0);
  }
  ASSERT_EQ(::chmod(At("tree/sub").c_str(), 0555), 0);
  ASSERT_EQ(::chmod(At("tree/sub/deep").c_str(), 0555), 0);
  int status = RunUnprivileged([&] {
    FileIOC unprivileged;
    if (unprivileged.DeleteFolder(At("tree")) != False) return 1;
    return unprivileged.DeleteFolder(At("tree"), True) == True ? 0 : 2;
  });
  EXPECT_EQ(status, 0);
  EXPECT_FALSE(Exists(At("tree")));
  ::chmod(At("outside").c_str(), 0755);
  ExpectOutsideUntouched();
}

// Another process removing items of the tree while DeleteFolder walks it: what is gone by the time
// the walk reaches it (its status, its opening as a folder, its unlink) counts as deleted.
TEST_F(Folders, DeleteFolderCountsWhatVanishesDuringTheWalkAsDeleted) {
  enum class Stage { Status, Open, Unlink };
  static Stage stage;
  static const char* gone;
  // Removes the fixture's `name` in `folder` with what it holds (deep holds b.txt) by the host's
  // own calls, the first time the walk's call of `at` names it.
  static auto vanish = [](Stage at, int folder, const char* name) {
    if (at != stage || gone == nullptr || std::strcmp(name, gone) != 0) return;
    gone = nullptr;
    if (HostSystemCalls().unlinkat(folder, name, 0) == 0) return;
    HostSystemCalls().unlinkat(folder, (std::string(name) + "/b.txt").c_str(), 0);
    HostSystemCalls().unlinkat(folder, name, AT_REMOVEDIR);
  };
  const struct {
    Stage stage;
    const char* item;
  } cases[] = {{Stage::Status, "b.txt"}, {Stage::Open, "deep"}, {Stage::Unlink, "a.txt"}, {Stage::Unlink, "deep"}};
  for (const auto& vanishing : cases) {
    SCOPED_TRACE(vanishing.item);
    MakeFolders(At("tree/sub/deep"));
    WriteFile(At("tree/sub/deep/b.txt"), "b");
    WriteFile(At("tree/a.txt"), "a");
    stage = vanishing.stage;
    gone = vanishing.item;
    SystemCallOverride calls;
    calls.Table().fstatat = [](int folder, const char* name, struct stat* status, int flags) {
      vanish(Stage::Status, folder, name);
      return HostSystemCalls().fstatat(folder, name, status, flags);
    };
    calls.Table().openat = [](int folder, const char* name, int flags, mode_t mode) {
      if ((flags & O_DIRECTORY) != 0) vanish(Stage::Open, folder, name);
      return HostSystemCalls().openat(folder, name, flags, mode);
    };
    calls.Table().unlinkat = [](int folder, const char* name, int flags) {
      vanish(Stage::Unlink, folder, name);
      return HostSystemCalls().unlinkat(folder, name, flags);
    };
    EXPECT_EQ(io.DeleteFolder(At("tree")), True);
    EXPECT_EQ(gone, nullptr);  // it did vanish
    EXPECT_FALSE(Exists(At("tree")));
    ExpectOutsideUntouched();
  }
}

TEST_F(Folders, DeleteFolderRefusesTheRootOfAFileSystem) {
  // /proc is a mount point: emptying it is refused before anything is tried.
  ASSERT_TRUE(io.DriveExists("/proc"));
  EXPECT_EQ(io.DeleteFolder("/proc", True), False);
  EXPECT_TRUE(Exists("/proc/self"));
  EXPECT_EQ(io.DeleteFolder(Root() + "/tree/.."), False);
  EXPECT_TRUE(Exists(At("tree/a.txt")));
}

// --- CopyFolder and MoveFolder.

TEST_F(Folders, CopyFolderCopiesLinksAsLinks) {
  EXPECT_EQ(io.CopyFolder(At("tree/"), At("copy")), True);
  ExpectCopyOfTree(At("copy"));
  ExpectOutsideUntouched();

  MakeFolders(At("into"));
  EXPECT_EQ(io.CopyFolder(At("tree"), At("into/")), True);
  ExpectCopyOfTree(At("into/tree"));
  ASSERT_EQ(::mkfifo(At("tree/sub/pipe").c_str(), 0644), 0);
  EXPECT_EQ(io.CopyFolder(At("tree"), At("with-pipe")), False);  // a FIFO is not copied
  EXPECT_EQ(io.CopyFolder(At("missing"), At("x")), False);
  EXPECT_EQ(io.CopyFolder(At("tree/a.txt"), At("x")), False);
  EXPECT_FALSE(Exists(At("x")));
}

// A failure of the host inside a tree, where an entry is visited or a folder is left, ends the
// walk there: the file-system object raises it with the host's number, and nothing of the walk
// runs after it (no further call of the kind that failed).
TEST_F(Folders, AFailureInsideATreeEndsTheWalkWithTheHostsNumber) {
  enum class Kind { Open, Unlink, MakeFolder, Link };
  // The call of `kind` that names `name` fails with `code`; `after` counts the calls of that kind
  // made after it.
  static struct {
    Kind kind;
    const char* name;
    int code;
    bool failed;
    int after;
  } fault;
  static auto fails = [](Kind kind, const char* name) {
    if (kind != fault.kind) return false;
    if (fault.failed) {
      ++fault.after;
      return false;
    }
    fault.failed = std::strcmp(name, fault.name) == 0;
    if (fault.failed) errno = fault.code;
    return fault.failed;
  };
  enum class Operation { Delete, Copy };
  const struct {
    Operation operation;
    Kind kind;
    const char* name;
    int code;
    std::vector<const char*> there;   // what stays, or is copied
    std::vector<const char*> absent;  // what is removed, or not copied
  } cases[] = {
      // Deletion: the check before it, the removal of a file, the removal of an emptied folder.
      {Operation::Delete, Kind::Open, "deep", EMFILE, {"tree/a.txt", "tree/sub/deep/b.txt"}, {}},
      {Operation::Delete, Kind::Unlink, "b.txt", EIO, {"tree/sub/deep/b.txt"}, {}},
      {Operation::Delete, Kind::Unlink, "deep", EBUSY, {"tree/sub/deep"}, {"tree/sub/deep/b.txt"}},
      // Copy: a file's source, a folder, a link.
      {Operation::Copy, Kind::Open, "b.txt", EACCES, {"copy/sub/deep"}, {"copy/sub/deep/b.txt"}},
      {Operation::Copy, Kind::MakeFolder, "deep", EDQUOT, {"copy/sub"}, {"copy/sub/deep"}},
      {Operation::Copy, Kind::Link, "loop", ENOSPC, {"copy/sub"}, {"copy/sub/loop"}},
  };
  auto object = fileio::CreateFileSystemObject();
  for (const auto& failing : cases) {
    SCOPED_TRACE(std::string(failing.name) + ": " + std::strerror(failing.code));
    fault = {failing.kind, failing.name, failing.code, false, 0};
    int raised = 0;
    {
      SystemCallOverride calls;
      calls.Table().openat = [](int folder, const char* name, int flags, mode_t mode) {
        return fails(Kind::Open, name) ? -1 : HostSystemCalls().openat(folder, name, flags, mode);
      };
      calls.Table().unlinkat = [](int folder, const char* name, int flags) {
        return fails(Kind::Unlink, name) ? -1 : HostSystemCalls().unlinkat(folder, name, flags);
      };
      calls.Table().mkdirat = [](int folder, const char* name, mode_t mode) {
        return fails(Kind::MakeFolder, name) ? -1 : HostSystemCalls().mkdirat(folder, name, mode);
      };
      calls.Table().symlinkat = [](const char* target, int folder, const char* name) {
        return fails(Kind::Link, name) ? -1 : HostSystemCalls().symlinkat(target, folder, name);
      };
      try {
        if (failing.operation == Operation::Delete) object->DeleteFolder(At("tree"), /*force=*/true);
        else object->CopyFolder(At("tree"), At("copy"), /*overwrite=*/false);
      } catch (const fileio::PlatformError& error) {
        raised = error.code();
      }
    }
    EXPECT_TRUE(fault.failed);
    EXPECT_EQ(raised, failing.code);
    EXPECT_EQ(fault.after, 0);
    for (const char* item : failing.there) EXPECT_TRUE(Exists(At(item))) << item;
    for (const char* item : failing.absent) EXPECT_FALSE(Exists(At(item))) << item;
    ExpectOutsideUntouched();
    // The fixture's tree again, for the next case.
    std::filesystem::remove_all(PathOf(At("tree")));
    std::filesystem::remove_all(PathOf(At("copy")));
    LayTree();
  }
}

TEST_F(Folders, CopyFolderIntoItselfIsRefused) {
  auto before = ListTree(At("tree"));
  for (const auto& destination : {At("tree/sub/copy"), At("tree/"), At("tree"), At("tree/to-outside/../tree/x")}) {
    EXPECT_EQ(io.CopyFolder(At("tree"), destination), False) << destination;
  }
  ASSERT_EQ(::symlink(At("tree").c_str(), At("link-to-tree").c_str()), 0);
  EXPECT_EQ(io.CopyFolder(At("tree"), At("link-to-tree/sub/")), False);
  EXPECT_EQ(ListTree(At("tree")), before);
}

TEST_F(Folders, CopyFolderOverAnExistingFolder) {
  MakeFolders(At("copy/sub"));
  WriteFile(At("copy/a.txt"), "old");
  WriteFile(At("copy/extra.txt"), "extra");
  // Without overwrite nothing that is in the way is touched.
  EXPECT_EQ(io.CopyFolder(At("tree"), At("copy"), False), False);
  EXPECT_EQ(Text(At("copy/a.txt")), "old");
  // With it the trees are merged: same names replaced, others kept.
  EXPECT_EQ(io.CopyFolder(At("tree"), At("copy")), True);
  EXPECT_EQ(Text(At("copy/a.txt")), "a");
  EXPECT_EQ(Text(At("copy/extra.txt")), "extra");
  EXPECT_EQ(Text(At("copy/sub/deep/b.txt")), "b");
}

TEST_F(Folders, CopyFolderNeverWritesThroughALinkInTheDestination) {
  MakeFolders(At("copy"));
  ASSERT_EQ(::symlink(At("outside").c_str(), At("copy/sub").c_str()), 0);
  ASSERT_EQ(::symlink(At("outside/keep.txt").c_str(), At("copy/a.txt").c_str()), 0);
  EXPECT_EQ(io.CopyFolder(At("tree"), At("copy")), True);
  EXPECT_FALSE(IsLink(At("copy/sub")));
  EXPECT_EQ(Text(At("copy/sub/deep/b.txt")), "b");
  EXPECT_EQ(Text(At("copy/a.txt")), "a");
  ExpectOutsideUntouched();
}

TEST_F(Folders, MoveFolderIgnoresOverWriteFolders) {
  for (Truth overwrite : {True, False}) {
    SCOPED_TRACE(overwrite);
    EXPECT_EQ(io.MoveFolder(At("tree"), At("outside"), overwrite), False);
    ExpectOutsideUntouched();
    EXPECT_EQ(io.MoveFolder(At("tree/"), At("moved"), overwrite), True);
    EXPECT_EQ(Text(At("moved/a.txt")), "a");
    EXPECT_EQ(io.MoveFolder(At("moved"), At("tree"), overwrite), True);
  }
  EXPECT_EQ(io.MoveFolder(At("tree"), At("tree/sub/inside")), False);
  EXPECT_EQ(io.MoveFolder(At("tree/a.txt"), At("x")), False);
  EXPECT_TRUE(Exists(At("tree/a.txt")));
}

// Where the host cannot rename (another file system), the item is copied and then removed.
TEST_F(Folders, MovesAcrossFileSystems) {
  SystemCallOverride calls;
  calls.Table().renameat2 = RenameAsIfAcrossFileSystems;
  EXPECT_EQ(io.CopyFolder(At("tree"), At("expected")), True);
  EXPECT_EQ(io.MoveFolder(At("expected"), At("moved")), True);
  EXPECT_FALSE(Exists(At("expected")));
  ExpectCopyOfTree(At("moved"));
  ExpectOutsideUntouched();

  EXPECT_EQ(io.MoveFile(At("moved/a.txt"), At("a.txt")), True);
  EXPECT_EQ(Text(At("a.txt")), "a");
  EXPECT_FALSE(Exists(At("moved/a.txt")));
  EXPECT_EQ(io.MoveFile(At("a.txt"), At("outside/keep.txt"), False), False);
  EXPECT_EQ(io.MoveFolder(At("moved"), At("outside")), False);
  ExpectOutsideUntouched();
  EXPECT_TRUE(Exists(At("a.txt")));
}

// A tree deeper than the path limit: no full path reaches its bottom, so only walks relative to
// open folders get there. The test makes and reads it that way too, from `top` down.
constexpr int kBeyondPathLevels = 2100;  // "dd/" each: 6,300 bytes, beyond PATH_MAX (4,096)

// The deepest folder of the chain of "dd" folders at `top`, opened level by level (made first with
// `make`); -1 when a level is missing.
int ChainBottom(const std::string& top, bool make) {
  if (make && ::mkdir(top.c_str(), 0755) != 0) return -1;
  int folder = ::open(top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  for (int level = 0; folder >= 0 && level < kBeyondPathLevels; ++level) {
    int below = make && ::mkdirat(folder, "dd", 0755) != 0
                    ? -1
                    : ::openat(folder, "dd", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    ::close(folder);
    folder = below;
  }
  return folder;
}

bool MakeChain(const std::string& top) {
  int folder = ChainBottom(top, /*make=*/true);
  if (folder < 0) return false;
  int file = ::openat(folder, "f.txt", O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  ::close(folder);
  return file >= 0 && ::close(file) == 0;
}

bool ChainHasItsFile(const std::string& top) {
  int folder = ChainBottom(top, /*make=*/false);
  if (folder < 0) return false;
  struct stat status;
  bool found = ::fstatat(folder, "f.txt", &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(status.st_mode);
  ::close(folder);
  return found;
}

// Every tree operation, on a small stack, on a tree deeper than the path limit: what is reached
// relative to open folders succeeds; EnumFile hands back the paths that can be named.
TEST_F(FileIOCFiles, TreesDeeperThanThePathLimit) {
  ASSERT_TRUE(MakeChain(At("top")));
  WriteFile(At("top/a.txt"), "a");
  struct {
    std::int32_t listed = -1;
    Truth copy = False, move = False, recreate = False, removed = False;
  } got;
  ASSERT_TRUE(RunOnStackOf(256 * 1024, [&] {
    fileio::TextArray files;
    got.listed = io.EnumFile(At("top"), files, True);
    got.copy = io.CopyFolder(At("top"), At("copy"));
    SystemCallOverride calls;  // another file system: the move copies and then removes
    calls.Table().renameat2 = RenameAsIfAcrossFileSystems;
    got.move = io.MoveFolder(At("copy"), At("moved"));
    got.recreate = io.CreateFolder(At("moved"));
    got.removed = io.DeleteFolder(At("top"));
  }));
  EXPECT_EQ(got.listed, 1);  // top/a.txt; the deepest file has no path
  EXPECT_EQ(got.copy, True);
  EXPECT_EQ(got.move, True);
  EXPECT_EQ(got.recreate, True);
  EXPECT_EQ(got.removed, True);
  EXPECT_EQ(ListTree(Root()), std::vector<std::string>{"moved"});
}

TEST_F(FileIOCFiles, ACopyOfATreeDeeperThanThePathLimitIsWhole) {
  ASSERT_TRUE(MakeChain(At("top")));
  ASSERT_EQ(io.CopyFolder(At("top"), At("copy")), True);
  EXPECT_TRUE(ChainHasItsFile(At("copy")));
  EXPECT_TRUE(ChainHasItsFile(At("top")));
}

// A file system without the no-replace rename: a file is moved by a new link, which never
// replaces either.
TEST_F(FileIOCFiles, MoveFileWithoutTheNoReplaceRename) {
  SystemCallOverride calls;
  calls.Table().renameat2 = [](int, const char*, int, const char*, unsigned) {
    errno = EINVAL;
    return -1;
  };
  WriteFile(At("a"), "a");
  WriteFile(At("b"), "b");
  EXPECT_EQ(io.MoveFile(At("a"), At("b"), False), False);
  EXPECT_EQ(Text(At("b")), "b");
  EXPECT_EQ(io.MoveFile(At("a"), At("c")), True);
  EXPECT_EQ(Text(At("c")), "a");
  EXPECT_FALSE(Exists(At("a")));
}

// --- Moves between two real file systems: the temporary folder's and a tmpfs mounted beside it
// in a mount namespace of the test's own, which goes with the test's process. Where nothing can
// be mounted (no privilege), the cases are skipped.

class TwoFileSystems : public TempFolderTest {
 protected:
  void SetUp() override {
    TempFolderTest::SetUp();
    other_ = At("other");
    MakeFolders(other_);
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("tmpfs", other_.c_str(), "tmpfs", 0, "size=64m,mode=0755") != 0) {
      GTEST_SKIP() << "no file system can be mounted here: " << std::strerror(errno);
    }
    mounted_ = true;
  }
  void TearDown() override {
    if (mounted_) ::umount2(other_.c_str(), MNT_DETACH);
    TempFolderTest::TearDown();
  }
  // A path on the other file system.
  std::string Other(const std::string& relative) const { return other_ + "/" + relative; }

  FileIOC io;

 private:
  std::string other_;
  bool mounted_ = false;
};

// A file saved into the source while the move is under way, after its folder was copied, and a
// file changed after it was copied, stay in the source (the move then fails); only what was
// copied, as it was copied, is removed.
TEST_F(TwoFileSystems, AMoveRemovesOnlyWhatItCopied) {
  WriteInTree(At("src/a/x.txt"), "x");
  WriteInTree(At("src/b/x.txt"), "x");
  WriteInTree(At("src/c.txt"), "c");
  // The folders are copied in the order they are listed: when the second is made, the first is
  // copied whole.
  static std::string source, first;
  source = At("src");
  first.clear();
  SystemCallOverride calls;
  calls.Table().mkdirat = [](int folder, const char* name, mode_t mode) {
    if (std::string(name) == "a" || std::string(name) == "b") {
      if (first.empty()) {
        first = name;
      } else {
        WriteFile(source + "/" + first + "/new.txt", "new");
        WriteFile(source + "/" + first + "/x.txt", "edited");
      }
    }
    return HostSystemCalls().mkdirat(folder, name, mode);
  };
  EXPECT_EQ(io.MoveFolder(At("src"), Other("moved")), False);
  ASSERT_FALSE(first.empty());
  EXPECT_EQ(ListTree(At("src")), (std::vector<std::string>{first, first + "/new.txt", first + "/x.txt"}));
  EXPECT_EQ(Text(At("src/" + first + "/new.txt")), "new");
  EXPECT_EQ(Text(At("src/" + first + "/x.txt")), "edited");
  EXPECT_EQ(ListTree(Other("moved")), (std::vector<std::string>{"a", "a/x.txt", "b", "b/x.txt", "c.txt"}));
  EXPECT_EQ(Text(Other("moved/" + first + "/x.txt")), "x");

  calls.Table().mkdirat = HostSystemCalls().mkdirat;
  EXPECT_EQ(io.MoveFolder(At("src/" + first), Other("again")), True);  // nothing new meanwhile: all of it
  EXPECT_FALSE(Exists(At("src/" + first)));
  EXPECT_EQ(Text(Other("again/new.txt")), "new");
}

struct StatusNow {
  struct stat status {};
  explicit StatusNow(const std::string& path) { EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path; }
};

// A file saved over a copied file's name (written beside it, then renamed to it, as an editor
// saves) between the removal's look at the name and the removal itself stays: each entry is taken
// from its name before it is checked and removed.
TEST_F(TwoFileSystems, AFileSavedOverACopiedNameAtTheLastMomentStays) {
  WriteInTree(At("src/x.txt"), "x");
  static int looks;
  static dev_t source_device;
  looks = 0;
  source_device = StatusNow(At("src")).status.st_dev;
  SystemCallOverride calls;
  calls.Table().fstatat = [](int folder, const char* name, struct stat* status, int flags) {
    int result = HostSystemCalls().fstatat(folder, name, status, flags);
    struct stat in;
    if (std::string(name) == "x.txt" && ::fstat(folder, &in) == 0 && in.st_dev == source_device &&
        ++looks == 2) {  // in the source: the copy's look, then the removal's
      int saved = ::openat(folder, "x.txt.new", O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
      if (saved < 0 || ::write(saved, "saved", 5) != 5 || ::close(saved) != 0 ||
          ::renameat(folder, "x.txt.new", folder, "x.txt") != 0) {
        std::abort();
      }
    }
    return result;
  };
  EXPECT_EQ(io.MoveFolder(At("src"), Other("moved")), False);
  EXPECT_GE(looks, 2);
  EXPECT_EQ(ListTree(At("src")), std::vector<std::string>{"x.txt"});
  EXPECT_EQ(Text(At("src/x.txt")), "saved");
  EXPECT_FALSE(Exists(Other("moved")));  // nothing of the source went: the copy is taken back
}

// A move keeps what mv keeps: owner and group, mode (a read-only folder's too, and the set-ID
// bits), access and modification times (a link's too), ACL. Run as root, with nobody's files; the owner, nobody,
// can still read the moved file that only its owner could.
TEST_F(TwoFileSystems, AMoveKeepsOwnerModeTimesAndAcl) {
  if (::geteuid() != 0) GTEST_SKIP() << "the files must belong to another user";
  WriteInTree(At("src/ro/f.txt"), "nobody's");
  WriteInTree(At("src/run"), "#!/bin/sh\n");
  const std::string acl = PrivateAcl();
  ASSERT_EQ(::setxattr(At("src/ro/f.txt").c_str(), kAccessAclAttribute, acl.data(), acl.size(), 0), 0);
  ASSERT_EQ(::chmod(At("src/run").c_str(), 02750), 0);
  ASSERT_EQ(::chmod(At("src/ro").c_str(), 0550), 0);
  ASSERT_EQ(::symlink("ro/f.txt", At("src/link").c_str()), 0);
  for (const char* item : {"src/ro/f.txt", "src/run", "src/link", "src/ro", "src"}) {
    ASSERT_EQ(::lchown(At(item).c_str(), UnprivilegedUid(), UnprivilegedGid()), 0);
    const struct timespec times[2] = {{kLongAgo + 86400, 0}, {kLongAgo, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, At(item).c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
  }
  ::chmod(At("src/run").c_str(), 02750);  // chown cleared the set-group-ID bit
  EXPECT_EQ(io.MoveFolder(At("src"), Other("moved")), True);
  EXPECT_FALSE(Exists(At("src")));
  for (const auto& [item, mode] : std::vector<std::pair<std::string, unsigned>>{
           {"moved/ro/f.txt", 0640}, {"moved/run", 02750}, {"moved/link", 0777}, {"moved/ro", 0550}, {"moved", 0755}}) {
    SCOPED_TRACE(item);
    const struct stat status = StatusNow(Other(item)).status;
    EXPECT_EQ(status.st_mode & 07777, mode);
    EXPECT_EQ(status.st_uid, UnprivilegedUid());
    EXPECT_EQ(status.st_gid, UnprivilegedGid());
    EXPECT_EQ(status.st_mtim.tv_sec, kLongAgo);
    EXPECT_EQ(status.st_atim.tv_sec, kLongAgo + 86400);
  }
  EXPECT_EQ(AccessAclOf(Other("moved/ro/f.txt")), acl);
  const std::string moved = Other("moved/ro/f.txt");
  EXPECT_EQ(RunUnprivileged([&] { return Content(moved) == "nobody's" ? 0 : 1; }), 0);
  ::chmod(Other("moved/ro").c_str(), 0755);  // for the clean-up
}

// A chain of `levels` folders "d" at `top`, with a file at the bottom; the path of that file.
std::string MakeDeepChain(const std::string& top, int levels) {
  std::string path = top;
  for (int level = 0; level < levels; ++level) path += "/d";
  MakeFolders(path);
  WriteFile(path + "/f.txt", "deep");
  return path + "/f.txt";
}

// A move that fails while copying (a FIFO is not copied; no descriptor is left for the next
// level of a deep tree) takes back what it copied, so that a retry meets no destination in the
// way; the source is as it was.
TEST_F(TwoFileSystems, AFailedMoveLeavesNothingAtTheDestination) {
  WriteInTree(At("src/a.txt"), "a");
  WriteInTree(At("src/sub/b.txt"), "b");
  MakeFolders(At("src/zz"));
  ASSERT_EQ(::mkfifo(At("src/zz/fifo").c_str(), 0644), 0);
  MakeDeepChain(At("src/deep"), 40);
  const std::vector<std::string> before = ListTree(At("src"));
  EXPECT_EQ(io.MoveFolder(At("src"), Other("moved")), False);
  EXPECT_FALSE(Exists(Other("moved")));
  EXPECT_EQ(ListTree(At("src")), before);

  ::unlink(At("src/zz/fifo").c_str());
  {
    SystemCallOverride calls;
    static int folders_opened;
    folders_opened = 0;
    calls.Table().openat = [](int folder, const char* name, int flags, mode_t mode) {
      if ((flags & O_DIRECTORY) != 0 && ++folders_opened == 30) {
        errno = EMFILE;
        return -1;
      }
      return HostSystemCalls().openat(folder, name, flags, mode);
    };
    EXPECT_EQ(io.MoveFolder(At("src"), Other("moved")), False);
  }
  EXPECT_FALSE(Exists(Other("moved")));
  EXPECT_EQ(ListTree(At("src")).size(), before.size() - 1);

  EXPECT_EQ(io.MoveFolder(At("src"), Other("moved")), True);
  EXPECT_EQ(Content(Other("moved/sub/b.txt")), "b");
  EXPECT_FALSE(Exists(At("src")));
}

// A walk holds descriptors for every level: the tree operations raise the soft limit to the hard
// one, as the conversion's walk does, so a tree 600 levels deep moves under the usual soft limit
// of 1024.
TEST_F(TwoFileSystems, DeepTreesAndTheDescriptorLimit) {
  struct rlimit limit;
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
  if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max < 4096) GTEST_SKIP() << "the hard limit is too low";
  const std::string bottom = MakeDeepChain(At("src"), 600);
  const std::string moved_bottom = Other("moved") + bottom.substr(At("src").size());
  EXPECT_EQ(RunInChild([&] {
              struct rlimit usual = limit;
              usual.rlim_cur = 1024;
              if (::setrlimit(RLIMIT_NOFILE, &usual) != 0) return 2;
              FileIOC child_io;
              if (child_io.CopyFolder(At("src"), At("copy")) != True) return 3;
              if (child_io.DeleteFolder(At("copy")) != True) return 4;
              return child_io.MoveFolder(At("src"), Other("moved")) == True ? 0 : 5;
            }),
            0);
  EXPECT_EQ(Content(moved_bottom), "deep");
  EXPECT_FALSE(Exists(At("src")));
  EXPECT_FALSE(Exists(At("copy")));
}

// --- GetFile, drives.

TEST_F(FileIOCFiles, GetFileCreatesAMissingFile) {
  auto made = io.GetFile(At("new.txt"));
  ASSERT_TRUE(made);
  EXPECT_EQ(made->Name(), "new.txt");
  EXPECT_EQ(made->Path(), At("new.txt"));
  EXPECT_TRUE(ReadFile(At("new.txt")).empty());

  WriteFile(At("full.txt"), "kept");
  ASSERT_TRUE(io.GetFile(At("full.txt")));
  EXPECT_EQ(Text(At("full.txt")), "kept");

  EXPECT_FALSE(io.GetFile(At("missing/new.txt")));
  EXPECT_FALSE(Exists(At("missing")));
  MakeFolders(At("folder"));
  EXPECT_FALSE(io.GetFile(At("folder")));
}

TEST_F(FileIOCFiles, Drives) {
  auto drives = io.GetDrives();
  ASSERT_TRUE(drives);
  ASSERT_TRUE(drives->Item("/"));
  EXPECT_GT(drives->Count(), 0);
  for (const auto& spec : {"/", "/proc", "/proc/"}) EXPECT_EQ(io.DriveExists(spec), True) << spec;
  for (const auto& spec : {Root(), std::string(""), std::string("proc"), std::string("/proc//")}) {
    EXPECT_EQ(io.DriveExists(spec), False) << spec;
    EXPECT_FALSE(io.GetDrive(spec)) << spec;
  }
  auto root = io.GetDrive("/");
  ASSERT_TRUE(root);
  EXPECT_EQ(root->Path(), "/");
  EXPECT_FALSE(root->FileSystem().empty());
  EXPECT_GT(root->TotalSize(), 0);
  EXPECT_LE(root->FreeSpace(), root->TotalSize());
  EXPECT_LE(root->AvailableSpace(), root->FreeSpace());
  EXPECT_EQ(root->RootFolder()->Path(), "/");
  EXPECT_EQ(io.GetDrive("/proc")->FileSystem(), "proc");
}

TEST_F(FileIOCFiles, DrivesReadEscapedMountPoints) {
  static std::string table;
  table = At("mountinfo");
  WriteFile(table,
            "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
            "30 22 0:5 / /mnt/my\\040disk rw - vfat /dev/sdb1 rw\n"
            "31 22 0:6 / /mnt/tab\\011back\\134slash rw master:2 unbindable - tmpfs tmpfs rw\n"
            "32 30 0:7 / /mnt/my\\040disk rw - ntfs3 /dev/sdc1 rw\n"
            "garbage\n");
  SystemCallOverride calls;
  calls.Table().open = [](const char* path, int flags, mode_t mode) {
    if (std::string(path) == "/proc/self/mountinfo") path = table.c_str();
    return HostSystemCalls().open(path, flags, mode);
  };
  auto drives = io.GetDrives();
  ASSERT_TRUE(drives);
  std::vector<std::string> paths, types;
  for (const auto& drive : *drives) {
    paths.push_back(drive->Path());
    types.push_back(drive->FileSystem());
  }
  EXPECT_EQ(paths, (std::vector<std::string>{"/", "/mnt/my disk", "/mnt/tab\tback\\slash"}));
  EXPECT_EQ(types, (std::vector<std::string>{"ext4", "ntfs3", "tmpfs"}));  // the mount on top counts
  EXPECT_EQ(io.DriveExists("/mnt/my disk/"), True);
}

// --- Writability tests and the file length.

TEST_F(FileIOCFiles, FolderWritable) {
  MakeFolders(At("f/inner"));
  MakeFolders(At("ro"));
  ASSERT_EQ(::chmod(At("ro").c_str(), 0555), 0);
  MakeFolders(At("taken"));
  WriteFile(At("taken_"), "x");
  struct Case {
    std::string path;
    Truth expected;
  } cases[] = {{At("f"), True}, {At("f/"), True}, {At("nothing"), True}, {At("ro"), False}, {At("taken"), False}};
  for (const auto& c : cases) EXPECT_EQ(io.FolderWritable(c.path), c.expected) << c.path;
  EXPECT_EQ(ListTree(Root()), (std::vector<std::string>{"f", "f/inner", "ro", "taken", "taken_"}));
}

TEST_F(FileIOCFiles, AWritabilityTestWhoseRenameBackFailsKeepsTheNewName) {
  WriteFile(At("a"), "a");
  SystemCallOverride calls;
  static int renames;
  renames = 0;
  calls.Table().renameat2 = [](int from_folder, const char* from, int to_folder, const char* to, unsigned flags) {
    if (++renames == 2) {
      errno = EIO;
      return -1;
    }
    return HostSystemCalls().renameat2(from_folder, from, to_folder, to, flags);
  };
  EXPECT_EQ(io.FileWritable(At("a")), False);
  EXPECT_EQ(Text(At("a_")), "a");
}

TEST_F(FileIOCFiles, WritabilityForAnUnprivilegedUser) {
  MakeFolders(At("locked/sub"));
  WriteFile(At("locked/file"), "x");
  ASSERT_EQ(::chmod(At("locked").c_str(), 0555), 0);  // nothing in it can be renamed
  MakeFolders(At("open"));
  ASSERT_EQ(::chown(At("open").c_str(), UnprivilegedUid(), UnprivilegedGid()), 0);
  WriteFile(At("open/file"), "x");
  int status = RunUnprivileged([&] {
    FileIOC unprivileged;
    if (unprivileged.FileWritable(At("locked/file")) != False) return 1;
    if (unprivileged.FolderWritable(At("locked/sub")) != False) return 2;
    if (unprivileged.FileWritable(At("open/file")) != True) return 3;
    return 0;
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(ListTree(At("locked")), (std::vector<std::string>{"file", "sub"}));
}

}  // namespace
