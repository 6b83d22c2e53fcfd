// Windows only: the helpers of HostHelpers.h.
#include "fileio/windows/HostHelpers.h"

namespace fileio::windows {

void ThrowError(DWORD code) { throw PlatformError(static_cast<int>(code), files::ErrorMessage(static_cast<int>(code))); }
void ThrowLastError() { ThrowError(::GetLastError()); }

void ThrowIf(const std::error_code& error) {
  if (error) ThrowError(static_cast<DWORD>(error.value()));
}

std::wstring Widen(std::string_view text) {
  std::error_code error;
  std::wstring wide = Widen(text, error);
  ThrowIf(error);
  return wide;
}

std::wstring LongPath(const Text& path) {
  std::error_code error;
  std::wstring long_path = LongPath(path, error);
  ThrowIf(error);
  return long_path;
}

bool OwnAttributes(const std::wstring& long_path, DWORD& attributes) {
  std::error_code error;
  bool there = OwnAttributes(long_path, attributes, error);
  ThrowIf(error);
  return there;
}

}  // namespace fileio::windows
