/*
 * Runs the feedback dialog: it builds the controls, checks on opening that the software server
 * answers, fills the form from the per-user settings and the set-up texts, validates it on Send
 * and hands it to Upload, showing progress from the HTTP client's work signals. A single WebClient
 * serves every request; while it is busy, request_in_flight_ names the request (set by an InFlight
 * guard for one scope), and Open, LaunchFeedback, CheckForNewerVersion and Send decline to start
 * another. SetUp or LaunchFeedback must run before the window is shown, since FormShow reads
 * setup_. Closing the window during an upload closes the connection.
 */
#include "web/feedback_form.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QShowEvent>
#include <QTextCursor>
#include <QVBoxLayout>

#include "web/feedback_tables.h"
#include "web/version_check.h"
#include "web/web_constants.h"

namespace halv {
namespace {

// The remembered fields live in the per-user settings store.
constexpr const char* kSettingsOrganisation = "Halvard Devices, Inc";
// Both names together select the settings location, so changing either one starts every user with
// blank remembered fields.
constexpr const char* kSettingsApplication = "FeedbackForm";

// Qt reads the pattern out of the parentheses; "*" takes every file, with or
// without an extension.
constexpr const char* kAnyFileFilter = "Any File Type (*)";

}  // namespace

// With no desktop given, the dialog makes and owns a QtWebDesktop, parented to the parent window
// if there is one and otherwise to the dialog itself; desktop_ then points into own_desktop_ and
// lives as long as the dialog.
frmWeb::frmWeb(QWidget* parent, WebDesktop* desktop) : QDialog(parent), desktop_(desktop) {
  if (desktop_ == nullptr) {
    own_desktop_ = std::make_unique<QtWebDesktop>(parent != nullptr ? parent : this);
    desktop_ = own_desktop_.get();
  }
  BuildControls();
  // The client's work signals arrive for every request, not only the upload; each handler filters
  // by WorkMode.
  connect(&client_, &WebClient::WorkBegin, this, &frmWeb::HTTPWorkBegin);
  connect(&client_, &WebClient::Work, this, &frmWeb::HTTPWork);
  connect(&client_, &WebClient::WorkEnd, this, &frmWeb::HTTPWorkEnd);
}

frmWeb::~frmWeb() = default;

// Every widget is a child of the dialog, so Qt deletes them with it; the raw pointer members own
// nothing. edSendFile, chkErrorLog, pbWeb and lblStatus start hidden.
void frmWeb::BuildControls() {
  setWindowTitle(QStringLiteral("Send Feedback to QUORRIN"));
  edName = new QLineEdit(this);
  edCompany = new QLineEdit(this);
  edEmail = new QLineEdit(this);
  edTelephone = new QLineEdit(this);
  cbFeedbackType = new QComboBox(this);
  cbFeedbackType->addItems(FeedbackTypeEntries());
  cbRespondVia = new QComboBox(this);
  cbRespondVia->addItems(RespondViaEntries());
  lblDescription = new QLabel(this);
  reDescription = new QPlainTextEdit(this);
  btnSendFile = new QPushButton(QStringLiteral("..."), this);
  btnSendFile->setToolTip(QStringLiteral("Click this button to find the file you want to send."));
  // Four dots plus 16 pixels of margin keeps the "..." button narrow while its caption still fits.
  btnSendFile->setMaximumWidth(btnSendFile->fontMetrics().horizontalAdvance("....") + 16);
  edSendFile = new QLineEdit(this);
  edSendFile->setReadOnly(true);
  // Only btnSendFileClick fills this field, and Upload treats a non-empty text as the sign that
  // send_file_path_ holds a file to attach.
  edSendFile->hide();
  chkErrorLog = new QCheckBox(this);
  chkErrorLog->hide();
  edEmailTo = new QLineEdit(this);
  pbWeb = new QProgressBar(this);
  pbWeb->hide();
  btnSend = new QPushButton(QStringLiteral("Send"), this);
  btnSend->setDefault(true);
  lblStatus = new QLabel(this);
  lblStatus->setObjectName(QStringLiteral("lblStatus"));
  lblStatus->hide();

  auto* fields = new QFormLayout;
  fields->addRow(QStringLiteral("Name (required)"), edName);
  fields->addRow(QStringLiteral("Company Name"), edCompany);
  fields->addRow(QStringLiteral("Email Address"), edEmail);
  fields->addRow(QStringLiteral("Telephone (include area code)"), edTelephone);
  fields->addRow(QStringLiteral("Feedback Type"), cbFeedbackType);
  fields->addRow(QStringLiteral("Respond Via"), cbRespondVia);

  auto* file_row = new QHBoxLayout;
  file_row->addWidget(btnSendFile);
  file_row->addWidget(edSendFile, 1);
  file_row->addWidget(chkErrorLog);
  file_row->addStretch();

  auto* send_row = new QHBoxLayout;
  send_row->addWidget(pbWeb, 1);
  send_row->addStretch();
  send_row->addWidget(btnSend);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(fields);
  layout->addWidget(lblDescription);
  layout->addWidget(reDescription);
  layout->addLayout(file_row);
  layout->addWidget(new QLabel(
      QStringLiteral("Send the feedback to my QUORRIN Representative's email address:"), this));
  layout->addWidget(edEmailTo);
  layout->addWidget(lblStatus);
  layout->addLayout(send_row);
  // A fixed size constraint makes the dialog take its layout's size hint, so the user cannot
  // resize it.
  layout->setSizeConstraint(QLayout::SetFixedSize);

  connect(cbFeedbackType, &QComboBox::currentIndexChanged, this, &frmWeb::cbFeedbackTypeChange);
  connect(reDescription, &QPlainTextEdit::textChanged, this, &frmWeb::LimitDescription);
  connect(btnSendFile, &QPushButton::clicked, this, &frmWeb::btnSendFileClick);
  connect(btnSend, &QPushButton::clicked, this, &frmWeb::btnSendClick);
}

// characterCount includes the document's closing paragraph separator, hence the minus one. Over
// the limit, a cursor anchored at kMaxDescriptionChars and moved to End selects the excess and
// removes it; a paste that is 20 characters too long keeps the first kMaxDescriptionChars. The
// removal emits textChanged again, and that second call finds the count within the limit and
// returns at once.
void frmWeb::LimitDescription() {
  if (reDescription->document()->characterCount() - 1 <= kMaxDescriptionChars) return;
  QTextCursor cursor(reDescription->document());
  cursor.setPosition(kMaxDescriptionChars);
  cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
  cursor.removeSelectedText();
}

bool frmWeb::LaunchFeedback(const FeedbackSetup& setup, DiagLog* log) {
  // While the client is busy (an upload runs) the set-up and the log it
  // sends stay as they are.
  if (client_.Busy()) {
    // While busy, the note goes to the log already in use when there is one, and setup_ and log_
    // stay unchanged.
    LogMessage(log_ != nullptr ? log_ : log, kLogNote, "HalvBSL frmWeb",
               "Send Feedback while %s runs: not opened", request_in_flight_.toUtf8().constData());
    return false;
  }
  SetUp(setup);
  log_ = log;
  // A null or empty log takes the else branch; a failed trim is only logged and does not stop the
  // window from opening.
  if (log != nullptr && LogSize(log) > 0) {
    if (!LogKeepLast(log, kLogBytesSent)) {
      LogMessage(log, kLogError, setup.software_name.toUtf8().constData(),
                 "Could not trim the error file before sending it");
    }
  } else {
    LogMessage(log, kLogNote, setup.software_name.toUtf8().constData(),
               "Launching web feedback with an empty error file.");
  }
  return Open();
}

bool frmWeb::Open() {
  if (client_.Busy()) {
    LogMessage(log_, kLogNote, "HalvBSL frmWeb", "Feedback window not opened while %s runs",
               request_in_flight_.toUtf8().constData());
    return false;
  }
  // The reachability check is a blocking GET of "/" on the software server, made before anything
  // is shown.
  client_.SetServer(SoftwareServerUrl());
  WebAnswer reply;
  {
    // The guard's destructor clears request_in_flight_ when this block ends, so the name is empty
    // again before the reply is examined.
    const InFlight in_flight(&request_in_flight_, "the connection check");
    reply = client_.Get(QStringLiteral("/"), WebClient::UserInput::kBlocked, false);
  }
  if (!reply.ok) {
    QString text = QStringLiteral(
                       "Error connecting to QUORRIN Group's customer feedback internet service.\n\n"
                       "This feature requires your computer to be connected to the internet\n"
                       "and be able to contact QUORRIN Group's Web Site (") +
                   kMakerWebSite + ")." +
                   "\n\nPlease make a connection to the internet and try again.";
    // The client's error text is appended only when it gave one.
    if (!reply.error_text.isEmpty()) text += "\n\nError: " + reply.error_text;
    LogMessage(log_, kLogError, "HalvBSL frmWeb", "Feedback server not reached: %s",
               reply.error_text.toUtf8().constData());
    desktop_->ShowMessage(text, QStringLiteral("Internet Access Error"), BoxIcon::kError);
    return false;
  }
  // show sends a non-spontaneous show event while the window is hidden, so FormShow resets the
  // form; raise and activateWindow bring the modeless window to the front.
  show();
  raise();
  activateWindow();
  return true;
}

std::optional<uint32_t> frmWeb::CheckForNewerVersion(uint32_t updater_version, const QString& path,
                                                     bool quiet, const QString& updater_name) {
  if (client_.Busy()) {
    LogMessage(log_, kLogNote, "HalvBSL frmWeb", "Version check while %s runs: not started",
               request_in_flight_.toUtf8().constData());
    return std::nullopt;
  }
  // The whole free-function call runs with request_in_flight_ naming the version check, and it
  // uses this window's client, desktop and log.
  const VersionCheckRequest request{updater_version, path, quiet, updater_name};
  const InFlight in_flight(&request_in_flight_, "the version check");
  return halv::CheckForNewerVersion(client_, *desktop_, request, log_);
}

void frmWeb::showEvent(QShowEvent* event) {
  // Un-minimising is a spontaneous show and must not clear what was typed.
  if (!event->spontaneous()) FormShow();
  QDialog::showEvent(event);
}

void frmWeb::reject() {
  // FormClose runs before QDialog::reject hides the dialog, while uploading_ and
  // transfer_in_progress_ still describe the running request.
  FormClose();
  QDialog::reject();
}

// Missing keys read as empty strings, so a first run starts blank. The representative's address is
// kept in a member and put into edEmailTo by FormShow.
void frmWeb::ReadRememberedFields() {
  QSettings settings(kSettingsOrganisation, kSettingsApplication);
  edName->setText(settings.value("Name").toString());
  edCompany->setText(settings.value("Company").toString());
  edTelephone->setText(settings.value("Phone").toString());
  edEmail->setText(settings.value("Email").toString());
  remembered_email_to_ = settings.value("EmailTo").toString();
}

// Called from Send after the checks pass, so the fields are remembered even when the upload then
// fails. sync forces the write so that status() can report a failure, which is only logged.
void frmWeb::WriteRememberedFields() {
  QSettings settings(kSettingsOrganisation, kSettingsApplication);
  settings.setValue("Name", edName->text());
  settings.setValue("Company", edCompany->text());
  settings.setValue("Phone", edTelephone->text());
  settings.setValue("Email", edEmail->text());
  settings.setValue("EmailTo", edEmailTo->text());
  settings.sync();
  if (settings.status() != QSettings::NoError) {
    LogMessage(log_, kLogError, "HalvBSL frmWeb", "Could not remember the feedback fields in %s",
               settings.fileName().toUtf8().constData());
  }
}

void frmWeb::FormShow() {
  ReadRememberedFields();
  // Non-empty registered values from the set-up override the remembered name and company; empty
  // ones leave the remembered values in place.
  if (!setup_.registered_name.isEmpty()) edName->setText(setup_.registered_name);
  if (!setup_.registered_company.isEmpty()) edCompany->setText(setup_.registered_company);
  software_name_ =
      setup_.software_name.isEmpty() ? QCoreApplication::applicationName() : setup_.software_name;
  chkErrorLog->setText("Include " + software_name_ + " error log files");
  edEmailTo->setText(remembered_email_to_);
  edSendFile->clear();
  send_file_path_.clear();
  reDescription->clear();
  cbRespondVia->setCurrentIndex(kRespondViaEmail);
  cbFeedbackType->setCurrentIndex(0);
  // setCurrentIndex(0) emits currentIndexChanged only when the index actually changes, so the
  // explicit call makes the prompt, type_label_ and the error-log box match row 0 in every case.
  cbFeedbackTypeChange();
  pbWeb->hide();
  lblStatus->hide();
  transfer_in_progress_ = false;
}

void frmWeb::cbFeedbackTypeChange() {
  // type_label_ feeds Upload's email subject and the thank-you and error boxes of btnSendClick.
  const FeedbackTypeRow& row = FeedbackTypeFor(cbFeedbackType->currentIndex());
  type_label_ = row.type_label;
  lblDescription->setText(row.prompt);
  chkErrorLog->setChecked(row.check_error_log);
}

void frmWeb::btnSendFileClick() {
  // The file dialog waits in a loop of its own, and an update would wait under it.
  if (update_running_ && update_running_()) {
    ShowRefusal(
        QStringLiteral("A file can't be picked while the firmware update runs.\n"
                       "Please pick it when the update has finished."));
    return;
  }
  // The previous pick is cleared before the dialog opens, so cancelling (an empty path) leaves no
  // file attached.
  edSendFile->clear();
  send_file_path_.clear();
  const QString path = desktop_->PickFile(QStringLiteral("Send File with Feedback"),
                                          setup_.install_folder, kAnyFileFilter);
  if (path.isEmpty()) return;

  const QString name = QFileInfo(path).fileName();
  // CheckFileToSend only opens the file to check its type and read its size; the content is read
  // again at upload time.
  const SendFile file = CheckFileToSend(path);
  if (file.status != SendFileStatus::kOk) {
    ReportSendFileError(name, file);
    return;
  }
  const qint64 size = file.size;
  // The size is shown in binary megabytes to one decimal: a file of 7340032 bytes reads "7.0 MB".
  if (size > kMaxSendFileBytes) {
    desktop_->ShowMessage("The file \"" + name + "\" is too big.\n\n" +
                              "The maximum file size you can send with your feedback\n" +
                              "is 6 megabytes (this file is " +
                              QString::number(size / 1048576.0, 'f', 1) + " MB)." +
                              "\n\nPlease choose a different file to send.",
                          QStringLiteral("File Size Error"), BoxIcon::kError);
    return;
  }
  edSendFile->setText(name);
  send_file_path_ = path;
}

void frmWeb::Warn(const QString& text, const QString& caption, QWidget* focus) {
  desktop_->ShowMessage(text, caption, BoxIcon::kWarning);
  // focus must not be null; the focus moves once the box has closed.
  focus->setFocus();
}

// The checks run in order: the name, then a way to respond (an email address or a telephone number
// unless kNoResponseNecessary is chosen), then an '@' in any representative's address, then the
// user's own address. Only the first failure is reported. For "a b@c", the '@' passes, the space
// fails, and the extra sentence about spaces is added.
bool frmWeb::CheckFields() {
  if (edName->text().isEmpty()) {
    Warn(QStringLiteral("Please enter your name in the name field"),
         QStringLiteral("Missing Information"), edName);
    return false;
  }
  if (edEmail->text().isEmpty() && edTelephone->text().isEmpty() &&
      cbRespondVia->currentText() != kNoResponseNecessary) {
    Warn(QStringLiteral("Please enter your phone number or email address so QUORRIN Group "
                        "can respond to your feedback."),
         QStringLiteral("Missing Information"), edTelephone);
    return false;
  }
  if (!edEmailTo->text().isEmpty() && !edEmailTo->text().contains('@')) {
    Warn(QStringLiteral("The email address you entered for your QUORRIN Group\n"
                        "Representative isn't complete.\n\n"
                        "Please enter a complete email address including\n"
                        "the '@' symbol and domain name."),
         QStringLiteral("Bad Email Address"), edEmailTo);
    return false;
  }
  const QString email = edEmail->text();
  if (!email.isEmpty() && (!email.contains('@') || email.contains(' '))) {
    QString text = QStringLiteral(
        "The email address you entered doesn't seem to be correct.\n\n"
        "Please enter a complete email address including\n"
        "the '@' symbol and domain name.");
    if (email.contains(' ')) text += "\n\nPlease remove any space characters in the email address.";
    Warn(text, QStringLiteral("Bad Email Address"), edEmail);
    return false;
  }
  return true;
}

bool frmWeb::RefuseSend() {
  QString text;
  // The update is checked before the busy client, so during an update its refusal wins even when a
  // request is also in flight.
  if (update_running_ && update_running_()) {
    text = QStringLiteral(
        "The feedback can't be sent while the firmware update runs.\n"
        "Please send it when the update has finished.");
  } else if (client_.Busy()) {
    text = "Please wait for " + request_in_flight_ + " to finish, then send again.";
  } else {
    // With nothing to refuse, a status line left from an earlier refusal is hidden again.
    lblStatus->hide();
    return false;
  }
  ShowRefusal(text);
  return true;
}

void frmWeb::ShowRefusal(const QString& text) {
  // Line breaks become spaces so that the refusal takes a single log line.
  LogMessage(log_, kLogNote, "HalvBSL frmWeb", "Refused: %s",
             QString(text).replace('\n', ' ').toUtf8().constData());
  lblStatus->setText(text);
  lblStatus->show();
}

void frmWeb::btnSendClick() {
  // Before any box: a box during an update would hold the update.
  if (RefuseSend()) return;
  if (!CheckFields()) return;

  // Upload blocks until the reply comes, so the button stays disabled and the wait cursor stays on
  // for that whole time; both are restored on every result.
  btnSend->setEnabled(false);
  QApplication::setOverrideCursor(Qt::WaitCursor);
  WriteRememberedFields();
  const int32_t result = Upload();
  btnSend->setEnabled(true);
  QApplication::restoreOverrideCursor();

  if (result == kUploadSent) {
    // The window is hidden, and events are processed so that it disappears before the modal
    // thank-you box opens.
    hide();
    QCoreApplication::processEvents();
    desktop_->ShowMessage("Thank you for submitting your " + type_label_ + ".",
                          QStringLiteral("Feedback Successfully Sent"), BoxIcon::kInformation);
    close();
  } else if (result == kUploadFailed && isVisible()) {
    QString text = "There was an error trying to send your " + type_label_ +
                   " to QUORRIN Group.\n\nPlease try again.";
    if (!last_error_.isEmpty()) text += "\n\nError: " + last_error_;
    desktop_->ShowMessage(text, QStringLiteral("Error Sending Feedback"), BoxIcon::kWarning);
  }
}

void frmWeb::FormClose() {
  // Closing the window during an upload ends it; the hidden window then
  // reports nothing.
  if (uploading_ || transfer_in_progress_) client_.CloseConnection();
}

void frmWeb::HTTPWorkBegin(WorkMode mode, qint64 total) {
  if (mode != WorkMode::kSending) return;
  // The bar appears only for bodies larger than kProgressShownAbove, and its range is clamped to
  // INT_MAX because QProgressBar takes an int.
  if (total > kProgressShownAbove) pbWeb->show();
  pbWeb->setRange(0, static_cast<int>(qMin<qint64>(total, INT_MAX)));
  transfer_in_progress_ = true;
}

void frmWeb::HTTPWork(WorkMode mode, qint64 count) {
  // The request's own event loop keeps the window responsive meanwhile.
  if (mode == WorkMode::kSending) pbWeb->setValue(static_cast<int>(qMin<qint64>(count, INT_MAX)));
}

void frmWeb::HTTPWorkEnd(WorkMode mode) {
  if (mode == WorkMode::kSending) pbWeb->hide();
  // The flag is cleared for any mode, while only a sending begin sets it.
  transfer_in_progress_ = false;
}

}  // namespace halv
