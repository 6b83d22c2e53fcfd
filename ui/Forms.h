// The program's two windows, written against the operations of WindowSystem.h only.
//
// Form1, the progress window: converts every target in ModeToggle on the first tick of its timer,
// then unloads itself. Form2, the folder dialog: converts the folder tree of its first target in
// the direction the user chooses, then unloads itself. In both, Cancel and the close box only
// unload the window; a run under way goes on to its end, and a second run cannot start. Neither
// shows a result. The targets are the program's arguments; they must outlive the form.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ui/WindowSystem.h"

namespace ui {

// The caption of the program's windows, and of the folder picker a menu entry opens.
inline constexpr char kCaption[] = "Brenvoxa";

class Form1 final : public Form {
 public:
  static constexpr char kName[] = "Form1";
  explicit Form1(const std::vector<std::string>& targets) : targets_(targets) {}
  WindowLayout Layout() override;

  void Form_Load();
  void Timer1_Timer();
  void CommandC_Click();

 private:
  const std::vector<std::string>& targets_;
};

class Form2 final : public Form {
 public:
  static constexpr char kName[] = "Form2";
  // targets[0] names the folder.
  explicit Form2(const std::vector<std::string>& targets) : targets_(targets) {}
  WindowLayout Layout() override;

  void Form_Load();
  void Command1_Click();
  void Command2_Click();
  void CommandC_Click();

 private:
  void ConvertFolder(std::int32_t mode);

  const std::vector<std::string>& targets_;
};

}  // namespace ui
