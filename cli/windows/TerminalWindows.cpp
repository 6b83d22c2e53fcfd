// Windows only: the program's arguments from the wide command line, and the console.
//
// A console is written in UTF-16 (WriteConsoleW), which shows every script whatever its code page,
// so the program leaves the code page as the user set it. The console is not asked to take escape
// sequences: on Windows 10 it takes them only once a program turns virtual-terminal processing on,
// and other consoles (Wine's among them) never do; the progress line's erase is made with the
// console's own calls instead, which every console has.
#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "base/CommandLine.h"
#include "base/windows/WideText.h"
#include "base/windows/WindowsHeader.h"
#include "cli/Terminal.h"

namespace cli {
namespace {

// The standard handle `which` when it is a console; null when it is a file, a pipe, the null
// device (a character device too, but no console) or closed.
HANDLE Console(DWORD which) {
  HANDLE handle = ::GetStdHandle(which);
  DWORD mode = 0;
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE || ::GetFileType(handle) != FILE_TYPE_CHAR ||
      !::GetConsoleMode(handle, &mode)) {
    return nullptr;
  }
  return handle;
}

// The console behind standard output or error, looked up once; null for any other stream.
HANDLE ConsoleOf(std::FILE* stream) {
  static const HANDLE output = Console(STD_OUTPUT_HANDLE);
  static const HANDLE error = Console(STD_ERROR_HANDLE);
  return stream == stdout ? output : stream == stderr ? error : nullptr;
}

// Blanks the console's line from the cursor to its end; the cursor stays where it is.
void EraseToEndOfLine(HANDLE console) {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!::GetConsoleScreenBufferInfo(console, &info) || info.dwCursorPosition.X >= info.dwSize.X) return;
  const DWORD count = static_cast<DWORD>(info.dwSize.X - info.dwCursorPosition.X);
  DWORD done = 0;
  ::FillConsoleOutputCharacterW(console, L' ', count, info.dwCursorPosition, &done);
  ::FillConsoleOutputAttribute(console, info.wAttributes, count, info.dwCursorPosition, &done);
}

// One past the escape sequence that starts at `at` (an ESC): a control sequence (ESC [, parameter
// and intermediate bytes, one final byte), or ESC and one character.
std::size_t EscapeSequenceEnd(std::string_view text, std::size_t at) {
  std::size_t end = at + 1;
  if (end >= text.size()) return end;
  if (text[end] != '[') return end + 1;
  for (++end; end < text.size(); ++end) {
    const auto c = static_cast<unsigned char>(text[end]);
    if (c >= 0x40 && c <= 0x7E) return end + 1;  // the final byte
    if (c < 0x20 || c > 0x3F) return end;        // cut short: the sequence ends before this byte
  }
  return end;
}

bool WriteWide(HANDLE console, std::string_view text) {
  const std::wstring wide = base::WidenShown(text);
  for (std::size_t at = 0; at < wide.size();) {
    DWORD written = 0;
    if (!::WriteConsoleW(console, wide.data() + at, static_cast<DWORD>(wide.size() - at), &written, nullptr) ||
        written == 0) {
      return false;
    }
    at += written;
  }
  return true;
}

// Writes `text` to the console: the text between escape sequences in UTF-16; of the sequences,
// "\033[K" erases to the end of the line, and every other is left out.
bool WriteConsoleText(HANDLE console, std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t escape = std::min(text.find('\033', at), text.size());
    if (escape > at && !WriteWide(console, text.substr(at, escape - at))) return false;
    if (escape == text.size()) break;
    at = EscapeSequenceEnd(text, escape);
    if (text.substr(escape, at - escape) == "\033[K") EraseToEndOfLine(console);
  }
  return true;
}

// Appends the names that the wildcards (* and ?) of `pattern`'s last component match, as the C
// runtime's expansion gives them: by the system's own matching (FindFirstFileW, which also matches
// a name by its short 8.3 form), each behind the folder part of the pattern as typed, "." and ".."
// left out, in the order of their names ignoring case. Returns false, appending nothing, when
// nothing matches (a wildcard in a folder part never does).
bool AppendMatches(const std::string& pattern, std::vector<std::string>& arguments) {
  const std::size_t separator = pattern.find_last_of("\\/");
  const std::size_t folder_end = separator != std::string::npos ? separator + 1
                                 : pattern.size() > 1 && pattern[1] == ':' ? 2  // C:*.txt
                                                                           : 0;
  const std::wstring wide = base::WidenShown(pattern);
  WIN32_FIND_DATAW found;
  HANDLE search = ::FindFirstFileExW(wide.c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr, 0);
  if (search == INVALID_HANDLE_VALUE) return false;
  std::vector<std::wstring> names;
  do {
    const std::wstring name = found.cFileName;
    if (name != L"." && name != L"..") names.push_back(name);
  } while (::FindNextFileW(search, &found));
  ::FindClose(search);
  if (names.empty()) return false;
  std::sort(names.begin(), names.end(), [](const std::wstring& a, const std::wstring& b) {
    return ::CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(), static_cast<int>(b.size()),
                                  TRUE) == CSTR_LESS_THAN;
  });
  for (const auto& name : names) arguments.push_back(pattern.substr(0, folder_end) + base::Narrow(name));
  return true;
}

}  // namespace

std::vector<std::string> CommandLineArguments(int argc, char** argv) {
  std::vector<std::string> arguments{argc > 0 ? argv[0] : ""};
  for (auto& argument : base::SplitTypedArguments(base::Narrow(base::BehindProgramName(::GetCommandLineW())))) {
    if (argument.text == "/?") {
      arguments.emplace_back("--help");  // the system's own way to ask a program for help
    } else if (argument.quoted || argument.text.find_first_of("*?") == std::string::npos ||
               !AppendMatches(argument.text, arguments)) {
      arguments.push_back(std::move(argument.text));
    }
  }
  return arguments;
}

std::size_t OutputColumns() {
  CONSOLE_SCREEN_BUFFER_INFO info;
  HANDLE console = Console(STD_OUTPUT_HANDLE);
  if (console == nullptr || !::GetConsoleScreenBufferInfo(console, &info) || info.dwSize.X <= 1) return 0;
  // A console that wraps a line of its full width leaves an empty line behind it.
  return static_cast<std::size_t>(info.dwSize.X) - 1;
}

std::FILE* OpenByteInput(const std::string& path, std::error_code& error) {
  if (path == "-") {
    if (_setmode(_fileno(stdin), _O_BINARY) == -1) error = std::error_code(errno, std::generic_category());
    return error ? nullptr : stdin;
  }
  const std::wstring wide = base::Widen(path, error);
  if (error) return nullptr;
  std::FILE* file = _wfopen(wide.c_str(), L"rb");
  if (file == nullptr) error = std::error_code(errno, std::generic_category());
  return file;
}

bool IsTerminal(Stream stream) {
  return Console(stream == Stream::Input    ? STD_INPUT_HANDLE
                 : stream == Stream::Output ? STD_OUTPUT_HANDLE
                                            : STD_ERROR_HANDLE) != nullptr;
}

bool RedrawsInPlace() { return true; }

bool WriteText(std::FILE* stream, std::string_view text) {
  // A console that refuses the text (it went away) gets the stream's write, whose error then tells.
  if (HANDLE console = ConsoleOf(stream); console != nullptr && WriteConsoleText(console, text)) return true;
  return std::fwrite(text.data(), 1, text.size(), stream) == text.size();
}

std::string_view InterruptHelp() {
  return R"(After Ctrl+C or Ctrl+Break no new file is taken, the files under way finish,
the summary is printed, and the program ends as the system ends a program
interrupted from the keyboard: with the status 0xC000013A, which cmd shows as
-1073741510 in %ERRORLEVEL%.
When the program that reads the report through a pipe ends before it, no new
file is taken either, the files under way finish, and the status is 1, after
one message on standard error.
)";
}

bool ReaderGone() {
  // The C runtime maps these to errno values that other failures share (EINVAL, EPIPE).
  const DWORD error = ::GetLastError();
  return error == ERROR_BROKEN_PIPE || error == ERROR_NO_DATA || error == ERROR_PIPE_NOT_CONNECTED;
}

}  // namespace cli
