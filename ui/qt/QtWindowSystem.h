// The window layer on Qt 6 Widgets. Needs a QApplication; create it with the program's name only,
// so that Qt never takes an argument for an option of its own.
//
// Each form becomes one top-level QWidget (not a QDialog, which would close on Esc) named after the
// form, with child widgets named after the controls. The window has a fixed size, a title and a
// close box but no minimise or maximise box. Tab moves the focus between the buttons and Enter
// presses the focused one, as in a dialog; no button is the window's default or cancel button, so
// Esc does nothing. The close box unloads the window, as the form's Cancel button does. Handlers
// run through a guard that counts them, so a window unloaded inside one of its own handlers is
// hidden at once and destroyed later, from the message loop, once none of its handlers runs.
#pragma once

#include <QObject>
#include <memory>
#include <vector>

#include "ui/HandlerCount.h"
#include "ui/WindowSystem.h"

namespace ui {

class QtWindow;

class QtWindowSystem : public WindowSystem {
 public:
  QtWindowSystem();
  ~QtWindowSystem() override;

  void ShowModeless(std::unique_ptr<Form> form) override;
  void LetPendingMessagesThrough() override;
  // QFileDialog's folder picker: the desktop's own where its platform theme gives one, else Qt's.
  std::string ChooseFolder(std::string_view caption) override;

  // Runs the message loop until no window is loaded, no handler is running and every unloaded
  // window is destroyed. Returns the program's exit status.
  int Run();
  // True once no window is loaded, no handler is running and every unloaded window is destroyed.
  bool Finished() const;

 private:
  friend class QtWindow;
  // After each handler of the window: destroys it later when `destroy`, and ends the loop when
  // all is finished.
  void HandlerEnded(QtWindow* window, bool destroy);
  // Destroys the window from the message loop; it must have no handler running.
  void DestroyLater(QtWindow* window);
  void EndIfFinished();

  std::vector<std::unique_ptr<QtWindow>> windows_;  // loaded ones, and unloaded ones not destroyed yet
  LayerCount count_;
  bool in_message_loop_ = false;
  QObject queue_context_;  // queued destructions die with the window system
};

}  // namespace ui
