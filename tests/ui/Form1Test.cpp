// The progress window on the real Qt window system (offscreen): how it looks, the run on its first
// tick, and Cancel or the close box before and during a run.
#include <QTest>

#include "tests/ui/FormCases.h"
#include "tests/ui/WindowFixture.h"
#include "ui/Forms.h"

using namespace testing_support;
using namespace window_testing;
using tree_snapshot::ExpectOnlyOutputs;
using tree_snapshot::TakeSnapshot;

namespace {

using Form1Test = WindowTest;

TEST_F(Form1Test, LooksAsDocumentedAndWaitsForItsFirstTick) {
  QWidget* window = Show<ui::Form1>();
  ExpectDialogFrame(window);
  ExpectControl(window, "Label1", "処理中・・・", QRect(112, 8, 81, 17));
  ExpectControl(window, "CommandC", "キャンセル", QRect(208, 32, 81, 25));
  EXPECT_TRUE(Child<QLabel>(window, "Label1")->isVisible());
  EXPECT_TRUE(Child<QPushButton>(window, "CommandC")->isEnabled());
  auto* timer = Child<QTimer>(window, "Timer1");
  ASSERT_NE(timer, nullptr);
  EXPECT_EQ(timer->interval(), 10);
  EXPECT_TRUE(timer->isActive());  // the load handler enabled it
  RunToEnd();
}

TEST_F(Form1Test, TheFirstTickConvertsEveryArgumentInOrderWithTheWindowOnScreen) {
  targets = MakeProgressTargets([this](const std::string& relative) { return At(relative); }, Root());
  auto before = TakeSnapshot(Root());
  QPointer<QWidget> window = Show<ui::Form1>();
  std::vector<bool> on_screen, timer_stopped;
  AroundEachFile([&](int) {
    on_screen.push_back(window && window->isVisible());
    timer_stopped.push_back(window && !Child<QTimer>(window, "Timer1")->isActive());
  });
  RunToEnd();
  ExpectOnlyOutputs(before, TakeSnapshot(Root()), kProgressOutputs);
  EXPECT_EQ(system->files_seen, 4);  // one tick: each file once
  EXPECT_EQ(on_screen, std::vector<bool>(4, true));
  EXPECT_EQ(timer_stopped, std::vector<bool>(4, true));
  EXPECT_TRUE(window.isNull());
}

class Form1Closing : public WindowTest, public ::testing::WithParamInterface<Closing> {
 protected:
  void Close(QWidget* window, bool at_once) { CloseWindow(GetParam(), window, at_once); }
};

TEST_P(Form1Closing, BeforeTheFirstTickConvertsNothingAndEnds) {
  WriteFile(At("a.txt"), "a");
  targets = {At("a.txt")};
  auto before = TakeSnapshot(Root());
  QPointer<QWidget> window = Show<ui::Form1>();
  Close(window, true);
  EXPECT_FALSE(window->isVisible());
  RunToEnd();
  QTest::qWait(50);  // well past the timer's interval
  EXPECT_EQ(system->files_seen, 0);
  ExpectOnlyOutputs(before, TakeSnapshot(Root()), {});
  EXPECT_TRUE(window.isNull());
}

TEST_P(Form1Closing, DuringARunHidesTheWindowAtOnceAndEveryArgumentIsStillConverted) {
  for (auto name : {"a.txt", "b.txt", "c.txt"}) WriteFile(At(name), name);
  targets = {At("a.txt"), At("b.txt"), At("c.txt")};
  auto before = TakeSnapshot(Root());
  QPointer<QWidget> window = Show<ui::Form1>();
  std::vector<bool> alive, visible;
  AroundEachFile(
      [&](int file) {
        if (file == 1) Close(window, false);
      },
      [&](int) {
        alive.push_back(!window.isNull());
        visible.push_back(window && window->isVisible());
      });
  RunToEnd();
  EXPECT_EQ(visible, std::vector<bool>(3, false));  // hidden as soon as the close was let through
  EXPECT_EQ(alive, std::vector<bool>(3, true));     // but not destroyed under its own handler
  ExpectOnlyOutputs(before, TakeSnapshot(Root()), {{"!a.txt", "a.txt"}, {"!b.txt", "b.txt"}, {"!c.txt", "c.txt"}});
  EXPECT_TRUE(window.isNull());
}

INSTANTIATE_TEST_SUITE_P(ByButtonByEnterAndByCloseBox, Form1Closing, kEveryClosing, ClosingName);

}  // namespace
