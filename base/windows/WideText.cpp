#include "base/windows/WideText.h"

#include <new>

#include "base/windows/WindowsHeader.h"

namespace base {

namespace {

// `text` as UTF-16 in `wide` (flags: MB_ERR_INVALID_CHARS or 0); the error number when it cannot
// be, else 0.
DWORD WidenInto(std::string_view text, DWORD flags, std::wstring& wide) {
  wide.clear();
  if (text.empty()) return 0;
  if (text.size() > 0x7fffffff) return ERROR_FILENAME_EXCED_RANGE;
  const int size = static_cast<int>(text.size());
  int length = ::MultiByteToWideChar(CP_UTF8, flags, text.data(), size, nullptr, 0);
  if (length <= 0) return ERROR_NO_UNICODE_TRANSLATION;
  wide.assign(static_cast<std::size_t>(length), L'\0');
  ::MultiByteToWideChar(CP_UTF8, flags, text.data(), size, wide.data(), length);
  return 0;
}

}  // namespace

std::wstring Widen(std::string_view text, std::error_code& error) {
  std::wstring wide;
  const DWORD code = WidenInto(text, MB_ERR_INVALID_CHARS, wide);
  error = code == 0 ? std::error_code() : std::error_code(static_cast<int>(code), std::system_category());
  return wide;
}

std::wstring WidenShown(std::string_view text) {
  std::wstring wide;
  if (WidenInto(text, 0, wide) != 0) throw std::bad_alloc();  // only text of 2 GiB or more
  return wide;
}

std::string Narrow(std::wstring_view text) {
  if (text.empty()) return {};
  if (text.size() > 0x7fffffff) throw std::bad_alloc();
  const int size = static_cast<int>(text.size());
  int bytes = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
  if (bytes <= 0) throw std::bad_alloc();  // fails for no valid text of that length
  std::string narrow(static_cast<std::size_t>(bytes), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text.data(), size, narrow.data(), bytes, nullptr, nullptr);
  return narrow;
}

}  // namespace base
