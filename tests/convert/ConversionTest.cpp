// The conversion library on real temporary folders: names, selection, direction, and what an
// output may and may not become. The cases that need a POSIX host (FIFOs, links, permission bits,
// the current folder) are in posix/.
#include <filesystem>
#include <map>
#include <mutex>

#include "convert/Conversion.h"
#include "convert/ConversionEnvironment.h"
#include "tests/convert/ConversionFixture.h"
#include "tests/support/TestSupport.h"

using namespace testing_support;
using convert::FileOutcome;
using convert::SkipReason;

namespace {

// Each byte b becomes (256 - b) mod 256, so 0x01 turns into 0xFF and 0x7F into 0x81. 0x00 and 0x80
// map to themselves. Running all 256 values twice restores them, which is why one operation serves
// both directions.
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

// Toggle removes one leading "!" if there is one and adds one otherwise. The name "!" is the
// exception: removing its mark would leave no name, so it becomes "!!".
TEST_F(Conversion, ToggleNames) {
  struct Case {
    const char* source;
    const char* output;
  } cases[] = {
      {"a.bmp", "!a.bmp"}, {"!b.txt", "b.txt"},       {"!", "!!"}, {"!!", "!"}, {"!!x.txt", "!x.txt"},
      {"noext", "!noext"}, {"a.tar.gz", "!a.tar.gz"},
  };
  for (const auto& c : cases) {
    WriteFile(At(c.source), "abc");
    convert::ProcessTarget(At(c.source), convert::ModeToggle, environment);
    // The text "abc" is 61 62 63 in hex, and its negation is 9F 9E 9D.
    EXPECT_EQ(ReadFile(At(c.output)), (Bytes{0x9F, 0x9E, 0x9D})) << c.source;
    // "!" and "!!" are each other's output in neighbouring cases, so both files go before the next
    // case starts.
    std::filesystem::remove(PathOf(At(c.source)));
    std::filesystem::remove(PathOf(At(c.output)));
  }
}

// The first call replaces the 5 in "!a.txt" with FF FE 00 80, and the second negates that back
// into "a.txt". Had the second call seen the old content, "a.txt" would hold FB.
TEST_F(Conversion, ALaterArgumentReadsWhatAnEarlierOneWrote) {
  WriteFile(At("a.txt"), Bytes{1, 2, 0, 0x80});
  WriteFile(At("!a.txt"), Bytes{5});
  convert::ProcessTarget(At("a.txt"), convert::ModeToggle, environment);
  convert::ProcessTarget(At("!a.txt"), convert::ModeToggle, environment);
  EXPECT_EQ(ReadFile(At("a.txt")), (Bytes{1, 2, 0, 0x80}));
  EXPECT_EQ(ReadFile(At("!a.txt")), Negated(Bytes{1, 2, 0, 0x80}));
}

// Each file contains its own relative path, so an output shows which source it came from and
// Content can rebuild the expected bytes from the name alone. The tree also has near misses:
// endings such as ".txt2" and ".bmp.bak", and a folder named like a text file.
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
  convert::ProcessTarget(At("t"), convert::ModeDecode, environment);
  // Endings match in either case, and ".txt" counts as a name with that ending. "!.txt" and
  // "!a.txt" exist beforehand and are overwritten.
  std::map<std::string, std::string> written = {
      {"t/!PIC.BMP", "t/PIC.BMP"},
      {"t/!x.Tga", "t/x.Tga"},
      {"t/deep/!y.TXT", "t/deep/y.TXT"},
      {"t/deep/er/!z.dat", "t/deep/er/z.dat"},
      {"t/!.txt", "t/.txt"},
      {"t/!a.txt", "t/a.txt"},
  };
  for (const auto& [output, source] : written) EXPECT_EQ(ReadFile(At(output)), Negated(Content(source))) << output;
  auto after = ListTree(At("t"));
  // These four are the new names. The two overwritten outputs were in the listing before, so they
  // must stay in it for the comparison.
  for (auto name : {"!PIC.BMP", "!x.Tga", "deep/!y.TXT", "deep/er/!z.dat"})
    after.erase(std::find(after.begin(), after.end(), name));
  EXPECT_EQ(after, before);  // nothing else appeared
}

TEST_F(FolderModes, EncodeWritesUnprefixedCopiesOfPrefixedNames) {
  convert::ProcessTarget(At("t/"), convert::ModeEncode, environment);
  EXPECT_EQ(ReadFile(At("t/a.txt")), Negated(Content("t/!a.txt")));  // replaced
  EXPECT_EQ(ReadFile(At("t/.txt")), Negated(Content("t/!.txt")));
  EXPECT_EQ(ReadFile(At("t/!b.txt")), Negated(Content("t/!!b.txt")));
  EXPECT_EQ(ReadFile(At("t/PIC.BMP")), Content("t/PIC.BMP"));  // not prefixed: left alone
  EXPECT_FALSE(Exists(At("t/notes.txt/!readme")));
  // One outcome for each of "!.txt", "!a.txt" and "!!b.txt". The walk writes "!b.txt", which is
  // itself a prefixed name, yet does not convert it in turn. Names passed over for lack of a
  // prefix are not reported.
  EXPECT_EQ(observer.outcomes.size(), 3u);
}

// A number that is no mode is refused, never taken for one of the directions.
TEST_F(FolderModes, ANumberThatIsNoModeConvertsNothing) {
  const auto before = ListTree(At("t"));
  for (std::int32_t mode : {-1, 3}) convert::ProcessTarget(At("t"), mode, environment);
  EXPECT_TRUE(observer.outcomes.empty());
  EXPECT_EQ(ListTree(At("t")), before);
}

// The observer hears nothing at all, not even of a skipped file.
TEST_F(FolderModes, AMissingFolderConvertsNothing) {
  convert::ProcessTarget(At("gone"), convert::ModeDecode, environment);
  EXPECT_TRUE(observer.outcomes.empty());
}

TEST_F(Conversion, OutputsThatMustStayAreLeftAsTheyAre) {
  WriteFile(At("a.txt"), "abc");
  WriteFile(At("!a.txt"), "read-only");
  MakeReadOnly(At("!a.txt"));
  WriteFile(At("b.txt"), "abc");
  MakeFolders(At("!b.txt"));
  // The name has 255 characters, the usual limit for one name, so the source can be created but
  // the added "!" makes its output one too long.
  std::string long_name(255, 'n');
  WriteFile(At(long_name), "abc");
  for (auto source : {"a.txt", "b.txt", long_name.c_str()})
    convert::ProcessTarget(At(source), convert::ModeToggle, environment);

  const std::string kept = "read-only";
  EXPECT_EQ(ReadFile(At("!a.txt")), Bytes(kept.begin(), kept.end()));
  EXPECT_EQ(OutcomeOf(At("a.txt"))->reason, SkipReason::OutputReadOnly);
  EXPECT_EQ(OutcomeOf(At("b.txt"))->reason, SkipReason::OutputIsFolder);
  EXPECT_EQ(OutcomeOf(At(long_name))->reason, SkipReason::OutputNameTooLong);
  // The full listing also shows that no partial or temporary file is left behind by the three
  // refusals.
  EXPECT_EQ(ListTree(Root()), (std::vector<std::string>{"!a.txt", "!b.txt", "a.txt", "b.txt", long_name}));
}

// The observer gets the same kind of outcome as in a real run, including the byte count and the
// skip for an empty file, so the listing is what proves that nothing was written.
TEST_F(Conversion, ADryRunDecidesButWritesNothing) {
  WriteFile(At("a.txt"), "abc");
  WriteFile(At("b.txt"), "");
  environment.dry_run = true;
  convert::ProcessTarget(At("a.txt"), convert::ModeToggle, environment);
  convert::ProcessTarget(At("b.txt"), convert::ModeToggle, environment);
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
  environment.let_messages_through = [&] { ++calls; };
  convert::ProcessTarget(At("t"), convert::ModeDecode, environment);
  // Two calls for three files: "c.bin" does not have an ending the folder walk accepts, so it is
  // not converted and causes no call.
  EXPECT_EQ(calls, 2);
}

}  // namespace
