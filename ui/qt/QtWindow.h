// One form's window on Qt Widgets; see QtWindowSystem.h.
#pragma once

#include <QWidget>
#include <memory>

#include "ui/HandlerCount.h"
#include "ui/WindowSystem.h"

class QTimer;

namespace ui {

class QtWindowSystem;

class QtWindow final : public QWidget, public Window {
 public:
  QtWindow(QtWindowSystem& system, std::unique_ptr<Form> form);
  ~QtWindow() override;

  // Runs the load handler; then centres the window on the screen and shows it, unless it was
  // unloaded meanwhile.
  void Load();

  void Unload() override;
  void EnableTimer(std::string_view timer, bool on) override;
  void EnableButton(std::string_view button, bool on) override;
  void ShowLabel(std::string_view label) override;

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  // Centres the window with its frame on the primary screen's available area.
  void CentreOnScreen();
  // Runs one handler of this window under its count (HandlerCount.h).
  void Dispatch(const std::function<void()>& handler);
  template <typename Control>
  Control* Find(std::string_view name) const;

  QtWindowSystem& system_;
  std::unique_ptr<Form> form_;
  WindowLayout layout_;
  WindowCount count_;
};

}  // namespace ui
