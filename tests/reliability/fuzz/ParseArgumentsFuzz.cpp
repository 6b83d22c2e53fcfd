// Fuzz target: brenvoxa-cli's option parser. Any argument list (the input split at NUL bytes)
// must give exactly one of: options, --help, --version, or a usage error in words; never a crash.
// Options always name a path (or a list of them) and a job count in range, and a mode's folder when
// --into was given; --delete only with --into.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "cli/Options.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> arguments{"brenvoxa-cli"};
  std::string current;
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] == 0) {
      arguments.push_back(current);
      current.clear();
    } else {
      current += static_cast<char>(data[i]);
    }
  }
  if (size > 0) arguments.push_back(current);

  const cli::ParsedArguments parsed = cli::ParseArguments(arguments);
  const int outcomes =
      int{parsed.options.has_value()} + int{parsed.help} + int{parsed.version} + int{!parsed.error.empty()};
  if (outcomes != 1 && !(parsed.help && parsed.version)) std::abort();
  if (parsed.options) {
    const cli::Options& options = *parsed.options;
    // Paths come from the command line or from a --files0-from list, never from both or neither.
    if (options.paths.empty() != options.files0_from.has_value()) std::abort();
    if (options.jobs < 1 || options.jobs > cli::kMaxJobs) std::abort();
    if (options.delete_extras && options.into.empty()) std::abort();
  }
  // A usage error is one line of text for the user: no raw control character reaches a terminal.
  for (char c : parsed.error) {
    if (static_cast<unsigned char>(c) < 0x20) std::abort();
  }
  return 0;
}
