#include "ui/qt/QtWindowSystem.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>

#include <algorithm>

#include "ui/qt/QtWindow.h"

namespace ui {

QtWindowSystem::QtWindowSystem() {
  // The program ends by its own rule (no window loaded, no handler running); a hidden window is
  // not yet an unloaded one.
  QGuiApplication::setQuitOnLastWindowClosed(false);
}

QtWindowSystem::~QtWindowSystem() = default;

void QtWindowSystem::ShowModeless(std::unique_ptr<Form> form) {
  windows_.push_back(std::make_unique<QtWindow>(*this, std::move(form)));
  // Counted before Load, because the load handler may already unload the window and lower the
  // count.
  count_.WindowLoaded();
  windows_.back()->Load();
}

void QtWindowSystem::LetPendingMessagesThrough() { QCoreApplication::processEvents(QEventLoop::AllEvents); }

std::string QtWindowSystem::ChooseFolder(std::string_view caption) {
  const QString folder = QFileDialog::getExistingDirectory(
      nullptr, QString::fromUtf8(caption.data(), static_cast<qsizetype>(caption.size())), QDir::homePath());
  return QFile::encodeName(folder).toStdString();  // the name's own bytes
}

int QtWindowSystem::Run() {
  // With nothing left to do, no later event would call exit, so the loop must not be entered.
  if (Finished()) return 0;
  in_message_loop_ = true;
  int status = QCoreApplication::exec();
  in_message_loop_ = false;
  return status;
}

bool QtWindowSystem::Finished() const { return count_.Idle() && windows_.empty(); }

void QtWindowSystem::HandlerEnded(QtWindow* window, bool destroy) {
  if (destroy) DestroyLater(window);
  EndIfFinished();
}

void QtWindowSystem::DestroyLater(QtWindow* window) {
  // Queued because the caller may still be inside a member function of this window, which erasing
  // it now would destroy.
  QMetaObject::invokeMethod(
      &queue_context_,
      [this, window] {
        auto found =
            std::find_if(windows_.begin(), windows_.end(), [window](const auto& held) { return held.get() == window; });
        if (found != windows_.end()) windows_.erase(found);
        EndIfFinished();
      },
      Qt::QueuedConnection);
}

void QtWindowSystem::EndIfFinished() {
  if (in_message_loop_ && Finished()) QCoreApplication::exit(0);
}

}  // namespace ui
