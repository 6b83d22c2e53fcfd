#include "cli/Options.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "cli/Report.h"
#include "cli/Terminal.h"
#include "files/PathText.h"

namespace cli {
namespace {

unsigned DefaultJobs() {
  unsigned processors = std::thread::hardware_concurrency();
  // hardware_concurrency returns 0 when the number cannot be found out; a run still needs one
  // worker.
  return processors == 0 ? 1 : processors;
}

// The number of a --jobs value, or nothing when it is no whole number from 1 to kMaxJobs.
std::optional<unsigned> JobCount(std::string_view text) {
  // The length is checked first, so the sum below stays at 9999 or less and cannot overflow.
  // Leading zeros count towards it: "0001" is 1, but "00001" is refused.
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
  std::vector<std::string> actions;  // --check, --update, --clean as given
  std::string error;                 // the first usage error, in words for the user
  bool unknown = false;              // that error is an unknown option
};

// Records that `written` ("-.", "--bogus") names no option.
void UnknownOption(std::string_view written, Scan& scan) {
  scan.error = fmt::format("unknown option '{}'", PrintablePath(written));
  scan.unknown = true;
}

// Every long option, by its full name.
constexpr std::string_view kLongOptions[] = {"check",   "clean",       "decode", "delete", "dry-run", "encode",
                                             "exclude", "ext",         "files0-from", "help", "into",   "jobs",
                                             "json",    "no-progress", "quiet",  "update", "version"};
// Long options taken only in full: --delete removes files, and "--de" has long meant --decode.
constexpr std::string_view kOnlyInFull[] = {"delete"};

// The long option `written` ("--dec") stands for ("--decode"): the one it names in full, else the
// one it is a prefix of; nothing (and the scan's error says why) when it is none or could be
// several.
std::optional<std::string> LongOption(std::string_view written, Scan& scan) {
  const std::string_view name = written.substr(2);
  std::vector<std::string_view> fitting;
  for (std::string_view option : kLongOptions) {
    if (option == name) return "--" + std::string(option);
    const bool only_in_full = std::find(std::begin(kOnlyInFull), std::end(kOnlyInFull), option) != std::end(kOnlyInFull);
    if (!name.empty() && !only_in_full && option.substr(0, name.size()) == name) fitting.push_back(option);
  }
  if (fitting.size() == 1) return "--" + std::string(fitting[0]);
  if (fitting.empty()) {
    UnknownOption(written, scan);
  } else {
    std::string names;
    for (auto option : fitting) names += fmt::format("{}--{}", names.empty() ? "" : ", ", option);
    scan.error = fmt::format("option '{}' is ambiguous: it could be {}", PrintablePath(written), names);
  }
  return std::nullopt;
}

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
  for (std::string_view action : {"--check", "--update", "--clean"}) {
    if (name != action) continue;
    bool given = false;
    if (!flag(given)) return false;
    scan.actions.emplace_back(action);
    options.action = action == "--check"    ? convert::Action::Check
                     : action == "--update" ? convert::Action::Update
                                            : convert::Action::Clean;
    return true;
  }
  if (name == "--into") {
    if (!value) value = next();
    if (!value || value->empty()) {
      scan.error = "option --into needs a folder";
      return false;
    }
    options.into = std::string(*value);
    return true;
  }
  if (name == "--delete") return flag(options.delete_extras);
  // The options that take a text: --ext LIST, --exclude GLOB, --files0-from FILE.
  auto text_value = [&](const char* needs) -> std::optional<std::string_view> {
    if (!value) value = next();
    if (!value || value->empty()) {
      scan.error = fmt::format("option {} needs {}", name, needs);
      return std::nullopt;
    }
    return value;
  };
  if (name == "--ext") {
    auto list = text_value("a list of extensions, such as png,ogg (or '*')");
    if (!list) return false;
    for (std::size_t start = 0; start <= list->size();) {
      const std::size_t comma = std::min(list->find(',', start), list->size());
      std::string_view extension = list->substr(start, comma - start);
      const std::string_view bare = extension.substr(extension.starts_with('.') ? 1 : 0);
      if (extension != "*" && (bare.empty() || bare.find_first_of("./\\*") != std::string_view::npos)) {
        scan.error =
            fmt::format("option --ext takes extensions such as png,ogg (or '*'), not '{}'", PrintablePath(extension));
        return false;
      }
      options.extensions.emplace_back(extension);
      start = comma + 1;
    }
    return true;
  }
  if (name == "--exclude") {
    auto pattern = text_value("a pattern, such as '*.bak' or 'cache/'");
    if (!pattern) return false;
    options.excludes.emplace_back(*pattern);
    return true;
  }
  if (name == "--files0-from") {
    auto file = text_value("a file of NUL-separated paths ('-' for standard input)");
    if (!file) return false;
    options.files0_from = std::string(*file);
    return true;
  }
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
  UnknownOption(name, scan);
  return false;
}

}  // namespace

std::span<const std::string_view> LongOptionNames() { return kLongOptions; }

std::string HelpText() {
  return fmt::format(
      R"(Usage: {0} [OPTIONS] PATH...
Makes byte-negated copies of files, beside them, under the toggled "!" name:
"!name" is the plain (decoded) file, the one to edit, and "name" its encoded
twin. Quote a name with "!" in an interactive shell ('./!a.txt'), where an
unquoted "!" starts a history expansion.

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
      --files0-from FILE
                     take the PATHs from FILE ('-': standard input), each
                     ended by a NUL byte, as find -print0 writes them
  -h, --help         print this help and exit
      --version      print the version and exit
  --                 take every later argument as a PATH

Modes, for trees kept in step with their sources (the twin of a chosen source
is the file a run would write for it); each takes its sources as above:
      --check        write nothing; report each twin as exact, different or
                     missing; exit status 0 only when every twin is exact
      --update       convert, but leave a twin that is already exact untouched
      --clean        remove each exact twin; keep (and report) one that
                     differs; never a source, a link, a folder or a read-only
                     file
      --into DIR     write the outputs under DIR instead of beside their
                     sources: TREE/a/x.txt as DIR/TREE/a/!x.txt with -d (each
                     named folder as DIR/<its last component>), a named file
                     as DIR/<output name>; combines with the modes above
      --delete       with --into and --update or --clean: remove the extras
                     of the walks' mirrors under DIR (files of a twin's name
                     that no chosen source would write; --check reports them)
                     and the mirror folders that leaves empty; never a link,
                     a read-only file, a file of another extension
A long option may be shortened to any prefix that names no other (--dec);
--delete only in full.

Choosing the files of a walk (in every mode):
      --ext LIST     take the extensions of LIST (comma-separated, any case:
                     png,ogg,json) instead of bmp, tga, txt and dat; '*' takes
                     every file
      --exclude GLOB leave out each file and folder (not entered) whose path
                     in the walked folder matches GLOB; may be repeated. '*'
                     matches within a name, '**' across folders, '?' one
                     character; a GLOB without '/' matches a name at any depth
                     ('*.bak'), one with a '/' the path from the folder
                     ('sub/*.png'); a trailing '/' matches folders only

The source is never changed. An output replaces a file of its name only once
it is complete; a read-only file at the output name is left as it is.

Report: one line per file on standard output, "converted SRC -> OUT" or
"skipped SRC: REASON", then a summary. The modes report "ok SRC = TWIN",
"differs SRC -> TWIN: first at byte N" (N counts from 0; or "sizes differ"),
"missing SRC -> TWIN", "up to date SRC -> TWIN", "removed TWIN" and
"kept TWIN: differs from SRC", "extra TWIN: no source" (under --into), with
--delete "removed TWIN: no source" and "removed FOLDER: left empty"; with -n,
"would convert" and "would remove".
With --json, one JSON object a line; a path that is not valid UTF-8 comes
with a member "source_hex" or "output_hex" that holds its exact bytes in hex.
The JSON Schema of every line is share/brenvoxa/report.schema.json; the man
page describes each member.

Exit status:
  {2}  every chosen file was converted (--check: every twin is exact), or
     there was nothing to do
  {3}  a file was skipped for a failure, a twin was kept (--clean), or the
     report could not be written; every skip of a file named on the command
     line is a failure, and in a folder walk every skip but that of an empty
     file; --check: a twin differs or is missing, or there is an extra
  {4}  the command line was wrong; --check: a file could not be read or
     compared, or the report could not be written
{5})",
      kProgramName, kMaxJobs, static_cast<int>(kStatusSuccess), static_cast<int>(kStatusFailure),
      static_cast<int>(kStatusUsageError), InterruptHelp());
}

// The message is passed as an argument and not as the format, so braces in a path are printed as
// they stand.
void PrintError(const std::string& message) { fmt::print(stderr, "{}: {}\n", kProgramName, message); }

int UsageError(const std::string& message, const std::string& hint) {
  PrintError(message);
  if (!hint.empty()) PrintError(hint);
  fmt::print(stderr, "Try '{} --help' for more information.\n", kProgramName);
  return kStatusUsageError;
}

bool StandardOutputWritten() {
  if (std::fflush(stdout) == 0 && std::ferror(stdout) == 0) return true;
  PrintError("write error on standard output");
  return false;
}

ParsedArguments ParseArguments(const std::vector<std::string>& arguments) {
  Options options;
  options.jobs = DefaultJobs();
  Scan scan;
  std::string dash_name;  // the argument that held an unknown option
  bool only_paths = false;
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
    } else if (argument[1] == '-') {  // --name or --name=value, the name perhaps shortened
      auto equals = argument.find('=');
      std::optional<std::string_view> value;
      if (equals != std::string_view::npos) value = argument.substr(equals + 1);
      if (auto name = LongOption(argument.substr(0, equals), scan)) TakeOption(*name, value, next, options, scan);
    } else {  // -x, a bundle -xyz, or -jN
      for (std::size_t at = 1; at < argument.size(); ++at) {
        std::string name{'-', argument[at]};
        std::optional<std::string_view> joined;
        if (argument[at] == 'j' && at + 1 < argument.size()) joined = argument.substr(at + 1);
        if (!TakeOption(name, joined, next, options, scan) || joined) break;
      }
    }
    if (scan.unknown && dash_name.empty()) dash_name = argument;
  }
  auto other_action = std::find_if(scan.actions.begin(), scan.actions.end(),
                                   [&](const std::string& action) { return action != scan.actions.front(); });
  ParsedArguments parsed;
  parsed.help = scan.help;
  parsed.version = scan.version;
  if (scan.help || scan.version) return parsed;
  if (!scan.error.empty()) {
    parsed.error = scan.error;
    if (scan.unknown) {
      parsed.hint = fmt::format("to name a file that starts with '-', write '{}' or put '--' before it",
                                PrintablePath(files::JoinPath(".", dash_name)));
    }
  } else if (scan.encode && scan.decode) {
    parsed.error = "--encode and --decode cannot be given together";
  } else if (other_action != scan.actions.end()) {
    parsed.error = fmt::format("{} and {} cannot be given together", scan.actions.front(), *other_action);
  } else if (options.paths.empty() && !options.files0_from) {
    parsed.error = "no PATH given: name the files, or a folder with --encode or --decode";
  } else if (!options.paths.empty() && options.files0_from) {
    parsed.error = fmt::format("PATH {} given with --files0-from, whose list names every path",
                               PrintablePath(options.paths.front()));
  } else if (options.delete_extras && options.into.empty()) {
    parsed.error = "--delete needs --into: beside the sources, a file with no source may be the user's own";
  } else if (options.delete_extras && options.action != convert::Action::Update &&
             options.action != convert::Action::Clean) {
    parsed.error = "--delete needs --update or --clean";
  } else {
    options.direction = scan.encode ? Direction::Encode : scan.decode ? Direction::Decode : Direction::None;
    parsed.options = std::move(options);
  }
  return parsed;
}

std::variant<Options, int> ParseCommandLine(int argc, char** argv) {
  ParsedArguments parsed = ParseArguments(CommandLineArguments(argc, argv));
  if (parsed.help || parsed.version) {
    const std::string text =
        parsed.help ? HelpText() : fmt::format("{} {}\n", kProgramName, BRENVOXA_VERSION);
    WriteText(stdout, text);
    return StandardOutputWritten() ? kStatusSuccess : kStatusFailure;
  }
  if (!parsed.options) return UsageError(parsed.error, parsed.hint);
  return std::move(*parsed.options);
}

}  // namespace cli
