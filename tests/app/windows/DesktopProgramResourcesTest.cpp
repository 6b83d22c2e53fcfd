// brenvoxa.exe as built: a GUI-subsystem program whose resources hold the manifest, the icon in
// the usual sizes and the project's version, which the file utility's GetFileVersion reads back;
// and where its arguments start in the command-line text.
#include <gtest/gtest.h>

#include "base/CommandLine.h"
#include "fileio/FileIOC.h"
#include "ui/win32/Win32Api.h"

namespace {

// Lets unique_ptr own a module handle. unique_ptr does not call its deleter for null, so a failed
// load needs no special handling.
struct FreeLibraryDeleter {
  void operator()(HMODULE module) const { FreeLibrary(module); }
};
using Library = std::unique_ptr<std::remove_pointer_t<HMODULE>, FreeLibraryDeleter>;

// Maps the program for its resources without running its code or loading the libraries it imports.
// The result is null on failure, which callers must check before use.
Library LoadProgramResources() {
  return Library(LoadLibraryExW(ui::win32::Widen(BRENVOXA_PROGRAM).c_str(), nullptr,
                                LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE));
}

TEST(DesktopProgramResources, CarryTheProjectVersionThatGetFileVersionReads) {
  fileio::FileIOC io;
  // The suffix is joined by the compiler, so BRENVOXA_VERSION has to be a string literal. The
  // file's version has one more part than the project's, and it is 0.
  EXPECT_EQ(io.GetFileVersion(BRENVOXA_PROGRAM), BRENVOXA_VERSION ".0");
}

TEST(DesktopProgramResources, HoldTheManifestAndTheIconInTheSizesTheShellAsksFor) {
  Library program = LoadProgramResources();
  // This has to end the test on failure: FindResourceW takes a null module to mean the running
  // process, so the checks below would look at the test program itself.
  ASSERT_TRUE(program) << GetLastError();
  EXPECT_NE(FindResourceW(program.get(), MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24)), nullptr) << "no manifest";
  ASSERT_NE(FindResourceW(program.get(), MAKEINTRESOURCEW(1), RT_GROUP_ICON), nullptr) << "no icon";
  for (int size : {16, 32, 48, 256}) {
    // Loaded without LR_SHARED, so the icon belongs to this test and is destroyed at the end of
    // each pass.
    auto icon = static_cast<HICON>(LoadImageW(program.get(), MAKEINTRESOURCEW(1), IMAGE_ICON, size, size, 0));
    ASSERT_NE(icon, nullptr) << size;
    ICONINFO info{};
    // GetIconInfo creates new bitmaps for colour and mask. The caller owns both, and destroying
    // the icon does not free them.
    ASSERT_TRUE(GetIconInfo(icon, &info));
    BITMAP bitmap{};
    GetObjectW(info.hbmColor, sizeof bitmap, &bitmap);
    EXPECT_EQ(bitmap.bmWidth, size);
    DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);
    DestroyIcon(icon);
  }
}

TEST(DesktopProgramResources, MakeAWindowsSubsystemProgram) {
  Library program(LoadLibraryExW(ui::win32::Widen(BRENVOXA_PROGRAM).c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE));
  ASSERT_TRUE(program);
  // A data-file mapping is the image's bytes, marked in the handle's low bits.
  auto* base = reinterpret_cast<const BYTE*>(reinterpret_cast<ULONG_PTR>(program.get()) & ~ULONG_PTR{3});
  // The DOS header is at the very start of the image, and its e_lfanew field holds the offset of
  // the NT headers from there.
  auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS64*>(base + dos->e_lfanew);
  // Windows opens no console window for a program of this subsystem.
  EXPECT_EQ(nt->OptionalHeader.Subsystem, IMAGE_SUBSYSTEM_WINDOWS_GUI);
}

struct NameCase {
  const wchar_t* command_line;
  const wchar_t* arguments;
};

class BehindProgramNameTable : public ::testing::TestWithParam<NameCase> {};

TEST_P(BehindProgramNameTable, SkipsTheNameAndTheBlanksBehindIt) {
  EXPECT_EQ(base::BehindProgramName(GetParam().command_line), GetParam().arguments);
}

// A quoted name ends at its closing quote, even with no blank behind it, so the x directly after
// the quote is already the arguments. An unquoted name ends at the first space or tab. An unclosed
// quote takes the whole text as the name and leaves nothing. Quotes around the arguments stay,
// because splitting them is a later step.
INSTANTIATE_TEST_SUITE_P(Examples, BehindProgramNameTable,
                         ::testing::Values(NameCase{L"brenvoxa.exe", L""}, NameCase{L"brenvoxa.exe a b", L"a b"},
                                           NameCase{L"brenvoxa.exe  \t a", L"a"},
                                           NameCase{L"\"C:\\my programs\\brenvoxa.exe\" \"C:\\x y\"", L"\"C:\\x y\""},
                                           NameCase{L"\"C:\\my programs\\brenvoxa.exe\"x", L"x"},
                                           NameCase{L"\"C:\\unclosed name a", L""},
                                           NameCase{L"C:\\brenvoxa.exe\t\"a\"", L"\"a\""}, NameCase{L"", L""}));

}  // namespace
