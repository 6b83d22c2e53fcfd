// The real desktop program, offscreen, on temporary trees: what it converts, what it leaves alone,
// and when it ends.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "tests/support/TestSupport.h"
#include "tests/support/TreeSnapshot.h"

using namespace testing_support;
using namespace tree_snapshot;

namespace {

// The program, started in `folder` with `arguments` as they stand.
class Program {
 public:
  // Forks and turns the child into the program. An end with 126 means the folder could not be
  // entered and 127 that the program could not be started, as in a shell, so Wait shows either as
  // a status other than 0.
  Program(const std::string& folder, const std::vector<std::string>& arguments) {
    pid_ = ::fork();
    // The child must not leave this block, or it would go on running the tests as a second copy.
    // It ends with _exit, which skips the exit handlers and buffered output inherited from the
    // test process.
    if (pid_ == 0) {
      ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
      if (::chdir(folder.c_str()) != 0) ::_exit(126);
      // The pointers lead into strings that live until execv replaces the process. The casts are
      // there because execv takes pointers to non-const characters, and the null added last marks
      // the end of the list.
      std::vector<char*> argv{const_cast<char*>(BRENVOXA_BINARY)};
      for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
      argv.push_back(nullptr);
      ::execv(BRENVOXA_BINARY, argv.data());
      ::_exit(127);
    }
  }
  ~Program() {
    // Kills and reaps a program that still runs, so a case may simply let it go out of scope. Once
    // ended_ is set the process has been reaped and its number may belong to another, so it must
    // not be signalled.
    if (pid_ > 0 && !ended_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }

  // Waits for the end; a program still running after a generous limit is killed and reported.
  int Wait() {
    using namespace std::chrono;
    // A steady clock, so that a change of the system time neither shortens nor stretches the
    // limit.
    auto limit = steady_clock::now() + seconds(60);
    while (!Ended()) {
      if (steady_clock::now() > limit) {
        ADD_FAILURE() << "the program did not end";
        // The kill itself is left to the destructor, as ended_ is still false here.
        return -1;
      }
      std::this_thread::sleep_for(milliseconds(10));
    }
    return status_;
  }

  bool Ended() {
    // waitpid hands over the end of a child just once, so the result is kept and later calls do
    // not ask again.
    if (!ended_) {
      int status = 0;
      // With WNOHANG the call returns 0 at once while the program runs, and its process number
      // when it has ended.
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        ended_ = true;
        // An exit code stands as it is, and a signal is added to 128: an end by SIGKILL, signal 9,
        // gives 137.
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
    }
    return ended_;
  }

 private:
  pid_t pid_ = -1;
  bool ended_ = false;
  int status_ = -1;
};

// The content of every file the tests make: its name, then bytes that show a wrong transform.
std::string ContentFor(const std::string& name) { return name + std::string(1, '\0') + "\x80\x01\xFF"; }

struct ProgramCase {
  const char* name;
  std::vector<std::string> files;                       // made with ContentFor, folders as needed
  std::function<void(const std::string& root)> set_up;  // anything else: links, FIFOs, modes
  std::vector<std::string> arguments;                   // "@" at the start stands for the root
  // Pairs of an output and the source it is made from, such as {"b.txt", "!b.txt"}, relative to
  // the root. Empty where the run must leave the tree as it was.
  Outputs outputs;
};

// GoogleTest finds this by the type of its argument and shows the case's name in place of the raw
// bytes of the struct.
void PrintTo(const ProgramCase& c, std::ostream* out) { *out << c.name; }

class DesktopProgram : public TempFolderTest, public ::testing::WithParamInterface<ProgramCase> {
 protected:
  // The table cannot name the temporary root, so "@/a.bmp" becomes the root followed by "/a.bmp"
  // here. Other arguments pass unchanged; "./a.txt" still finds its file because the program is
  // started in the root.
  std::vector<std::string> Arguments(const std::vector<std::string>& arguments) {
    std::vector<std::string> resolved;
    for (const auto& argument : arguments)
      resolved.push_back(argument.rfind('@', 0) == 0 ? Root() + argument.substr(1) : argument);
    return resolved;
  }
  void Make(const std::vector<std::string>& files) {
    for (const auto& file : files) {
      MakeFolders(std::filesystem::path(At(file)).parent_path());
      // The content carries the file's own relative path, so an output made from the wrong source
      // differs.
      WriteFile(At(file), ContentFor(file));
    }
  }
};

TEST_P(DesktopProgram, ConvertsWhatItShouldAndLeavesEverythingElse) {
  const auto& c = GetParam();
  Make(c.files);
  // Many cases leave this empty, and calling an empty std::function throws.
  if (c.set_up) c.set_up(Root());
  // Taken after set_up, so that its links, FIFOs and modes belong to the state that must be kept.
  auto before = TakeSnapshot(Root());
  Program program(Root(), Arguments(c.arguments));
  // The program ends with 0 even where it converts nothing, as with a missing path.
  EXPECT_EQ(program.Wait(), 0);
  ExpectOnlyOutputs(before, TakeSnapshot(Root()), c.outputs);
}

// Linux file systems commonly allow 255 bytes in a name, so the "!" in front makes one too many.
const std::string kLongName(255, 'n');

INSTANTIATE_TEST_SUITE_P(
    Cases, DesktopProgram,
    ::testing::Values(
        // The typical run: two files dropped from one folder.
        ProgramCase{"TwoFilesFromOneFolder",
                    {"a.bmp", "!b.txt"},
                    {},
                    {"@/a.bmp", "@/!b.txt"},
                    {{"!a.bmp", "a.bmp"}, {"b.txt", "!b.txt"}}},
        // Toggled names.
        ProgramCase{"BangAlone", {"d/!"}, {}, {"@/d/!"}, {{"d/!!", "d/!"}}},
        ProgramCase{"TwoBangs", {"d/!!"}, {}, {"@/d/!!"}, {{"d/!", "d/!!"}}},
        ProgramCase{"TwoBangsLoseOne", {"!!x.txt"}, {}, {"@/!!x.txt"}, {{"!x.txt", "!!x.txt"}}},
        ProgramCase{"NoExtension", {"noext"}, {}, {"@/noext"}, {{"!noext", "noext"}}},
        ProgramCase{
            "AFolderBesideAFileIsPassedOver", {"f/a.txt", "b.txt"}, {}, {"@/f", "@/b.txt"}, {{"!b.txt", "b.txt"}}},
        ProgramCase{"AMissingPath", {"a.txt"}, {}, {"@/missing.txt"}, {}},
        ProgramCase{"ABareRelativeName", {"a.txt"}, {}, {"a.txt"}, {}},
        ProgramCase{"ARelativeFolderPart", {"a.txt"}, {}, {"./a.txt"}, {{"!a.txt", "a.txt"}}},
        ProgramCase{"APathEndingInTheSeparator", {"a.txt"}, {}, {"@/a.txt/"}, {}},
        ProgramCase{
            "ALaterArgumentReadsAnEarlierOutput", {"a.txt"}, {}, {"@/a.txt", "@/!a.txt"}, {{"!a.txt", "a.txt"}}},
        // Bad input.
        ProgramCase{"AnEmptyFileLeavesTheOutputAlone",
                    {"!e.txt"},
                    [](const std::string& root) { WriteFile(root + "/e.txt", ""); },
                    {"@/e.txt"},
                    {}},
        ProgramCase{"AFifo",
                    {},
                    [](const std::string& root) { ASSERT_EQ(::mkfifo((root + "/p.txt").c_str(), 0644), 0); },
                    {"@/p.txt"},
                    {}},
        ProgramCase{"AReadOnlyOutput",
                    {"a.txt", "!a.txt"},
                    [](const std::string& root) { ::chmod((root + "/!a.txt").c_str(), 0444); },
                    {"@/a.txt"},
                    {}},
        ProgramCase{"ALinkAtTheOutputNameIsReplacedNotFollowed",
                    {"a.txt", "other/kept.txt"},
                    [](const std::string& root) {
                      ASSERT_EQ(::symlink((root + "/other/kept.txt").c_str(), (root + "/!a.txt").c_str()), 0);
                    },
                    {"@/a.txt"},
                    {{"!a.txt", "a.txt"}}},
        ProgramCase{"ADanglingLinkAtTheOutputName",
                    {"a.txt"},
                    [](const std::string& root) {
                      ASSERT_EQ(::symlink((root + "/nowhere").c_str(), (root + "/!a.txt").c_str()), 0);
                    },
                    {"@/a.txt"},
                    {{"!a.txt", "a.txt"}}},
        ProgramCase{"ANameTheBangMakesTooLong", {kLongName}, {}, {"@/" + kLongName}, {}},
        ProgramCase{
            "ANameThatIsNotUtf8", {"\xFF\xFE.txt"}, {}, {"@/\xFF\xFE.txt"}, {{"!\xFF\xFE.txt", "\xFF\xFE.txt"}}},
        ProgramCase{
            "ArgumentsThatLookLikeToolkitOptions",
            {"a.txt", "b.txt"},
            {},
            {"-style", "./a.txt", "-platform", "./b.txt", "-display", ":99", "-reverse", "-qwindowgeometry", "1x1"},
            {{"!a.txt", "a.txt"}, {"!b.txt", "b.txt"}}},
        ProgramCase{"AQuoteInANameIsNoQuote",
                    {"say \"hi\".txt", "\"q"},
                    {},
                    {"@/say \"hi\".txt", "@/\"q"},
                    {{"!say \"hi\".txt", "say \"hi\".txt"}, {"!\"q", "\"q"}}},
        // A folder with a second argument opens the progress window, where the folder is no file.
        ProgramCase{"AFolderWithASecondArgument",
                    {"t/a.txt", "t/!b.txt", "x.txt"},
                    {},
                    {"@/t", "@/x.txt"},
                    {{"!x.txt", "x.txt"}}},
        ProgramCase{"AFolderWithAMissingSecondArgument", {"t/a.txt", "t/!b.txt"}, {}, {"@/t", "@/missing"}, {}},
        // What is dropped on a menu entry follows the option it passes, which is taken out; anywhere
        // else the option is a bare name, which names no file.
        ProgramCase{"TheMenuOptionAheadOfDroppedPathsIsTakenOut",
                    {"a.txt", "!b.txt"},
                    {},
                    {"--choose-folder", "@/a.txt", "@/!b.txt"},
                    {{"!a.txt", "a.txt"}, {"b.txt", "!b.txt"}}},
        ProgramCase{"TheMenuOptionBehindAPathIsABareName", {"a.txt"}, {}, {"@/a.txt", "--choose-folder"},
                    {{"!a.txt", "a.txt"}}}),
    [](const auto& info) { return std::string(info.param.name); });

using DesktopProgramStart = TempFolderTest;

// With nothing to convert the program must end by itself; a window left waiting would run into
// Wait's limit.
TEST_F(DesktopProgramStart, AnEmptyCommandLineEndsAtOnce) {
  Program program(Root(), {});
  EXPECT_EQ(program.Wait(), 0);
  EXPECT_TRUE(ListTree(Root()).empty());
}

TEST_F(DesktopProgramStart, OneFolderOpensTheDialogWhichWaitsForAChoice) {
  for (auto file : {"t/a.txt", "t/!b.txt", "t/sub/c.bmp"}) {
    MakeFolders(std::filesystem::path(At(file)).parent_path());
    WriteFile(At(file), ContentFor(file));
  }
  // One snapshot serves both rounds, as neither may change anything.
  auto before = TakeSnapshot(Root());
  // The folder must be recognised with and without a separator at its end.
  for (auto folder : {At("t"), At("t/")}) {
    Program program(Root(), {folder});
    // Time enough for a program that converts without asking to end or to leave a trace.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    EXPECT_FALSE(program.Ended()) << folder;
    ExpectOnlyOutputs(before, TakeSnapshot(Root()), {});
  }
}

}  // namespace
