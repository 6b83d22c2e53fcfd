// The folder dialog on the Win32 window layer: how it looks, the keyboard, Encode and Decode on a
// tree, what the user can and cannot do before and during a run, and the move to a denser screen.
#include "tests/ui/FormCases.h"
#include "tests/ui/win32/Win32WindowFixture.h"
#include "ui/Forms.h"

using namespace testing_support;
using namespace window_testing;
using tree_snapshot::ExpectOnlyOutputs;
using tree_snapshot::Outputs;
using tree_snapshot::TakeSnapshot;

namespace {

// What Decode and Encode write in the tree of Form2Win32Test::MakeTree: the shared one's, and the
// Japanese folder's file.
Outputs DecodedWithJapanese() {
  // Works on a copy, so the shared set stays as it is for the other tests.
  Outputs outputs = kTreeDecoded;
  outputs.emplace("t/日本語/!名前.txt", "t/日本語/名前.txt");
  return outputs;
}
const Outputs kDecoded = DecodedWithJapanese();
// The Japanese folder adds nothing to what Encode writes, so the shared set serves unchanged.
const Outputs& kEncoded = kTreeEncoded;

class Form2Win32Test : public Win32WindowTest {
 protected:
  // The shared tree (FormCases.h), with a Japanese folder.
  void MakeTree() {
    // Call this before Show, which hands `targets` to the form, and before the first snapshot, so
    // that the inputs don't count as outputs.
    MakeTreeFiles([this](const std::string& relative) { return At(relative); }, {"t/日本語/", "t/日本語/名前.txt"});
    targets = {At("t")};
  }
};

TEST_F(Form2Win32Test, LooksAsDocumentedAndWaitsForAChoice) {
  MakeTree();
  HWND window = Show<ui::Form2>();
  ExpectDialogFrame(window);
  ExpectControl(Control(window, "Command1"), L"Button", L"エンコード", RECT{16, 32, 97, 57});
  ExpectControl(Control(window, "Command2"), L"Button", L"デコード", RECT{112, 32, 193, 57});
  ExpectControl(Control(window, "Label1"), L"Static", L"処理中・・・", RECT{112, 8, 193, 25});
  ExpectControl(Control(window, "CommandC"), L"Button", L"キャンセル", RECT{208, 32, 289, 57});
  EXPECT_FALSE(Visible(Control(window, "Label1")));
  EXPECT_EQ(GetFocus(), Control(window, "Command1"));
  ExpectEscAndStrayEntersDoNothing(window, *system);
  std::vector<HWND> tab_order;
  // Four steps over three buttons: the fourth entry has to be Command1 again, which proves that
  // the order wraps round and that the label is not a stop.
  for (HWND control = Control(window, "Command1"); tab_order.size() < 4;
       control = GetNextDlgTabItem(window, control, FALSE))
    tab_order.push_back(control);
  EXPECT_EQ(tab_order, (std::vector<HWND>{Control(window, "Command1"), Control(window, "Command2"),
                                          Control(window, "CommandC"), Control(window, "Command1")}));

  WaitForOwnTick(50);  // anything the window had set to come later has come by now
  system->LetPendingMessagesThrough();
  EXPECT_TRUE(Visible(window));
  EXPECT_EQ(system->files_seen, 0);
  // Nothing else would end the program here: without this click RunToEnd would wait for its limit
  // and fail.
  Click(Control(window, "CommandC"));
  RunToEnd();
}

TEST_F(Form2Win32Test, TabMovesTheFocusAlongTheButtonsAndSpaceClicksTheFocusedOne) {
  HWND window = Show<ui::Form2>();
  // Posted key messages don't change the thread's key state, so Shift is set there by hand, 0x80
  // being the bit for a key that is down. The messages must be let through before Shift is
  // released again, or Shift+Tab would be handled as a plain Tab.
  auto press = [&](WPARAM key, bool shift = false) {
    BYTE keys[256] = {};
    GetKeyboardState(keys);
    keys[VK_SHIFT] = shift ? 0x80 : 0;
    SetKeyboardState(keys);
    PostMessageW(GetFocus(), WM_KEYDOWN, key, 1);
    PostMessageW(GetFocus(), WM_KEYUP, key, 0xC0000001);
    system->LetPendingMessagesThrough();
    keys[VK_SHIFT] = 0;
    SetKeyboardState(keys);
  };
  press(VK_TAB);
  EXPECT_EQ(GetFocus(), Control(window, "Command2"));
  press(VK_TAB);
  EXPECT_EQ(GetFocus(), Control(window, "CommandC"));
  // Back from CommandC to Command2; the Tab after it returns to CommandC, so the space lands on
  // Cancel.
  press(VK_TAB, true);
  EXPECT_EQ(GetFocus(), Control(window, "Command2"));
  press(VK_TAB);
  press(VK_SPACE);  // on Cancel
  EXPECT_FALSE(Visible(window));
  RunToEnd();
}

TEST_F(Form2Win32Test, EnterPressesTheFocusedButton) {
  MakeTree();
  auto before = TakeSnapshot(Root());
  HWND window = Show<ui::Form2>();
  PostKey(GetFocus(), VK_TAB);
  // The Tab must be handled before the next GetFocus: a key is posted to the control that has the
  // focus at that moment, and without this step Enter would go to Command1.
  system->LetPendingMessagesThrough();
  EXPECT_EQ(GetFocus(), Control(window, "Command2"));
  PostKey(GetFocus(), VK_RETURN);  // Decode
  RunToEnd();
  ExpectOnlyOutputs(before, TakeSnapshot(Root()), kDecoded);
  EXPECT_FALSE(IsWindow(window));
}

TEST_F(Form2Win32Test, OnADenserScreenEveryPlaceAndTheFontScaleFrom96Dpi) {
  HWND window = Show<ui::Form2>();
  HFONT font = reinterpret_cast<HFONT>(SendMessageW(Control(window, "Command1"), WM_GETFONT, 0, 0));
  // GetObjectW copies the font's description, so the values at 96 dpi remain for comparison
  // whatever becomes of the font itself.
  LOGFONTW at_96{};
  GetObjectW(font, sizeof at_96, &at_96);
  RECT suggested;
  GetWindowRect(window, &suggested);
  // Doubles the outer width and height and keeps the top left corner, as 192 dpi is twice 96.
  suggested.right = suggested.left + 2 * (suggested.right - suggested.left);
  suggested.bottom = suggested.top + 2 * (suggested.bottom - suggested.top);
  SendMessageW(window, WM_DPICHANGED, MAKEWPARAM(192, 192), reinterpret_cast<LPARAM>(&suggested));
  RECT client;
  GetClientRect(window, &client);
  // Twice the client area of 312 x 62.
  EXPECT_EQ(client.right, 624);
  EXPECT_EQ(client.bottom, 124);
  RECT place = PlaceInParent(Control(window, "Command2"));
  // Command2's place at 96 dpi, (112,32)-(193,57), with each edge doubled.
  RECT expected{224, 64, 386, 114};
  EXPECT_TRUE(EqualRect(&place, &expected));
  // Asks for the font again, since the control may have been given another one for the new
  // density.
  font = reinterpret_cast<HFONT>(SendMessageW(Control(window, "Command1"), WM_GETFONT, 0, 0));
  LOGFONTW at_192{};
  GetObjectW(font, sizeof at_192, &at_192);
  EXPECT_EQ(at_192.lfHeight, 2 * at_96.lfHeight);
  EXPECT_EQ(std::wstring(at_192.lfFaceName), at_96.lfFaceName);
  Click(Control(window, "CommandC"));
  RunToEnd();
}

class Form2Win32Closing : public Form2Win32Test, public ::testing::WithParamInterface<Closing> {};

TEST_P(Form2Win32Closing, BeforeAChoiceConvertsNothingAndEnds) {
  MakeTree();
  auto before = TakeSnapshot(Root());
  HWND window = Show<ui::Form2>();
  // Closed before either button was clicked, so the snapshots must match with no outputs at all.
  CloseWindow(GetParam(), window, true);
  EXPECT_FALSE(Visible(window));
  RunToEnd();
  ExpectOnlyOutputs(before, TakeSnapshot(Root()), {});
  EXPECT_FALSE(IsWindow(window));
}

TEST_P(Form2Win32Closing, DuringARunHidesTheWindowAtOnceAndTheWholeTreeIsStillConverted) {
  MakeTree();
  auto before = TakeSnapshot(Root());
  HWND window = Show<ui::Form2>();
  std::vector<bool> alive, visible;
  // The hooks go in before the click on Decode, which is delivered before Click returns.
  AroundEachFile(
      [&](int file) {
        // Posted just before the first file's messages are let through, so the close is handled
        // within that same turn and the hook after it already finds the window hidden.
        if (file == 1) CloseWindow(GetParam(), window, false);
      },
      [&](int) {
        alive.push_back(IsWindow(window));
        visible.push_back(Visible(window));
      });
  Click(Control(window, "Command2"));
  RunToEnd();
  // Comparing whole vectors checks two things: one turn for each expected output, and the same
  // answer at every turn, the first included.
  EXPECT_EQ(visible, std::vector<bool>(kDecoded.size(), false));
  EXPECT_EQ(alive, std::vector<bool>(kDecoded.size(), true));
  ExpectOnlyOutputs(before, TakeSnapshot(Root()), kDecoded);
  EXPECT_FALSE(IsWindow(window));
}

INSTANTIATE_TEST_SUITE_P(ByButtonByEnterAndByCloseBox, Form2Win32Closing, kEveryClosing, ClosingName);

// Each parameter names the button to click and points to the outputs expected from it.
class Form2Win32Choice : public Form2Win32Test, public ::testing::WithParamInterface<Choice> {};

TEST_P(Form2Win32Choice, ConvertsTheTreeInOneDirectionOnceThenEnds) {
  MakeTree();
  auto before = TakeSnapshot(Root());
  HWND window = Show<ui::Form2>();
  FirstFileSight sight;
  AroundEachFile([&](int file) {
    // The state is read once, while the first file's turn shows the run under way; later files
    // leave it alone.
    if (file != 1) return;
    sight.buttons_disabled =
        !IsWindowEnabled(Control(window, "Command1")) && !IsWindowEnabled(Control(window, "Command2"));
    sight.label_shown = Visible(Control(window, "Label1"));
    sight.cancel_enabled = IsWindowEnabled(Control(window, "CommandC"));
    // Second clicks on both disabled buttons, delivered while the run lets messages through.
    PostClick(Control(window, "Command1"));
    // Both directions are clicked again, so a repeat of the same run would show as well as a run
    // the other way: the number of files seen and the outputs are both checked below.
    PostClick(Control(window, "Command2"));
  });
  Click(Control(window, GetParam().button));
  RunToEnd();
  ExpectOneRun(GetParam(), before, TakeSnapshot(Root()), system->files_seen, sight);
  EXPECT_FALSE(IsWindow(window));
}

// The choices hold addresses, so the two sets must be objects that outlive the tests, as these at
// namespace scope do.
INSTANTIATE_TEST_SUITE_P(EncodeAndDecode, Form2Win32Choice,
                         ::testing::Values(Choice{"Command1", &kEncoded}, Choice{"Command2", &kDecoded}), ChoiceName);

}  // namespace
