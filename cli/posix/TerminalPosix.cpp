// POSIX only: terminals and standard streams.
#include <errno.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdlib>
#include <string_view>

#include "cli/Terminal.h"

namespace cli {

std::vector<std::string> CommandLineArguments(int argc, char** argv) { return {argv, argv + argc}; }

std::size_t OutputColumns() {
  struct winsize size{};
  if (::isatty(STDOUT_FILENO) != 1 || ::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0) return 0;
  return size.ws_col;
}

std::FILE* OpenByteInput(const std::string& path, std::error_code& error) {
  std::FILE* file = path == "-" ? stdin : std::fopen(path.c_str(), "rb");
  if (file == nullptr) error = std::error_code(errno, std::generic_category());
  return file;
}

bool IsTerminal(Stream stream) {
  switch (stream) {
    case Stream::Input: return ::isatty(STDIN_FILENO) == 1;
    case Stream::Output: return ::isatty(STDOUT_FILENO) == 1;
    case Stream::Error: return ::isatty(STDERR_FILENO) == 1;
  }
  return false;
}

bool RedrawsInPlace() {
  const char* term = std::getenv("TERM");
  return term == nullptr || std::string_view(term) != "dumb";
}

bool WriteText(std::FILE* stream, std::string_view text) {
  return std::fwrite(text.data(), 1, text.size(), stream) == text.size();
}

std::string_view InterruptHelp() {
  return R"(After SIGINT, SIGTERM or SIGHUP no new file is taken, the files under way
finish, the summary is printed, and the program ends by that same signal (a
shell shows the status 130, 143 or 129). A signal ignored at the start stays
ignored.
When the reader of the report goes away (a pipe closed early, as by "| head"),
no new file is taken either, the files under way finish, and the status is 1,
after one message on standard error.
)";
}

bool ReaderGone() { return errno == EPIPE; }

}  // namespace cli
