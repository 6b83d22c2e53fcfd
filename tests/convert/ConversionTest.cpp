// The conversion library on real temporary folders: names, selection, direction, and what an
// output may and may not become.
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <mutex>

#include "Conversion.h"
#include "ConversionEnvironment.h"
#include "RecordingObserver.h"
#include "TestSupport.h"
#include "Unprivileged.h"

using namespace testing_support;
using convert::FileOutcome;
using convert::SkipReason;

namespace {

class Conversion : public TempFolderTest {
 protected:
  void SetUp() override {
    TempFolderTest::SetUp();
    convert::Environment().observer = &observer;
  }
  void TearDown() override {
    convert::Environment() = {};
    TempFolderTest::TearDown();
  }
  const FileOutcome* OutcomeOf(const std::string& source) const {
    for (const auto& outcome : observer.outcomes)
      if (outcome.source == source) return &outcome;
    return nullptr;
  }
  RecordingObserver observer;
};

TEST(NegateBytes, IsNegationModulo256AndItsOwnInverse) {
  Bytes all(256);
  for (int i = 0; i < 256; ++i) all[i] = static_cast<std::uint8_t>(i);
  Bytes data = all;
  convert::NegateBytes(data.data(), data.size());
  EXPECT_EQ(data, Negated(all));
  EXPECT_EQ(data[0x00], 0x00);
  EXPECT_EQ(data[0x01], 0xFF);
  EXPECT_EQ(data[0x7F], 0x81);
  EXPECT_EQ(data[0x80], 0x80);
  convert::NegateBytes(data.data(), data.size());
  EXPECT_EQ(data, all);
}

TEST_F(Conversion, ToggleNames) {
  struct Case {
    const char* source;
    const char* output;
  } cases[] = {
      {"a.bmp", "!a.bmp"}, {"!b.txt", "b.txt"}, {"!", "!!"},         {"!!", "!"},
      {"!!x.txt", "!x.txt"}, {"noext", "!noext"}, {"a.tar.gz", "!a.tar.gz"},
  };
  for (const auto& c : cases) {
    WriteFile(At(c.source), "abc");
    convert::ProcessTarget(At(c.source), convert::ModeToggle);
    EXPECT_EQ(ReadFile(At(c.output)), (Bytes{0x9F, 0x9E, 0x9D})) << c.source;
    ::unlink(At(c.source).c_str());
    ::unlink(At(c.output).c_str());
  }
}

TEST_F(Conversion, ToggleSkipsWhatIsNoConvertibleFile) {
  MakeFolders(At("folder"));
  WriteFile(At("empty.txt"), "");
  ASSERT_EQ(::mkfifo(At("fifo").c_str(), 0644), 0);
  struct Case {
    std::string target;
    SkipReason reason;
  } cases[] = {
      {At("folder"), SkipReason::NotAFile}, {At("missing"), SkipReason::NotAFile},
      {At("fifo"), SkipReason::NotAFile},   {At("empty.txt"), SkipReason::Empty},
      {At("folder/"), SkipReason::NotAFile},
  };
  for (const auto& c : cases) convert::ProcessTarget(c.target, convert::ModeToggle);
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
  convert::ProcessFile("a.txt", convert::ModeToggle);
  EXPECT_FALSE(Exists(At("!a.txt")));
  ASSERT_EQ(observer.outcomes.size(), 1u);
  EXPECT_EQ(observer.outcomes[0].reason, SkipReason::NoFileName);

  convert::ProcessTarget("./a.txt", convert::ModeToggle);  // a relative folder part is enough
  EXPECT_EQ(ReadFile(At("!a.txt")), Negated(Bytes{'x'}));
  ASSERT_EQ(::chdir("/"), 0);
}

TEST_F(Conversion, ALaterArgumentReadsWhatAnEarlierOneWrote) {
  WriteFile(At("a.txt"), Bytes{1, 2, 0, 0x80});
  WriteFile(At("!a.txt"), Bytes{5});
  convert::ProcessTarget(At("a.txt"), convert::ModeToggle);
  convert::ProcessTarget(At("!a.txt"), convert::ModeToggle);
  EXPECT_EQ(ReadFile(At("a.txt")), (Bytes{1, 2, 0, 0x80}));
  EXPECT_EQ(ReadFile(At("!a.txt")), Negated(Bytes{1, 2, 0, 0x80}));
}

class FolderModes : public Conversion {
 protected:
  void SetUp() override {
    Conversion::SetUp();
    for (auto folder : {"t/deep/er", "t/notes.txt"}) MakeFolders(At(folder));
    for (auto file : {"t/PIC.BMP", "t/x.Tga", "t/deep/y.TXT", "t/deep/er/z.dat", "t/a.bmp.bak", "t/a.txt2", "t/.txt",
                      "t/!.txt", "t/notes.txt/readme", "t/a.txt", "t/!a.txt", "t/!!b.txt"}) {
      WriteFile(At(file), std::string(file));
    }
  }
  Bytes Content(const std::string& file) { return Bytes(file.begin(), file.end()); }
};

TEST_F(FolderModes, DecodeWritesPrefixedCopiesOfUnprefixedNames) {
  auto before = ListTree(At("t"));
  convert::ProcessTarget(At("t"), convert::ModeDecode);
  std::map<std::string, std::string> written = {
      {"t/!PIC.BMP", "t/PIC.BMP"}, {"t/!x.Tga", "t/x.Tga"},   {"t/deep/!y.TXT", "t/deep/y.TXT"},
      {"t/deep/er/!z.dat", "t/deep/er/z.dat"}, {"t/!.txt", "t/.txt"}, {"t/!a.txt", "t/a.txt"},
  };
  for (const auto& [output, source] : written) EXPECT_EQ(ReadFile(At(output)), Negated(Content(source))) << output;
  auto after = ListTree(At("t"));
  for (auto name : {"!PIC.BMP", "!x.Tga", "deep/!y.TXT", "deep/er/!z.dat"}) after.erase(std::find(after.begin(), after.end(), name));
  EXPECT_EQ(after, before);  // nothing else appeared
}

TEST_F(FolderModes, EncodeWritesUnprefixedCopiesOfPrefixedNames) {
  convert::ProcessTarget(At("t/"), convert::ModeEncode);
  EXPECT_EQ(ReadFile(At("t/a.txt")), Negated(Content("t/!a.txt")));  // replaced
  EXPECT_EQ(ReadFile(At("t/.txt")), Negated(Content("t/!.txt")));
  EXPECT_EQ(ReadFile(At("t/!b.txt")), Negated(Content("t/!!b.txt")));
  EXPECT_EQ(ReadFile(At("t/PIC.BMP")), Content("t/PIC.BMP"));  // not prefixed: left alone
  EXPECT_FALSE(Exists(At("t/notes.txt/!readme")));
  EXPECT_EQ(observer.outcomes.size(), 3u);
}

TEST_F(FolderModes, AMissingFolderConvertsNothing) {
  convert::ProcessTarget(At("gone"), convert::ModeDecode);
  EXPECT_TRUE(observer.outcomes.empty());
}

TEST_F(Conversion, AnOutputReplacesItsNameOnlyAsAWholeFile) {
  WriteFile(At("a.txt"), "abc");
  WriteFile(At("!a.txt"), "a much longer old output");
  WriteFile(At("elsewhere"), "kept");
  convert::ProcessTarget(At("a.txt"), convert::ModeToggle);
  EXPECT_EQ(ReadFile(At("!a.txt")), (Bytes{0x9F, 0x9E, 0x9D}));  // no stale bytes behind

  // A link at the output name is replaced, not written through.
  ::unlink(At("!a.txt").c_str());
  ASSERT_EQ(::symlink(At("elsewhere").c_str(), At("!a.txt").c_str()), 0);
  convert::ProcessTarget(At("a.txt"), convert::ModeToggle);
  EXPECT_EQ(ReadFile(At("elsewhere")), (Bytes{'k', 'e', 'p', 't'}));
  struct stat status;
  ASSERT_EQ(::lstat(At("!a.txt").c_str(), &status), 0);
  EXPECT_TRUE(S_ISREG(status.st_mode));
  mode_t mask = ::umask(0);
  ::umask(mask);
  EXPECT_EQ(status.st_mode & 0777, 0666 & ~mask);
  EXPECT_EQ(ListTree(Root()), (std::vector<std::string>{"!a.txt", "a.txt", "elsewhere"}));  // no temporary left
}

TEST_F(Conversion, OutputsThatMustStayAreLeftAsTheyAre) {
  WriteFile(At("a.txt"), "abc");
  WriteFile(At("!a.txt"), "read-only");
  ::chmod(At("!a.txt").c_str(), 0444);
  WriteFile(At("b.txt"), "abc");
  MakeFolders(At("!b.txt"));
  std::string long_name(255, 'n');
  WriteFile(At(long_name), "abc");
  for (auto source : {"a.txt", "b.txt", long_name.c_str()}) convert::ProcessTarget(At(source), convert::ModeToggle);

  const std::string kept = "read-only";
  EXPECT_EQ(ReadFile(At("!a.txt")), Bytes(kept.begin(), kept.end()));
  EXPECT_EQ(OutcomeOf(At("a.txt"))->reason, SkipReason::OutputReadOnly);
  EXPECT_EQ(OutcomeOf(At("b.txt"))->reason, SkipReason::OutputIsFolder);
  EXPECT_EQ(OutcomeOf(At(long_name))->reason, SkipReason::OutputNameTooLong);
  EXPECT_EQ(ListTree(Root()), (std::vector<std::string>{"!a.txt", "!b.txt", "a.txt", "b.txt", long_name}));
}

TEST_F(Conversion, AnUnreadableSourceIsSkippedWithTheSystemsReason) {
  WriteFile(At("secret.txt"), "abc");
  ::chmod(At("secret.txt").c_str(), 0);
  int status = RunUnprivileged([&] {
    convert::ProcessTarget(At("secret.txt"), convert::ModeToggle);
    return observer.outcomes.size() == 1 && observer.outcomes[0].reason == SkipReason::CannotRead &&
                   convert::Describe(observer.outcomes[0]) == "cannot be read: Permission denied"
               ? 0
               : 1;
  });
  EXPECT_EQ(status, 0);
  EXPECT_FALSE(Exists(At("!secret.txt")));
}

TEST_F(Conversion, ADryRunDecidesButWritesNothing) {
  WriteFile(At("a.txt"), "abc");
  WriteFile(At("b.txt"), "");
  convert::Environment().dry_run = true;
  convert::ProcessTarget(At("a.txt"), convert::ModeToggle);
  convert::ProcessTarget(At("b.txt"), convert::ModeToggle);
  EXPECT_TRUE(OutcomeOf(At("a.txt"))->converted);
  EXPECT_EQ(OutcomeOf(At("a.txt"))->bytes, 3u);
  EXPECT_EQ(OutcomeOf(At("b.txt"))->reason, SkipReason::Empty);
  EXPECT_EQ(ListTree(Root()), (std::vector<std::string>{"a.txt", "b.txt"}));
}

TEST_F(Conversion, MessagesAreLetThroughOnceBeforeEachFileConverted) {
  for (auto file : {"t/a.txt", "t/b.dat", "t/c.bin"}) {
    MakeFolders(At("t"));
    WriteFile(At(file), "x");
  }
  int calls = 0;
  convert::Environment().let_messages_through = [&] { ++calls; };
  convert::ProcessTarget(At("t"), convert::ModeDecode);
  EXPECT_EQ(calls, 2);
}

}  // namespace
