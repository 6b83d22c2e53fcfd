// FileIOC's path, environment and system queries: the path helpers, the special folders, the
// shell and network objects (through a recording factory and through the host's), attributes
// and packed last-write times on real files.
#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <system_error>
#include <thread>

#include "fileio/Automation.h"
#include "fileio/FileIOC.h"
#include "fileio/SystemQueries.h"
#include "tests/fileio/PeImage.h"
#include "tests/files/posix/SystemCallOverride.h"
#include "tests/support/TestSupport.h"
#include "tests/support/posix/Unprivileged.h"

using fileio::AutomationArguments;
using fileio::AutomationResult;
using fileio::False;
using fileio::FileIOC;
using fileio::Omitted;
using fileio::Text;
using fileio::True;
using namespace testing_support;

namespace {

// Sets environment variables for one test and puts the old values back afterwards.
class ScopedEnvironment {
 public:
  ~ScopedEnvironment() {
    for (const auto& [name, value] : saved_) {
      if (value) ::setenv(name.c_str(), value->c_str(), 1);
      else ::unsetenv(name.c_str());
    }
  }
  void Set(const std::string& name, const std::optional<std::string>& value) {
    if (!saved_.count(name)) {
      const char* old = std::getenv(name.c_str());
      saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
    }
    if (value) ::setenv(name.c_str(), value->c_str(), 1);
    else ::unsetenv(name.c_str());
  }

 private:
  std::map<std::string, std::optional<std::string>> saved_;
};

std::string CurrentFolder() {
  char buffer[4096];
  return ::getcwd(buffer, sizeof buffer) ? buffer : "";
}

// Waits (without a deadline that decides the test) for a file to appear; false after a minute.
bool AppearsSoon(const std::string& path) {
  for (int i = 0; i < 6000; ++i) {
    if (Exists(path)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// --- path helpers

TEST(FileIOCPaths, SplitsPaths) {
  struct Case {
    std::string path, name, base, extension, parent;
  } cases[] = {
      {"/home/user/a.tar.gz", "a.tar.gz", "a.tar", "gz", "/home/user"},
      {"dir/sub/", "sub", "sub", "", "dir"},
      {"a//b//", "b", "b", "", "a"},
      {"/a", "a", "a", "", "/"},
      {"/", "", "", "", ""},
      {"//", "", "", "", ""},
      {"name", "name", "name", "", ""},
      {"", "", "", "", ""},
      {"/x/.bashrc", ".bashrc", "", "bashrc", "/x"},
      {"/x/trail.", "trail.", "trail", "", "/x"},
      {"C:\\dir\\f.txt", "C:\\dir\\f.txt", "C:\\dir\\f", "txt", ""},  // a backslash is part of a name
  };
  FileIOC io;
  for (const auto& c : cases) {
    EXPECT_EQ(io.GetFileName(c.path), c.name) << c.path;
    EXPECT_EQ(io.GetBaseName(c.path), c.base) << c.path;
    EXPECT_EQ(io.GetExtensionName(c.path), c.extension) << c.path;
    EXPECT_EQ(io.GetParentFolderName(c.path), c.parent) << c.path;
    EXPECT_EQ(io.GetDriveName(c.path), "") << c.path;
  }
}

TEST(FileIOCPaths, BuildPathPutsOneSeparatorBetween) {
  struct Case {
    std::string path, name, joined;
  } cases[] = {
      {"a", "b", "a/b"}, {"a/", "b", "a/b"}, {"a", "/b", "a/b"}, {"a/", "/b", "a/b"},
      {"", "b", "b"},    {"/", "b", "/b"},   {"a", "", "a/"},    {"/x/y", "z.txt", "/x/y/z.txt"},
  };
  FileIOC io;
  for (const auto& c : cases) EXPECT_EQ(io.BuildPath(c.path, c.name), c.joined) << c.path << " + " << c.name;
}

TEST(FileIOCPaths, GetAbsolutePathNameNormalisesAgainstTheCurrentFolder) {
  const std::string here = CurrentFolder();
  ASSERT_FALSE(here.empty());
  FileIOC io;
  struct Case {
    std::string path, absolute;
  } cases[] = {
      {"/a/./b/../c", "/a/c"},
      {"/../x", "/x"},
      {"//a//b/", "/a/b"},
      {"/", "/"},
      {"", here},
      {".", here},
      {"rel/x", here + "/rel/x"},
      {"..", io.GetParentFolderName(here).empty() ? "/" : io.GetParentFolderName(here)},
  };
  for (const auto& c : cases) EXPECT_EQ(io.GetAbsolutePathName(c.path), c.absolute) << c.path;
}

// --- the file-system object's special folders and temporary names

class FileIOCFolders : public TempFolderTest {
 protected:
  ScopedEnvironment environment;
  FileIOC io;
};

TEST_F(FileIOCFolders, WindowsSystemAndTemporaryFolders) {
  EXPECT_EQ(io.GetWindowsFolder(), "/usr");
  EXPECT_EQ(io.GetSystemFolder(), "/usr/lib");

  environment.Set("TMPDIR", Root() + "/");
  EXPECT_EQ(io.GetTempFolder(), Root());
  environment.Set("TMPDIR", std::nullopt);
  EXPECT_EQ(io.GetTempFolder(), "/tmp");
  environment.Set("TMPDIR", "");
  EXPECT_EQ(io.GetTempFolder(), "/tmp");
  environment.Set("TMPDIR", At("missing"));
  EXPECT_EQ(io.GetTempFolder(), "");
}

TEST(FileIOCTempName, GivesFreshNamesOfThePlatformsForm) {
  FileIOC io;
  const std::regex form("rad[0-9A-F]{5}\\.tmp");
  std::set<std::string> names;
  for (int i = 0; i < 4; ++i) {
    auto name = io.GetTempName();
    EXPECT_TRUE(std::regex_match(name, form)) << name;
    names.insert(name);
  }
  EXPECT_GT(names.size(), 1u);
}

// --- the shell and network objects, through a recording factory

// One member call seen by the recording factory.
struct Call {
  std::string programmatic_id;
  int object;  // which object, counted from 1 in order of creation
  std::string member;
  AutomationArguments arguments;
};

class RecordingObject : public fileio::AutomationObject {
 public:
  RecordingObject(std::string id, int serial, std::vector<Call>& calls, int& alive, AutomationResult result)
      : id_(std::move(id)), serial_(serial), calls_(calls), alive_(alive), result_(std::move(result)) {
    ++alive_;
  }
  ~RecordingObject() override { --alive_; }
  AutomationResult Invoke(const Text& member, const AutomationArguments& arguments, std::error_code& error) override {
    calls_.push_back({id_, serial_, member, arguments});
    error.clear();
    if (member != "Fail") return result_;
    error = std::make_error_code(std::errc::io_error);
    return {};
  }

 private:
  std::string id_;
  int serial_;
  std::vector<Call>& calls_;
  int& alive_;
  AutomationResult result_;
};

class FileIOCAutomation : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_ =
        fileio::SetAutomationFactory([this](const Text& id, std::error_code& error) -> fileio::AutomationObjectPtr {
          error.clear();
          if (refuse) {
            error = std::make_error_code(std::errc::no_such_file_or_directory);
            return nullptr;
          }
          alive_at_creation.push_back(alive);
          return std::make_unique<RecordingObject>(id, ++created, calls, alive, result);
        });
  }
  void TearDown() override { fileio::SetAutomationFactory(previous_); }

  std::vector<Call> calls;
  std::vector<int> alive_at_creation;
  int created = 0, alive = 0;
  bool refuse = false;
  AutomationResult result = Text("result");
  FileIOC io;

 private:
  fileio::AutomationFactory previous_;
};

TEST_F(FileIOCAutomation, RunPassesCommandWindowStyleAndWaitInThatOrder) {
  struct Case {
    fileio::Truth wait;
    std::int32_t style;
    AutomationArguments expected;
  } cases[] = {
      {False, -1, {Text("cmd"), Omitted{}, False}},
      {True, 0, {Text("cmd"), std::int32_t{0}, True}},
      {False, -5, {Text("cmd"), Omitted{}, False}},
      {True, 3, {Text("cmd"), std::int32_t{3}, True}},
  };
  result = std::int32_t{7};
  for (const auto& c : cases) {
    calls.clear();
    EXPECT_EQ(io.Run("cmd", c.wait, c.style), 7);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].programmatic_id, "WScript.Shell");
    EXPECT_EQ(calls[0].member, "Run");
    EXPECT_EQ(calls[0].arguments, c.expected) << "wait " << c.wait << ", style " << c.style;
  }
  calls.clear();
  io.Run("cmd");  // the defaults
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].arguments, (AutomationArguments{Text("cmd"), Omitted{}, False}));
}

TEST_F(FileIOCAutomation, EachQueryAsksItsObjectAndMember) {
  struct Case {
    std::function<Text(FileIOC&)> query;
    std::string programmatic_id, member;
    AutomationArguments arguments;
  } cases[] = {
      {[](FileIOC& io) { return io.GetSpecialFolder("Desktop"); },
       "WScript.Shell",
       "SpecialFolders",
       {Text("Desktop")}},
      {[](FileIOC& io) { return io.GetUserName(); }, "WScript.Network", "UserName", {}},
      {[](FileIOC& io) { return io.GetComputerName(); }, "WScript.Network", "ComputerName", {}},
      {[](FileIOC& io) { return io.GetUserDomain(); }, "WScript.Network", "UserDomain", {}},
  };
  for (const auto& c : cases) {
    calls.clear();
    EXPECT_EQ(c.query(io), "result") << c.member;
    ASSERT_EQ(calls.size(), 1u) << c.member;
    EXPECT_EQ(calls[0].programmatic_id, c.programmatic_id);
    EXPECT_EQ(calls[0].member, c.member);
    EXPECT_EQ(calls[0].arguments, c.arguments) << c.member;
  }
}

TEST_F(FileIOCAutomation, EveryCallHasAnObjectOfItsOwnReleasedAtItsEnd) {
  io.GetUserName();
  io.GetUserName();
  io.Run("cmd");
  io.GetSpecialFolder("Desktop");
  ASSERT_EQ(calls.size(), 4u);
  for (std::size_t i = 0; i < calls.size(); ++i) EXPECT_EQ(calls[i].object, static_cast<int>(i) + 1);
  EXPECT_EQ(alive_at_creation, (std::vector<int>{0, 0, 0, 0}));
  EXPECT_EQ(alive, 0);
}

TEST_F(FileIOCAutomation, ResultsAreConvertedAndFailuresGiveTheEmptyValue) {
  struct Case {
    AutomationResult result;
    std::string text;
    std::int32_t number;
  } cases[] = {
      {Text("/home/x"), "/home/x", 0},
      {Text("12"), "12", 12},
      {Text("-3"), "-3", -3},
      {Text("99999999999"), "99999999999", 0},
      {std::int32_t{5}, "5", 5},
      {True, "True", -1},
      {False, "False", 0},
      {std::monostate{}, "", 0},
  };
  for (const auto& c : cases) {
    result = c.result;
    EXPECT_EQ(io.GetUserName(), c.text);
    EXPECT_EQ(io.Run("cmd"), c.number) << c.text;
  }

  refuse = true;
  EXPECT_EQ(io.GetUserName(), "");
  EXPECT_EQ(io.GetSpecialFolder("Desktop"), "");
  EXPECT_EQ(io.Run("cmd", True), 0);
  refuse = false;

  std::error_code error;
  auto member_fails = fileio::CreateAutomationObject("any", error);
  ASSERT_NE(member_fails, nullptr);
  member_fails->Invoke("Fail", {}, error);
  EXPECT_TRUE(error);
  member_fails.reset();
  EXPECT_EQ(alive, 0);
}

// --- the host's shell and network objects

TEST(HostAutomation, UnknownObjectsAndMembersFail) {
  std::error_code error;
  EXPECT_EQ(fileio::CreateHostAutomationObject("Scripting.Dictionary", error), nullptr);
  EXPECT_EQ(error, std::errc::no_such_file_or_directory);
  auto network = fileio::CreateHostAutomationObject("wscript.network", error);  // identifiers ignore case
  ASSERT_NE(network, nullptr);
  struct Case {
    fileio::AutomationObject* object;
    Text member;
    AutomationArguments arguments;
    std::errc expected;
  };
  auto shell = fileio::CreateHostAutomationObject("WScript.Shell", error);
  ASSERT_NE(shell, nullptr);
  const Case cases[] = {
      {network.get(), "GetComputerName", {}, std::errc::function_not_supported},  // it has none
      {network.get(), "UserName", {Text("extra")}, std::errc::argument_list_too_long},
      {shell.get(), "Run", {}, std::errc::invalid_argument},
      {shell.get(), "Run", {std::int32_t{1}}, std::errc::invalid_argument},
      {shell.get(), "Run", {Text("true"), Omitted{}, Text("yes")}, std::errc::invalid_argument},
      {shell.get(), "SpecialFolders", {Text("Desktop"), Text("extra")}, std::errc::argument_list_too_long},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.object->Invoke(c.member, c.arguments, error), AutomationResult{}) << c.member;
    EXPECT_EQ(error, c.expected) << c.member;
  }
  EXPECT_NE(network->Invoke("username", {}, error), AutomationResult{});
  EXPECT_FALSE(error);
}

TEST(HostAutomation, UserComputerAndDomainComeFromTheHost) {
  FileIOC io;
  passwd* user = ::getpwuid(::getuid());
  ASSERT_NE(user, nullptr);
  EXPECT_EQ(io.GetUserName(), user->pw_name);
  utsname host{};
  ASSERT_EQ(::uname(&host), 0);
  EXPECT_EQ(io.GetComputerName(), host.nodename);
  EXPECT_FALSE(io.GetComputerName().empty());
  EXPECT_FALSE(io.GetUserDomain().empty());
}

class HostSpecialFolders : public TempFolderTest {
 protected:
  void SetUp() override {
    TempFolderTest::SetUp();
    MakeFolders(At("home"));
    MakeFolders(At("config"));
    environment.Set("HOME", At("home"));
    environment.Set("XDG_CONFIG_HOME", At("config"));
    environment.Set("XDG_DATA_HOME", std::nullopt);
  }
  ScopedEnvironment environment;
  FileIOC io;
};

TEST_F(HostSpecialFolders, MapsTheNamesToTheXdgFolders) {
  WriteFile(At("config/user-dirs.dirs"),
            "# written by xdg-user-dirs-update\n"
            "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n"
            "XDG_DOCUMENTS_DIR=\"/srv/docs/\"\n"
            "XDG_TEMPLATES_DIR=\"relative/is/invalid\"\n"
            "XDG_MUSIC_DIR=\"$HOME/Musik\"\n");
  const std::string home = At("home");
  struct Case {
    std::string name, path;
  } cases[] = {
      {"Desktop", home + "/Schreibtisch"},
      {"desktop", home + "/Schreibtisch"},
      {"MyDocuments", "/srv/docs"},
      {"Templates", home},
      {"Startup", At("config/autostart")},
      {"Programs", home + "/.local/share/applications"},
      {"StartMenu", home + "/.local/share/applications"},
      {"AllUsersStartup", "/etc/xdg/autostart"},
      {"AllUsersPrograms", "/usr/share/applications"},
      {"Fonts", "/usr/share/fonts"},
      {"Favorites", ""},
      {"NetHood", ""},
      {"Nonsense", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(io.GetSpecialFolder(c.name), c.path) << c.name;

  environment.Set("XDG_DATA_HOME", At("data"));
  EXPECT_EQ(io.GetSpecialFolder("Programs"), At("data/applications"));
}

TEST_F(HostSpecialFolders, WithoutUserDirsTheDefaultsApply) {
  EXPECT_EQ(io.GetSpecialFolder("Desktop"), At("home/Desktop"));
  EXPECT_EQ(io.GetSpecialFolder("MyDocuments"), At("home"));
  environment.Set("XDG_CONFIG_HOME", "not/absolute");  // ignored, as the XDG rules say
  EXPECT_EQ(io.GetSpecialFolder("Startup"), At("home/.config/autostart"));
}

// --- Run on the host

class HostRun : public TempFolderTest {
 protected:
  FileIOC io;
};

TEST_F(HostRun, WaitingGivesTheExitStatus) {
  struct Case {
    std::string command;
    std::int32_t status;
  } cases[] = {
      {"exit 0", 0},
      {"exit 3", 3},
      {"exit 255", 255},
      {"kill -TERM $$", 128 + SIGTERM},
      {"no-such-command-here 2>/dev/null", 127},
  };
  for (const auto& c : cases) EXPECT_EQ(io.Run(c.command, True), c.status) << c.command;
  EXPECT_EQ(io.Run("exit 3", True, 0), 3);  // the window style changes nothing
  const char with_zero[] = "exit 3\0; exit 4";
  EXPECT_EQ(io.Run(std::string(with_zero, sizeof with_zero - 1), True), 0);  // refused, not cut short
}

TEST_F(HostRun, TheCommandGoesThroughTheShell) {
  EXPECT_EQ(io.Run("echo 'a  b' > \"" + At("out") + "\" && exit 5", True), 5);
  EXPECT_EQ(ReadFile(At("out")), (Bytes{'a', ' ', ' ', 'b', '\n'}));
}

TEST_F(HostRun, WithoutWaitingItReturnsZeroWhileTheCommandRuns) {
  const std::string started = At("started"), release = At("release"), finished = At("finished");
  std::string command = "touch '" + started + "'; while [ ! -e '" + release + "' ]; do sleep 0.01; done; touch '" +
                        finished + "'; exit 9";
  EXPECT_EQ(io.Run(command), 0);
  ASSERT_TRUE(AppearsSoon(started));
  EXPECT_FALSE(Exists(finished));  // it cannot finish before the release
  WriteFile(release, "");
  EXPECT_TRUE(AppearsSoon(finished));
}

TEST_F(HostRun, TheCommandInheritsNoOpenFileBeyondStandardInputOutputAndError) {
  if (!Exists("/proc/self/fd")) GTEST_SKIP() << "no /proc here";
  WriteFile(At("open"), "x");
  int inherited = ::open(At("open").c_str(), O_RDONLY);  // deliberately without O_CLOEXEC
  ASSERT_GE(inherited, 0);
  std::string fd = std::to_string(inherited);
  EXPECT_EQ(io.Run("[ -e /proc/self/fd/" + fd + " ] && exit 1; [ -e /proc/self/fd/2 ] || exit 2; exit 0", True), 0);
  ::close(inherited);
}

volatile sig_atomic_t interruptions = 0;

TEST_F(HostRun, WaitingSurvivesInterruptingSignals) {
  struct sigaction handler {
  }, previous{};
  handler.sa_handler = [](int) { interruptions = interruptions + 1; };
  sigemptyset(&handler.sa_mask);
  handler.sa_flags = 0;  // no SA_RESTART: the wait is interrupted with EINTR
  ASSERT_EQ(::sigaction(SIGUSR1, &handler, &previous), 0);
  interruptions = 0;
  // Signals over a while, so that some arrive while Run is waiting.
  EXPECT_EQ(io.Run("for i in 1 2 3 4 5 6 7 8 9 10; do kill -USR1 $PPID; sleep 0.01; done; exit 4", True), 4);
  ::sigaction(SIGUSR1, &previous, nullptr);
  EXPECT_GE(interruptions, 1);
}

// --- attributes

class FileIOCAttributes : public TempFolderTest {
 protected:
  FileIOC io;
};

TEST_F(FileIOCAttributes, DerivesThePlatformBitsFromTheHost) {
  WriteFile(At("file"), "x");
  WriteFile(At("read-only"), "x");
  ::chmod(At("read-only").c_str(), 0444);
  WriteFile(At(".hidden"), "x");
  MakeFolders(At("folder"));
  MakeFolders(At("locked-folder"));
  ::chmod(At("locked-folder").c_str(), 0555);
  MakeFolders(At(".config"));
  ASSERT_EQ(::symlink("file", At("link-to-file").c_str()), 0);
  ASSERT_EQ(::symlink("folder", At("link-to-folder").c_str()), 0);
  ASSERT_EQ(::symlink("missing", At("dangling").c_str()), 0);
  ASSERT_EQ(::mkfifo(At("fifo").c_str(), 0644), 0);
  struct Case {
    std::string path;
    std::int32_t bits;
  } cases[] = {
      {At("file"), 0x20},
      {At("read-only"), 0x21},
      {At(".hidden"), 0x22},
      {At("folder"), 0x10},
      {At("folder/"), 0x10},
      {At("locked-folder"), 0x11},
      {At(".config/"), 0x12},
      {At("link-to-file"), 0x420},
      {At("link-to-folder"), 0x410},
      {At("dangling"), 0x400},
      {At("fifo"), 0x80},
      {At("missing"), -1},
      {At("file/below"), -1},
      {"", -1},
      {"/", 0x10},
  };
  for (const auto& c : cases) EXPECT_EQ(io.GetFileAttributes(c.path), c.bits) << c.path;
}

TEST_F(FileIOCAttributes, WhatCannotBeReachedHasNoAttributes) {
  MakeFolders(At("closed"));
  WriteFile(At("closed/inside"), "x");
  ::chmod(At("closed").c_str(), 0);
  std::string inside = At("closed/inside");
  EXPECT_EQ(RunUnprivileged([&] { return FileIOC().GetFileAttributes(inside) == -1 ? 0 : 1; }), 0);

  SystemCallOverride calls;
  calls.Table().lstat = [](const char*, struct stat*) {
    errno = EIO;
    return -1;
  };
  ::chmod(At("closed").c_str(), 0755);
  EXPECT_EQ(io.GetFileAttributes(inside), -1);
}

// --- last-write times

TEST(PackedDosDateTime, PacksDateLowAndTimeHigh) {
  struct Case {
    std::int64_t seconds;
    std::int32_t packed;
  } cases[] = {
      {946728000, 0x60002821},                              // 2000-01-01 12:00:00
      {946728001, 0x60002821},                              // odd seconds round down
      {1277942398, -1082311458},                            // 2010-06-30 23:59:58
      {315532800, 0x00000021},                              // 1980-01-01 00:00:00
      {315532799, 0},                                       // the second before
      {4354819199, static_cast<std::int32_t>(0xBF7DFF9F)},  // 2107-12-31 23:59:59
      {4354819200, 0},                                      // 2108-01-01 00:00:00
      {0, 0},
      {-1, 0},
      {INT64_MIN, 0},
      {INT64_MAX, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(fileio::PackedDosDateTime(c.seconds), c.packed) << c.seconds;
}

class FileIOCLastWriteTime : public TempFolderTest {
 protected:
  void SetTime(const std::string& path, std::int64_t seconds, long nanoseconds = 0) {
    timespec times[2] = {{static_cast<time_t>(seconds), nanoseconds}, {static_cast<time_t>(seconds), nanoseconds}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
  }
  FileIOC io;
};

TEST_F(FileIOCLastWriteTime, PacksTheFilesLastWriteTimeInUtc) {
  ScopedEnvironment environment;
  environment.Set("TZ", "Asia/Tokyo");  // the local zone must not matter
  ::tzset();
  WriteFile(At("file"), "x");
  struct Case {
    std::int64_t seconds;
    long nanoseconds;
    std::int32_t packed;
  } cases[] = {
      {946728000, 0, 0x60002821},
      {946728001, 999999999, 0x60002821},
      {1277942398, 0, -1082311458},
      {315532799, 0, 0},
      {0, 0, 0},
  };
  for (const auto& c : cases) {
    SetTime(At("file"), c.seconds, c.nanoseconds);
    EXPECT_EQ(io.GetLastWriteTime(At("file")), c.packed) << c.seconds;
  }
  ASSERT_EQ(::symlink("file", At("link").c_str()), 0);
  SetTime(At("link"), 0);
  SetTime(At("file"), 946728000);
  EXPECT_EQ(io.GetLastWriteTime(At("link")), 0x60002821);  // the file's, not the link's
}

TEST_F(FileIOCLastWriteTime, ZeroWhereNoFileCanBeOpened) {
  MakeFolders(At("folder"));
  ASSERT_EQ(::symlink("missing", At("dangling").c_str()), 0);
  for (const auto& path : {At("missing"), At("folder"), At("dangling"), std::string()}) {
    EXPECT_EQ(io.GetLastWriteTime(path), 0) << path;
  }
  MakeFolders(At("closed"));
  WriteFile(At("closed/inside"), "x");
  SetTime(At("closed/inside"), 946728000);
  ::chmod(At("closed").c_str(), 0);
  std::string inside = At("closed/inside");
  EXPECT_EQ(RunUnprivileged([&] { return FileIOC().GetLastWriteTime(inside) == 0 ? 0 : 1; }), 0);
}

TEST_F(FileIOCLastWriteTime, AnUnreadableFileStillHasItsTime) {
  WriteFile(At("secret"), "x");
  SetTime(At("secret"), 946728000);
  ::chmod(At("secret").c_str(), 0);
  std::string secret = At("secret");
  EXPECT_EQ(RunUnprivileged([&] { return FileIOC().GetLastWriteTime(secret) == 0x60002821 ? 0 : 1; }), 0);
}

// --- file versions of real files

class FileIOCFileVersion : public TempFolderTest {
 protected:
  FileIOC io;
};

TEST_F(FileIOCFileVersion, ReadsTheVersionOfAnExecutable) {
  WriteFile(At("tool.exe"), BuildImage({.pe32_plus = true, .version = {{6, 1, 7601, 17514}}}));
  EXPECT_EQ(io.GetFileVersion(At("tool.exe")), "6.1.7601.17514");
  ASSERT_EQ(::symlink("tool.exe", At("link.exe").c_str()), 0);
  EXPECT_EQ(io.GetFileVersion(At("link.exe")), "6.1.7601.17514");
}

TEST_F(FileIOCFileVersion, EverythingElseHasNone) {
  WriteFile(At("text.txt"), "MZ but no executable");
  WriteFile(At("empty"), "");
  WriteFile(At("m"), "M");
  MakeFolders(At("folder"));
  ASSERT_EQ(::mkfifo(At("fifo").c_str(), 0644), 0);
  for (const auto& path :
       {At("text.txt"), At("empty"), At("m"), At("folder"), At("fifo"), At("missing"), std::string()}) {
    EXPECT_EQ(io.GetFileVersion(path), "") << path;
  }
  EXPECT_FALSE(Exists(At("missing")));  // asking creates nothing
}

TEST_F(FileIOCFileVersion, AFailingReadGivesNone) {
  WriteFile(At("tool.exe"), BuildImage({}));
  SystemCallOverride calls;
  calls.Table().pread = [](int, void*, size_t, off_t) -> ssize_t {
    errno = EIO;
    return -1;
  };
  EXPECT_EQ(io.GetFileVersion(At("tool.exe")), "");
}

}  // namespace
