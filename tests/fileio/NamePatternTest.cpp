/*
 * Checks file name patterns in two steps: Compile turns the text into an optional pattern, empty
 * when the text is invalid, and Matches then compares a compiled pattern with a whole name. A
 * table covers wildcards, lists, ranges and multi-byte characters; separate tests cover refused
 * patterns and the cost of many stars. A pattern has to be checked for a value before it is used.
 */
#include "fileio/NamePattern.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/TestSupport.h"

using fileio::NamePattern;

namespace {

struct PatternCase {
  const char* what;
  const char* pattern;
  const char* name;
  bool matches;
  // The quotes keep an empty pattern or an empty name visible in the output.
  friend std::ostream& operator<<(std::ostream& out, const PatternCase& c) {
    return out << '"' << c.pattern << "\" on \"" << c.name << '"';
  }
};

class NamePatternMatch : public ::testing::TestWithParam<PatternCase> {};

// ASSERT stops the test when compilation fails, because dereferencing an empty optional is
// undefined behaviour.
TEST_P(NamePatternMatch, MatchesTheWholeName) {
  const auto& c = GetParam();
  auto pattern = NamePattern::Compile(c.pattern);
  ASSERT_TRUE(pattern.has_value()) << c.pattern;
  EXPECT_EQ(pattern->Matches(c.name), c.matches) << c.pattern << " against " << c.name;
}

// Inside a list, wildcards lose their meaning and a dash is literal at either end, also right
// after the bang: "[!-]" means anything but a dash and so refuses "-". An empty list consumes
// nothing, which is why "a[]b" matches "ab". Ranges compare character codes, so Q lies outside
// both a-z and 0-9.
INSTANTIATE_TEST_SUITE_P(
    Cases, NamePatternMatch,
    ::testing::Values(PatternCase{"star and extension", "*.txt", "a.txt", true},
                      PatternCase{"case counts in the extension", "*.txt", "a.TXT", false},
                      PatternCase{"the whole name must match", "*.txt", "a.txt.bak", false},
                      PatternCase{"star takes the empty run", "*.txt", ".txt", true},
                      PatternCase{"question mark takes one", "a?c", "abc", true},
                      PatternCase{"question mark takes no fewer", "a?c", "ac", false},
                      PatternCase{"question mark takes no more", "a?c", "abcd", false},
                      PatternCase{"hash takes a digit", "#*", "7up", true},
                      PatternCase{"hash takes no letter", "#*", "up7", false},
                      PatternCase{"two hashes take two digits", "##", "1a", false},
                      PatternCase{"negated range takes another", "[!a-c]*", "dog", true},
                      PatternCase{"negated range refuses its own", "[!a-c]*", "bat", false},
                      PatternCase{"two ranges take a letter", "[a-z0-9]", "q", true},
                      PatternCase{"two ranges take a digit", "[a-z0-9]", "5", true},
                      PatternCase{"ranges go by code", "[a-z0-9]", "Q", false},
                      PatternCase{"dash first stands for itself", "[-a]", "-", true},
                      PatternCase{"dash last stands for itself", "[a-]", "-", true},
                      PatternCase{"dash after the bang stands for itself", "[!-]", "-", false},
                      PatternCase{"bracket in a list stands for itself", "[*?#[]", "[", true},
                      PatternCase{"hash in a list stands for itself", "[*?#[]", "#", true},
                      PatternCase{"star in a list stands for itself", "[*]", "x", false},
                      PatternCase{"empty list takes the empty run", "a[]b", "ab", true},
                      PatternCase{"closing bracket and bang outside a list", "a]b!", "a]b!", true},
                      PatternCase{"bang inside a name", "a!b", "a!b", true},
                      PatternCase{"star takes the empty name", "*", "", true},
                      PatternCase{"empty pattern takes the empty name", "", "", true},
                      PatternCase{"question mark needs a character", "?", "", false},
                      // One "?" is one character, however many bytes it takes; an invalid byte is one too.
                      PatternCase{"question mark takes a two byte character", "?.txt", "\xc3\xa9.txt", true},
                      PatternCase{"two question marks are more than one character", "??.txt", "\xc3\xa9.txt", false},
                      PatternCase{"question mark takes an invalid byte", "?.txt", "\xff.txt", true},
                      PatternCase{"invalid bytes match themselves", "\xff*", "\xff\xfe", true},
                      PatternCase{"range of two byte characters", "[\xc3\xa0-\xc3\xbf]", "\xc3\xa9", true}),
    testing_support::NameByWhat());

// Two faults make a pattern invalid here: a list that is never closed, and a range whose start
// lies after its end. In "a[b-a]*" the valid text around the range does not save it.
TEST(NamePattern, InvalidPatternsAreRefused) {
  for (const char* invalid : {"[a", "[", "x[!", "[z-a]", "a[b-a]*"}) {
    EXPECT_FALSE(NamePattern::Compile(invalid).has_value()) << invalid;
  }
}

TEST(NamePattern, ManyStarsDoNotBacktrackExponentially) {
  // A backtracking matcher needs on the order of 40^10 steps here; this one a few thousand.
  auto pattern = NamePattern::Compile("*a*a*a*a*a*a*a*a*a*a*b");
  ASSERT_TRUE(pattern.has_value());
  // Forty a's satisfy every star and a, but the final b is missing. This is the costly case, since
  // a backtracking matcher would try every way to share out the a's before giving up.
  EXPECT_FALSE(pattern->Matches(std::string(40, 'a')));
  // One b at the end is enough for a match, so the refusal above comes from the missing b and not
  // from a limit on stars or length.
  EXPECT_TRUE(pattern->Matches(std::string(40, 'a') + "b"));
}

}  // namespace
