// The window-system operations the program's windows rely on, and the frame of a form.
//
// Contract: everything runs on the one user-interface thread. A form describes its window (caption,
// client size, controls) and binds one handler to each control's event; a window layer builds the
// window from that description and calls the handlers. Handlers reach the window only through the
// operations below, so a different window layer can take the place of the current one without
// touching them. Other handlers run inside a running handler only where it lets pending messages
// through. Unloading hides the window at once; the window and its form are destroyed only once no
// handler of that window is running. The program ends when no window is loaded and no handler is
// running. Geometry is in twips, 15 to the pixel at 96 dots per inch. Texts are UTF-8.
#pragma once

#include "convert/ConversionEnvironment.h"

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace ui {

using Twips = int;

enum class ControlKind { Label, PushButton, Timer };

struct ControlLayout {
  std::string name;  // the control's name, unique in its window
  ControlKind kind = ControlKind::Label;
  std::string text;                                // labels and buttons
  Twips left = 0, top = 0, width = 0, height = 0;  // labels and buttons, inside the client area
  bool visible = true;                             // labels
  bool enabled = true;                             // buttons and timers
  int interval_milliseconds = 0;                   // timers
  std::function<void()> event;                     // the click of a button, the tick of a timer
};

struct WindowLayout {
  std::string name;  // the form's name
  std::string caption;
  Twips client_width = 0, client_height = 0;
  std::vector<ControlLayout> controls;  // in tab order
  std::string focus;                    // the control with the keyboard focus at first; "" for the layer's choice
  std::function<void()> load;           // the load handler: runs before the window becomes visible
};

// One loaded window, as its form sees it. On an unloaded window every operation has no effect.
class Window {
 public:
  virtual ~Window() = default;
  // Hides the window at once; it and its form are destroyed once none of its handlers runs.
  virtual void Unload() = 0;
  // While on, the timer ticks every interval, only from the message loop.
  virtual void EnableTimer(std::string_view timer, bool on) = 0;
  // A disabled button delivers no click.
  virtual void EnableButton(std::string_view button, bool on) = 0;
  // The label is drawn when messages are next handled.
  virtual void ShowLabel(std::string_view label) = 0;
};

class WindowSystem;

// The frame of a form: its layout with the handlers bound, and the window it is shown in.
class Form {
 public:
  virtual ~Form() = default;
  virtual WindowLayout Layout() = 0;
  // Called by the window layer before the load handler runs.
  void Attach(Window& window, WindowSystem& system) {
    window_ = &window;
    system_ = &system;
  }

 protected:
  // The window this form is shown in.
  Window& OwnWindow() const { return *window_; }
  WindowSystem& System() const { return *system_; }

 private:
  Window* window_ = nullptr;
  WindowSystem* system_ = nullptr;
};

// A window layer.
class WindowSystem {
 public:
  WindowSystem() = default;
  virtual ~WindowSystem() = default;
  WindowSystem(const WindowSystem&) = delete;
  WindowSystem& operator=(const WindowSystem&) = delete;

  // Builds the form's window, runs its load handler, then makes it visible (centred on the
  // screen) unless the load handler unloaded it. Returns without waiting.
  virtual void ShowModeless(std::unique_ptr<Form> form) = 0;
  // Handles every message waiting at the call (clicks, closing, painting, ticks) and returns.
  virtual void LetPendingMessagesThrough() = 0;
  // Before any form is shown: the platform's own folder picker, modal, with the caption
  // `caption`. Returns the path of the folder chosen, or "" when the user cancelled it.
  virtual std::string ChooseFolder(std::string_view caption) = 0;
  // The environment the forms' conversions run in: it lets pending messages through this window
  // layer before each file.
  virtual convert::ConversionEnvironment RunEnvironment();
};

}  // namespace ui
