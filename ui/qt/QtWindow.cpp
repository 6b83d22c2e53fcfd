/*
 * Turns a form's layout into a fixed-size Qt widget with one child per control, and carries the
 * form's window operations to those children by name. Clicks, ticks, the load handler and the
 * close box go through Dispatch, which counts running handlers and tells the window system when
 * one ends. Unloading stops the timers and hides the window at once, while the window system frees
 * the object later. Load comes after construction, because the load handler needs the form
 * attached.
 */
#include "ui/qt/QtWindow.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

#include "ui/qt/QtWindowSystem.h"

namespace ui {

namespace {

constexpr int kTwipsPerPixel = 15;  // at 96 dots per inch; Qt scales logical pixels for denser screens

// Rounds to the nearest pixel for values of zero or more: 4680 twips give 4687 / 15 = 312, and 8
// twips give 15 / 15 = 1.
int Pixels(Twips twips) { return (twips + kTwipsPerPixel / 2) / kTwipsPerPixel; }

QRect PixelRect(const ControlLayout& control) {
  return QRect(Pixels(control.left), Pixels(control.top), Pixels(control.width), Pixels(control.height));
}

// Families that hold the Japanese texts, tried in order before the toolkit's own choice.
const QStringList kPreferredFamilies = {"IPAGothic", "IPAPGothic"};

// A push button that Enter presses while it has the focus, as in a dialog (once, not again for the
// keyboard's repeats), without ever being the window's default button.
class PushButton final : public QPushButton {
 public:
  using QPushButton::QPushButton;

 protected:
  void keyPressEvent(QKeyEvent* event) override {
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && !event->isAutoRepeat()) {
      click();
      return;
    }
    // A repeated Enter also comes here; QPushButton clicks on Enter only when it is a default or
    // auto-default button, and the constructor turns both off.
    QPushButton::keyPressEvent(event);
  }
};

}  // namespace

// layout_ is filled from form_, so form_ must stay declared before it in the class.
QtWindow::QtWindow(QtWindowSystem& system, std::unique_ptr<Form> form)
    : QWidget(nullptr, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                           Qt::WindowCloseButtonHint),
      system_(system),
      form_(std::move(form)),
      layout_(form_->Layout()) {
  setObjectName(QString::fromStdString(layout_.name));
  setWindowTitle(QString::fromStdString(layout_.caption));
  setFixedSize(Pixels(layout_.client_width), Pixels(layout_.client_height));
  QFont window_font = font();
  // The toolkit's own families stay behind the preferred ones as fallbacks.
  window_font.setFamilies(kPreferredFamilies + window_font.families());
  setFont(window_font);

  for (const auto& control : layout_.controls) {
    const QString name = QString::fromStdString(control.name);
    const QString text = QString::fromStdString(control.text);
    switch (control.kind) {
      case ControlKind::Label: {
        auto* label = new QLabel(text, this);
        label->setObjectName(name);
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        label->setGeometry(PixelRect(control));
        label->setVisible(control.visible);
        break;
      }
      case ControlKind::PushButton: {
        auto* button = new PushButton(text, this);
        button->setObjectName(name);
        button->setGeometry(PixelRect(control));
        button->setAutoDefault(false);
        button->setDefault(false);
        button->setEnabled(control.enabled);
        // The lambda keeps a reference into layout_.controls, so that vector must not grow, shrink
        // or be replaced after construction.
        connect(button, &QPushButton::clicked, this, [this, &control] { Dispatch(control.event); });
        break;
      }
      case ControlKind::Timer: {
        auto* timer = new QTimer(this);
        timer->setObjectName(name);
        timer->setInterval(control.interval_milliseconds);
        timer->setTimerType(Qt::PreciseTimer);
        // Only connected here; Load starts the timers that the layout marks enabled.
        connect(timer, &QTimer::timeout, this, [this, &control] { Dispatch(control.event); });
        break;
      }
    }
  }
  form_->Attach(*this, system_);
}

QtWindow::~QtWindow() = default;

void QtWindow::Load() {
  Dispatch(layout_.load);
  // The load handler may let messages through, so the window can be unloaded by now and must not
  // be shown again.
  if (count_.Unloaded()) return;
  for (const auto& control : layout_.controls) {
    if (control.kind == ControlKind::Timer && control.enabled) EnableTimer(control.name, true);
  }
  if (!layout_.focus.empty()) {
    if (auto* focus = Find<QWidget>(layout_.focus)) focus->setFocus(Qt::OtherFocusReason);
  }
  CentreOnScreen();
  show();
  CentreOnScreen();  // the frame's size may be known only now
}

void QtWindow::CentreOnScreen() {
  QScreen* screen = QGuiApplication::primaryScreen();
  if (screen == nullptr) return;
  QRect frame = frameGeometry();
  frame.moveCenter(screen->availableGeometry().center());
  // Moves only on a difference, so the second call from Load does nothing when the frame size was
  // already right.
  if (frame.topLeft() != pos()) move(frame.topLeft());
}

void QtWindow::Unload() {
  // A repeated unload stops here, so the layer's count of loaded windows drops once per window.
  if (!count_.Unload(system_.count_)) return;
  for (auto* timer : findChildren<QTimer*>()) timer->stop();
  hide();
  // Inside a handler this is false; HandlerEnded then queues the destruction when the outermost
  // handler returns.
  if (count_.Destroyable()) system_.DestroyLater(this);
}

void QtWindow::EnableTimer(std::string_view timer, bool on) {
  auto* found = Find<QTimer>(timer);
  if (count_.Unloaded() || found == nullptr) return;
  // Starting a timer that already runs restarts its interval.
  if (on) found->start();
  else found->stop();
}

void QtWindow::EnableButton(std::string_view button, bool on) {
  auto* found = Find<QPushButton>(button);
  if (count_.Unloaded() || found == nullptr) return;
  found->setEnabled(on);
}

void QtWindow::ShowLabel(std::string_view label) {
  auto* found = Find<QLabel>(label);
  if (count_.Unloaded() || found == nullptr) return;
  found->show();
}

void QtWindow::closeEvent(QCloseEvent* event) {
  // The window hides itself when it unloads; Qt must not close it on its own.
  event->ignore();
  // Runs as a counted handler, so Unload leaves the destruction to the end of this call or of an
  // outer handler.
  Dispatch([this] { Unload(); });
}

void QtWindow::Dispatch(const std::function<void()>& handler) {
  count_.Run(system_.count_, handler, [this](bool destroy) { system_.HandlerEnded(this, destroy); });
}

template <typename Control>
Control* QtWindow::Find(std::string_view name) const {
  // The length is passed because a string_view need not end in a null. A name that belongs to
  // another widget type gives nullptr, and the callers then do nothing.
  return findChild<Control*>(QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())),
                             Qt::FindDirectChildrenOnly);
}

}  // namespace ui
