// One form's window on the Win32 API; see Win32WindowSystem.h.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "ui/HandlerCount.h"
#include "ui/WindowSystem.h"
#include "ui/win32/Win32Api.h"

namespace ui {

class Win32WindowSystem;

class Win32Window final : public Window {
 public:
  Win32Window(Win32WindowSystem& system, std::unique_ptr<Form> form);
  ~Win32Window() override;
  Win32Window(const Win32Window&) = delete;
  Win32Window& operator=(const Win32Window&) = delete;

  // Runs the load handler; then centres the window on the work area and shows it, unless it was
  // unloaded meanwhile.
  void Load();
  HWND Handle() const { return window_; }
  // Destroys the window's handle; the object goes next.
  void DestroyHandle();

  void Unload() override;
  void EnableTimer(std::string_view timer, bool on) override;
  void EnableButton(std::string_view button, bool on) override;
  void ShowLabel(std::string_view label) override;

  // Registers the window class once per process.
  static void RegisterWindowClass();

 private:
  static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  LRESULT Receive(UINT message, WPARAM wparam, LPARAM lparam);
  // Sizes the window, its controls and its font for `dpi`; with `suggested` (from WM_DPICHANGED)
  // the window takes that place, else it keeps its top-left corner.
  void ApplyDpi(UINT dpi, const RECT* suggested);
  void CentreOnWorkArea();
  // Runs one handler of this window under its count (HandlerCount.h).
  void Dispatch(const std::function<void()>& handler);
  // The control's place in the layout, if it has that name and kind; -1 otherwise.
  int Find(std::string_view name, ControlKind kind) const;

  Win32WindowSystem& system_;
  std::unique_ptr<Form> form_;
  WindowLayout layout_;
  HWND window_ = nullptr;
  std::vector<HWND> controls_;  // one per layout control; nullptr for timers
  std::vector<bool> timer_on_;  // one per layout control
  std::wstring face_;
  HFONT font_ = nullptr;
  UINT dpi_ = 96;
  HWND focus_ = nullptr;  // the control that gets the focus back when the window is activated
  WindowCount count_;
};

}  // namespace ui
