/*
 * Drives real Qt windows through one test: SetUp makes a fresh window system, the test shows a
 * form and feeds it input, RunToEnd runs the loop, and TearDown checks that nothing is left
 * behind. Input comes in two kinds: posted events wait in Qt's queue until something processes it,
 * while sent ones have been handled by the time the call returns. CloseWindow picks between the
 * two for each way of closing. The hooks set by AroundEachFile live in the window system, so they
 * last for one test and can only be set after SetUp.
 */
#include "tests/ui/WindowFixture.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFontDatabase>
#include <QFontInfo>
#include <QKeyEvent>
#include <QScreen>
#include <QMouseEvent>
#include <QTest>
#include <QWindow>

namespace window_testing {

void WindowTest::SetUp() {
  TempFolderTest::SetUp();
  system = std::make_unique<WatchedWindowSystem>();
}

void WindowTest::TearDown() {
  // Waiting also processes events, so a window whose deletion is still queued gets up to 10
  // seconds to go. These are expectations, not assertions, so the base class's cleanup runs even
  // after a failure.
  EXPECT_TRUE(QTest::qWaitFor([this] { return system->Finished(); }, 10000)) << "a window is still loaded";
  system.reset();
  EXPECT_TRUE(QApplication::topLevelWidgets().isEmpty()) << "a window was never destroyed";
  TempFolderTest::TearDown();
}

QWidget* WindowTest::TopLevel(const char* name) {
  // Hidden windows are in this list too, so finding one here doesn't mean it is on screen.
  for (auto* widget : QApplication::topLevelWidgets()) {
    if (widget->objectName() == name) return widget;
  }
  return nullptr;
}

void WindowTest::RunToEnd() {
  QTimer limit;
  bool hung = false;
  // The limit is a local object: leaving the function destroys it, so its handler can't touch
  // `hung` afterwards. The flag tells a timeout apart from a program that ends by itself with a
  // non-zero status.
  limit.setSingleShot(true);
  QObject::connect(&limit, &QTimer::timeout, [&hung] {
    hung = true;
    QCoreApplication::exit(1);
  });
  limit.start(60000);
  int status = system->Run();
  EXPECT_FALSE(hung) << "the program did not end";
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(system->Finished());
}

void WindowTest::AroundEachFile(std::function<void(int)> before, std::function<void(int)> after) {
  system->before_file = std::move(before);
  system->after_file = std::move(after);
}

void PostClick(QWidget* control) {
  QPointF centre = QRectF(control->rect()).center();
  QPointF global = control->mapToGlobal(centre);
  // The button mask describes the state after the event: the left button is held for the press and
  // no longer for the release. Qt takes ownership of posted events, hence a new one for each.
  for (auto type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
    Qt::MouseButtons held = type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton;
    QCoreApplication::postEvent(control, new QMouseEvent(type, centre, global, Qt::LeftButton, held, Qt::NoModifier));
  }
}

// The event goes to the native window behind the widget, which exists only once the widget has
// been shown.
void PostCloseBox(QWidget* window) { QCoreApplication::postEvent(window->windowHandle(), new QCloseEvent); }

void PostKey(QWidget* window, Qt::Key key) {
  for (auto type : {QEvent::KeyPress, QEvent::KeyRelease})
    QCoreApplication::postEvent(window->windowHandle(), new QKeyEvent(type, key, Qt::NoModifier));
}

void SendCloseBox(QWidget* window) {
  // Unlike posting, sending leaves ownership with the caller, so this event can live on the stack.
  QCloseEvent close;
  QCoreApplication::sendEvent(window->windowHandle(), &close);
}

void CloseWindow(Closing how, QWidget* window, bool at_once) {
  auto* cancel = window->findChild<QPushButton*>("CommandC");
  if (how == Closing::CancelButton) {
    if (at_once) QTest::mouseClick(cancel, Qt::LeftButton);
    else PostClick(cancel);
  } else if (how == Closing::EnterOnCancel) {
    // The posted key is addressed to the window, and the focus decides which control gets it, so
    // the focus has to move first.
    cancel->setFocus(Qt::TabFocusReason);
    if (at_once) QTest::keyClick(cancel, Qt::Key_Return);
    else PostKey(window, Qt::Key_Return);
  } else {
    if (at_once) SendCloseBox(window);
    else PostCloseBox(window);
  }
}

void ExpectDialogFrame(QWidget* window) {
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(window->isVisible());
  EXPECT_EQ(window->windowTitle(), QString("Brenvoxa"));
  EXPECT_EQ(window->size(), QSize(312, 62));
  EXPECT_EQ(window->minimumSize(), window->maximumSize());
  Qt::WindowFlags flags = window->windowFlags();
  // The mask strips the hint bits, leaving only the window type to compare.
  EXPECT_EQ(flags & Qt::WindowType_Mask, Qt::Dialog);
  for (auto wanted :
       {Qt::WindowTitleHint, Qt::WindowCloseButtonHint, Qt::MSWindowsFixedSizeDialogHint, Qt::CustomizeWindowHint})
    EXPECT_TRUE(flags.testFlag(wanted)) << wanted;
  for (auto unwanted : {Qt::WindowMinimizeButtonHint, Qt::WindowMaximizeButtonHint, Qt::WindowContextHelpButtonHint})
    EXPECT_FALSE(flags.testFlag(unwanted)) << unwanted;
  QPoint offset = window->frameGeometry().center() - QGuiApplication::primaryScreen()->availableGeometry().center();
  // The distance is the sum of both axes: an offset of (1, 0) from rounding passes, (1, 1) gives 2
  // and fails.
  EXPECT_LE(offset.manhattanLength(), 1);

  for (auto* button : window->findChildren<QPushButton*>()) {
    EXPECT_FALSE(button->isDefault()) << button->objectName().toStdString();
    EXPECT_FALSE(button->autoDefault()) << button->objectName().toStdString();
  }
  // Esc on the window and on each button, Enter on the window itself: nothing happens, the window
  // stays.
  const bool encode_enabled =
      window->findChild<QPushButton*>("Command1") && window->findChild<QPushButton*>("Command1")->isEnabled();
  for (auto key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape}) QTest::keyClick(window, key);
  // Nor do the repeats of Enter held down on a button: only its first press counts.
  for (auto* button : window->findChildren<QPushButton*>()) {
    QTest::keyClick(button, Qt::Key_Escape);
    QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QString(), /*autorep=*/true);
    QCoreApplication::sendEvent(button, &repeat);
  }
  EXPECT_TRUE(window->isVisible());
  // A window without Command1, or with it disabled, has no such state to compare and skips this
  // check.
  if (encode_enabled) {
    EXPECT_TRUE(window->findChild<QPushButton*>("Command1")->isEnabled()) << "Enter started a run";
  }

  // The texts are drawn in a face that holds Japanese.
  QString family = QFontInfo(window->font()).family();
  EXPECT_TRUE(QFontDatabase::families(QFontDatabase::Japanese).contains(family)) << family.toStdString();
}

void ExpectControl(QWidget* window, const char* name, const char* text, QRect geometry) {
  auto* control = window->findChild<QWidget*>(name);
  ASSERT_NE(control, nullptr) << name;
  // Anything that isn't a label is taken to be a button, so the name must belong to one of the
  // two.
  QString shown = qobject_cast<QLabel*>(control) ? qobject_cast<QLabel*>(control)->text()
                                                 : qobject_cast<QAbstractButton*>(control)->text();
  EXPECT_EQ(shown, QString::fromUtf8(text)) << name;
  EXPECT_EQ(control->geometry(), geometry) << name;
}

}  // namespace window_testing
