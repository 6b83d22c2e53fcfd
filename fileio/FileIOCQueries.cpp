// FileIOC's path, environment and system queries.
#include <system_error>

#include "fileio/Automation.h"
#include "fileio/FileIOC.h"
#include "fileio/Flavours.h"
#include "fileio/SystemQueries.h"

namespace fileio {
namespace {

// Flavour continue for a query of one step: its text, or "" when it fails.
template <typename Query>
Text TextOrEmpty(Query&& query) noexcept {
  Text result;
  Continue([&] { result = query(); });
  return result;
}

// Calls the member of a new object of that programmatic identifier; the object is released when
// the call ends, so no two calls share one. Throws when there is no such object or the call fails.
AutomationResult CallMember(const Text& programmatic_id, const Text& member, const AutomationArguments& arguments) {
  std::error_code error;
  AutomationObjectPtr object = CreateAutomationObject(programmatic_id, error);
  RaiseIf(error);
  AutomationResult result = object->Invoke(member, arguments, error);
  RaiseIf(error);
  return result;
}

Text MemberText(const Text& programmatic_id, const Text& member, const AutomationArguments& arguments = {}) {
  return TextOrEmpty([&] { return AutomationText(CallMember(programmatic_id, member, arguments)); });
}

// The path of the file-system object's special folder `code`; it fails when the folder does.
Text SpecialFolderPath(FileSystemObject& file_system, std::int32_t code) {
  FolderPtr folder = file_system.GetSpecialFolder(code);
  if (!folder) throw PlatformError(0, "no special folder");
  return folder->Path();
}

}  // namespace

Text FileIOC::GetFileVersion(const Text& FileName) {
  return TextOrEmpty([&] { return UseFileSystem().GetFileVersion(FileName); });
}

Text FileIOC::BuildPath(const Text& Path, const Text& Name) {
  return TextOrEmpty([&] { return UseFileSystem().BuildPath(Path, Name); });
}

Text FileIOC::GetFileName(const Text& Path) {
  return TextOrEmpty([&] { return UseFileSystem().GetFileName(Path); });
}

Text FileIOC::GetBaseName(const Text& Path) {
  return TextOrEmpty([&] { return UseFileSystem().GetBaseName(Path); });
}

Text FileIOC::GetExtensionName(const Text& Path) {
  return TextOrEmpty([&] { return UseFileSystem().GetExtensionName(Path); });
}

Text FileIOC::GetDriveName(const Text& Path) {
  return TextOrEmpty([&] { return UseFileSystem().GetDriveName(Path); });
}

Text FileIOC::GetParentFolderName(const Text& Path) {
  return TextOrEmpty([&] { return UseFileSystem().GetParentFolderName(Path); });
}

Text FileIOC::GetAbsolutePathName(const Text& Path) {
  return TextOrEmpty([&] { return UseFileSystem().GetAbsolutePathName(Path); });
}

Text FileIOC::GetWindowsFolder() {
  return TextOrEmpty([&] { return SpecialFolderPath(UseFileSystem(), 0); });
}

Text FileIOC::GetSystemFolder() {
  return TextOrEmpty([&] { return SpecialFolderPath(UseFileSystem(), 1); });
}

Text FileIOC::GetTempFolder() {
  return TextOrEmpty([&] { return SpecialFolderPath(UseFileSystem(), 2); });
}

Text FileIOC::GetTempName() {
  return TextOrEmpty([&] { return UseFileSystem().GetTempName(); });
}

Text FileIOC::GetSpecialFolder(const Text& pvarIndex) {
  return MemberText("WScript.Shell", "SpecialFolders", {pvarIndex});
}

Text FileIOC::GetUserName() { return MemberText("WScript.Network", "UserName"); }

// The network object has no member "GetComputerName", so asking for it would always give "";
// its member for the computer's name is "ComputerName".
Text FileIOC::GetComputerName() { return MemberText("WScript.Network", "ComputerName"); }

Text FileIOC::GetUserDomain() { return MemberText("WScript.Network", "UserDomain"); }

std::int32_t FileIOC::Run(const Text& bstrCommand, Truth pvarWaitOnReturn, std::int32_t pvarWindowStyle) {
  std::int32_t result = 0;
  Continue([&] {
    // The member's order: command, window style (omitted below 0), wait flag.
    AutomationArguments arguments{
        bstrCommand,
        pvarWindowStyle >= 0 ? AutomationArgument{pvarWindowStyle} : AutomationArgument{Omitted{}},
        pvarWaitOnReturn,
    };
    if (auto number = AutomationInt32(CallMember("WScript.Shell", "Run", arguments))) result = *number;
  });
  return result;
}

std::int32_t FileIOC::GetFileAttributes(const Text& lpFilename) {
  std::int32_t result = -1;  // the platform's value for "no attributes"
  Continue([&] {
    std::error_code error;
    const std::int32_t bits = ItemAttributes(lpFilename, error);
    if (!error) result = bits;
  });
  return result;
}

std::int32_t FileIOC::GetLastWriteTime(const Text& s) {
  std::int32_t result = 0;
  Leave([&] {
    std::error_code error;
    const std::int64_t seconds = LastWriteSeconds(s, error);
    if (!error) result = PackedDosDateTime(seconds);
  });
  return result;
}

}  // namespace fileio
