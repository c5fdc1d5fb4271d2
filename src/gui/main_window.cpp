/*
 * Builds the updater's window and implements the update window's calls with its widgets. Each run
 * call goes to `sensor_updater_` when it exists, otherwise to `updater_`. The first show runs
 * `FormShow` and registers the window for exception reports; the destructor unregisters it.
 * Closing is refused while `run_on_stack_` is set and the run's quit guard declines, and
 * `FormClose` runs only if `FormShow` did.
 */
#include "gui/main_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>

#include "app/instrument_updater.h"
#include "app/sensor_updater.h"
#include "bsl/host_bsl.h"
#include "gui/halv_application.h"
#include "gui/message_boxes.h"
#include "protocol/instrument.h"

// The icons are compiled into the library; a static library needs them
// registered by name.
static void InitResources() {
  // `Q_INIT_RESOURCE` cannot be used inside a namespace, hence a free function outside
  // `halv::gui`.
  Q_INIT_RESOURCE(halvbsl);
}

namespace halv::gui {

void PortComboBox::showPopup() {
  // Emitted before the list opens, so a handler can refill the items before they are shown.
  Q_EMIT dropDown();
  QComboBox::showPopup();
}

TfrmMain::TfrmMain(MainWindowSetup setup, QWidget* parent)
    : QMainWindow(parent), setup_(std::move(setup)) {
  InitResources();
  setObjectName("frmMain");
  // A fixed single border with the system menu and the close button only.
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
  QFont font("Sans Serif", 8);
  font.setStyleHint(QFont::SansSerif);
  setFont(font);
  setWindowIcon(QIcon(":/halvbsl/halvbsl-256.png"));
  BuildControls();
  BuildMenus();
  BuildTimers();
  // The window is sized to its contents once and then fixed, so it cannot be resized.
  adjustSize();
  setFixedSize(sizeHint());
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    // Centres the window on the primary screen's available area; without a screen it keeps its
    // default position.
    move(screen->availableGeometry().center() - rect().center());
  }
}

TfrmMain::~TfrmMain() {
  // The report must stop pointing at this window and its `log_`, which go with it.
  ClearExceptionReport(this);
  // The boxes open beside the window write to its log when they close.
  for (QMessageBox* box : {help_box_.data(), about_box_.data(), quit_box_.data()}) delete box;
  DestroyFeedbackWindow();
  // Each override cursor needs one restore, so a wait cursor still set is removed rather than
  // outliving the window.
  if (busy_cursor_) QApplication::restoreOverrideCursor();
}

void TfrmMain::ShowStatus(const std::string& text) {
  statusText->setText(QString::fromStdString(text));
  // Resized to fit the new text, and `repaint` paints at once, because a run may not return to the
  // event loop before its next step.
  statusText->adjustSize();
  statusText->show();
  statusText->repaint();
}

void TfrmMain::HideStatus() {
  statusText->hide();
}

void TfrmMain::SetConnectLabel(const std::string& text) {
  lblConnect->setText(QString::fromStdString(text));
  lblConnect->adjustSize();
  lblConnect->repaint();
}

void TfrmMain::SetProgress(int position) {
  statusBar->setValue(position < 0 ? 0 : position > 100 ? 100 : position);
}

int TfrmMain::Progress() const {
  return statusBar->value();
}

void TfrmMain::ShowMessageBox(const std::string& text, const std::string& caption,
                              MessageKind kind) {
  gui::ShowMessageBox(this, QString::fromStdString(text), QString::fromStdString(caption), kind);
}

bool TfrmMain::AskOkCancel(const std::string& text, const std::string& caption) {
  return gui::AskOkCancel(this, QString::fromStdString(text), QString::fromStdString(caption));
}

bool TfrmMain::ShowNotice(const std::string& text, const std::string& caption) {
  // Shares `quit_box_`: a second notice while the box is open only raises it, and closing it
  // writes nothing to the log.
  OpenBoxBesideRun(&quit_box_, kNoticeBoxName, text, caption, kMessageWarning, false);
  return true;
}

void TfrmMain::OpenBoxBesideRun(QPointer<QMessageBox>* box, const char* name,
                                const std::string& text, const std::string& caption,
                                MessageKind kind, bool logged) {
  // At most one box per pointer; a box already open is brought to the front instead.
  if (!box->isNull()) {
    (*box)->raise();
    (*box)->activateWindow();
    return;
  }
  std::function<void()> closed;
  if (logged) {
    // The lambda holds its own copy of the text, since the argument is gone by the time the box
    // closes.
    closed = [this, text] {
      LogMessage(&log_, kLogError, "ErrorOK Told User:", "%s", text.c_str());
    };
  }
  *box = OpenMessageBox(this, name, QString::fromStdString(text), QString::fromStdString(caption),
                        kind, closed);
}

void TfrmMain::ProcessEvents() {
  // Lets the window paint and take input while a run goes on; handlers can be entered from inside
  // the run here.
  QCoreApplication::processEvents();
}

void TfrmMain::InformationBeep() {
  QApplication::beep();
}

void TfrmMain::SetBusyCursor(bool busy) {
  // Repeated calls with the same state do nothing, which keeps each set paired with exactly one
  // restore.
  if (busy == busy_cursor_) return;
  busy_cursor_ = busy;
  if (busy) {
    QApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
  } else {
    QApplication::restoreOverrideCursor();
  }
}

UpdateSettings* TfrmMain::RunSettings() const {
  // When a sensor run exists, its settings are used even if an instrument run exists too.
  if (sensor_updater_ != nullptr) return &sensor_updater_->settings;
  if (updater_ != nullptr) return &updater_->settings;
  return nullptr;
}

bool TfrmMain::RunBusy() const {
  if (sensor_updater_ != nullptr) return sensor_updater_->Busy();
  return updater_ != nullptr && updater_->Busy();
}

bool TfrmMain::RunConfirmQuit() {
  if (sensor_updater_ != nullptr) return sensor_updater_->ConfirmQuit();
  // With no run, quitting is allowed.
  return updater_ == nullptr || updater_->ConfirmQuit();
}

void TfrmMain::RunUpdate() {
  if (sensor_updater_ != nullptr) {
    sensor_updater_->Run();
  } else if (updater_ != nullptr) {
    updater_->Run();
  }
}

std::string TfrmMain::UpdaterName() const {
  return windowTitle().toStdString();
}

std::string TfrmMain::DeviceName() const {
  const UpdateSettings* settings = RunSettings();
  // Empty before start-up has created a run.
  return settings != nullptr ? settings->device_name : std::string();
}

void TfrmMain::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  // Start-up runs on the first show only; later shows only call the base class.
  if (shown_) return;
  shown_ = true;
  FormShow();
  // The application's title names the device, as the exception box's caption.
  SetExceptionReport(&log_, this, QString::fromStdString(DeviceName() + " Updater"));
}

void TfrmMain::closeEvent(QCloseEvent* event) {
  // Every way of closing (the Close button, Exit, the title bar, Alt+F4)
  // passes the quit guard: a busy run is not interrupted. A run that an
  // exception ended left nothing to guard.
  if (run_on_stack_ && !RunConfirmQuit()) {
    event->ignore();
    return;
  }
  // `FormClose` runs only if `FormShow` did, on a window that was shown.
  if (shown_) FormClose();
  event->accept();
}

void TfrmMain::keyPressEvent(QKeyEvent* event) {
  // Enter presses the default button, Escape the cancel button (Close).
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    // Start is tried before Close. A button counts only if it is both the default and enabled;
    // otherwise the key goes to the base class.
    for (QPushButton* button : {btnStart, btnClose}) {
      if (button->isDefault() && button->isEnabled()) {
        button->click();
        return;
      }
    }
  } else if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
    // Escape with a modifier falls through to the base class; plain Escape is taken here even when
    // Close is disabled.
    if (btnClose->isEnabled()) btnClose->click();
    return;
  }
  QMainWindow::keyPressEvent(event);
}

}  // namespace halv::gui
