// The path-text rules on Linux: the text alone, never the file system. "/" is the one separator
// and the one root; a backslash is an ordinary character of a name.
#include <gtest/gtest.h>

#include <string>

#include "files/PathText.h"

namespace {

struct PathCase {
  std::string path;
  std::size_t root;
  std::string trimmed, last, folder, parent;
};

TEST(PathTextPosix, RootsSeparatorsAndComponents) {
  const PathCase cases[] = {
      {"/", 1, "/", "", "/", ""},
      {"//", 1, "/", "", "//", ""},
      {"/a", 1, "/a", "a", "/", "/"},
      {"/a/b//", 1, "/a/b", "", "/a/b//", "/a"},
      {"a/b.txt", 0, "a/b.txt", "b.txt", "a/", "a"},
      {"a\\b", 0, "a\\b", "a\\b", "", ""},
      {"name", 0, "name", "name", "", ""},
      {"", 0, "", "", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(files::RootLength(c.path), c.root) << c.path;
    EXPECT_EQ(files::WithoutTrailingSeparators(c.path), c.trimmed) << c.path;
    EXPECT_EQ(files::LastComponent(c.path), c.last) << c.path;
    EXPECT_EQ(files::FolderPart(c.path), c.folder) << c.path;
    EXPECT_EQ(files::ParentFolder(c.path), c.parent) << c.path;
  }
  EXPECT_FALSE(files::IsSeparator('\\'));
  EXPECT_EQ(files::PreferredSeparator(), '/');
  EXPECT_EQ(files::JoinPath("a/", "/b"), "a/b");
  EXPECT_EQ(files::JoinPath("/", "b"), "/b");
  EXPECT_EQ(files::JoinPath("", "b"), "b");
  EXPECT_EQ(files::WithTrailingSeparator("a/b//"), "a/b/");
  EXPECT_EQ(files::WithTrailingSeparator("/"), "/");
  EXPECT_EQ(files::WithTrailingSeparator(""), "");
  EXPECT_EQ(files::Normalised("/a/./b/../c//d/"), "/a/c/d");
  EXPECT_EQ(files::Normalised("/.."), "/");
}

}  // namespace
