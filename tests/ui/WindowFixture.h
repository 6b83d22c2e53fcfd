// A fresh temporary folder and a Qt window system per test, with the means to find the windows
// and controls by name, to post input that the next "let messages through" delivers, and to run
// the message loop until the program would end.
#pragma once

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/TestSupport.h"
#include "tests/support/TreeSnapshot.h"
#include "tests/ui/WindowTesting.h"
#include "ui/qt/QtWindowSystem.h"

namespace window_testing {

using WatchedWindowSystem = Watched<ui::QtWindowSystem>;

class WindowTest : public testing_support::TempFolderTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Shows the form as start-up does.
  template <typename FormClass>
  QWidget* Show() {
    system->ShowModeless(std::make_unique<FormClass>(targets));
    return TopLevel(FormClass::kName);
  }

  // The loaded or not yet destroyed top-level window of that name, or nullptr.
  static QWidget* TopLevel(const char* name);
  template <typename Control>
  static Control* Child(QWidget* window, const char* name) {
    return window->findChild<Control*>(name);
  }

  // Runs the message loop until the program would end; fails the test after a generous limit,
  // so that a program that never ends shows as a failure, not as a hang.
  void RunToEnd();

  // Wraps the conversion's "let messages through" so `before` runs just before each file's
  // messages are let through and `after` right after; both are given the file's 1-based number.
  void AroundEachFile(std::function<void(int)> before, std::function<void(int)> after = {});

  std::vector<std::string> targets;
  std::unique_ptr<WatchedWindowSystem> system;
};

// A press and release of the left button at the control's centre, delivered when messages are
// next let through. A disabled control ignores it.
void PostClick(QWidget* control);
// What the window system sends when the user clicks the close box, delivered likewise.
void PostCloseBox(QWidget* window);
// A press and release of the key as the keyboard gives it, to the window's focused control,
// delivered likewise.
void PostKey(QWidget* window, Qt::Key key);
// The same, delivered at once.
void SendCloseBox(QWidget* window);

// Checks what both windows share: the caption, a fixed client area of 312 x 62 pixels, a close box
// without minimise and maximise boxes, the position at the centre of the screen, that no button is
// the default one, and that neither Esc nor an Enter that no button gets closes the window or
// presses a button.
void ExpectDialogFrame(QWidget* window);
// Checks a label's or button's text and geometry in pixels.
void ExpectControl(QWidget* window, const char* name, const char* text, QRect geometry);

// Closes the window that way, at once or when messages are next let through.
void CloseWindow(Closing how, QWidget* window, bool at_once);

}  // namespace window_testing
