// The cases of FileIOC that hold alike on every platform, on real temporary folders (paths with
// the platform's separator, read-only by the platform's own means). Cases that need a platform's
// links, permission bits or fault sources are in each platform's own files of fileio_tests.
#include <cstdint>
#include <string>

#include "fileio/FileIOC.h"
#include "tests/fileio/EnumFileFixture.h"
#include "tests/support/TestSupport.h"

using fileio::ByteArray;
using fileio::False;
using fileio::FileIOC;
using fileio::TextArray;
using fileio::True;
using fileio::Truth;
using namespace testing_support;

namespace {

// Copies into the vector type the expectations use, so one EXPECT_EQ checks both length and
// content.
Bytes ToBytes(const ByteArray& array) { return Bytes(array.begin(), array.end()); }

// Serves the single cases. GoogleTest builds a new fixture object for each test, so io carries no
// state from one test to the next.
class FileIOCPortable : public TempFolderTest {
 protected:
  FileIOC io;
};

// --- Whole-file reads and folder walks.

struct ReadCase {
  const char* what;
  // pos counts bytes from 1. A length of 0 or -1 reads to the end of the file; a positive one
  // fixes the size of the result, even past the end.
  std::int32_t pos, length;
  Bytes expected;
  friend std::ostream& operator<<(std::ostream& out, const ReadCase& c) { return out << c.what; }
};

class ReadFileBin : public TempFolderTest, public ::testing::WithParamInterface<ReadCase> {};

// The file is read back afterwards to show that reading left its bytes unchanged.
TEST_P(ReadFileBin, ReadsTheStretchAsked) {
  const auto& c = GetParam();
  WriteFile(At("five"), Bytes{1, 2, 3, 4, 5});
  FileIOC io;
  EXPECT_EQ(ToBytes(io.ReadFileBin(At("five"), c.pos, c.length)), c.expected) << c.what;
  EXPECT_EQ(ReadFile(At("five")), (Bytes{1, 2, 3, 4, 5}));
}

// Asking for 10 bytes from position 1 of a 5-byte file gives the 5 bytes and 5 zeros, while an
// open length never pads: position 6 with -1 gives an empty array. A position below 1 gives an
// empty array whatever the length.
INSTANTIATE_TEST_SUITE_P(Cases, ReadFileBin,
                         ::testing::Values(ReadCase{"whole", 1, -1, {1, 2, 3, 4, 5}},
                                           ReadCase{"from 3", 3, -1, {3, 4, 5}}, ReadCase{"from the last", 5, 0, {5}},
                                           ReadCase{"past the end", 6, -1, {}}, ReadCase{"two from 2", 2, 2, {2, 3}},
                                           ReadCase{"beyond the end is zeroed", 1, 10, {1, 2, 3, 4, 5, 0, 0, 0, 0, 0}},
                                           ReadCase{"Pos below 1", 0, 3, {}}, ReadCase{"negative Pos", -4, -1, {}}),
                         NameByWhat());

TEST_F(FileIOCPortable, WriteFileBinWritesWhereItIsAsked) {
  auto array = [](const Bytes& bytes) { return ByteArray(bytes.begin(), bytes.end()); };
  EXPECT_EQ(io.WriteFileBin(At("new.bin"), array({9, 8, 7})), True);
  EXPECT_EQ(ReadFile(At("new.bin")), (Bytes{9, 8, 7}));

  WriteFile(At("long.bin"), Bytes{1, 2, 3, 4, 5});
  EXPECT_EQ(io.WriteFileBin(At("long.bin"), array({7, 7})), True);
  EXPECT_EQ(ReadFile(At("long.bin")), (Bytes{7, 7, 3, 4, 5}));
  EXPECT_EQ(io.WriteFileBin(At("long.bin"), array({6}), 0), True);  // at the end
  EXPECT_EQ(ReadFile(At("long.bin")), (Bytes{7, 7, 3, 4, 5, 6}));
  EXPECT_EQ(io.WriteFileBin(At("long.bin"), array({1}), 3), True);
  EXPECT_EQ(ReadFile(At("long.bin")), (Bytes{7, 7, 1, 4, 5, 6}));
  EXPECT_EQ(io.WriteFileBin(At("long.bin"), array({2, 2}), 8), True);  // past the end: a gap of zeros
  EXPECT_EQ(ReadFile(At("long.bin")), (Bytes{7, 7, 1, 4, 5, 6, 0, 2, 2}));
}

TEST_F(EnumFile, WalksDepthFirstFilesBeforeSubfolders) {
  TextArray r;
  // The order is part of the contract: a folder's own files come first, then each subfolder with
  // everything below it, so sub1/deep is finished before sub2 starts.
  EXPECT_EQ(io.EnumFile(At("top"), r, True), 4);
  EXPECT_EQ(r, (TextArray{At("top/a.txt"), At("top/sub1/b.txt"), At("top/sub1/deep/c.txt"), At("top/sub2/d.txt")}));

  TextArray own;
  // Without the recursion argument only the folder's own files are listed. The trailing separator
  // must not be doubled in the paths returned.
  EXPECT_EQ(io.EnumFile(At("top/"), own), 1);
  EXPECT_EQ(own, (TextArray{At("top/a.txt")}));
}

// The last argument is the index at which new entries start. With nothing to add, the call returns
// that index, here 1, and the entry already in the list survives.
TEST_F(EnumFile, ANonFolderLeavesTheListAlone) {
  TextArray r{"kept"};
  EXPECT_EQ(io.EnumFile(At("none"), r, True, "", 1), 1);
  EXPECT_EQ(io.EnumFile(At("top/a.txt"), r, True, "", 1), 1);
  EXPECT_EQ(r, TextArray{"kept"});
}

// Starting at index 3 of an empty list fills 0 to 2 with empty strings and puts the file at 3. The
// result 4 is the index after the last entry, not the number of files found.
TEST_F(EnumFile, StartsAtChild) {
  TextArray r;
  EXPECT_EQ(io.EnumFile(At("top/sub2"), r, False, "", 3), 4);
  EXPECT_EQ(r, (TextArray{"", "", "", At("top/sub2/d.txt")}));
}

TEST_F(EnumFile, FiltersByName) {
  // On a file system that ignores case, a.TXT is written into the existing a.txt, which keeps its
  // name, so the expectation for "*.txt" holds there too.
  for (auto file : {"f/a.txt", "f/a.TXT", "f/a.txt.bak", "f/1x", "f/bz"}) {
    MakeFolders(At("f"));
    WriteFile(At(file), "x");
  }
  // "[!a-c]*" refuses the names starting with a or b and leaves only 1x. "[a" is not a valid
  // pattern and matches nothing, rather than being taken literally.
  struct Case {
    const char* filter;
    TextArray expected;
  } cases[] = {
      {"*.txt", {At("f/a.txt")}},
      {"#*", {At("f/1x")}},
      {"[!a-c]*", {At("f/1x")}},
      {"[a", {}},
  };
  for (const auto& c : cases) {
    TextArray r;
    // The list starts empty and at index 0, so here the returned end index equals the number of
    // matches.
    EXPECT_EQ(io.EnumFile(At("f"), r, False, c.filter), static_cast<std::int32_t>(c.expected.size())) << c.filter;
    EXPECT_EQ(r, c.expected) << c.filter;
  }
  TextArray r;
  // Padding comes only with a first match: with none, the start index 2 is returned and the list
  // stays empty.
  EXPECT_EQ(io.EnumFile(At("top"), r, True, "[a", 2), 2);
  EXPECT_TRUE(r.empty());
}

// --- CreateFile, CopyFile and MoveFile: the overwrite policy on a file that stands in the way.

struct PolicyCase {
  const char* what;
  // read_only is only meaningful together with existing, since it is applied to the target file.
  bool existing, read_only;
  // overwrite allows an existing target to be replaced; a read-only one needs force as well.
  Truth overwrite, force;
  Truth expected;     // of CopyFile and MoveFile
  const char* after;  // the destination's content afterwards
  // Differs from expected in one row only: a writable target without overwrite, which CopyFile and
  // MoveFile refuse but CreateFile empties.
  Truth create;       // of CreateFile on the destination
  friend std::ostream& operator<<(std::ostream& out, const PolicyCase& c) { return out << c.what; }
};

class OverwritePolicy : public TempFolderTest, public ::testing::WithParamInterface<PolicyCase> {
 protected:
  // The target gets its content before it becomes read-only, because afterwards the write would be
  // refused.
  void SetUp() override {
    TempFolderTest::SetUp();
    const auto& c = GetParam();
    WriteFile(At("source"), "new");
    if (c.existing) WriteFile(At("target"), "old");
    if (c.read_only) MakeReadOnly(At("target"));
  }
  FileIOC io;
};

TEST_P(OverwritePolicy, CreateFileLeavesAnEmptyFileUnlessTheDeletionFails) {
  const auto& c = GetParam();
  EXPECT_EQ(io.CreateFile(At("target"), c.overwrite, c.force), c.create);
  // CreateFile fails only in a row where the target exists, so "old" is the right content to
  // expect whenever the result is not True.
  EXPECT_EQ(Content(At("target")), c.create == True ? "" : "old");
}

// Whatever the outcome, the source must still hold "new"; a refused copy must also leave the
// target's old content whole.
TEST_P(OverwritePolicy, CopyFile) {
  const auto& c = GetParam();
  EXPECT_EQ(io.CopyFile(At("source"), At("target"), c.overwrite, c.force), c.expected);
  EXPECT_EQ(Content(At("target")), c.after);
  EXPECT_EQ(Content(At("source")), "new");
}

TEST_P(OverwritePolicy, MoveFile) {
  const auto& c = GetParam();
  EXPECT_EQ(io.MoveFile(At("source"), At("target"), c.overwrite, c.force), c.expected);
  EXPECT_EQ(Content(At("target")), c.after);
  // The source disappears exactly when the move succeeds. After a refusal both files are still
  // there, so no content is lost.
  EXPECT_EQ(Exists(At("source")), c.expected == False);
}

// Each row runs through all three tests above. The values follow the field order: existing,
// read_only, overwrite, force, expected, after, create.
INSTANTIATE_TEST_SUITE_P(
    Cases, OverwritePolicy,
    ::testing::Values(PolicyCase{"no destination", false, false, True, False, True, "new", True},
                      PolicyCase{"no destination, no overwrite", false, false, False, False, True, "new", True},
                      PolicyCase{"replaced", true, false, True, False, True, "new", True},
                      // CreateFile always asks for an empty file, so it empties a writable one.
                      PolicyCase{"kept without overwrite", true, false, False, False, False, "old", True},
                      PolicyCase{"read-only kept without force", true, true, True, False, False, "old", False},
                      PolicyCase{"read-only replaced with force", true, true, True, True, True, "new", True}),
    NameByWhat());

TEST_F(FileIOCPortable, CreateFileWithoutOverwriteEmptiesAWritableFile) {
  WriteFile(At("full"), "content");
  EXPECT_EQ(io.CreateFile(At("full"), False), True);
  EXPECT_EQ(Content(At("full")), "");
  // A missing parent folder is not created on the way.
  EXPECT_EQ(io.CreateFile(At("missing/x")), False);
  MakeFolders(At("folder"));
  // A folder under the requested name makes the call fail; it is not replaced by a file.
  EXPECT_EQ(io.CreateFile(At("folder")), False);
}

// --- Text at a byte position.

struct ReadTextCase {
  const char* what;
  std::int32_t pos, length;
  std::string expected;
  friend std::ostream& operator<<(std::ostream& out, const ReadTextCase& c) { return out << c.what; }
};

class ReadFileText : public TempFolderTest, public ::testing::WithParamInterface<ReadTextCase> {};

// The zero byte is at position 6, x at 7, and positions 8 to 10 hold one three-byte UTF-8
// character. Positions and lengths count bytes, not characters.
TEST_P(ReadFileText, ReadsTheStretchUpToTheFirstZeroByte) {
  const auto& c = GetParam();
  WriteFile(At("text"), Bytes{'h', 'e', 'l', 'l', 'o', 0, 'x', 0xE3, 0x81, 0x82});
  FileIOC io;
  EXPECT_EQ(io.ReadFileText(At("text"), c.pos, c.length), c.expected);
}

// With INT32_MAX from position 7, adding position and length in 32 bits would overflow, so the end
// has to be limited without that sum. Unlike the byte read, a length beyond the end adds no
// padding to the text.
INSTANTIATE_TEST_SUITE_P(Cases, ReadFileText,
                         ::testing::Values(ReadTextCase{"whole, cut at the 0 byte", 1, -1, "hello"},
                                           ReadTextCase{"from 2, three", 2, 3, "ell"},
                                           ReadTextCase{"after the 0 byte, bytes as they are", 7, 0, "x\xE3\x81\x82"},
                                           ReadTextCase{"beyond the end", 8, 100, "\xE3\x81\x82"},
                                           ReadTextCase{"the largest Length", 7, INT32_MAX, "x\xE3\x81\x82"},
                                           ReadTextCase{"one past the end", 11, -1, ""},
                                           ReadTextCase{"far past the end", 40, -1, ""},
                                           ReadTextCase{"Pos 0", 0, 3, ""}, ReadTextCase{"negative Pos", -3, -1, ""}),
                         NameByWhat());

// With the default length a missing file gives empty text and stays missing. With a length of 5
// the text is empty too, but the call leaves an empty file behind.
TEST_F(FileIOCPortable, ReadFileTextOfAMissingFile) {
  EXPECT_EQ(io.ReadFileText(At("nothing")), "");
  EXPECT_FALSE(Exists(At("nothing")));
  EXPECT_EQ(io.ReadFileText(At("made"), 1, 5), "");
  EXPECT_TRUE(Exists(At("made")));
  EXPECT_TRUE(ReadFile(At("made")).empty());
}

// Writing replaces bytes in place and never shortens the file: "XY" over "abcdef" gives "XYcdef".
// Position 0 appends, and other positions count from 1, so writing "-" at 4 replaces the d.
TEST_F(FileIOCPortable, WriteFileText) {
  EXPECT_EQ(io.WriteFileText(At("new"), "\xE3\x81\x82"), True);
  EXPECT_EQ(ReadFile(At("new")), (Bytes{0xE3, 0x81, 0x82}));
  WriteFile(At("long"), "abcdef");
  EXPECT_EQ(io.WriteFileText(At("long"), "XY"), True);
  EXPECT_EQ(Content(At("long")), "XYcdef");
  EXPECT_EQ(io.WriteFileText(At("long"), "!", 0), True);
  EXPECT_EQ(Content(At("long")), "XYcdef!");
  EXPECT_EQ(io.WriteFileText(At("long"), "-", 4), True);
  EXPECT_EQ(Content(At("long")), "XYc-ef!");
  EXPECT_EQ(io.WriteFileText(At("missing/x"), "x"), False);
}

// The file taken is writable itself, yet the answer is False because its name with an underscore
// added is already in use. A missing file counts as writable.
TEST_F(FileIOCPortable, FileWritable) {
  WriteFile(At("a"), "a");
  WriteFile(At("ro"), "r");
  MakeReadOnly(At("ro"));
  WriteFile(At("taken"), "t");
  WriteFile(At("taken_"), "other");
  struct Case {
    std::string path;
    Truth expected;
  } cases[] = {{At("a"), True}, {At("nothing"), True}, {At("ro"), False}, {At("taken"), False}};
  for (const auto& c : cases) EXPECT_EQ(io.FileWritable(c.path), c.expected) << c.path;
  // The check must leave no trace: the missing file is not created, and nothing is left renamed or
  // overwritten.
  EXPECT_EQ(ListTree(Root()), (std::vector<std::string>{"a", "ro", "taken", "taken_"}));
  EXPECT_EQ(Content(At("taken")), "t");
  EXPECT_EQ(Content(At("taken_")), "other");
}

// A length of 0 does not prove that a file exists: an empty file, a missing one and a folder all
// give it.
TEST_F(FileIOCPortable, GetFileLen) {
  WriteFile(At("empty"), "");
  WriteFile(At("five"), "12345");
  MakeFolders(At("folder"));
  struct Case {
    std::string path;
    std::int32_t expected;
  } cases[] = {{At("empty"), 0}, {At("five"), 5}, {At("nothing"), 0}, {At("folder"), 0}};
  for (const auto& c : cases) EXPECT_EQ(io.GetFileLen(c.path), c.expected) << c.path;
  EXPECT_FALSE(Exists(At("nothing")));
}

// --- Trees deeper than a small stack could walk by recursion.

TEST_F(FileIOCPortable, TreeOperationsOnADeepTreeRunOnASmallStack) {
  const DeepTreeCase deep = DeepTreeOnASmallStack();
  // A chain of deep.levels folders with a file in the deepest one.
  std::string deepest = At("top");
  // False keeps a folder that already exists; the default, used further down on the copy, replaces
  // it with an empty one.
  ASSERT_EQ(io.CreateFolder(deepest, False), True);
  // Counting starts at 1 because top is the first of the deep.levels folders.
  for (int level = 1; level < deep.levels; ++level) {
    deepest += Separator();
    deepest += 'd';
    ASSERT_EQ(io.CreateFolder(deepest, False), True) << level;
  }
  deepest += Separator();
  deepest += "f.txt";
  ASSERT_EQ(io.CreateFile(deepest), True);
  // Swaps the leading top for copy and keeps the rest of the path, so top/d/f.txt becomes
  // copy/d/f.txt.
  const std::string copied = At("copy") + deepest.substr(At("top").size());

  // The starting values all differ from the expected ones, so a call that never ran cannot pass.
  // The results are checked only after the work on the small stack is over.
  struct {
    std::int32_t listed = -1, left = -1;
    TextArray files;
    Truth copy = False, copied_file = False, recreate = False, removed = False;
  } got;
  ASSERT_TRUE(RunOnStackOf(deep.stack_bytes, [&] {
    got.listed = io.EnumFile(At("top"), got.files, True);
    got.copy = io.CopyFolder(At("top"), At("copy"));
    got.copied_file = io.FileExists(copied);
    got.recreate = io.CreateFolder(At("copy"));  // over the copied tree: an empty folder again
    TextArray none;
    got.left = io.EnumFile(At("copy"), none, True);
    got.removed = io.DeleteFolder(At("top"));
  }));
  EXPECT_EQ(got.listed, 1);
  EXPECT_EQ(got.files, TextArray{deepest});
  EXPECT_EQ(got.copy, True);
  EXPECT_EQ(got.copied_file, True);
  EXPECT_EQ(got.recreate, True);
  EXPECT_EQ(got.left, 0);
  EXPECT_EQ(got.removed, True);
  // One entry proves two things: top is gone with its whole chain, and the recreated copy has no
  // subfolders left, which a count of files alone would not show.
  EXPECT_EQ(ListTree(Root()), std::vector<std::string>{"copy"});
}

}  // namespace
