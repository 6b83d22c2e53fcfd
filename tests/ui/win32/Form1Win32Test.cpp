// The progress window on the Win32 window layer: how it looks, the run on its first tick, and
// Cancel or the close box before and during a run.
#include "tests/ui/FormCases.h"
#include "tests/ui/win32/Win32WindowFixture.h"
#include "ui/Forms.h"

using namespace testing_support;
using namespace window_testing;
using tree_snapshot::ExpectOnlyOutputs;
using tree_snapshot::TakeSnapshot;

namespace {

using Form1Win32Test = Win32WindowTest;

TEST_F(Form1Win32Test, LooksAsDocumentedAndWaitsForItsFirstTick) {
  HWND window = Show<ui::Form1>();
  ExpectDialogFrame(window);
  ExpectControl(Control(window, "Label1"), L"Static", L"処理中・・・", RECT{112, 8, 193, 25});
  ExpectControl(Control(window, "CommandC"), L"Button", L"キャンセル", RECT{208, 32, 289, 57});
  EXPECT_TRUE(Visible(Control(window, "Label1")));
  EXPECT_TRUE(IsWindowEnabled(Control(window, "CommandC")));
  EXPECT_EQ(GetFocus(), Control(window, "CommandC"));
  system->LetPendingMessagesThrough();
  EXPECT_EQ(system->files_seen, 0);  // the tick comes from the message loop only
  RunToEnd();
}

TEST_F(Form1Win32Test, TheFirstTickConvertsEveryArgumentInOrderWithTheWindowOnScreen) {
  targets = MakeProgressTargets([this](const std::string& relative) { return At(relative); }, Root());
  auto before = TakeSnapshot(Root());
  HWND window = Show<ui::Form1>();
  std::vector<bool> on_screen;
  AroundEachFile([&](int) {
    on_screen.push_back(Visible(window));
    WaitForOwnTick(25);  // a timer still running would be due again by now
  });
  RunToEnd();
  ExpectOnlyOutputs(before, TakeSnapshot(Root()), kProgressOutputs);
  EXPECT_EQ(system->files_seen, 4);  // one tick: each file once
  EXPECT_EQ(on_screen, std::vector<bool>(4, true));
  EXPECT_FALSE(IsWindow(window));
}

class Form1Win32Closing : public Win32WindowTest, public ::testing::WithParamInterface<Closing> {};

TEST_P(Form1Win32Closing, BeforeTheFirstTickConvertsNothingAndEnds) {
  WriteFile(At("a.txt"), "a");
  targets = {At("a.txt")};
  auto before = TakeSnapshot(Root());
  HWND window = Show<ui::Form1>();
  CloseWindow(GetParam(), window, true);
  EXPECT_FALSE(Visible(window));
  WaitForOwnTick(50);  // well past the timer's interval
  RunToEnd();
  EXPECT_EQ(system->files_seen, 0);
  ExpectOnlyOutputs(before, TakeSnapshot(Root()), {});
  EXPECT_FALSE(IsWindow(window));
}

TEST_P(Form1Win32Closing, DuringARunHidesTheWindowAtOnceAndEveryArgumentIsStillConverted) {
  for (auto name : {"a.txt", "b.txt", "c.txt"}) WriteFile(At(name), name);
  targets = {At("a.txt"), At("b.txt"), At("c.txt")};
  auto before = TakeSnapshot(Root());
  HWND window = Show<ui::Form1>();
  std::vector<bool> alive, visible;
  AroundEachFile(
      [&](int file) {
        if (file == 1) CloseWindow(GetParam(), window, false);
      },
      [&](int) {
        alive.push_back(IsWindow(window));
        visible.push_back(Visible(window));
      });
  RunToEnd();
  EXPECT_EQ(visible, std::vector<bool>(3, false));  // hidden as soon as the close was let through
  EXPECT_EQ(alive, std::vector<bool>(3, true));     // but not destroyed under its own handler
  ExpectOnlyOutputs(before, TakeSnapshot(Root()), {{"!a.txt", "a.txt"}, {"!b.txt", "b.txt"}, {"!c.txt", "c.txt"}});
  EXPECT_FALSE(IsWindow(window));
}

INSTANTIATE_TEST_SUITE_P(ByButtonByEnterAndByCloseBox, Form1Win32Closing, kEveryClosing, ClosingName);

}  // namespace
