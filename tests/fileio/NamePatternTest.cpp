#include "NamePattern.h"

#include <gtest/gtest.h>

#include <string>

using fileio::NamePattern;

namespace {

struct PatternCase {
  const char* pattern;
  const char* name;
  bool matches;
  friend std::ostream& operator<<(std::ostream& out, const PatternCase& c) {
    return out << '"' << c.pattern << "\" on \"" << c.name << '"';
  }
};

class NamePatternMatch : public ::testing::TestWithParam<PatternCase> {};

TEST_P(NamePatternMatch, MatchesTheWholeName) {
  const auto& c = GetParam();
  auto pattern = NamePattern::Compile(c.pattern);
  ASSERT_TRUE(pattern.has_value()) << c.pattern;
  EXPECT_EQ(pattern->Matches(c.name), c.matches) << c.pattern << " against " << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NamePatternMatch,
    ::testing::Values(
        PatternCase{"*.txt", "a.txt", true}, PatternCase{"*.txt", "a.TXT", false},
        PatternCase{"*.txt", "a.txt.bak", false}, PatternCase{"*.txt", ".txt", true},
        PatternCase{"a?c", "abc", true}, PatternCase{"a?c", "ac", false}, PatternCase{"a?c", "abcd", false},
        PatternCase{"#*", "7up", true}, PatternCase{"#*", "up7", false}, PatternCase{"##", "1a", false},
        PatternCase{"[!a-c]*", "dog", true}, PatternCase{"[!a-c]*", "bat", false},
        PatternCase{"[a-z0-9]", "q", true}, PatternCase{"[a-z0-9]", "5", true}, PatternCase{"[a-z0-9]", "Q", false},
        PatternCase{"[-a]", "-", true}, PatternCase{"[a-]", "-", true}, PatternCase{"[!-]", "-", false},
        PatternCase{"[*?#[]", "[", true}, PatternCase{"[*?#[]", "#", true}, PatternCase{"[*]", "x", false},
        PatternCase{"a[]b", "ab", true}, PatternCase{"a]b!", "a]b!", true}, PatternCase{"a!b", "a!b", true},
        PatternCase{"*", "", true}, PatternCase{"", "", true}, PatternCase{"?", "", false},
        // One "?" is one character, however many bytes it takes; an invalid byte is one too.
        PatternCase{"?.txt", "\xc3\xa9.txt", true}, PatternCase{"??.txt", "\xc3\xa9.txt", false},
        PatternCase{"?.txt", "\xff.txt", true}, PatternCase{"\xff*", "\xff\xfe", true},
        PatternCase{"[\xc3\xa0-\xc3\xbf]", "\xc3\xa9", true}));

TEST(NamePattern, InvalidPatternsAreRefused) {
  for (const char* invalid : {"[a", "[", "x[!", "[z-a]", "a[b-a]*"}) {
    EXPECT_FALSE(NamePattern::Compile(invalid).has_value()) << invalid;
  }
}

TEST(NamePattern, ManyStarsDoNotBacktrackExponentially) {
  // A backtracking matcher needs on the order of 40^10 steps here; this one a few thousand.
  auto pattern = NamePattern::Compile("*a*a*a*a*a*a*a*a*a*a*b");
  ASSERT_TRUE(pattern.has_value());
  EXPECT_FALSE(pattern->Matches(std::string(40, 'a')));
  EXPECT_TRUE(pattern->Matches(std::string(40, 'a') + "b"));
}

}  // namespace
