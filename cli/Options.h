// The command line of brenvoxa-cli, parsed with CLI11.
//
// Contract: ParseCommandLine() either gives the options or the exit status to end with: 0 after
// --help or --version (printed on standard output), 2 after a usage error (reported on standard
// error in the GNU form).
#pragma once

#include <string>
#include <variant>
#include <vector>

namespace cli {

inline constexpr char kProgramName[] = "brenvoxa-cli";

enum class Direction { None, Encode, Decode };

struct Options {
  std::vector<std::string> paths;
  Direction direction = Direction::None;
  bool dry_run = false;
  bool quiet = false;
  bool json = false;
  bool progress = true;
  unsigned jobs = 1;
};

std::variant<Options, int> ParseCommandLine(int argc, char** argv);

// Prints "brenvoxa-cli: MESSAGE" on standard error.
void PrintError(const std::string& message);

// PrintError(message), the hint to --help, and the usage-error status 2.
int UsageError(const std::string& message);

}  // namespace cli
