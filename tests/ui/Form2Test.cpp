// The folder dialog on the real Qt window system (offscreen): how it looks, Encode and Decode on a
// tree, and what the user can and cannot do before and during a run.
#include <QTest>

#include <filesystem>
#include <unistd.h>

#include "tests/ui/FormCases.h"
#include "tests/ui/WindowFixture.h"
#include "ui/Forms.h"

using namespace testing_support;
using namespace window_testing;
using tree_snapshot::ExpectOnlyOutputs;
using tree_snapshot::TakeSnapshot;

namespace {

using tree_snapshot::Outputs;

const Outputs& kDecoded = kTreeDecoded;
const Outputs& kEncoded = kTreeEncoded;

class Form2Test : public WindowTest {
 protected:
  // The shared tree (FormCases.h), with links that must not be followed to a folder outside it.
  void MakeTree() {
    // The outside folder holds bait for both directions: a walk through outlink would write !o.txt
    // on Decode and p.txt on Encode, and the snapshot check would report either as unexpected.
    MakeTreeFiles([this](const std::string& relative) { return At(relative); },
                  {"outside/", "outside/o.txt", "outside/!p.txt"});
    ASSERT_EQ(::symlink(At("outside").c_str(), At("t/outlink").c_str()), 0);
    // A relative target is resolved from the link's own folder, t/sub, so this leads back to t and
    // a walk that followed it would come round again.
    ASSERT_EQ(::symlink("..", At("t/sub/loop").c_str()), 0);
    targets = {At("t")};
  }
};

TEST_F(Form2Test, LooksAsDocumentedAndWaitsForAChoice) {
  MakeTree();
  QWidget* window = Show<ui::Form2>();
  ExpectDialogFrame(window);
  ExpectControl(window, "Command1", "エンコード", QRect(16, 32, 81, 25));
  ExpectControl(window, "Command2", "デコード", QRect(112, 32, 81, 25));
  ExpectControl(window, "Label1", "処理中・・・", QRect(112, 8, 81, 17));
  ExpectControl(window, "CommandC", "キャンセル", QRect(208, 32, 81, 25));
  // The window itself is on screen, so false here means that the label is hidden in its own right.
  EXPECT_FALSE(Child<QLabel>(window, "Label1")->isVisible());
  EXPECT_EQ(window->focusWidget(), Child<QWidget>(window, "Command1"));
  std::vector<QString> tab_order;
  // The focus chain is a ring, so the walk ends on coming back to the window; the cast leaves out
  // the label and other widgets that are not buttons.
  for (QWidget* w = window->nextInFocusChain(); w != window; w = w->nextInFocusChain())
    if (qobject_cast<QPushButton*>(w)) tab_order.push_back(w->objectName());
  EXPECT_EQ(tab_order, (std::vector<QString>{"Command1", "Command2", "CommandC"}));

  // Gives a run that started by itself time to show up in files_seen.
  QTest::qWait(50);
  EXPECT_TRUE(window->isVisible());
  EXPECT_EQ(system->files_seen, 0);
  QTest::mouseClick(Child<QPushButton>(window, "CommandC"), Qt::LeftButton);
  RunToEnd();
}

TEST_F(Form2Test, TabMovesTheFocusAndEnterPressesTheFocusedButton) {
  MakeTree();
  auto before = TakeSnapshot(Root());
  // QPointer turns null when the widget is destroyed, which is how the last check sees that the
  // window is gone.
  QPointer<QWidget> window = Show<ui::Form2>();
  // Keys go to the window, not to a chosen button, so the focus decides which button receives
  // them.
  QTest::keyClick(window->windowHandle(), Qt::Key_Tab);
  EXPECT_EQ(window->focusWidget(), Child<QWidget>(window, "Command2"));
  QTest::keyClick(window->windowHandle(), Qt::Key_Return);  // Decode
  RunToEnd();
  ExpectOnlyOutputs(before, TakeSnapshot(Root()), kDecoded);
  EXPECT_TRUE(window.isNull());
}

class Form2Closing : public Form2Test, public ::testing::WithParamInterface<Closing> {};

TEST_P(Form2Closing, BeforeAChoiceConvertsNothingAndEnds) {
  MakeTree();
  auto before = TakeSnapshot(Root());
  QPointer<QWidget> window = Show<ui::Form2>();
  CloseWindow(GetParam(), window, true);
  // Reads through the pointer, so the window must be hidden by now but still exist until RunToEnd.
  EXPECT_FALSE(window->isVisible());
  RunToEnd();
  ExpectOnlyOutputs(before, TakeSnapshot(Root()), {});
  EXPECT_TRUE(window.isNull());
}

TEST_P(Form2Closing, DuringARunHidesTheWindowAtOnceAndTheWholeTreeIsStillConverted) {
  MakeTree();
  auto before = TakeSnapshot(Root());
  QPointer<QWidget> window = Show<ui::Form2>();
  std::vector<bool> alive, visible;
  // Set up before the click below, because that click starts the run.
  AroundEachFile(
      [&](int file) {
        if (file == 1) CloseWindow(GetParam(), window, false);
      },
      [&](int) {
        alive.push_back(!window.isNull());
        visible.push_back(window && window->isVisible());
      });
  QTest::mouseClick(Child<QPushButton>(window, "Command2"), Qt::LeftButton);
  RunToEnd();
  // Comparing whole vectors also checks the number of entries: Decode writes six files, so six
  // records are required, and a run cut short by the close would fail here even if each record it
  // made was right.
  EXPECT_EQ(visible, std::vector<bool>(kDecoded.size(), false));
  EXPECT_EQ(alive, std::vector<bool>(kDecoded.size(), true));
  ExpectOnlyOutputs(before, TakeSnapshot(Root()), kDecoded);
  EXPECT_TRUE(window.isNull());
}

INSTANTIATE_TEST_SUITE_P(ByButtonByEnterAndByCloseBox, Form2Closing, kEveryClosing, ClosingName);

class Form2Choice : public Form2Test, public ::testing::WithParamInterface<Choice> {};

// The first file's callback notes the state of the dialog and posts clicks on both conversion
// buttons; the checks wait until the run is over.
TEST_P(Form2Choice, ConvertsTheTreeInOneDirectionOnceThenEnds) {
  MakeTree();
  auto before = TakeSnapshot(Root());
  QPointer<QWidget> window = Show<ui::Form2>();
  FirstFileSight sight;
  AroundEachFile([&](int file) {
    // Looking and clicking once is enough; later files would only repeat the clicks.
    if (file != 1) return;
    sight.buttons_disabled =
        !Child<QPushButton>(window, "Command1")->isEnabled() && !Child<QPushButton>(window, "Command2")->isEnabled();
    // isHidden reads the label's own state, whereas isVisible would also depend on the window
    // being shown.
    sight.label_shown = !Child<QLabel>(window, "Label1")->isHidden();
    sight.cancel_enabled = Child<QPushButton>(window, "CommandC")->isEnabled();
    // Clicks on both disabled buttons, delivered while the run lets messages through.
    PostClick(Child<QPushButton>(window, "Command1"));
    PostClick(Child<QPushButton>(window, "Command2"));
  });
  QTest::mouseClick(Child<QPushButton>(window, GetParam().button), Qt::LeftButton);
  RunToEnd();
  // If a posted click started another run, files_seen would exceed the number of outputs, which is
  // four for Encode and six for Decode.
  ExpectOneRun(GetParam(), before, TakeSnapshot(Root()), system->files_seen, sight);
  EXPECT_TRUE(window.isNull());
}

// The address of a reference is that of the shared map itself, which lives as long as the program,
// so the pointers in Choice stay valid.
INSTANTIATE_TEST_SUITE_P(EncodeAndDecode, Form2Choice,
                         ::testing::Values(Choice{"Command1", &kEncoded}, Choice{"Command2", &kDecoded}), ChoiceName);

TEST_F(Form2Test, AFolderRemovedAfterStartUpConvertsNothingAndTheWindowCloses) {
  MakeTree();
  QPointer<QWidget> window = Show<ui::Form2>();
  // Removes the links in t but not what they name, so the outside folder remains to be compared.
  std::filesystem::remove_all(At("t"));
  // Taken after the removal; an earlier snapshot would have the files of t reported as missing.
  auto before = TakeSnapshot(Root());
  QTest::mouseClick(Child<QPushButton>(window, "Command1"), Qt::LeftButton);
  RunToEnd();
  EXPECT_EQ(system->files_seen, 0);
  ExpectOnlyOutputs(before, TakeSnapshot(Root()), {});
  EXPECT_TRUE(window.isNull());
}

}  // namespace
