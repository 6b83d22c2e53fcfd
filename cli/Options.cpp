#include "Options.h"

#include <CLI/CLI.hpp>
#include <fmt/format.h>

#include <string>
#include <thread>
#include <vector>

#include "Terminal.h"

namespace cli {
namespace {

constexpr char kFooter[] = R"(
Without --encode or --decode, each PATH is converted like a file given to the desktop program:
"!name" is written as "name" and "name" as "!name", in the same folder, whatever the extension,
in command-line order. A PATH without a folder part is taken in the current folder.
With --encode or --decode, each PATH is a folder: every file of its tree whose extension is
bmp, tga, txt or dat (in any case) is converted in that direction only; --encode takes the
"!name" files, --decode the others. A single folder without a mode asks on a terminal, and is a
usage error otherwise.

The source is never changed. An output replaces a file of its name only once it is complete;
a read-only file at the output name is left as it is.

Report: one line per file on standard output, "converted SRC -> OUT" or "skipped SRC: REASON",
then a summary. --json: one JSON object a line instead; a path that is not valid UTF-8 comes
with a member "source_hex" or "output_hex" that holds its exact bytes in hex.

Exit status: 0 when every chosen file was converted or there was nothing to do; 1 when a file
was skipped for a failure, or the report could not be written; 2 for a usage error; 130 after an interrupt (SIGINT, SIGTERM, SIGHUP:
no new file is taken, the files under way finish, the summary is printed). Every skip of a file
named on the command line is a failure; in a folder walk every skip is, except an empty file.
)";

unsigned DefaultJobs() {
  unsigned processors = std::thread::hardware_concurrency();
  return processors == 0 ? 1 : processors;
}

}  // namespace

void PrintError(const std::string& message) { fmt::print(stderr, "{}: {}\n", kProgramName, message); }

int UsageError(const std::string& message) {
  PrintError(message);
  fmt::print(stderr, "Try '{} --help' for more information.\n", kProgramName);
  return 2;
}

std::variant<Options, int> ParseCommandLine(int argc, char** argv) {
  Options options;
  options.jobs = DefaultJobs();
  bool encode = false, decode = false, no_progress = false;

  CLI::App app{"Makes byte-negated copies of files, beside them, under the toggled \"!\" name.", kProgramName};
  app.set_version_flag("--version", fmt::format("{} {}", kProgramName, BRENVOXA_VERSION));
  auto* encode_flag = app.add_flag("-e,--encode", encode, "Walk each folder PATH and write \"!name\" files as \"name\"");
  auto* decode_flag = app.add_flag("-d,--decode", decode, "Walk each folder PATH and write \"name\" files as \"!name\"");
  encode_flag->excludes(decode_flag);
  app.add_flag("-n,--dry-run", options.dry_run, "Print what would be written, and change nothing");
  app.add_flag("-q,--quiet", options.quiet, "Print only failures and the summary");
  app.add_flag("--json", options.json, "Print one JSON object a line instead of text");
  app.add_flag("--no-progress", no_progress, "Show no progress on standard error");
  app.add_option("-j,--jobs", options.jobs, "Files converted at once in folder walks (default: the number of processors)")
      ->check(CLI::Range(1u, 4096u));
  app.add_option("PATH", options.paths, "Files to convert, or folders with --encode or --decode")->required();
  app.footer(kFooter);

  std::vector<std::string> arguments = CommandLineArguments(argc, argv);
  std::vector<char*> pointers;
  for (auto& argument : arguments) pointers.push_back(argument.data());
  try {
    app.parse(static_cast<int>(pointers.size()), pointers.data());
  } catch (const CLI::ParseError& error) {
    if (error.get_exit_code() == static_cast<int>(CLI::ExitCodes::Success)) return app.exit(error);  // --help, --version
    return UsageError(error.what());
  }
  options.direction = encode ? Direction::Encode : decode ? Direction::Decode : Direction::None;
  options.progress = !no_progress;
  return options;
}

}  // namespace cli
