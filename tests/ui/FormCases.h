// The cases the form tests of every window layer share: the arguments of the progress window's
// run and what it writes, and the folder dialog's tree and what Encode and Decode write in it.
// Portable: each layer's tests add the files only it can make.
#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "tests/support/TestSupport.h"
#include "tests/support/TreeSnapshot.h"

namespace window_testing {

// Writes the files of the progress window's one tick and returns its arguments, among them a
// missing target and the folder itself (both left alone), and c.txt before !c.txt: the second reads
// what the first wrote, so c.txt gets its own bytes back. `at` gives a path in the test's folder,
// `root` is that folder; kProgressOutputs is what the run writes.
template <typename At>
std::vector<std::string> MakeProgressTargets(At at, const std::string& root) {
  using testing_support::WriteFile;
  WriteFile(at("a.bmp"), testing_support::Bytes{1, 0, 0x80, 0xFF});
  WriteFile(at("!b.txt"), "b");
  WriteFile(at("c.txt"), "c");
  WriteFile(at("!c.txt"), "old");
  return {at("a.bmp"), at("missing"), root, at("!b.txt"), at("c.txt"), at("!c.txt")};
}
inline const tree_snapshot::Outputs kProgressOutputs = {{"!a.bmp", "a.bmp"}, {"b.txt", "!b.txt"}, {"!c.txt", "c.txt"}};

// Writes a file of the folder dialog's tree, or of a layer's addition to it, at `path`: its name,
// a NUL and 0x80 0x01.
inline void WriteTreeFile(const std::string& path, const std::string& name) {
  testing_support::WriteFile(path, name + std::string(1, '\0') + "\x80\x01");
}

// Makes the folder dialog's tree (below "t") and each of `more` folders and files (a name ending
// in "/" is a folder): files at several depths, names of every case, names that only look
// accepted, and a pair that Encode and Decode each replace. `at` gives a path in the test's folder.
template <typename At>
void MakeTreeFiles(At at, const std::vector<std::string>& more = {}) {
  std::vector<std::string> items = {"t/sub/deeper/", "t/notes.txt/",
                                    "t/PIC.BMP",     "t/x.Tga",
                                    "t/sub/y.TXT",   "t/sub/deeper/z.dat",
                                    "t/a.bmp.bak",   "t/a.txt2",
                                    "t/noext",       "t/.txt",
                                    "t/!.txt",       "t/notes.txt/readme",
                                    "t/a.txt",       "t/!a.txt",
                                    "t/sub/!w.bmp",  "t/sub/deeper/!v.tga"};
  items.insert(items.end(), more.begin(), more.end());
  for (const auto& item : items) {
    if (item.back() == '/') testing_support::MakeFolders(at(item.substr(0, item.size() - 1)));
    else WriteTreeFile(at(item), item);
  }
}
// What Decode and Encode write in that tree.
inline const tree_snapshot::Outputs kTreeDecoded = {
    {"t/!PIC.BMP", "t/PIC.BMP"},     {"t/!x.Tga", "t/x.Tga"},
    {"t/sub/!y.TXT", "t/sub/y.TXT"}, {"t/sub/deeper/!z.dat", "t/sub/deeper/z.dat"},
    {"t/!.txt", "t/.txt"},           {"t/!a.txt", "t/a.txt"},
};
inline const tree_snapshot::Outputs kTreeEncoded = {
    {"t/.txt", "t/!.txt"},
    {"t/a.txt", "t/!a.txt"},
    {"t/sub/w.bmp", "t/sub/!w.bmp"},
    {"t/sub/deeper/v.tga", "t/sub/deeper/!v.tga"},
};

// One of the folder dialog's conversion buttons and what it writes in the tree.
struct Choice {
  const char* button;
  const tree_snapshot::Outputs* outputs;
};
inline void PrintTo(const Choice& choice, std::ostream* out) { *out << choice.button; }
inline std::string ChoiceName(const ::testing::TestParamInfo<Choice>& info) { return info.param.button; }

// The folder dialog as a run's first file found it: it should have both conversion buttons
// disabled, the label shown and Cancel enabled.
struct FirstFileSight {
  bool buttons_disabled = false, label_shown = false, cancel_enabled = false;
};
// Checks one run of `choice`: its outputs and nothing else between the snapshots, each output's
// file seen once (no second run), and the dialog as the first file found it.
inline void ExpectOneRun(const Choice& choice, const tree_snapshot::Snapshot& before,
                         const tree_snapshot::Snapshot& after, int files_seen, const FirstFileSight& sight) {
  tree_snapshot::ExpectOnlyOutputs(before, after, *choice.outputs);
  EXPECT_EQ(files_seen, static_cast<int>(choice.outputs->size()));  // no second run
  EXPECT_TRUE(sight.buttons_disabled);
  EXPECT_TRUE(sight.label_shown);
  EXPECT_TRUE(sight.cancel_enabled);
}

}  // namespace window_testing
