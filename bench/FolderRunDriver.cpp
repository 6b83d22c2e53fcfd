// brenvoxa-bench-folder FOLDER: the desktop program's folder run without a person at the mouse.
// Shows the folder dialog for FOLDER as the program's start-up does for one folder argument,
// clicks Decode (Command2) once the message loop runs, and ends when the program would: once the
// dialog has unloaded itself. Run it with QT_QPA_PLATFORM=offscreen.
#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "ui/Forms.h"
#include "ui/qt/QtWindowSystem.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
    return 2;
  }
  const std::vector<std::string> targets{argv[1]};

  int toolkit_argc = 1;
  char* toolkit_argv[] = {argv[0], nullptr};
  QApplication application(toolkit_argc, toolkit_argv);
  ui::QtWindowSystem windows;
  windows.ShowModeless(std::make_unique<ui::Form2>(targets));

  QPushButton* decode = nullptr;
  for (QWidget* window : QApplication::topLevelWidgets()) {
    if (window->objectName() == ui::Form2::kName) decode = window->findChild<QPushButton*>("Command2");
  }
  if (decode == nullptr) {
    std::fprintf(stderr, "%s: the folder dialog has no Decode button\n", argv[0]);
    return 1;
  }
  QTimer::singleShot(0, decode, [decode] { QTest::mouseClick(decode, Qt::LeftButton); });
  return windows.Run();
}
