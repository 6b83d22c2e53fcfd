#include "cli/Options.h"

#include <fmt/format.h>

#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "cli/Report.h"
#include "cli/Terminal.h"

namespace cli {
namespace {

unsigned DefaultJobs() {
  unsigned processors = std::thread::hardware_concurrency();
  return processors == 0 ? 1 : processors;
}

// The number of a --jobs value, or nothing when it is no whole number from 1 to kMaxJobs.
std::optional<unsigned> JobCount(std::string_view text) {
  if (text.empty() || text.size() > 4) return std::nullopt;
  unsigned count = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    count = count * 10 + static_cast<unsigned>(c - '0');
  }
  if (count < 1 || count > kMaxJobs) return std::nullopt;
  return count;
}

// What the parse found out, besides the options.
struct Scan {
  bool encode = false, decode = false, help = false, version = false;
  std::string error;  // the first usage error, in words for the user
};

// Takes one option. `name` is the option as written ("-j", "--jobs"); `value` is the text joined
// to it ("-j4", "--jobs=4"), if any; `next` gives the following argument when the option needs a
// value and none is joined. Returns false after a usage error.
template <typename NextArgument>
bool TakeOption(std::string_view name, std::optional<std::string_view> value, NextArgument next, Options& options,
                Scan& scan) {
  auto flag = [&](bool& target) {
    if (value) {
      scan.error = fmt::format("option {} takes no value, but was given '{}'", name, PrintablePath(*value));
      return false;
    }
    target = true;
    return true;
  };
  bool no_progress = false;
  if (name == "-e" || name == "--encode") return flag(scan.encode);
  if (name == "-d" || name == "--decode") return flag(scan.decode);
  if (name == "-n" || name == "--dry-run") return flag(options.dry_run);
  if (name == "-q" || name == "--quiet") return flag(options.quiet);
  if (name == "--json") return flag(options.json);
  if (name == "-h" || name == "--help") return flag(scan.help);
  if (name == "--version") return flag(scan.version);
  if (name == "--no-progress") {
    if (!flag(no_progress)) return false;
    options.progress = false;
    return true;
  }
  if (name == "-j" || name == "--jobs") {
    if (!value) value = next();
    if (!value) {
      scan.error = fmt::format("option {} needs a number of files (1 to {})", name, kMaxJobs);
      return false;
    }
    auto jobs = JobCount(*value);
    if (!jobs) {
      scan.error = fmt::format("option {} takes a number of files from 1 to {}, not '{}'", name, kMaxJobs,
                               PrintablePath(*value));
      return false;
    }
    options.jobs = *jobs;
    return true;
  }
  scan.error = fmt::format("unknown option '{}'", PrintablePath(name));
  return false;
}

}  // namespace

std::string HelpText() {
  return fmt::format(
      R"(Usage: {0} [OPTIONS] PATH...
Makes byte-negated copies of files, beside them, under the toggled "!" name.

Without --encode or --decode, each PATH is a file: "!name" is written as "name"
and "name" as "!name", in the same folder, whatever the extension, in the
order given. A PATH without a folder part is taken in the current folder.

With --encode or --decode, each PATH is a folder: every file of its tree whose
extension is bmp, tga, txt or dat (in any case) is converted in that direction
only. For a single folder without either, the program asks on a terminal.

Options:
  -e, --encode       walk each folder and write its "!name" files as "name"
  -d, --decode       walk each folder and write its "name" files as "!name"
  -n, --dry-run      print what would be written, and change nothing
  -q, --quiet        print only failures and the summary
      --json         print one JSON object a line instead of text
  -j, --jobs N       convert up to N files at once in folder walks (1 to {1};
                     default: the number of processors)
      --no-progress  show no progress on standard error
  -h, --help         print this help and exit
      --version      print the version and exit
  --                 take every later argument as a PATH

The source is never changed. An output replaces a file of its name only once
it is complete; a read-only file at the output name is left as it is.

Report: one line per file on standard output, "converted SRC -> OUT" or
"skipped SRC: REASON", then a summary. With --json, one JSON object a line;
a path that is not valid UTF-8 comes with a member "source_hex" or
"output_hex" that holds its exact bytes in hex.

Exit status:
  {2}  every chosen file was converted, or there was nothing to do
  {3}  a file was skipped for a failure, or the report could not be written;
     every skip of a file named on the command line is a failure, and in a
     folder walk every skip but that of an empty file
  {4}  the command line was wrong
{5}When the reader of the report goes away (a pipe closed early, as by "| head"),
no new file is taken either, the files under way finish, and the status is 1,
after one message on standard error.
)",
      kProgramName, kMaxJobs, static_cast<int>(kStatusSuccess), static_cast<int>(kStatusFailure),
      static_cast<int>(kStatusUsageError), InterruptHelp());
}

void PrintError(const std::string& message) { fmt::print(stderr, "{}: {}\n", kProgramName, message); }

int UsageError(const std::string& message) {
  PrintError(message);
  fmt::print(stderr, "Try '{} --help' for more information.\n", kProgramName);
  return kStatusUsageError;
}

std::variant<Options, int> ParseCommandLine(int argc, char** argv) {
  Options options;
  options.jobs = DefaultJobs();
  Scan scan;
  bool only_paths = false;
  const std::vector<std::string> arguments = CommandLineArguments(argc, argv);
  const std::size_t count = arguments.size();
  for (std::size_t i = 1; i < count && scan.error.empty() && !scan.help && !scan.version; ++i) {
    std::string_view argument = arguments[i];
    auto next = [&]() -> std::optional<std::string_view> {
      if (i + 1 >= count) return std::nullopt;
      return std::string_view(arguments[++i]);
    };
    if (only_paths || argument == "-" || argument.empty() || argument[0] != '-') {
      options.paths.emplace_back(argument);
    } else if (argument == "--") {
      only_paths = true;
    } else if (argument[1] == '-') {  // --name or --name=value
      auto equals = argument.find('=');
      std::optional<std::string_view> value;
      if (equals != std::string_view::npos) value = argument.substr(equals + 1);
      TakeOption(argument.substr(0, equals), value, next, options, scan);
    } else {  // -x, a bundle -xyz, or -jN
      for (std::size_t at = 1; at < argument.size(); ++at) {
        std::string name{'-', argument[at]};
        std::optional<std::string_view> joined;
        if (argument[at] == 'j' && at + 1 < argument.size()) joined = argument.substr(at + 1);
        if (!TakeOption(name, joined, next, options, scan) || joined) break;
      }
    }
  }
  if (scan.help) {
    fmt::print("{}", HelpText());
    return kStatusSuccess;
  }
  if (scan.version) {
    fmt::print("{} {}\n", kProgramName, BRENVOXA_VERSION);
    return kStatusSuccess;
  }
  if (!scan.error.empty()) return UsageError(scan.error);
  if (scan.encode && scan.decode) return UsageError("--encode and --decode cannot be given together");
  if (options.paths.empty()) return UsageError("no PATH given: name the files, or a folder with --encode or --decode");
  options.direction = scan.encode ? Direction::Encode : scan.decode ? Direction::Decode : Direction::None;
  return options;
}

}  // namespace cli
