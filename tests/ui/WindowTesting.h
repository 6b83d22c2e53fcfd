// What the window tests of every layer share: the window system watched around each file, and the
// ways a user closes a window. Portable: each layer's fixture adds the rest.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>

#include "convert/ConversionEnvironment.h"

namespace window_testing {

// The window layer, with each file's turn to let messages through made visible to the test.
template <typename Layer>
class Watched : public Layer {
 public:
  convert::ConversionEnvironment RunEnvironment() override {
    auto environment = Layer::RunEnvironment();
    environment.let_messages_through = [this, original = environment.let_messages_through] {
      int file = ++files_seen;
      if (before_file) before_file(file);
      original();
      if (after_file) after_file(file);
    };
    return environment;
  }
  // Run around each file's letting messages through, with the file's 1-based number.
  std::function<void(int)> before_file, after_file;
  int files_seen = 0;
};

// The ways a user closes a window: a click on its Cancel button (CommandC), Enter pressed while that
// button has the focus, and the close box.
enum class Closing { CancelButton, EnterOnCancel, CloseBox };
inline const auto kEveryClosing = ::testing::Values(Closing::CancelButton, Closing::EnterOnCancel, Closing::CloseBox);
inline const char* ClosingText(Closing how) {
  switch (how) {
    case Closing::CancelButton: return "Cancel";
    case Closing::EnterOnCancel: return "EnterOnCancel";
    case Closing::CloseBox: return "CloseBox";
  }
  return "";
}
inline void PrintTo(Closing how, std::ostream* out) { *out << ClosingText(how); }
inline std::string ClosingName(const ::testing::TestParamInfo<Closing>& info) { return ClosingText(info.param); }

}  // namespace window_testing
