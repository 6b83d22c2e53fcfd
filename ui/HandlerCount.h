// The counts every window layer keeps for the rule of WindowSystem.h: a window unloaded inside one
// of its own handlers is hidden at once and destroyed only once the outermost of them returns; the
// program ends once no window is loaded, no handler runs and every unloaded window is destroyed.
// Portable; the layer does the hiding, the deferred destruction and the ending.
#pragma once

#include <functional>

namespace ui {

// A layer's counts over all its windows.
class LayerCount {
 public:
  void WindowLoaded() { ++windows_loaded_; }
  // True when no window is loaded and no handler runs.
  bool Idle() const { return windows_loaded_ == 0 && handlers_running_ == 0; }

 private:
  friend class WindowCount;
  int windows_loaded_ = 0;
  int handlers_running_ = 0;
};

// One window's count: whether it is unloaded, and how many of its handlers run.
class WindowCount {
 public:
  bool Unloaded() const { return unloaded_; }
  // Marks the window unloaded, for the layer too; false when it already was.
  bool Unload(LayerCount& layer) {
    if (unloaded_) return false;
    unloaded_ = true;
    --layer.windows_loaded_;
    return true;
  }
  // True when the window is unloaded and none of its handlers runs: it may be destroyed now.
  bool Destroyable() const { return unloaded_ && running_ == 0; }

  // Runs the handler, unless the window is unloaded (it then delivers no more events). Once the
  // handler has returned (or thrown) and both counts are down, `ended` runs, with destroy true when
  // the window was unloaded and this was its outermost handler.
  void Run(LayerCount& layer, const std::function<void()>& handler, const std::function<void(bool destroy)>& ended) {
    if (!handler || unloaded_) return;
    struct Guard {
      WindowCount& window;
      LayerCount& layer;
      const std::function<void(bool)>& ended;
      Guard(WindowCount& w, LayerCount& l, const std::function<void(bool)>& e) : window(w), layer(l), ended(e) {
        ++window.running_;
        ++layer.handlers_running_;
      }
      ~Guard() {
        --layer.handlers_running_;
        ended(--window.running_ == 0 && window.unloaded_);
      }
    } guard(*this, layer, ended);
    handler();
  }

 private:
  int running_ = 0;
  bool unloaded_ = false;
};

}  // namespace ui
