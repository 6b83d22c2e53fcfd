// The splitting of one command-line text into paths.
#include <gtest/gtest.h>

#include "CommandLine.h"

namespace {

using Arguments = std::vector<std::string>;

struct SplitCase {
  std::string text;
  Arguments arguments;
};

// "·" stands for a space and "Q" for a double quote in the names of the cases.
class SplitCommandLineTable : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitCommandLineTable, SplitsAsDocumented) {
  const auto& c = GetParam();
  Arguments list{"stale", "entries", "from", "before", "the", "split"};
  auto count = app::SplitCommandLine(c.text, list);
  EXPECT_EQ(count, static_cast<std::int32_t>(c.arguments.size()));
  EXPECT_EQ(list, c.arguments);
}

INSTANTIATE_TEST_SUITE_P(
    Examples, SplitCommandLineTable,
    ::testing::Values(
        SplitCase{"a b", {"a", "b"}}, SplitCase{"a  b", {"a", " b"}}, SplitCase{"a   b", {"a", " ", "b"}},
        SplitCase{" a", {" a"}}, SplitCase{"a ", {"a"}}, SplitCase{"a  ", {"a", " "}},
        SplitCase{"\"x y\" z", {"x y", "z"}},
        SplitCase{"\"x\"y z", {"x", " z"}},  // the y behind the closing quote is passed over
        SplitCase{"\"\"", {""}}, SplitCase{"ab\"c d", {"ab\"c", "d"}}, SplitCase{"\"x y", {"x y"}},
        SplitCase{"x \"", {"x", ""}},
        // What is passed over behind a closing quote is one whole character, not one byte of it.
        SplitCase{"\"x\"\xC3\xA9y z", {"x", "y", "z"}}, SplitCase{"\"x\"\xE5\x87\xA6 z", {"x", " z"}},
        // A byte that starts no character is passed over alone.
        SplitCase{"\"x\"\xFFy", {"x", "y"}}, SplitCase{"\"x\"\xC3", {"x"}},
        SplitCase{"C:\\a b\\\xE5\x87\xA6.txt \"C:\\with space\\!b.txt\"", {"C:\\a", "b\\\xE5\x87\xA6.txt", "C:\\with space\\!b.txt"}},
        SplitCase{" ", {" "}}));

TEST(SplitCommandLine, AnEmptyTextYieldsNothingAndLeavesTheListAlone) {
  Arguments list{"kept"};
  EXPECT_EQ(app::SplitCommandLine("", list), 0);
  EXPECT_EQ(list, Arguments{"kept"});
}

}  // namespace
