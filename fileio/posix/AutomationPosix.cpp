// Linux only: stand-ins for the platform's "WScript.Shell" and "WScript.Network" objects.
//
// "WScript.Shell"
// - SpecialFolders(name): the platform's folder names mapped to their XDG counterparts (names
//   compare without regard to ASCII case):
//     Desktop, MyDocuments, Templates -> the XDG user folders DESKTOP, DOCUMENTS, TEMPLATES as
//       $XDG_CONFIG_HOME/user-dirs.dirs sets them, else $HOME/Desktop for Desktop and $HOME for
//       the others (the xdg-user-dirs defaults);
//     Startup -> $XDG_CONFIG_HOME/autostart; Programs, StartMenu -> $XDG_DATA_HOME/applications;
//     AllUsersStartup -> /etc/xdg/autostart; AllUsersPrograms, AllUsersStartMenu ->
//       /usr/share/applications; Fonts -> /usr/share/fonts;
//     every other name (AllUsersDesktop, Favorites, NetHood, PrintHood, Recent, SendTo, and any
//       name not known) -> "".
//   $XDG_CONFIG_HOME and $XDG_DATA_HOME default to $HOME/.config and $HOME/.local/share; $HOME to
//   the user's home folder in the user database. Nothing is checked on disk.
// - Run(command, window style, wait): starts `/bin/sh -c command`. With wait true it returns the
//   command's exit status (128 + the signal's number when a signal ended it), otherwise 0 at once,
//   and the child is reaped in the background. The window style is ignored. The child gets the
//   caller's environment and standard input, output and error, and no other open file.
// "WScript.Network"
// - UserName: the name of the process's real user in the user database.
// - ComputerName: the host's node name.
// - UserDomain: the host's NIS domain name when one is set, else the computer's name (as for a
//   local account on the platform).
// Failures are errno values: ENOENT for an unknown object (and a user with no entry in the user
// database), ENOSYS for an unknown member, E2BIG for too many arguments, EINVAL for an argument
// missing or of the wrong type (and a command with a NUL in it); a failing call gives its own.
#include <pwd.h>
#include <spawn.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "fileio/Automation.h"
#include "fileio/posix/HostHelpers.h"

extern char** environ;

namespace fileio {
namespace {

using posix::ErrnoCode;
using posix::ErrorCodeOf;

// The helpers below set `error` when they fail and leave it as it is otherwise, so that the steps
// of one member share it; Invoke clears it first and returns nothing when it is set.

using Member = AutomationResult (*)(const AutomationArguments&, std::error_code&);

// An object whose members are looked up by name in a fixed table at the time of each call.
class MemberTable : public AutomationObject {
 public:
  explicit MemberTable(std::vector<std::pair<const char*, Member>> members) : members_(std::move(members)) {}

  AutomationResult Invoke(const Text& name, const AutomationArguments& arguments, std::error_code& error) override {
    error.clear();
    for (const auto& [member_name, member] : members_) {
      if (!SameNameIgnoringCase(member_name, name)) continue;
      AutomationResult result = member(arguments, error);
      if (error) return {};
      return result;
    }
    error = ErrorCodeOf(ENOSYS);  // no member of that name
    return {};
  }

 private:
  std::vector<std::pair<const char*, Member>> members_;
};

// More than `count` arguments fail (E2BIG).
bool AtMost(const AutomationArguments& arguments, std::size_t count, std::error_code& error) {
  if (arguments.size() <= count) return true;
  error = ErrorCodeOf(E2BIG);
  return false;
}

// The text argument at `index`; none (EINVAL) when there is no text there.
const Text* TextArgument(const AutomationArguments& arguments, std::size_t index, std::error_code& error) {
  if (index < arguments.size()) {
    if (const Text* text = std::get_if<Text>(&arguments[index])) return text;
  }
  error = ErrorCodeOf(EINVAL);
  return nullptr;
}

// A truth argument: a number or truth value counts as true when it is not 0; left out, `omitted`;
// a text is none (EINVAL).
std::optional<bool> TruthArgument(const AutomationArguments& arguments, std::size_t index, bool omitted,
                                  std::error_code& error) {
  if (index >= arguments.size() || std::holds_alternative<Omitted>(arguments[index])) return omitted;
  if (auto* truth = std::get_if<Truth>(&arguments[index])) return *truth != 0;
  if (auto* number = std::get_if<std::int32_t>(&arguments[index])) return *number != 0;
  error = ErrorCodeOf(EINVAL);
  return std::nullopt;
}

// --- the user and the host

// The process's real user's entry in the user database, its texts kept in `buffer`; none when
// the user has no entry (ENOENT) or the database cannot be read.
std::optional<passwd> UserEntry(std::vector<char>& buffer, std::error_code& error) {
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  buffer.resize(size > 0 ? static_cast<std::size_t>(size) : 16384);
  for (;;) {
    passwd entry{};
    passwd* found = nullptr;
    int code = ::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found);
    if (code == ERANGE && buffer.size() < (1u << 20)) {
      buffer.resize(buffer.size() * 2);
      continue;
    }
    if (code == 0 && found == nullptr) code = ENOENT;
    if (code != 0) {
      error = ErrorCodeOf(code);
      return std::nullopt;
    }
    return entry;
  }
}

Text UserName(std::error_code& error) {
  std::vector<char> buffer;
  std::optional<passwd> entry = UserEntry(buffer, error);
  return entry ? entry->pw_name : "";
}

Text ComputerName(std::error_code& error) {
  utsname names{};
  if (::uname(&names) != 0) {
    error = ErrnoCode();
    return "";
  }
  return names.nodename;
}

Text UserDomain(std::error_code& error) {
  char domain[256] = {};
  if (::getdomainname(domain, sizeof domain - 1) == 0 && domain[0] != 0 && std::string_view(domain) != "(none)") {
    return domain;
  }
  return ComputerName(error);
}

// --- special folders

Text EnvironmentVariable(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

Text Home(std::error_code& error) {
  Text home = EnvironmentVariable("HOME");
  if (home.empty()) {
    std::vector<char> buffer;
    std::optional<passwd> entry = UserEntry(buffer, error);
    if (!entry) return "";
    home = entry->pw_dir;
  }
  return files::WithoutTrailingSeparators(home);
}

// An XDG base folder: the variable's value when it is an absolute path, else home + fallback.
Text BaseFolder(const char* variable, const char* fallback, std::error_code& error) {
  Text value = EnvironmentVariable(variable);
  if (!value.empty() && value[0] == '/') return files::WithoutTrailingSeparators(value);
  return Home(error) + fallback;
}

// The value of XDG_<key>_DIR in user-dirs.dirs: a double-quoted "$HOME/..." or absolute path, the
// last valid assignment winning as in the shell; no value when none is set.
std::optional<Text> UserDirSetting(const char* key, std::error_code& error) {
  const Text settings_folder = BaseFolder("XDG_CONFIG_HOME", "/.config", error);
  if (error) return std::nullopt;
  std::ifstream settings(settings_folder + "/user-dirs.dirs");
  const Text prefix = Text("XDG_") + key + "_DIR=\"";
  std::optional<Text> found;
  for (Text line; std::getline(settings, line);) {
    std::size_t at = line.find_first_not_of(" \t");
    if (at == Text::npos || line.compare(at, prefix.size(), prefix) != 0) continue;
    Text value;
    bool closed = false;
    for (at += prefix.size(); at < line.size(); ++at) {
      if (line[at] == '\\' && at + 1 < line.size()) {
        value += line[++at];
      } else if (line[at] == '"') {
        closed = true;
        break;
      } else {
        value += line[at];
      }
    }
    if (!closed) continue;
    if (value == "$HOME" || value.starts_with("$HOME/")) {
      found = files::WithoutTrailingSeparators(Home(error) + value.substr(5));
    } else if (value.starts_with("/")) {
      found = files::WithoutTrailingSeparators(value);
    }
  }
  return found;
}

Text SpecialFolder(const Text& name, std::error_code& error) {
  struct Known {
    const char* name;
    Text (*path)(std::error_code&);
  };
  static const Known kKnown[] = {
      {"Desktop", [](std::error_code& e) { return UserDirSetting("DESKTOP", e).value_or(Home(e) + "/Desktop"); }},
      {"MyDocuments", [](std::error_code& e) { return UserDirSetting("DOCUMENTS", e).value_or(Home(e)); }},
      {"Templates", [](std::error_code& e) { return UserDirSetting("TEMPLATES", e).value_or(Home(e)); }},
      {"Startup", [](std::error_code& e) { return BaseFolder("XDG_CONFIG_HOME", "/.config", e) + "/autostart"; }},
      {"Programs",
       [](std::error_code& e) { return BaseFolder("XDG_DATA_HOME", "/.local/share", e) + "/applications"; }},
      {"StartMenu",
       [](std::error_code& e) { return BaseFolder("XDG_DATA_HOME", "/.local/share", e) + "/applications"; }},
      {"AllUsersStartup", [](std::error_code&) { return Text("/etc/xdg/autostart"); }},
      {"AllUsersPrograms", [](std::error_code&) { return Text("/usr/share/applications"); }},
      {"AllUsersStartMenu", [](std::error_code&) { return Text("/usr/share/applications"); }},
      {"Fonts", [](std::error_code&) { return Text("/usr/share/fonts"); }},
  };
  for (const auto& known : kKnown) {
    if (SameNameIgnoringCase(known.name, name)) return known.path(error);
  }
  return "";
}

// --- starting commands

// The status of the child once it has ended.
int WaitFor(pid_t child, std::error_code& error) {
  int status = 0;
  while (::waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) {
      error = ErrnoCode();
      return 0;
    }
  }
  return status;
}

std::int32_t RunCommand(const Text& command, bool wait, std::error_code& error) {
  if (command.find('\0') != Text::npos) {  // it would run a part of it
    error = ErrorCodeOf(EINVAL);
    return 0;
  }
  posix_spawn_file_actions_t actions;
  if (int code = ::posix_spawn_file_actions_init(&actions); code != 0) {
    error = ErrorCodeOf(code);
    return 0;
  }
  int code = 0;
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
  // Close every file beyond standard input, output and error in the child, also those that
  // were opened without close-on-exec. Elsewhere only close-on-exec keeps them from the child.
  code = ::posix_spawn_file_actions_addclosefrom_np(&actions, 3);
#endif
  pid_t child = -1;
  if (code == 0) {
    char shell[] = "sh", option[] = "-c";
    char* arguments[] = {shell, option, const_cast<char*>(command.c_str()), nullptr};
    code = ::posix_spawn(&child, "/bin/sh", &actions, nullptr, arguments, environ);
  }
  ::posix_spawn_file_actions_destroy(&actions);
  if (code != 0) {
    error = ErrorCodeOf(code);
    return 0;
  }

  if (!wait) {
    try {
      std::thread([child] {
        std::error_code ignored;
        WaitFor(child, ignored);
      }).detach();
    } catch (...) {
      // No thread to reap it: the child still runs and is reaped when this process ends.
    }
    return 0;
  }
  int status = WaitFor(child, error);
  if (error) return 0;
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return 0;
}

// --- the objects

AutomationObjectPtr MakeShell() {
  return std::make_unique<MemberTable>(std::vector<std::pair<const char*, Member>>{
      {"SpecialFolders",
       [](const AutomationArguments& arguments, std::error_code& error) -> AutomationResult {
         if (!AtMost(arguments, 1, error)) return {};
         const Text* name = TextArgument(arguments, 0, error);
         if (name == nullptr) return {};
         return SpecialFolder(*name, error);
       }},
      {"Run",
       [](const AutomationArguments& arguments, std::error_code& error) -> AutomationResult {
         if (!AtMost(arguments, 3, error)) return {};  // command, window style (ignored), wait
         const Text* command = TextArgument(arguments, 0, error);
         std::optional<bool> wait = TruthArgument(arguments, 2, false, error);
         if (command == nullptr || !wait) return {};
         return RunCommand(*command, *wait, error);
       }},
  });
}

AutomationObjectPtr MakeNetwork() {
  return std::make_unique<MemberTable>(std::vector<std::pair<const char*, Member>>{
      {"UserName",
       [](const AutomationArguments& arguments, std::error_code& error) -> AutomationResult {
         if (!AtMost(arguments, 0, error)) return {};
         return UserName(error);
       }},
      {"ComputerName",
       [](const AutomationArguments& arguments, std::error_code& error) -> AutomationResult {
         if (!AtMost(arguments, 0, error)) return {};
         return ComputerName(error);
       }},
      {"UserDomain",
       [](const AutomationArguments& arguments, std::error_code& error) -> AutomationResult {
         if (!AtMost(arguments, 0, error)) return {};
         return UserDomain(error);
       }},
  });
}

}  // namespace

AutomationObjectPtr CreateHostAutomationObject(const Text& programmatic_id, std::error_code& error) {
  error.clear();
  if (SameNameIgnoringCase(programmatic_id, "WScript.Shell")) return MakeShell();
  if (SameNameIgnoringCase(programmatic_id, "WScript.Network")) return MakeNetwork();
  error = ErrorCodeOf(ENOENT);  // no object of that name
  return nullptr;
}

}  // namespace fileio
