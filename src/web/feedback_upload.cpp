// The feedback upload: the form's text fields, then the log files and the
// picked file, as one multipart/form-data POST to the feedback script.
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QHttpMultiPart>
#include <QLineEdit>
#include <QMimeDatabase>
#include <QPlainTextEdit>
#include <memory>
#include <utility>

#include "web/feedback_form.h"
#include "web/feedback_tables.h"
#include "web/file_to_send.h"
#include "web/web_constants.h"

namespace halv {
namespace {

constexpr const char* kLogTag = "HalvBSL frmWeb";

// A name inside the quotes of a Content-Disposition header: quotes and line
// breaks are escaped as browsers do, so that a file name cannot end the
// header or add one of its own.
QByteArray QuotedName(const QString& name) {
  // A file named a"b becomes the quoted name "a%22b".
  QByteArray bytes = name.toUtf8();
  bytes.replace('"', "%22").replace('\r', "%0D").replace('\n', "%0A");
  return '"' + bytes + '"';
}

QHttpPart TextPart(const char* name, const QString& value) {
  QHttpPart part;
  // A text part has no Content-Type header; its body is the value in UTF-8.
  part.setRawHeader("Content-Disposition", "form-data; name=" + QuotedName(name));
  part.setBody(value.toUtf8());
  return part;
}

// A file part, named by the file's name without its folder.
QHttpPart FilePart(const QString& path, const QByteArray& content) {
  // The database is built once for all calls. MatchExtension picks the type from the file name
  // alone without reading the content; an unknown extension gives Qt's default type.
  static const QMimeDatabase mime_types;
  const QString name = QFileInfo(path).fileName();
  QHttpPart part;
  part.setRawHeader("Content-Disposition",
                    "form-data; name=" + QuotedName(name) + "; filename=" + QuotedName(name));
  part.setRawHeader(
      "Content-Type",
      mime_types.mimeTypeForFile(path, QMimeDatabase::MatchExtension).name().toUtf8());
  part.setBody(content);
  return part;
}

QString NotRegularFileMessage(const QString& file_name) {
  return "The file \"" + file_name + "\" can't be sent: it is not a regular file\n" +
         "(it is a named pipe, a device or a folder)." +
         "\n\nPlease choose a different file to send.";
}

}  // namespace

// Every failure is logged. A file that is not regular gets its own box; otherwise the status or
// words found in the system error text choose among the missing, in-use and general messages.
void frmWeb::ReportSendFileError(const QString& file_name, const SendFile& failure) {
  LogMessage(log_, kLogError, kLogTag, "File %s not sent: %s", file_name.toUtf8().constData(),
             failure.error_text.toUtf8().constData());
  if (failure.status == SendFileStatus::kNotRegular) {
    desktop_->ShowMessage(NotRegularFileMessage(file_name), QStringLiteral("Error Reading File"),
                          BoxIcon::kError);
    return;
  }
  const QString& error_text = failure.error_text;
  const QString start = "Error sending the file \"" + file_name + "\". ";
  QString text;
  if (failure.status == SendFileStatus::kMissing ||
      error_text.contains(QLatin1String("cannot find the file"))) {
    text = start + "\nThe file is empty or can't be found on the system." +
           "\n\nPlease check your file name and try again.";
  } else if (error_text.contains(QLatin1String("used by another process"))) {
    text = start + "\nThe file is open and in use with another application." +
           "\n\nPlease close the file and try again.";
  } else {
    text = start + "\n\nPlease try again.";
    if (!error_text.isEmpty()) text += "\n\nError: " + error_text;
  }
  desktop_->ShowMessage(text, QStringLiteral("Error Reading File"), BoxIcon::kError);
}

int32_t frmWeb::Upload() {
  // Cleared first, so that btnSendClick never shows an error left from an earlier send.
  last_error_.clear();
  auto body = std::make_unique<QHttpMultiPart>(QHttpMultiPart::FormDataType);

  // An empty representative address sends the feedback to the set-up's default recipient.
  const QString email_to =
      edEmailTo->text().isEmpty() ? setup_.default_recipient : edEmailTo->text();
  const QString respond_via = cbRespondVia->currentIndex() >= 0
                                  ? cbRespondVia->currentText()
                                  : QStringLiteral("Unknown RespondVia");
  // The text fields in the order the feedback script reads them.
  const std::pair<const char*, QString> fields[] = {
      {"EmailTo", email_to},
      {"EmailSubject", software_name_ + " " + type_label_},
      {"Name", edName->text()},
      {"Company Name", edCompany->text()},
      {"Email", edEmail->text()},
      {"Telephone", edTelephone->text()},
      {"Respond Via", respond_via},
      {"Registered Name", setup_.registered_name},
      {"Registered Company", setup_.registered_company},
      {"Software Version", software_name_ + " version " + setup_.version_line},
      {"Installation Path", QCoreApplication::applicationFilePath()},
      {"Feedback", reDescription->toPlainText()},
  };
  for (const auto& [name, value] : fields) body->append(TextPart(name, value));

  for (const QString& log_file : setup_.log_files) {
    if (log_file.isEmpty()) continue;
    // Log files are read again at send time and capped at kMaxSendFileBytes; one that cannot be
    // read is only noted, and the rest of the feedback still goes.
    const SendFile read = ReadFileToSend(log_file, kMaxSendFileBytes);
    if (read.status != SendFileStatus::kOk) {
      // The feedback goes without it; the user is not troubled.
      LogMessage(log_, kLogNote, kLogTag, "Log file %s left out of the feedback: %s",
                 log_file.toUtf8().constData(), read.error_text.toUtf8().constData());
      continue;
    }
    body->append(FilePart(log_file, read.content));
  }

  if (!edSendFile->text().isEmpty()) {
    // The picked file is read again because it may have changed since it was picked; a failure
    // ends the upload before any request, and the unique_ptr frees the body.
    const SendFile read = ReadFileToSend(send_file_path_, kMaxSendFileBytes);
    if (read.status != SendFileStatus::kOk) {
      ReportSendFileError(edSendFile->text(), read);
      return kUploadNotSent;
    }
    body->append(FilePart(send_file_path_, read.content));
  }

  client_.SetServer(SoftwareServerUrl());
  // uploading_ lets FormClose close the connection while Post waits. kAllowed keeps the window
  // usable meanwhile, and Post takes ownership of the body.
  uploading_ = true;
  WebAnswer reply;
  {
    const InFlight in_flight(&request_in_flight_, "the feedback upload");
    reply = client_.Post(QString::fromLatin1(kFeedbackPath), std::move(body),
                         WebClient::UserInput::kAllowed);
  }
  uploading_ = false;
  if (!reply.ok) {
    last_error_ = reply.error_text;
    LogMessage(log_, kLogError, kLogTag, "Feedback upload failed: %s",
               last_error_.toUtf8().constData());
    return kUploadFailed;
  }
  // An ok reply that lacks kScriptCompleted still counts as failed, with last_error_ left empty,
  // so the error box shows no "Error:" line.
  if (!reply.body.contains(kScriptCompleted)) {
    LogMessage(log_, kLogError, kLogTag, "Feedback upload: the script did not complete");
    return kUploadFailed;
  }
  LogMessage(log_, kLogNote, kLogTag, "Feedback sent");
  return kUploadSent;
}

}  // namespace halv
