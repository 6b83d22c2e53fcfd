#include "ui/win32/Win32WindowSystem.h"

#include <algorithm>

#include "ui/win32/Win32Api.h"
#include "ui/win32/Win32Window.h"

#include <objbase.h>
#include <shobjidl.h>

namespace ui {

namespace {

constexpr wchar_t kQueueClass[] = L"Brenvoxa.Queue";
constexpr UINT kDestroyWindow = WM_APP + 1;  // lparam: the Win32Window

}  // namespace

struct Win32WindowSystem::Queue {
  static LRESULT CALLBACK Procedure(HWND handle, UINT message, WPARAM wparam, LPARAM lparam) {
    // Keeps the pointer given to CreateWindowExW; a message that comes earlier finds null and gets
    // the default handling.
    if (message == WM_NCCREATE) {
      auto* created = reinterpret_cast<const CREATESTRUCTW*>(lparam);
      SetWindowLongPtrW(handle, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(created->lpCreateParams));
    }
    auto* system = reinterpret_cast<Win32WindowSystem*>(GetWindowLongPtrW(handle, GWLP_USERDATA));
    if (message == kDestroyWindow && system != nullptr) {
      system->Destroy(reinterpret_cast<Win32Window*>(lparam));
      return 0;
    }
    return DefWindowProcW(handle, message, wparam, lparam);
  }
};

Win32WindowSystem::Win32WindowSystem() {
  INITCOMMONCONTROLSEX controls{sizeof(INITCOMMONCONTROLSEX), ICC_STANDARD_CLASSES};
  InitCommonControlsEx(&controls);
  static const bool registered = [] {
    WNDCLASSEXW queue_class{};
    queue_class.cbSize = sizeof queue_class;
    queue_class.lpfnWndProc = Queue::Procedure;
    queue_class.hInstance = GetModuleHandleW(nullptr);
    queue_class.lpszClassName = kQueueClass;
    return RegisterClassExW(&queue_class) != 0;
  }();
  (void)registered;
  queue_ = CreateWindowExW(0, kQueueClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, GetModuleHandleW(nullptr), this);
}

Win32WindowSystem::~Win32WindowSystem() {
  // Each window holds a reference to this system, so the windows go while its members still exist.
  windows_.clear();
  if (queue_ != nullptr) DestroyWindow(queue_);
}

void Win32WindowSystem::ShowModeless(std::unique_ptr<Form> form) {
  windows_.push_back(std::make_unique<Win32Window>(*this, std::move(form)));
  // Listed and counted before Load, so messages pumped by the load handler find the window and
  // Finished stays false.
  count_.WindowLoaded();
  windows_.back()->Load();
}

void Win32WindowSystem::Deliver(const MSG& message) {
  // The keyboard of a dialog, without the dialog manager's default and cancel buttons: Tab and
  // Shift+Tab move between the buttons, Enter presses the button it is pressed on (once, not again
  // for the keyboard's repeats) and does nothing elsewhere, Esc does nothing.
  const bool tab = message.wParam == VK_TAB, enter = message.wParam == VK_RETURN;
  if (message.message == WM_KEYDOWN && (tab || enter)) {
    HWND top = GetAncestor(message.hwnd, GA_ROOT);
    if (top != nullptr &&
        std::any_of(windows_.begin(), windows_.end(), [top](const auto& window) { return window->Handle() == top; })) {
      if (tab) {
        const bool back = (GetKeyState(VK_SHIFT) & 0x8000) != 0;
        HWND next = GetNextDlgTabItem(top, GetFocus(), back ? TRUE : FALSE);
        if (next != nullptr) SetFocus(next);
      } else if (message.hwnd != top && (message.lParam & (LPARAM{1} << 30)) == 0) {
        // As the button's own click does; the window drops it for a disabled button or a label.
        SendMessageW(top, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(message.hwnd), BN_CLICKED),
                     reinterpret_cast<LPARAM>(message.hwnd));
      }
      // The key skips TranslateMessage, so it yields no WM_CHAR.
      return;
    }
  }
  TranslateMessage(&message);
  DispatchMessageW(&message);
}

void Win32WindowSystem::LetPendingMessagesThrough() {
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    if (message.message == WM_QUIT) {
      PostQuitMessage(static_cast<int>(message.wParam));  // for the message loop
      // Peeking on would fetch the reposted WM_QUIT again, without end.
      return;
    }
    Deliver(message);
  }
}

std::string Win32WindowSystem::ChooseFolder(std::string_view caption) {
  const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  std::string folder;
  IFileOpenDialog* dialog = nullptr;
  if (SUCCEEDED(CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&dialog)))) {
    FILEOPENDIALOGOPTIONS options = 0;
    dialog->GetOptions(&options);
    dialog->SetOptions(options | FOS_PICKFOLDERS | FOS_FORCEFILESYSTEM | FOS_PATHMUSTEXIST);
    dialog->SetTitle(win32::Widen(caption).c_str());
    IShellItem* item = nullptr;
    if (SUCCEEDED(dialog->Show(nullptr)) && SUCCEEDED(dialog->GetResult(&item))) {  // cancelled: ERROR_CANCELLED
      PWSTR path = nullptr;
      if (SUCCEEDED(item->GetDisplayName(SIGDN_FILESYSPATH, &path))) {
        folder = win32::Narrow(path);
        CoTaskMemFree(path);
      }
      item->Release();
    }
    dialog->Release();
  }
  if (SUCCEEDED(com)) CoUninitialize();
  return folder;
}

int Win32WindowSystem::Run() {
  // With nothing left to finish, no WM_QUIT would be posted and GetMessageW would wait forever.
  if (Finished()) return 0;
  in_message_loop_ = true;
  MSG message;
  int status = 0;
  BOOL got;
  while ((got = GetMessageW(&message, nullptr, 0, 0)) > 0) Deliver(message);
  if (got == 0) status = static_cast<int>(message.wParam);
  in_message_loop_ = false;
  return status;
}

bool Win32WindowSystem::Finished() const { return count_.Idle() && windows_.empty(); }

void Win32WindowSystem::HandlerEnded(Win32Window* window, bool destroy) {
  // The window stays in windows_ until its message arrives, so the check below can't end the loop
  // before then.
  if (destroy) DestroyLater(window);
  EndIfFinished();
}

void Win32WindowSystem::DestroyLater(Win32Window* window) {
  PostMessageW(queue_, kDestroyWindow, 0, reinterpret_cast<LPARAM>(window));
}

void Win32WindowSystem::Destroy(Win32Window* window) {
  auto found =
      std::find_if(windows_.begin(), windows_.end(), [window](const auto& held) { return held.get() == window; });
  // The pointer is only compared until found, so a second message for a destroyed window does
  // nothing.
  if (found == windows_.end()) return;
  (*found)->DestroyHandle();
  // Must precede the check, as Finished needs an empty list.
  windows_.erase(found);
  EndIfFinished();
}

void Win32WindowSystem::EndIfFinished() {
  // Outside Run a posted WM_QUIT would linger and end the next Run at once.
  if (in_message_loop_ && Finished()) PostQuitMessage(0);
}

}  // namespace ui
