/*
 * Drives real Win32 windows through one test: SetUp makes a window system, Show records the form's
 * layout, and Control uses that layout to turn names into handles. Input is either sent, and
 * handled before the call returns, or posted to the thread's queue until LetPendingMessagesThrough
 * or the message loop takes it out. RunToEnd runs that loop under a time limit, and TearDown
 * checks that no window of the layer's class survives on this thread. The free functions check the
 * look of windows and controls through the Win32 API itself, not through the layer's own data.
 */
#include "tests/ui/win32/Win32WindowFixture.h"

#include <algorithm>

namespace window_testing {

namespace {

BOOL CALLBACK CollectWindow(HWND window, LPARAM list) {
  wchar_t name[64] = {};
  GetClassNameW(window, name, 64);
  // Other windows of the thread, such as helpers made by the system, are passed over.
  if (std::wstring_view(name) == ui::Win32WindowSystem::kWindowClass)
    reinterpret_cast<std::vector<HWND>*>(list)->push_back(window);
  // TRUE keeps the enumeration going; FALSE would stop it at this window.
  return TRUE;
}

std::string Describe(RECT r) {
  return "(" + std::to_string(r.left) + "," + std::to_string(r.top) + ")-(" + std::to_string(r.right) + "," +
         std::to_string(r.bottom) + ")";
}

// At namespace scope because a timer callback gets no pointer to the caller's data. RunToEnd
// clears it at each start.
bool hung = false;
void CALLBACK GiveUp(HWND, UINT, UINT_PTR, DWORD) {
  hung = true;
  PostQuitMessage(1);
}

}  // namespace

std::vector<HWND> ThreadWindows() {
  std::vector<HWND> windows;
  // The enumeration finishes before the call returns, so passing the address of a local vector is
  // enough. Hidden windows are found as well.
  EnumThreadWindows(GetCurrentThreadId(), CollectWindow, reinterpret_cast<LPARAM>(&windows));
  return windows;
}

void Win32WindowTest::SetUp() {
  TempFolderTest::SetUp();
  system = std::make_unique<WatchedWindowSystem>();
}

void Win32WindowTest::TearDown() {
  // Nothing is pumped here, so the test must have run the program to its end already.
  EXPECT_TRUE(system->Finished()) << "a window is still loaded";
  system.reset();  // destroys what is left
  EXPECT_TRUE(ThreadWindows().empty()) << "a window was never destroyed";
  TempFolderTest::TearDown();
}

HWND Win32WindowTest::Control(HWND window, const std::string& name) const {
  // A control's id is the first id plus its position in the layout, so the one at index 2 has
  // kFirstControlId + 2. The layout is that of the form shown last: asking about an earlier window
  // of another form would look up the wrong ids. A null window or an unknown name gives nullptr.
  auto found = std::find_if(layout.controls.begin(), layout.controls.end(),
                            [&](const auto& control) { return control.name == name; });
  if (window == nullptr || found == layout.controls.end()) return nullptr;
  return GetDlgItem(window, ui::Win32WindowSystem::kFirstControlId + static_cast<int>(found - layout.controls.begin()));
}

void Win32WindowTest::RunToEnd() {
  hung = false;
  // Without a window the system chooses the timer's id, so the returned value is the one to kill.
  // The timer must go before the function ends, or it could quit a later loop.
  const UINT_PTR limit = SetTimer(nullptr, 0, 60000, GiveUp);
  const int status = system->Run();
  KillTimer(nullptr, limit);
  EXPECT_FALSE(hung) << "the program did not end";
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(system->Finished());
}

void Win32WindowTest::AroundEachFile(std::function<void(int)> before, std::function<void(int)> after) {
  system->before_file = std::move(before);
  system->after_file = std::move(after);
}

void Win32WindowTest::WaitForOwnTick(UINT milliseconds) {
  // A message-only window is never shown and isn't of the layer's class, so ThreadWindows doesn't
  // count it.
  HWND own = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
  ASSERT_NE(own, nullptr);
  constexpr UINT_PTR kTimer = 1;
  SetTimer(own, kTimer, milliseconds, nullptr);
  const ULONGLONG limit = GetTickCount64() + 60000;
  // Zeroed so that its window stays null if the limit passes without a tick, which is what the
  // check after the loop looks at.
  MSG message{};
  // The filter on window and message leaves everything meant for the program in the queue.
  while (!PeekMessageW(&message, own, WM_TIMER, WM_TIMER, PM_REMOVE) && GetTickCount64() < limit) {
    // Sleeps until a timer is due or the interval has passed, instead of spinning; waking early
    // only leads to another look.
    MsgWaitForMultipleObjects(0, nullptr, FALSE, milliseconds, QS_TIMER);
  }
  EXPECT_EQ(message.hwnd, own) << "the test's own timer never ticked";
  KillTimer(own, kTimer);
  DestroyWindow(own);
}

void PostClick(HWND button) { PostMessageW(button, BM_CLICK, 0, 0); }

void Click(HWND button) { SendMessageW(button, BM_CLICK, 0, 0); }

void PostKey(HWND focus, WPARAM key, bool repeat) {
  // The low bits are a repeat count of 1. Bit 30 says that the key was already down, which marks a
  // repeat; the release has it too, along with bit 31 for a key going up.
  PostMessageW(focus, WM_KEYDOWN, key, repeat ? 0x40000001 : 1);
  PostMessageW(focus, WM_KEYUP, key, 0xC0000001);
}

void Win32WindowTest::CloseWindow(Closing how, HWND window, bool at_once) {
  HWND cancel = Control(window, "CommandC");
  if (how == Closing::CancelButton) {
    if (at_once) Click(cancel);
    else PostClick(cancel);
  } else if (how == Closing::EnterOnCancel) {
    SetFocus(cancel);
    // Even at once, Enter is posted and then let through, so it passes through the layer's own
    // message handling and not straight into the button's window procedure.
    PostKey(GetFocus(), VK_RETURN);
    if (at_once) system->LetPendingMessagesThrough();
  } else {
    if (at_once) SendMessageW(window, WM_SYSCOMMAND, SC_CLOSE, 0);
    else PostMessageW(window, WM_SYSCOMMAND, SC_CLOSE, 0);
  }
}

// False for a destroyed window as well as a hidden one; IsWindow tells them apart.
bool Visible(HWND window) { return window != nullptr && IsWindowVisible(window); }

std::wstring Text(HWND window) {
  // The extra place is for the terminating null, which the returned count leaves out: "Brenvoxa"
  // needs 9 characters of room and is cut back to 8.
  std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
  text.resize(static_cast<std::size_t>(GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
  return text;
}

RECT PlaceInParent(HWND control) {
  RECT place;
  GetWindowRect(control, &place);
  // Converts the rectangle as two points, its top left and bottom right corners.
  MapWindowPoints(HWND_DESKTOP, GetParent(control), reinterpret_cast<POINT*>(&place), 2);
  return place;
}

void ExpectDialogFrame(HWND window) {
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(Visible(window));
  EXPECT_EQ(Text(window), L"Brenvoxa");
  EXPECT_EQ(GetParent(window), nullptr);
  // The pixel sizes below hold at 96 dpi only.
  EXPECT_EQ(GetDpiForWindow(window), 96u);

  const auto style = static_cast<DWORD>(GetWindowLongPtrW(window, GWL_STYLE));
  const auto extended = static_cast<DWORD>(GetWindowLongPtrW(window, GWL_EXSTYLE));
  // WS_CAPTION is made of two bits, so a plain non-zero test would accept a window with just one
  // of them.
  EXPECT_EQ(style & WS_CAPTION, static_cast<DWORD>(WS_CAPTION));
  EXPECT_TRUE(style & WS_SYSMENU) << "no close box";
  for (DWORD unwanted : {WS_THICKFRAME, WS_MINIMIZEBOX, WS_MAXIMIZEBOX, WS_CHILD})
    EXPECT_FALSE(style & unwanted) << std::hex << unwanted;
  EXPECT_TRUE(extended & WS_EX_DLGMODALFRAME);
  EXPECT_FALSE(extended & WS_EX_CONTEXTHELP);

  RECT client;
  GetClientRect(window, &client);
  EXPECT_EQ(client.right, 312);
  EXPECT_EQ(client.bottom, 62);
  RECT outer, work;
  GetWindowRect(window, &outer);
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  // The sum of two opposite edges is twice the centre, so a difference of 2 means one pixel. With
  // edges 100 and 412 against 0 and 514 the sums are 512 and 514, which still passes.
  EXPECT_LE(std::abs((outer.left + outer.right) - (work.left + work.right)), 2)
      << Describe(outer) << " in " << Describe(work);
  EXPECT_LE(std::abs((outer.top + outer.bottom) - (work.top + work.bottom)), 2)
      << Describe(outer) << " in " << Describe(work);

  // The manifest: per-monitor DPI awareness, and common controls 6 (BCM_GETIDEALSIZE is theirs).
  wchar_t awareness[64] = {};
  SIZE_T written = 0;
  EXPECT_TRUE(QueryActCtxSettingsW(0, nullptr, L"http://schemas.microsoft.com/SMI/2016/WindowsSettings",
                                   L"dpiAwareness", awareness, 64, &written));
  EXPECT_EQ(std::wstring(awareness), L"PerMonitorV2, PerMonitor");
  HWND first_button = FindWindowExW(window, nullptr, L"Button", nullptr);
  ASSERT_NE(first_button, nullptr);
  SIZE ideal{};
  EXPECT_TRUE(SendMessageW(first_button, BCM_GETIDEALSIZE, 0, reinterpret_cast<LPARAM>(&ideal)))
      << "not common controls 6";

  // No button is the default one.
  HWND button = nullptr;
  // Each search starts after the button found last, and null ends the loop.
  while ((button = FindWindowExW(window, button, L"Button", nullptr)) != nullptr)
    EXPECT_EQ(GetWindowLongPtrW(button, GWL_STYLE) & BS_TYPEMASK, BS_PUSHBUTTON) << ui::win32::Narrow(Text(button));
}

void ExpectEscAndStrayEntersDoNothing(HWND window, ui::Win32WindowSystem& system) {
  std::vector<HWND> buttons;
  for (HWND button = nullptr; (button = FindWindowExW(window, button, L"Button", nullptr)) != nullptr;)
    buttons.push_back(button);
  // Taken before any key is posted: a run disables buttons, so a changed state would give away one
  // that Enter had started.
  std::vector<bool> enabled;
  for (HWND button : buttons) enabled.push_back(IsWindowEnabled(button));
  for (HWND target : buttons) {
    PostMessageW(target, WM_KEYDOWN, VK_ESCAPE, 1);
    PostMessageW(target, WM_CHAR, 0x1B, 1);
    PostMessageW(target, WM_KEYUP, VK_ESCAPE, 0xC0000001);
  }
  PostKey(window, VK_ESCAPE);
  PostKey(window, VK_RETURN);
  PostKey(GetFocus(), VK_RETURN, /*repeat=*/true);
  system.LetPendingMessagesThrough();
  EXPECT_TRUE(Visible(window)) << "Enter or Esc closed the window";
  for (std::size_t i = 0; i < buttons.size(); ++i)
    EXPECT_EQ(IsWindowEnabled(buttons[i]) != 0, enabled[i]) << "Enter started a run";
}

void ExpectControl(HWND control, const wchar_t* window_class, const wchar_t* text, RECT place) {
  ASSERT_NE(control, nullptr);
  wchar_t name[64] = {};
  GetClassNameW(control, name, 64);
  EXPECT_EQ(std::wstring(name), window_class);
  EXPECT_EQ(Text(control), text);
  RECT actual = PlaceInParent(control);
  EXPECT_TRUE(EqualRect(&actual, &place)) << Describe(actual) << " instead of " << Describe(place);

  // The font the control draws with has a glyph for every character of its text.
  auto font = reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0));
  ASSERT_NE(font, nullptr);
  HDC dc = GetDC(control);
  HGDIOBJ previous = SelectObject(dc, font);
  // One entry for each UTF-16 unit of the text; a missing glyph is marked 0xFFFF, which is counted
  // below.
  std::vector<WORD> glyphs(wcslen(text));
  GetGlyphIndicesW(dc, text, static_cast<int>(glyphs.size()), glyphs.data(), GGI_MARK_NONEXISTING_GLYPHS);
  wchar_t face[LF_FACESIZE] = {};
  GetTextFaceW(dc, LF_FACESIZE, face);
  // The previous font goes back in before the device context is released, so the control's font
  // isn't left selected in it.
  SelectObject(dc, previous);
  ReleaseDC(control, dc);
  EXPECT_EQ(std::count(glyphs.begin(), glyphs.end(), 0xFFFF), 0)
      << "missing glyphs in the face " << ui::win32::Narrow(face);
}

}  // namespace window_testing
