// A fresh temporary folder and a Win32 window system per test, with the means to find the
// test's windows and controls, to post input that the next "let messages through" delivers, and
// to run the message loop until the program would end. Windows are found among this thread's
// own (EnumThreadWindows): tests that run at the same time in other processes have theirs.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/TestSupport.h"
#include "tests/support/TreeSnapshot.h"
#include "tests/ui/WindowTesting.h"
#include "ui/win32/Win32Api.h"
#include "ui/win32/Win32WindowSystem.h"

namespace window_testing {

// This thread's top-level windows of the layer's class, loaded or not yet destroyed.
std::vector<HWND> ThreadWindows();

using WatchedWindowSystem = Watched<ui::Win32WindowSystem>;

class Win32WindowTest : public testing_support::TempFolderTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Shows the form as start-up does; its window, or nullptr when none is left.
  template <typename FormClass>
  HWND Show() {
    layout = FormClass(targets).Layout();
    system->ShowModeless(std::make_unique<FormClass>(targets));
    auto windows = ThreadWindows();
    return windows.empty() ? nullptr : windows.front();
  }
  // The control of that name in the window shown last.
  HWND Control(HWND window, const std::string& name) const;

  // Runs the message loop until the program would end; fails the test after a generous limit,
  // so that a program that never ends shows as a failure, not as a hang.
  void RunToEnd();

  // Returns once a timer of `milliseconds`, set now on a window of the test's own, has ticked: a
  // timer of the program's with a shorter interval, were it still running, is then due, and its
  // tick waits to be let through. Takes no message of the program's windows.
  static void WaitForOwnTick(UINT milliseconds);

  // Wraps the conversion's "let messages through" so `before` runs just before each file's
  // messages are let through and `after` right after; both are given the file's 1-based number.
  void AroundEachFile(std::function<void(int)> before, std::function<void(int)> after = {});

  // Closes the window (the one shown last) that way: at once, or posted so the next "let messages
  // through" delivers it. The close box is what its click makes: WM_SYSCOMMAND with SC_CLOSE.
  void CloseWindow(Closing how, HWND window, bool at_once);

  std::vector<std::string> targets;
  ui::WindowLayout layout;  // of the form shown last
  std::unique_ptr<WatchedWindowSystem> system;
};

// A click on the button, posted: delivered when messages are next let through. Under Wine it
// reaches the window as WM_COMMAND even when the button is disabled.
void PostClick(HWND button);
// A click on the button at once.
void Click(HWND button);
// A press and release of the key, as the keyboard gives them to the control with the focus, posted.
// With `repeat`, the press is one of the keyboard's repeats of a key held down.
void PostKey(HWND focus, WPARAM key, bool repeat = false);

bool Visible(HWND window);
std::wstring Text(HWND window);
// The control's rectangle in its parent's client area.
RECT PlaceInParent(HWND control);

// Checks what both windows share: the caption, the fixed dialog frame with a close box and no
// minimise or maximise box, a client area of 312 x 62 pixels at 96 dpi centred on the work area,
// the manifest's settings, and that no button is the default one.
void ExpectDialogFrame(HWND window);
// Posts Esc to the window and to each button, Enter to the window itself, and a repeat of Enter
// held down to the focused button, and lets them through: the window stays and no button is
// clicked.
void ExpectEscAndStrayEntersDoNothing(HWND window, ui::Win32WindowSystem& system);
// Checks a label's or button's class, text, place in pixels and font: one with every glyph of
// the text.
void ExpectControl(HWND control, const wchar_t* window_class, const wchar_t* text, RECT place);

}  // namespace window_testing
