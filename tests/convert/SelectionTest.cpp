// The rules of --ext and --exclude as a walk applies them: extensions, and the globs of excluded
// paths. Portable: the Windows build runs them under Wine, where "\" separates and case folds.
#include <gtest/gtest.h>

#include <string>

#include "convert/Selection.h"
#include "files/PathText.h"

using convert::GlobMatches;
using convert::Selection;

namespace {

TEST(GlobMatches, StarsQuestionMarksAndLiterals) {
  struct Case {
    const char* pattern;
    const char* path;
    bool matches;
  };
  const Case cases[] = {
      {"*.png", "a.png", true},        {"*.png", "a/b.png", false},       {"a/*", "a/b", true},
      {"a/*", "a/b/c", false},         {"a/**", "a/b/c", true},           {"**", "", true},
      {"a/**/b", "a/b", true},         {"a/**/b", "a/x/y/b", true},       {"a/**/b", "a/xb", false},
      {"**/c", "c", true},             {"**/c", "a/b/c", true},           {"**c", "a/bc", true},
      {"?.txt", "a.txt", true},        {"?.txt", "ab.txt", false},        {"?.txt", "\xc3\xa9.txt", true},
      {"?", "/", true},                {"*", "", true},                   {"a*b*c", "aXbYc", true},
      {"a*b*c", "aXbY/c", false},      {"abc", "abc", true},              {"abc", "abcd", false},
      {"", "", true},                  {"", "a", false},                  {"***", "a/b", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(GlobMatches(c.pattern, c.path), c.matches) << c.pattern << " on " << c.path;
  }
}

TEST(GlobMatches, TakesTimeByTheLengthsNotByBacktracking) {
  const std::string pattern = std::string(200, '*') + "*a*a*a*a*a*a*a*a*b";
  EXPECT_FALSE(GlobMatches(pattern, std::string(5000, 'a')));
}

TEST(Selection, ExtensionsReplaceTheFourInAnyCase) {
  Selection fixed;
  for (const char* name : {"a.bmp", "B.TGA", "c.Txt", ".dat"}) EXPECT_TRUE(fixed.TakesName(name)) << name;
  for (const char* name : {"a.png", "a.txt2", "noext", "a.bmp.bak"}) EXPECT_FALSE(fixed.TakesName(name)) << name;

  Selection chosen;
  chosen.SetExtensions({"PNG", ".ogg"});
  EXPECT_TRUE(chosen.TakesName("x.png"));
  EXPECT_TRUE(chosen.TakesName("x.OGG"));
  EXPECT_FALSE(chosen.TakesName("x.txt"));
  Selection every;
  every.SetExtensions({"*"});
  EXPECT_TRUE(every.TakesName("noext"));
  EXPECT_TRUE(every.TakesName("a.whatever"));
}

TEST(Selection, ExcludedPathsByLastComponentOrWholePath) {
  Selection selection;
  selection.Exclude("*.bak");    // any depth: no "/"
  selection.Exclude("cache/");   // folders only, any depth
  selection.Exclude("/top.txt");  // anchored
  selection.Exclude("a/**/z.txt");
  EXPECT_TRUE(selection.Excludes("deep/er/x.bak", false));
  EXPECT_TRUE(selection.Excludes("sub/cache", true));
  EXPECT_FALSE(selection.Excludes("sub/cache", false));  // a file of that name
  EXPECT_TRUE(selection.Excludes("top.txt", false));
  EXPECT_FALSE(selection.Excludes("sub/top.txt", false));
  EXPECT_TRUE(selection.Excludes("a/z.txt", false));
  EXPECT_TRUE(selection.Excludes("a/b/c/z.txt", false));
  EXPECT_FALSE(selection.Excludes("b/a/z.txt", false));
  EXPECT_FALSE(Selection().Excludes("anything", true));
}

TEST(Selection, WindowsFoldsCaseAndTakesBackslashes) {
  Selection selection;
  selection.Exclude("Sub\\Cache\\");
  const bool windows = files::PreferredSeparator() == '\\';
  EXPECT_EQ(selection.Excludes("sub/cache", true), windows);
  EXPECT_EQ(selection.Excludes("SUB/CACHE", true), windows);
}

}  // namespace
