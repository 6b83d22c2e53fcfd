// The command line of brenvoxa-cli, and its help text.
//
// Contract: ParseCommandLine() either gives the options or the exit status to end with: 0 after
// --help or --version (printed on standard output; 1, after "write error on standard output" on
// standard error, when that fails), 2 after a usage error (reported on standard error as
// "brenvoxa-cli: WHAT WAS WRONG", for an unknown option a line on how to name a file that starts
// with "-", then a line that points to --help). Options may stand
// before, between or after the paths; "--" ends them, so that later arguments are paths even when
// they begin with "-". Short options may be bundled ("-qd", "-j4"); a long option may be
// abbreviated to any prefix that names no other ("--dec", "--chec"), but --delete, which removes
// files, is taken only in full; a value may follow "=" or stand as the next argument. The paths
// come from the command line or from a --files0-from list, never from both.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "convert/ConversionEnvironment.h"

namespace cli {

inline constexpr char kProgramName[] = "brenvoxa-cli";

// The exit statuses. The help text lists them from here; an interrupt ends the process by its
// signal instead (base/Interrupts.h). --check tells drift from trouble, as diff and cmp do: 1 when a twin
// is not in step, kStatusTrouble (= kStatusUsageError) when a file could not be read or compared.
enum ExitStatus : int { kStatusSuccess = 0, kStatusFailure = 1, kStatusUsageError = 2, kStatusTrouble = 2 };

enum class Direction { None, Encode, Decode };

inline constexpr unsigned kMaxJobs = 4096;

struct Options {
  std::vector<std::string> paths;
  Direction direction = Direction::None;
  bool dry_run = false;
  bool quiet = false;
  bool json = false;
  bool progress = true;
  unsigned jobs = 1;
  convert::Action action = convert::Action::Convert;  // --check, --update, --clean
  std::string into;                                   // --into DIR; "" when not given
  bool delete_extras = false;                         // --delete
  std::vector<std::string> extensions;                // --ext, each list's entries; empty: the four
  std::vector<std::string> excludes;                  // --exclude, in the order given
  std::optional<std::string> files0_from;             // --files0-from FILE ("-": standard input)

  // True when the run chooses files by --ext or --exclude, which only folder walks do.
  bool Selects() const { return !extensions.empty() || !excludes.empty(); }
};

// What the arguments (the program's name first) ask for, found without printing anything:
// the options, --help or --version, or a usage error in words for the user.
struct ParsedArguments {
  std::optional<Options> options;
  bool help = false;
  bool version = false;
  std::string error;
  std::string hint;  // after an unknown option: how to name the argument as a file instead
};
ParsedArguments ParseArguments(const std::vector<std::string>& arguments);

std::variant<Options, int> ParseCommandLine(int argc, char** argv);

// The text of --help: at most 80 columns a line.
std::string HelpText();

// Every long option the parser takes, by its full name without "--". --help lists each, and the
// shell completions (packaging/completions) offer what --help lists.
std::span<const std::string_view> LongOptionNames();

// Prints "brenvoxa-cli: MESSAGE" on standard error.
void PrintError(const std::string& message);

// PrintError(message), then PrintError(hint) unless it is empty, the pointer to --help, and
// kStatusUsageError.
int UsageError(const std::string& message, const std::string& hint = "");

// Flushes standard output. Returns false, after "write error on standard output" on standard
// error, when a write to it failed (a full disk, /dev/full, a closed descriptor).
bool StandardOutputWritten();

}  // namespace cli
