/*
 * Builds a form's window from Win32 controls and turns window messages into calls of the form's
 * handlers. A control's index in the layout ties everything together: it is the place in controls_
 * and timer_on_, and added to kFirstControlId it is the control or timer id that comes back in
 * messages. Procedure finds the object behind a window handle and Receive sorts the message;
 * handlers run through Dispatch, which counts them. Unload hides the window at once, and the
 * window system destroys the object once no handler of it runs.
 */
#include "ui/win32/Win32Window.h"

#include <exception>

#include "ui/win32/UiFont.h"
#include "ui/win32/Win32WindowSystem.h"

namespace ui {

using win32::Widen;

namespace {

constexpr DWORD kStyle = WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN;  // no WS_THICKFRAME: a fixed size
constexpr DWORD kExtendedStyle = WS_EX_DLGMODALFRAME | WS_EX_CONTROLPARENT;
constexpr int kTwipsPerInch = 1440;

// MulDiv rounds to the nearest pixel: 4680 twips give 312 at 96 dots per inch and 468 at 144.
int Pixels(Twips twips, UINT dpi) { return MulDiv(twips, static_cast<int>(dpi), kTwipsPerInch); }

// Every text the window's font has to draw.
std::wstring Texts(const WindowLayout& layout) {
  std::wstring texts = Widen(layout.caption);
  for (const auto& control : layout.controls) texts += Widen(control.text);
  return texts;
}

}  // namespace

void Win32Window::RegisterWindowClass() {
  // The static initialiser runs once, so further windows reuse the registered class.
  static const bool registered = [] {
    HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof window_class;
    window_class.lpfnWndProc = Procedure;
    window_class.hInstance = instance;
    window_class.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    // A class background given as a system colour has to be the colour's index plus one.
    window_class.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    window_class.lpszClassName = Win32WindowSystem::kWindowClass;
    window_class.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(Win32WindowSystem::kIconResource));
    window_class.hIconSm =
        static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(Win32WindowSystem::kIconResource), IMAGE_ICON,
                                      GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON), 0));
    return RegisterClassExW(&window_class) != 0;
  }();
  (void)registered;
}

Win32Window::Win32Window(Win32WindowSystem& system, std::unique_ptr<Form> form)
    : system_(system), form_(std::move(form)), layout_(form_->Layout()) {
  RegisterWindowClass();
  // Created on the primary monitor, hidden; ApplyDpi gives it its size for that monitor.
  HMONITOR primary = MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY);
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  GetMonitorInfoW(primary, &monitor);
  // Passing this lets Procedure tie the handle to the object during WM_NCCREATE, so window_ is
  // already set for messages that arrive before CreateWindowExW returns.
  window_ =
      CreateWindowExW(kExtendedStyle, Win32WindowSystem::kWindowClass, Widen(layout_.caption).c_str(), kStyle,
                      monitor.rcWork.left, monitor.rcWork.top, 0, 0, nullptr, nullptr, GetModuleHandleW(nullptr), this);
  if (window_ == nullptr) std::terminate();  // start-up does not recover from a window it cannot show

  // One face serves the caption's and the controls' texts alike; it is kept so that a change of
  // resolution only needs a new size.
  face_ = win32::ChooseFace(Texts(layout_));
  const HINSTANCE instance = GetModuleHandleW(nullptr);
  // Both vectors run parallel to layout_.controls. Timers have no window, so their entry in
  // controls_ stays null.
  controls_.assign(layout_.controls.size(), nullptr);
  timer_on_.assign(layout_.controls.size(), false);
  for (std::size_t i = 0; i < layout_.controls.size(); ++i) {
    const ControlLayout& control = layout_.controls[i];
    // For a child window the menu parameter carries the control's id.
    const auto id =
        reinterpret_cast<HMENU>(static_cast<INT_PTR>(Win32WindowSystem::kFirstControlId + static_cast<int>(i)));
    switch (control.kind) {
      case ControlKind::Label:
        // SS_NOPREFIX draws an ampersand as it is. Position and size are zero until ApplyDpi sets
        // them.
        controls_[i] = CreateWindowExW(0, L"STATIC", Widen(control.text).c_str(),
                                       WS_CHILD | SS_LEFT | SS_NOPREFIX | (control.visible ? WS_VISIBLE : 0), 0, 0, 0,
                                       0, window_, id, instance, nullptr);
        break;
      case ControlKind::PushButton:
        controls_[i] =
            CreateWindowExW(0, L"BUTTON", Widen(control.text).c_str(),
                            WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON | (control.enabled ? 0 : WS_DISABLED), 0,
                            0, 0, 0, window_, id, instance, nullptr);
        break;
      case ControlKind::Timer: break;
    }
  }
  // Needs the controls and face_ in place, since it positions the controls and gives them their
  // font.
  ApplyDpi(GetDpiForWindow(window_), nullptr);

  const int focus = layout_.focus.empty() ? -1 : Find(layout_.focus, ControlKind::PushButton);
  // Only remembered here, because the window is still hidden; Load sets the real focus. Without a
  // usable name in the layout, the first tab stop is taken.
  focus_ = focus >= 0 ? controls_[static_cast<std::size_t>(focus)] : GetNextDlgTabItem(window_, nullptr, FALSE);
  form_->Attach(*this, system_);
}

Win32Window::~Win32Window() {
  // The controls go first because they still use the font, which they do not own.
  DestroyHandle();
  if (font_ != nullptr) DeleteObject(font_);
}

void Win32Window::DestroyHandle() {
  if (window_ != nullptr) DestroyWindow(window_);  // WM_NCDESTROY clears window_
}

// Runs at creation with no suggested rectangle, and again when the window moves to a resolution
// where the system suggests one. The controls receive the new font before the old one is deleted,
// so none of them is left with a dead handle.
void Win32Window::ApplyDpi(UINT dpi, const RECT* suggested) {
  dpi_ = dpi;
  HFONT font = win32::CreateUiFont(face_, dpi_);
  for (std::size_t i = 0; i < controls_.size(); ++i) {
    if (controls_[i] == nullptr) continue;
    const ControlLayout& control = layout_.controls[i];
    MoveWindow(controls_[i], Pixels(control.left, dpi_), Pixels(control.top, dpi_), Pixels(control.width, dpi_),
               Pixels(control.height, dpi_), TRUE);
    SendMessageW(controls_[i], WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
  }
  if (font_ != nullptr) DeleteObject(font_);
  font_ = font;

  if (suggested != nullptr) {
    SetWindowPos(window_, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                 suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
  }
  // The client area is exact whatever the suggestion: sized from the frame for this dpi, then
  // corrected by the frame the system actually draws (Wine keeps its 96-dpi frame).
  const int width = Pixels(layout_.client_width, dpi_), height = Pixels(layout_.client_height, dpi_);
  // Works outwards from the client area, 312 by 62 pixels at 96 dots per inch, to the outer size
  // the system's frame needs.
  RECT outer{0, 0, width, height};
  AdjustWindowRectExForDpi(&outer, kStyle, FALSE, kExtendedStyle, dpi_);
  SIZE size{outer.right - outer.left, outer.bottom - outer.top};
  SetWindowPos(window_, nullptr, 0, 0, size.cx, size.cy, SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOMOVE);
  RECT client;
  GetClientRect(window_, &client);
  if (client.right != width || client.bottom != height) {
    // Adds what the client area lacks: if an outer width of 318 leaves 310 of the wanted 312, the
    // new width is 318 + 312 - 310 = 320.
    SetWindowPos(window_, nullptr, 0, 0, size.cx + width - client.right, size.cy + height - client.bottom,
                 SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOMOVE);
  }
}

void Win32Window::CentreOnWorkArea() {
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  if (!GetMonitorInfoW(MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY), &monitor)) return;
  RECT outer;
  GetWindowRect(window_, &outer);
  const RECT& work = monitor.rcWork;
  const int width = outer.right - outer.left, height = outer.bottom - outer.top;
  // The work area's own origin is added because a taskbar can shift it. In a work area 1920 wide
  // starting at 0, a window 318 wide goes to (1920 - 318) / 2 = 801.
  SetWindowPos(window_, nullptr, work.left + (work.right - work.left - width) / 2,
               work.top + (work.bottom - work.top - height) / 2, 0, 0, SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOSIZE);
}

void Win32Window::Load() {
  Dispatch(layout_.load);
  // The load handler can let messages through, and a close among them unloads the window; it must
  // then stay hidden.
  if (count_.Unloaded()) return;
  for (const auto& control : layout_.controls) {
    if (control.kind == ControlKind::Timer && control.enabled) EnableTimer(control.name, true);
  }
  CentreOnWorkArea();
  ShowWindow(window_, SW_SHOW);
  SetForegroundWindow(window_);
  if (focus_ != nullptr) SetFocus(focus_);
}

void Win32Window::Unload() {
  // Lets only the first call through, so the layer's count drops once and the destruction is not
  // queued twice.
  if (!count_.Unload(system_.count_)) return;
  for (std::size_t i = 0; i < timer_on_.size(); ++i) {
    if (timer_on_[i]) KillTimer(window_, static_cast<UINT_PTR>(Win32WindowSystem::kFirstControlId) + i);
    timer_on_[i] = false;
  }
  ShowWindow(window_, SW_HIDE);
  // When a handler is running this is false, and HandlerEnded queues the destruction after the
  // outermost one returns.
  if (count_.Destroyable()) system_.DestroyLater(this);
}

void Win32Window::EnableTimer(std::string_view timer, bool on) {
  const int found = Find(timer, ControlKind::Timer);
  if (count_.Unloaded() || found < 0) return;
  const auto index = static_cast<std::size_t>(found);
  const UINT_PTR id = static_cast<UINT_PTR>(Win32WindowSystem::kFirstControlId + found);
  // Setting a timer whose id is already in use replaces it, so its interval starts afresh.
  if (on) SetTimer(window_, id, static_cast<UINT>(layout_.controls[index].interval_milliseconds), nullptr);
  else KillTimer(window_, id);
  // KillTimer leaves a WM_TIMER already in the queue, so Receive checks this flag before it runs
  // the handler.
  timer_on_[index] = on;
}

void Win32Window::EnableButton(std::string_view button, bool on) {
  const int found = Find(button, ControlKind::PushButton);
  if (count_.Unloaded() || found < 0) return;
  HWND control = controls_[static_cast<std::size_t>(found)];
  if (!on && GetFocus() == control) {
    // A disabled control keeps no focus: hand it on, as a dialog would.
    HWND next = GetNextDlgTabItem(window_, control, FALSE);
    // GetNextDlgTabItem returns the control itself when there is no other tab stop; the window
    // then takes the focus, so keys still reach it.
    SetFocus(next != control ? next : window_);
  }
  // Covers an inactive window too, where GetFocus does not name the button: otherwise the
  // remembered focus would be a disabled control when the window is activated again.
  if (!on && focus_ == control) focus_ = GetNextDlgTabItem(window_, control, FALSE);
  EnableWindow(control, on ? TRUE : FALSE);
}

void Win32Window::ShowLabel(std::string_view label) {
  const int found = Find(label, ControlKind::Label);
  if (count_.Unloaded() || found < 0) return;
  // Shows the label without activating it, so the focus stays where it is.
  ShowWindow(controls_[static_cast<std::size_t>(found)], SW_SHOWNA);
}

void Win32Window::Dispatch(const std::function<void()>& handler) {
  // The callback runs after the counts are lowered; its flag is true only for the outermost
  // handler of an unloaded window.
  count_.Run(system_.count_, handler, [this](bool destroy) { system_.HandlerEnded(this, destroy); });
}

int Win32Window::Find(std::string_view name, ControlKind kind) const {
  for (std::size_t i = 0; i < layout_.controls.size(); ++i) {
    // The kind must match as well, so a button's name passed to EnableTimer gives -1 and nothing
    // happens.
    if (layout_.controls[i].name == name && layout_.controls[i].kind == kind) return static_cast<int>(i);
  }
  return -1;
}

LRESULT CALLBACK Win32Window::Procedure(HWND handle, UINT message, WPARAM wparam, LPARAM lparam) {
  // Some messages, such as WM_GETMINMAXINFO, arrive before this one; no object is attached yet,
  // and they get the default handling below.
  if (message == WM_NCCREATE) {
    auto* created = reinterpret_cast<const CREATESTRUCTW*>(lparam);
    SetWindowLongPtrW(handle, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(created->lpCreateParams));
    static_cast<Win32Window*>(created->lpCreateParams)->window_ = handle;
  }
  auto* window = reinterpret_cast<Win32Window*>(GetWindowLongPtrW(handle, GWLP_USERDATA));
  if (window == nullptr) return DefWindowProcW(handle, message, wparam, lparam);
  // The handle's last message: both directions of the link are cut, so the destructor does not
  // destroy the handle again.
  if (message == WM_NCDESTROY) {
    SetWindowLongPtrW(handle, GWLP_USERDATA, 0);
    window->window_ = nullptr;
    return DefWindowProcW(handle, message, wparam, lparam);
  }
  return window->Receive(message, wparam, lparam);
}

LRESULT Win32Window::Receive(UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_COMMAND: {
      const int place = LOWORD(wparam) - Win32WindowSystem::kFirstControlId;
      // Notifications other than clicks, and ids outside the controls' range, are dropped.
      if (HIWORD(wparam) != BN_CLICKED || place < 0 || place >= static_cast<int>(controls_.size())) return 0;
      const auto index = static_cast<std::size_t>(place);
      // Wine delivers a BM_CLICK sent to a disabled button as a click; Windows does not.
      if (layout_.controls[index].kind != ControlKind::PushButton || !IsWindowEnabled(controls_[index])) return 0;
      Dispatch(layout_.controls[index].event);
      return 0;
    }
    case WM_TIMER: {
      // The subtraction is unsigned, so an id below the first control wraps to a huge number and
      // fails the range check.
      const auto place =
          static_cast<std::size_t>(wparam) - static_cast<std::size_t>(Win32WindowSystem::kFirstControlId);
      if (place < timer_on_.size() && timer_on_[place]) Dispatch(layout_.controls[place].event);
      return 0;
    }
    case WM_CLOSE:  // the close box, Alt+F4, the system menu's Close
      // Goes through Dispatch, so a close during a running handler only hides the window until
      // that handler returns.
      Dispatch([this] { Unload(); });
      return 0;
    case WM_ACTIVATE:
      // Remembers which child had the focus as the window becomes inactive, so that WM_SETFOCUS
      // can give it back.
      if (LOWORD(wparam) == WA_INACTIVE) {
        HWND focus = GetFocus();
        if (focus != nullptr && GetParent(focus) == window_) focus_ = focus;
      }
      // On activation the default handling gives the focus to the window itself, which leads to
      // WM_SETFOCUS.
      return DefWindowProcW(window_, message, wparam, lparam);
    case WM_SETFOCUS:
      // A disabled control is skipped, and the window then keeps the focus.
      if (focus_ != nullptr && IsWindowEnabled(focus_)) SetFocus(focus_);
      return 0;
    // The high word holds the new resolution, and lparam points to the rectangle the system
    // suggests for it.
    case WM_DPICHANGED: ApplyDpi(HIWORD(wparam), reinterpret_cast<const RECT*>(lparam)); return 0;
    default: return DefWindowProcW(window_, message, wparam, lparam);
  }
}

}  // namespace ui
