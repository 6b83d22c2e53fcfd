// The splitting of one command-line text into paths: the desktop program's rule, and the console
// convention brenvoxa-cli.exe reads its arguments by.
#include <gtest/gtest.h>

#include "app/CommandLine.h"
#include "base/CommandLine.h"
#include "tests/support/TestSupport.h"

namespace {

using Arguments = std::vector<std::string>;

// Both tables below use this one case type: the text goes to the splitter under test, and
// arguments is the exact list it must yield, byte for byte.
struct SplitCase {
  const char* what;
  std::string text;
  Arguments arguments;
  // GoogleTest finds this overload by argument-dependent lookup and prints the description for a
  // failed case, where it would otherwise dump the raw bytes of the struct.
  friend void PrintTo(const SplitCase& c, std::ostream* out) { *out << c.what; }
};

class SplitCommandLineTable : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitCommandLineTable, SplitsAsDocumented) {
  const auto& c = GetParam();
  // The list starts filled so that the comparison below fails if the split appends.
  // SplitCommandLine replaces old entries, while SplitArguments further down adds behind them.
  Arguments list{"stale", "entries", "from", "before", "the", "split"};
  auto count = app::SplitCommandLine(c.text, list);
  EXPECT_EQ(count, static_cast<std::int32_t>(c.arguments.size()));
  EXPECT_EQ(list, c.arguments);
}

// An argument ends at one space, and just that space is dropped. In "a  b" the first space ends
// "a" and the second opens the next argument, giving " b". A closing quote likewise drops one
// character, whatever it is: in "\"x\"y z" the y is lost, and the space behind it becomes the
// start of " z". For malformed UTF-8 the loss is one byte, so after C0 80 y the argument left is
// 80 y.
INSTANTIATE_TEST_SUITE_P(
    Examples, SplitCommandLineTable,
    ::testing::Values(SplitCase{"one space separates", "a b", {"a", "b"}},
                      SplitCase{"a second space starts the next argument", "a  b", {"a", " b"}},
                      SplitCase{"a third space is an argument of its own", "a   b", {"a", " ", "b"}},
                      SplitCase{"a leading space belongs to the argument", " a", {" a"}},
                      SplitCase{"a trailing space ends the text", "a ", {"a"}},
                      SplitCase{"two trailing spaces leave a space", "a  ", {"a", " "}},
                      SplitCase{"quotes hold a space", "\"x y\" z", {"x y", "z"}},
                      SplitCase{"the character behind the closing quote is passed over", "\"x\"y z", {"x", " z"}},
                      SplitCase{"two quotes are an empty argument", "\"\"", {""}},
                      SplitCase{"a quote inside an argument is kept", "ab\"c d", {"ab\"c", "d"}},
                      SplitCase{"an unclosed quote runs to the end", "\"x y", {"x y"}},
                      SplitCase{"a quote at the end opens an empty argument", "x \"", {"x", ""}},
                      // What is passed over behind a closing quote is one whole character, not one byte of it.
                      SplitCase{"a two byte character is passed over whole", "\"x\"\xC3\xA9y z", {"x", "y", "z"}},
                      SplitCase{"a three byte character is passed over whole", "\"x\"\xE5\x87\xA6 z", {"x", " z"}},
                      // A byte that starts no well-formed character is passed over alone.
                      SplitCase{"a stray byte is passed over alone", "\"x\"\xFFy", {"x", "y"}},
                      SplitCase{"a character cut short is passed over alone", "\"x\"\xC3", {"x"}},
                      SplitCase{"an overlong form is passed over a byte at a time", "\"x\"\xC0\x80y", {"x", "\x80y"}},
                      SplitCase{
                          "a surrogate is passed over a byte at a time", "\"x\"\xED\xA0\x80y", {"x", "\xA0\x80y"}},
                      SplitCase{"paths with folders, one of them quoted",
                                "C:\\a b\\\xE5\x87\xA6.txt \"C:\\with space\\!b.txt\"",
                                {"C:\\a", "b\\\xE5\x87\xA6.txt", "C:\\with space\\!b.txt"}},
                      SplitCase{"a lone space is one argument", " ", {" "}}),
    testing_support::NameByWhat());

// The one text that does not replace the list: the result is 0 and the old entries stay, so a
// caller has to go by the count and not by the list.
TEST(SplitCommandLine, AnEmptyTextYieldsNothingAndLeavesTheListAlone) {
  Arguments list{"kept"};
  EXPECT_EQ(app::SplitCommandLine("", list), 0);
  EXPECT_EQ(list, Arguments{"kept"});
}

class SplitArgumentsTable : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitArgumentsTable, SplitsAsTheConsoleConventionWithoutQuotesInNames) {
  const auto& c = GetParam();
  Arguments list{"program"};
  base::SplitArguments(c.text, list);
  Arguments expected{"program"};
  expected.insert(expected.end(), c.arguments.begin(), c.arguments.end());
  EXPECT_EQ(list, expected);
}

// A quote switches quoting on or off even behind backslashes, and is dropped. A run of n
// backslashes before it shrinks to half of n, rounded up: one stays one, two become one, three
// become two. So in a\"b c" the backslash is kept, the first quote opens a stretch that holds the
// blank, and the result is a\b c. Backslashes before other characters keep their number.
INSTANTIATE_TEST_SUITE_P(
    Examples, SplitArgumentsTable,
    ::testing::Values(
        SplitCase{"an empty text adds nothing", "", {}}, SplitCase{"blanks only add nothing", " \t ", {}},
        SplitCase{"runs of spaces and tabs separate once", "-d  \t a\tb ", {"-d", "a", "b"}},
        SplitCase{"quotes hold blanks and are dropped", "\"C:\\my data\" x", {"C:\\my data", "x"}},
        SplitCase{"a quoted stretch inside an argument", "C:\\\"my data\"\\a.txt", {"C:\\my data\\a.txt"}},
        SplitCase{"two quotes are an empty argument", "\"\" x", {"", "x"}},
        SplitCase{"an unclosed quote runs to the end", "\"a b", {"a b"}},
        SplitCase{"backslashes not before a quote are themselves",
                  "\\\\server\\share\\ a\\\\b",
                  {"\\\\server\\share\\", "a\\\\b"}},
        // The mistake the C runtime reads as an escaped quote: the folder as typed.
        SplitCase{"a trailing backslash before the closing quote",
                  "-d \"C:\\my data\\\" C:\\big",
                  {"-d", "C:\\my data\\", "C:\\big"}},
        SplitCase{"two backslashes before a quote are one", "\"C:\\my data\\\\\" x", {"C:\\my data\\", "x"}},
        SplitCase{"three backslashes before a quote are two", "\"a\\\\\\\" x", {"a\\\\", "x"}},
        SplitCase{"a backslash and a quote inside a word", "a\\\"b c\"", {"a\\b c"}},
        SplitCase{"no quote is ever kept", "\"a\"\"b\" c\"\"\"", {"ab", "c"}},
        SplitCase{"other characters as they are",
                  "\xE6\x97\xA5\xE6\x9C\xAC.txt --jobs=4",
                  {"\xE6\x97\xA5\xE6\x9C\xAC.txt", "--jobs=4"}}),
    testing_support::NameByWhat());

// A command line as programs that start others write it for the C runtime (Python's subprocess,
// .NET, PowerShell 7.3): an argument with a blank, or an empty one, in quotes, and the backslashes
// before its closing quote doubled.
std::string Quoted(const Arguments& arguments) {
  std::string line;
  for (const auto& argument : arguments) {
    // An empty first argument has already written its two quotes by now, so the line is not empty
    // and the separator still follows it.
    if (!line.empty()) line += ' ';
    // An argument without blanks goes out as it stands, trailing backslashes included, because no
    // closing quote follows them. Arguments must hold no quote of their own, as neither branch
    // escapes one.
    if (!argument.empty() && argument.find_first_of(" \t") == std::string::npos) {
      line += argument;
      continue;
    }
    std::size_t trailing = 0;  // backslashes at its end, before the closing quote
    while (trailing < argument.size() && argument[argument.size() - 1 - trailing] == '\\') ++trailing;
    line += '"' + argument + std::string(trailing, '\\') + '"';
  }
  return line;
}

TEST(SplitArguments, GivesBackWhatProgramsQuote) {
  const Arguments cases[] = {
      {"-d", "C:\\my data\\", "C:\\big"},
      {"C:\\a\\\\", "two trailing", "\\\\server\\share\\folder with space\\"},
      {"", "\t", " "},
      {"--jobs=4", "\xE6\x97\xA5 \xE6\x9C\xAC\\!x.txt"},
  };
  for (const auto& arguments : cases) {
    Arguments list;
    base::SplitArguments(Quoted(arguments), list);
    EXPECT_EQ(list, arguments) << Quoted(arguments);
  }
}

// Any quote in an argument keeps it from the wildcard expansion of brenvoxa-cli.exe.
TEST(SplitTypedArguments, TellsWhichArgumentsHadAQuote) {
  const auto typed = base::SplitTypedArguments(R"(*.txt "*.txt" a"*".txt "" C:\x\ \"?)");
  std::vector<std::pair<std::string, bool>> seen;
  for (const auto& argument : typed) seen.emplace_back(argument.text, argument.quoted);
  const std::vector<std::pair<std::string, bool>> expected{
      {"*.txt", false}, {"*.txt", true}, {"a*.txt", true}, {"", true}, {"C:\\x\\", false}, {"\\?", true}};
  EXPECT_EQ(seen, expected);
}

}  // namespace
