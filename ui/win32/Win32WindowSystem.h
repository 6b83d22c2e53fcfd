// The window layer on the Win32 API (user32, gdi32, comctl32 6).
//
// Each form becomes one top-level window of the class kWindowClass, with a caption, a fixed
// dialog frame and a close box but no minimise or maximise box, its client area the form's twips
// at 15 to the pixel scaled from 96 dots per inch to the window's monitor (the program declares
// per-monitor DPI awareness in its manifest), centred on the primary monitor's work area. Labels
// are STATIC and buttons BUTTON children, timers SetTimer timers; each control's id (and timer
// id) is kFirstControlId plus its place in the form's control list. The texts are drawn in the
// first face that has every glyph of them (UiFont.h). Tab and Shift+Tab move the focus between
// the buttons and Enter presses the focused one, as in a dialog; no button is the window's default
// or cancel button, so Enter elsewhere and Esc do nothing. The close box unloads the window, as the
// form's Cancel button does. Handlers run through a guard that counts them, so a window unloaded
// inside one of its own handlers is hidden at once and destroyed later, from the message loop,
// once none of its handlers runs. A click that reaches a disabled button is dropped.
//
// Everything runs on the thread that created the window system. No header of the layer includes
// <windows.h>.
#pragma once

#include <memory>
#include <vector>

#include "ui/HandlerCount.h"
#include "ui/WindowSystem.h"

struct HWND__;
struct tagMSG;

namespace ui {

class Win32Window;

class Win32WindowSystem : public WindowSystem {
 public:
  static constexpr wchar_t kWindowClass[] = L"Brenvoxa.Form";
  static constexpr int kFirstControlId = 100;  // clear of IDOK and IDCANCEL
  static constexpr int kIconResource = 1;      // the program's icon, when its resources hold one

  Win32WindowSystem();
  ~Win32WindowSystem() override;

  void ShowModeless(std::unique_ptr<Form> form) override;
  void LetPendingMessagesThrough() override;
  // The common item dialog (IFileOpenDialog) picking folders (FOS_PICKFOLDERS), of the file
  // system only; "" also when COM or the dialog cannot be had.
  std::string ChooseFolder(std::string_view caption) override;

  // Runs the message loop until no window is loaded, no handler is running and every unloaded
  // window is destroyed. Returns the program's exit status (the WM_QUIT code).
  int Run();
  // True once no window is loaded, no handler is running and every unloaded window is destroyed.
  bool Finished() const;

 private:
  friend class Win32Window;
  // After each handler of the window: destroys it later when `destroy`, and ends the loop when
  // all is finished.
  void HandlerEnded(Win32Window* window, bool destroy);
  // Destroys the window from the message loop; it must have no handler running.
  void DestroyLater(Win32Window* window);
  void Destroy(Win32Window* window);
  void EndIfFinished();
  // Hands one message to its window, after the keyboard of a dialog (Tab, Enter).
  void Deliver(const tagMSG& message);
  struct Queue;  // the message-only window's procedure

  std::vector<std::unique_ptr<Win32Window>> windows_;  // loaded ones, and unloaded ones not destroyed yet
  LayerCount count_;
  bool in_message_loop_ = false;
  HWND__* queue_ = nullptr;  // a message-only window that carries the deferred destructions
};

}  // namespace ui
