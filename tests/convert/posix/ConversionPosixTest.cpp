// The conversion on a POSIX host: FIFOs, links at the output, permission bits for an
// unprivileged user, ACLs, and names taken in the current folder.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <string>
#include <vector>

#include "convert/Conversion.h"
#include "convert/ConversionEnvironment.h"
#include "convert/StreamBuffer.h"
#include "files/FileAccess.h"
#include "tests/convert/ConversionFixture.h"
#include "tests/files/posix/SystemCallOverride.h"
#include "tests/support/TestSupport.h"
#include "tests/support/posix/Acl.h"
#include "tests/support/posix/Unprivileged.h"

using namespace testing_support;
using convert::FileOutcome;
using convert::SkipReason;

namespace {

TEST_F(Conversion, ToggleSkipsWhatIsNoConvertibleFile) {
  MakeFolders(At("folder"));
  WriteFile(At("empty.txt"), "");
  ASSERT_EQ(::mkfifo(At("fifo").c_str(), 0644), 0);
  struct Case {
    std::string target;
    SkipReason reason;
  } cases[] = {
      {At("folder"), SkipReason::NotAFile}, {At("missing"), SkipReason::NotAFile}, {At("fifo"), SkipReason::NotAFile},
      {At("empty.txt"), SkipReason::Empty}, {At("folder/"), SkipReason::NotAFile},
  };
  for (const auto& c : cases) convert::ProcessTarget(c.target, convert::ModeToggle, environment);
  for (const auto& c : cases) {
    auto* outcome = OutcomeOf(c.target);
    ASSERT_NE(outcome, nullptr) << c.target;
    EXPECT_FALSE(outcome->converted);
    EXPECT_EQ(outcome->reason, c.reason) << c.target;
  }
  EXPECT_EQ(ListTree(Root()), (std::vector<std::string>{"empty.txt", "fifo", "folder"}));
}

TEST_F(Conversion, ABareNameHasNoFolderPartAndConvertsNothing) {
  ASSERT_EQ(::chdir(Root().c_str()), 0);
  WriteFile("a.txt", "x");
  convert::ProcessFile("a.txt", convert::ModeToggle, environment);
  EXPECT_FALSE(Exists(At("!a.txt")));
  ASSERT_EQ(observer.outcomes.size(), 1u);
  EXPECT_EQ(observer.outcomes[0].reason, SkipReason::NoFileName);

  convert::ProcessTarget("./a.txt", convert::ModeToggle, environment);  // a relative folder part is enough
  EXPECT_EQ(ReadFile(At("!a.txt")), Negated(Bytes{'x'}));
  ASSERT_EQ(::chdir("/"), 0);
}

TEST_F(Conversion, AnOutputReplacesItsNameOnlyAsAWholeFile) {
  WriteFile(At("a.txt"), "abc");
  WriteFile(At("!a.txt"), "a much longer old output");
  WriteFile(At("elsewhere"), "kept");
  convert::ProcessTarget(At("a.txt"), convert::ModeToggle, environment);
  EXPECT_EQ(ReadFile(At("!a.txt")), (Bytes{0x9F, 0x9E, 0x9D}));  // no stale bytes behind

  // A link at the output name is replaced, not written through.
  ::unlink(At("!a.txt").c_str());
  ASSERT_EQ(::symlink(At("elsewhere").c_str(), At("!a.txt").c_str()), 0);
  convert::ProcessTarget(At("a.txt"), convert::ModeToggle, environment);
  EXPECT_EQ(ReadFile(At("elsewhere")), (Bytes{'k', 'e', 'p', 't'}));
  struct stat status;
  ASSERT_EQ(::lstat(At("!a.txt").c_str(), &status), 0);
  EXPECT_TRUE(S_ISREG(status.st_mode));
  mode_t mask = ::umask(0);
  ::umask(mask);
  EXPECT_EQ(status.st_mode & 0777, 0666 & ~mask);
  EXPECT_EQ(ListTree(Root()), (std::vector<std::string>{"!a.txt", "a.txt", "elsewhere"}));  // no temporary left
}

TEST_F(Conversion, AnUnreadableSourceIsSkippedWithTheSystemsReason) {
  WriteFile(At("secret.txt"), "abc");
  ::chmod(At("secret.txt").c_str(), 0);
  int status = RunUnprivileged([&] {
    convert::ProcessTarget(At("secret.txt"), convert::ModeToggle, environment);
    return observer.outcomes.size() == 1 && observer.outcomes[0].reason == SkipReason::CannotRead &&
                   convert::Describe(observer.outcomes[0], "") == "cannot be read: Permission denied"
               ? 0
               : 1;
  });
  EXPECT_EQ(status, 0);
  EXPECT_FALSE(Exists(At("!secret.txt")));
}

// Where the output's file system cannot hold the source's ACL, the mode's group bits (the ACL's
// mask) would open the output to the whole owning group: it gets no group or other bits.
TEST_F(Conversion, AnAclTheOutputCannotHoldLeavesItToItsOwnerAlone) {
  WriteFile(At("a.txt"), "secret");
  const std::string acl = PrivateAcl();
  if (::setxattr(At("a.txt").c_str(), kAccessAclAttribute, acl.data(), acl.size(), 0) != 0) {
    GTEST_SKIP() << "the file system holds no ACLs";
  }
  struct stat status;
  ASSERT_EQ(::stat(At("a.txt").c_str(), &status), 0);
  ASSERT_EQ(status.st_mode & 0777, 0640u);

  convert::ProcessTarget(At("a.txt"), convert::ModeToggle, environment);  // the ACL is carried
  EXPECT_EQ(AccessAclOf(At("!a.txt")), acl);

  ::unlink(At("!a.txt").c_str());
  {
    SystemCallOverride override_calls;
    override_calls.Table().fsetxattr = [](int, const char*, const void*, size_t, int) {
      errno = EOPNOTSUPP;
      return -1;
    };
    convert::ProcessTarget(At("a.txt"), convert::ModeToggle, environment);
  }
  ASSERT_EQ(::stat(At("!a.txt").c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0600u);
  EXPECT_EQ(ReadFile(At("!a.txt")), Negated(Bytes{'s', 'e', 'c', 'r', 'e', 't'}));
}

// The folder listing's own descriptor and the writability test are calls on files too: a test
// can fail them through the table like any other.
TEST_F(Conversion, TheListingsDescriptorAndTheWritabilityTestGoThroughTheSystemCallTable) {
  std::error_code error;
  files::OpenFolder folder = files::OpenFolder::Open(Root(), error);
  ASSERT_FALSE(error);
  SystemCallOverride override_calls;
  override_calls.Table().fcntl = [](int, int, int) {
    errno = EMFILE;
    return -1;
  };
  override_calls.Table().faccessat = [](int, const char*, int, int) {
    errno = EROFS;
    return -1;
  };
  EXPECT_TRUE(folder.List(error).empty());
  EXPECT_EQ(error, std::errc::too_many_files_open);
  EXPECT_FALSE(folder.Writable(error));
  EXPECT_EQ(error, std::errc::read_only_file_system);
}

// A replace locks its temporary file and starts its write-out through the table too: a test that
// plays a file system can see every call on the output.
TEST_F(Conversion, AReplacesLockAndWriteOutGoThroughTheSystemCallTable) {
  WriteFile(At("a.txt"), "new");
  WriteFile(At("!a.txt"), "old");
  static int locks, write_outs;
  locks = write_outs = 0;
  {
    SystemCallOverride override_calls;
    override_calls.Table().flock = [](int handle, int operation) {
      ++locks;
      return files::posix::HostSystemCalls().flock(handle, operation);
    };
    override_calls.Table().sync_file_range = [](int handle, off64_t offset, off64_t length, unsigned flags) {
      ++write_outs;
      return files::posix::HostSystemCalls().sync_file_range(handle, offset, length, flags);
    };
    convert::ProcessTarget(At("a.txt"), convert::ModeToggle, environment);
  }
  EXPECT_EQ(ReadFile(At("!a.txt")), Negated(ReadFile(At("a.txt"))));
  EXPECT_GT(locks, 0);
  EXPECT_GT(write_outs, 0);
}

// The output's name is looked at before the output is written, and a replace looks at it again
// only where the output took more than one write: a small replace looks once, and a read-only
// file that takes the name while a large output is written is still left alone (a walk's replace
// and a named file's alike).
TEST_F(Conversion, AReplaceLooksAtTheNameAgainOnlyAfterALongWrite) {
  static int looks, writes;
  static std::string name;
  const std::size_t kLarge = 3 * convert::StreamBuffer::kSize;
  struct Case {
    const char* how;
    std::size_t size;
    bool walk;
  } cases[] = {{"small, named", 100, false}, {"small, walk", 100, true},
               {"large, named", kLarge, false}, {"large, walk", kLarge, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.how);
    const std::string folder = At(c.how);
    MakeFolders(folder);
    WriteFile(folder + "/a.txt", std::string(c.size, 'x'));
    WriteFile(folder + "/!a.txt", "old");
    name = folder + "/!a.txt";
    looks = writes = 0;
    {
      SystemCallOverride override_calls;
      override_calls.Table().fstatat = [](int at, const char* path, struct stat* status, int flags) {
        looks += std::string(path) == "!a.txt";
        return files::posix::HostSystemCalls().fstatat(at, path, status, flags);
      };
      override_calls.Table().pwrite = [](int handle, const void* data, size_t length, off_t offset) {
        if (++writes == 2) {  // a read-only file takes the name while the output is written
          WriteFile(name + ".new", "read-only");
          ::chmod((name + ".new").c_str(), 0444);
          ::rename((name + ".new").c_str(), name.c_str());
        }
        return files::posix::HostSystemCalls().pwrite(handle, data, length, offset);
      };
      convert::ProcessTarget(c.walk ? folder : folder + "/a.txt", c.walk ? convert::ModeDecode : convert::ModeToggle,
                             environment);
    }
    const FileOutcome* outcome = OutcomeOf(folder + "/a.txt");
    ASSERT_NE(outcome, nullptr);
    if (c.size == kLarge) {
      EXPECT_EQ(outcome->reason, SkipReason::OutputReadOnly);
      EXPECT_EQ(ReadFile(name), (Bytes{'r', 'e', 'a', 'd', '-', 'o', 'n', 'l', 'y'}));
      EXPECT_EQ(looks, 2);
    } else {
      EXPECT_TRUE(outcome->converted);
      EXPECT_EQ(ReadFile(name), Negated(ReadFile(folder + "/a.txt")));
      EXPECT_EQ(looks, 1);
    }
    EXPECT_EQ(ListTree(folder), (std::vector<std::string>{"!a.txt", "a.txt"}));
  }
}

// Where the file system has no unnamed files, the temporary file has a name from its creation on,
// by which anyone could open it and read on as it is written: it starts as its owner's alone.
TEST_F(Conversion, ANamedTemporaryFileIsItsOwnersAloneUntilItIsComplete) {
  WriteFile(At("a.txt"), "shared");
  ASSERT_EQ(::chmod(At("a.txt").c_str(), 0644), 0);
  static std::vector<mode_t> created;
  created.clear();
  {
    SystemCallOverride override_calls;
    override_calls.Table().openat = [](int folder, const char* path, int flags, mode_t mode) {
      if ((flags & O_TMPFILE) == O_TMPFILE) {
        errno = EOPNOTSUPP;
        return -1;
      }
      if ((flags & O_CREAT) != 0) created.push_back(mode);
      return files::posix::HostSystemCalls().openat(folder, path, flags, mode);
    };
    convert::ProcessTarget(At("a.txt"), convert::ModeToggle, environment);
  }
  ASSERT_EQ(created.size(), 1u);
  EXPECT_EQ(created[0] & 077, 0u);
  struct stat status;
  ASSERT_EQ(::stat(At("!a.txt").c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0644u);
  EXPECT_EQ(ListTree(Root()), (std::vector<std::string>{"!a.txt", "a.txt"}));
}

}  // namespace
