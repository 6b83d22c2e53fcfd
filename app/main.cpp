// The desktop program's entry.
#include <QApplication>
#include <QMetaObject>
#include <mutex>

#include "app/CommandLine.h"
#include "app/Module1.h"
#include "base/Interrupts.h"
#include "base/StandardDescriptors.h"
#include "ui/qt/QtWindowSystem.h"

namespace {

// SIGTERM, SIGHUP and SIGINT (a session ending, a service stopped) do not end the program in the
// middle of a file: they are taken by the interrupt watch (base/Interrupts.h), and the program
// ends by the signal the next time it lets window messages through, which it does between files
// (and while it waits for a click). So the file under way is finished and kept, no temporary
// file is left, and the parent still sees the death by the signal.
class EndOnInterrupt {
 public:
  // The application whose message loop ends the program; nullptr once it is going away.
  void Set(QCoreApplication* application) {
    std::lock_guard lock(mutex_);
    application_ = application;
    if (application_ != nullptr && base::Interrupted()) EndSoon();
  }
  void Interrupt() {
    std::lock_guard lock(mutex_);
    if (application_ != nullptr) EndSoon();
  }

 private:
  void EndSoon() {
    QMetaObject::invokeMethod(
        application_, [] { base::EndByInterrupt(); }, Qt::QueuedConnection);
  }

  std::mutex mutex_;
  QCoreApplication* application_ = nullptr;
};

}  // namespace

int main(int argc, char** argv) {
  // Before anything opens a file: a closed standard stream must not lend its number to an output.
  if (!base::OpenStandardDescriptors()) return 1;
  app::ArgCount = app::ReadCommandLine(argc, argv, app::ArgList);
  const bool from_menu = app::TakeMenuOption();
  if (app::ArgCount == 0 && !from_menu) return 0;  // ends at once: no window, no FileIOC

  static EndOnInterrupt end_on_interrupt;                          // outlives the watch's last call
  base::StartInterruptWatch([] { end_on_interrupt.Interrupt(); });  // before the toolkit starts threads

  // Every argument is a path: Qt is given the program's name only, so that it takes none of them
  // (-style, -platform, -display, ...) for an option of its own.
  int toolkit_argc = 1;
  char* toolkit_argv[] = {argv[0], nullptr};
  QApplication application(toolkit_argc, toolkit_argv);
  ui::QtWindowSystem windows;
  end_on_interrupt.Set(&application);
  int status = 0;  // a cancelled folder picker ends the program as a cancelled dialog does
  if (app::ArgCount > 0 || app::ChooseFolder(windows)) {
    app::Main(windows);
    status = windows.Run();
  }
  end_on_interrupt.Set(nullptr);
  base::EndByInterrupt();  // a signal after the last message was handled
  return status;
}
