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
#include <thread>
#include <utility>
#include <vector>

#include "fileio/Automation.h"
#include "fileio/posix/HostHelpers.h"

extern char** environ;

namespace fileio {
namespace {

using Member = AutomationResult (*)(const AutomationArguments&);

// An object whose members are looked up by name in a fixed table at the time of each call.
class MemberTable : public AutomationObject {
 public:
  explicit MemberTable(std::vector<std::pair<const char*, Member>> members) : members_(std::move(members)) {}

  AutomationResult Invoke(const Text& name, const AutomationArguments& arguments) override {
    for (const auto& [member_name, member] : members_) {
      if (SameNameIgnoringCase(member_name, name)) return member(arguments);
    }
    throw PlatformError(0, "unknown member " + name);
  }

 private:
  std::vector<std::pair<const char*, Member>> members_;
};

void ExpectAtMost(const AutomationArguments& arguments, std::size_t count) {
  if (arguments.size() > count) throw PlatformError(0, "too many arguments");
}

const Text& TextArgument(const AutomationArguments& arguments, std::size_t index) {
  if (index >= arguments.size() || !std::holds_alternative<Text>(arguments[index])) {
    throw PlatformError(0, "a text argument is required");
  }
  return std::get<Text>(arguments[index]);
}

// A truth argument: a number or truth value counts as true when it is not 0; left out, `omitted`.
bool TruthArgument(const AutomationArguments& arguments, std::size_t index, bool omitted) {
  if (index >= arguments.size() || std::holds_alternative<Omitted>(arguments[index])) return omitted;
  if (auto* truth = std::get_if<Truth>(&arguments[index])) return *truth != 0;
  if (auto* number = std::get_if<std::int32_t>(&arguments[index])) return *number != 0;
  throw PlatformError(0, "a truth argument is required");
}

// --- the user and the host

passwd UserEntry(std::vector<char>& buffer) {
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
    if (code != 0) posix::ThrowError(code);
    if (found == nullptr) throw PlatformError(0, "the user has no entry in the user database");
    return entry;
  }
}

Text UserName() {
  std::vector<char> buffer;
  return UserEntry(buffer).pw_name;
}

Text ComputerName() {
  utsname names{};
  if (::uname(&names) != 0) posix::ThrowErrno();
  return names.nodename;
}

Text UserDomain() {
  char domain[256] = {};
  if (::getdomainname(domain, sizeof domain - 1) == 0 && domain[0] != 0 && std::string_view(domain) != "(none)") {
    return domain;
  }
  return ComputerName();
}

// --- special folders

Text EnvironmentVariable(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

Text Home() {
  Text home = EnvironmentVariable("HOME");
  if (home.empty()) {
    std::vector<char> buffer;
    home = UserEntry(buffer).pw_dir;
  }
  return files::WithoutTrailingSeparators(home);
}

// An XDG base folder: the variable's value when it is an absolute path, else home + fallback.
Text BaseFolder(const char* variable, const char* fallback) {
  Text value = EnvironmentVariable(variable);
  if (!value.empty() && value[0] == '/') return files::WithoutTrailingSeparators(value);
  return Home() + fallback;
}

// The value of XDG_<key>_DIR in user-dirs.dirs: a double-quoted "$HOME/..." or absolute path, the
// last valid assignment winning as in the shell; no value when none is set.
std::optional<Text> UserDirSetting(const char* key) {
  std::ifstream settings(BaseFolder("XDG_CONFIG_HOME", "/.config") + "/user-dirs.dirs");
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
      found = files::WithoutTrailingSeparators(Home() + value.substr(5));
    } else if (value.starts_with("/")) {
      found = files::WithoutTrailingSeparators(value);
    }
  }
  return found;
}

Text SpecialFolder(const Text& name) {
  struct Known {
    const char* name;
    Text (*path)();
  };
  static const Known kKnown[] = {
      {"Desktop", [] { return UserDirSetting("DESKTOP").value_or(Home() + "/Desktop"); }},
      {"MyDocuments", [] { return UserDirSetting("DOCUMENTS").value_or(Home()); }},
      {"Templates", [] { return UserDirSetting("TEMPLATES").value_or(Home()); }},
      {"Startup", [] { return BaseFolder("XDG_CONFIG_HOME", "/.config") + "/autostart"; }},
      {"Programs", [] { return BaseFolder("XDG_DATA_HOME", "/.local/share") + "/applications"; }},
      {"StartMenu", [] { return BaseFolder("XDG_DATA_HOME", "/.local/share") + "/applications"; }},
      {"AllUsersStartup", [] { return Text("/etc/xdg/autostart"); }},
      {"AllUsersPrograms", [] { return Text("/usr/share/applications"); }},
      {"AllUsersStartMenu", [] { return Text("/usr/share/applications"); }},
      {"Fonts", [] { return Text("/usr/share/fonts"); }},
  };
  for (const auto& known : kKnown) {
    if (SameNameIgnoringCase(known.name, name)) return known.path();
  }
  return "";
}

// --- starting commands

int WaitFor(pid_t child) {
  int status = 0;
  while (::waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) posix::ThrowErrno();
  }
  return status;
}

std::int32_t RunCommand(const Text& command, bool wait) {
  if (command.find('\0') != Text::npos) posix::ThrowError(EINVAL);  // it would run a part of it
  posix_spawn_file_actions_t actions;
  if (int code = ::posix_spawn_file_actions_init(&actions); code != 0) posix::ThrowError(code);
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
  if (code != 0) posix::ThrowError(code);

  if (!wait) {
    try {
      std::thread([child] {
        try {
          WaitFor(child);
        } catch (...) {
        }
      }).detach();
    } catch (...) {
      // No thread to reap it: the child still runs and is reaped when this process ends.
    }
    return 0;
  }
  int status = WaitFor(child);
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return 0;
}

// --- the objects

AutomationObjectPtr MakeShell() {
  return std::make_unique<MemberTable>(std::vector<std::pair<const char*, Member>>{
      {"SpecialFolders",
       [](const AutomationArguments& arguments) -> AutomationResult {
         ExpectAtMost(arguments, 1);
         return SpecialFolder(TextArgument(arguments, 0));
       }},
      {"Run",
       [](const AutomationArguments& arguments) -> AutomationResult {
         ExpectAtMost(arguments, 3);  // command, window style (ignored), wait
         return RunCommand(TextArgument(arguments, 0), TruthArgument(arguments, 2, false));
       }},
  });
}

AutomationObjectPtr MakeNetwork() {
  return std::make_unique<MemberTable>(std::vector<std::pair<const char*, Member>>{
      {"UserName",
       [](const AutomationArguments& arguments) -> AutomationResult {
         ExpectAtMost(arguments, 0);
         return UserName();
       }},
      {"ComputerName",
       [](const AutomationArguments& arguments) -> AutomationResult {
         ExpectAtMost(arguments, 0);
         return ComputerName();
       }},
      {"UserDomain",
       [](const AutomationArguments& arguments) -> AutomationResult {
         ExpectAtMost(arguments, 0);
         return UserDomain();
       }},
  });
}

}  // namespace

AutomationObjectPtr CreateHostAutomationObject(const Text& programmatic_id) {
  if (SameNameIgnoringCase(programmatic_id, "WScript.Shell")) return MakeShell();
  if (SameNameIgnoringCase(programmatic_id, "WScript.Network")) return MakeNetwork();
  throw PlatformError(0, "no object for " + programmatic_id);
}

}  // namespace fileio
