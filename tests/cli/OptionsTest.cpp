// The option table and --help agree: every long option the parser takes has a line of its own in
// --help (which the man page's and the shell completions' tests read), and is taken by its name.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "cli/Options.h"

namespace {

// True when a line of `help` describes `option`: it begins (after its indent, and after a short
// option such as "-j, ") with the option followed by a space.
bool HasOptionLine(const std::string& help, const std::string& option) {
  std::istringstream lines(help);
  for (std::string line; std::getline(lines, line);) {
    const auto start = line.find_first_not_of(' ');
    if (start == 0 || start == std::string::npos || line[start] != '-') continue;
    std::string rest = line.substr(start);
    if (rest.size() > 4 && rest[1] != '-' && rest.compare(2, 2, ", ") == 0) rest = rest.substr(4);
    if (rest.compare(0, option.size() + 1, option + " ") == 0) return true;
  }
  return false;
}

TEST(Options, HelpHasALineForEveryLongOption) {
  const std::string help = cli::HelpText();
  ASSERT_FALSE(cli::LongOptionNames().empty());
  for (std::string_view name : cli::LongOptionNames()) {
    const std::string option = "--" + std::string(name);
    EXPECT_TRUE(HasOptionLine(help, option)) << option << " has no line in --help";
    // Named in full it is itself, whatever other option it is a prefix of.
    const auto parsed = cli::ParseArguments({"brenvoxa-cli", option});
    EXPECT_EQ(parsed.error.find("unknown option"), std::string::npos) << option << ": " << parsed.error;
    EXPECT_EQ(parsed.error.find("ambiguous"), std::string::npos) << option << ": " << parsed.error;
  }
}

}  // namespace
