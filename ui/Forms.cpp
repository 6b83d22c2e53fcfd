#include "ui/Forms.h"

#include "convert/Conversion.h"

namespace ui {

namespace {

// What both windows share: the caption, the client area, the label and the Cancel button.
WindowLayout Frame(std::string name) {
  WindowLayout layout;
  layout.name = std::move(name);
  layout.caption = kCaption;
  layout.client_width = 4680;
  layout.client_height = 930;
  return layout;
}

ControlLayout Control(std::string name, ControlKind kind, std::string text, Twips left, Twips top, Twips width,
                      Twips height) {
  ControlLayout control;
  control.name = std::move(name);
  control.kind = kind;
  control.text = std::move(text);
  control.left = left;
  control.top = top;
  control.width = width;
  control.height = height;
  return control;
}

ControlLayout ProcessingLabel(bool visible) {
  ControlLayout label = Control("Label1", ControlKind::Label, "処理中・・・", 1680, 120, 1215, 255);
  label.visible = visible;
  return label;
}

// Buttons share one row and one size; the lefts 240, 1680 and 3120 are 1440 twips apart, which
// leaves 225 between buttons 1215 wide.
ControlLayout Button(std::string name, std::string text, Twips left, std::function<void()> click) {
  ControlLayout button = Control(std::move(name), ControlKind::PushButton, std::move(text), left, 480, 1215, 375);
  button.event = std::move(click);
  return button;
}

ControlLayout CancelButton(std::function<void()> click) {
  return Button("CommandC", "キャンセル", 3120, std::move(click));
}

}  // namespace

// Form1 ------------------------------------------------------------------------------------------

WindowLayout Form1::Layout() {
  WindowLayout layout = Frame(kName);
  layout.controls.push_back(ProcessingLabel(true));
  layout.controls.push_back(CancelButton([this] { CommandC_Click(); }));
  ControlLayout timer = Control("Timer1", ControlKind::Timer, "", 0, 0, 0, 0);
  // Starts switched off, because Form_Load turns it on itself.
  timer.enabled = false;
  timer.interval_milliseconds = 10;
  timer.event = [this] { Timer1_Timer(); };
  layout.controls.push_back(std::move(timer));
  layout.load = [this] { Form_Load(); };
  return layout;
}

// Only arms the timer: the load handler runs before the window is visible, so converting here
// would keep it hidden until the run ended.
void Form1::Form_Load() {
  System().LetPendingMessagesThrough();
  OwnWindow().EnableTimer("Timer1", true);
}

void Form1::Timer1_Timer() {
  // Comes first because ProcessTarget lets messages through; a timer still on could tick again and
  // start a second run over the same targets.
  OwnWindow().EnableTimer("Timer1", false);
  const auto count = static_cast<std::int32_t>(targets_.size());
  const auto environment = System().RunEnvironment();
  for (std::int32_t i = 0; i < count; ++i) {
    convert::ProcessTarget(targets_[static_cast<std::size_t>(i)], convert::ModeToggle, environment);
  }
  // Has no effect when Cancel already unloaded the window during the run; the form stays alive
  // until this handler returns.
  OwnWindow().Unload();
}

void Form1::CommandC_Click() { OwnWindow().Unload(); }

// Form2 ------------------------------------------------------------------------------------------

WindowLayout Form2::Layout() {
  WindowLayout layout = Frame(kName);
  layout.controls.push_back(Button("Command1", "エンコード", 240, [this] { Command1_Click(); }));
  layout.controls.push_back(Button("Command2", "デコード", 1680, [this] { Command2_Click(); }));
  layout.controls.push_back(ProcessingLabel(false));
  layout.controls.push_back(CancelButton([this] { CommandC_Click(); }));
  layout.focus = "Command1";
  layout.load = [this] { Form_Load(); };
  return layout;
}

void Form2::Form_Load() { System().LetPendingMessagesThrough(); }

void Form2::Command1_Click() { ConvertFolder(convert::ModeEncode); }

void Form2::Command2_Click() { ConvertFolder(convert::ModeDecode); }

void Form2::CommandC_Click() { OwnWindow().Unload(); }

void Form2::ConvertFolder(std::int32_t mode) {
  // Both buttons are disabled before anything lets messages through, so no second run can start.
  OwnWindow().EnableButton("Command1", false);
  OwnWindow().EnableButton("Command2", false);
  OwnWindow().ShowLabel("Label1");
  // Only the first target is used, so the list must not be empty.
  convert::ProcessTarget(targets_[0], mode, System().RunEnvironment());
  OwnWindow().Unload();
}

}  // namespace ui
