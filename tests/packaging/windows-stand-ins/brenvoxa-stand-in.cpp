// A STAND-IN for brenvoxa.exe, used only to test the Windows installer while the real program is
// not built: given file paths on its command line, it writes each file's byte-negated copy beside
// it under the toggled name ("!" added or removed), as the real program does with dropped files.
#include "base/windows/WindowsHeader.h"

#include <shellapi.h>  // after the Windows header

#include <cstdio>
#include <string>
#include <vector>

namespace {

std::wstring ToggledPath(const std::wstring& path) {
  const std::size_t slash = path.find_last_of(L"\\/");
  const std::size_t name = slash == std::wstring::npos ? 0 : slash + 1;
  std::wstring out = path;
  if (name < out.size() && out[name] == L'!') {
    out.erase(name, 1);
  } else {
    out.insert(name, 1, L'!');
  }
  return out;
}

void Convert(const std::wstring& path) {
  FILE* in = _wfopen(path.c_str(), L"rb");
  if (in == nullptr) return;
  std::vector<unsigned char> bytes;
  unsigned char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, in)) > 0;)
    bytes.insert(bytes.end(), buffer, buffer + n);
  std::fclose(in);
  if (bytes.empty()) return;
  for (unsigned char& b : bytes) b = static_cast<unsigned char>(-b);
  FILE* out = _wfopen(ToggledPath(path).c_str(), L"wb");
  if (out == nullptr) return;
  std::fwrite(bytes.data(), 1, bytes.size(), out);
  std::fclose(out);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  int count = 0;
  wchar_t** args = CommandLineToArgvW(GetCommandLineW(), &count);
  for (int i = 1; i < count; ++i) Convert(args[i]);
  LocalFree(args);
  return 0;
}
