// The feedback window: its fields, checks and upload, against servers of the
// test's own on 127.0.0.1.
#include "web/feedback_form.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "support/temp_dir.h"
#include "web/fake_desktop.h"
#include "web/loopback_server.h"
#include "web/multipart_reader.h"

namespace halv::test {
namespace {

QString Q(const std::string& text) {
  return QString::fromStdString(text);
}

// The file is created empty, then resize_file extends it with zero bytes, so a file of several
// megabytes needs no writing loop.
void MakeFileOfSize(const std::string& path, uint64_t size) {
  WriteWholeFile(path, "");
  std::filesystem::resize_file(path, size);
}

// Opening a named pipe that nobody writes to waits for a writer. A window that
// did so would freeze; this one opens the writing end after a while, so that
// such a test fails instead of hanging.
class PipeUnblocker {
 public:
  // The thread starts in the initializer list, so path_ and done_ must be declared before thread_
  // to be ready when Run begins.
  explicit PipeUnblocker(std::string path) : path_(std::move(path)), thread_([this] { Run(); }) {}
  // Run checks done_ every 10 ms, so the join waits at most about one step after done_ is set.
  ~PipeUnblocker() {
    done_ = true;
    thread_.join();
  }
  PipeUnblocker(const PipeUnblocker&) = delete;
  PipeUnblocker& operator=(const PipeUnblocker&) = delete;

 private:
  void Run() {
    for (int waited = 0; !done_; waited += 10) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      // For the first 3000 ms nothing is opened, so only an open that is still blocked after that
      // long gets released.
      if (waited < 3000) continue;
      // Succeeds only while a reader waits in its open.
      const int fd = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK);
      if (fd >= 0) ::close(fd);
    }
  }

  std::string path_;
  std::atomic<bool> done_{false};
  std::thread thread_;
};

class FeedbackFormTest : public ::testing::Test {
 protected:
  // desktop_ is declared before form_, so it exists when form_ takes its address. The settings
  // store is cleared so that fields remembered by one test don't show up in the next.
  FeedbackFormTest() : form_(nullptr, &desktop_) {
    QSettings settings("Halvard Devices, Inc", "FeedbackForm");
    settings.clear();
    setup_.software_name = "Pumatic Firmware Updater";
    setup_.version_line = "Pumatic 1.06";
    setup_.default_recipient = "support@quorrin.example";
    setup_.install_folder = Q(dir_.Path().string());
    form_.Client().SetTimeLimitMs(2000);
  }

  // Shows the window as the main window would, with a server that answers.
  void ShowForm() {
    form_.SetUp(setup_);
    form_.show();
  }
  // A form that passes every check.
  void FillIn() {
    form_.edName->setText("Ann Smith");
    form_.edEmail->setText("ann@example.org");
    form_.reDescription->setPlainText("It works.");
  }
  // The body of the latest request is split at the boundary named in its Content-Type; the result
  // is an empty list when nothing was sent.
  QList<FormPart> SentParts(const LoopbackServer& server) {
    if (server.Requests().isEmpty()) return {};
    const HttpRequest& request = server.Requests().back();
    return ReadMultipart(request.body, BoundaryOf(request.Header("Content-Type")));
  }

  // dir_ is declared first, so it is destroyed last, after the form and the desktop have let go of
  // its files.
  TempDir dir_;
  FakeDesktop desktop_;
  FeedbackSetup setup_;
  frmWeb form_;
};

TEST_F(FeedbackFormTest, ShowingFillsRememberedFieldsAndDefaults) {
  {
    QSettings settings("Halvard Devices, Inc", "FeedbackForm");
    settings.setValue("Name", "Ann");
    settings.setValue("Company", "Old Co");
    settings.setValue("Phone", "555 0100");
    settings.setValue("EmailTo", "rep@quorrin.example");
  }
  // Text left in the email field before showing proves that showing empties it when nothing is
  // remembered.
  form_.edEmail->setText("left over");
  // The registered company is expected to win over the remembered value.
  setup_.registered_company = "Registered Co";
  ShowForm();
  EXPECT_EQ(form_.edName->text(), "Ann");
  EXPECT_EQ(form_.edCompany->text(), "Registered Co");
  EXPECT_EQ(form_.edTelephone->text(), "555 0100");
  EXPECT_EQ(form_.edEmail->text(), "");  // no remembered value empties the field
  EXPECT_EQ(form_.edEmailTo->text(), "rep@quorrin.example");
  EXPECT_EQ(form_.cbRespondVia->currentText(), "Email");
  EXPECT_EQ(form_.cbFeedbackType->currentText(), "General Feedback");
  EXPECT_EQ(form_.chkErrorLog->text(), "Include Pumatic Firmware Updater error log files");
  EXPECT_FALSE(form_.pbWeb->isVisible());
  EXPECT_EQ(form_.windowTitle(), "Send Feedback to QUORRIN");
}

TEST_F(FeedbackFormTest, TheFeedbackTypeSetsLabelPromptAndCheckBox) {
  ShowForm();
  struct Case {
    int index;
    const char* label;
    const char* prompt;
    bool checked;
  } cases[] = {
      {0, "General Feedback", "Please describe the feedback below", false},
      {1, "Feature Suggestion", "Please describe the feature suggestion below", false},
      {2, "Bug Report", "Please describe the bug or issue below", true},
      {3, "Other Feedback", "Please describe the other feedback below", false},
      {-1, "General Feedback", "Please describe the feedback below", true},
  };
  for (const Case& c : cases) {
    form_.cbFeedbackType->setCurrentIndex(c.index);
    EXPECT_EQ(form_.TypeLabel(), c.label) << c.index;
    EXPECT_EQ(form_.lblDescription->text(), c.prompt) << c.index;
    EXPECT_EQ(form_.chkErrorLog->isChecked(), c.checked) << c.index;
  }
}

TEST_F(FeedbackFormTest, TheDescriptionHoldsAtMost2048Characters) {
  ShowForm();
  // 3000 characters go in, and only the first 2048 are kept.
  form_.reDescription->setPlainText(QString(3000, 'x'));
  EXPECT_EQ(form_.reDescription->toPlainText().size(), 2048);
}

TEST_F(FeedbackFormTest, APickedFileMayHaveUpTo6Megabytes) {
  ShowForm();
  const std::string fits = dir_.File("fits.bin");
  const std::string big = dir_.File("big.bin");
  // 6291456 is 6 × 1048576: exactly six megabytes is accepted, and one byte more is refused.
  MakeFileOfSize(fits, 6291456);
  MakeFileOfSize(big, 6291457);

  desktop_.picked_file = Q(fits);
  form_.btnSendFileClick();
  EXPECT_EQ(form_.edSendFile->text(), "fits.bin");
  EXPECT_TRUE(desktop_.boxes.empty());
  // Each file dialog call records its caption and its start folder.
  ASSERT_EQ(desktop_.pick_calls.size(), 1u);
  EXPECT_EQ(desktop_.pick_calls[0][0], "Send File with Feedback");
  EXPECT_EQ(desktop_.pick_calls[0][1], setup_.install_folder);

  desktop_.picked_file = Q(big);
  form_.btnSendFileClick();
  EXPECT_EQ(form_.edSendFile->text(), "");
  ASSERT_EQ(desktop_.boxes.size(), 1u);
  // The refused size appears with one decimal: 6291457 bytes shows as 6.0 MB.
  EXPECT_EQ(desktop_.boxes[0].text,
            "The file \"big.bin\" is too big.\n\n"
            "The maximum file size you can send with your feedback\n"
            "is 6 megabytes (this file is 6.0 MB).\n\nPlease choose a different file to send.");
  EXPECT_EQ(desktop_.boxes[0].caption, "File Size Error");
  EXPECT_EQ(desktop_.boxes[0].icon, BoxIcon::kError);

  // An empty pick counts as a cancel: the field stays empty and no further box appears.
  desktop_.picked_file = "";  // cancelled
  form_.btnSendFileClick();
  EXPECT_EQ(form_.edSendFile->text(), "");
  EXPECT_EQ(desktop_.boxes.size(), 1u);
}

TEST_F(FeedbackFormTest, SendChecksTheFieldsInOrder) {
  const QString retype =
      "Please enter a complete email address including\nthe '@' symbol and domain name.";
  struct Case {
    const char* name;
    const char* email;
    const char* phone;
    int respond_via;
    const char* email_to;
    QString text;  // empty: all checks pass
    const char* caption;
    // This pointer to member names the field that should hold focus after the warning, and is
    // nullptr in the passing cases.
    QLineEdit* frmWeb::*focus;
  } cases[] = {
      {"", "", "", 1, "", "Please enter your name in the name field", "Missing Information",
       &frmWeb::edName},
      {" ", "", "", 1, "",
       "Please enter your phone number or email address so QUORRIN Group can respond to your "
       "feedback.",
       "Missing Information", &frmWeb::edTelephone},
      {"Ann", "", "", 0, "x",
       "The email address you entered for your QUORRIN Group\n"
       "Representative isn't complete.\n\n" +
           retype,
       "Bad Email Address", &frmWeb::edEmailTo},
      {"Ann", "ann.example.org", "", 1, "",
       "The email address you entered doesn't seem to be correct.\n\n" + retype,
       "Bad Email Address", &frmWeb::edEmail},
      {"Ann", "ann @example.org", "", 1, "",
       "The email address you entered doesn't seem to be correct.\n\n" + retype +
           "\n\nPlease remove any space characters in the email address.",
       "Bad Email Address", &frmWeb::edEmail},
      {"Ann", "", "", 0, "", "", "", nullptr},  // no response necessary
      {"Ann", "", "555", 1, "rep@q.example", "", "", nullptr},
  };
  LoopbackServer server([](const HttpRequest&) { return HttpAnswer::Ok("Script Completed"); });
  // Uploads go to the loopback server while this variable is in scope.
  ScopedServerVariable variable(server.HostAndPort());
  int sent = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.toStdString());
    // ShowForm runs setup again each time, so every case starts from the same fields.
    ShowForm();
    desktop_.boxes.clear();
    form_.edName->setText(c.name);
    form_.edEmail->setText(c.email);
    form_.edTelephone->setText(c.phone);
    form_.cbRespondVia->setCurrentIndex(c.respond_via);
    form_.edEmailTo->setText(c.email_to);
    // Focus is put on the name first, so a change of focus shows which field the failed check
    // chose.
    form_.edName->setFocus();
    form_.btnSendClick();
    if (c.text.isEmpty()) {
      // A passing case adds exactly one request, and sent keeps the running count.
      EXPECT_EQ(server.Requests().size(), ++sent);
      continue;
    }
    EXPECT_EQ(server.Requests().size(), sent);
    ASSERT_EQ(desktop_.boxes.size(), 1u);
    EXPECT_EQ(desktop_.boxes[0].text, c.text);
    EXPECT_EQ(desktop_.boxes[0].caption, QString(c.caption));
    EXPECT_EQ(desktop_.boxes[0].icon, BoxIcon::kWarning);
    EXPECT_EQ(form_.focusWidget(), form_.*c.focus);
  }
}

TEST_F(FeedbackFormTest, TheUploadCarriesTheFieldsInOrderThenTheFiles) {
  // The answer only has to contain the completion text; leading text does not make it a failure.
  LoopbackServer server([](const HttpRequest&) { return HttpAnswer::Ok("...Script Completed"); });
  ScopedServerVariable variable(server.HostAndPort());
  WriteWholeFile(dir_.File("Pumatic.errors.txt"), "log line\r\n");
  WriteWholeFile(dir_.File("photo.png"), std::string("\x89PNG\r\n\x1a\n\0\xff", 10));
  setup_.log_files[0] = Q(dir_.File("Pumatic.errors.txt"));
  // A log path that doesn't exist is skipped without a box, which is why only one log part is
  // expected.
  setup_.log_files[1] = Q(dir_.File("missing.txt"));  // left out without a word
  setup_.registered_name = "Reg Name";
  ShowForm();
  form_.edCompany->setText("Field Co");
  form_.edTelephone->setText("555 0100");
  // Index 2 is Bug Report: it sets the subject and the thank-you text, and checks the log box so
  // the log goes along.
  form_.cbFeedbackType->setCurrentIndex(2);
  FillIn();
  desktop_.picked_file = Q(dir_.File("photo.png"));
  form_.btnSendFileClick();
  form_.btnSendClick();

  ASSERT_EQ(server.Requests().size(), 1);
  EXPECT_EQ(server.Requests()[0].request_line, "POST /php-bin/app_feedback.php HTTP/1.1");
  EXPECT_TRUE(server.Requests()[0].Header("Content-Type").startsWith("multipart/form-data"));
  const QList<FormPart> parts = SentParts(server);
  const std::pair<QByteArray, QByteArray> fields[] = {
      {"EmailTo", "support@quorrin.example"},
      {"EmailSubject", "Pumatic Firmware Updater Bug Report"},
      {"Name", "Ann Smith"},  // typed over the registered name
      {"Company Name", "Field Co"},
      {"Email", "ann@example.org"},
      {"Telephone", "555 0100"},
      {"Respond Via", "Email"},
      {"Registered Name", "Reg Name"},
      {"Registered Company", ""},
      {"Software Version", "Pumatic Firmware Updater version Pumatic 1.06"},
      {"Installation Path", QCoreApplication::applicationFilePath().toUtf8()},
      {"Feedback", "It works."},
  };
  // Twelve fields, then the one existing log file, then the picked file make 14 parts.
  ASSERT_EQ(parts.size(), 14);
  for (size_t i = 0; i < std::size(fields); ++i) {
    EXPECT_EQ(parts[i].disposition, "form-data; name=\"" + fields[i].first + "\"") << i;
    EXPECT_EQ(parts[i].content, fields[i].second) << i;
  }
  // File parts use the file name as both name and filename, with a content type taken from the
  // extension.
  EXPECT_EQ(parts[12].disposition,
            "form-data; name=\"Pumatic.errors.txt\"; filename=\"Pumatic.errors.txt\"");
  EXPECT_EQ(parts[12].content_type, "text/plain");
  EXPECT_EQ(parts[12].content, "log line\r\n");
  EXPECT_EQ(parts[13].disposition, "form-data; name=\"photo.png\"; filename=\"photo.png\"");
  EXPECT_EQ(parts[13].content_type, "image/png");
  EXPECT_EQ(parts[13].content, QByteArray("\x89PNG\r\n\x1a\n\0\xff", 10));

  // Sent: thanks, the window closes and the fields are remembered.
  ASSERT_EQ(desktop_.boxes.size(), 1u);
  EXPECT_EQ(desktop_.boxes[0].text, "Thank you for submitting your Bug Report.");
  EXPECT_EQ(desktop_.boxes[0].caption, "Feedback Successfully Sent");
  EXPECT_EQ(desktop_.boxes[0].icon, BoxIcon::kInformation);
  EXPECT_FALSE(form_.isVisible());
  // After success, the typed company is stored for the next opening.
  EXPECT_EQ(QSettings("Halvard Devices, Inc", "FeedbackForm").value("Company").toString(),
            "Field Co");
}

TEST_F(FeedbackFormTest, AHostileFileNameCannotAddHeaders) {
  LoopbackServer server([](const HttpRequest&) { return HttpAnswer::Ok("Script Completed"); });
  ScopedServerVariable variable(server.HostAndPort());
  // The file name holds a quote and CR LF; these are expected percent-encoded as %22, %0D and %0A,
  // so they can't end the part header.
  const std::string path = dir_.File("a\"b\r\nX-Evil: 1.txt");
  WriteWholeFile(path, "data");
  ShowForm();
  FillIn();
  desktop_.picked_file = Q(path);
  form_.btnSendFileClick();
  form_.btnSendClick();
  const QList<FormPart> parts = SentParts(server);
  // No log files are set here, so twelve fields plus the picked file make 13 parts.
  ASSERT_EQ(parts.size(), 13);
  EXPECT_EQ(parts[12].disposition,
            "form-data; name=\"a%22b%0D%0AX-Evil: 1.txt\"; filename=\"a%22b%0D%0AX-Evil: 1.txt\"");
  EXPECT_EQ(parts[12].content, "data");
}

TEST_F(FeedbackFormTest, FailedUploadsAreReportedWhileTheWindowShows) {
  struct Case {
    HttpAnswer answer;
    QString error_line;  // empty: no "Error: " line
  } cases[] = {
      {HttpAnswer::Ok("Mail not sent"), ""},
      {HttpAnswer::Ok(""), ""},
      {HttpAnswer::Status(500, "Internal Server Error"), "\n\nError: "},
      {HttpAnswer::Close(), "\n\nError: "},
  };
  for (const Case& c : cases) {
    LoopbackServer server([&](const HttpRequest&) { return c.answer; });
    ScopedServerVariable variable(server.HostAndPort());
    ShowForm();
    FillIn();
    // Boxes are cleared after ShowForm, so only the box from this send is counted.
    desktop_.boxes.clear();
    form_.btnSendClick();
    ASSERT_EQ(desktop_.boxes.size(), 1u);
    const QString start =
        "There was an error trying to send your General Feedback to QUORRIN Group.\n\n"
        "Please try again.";
    if (c.error_line.isEmpty()) {
      EXPECT_EQ(desktop_.boxes[0].text, start);
    } else {
      EXPECT_TRUE(desktop_.boxes[0].text.startsWith(start + c.error_line))
          << desktop_.boxes[0].text.toStdString();
    }
    EXPECT_EQ(desktop_.boxes[0].caption, "Error Sending Feedback");
    EXPECT_EQ(desktop_.boxes[0].icon, BoxIcon::kWarning);
    EXPECT_TRUE(form_.isVisible());  // the fields stay for another try
    EXPECT_TRUE(form_.btnSend->isEnabled());
  }
}

TEST_F(FeedbackFormTest, APickedFileThatVanishedIsReportedAndNothingSent) {
  LoopbackServer server([](const HttpRequest&) { return HttpAnswer::Ok("Script Completed"); });
  ScopedServerVariable variable(server.HostAndPort());
  WriteWholeFile(dir_.File("notes.txt"), "x");
  ShowForm();
  FillIn();
  desktop_.picked_file = Q(dir_.File("notes.txt"));
  form_.btnSendFileClick();
  std::filesystem::remove(dir_.File("notes.txt"));
  // Upload is called directly and refuses before any request when the picked file is gone.
  EXPECT_EQ(form_.Upload(), kUploadNotSent);
  EXPECT_TRUE(server.Requests().isEmpty());
  ASSERT_EQ(desktop_.boxes.size(), 1u);
  EXPECT_EQ(desktop_.boxes[0].text,
            "Error sending the file \"notes.txt\". \nThe file is empty or can't be found on the "
            "system.\n\nPlease check your file name and try again.");
  EXPECT_EQ(desktop_.boxes[0].caption, "Error Reading File");
  EXPECT_EQ(desktop_.boxes[0].icon, BoxIcon::kError);

  // Picking a file that is gone by then says so too.
  form_.btnSendFileClick();
  EXPECT_EQ(form_.edSendFile->text(), "");
  ASSERT_EQ(desktop_.boxes.size(), 2u);
  EXPECT_EQ(desktop_.boxes[1].text, desktop_.boxes[0].text);
}

// A named pipe, a device or a folder is no file to send: refused at once when
// picked, and caught again at sending when a picked file was swapped for one.
// A log file that became one is left out.
TEST_F(FeedbackFormTest, FilesThatAreNotRegularAreRefusedWithoutWaiting) {
  LoopbackServer server([](const HttpRequest&) { return HttpAnswer::Ok("Script Completed"); });
  ScopedServerVariable variable(server.HostAndPort());
  const std::string pipe = dir_.File("pipe");
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  // Without this, a form that opened the pipe blocking would hang the test; released after 3000
  // ms, it fails the 2000 ms check instead.
  PipeUnblocker unblocker(pipe);
  std::filesystem::create_directory(dir_.File("folder"));
  ShowForm();
  FillIn();
  // The cases are a FIFO, a character device and a folder, and each is expected to be refused from
  // what the path is, without reading it.
  for (const std::string& path : {pipe, std::string("/dev/zero"), dir_.File("folder")}) {
    SCOPED_TRACE(path);
    desktop_.boxes.clear();
    desktop_.picked_file = Q(path);
    QElapsedTimer elapsed;
    elapsed.start();
    form_.btnSendFileClick();
    // The 2000 ms limit sits below the unblocker's 3000 ms, so an open that waited for a writer
    // shows up as a failure.
    EXPECT_LT(elapsed.elapsed(), 2000);
    EXPECT_EQ(form_.edSendFile->text(), "");
    ASSERT_EQ(desktop_.boxes.size(), 1u);
    const QString name = QFileInfo(Q(path)).fileName();
    EXPECT_EQ(desktop_.boxes[0].text, "The file \"" + name +
                                          "\" can't be sent: it is not a regular file\n"
                                          "(it is a named pipe, a device or a folder).\n\n"
                                          "Please choose a different file to send.");
    EXPECT_EQ(desktop_.boxes[0].caption, "Error Reading File");
    EXPECT_EQ(desktop_.boxes[0].icon, BoxIcon::kError);
  }

  // Swapped after picking: nothing is sent.
  const std::string notes = dir_.File("notes.txt");
  WriteWholeFile(notes, "x");
  desktop_.picked_file = Q(notes);
  form_.btnSendFileClick();
  ASSERT_EQ(form_.edSendFile->text(), "notes.txt");
  std::filesystem::remove(notes);
  // The picked name now points to a FIFO, so the check at send time must catch what the check at
  // pick time allowed.
  ASSERT_EQ(::mkfifo(notes.c_str(), 0600), 0);
  PipeUnblocker notes_unblocker(notes);
  desktop_.boxes.clear();
  QElapsedTimer elapsed;
  elapsed.start();
  EXPECT_EQ(form_.Upload(), kUploadNotSent);
  EXPECT_LT(elapsed.elapsed(), 2000);
  EXPECT_TRUE(server.Requests().isEmpty());
  ASSERT_EQ(desktop_.boxes.size(), 1u);
  EXPECT_TRUE(desktop_.boxes[0].text.contains("not a regular file"));

  // A log file that is a pipe goes unsent; the feedback goes.
  setup_.log_files[0] = Q(pipe);
  setup_.log_files[1] = "/dev/zero";
  // Hiding and showing again applies the changed log files to a fresh setup.
  form_.hide();
  ShowForm();
  FillIn();
  desktop_.boxes.clear();
  elapsed.restart();
  form_.btnSendClick();
  EXPECT_LT(elapsed.elapsed(), 2000);
  ASSERT_EQ(server.Requests().size(), 1);
  EXPECT_EQ(SentParts(server).size(), 12);
  ASSERT_EQ(desktop_.boxes.size(), 1u);
  EXPECT_EQ(desktop_.boxes[0].caption, "Feedback Successfully Sent");
}

// Send during a firmware update would hold the update in the upload's wait
// and its boxes: it is refused on the window's status line, before any check.
TEST_F(FeedbackFormTest, SendIsRefusedWhileAnUpdateRuns) {
  LoopbackServer server([](const HttpRequest&) { return HttpAnswer::Ok("Script Completed"); });
  ScopedServerVariable variable(server.HostAndPort());
  DiagLog log;
  const std::string log_file = dir_.File("errors.txt");
  CreateDiagLog(&log, log_file.c_str(), kLogProgress, false);
  form_.SetDiagLog(&log);
  bool update_running = true;
  form_.SetUpdateRunningQuery([&] { return update_running; });
  ShowForm();
  FillIn();
  // With the name cleared, any check that ran would show a box, so an empty box list proves the
  // refusal comes before the checks.
  form_.edName->clear();  // a failed check would show a box
  form_.btnSendClick();
  EXPECT_TRUE(server.Requests().isEmpty());
  EXPECT_TRUE(desktop_.boxes.empty());
  EXPECT_TRUE(form_.lblStatus->isVisible());
  EXPECT_EQ(form_.lblStatus->text(),
            "The feedback can't be sent while the firmware update runs.\n"
            "Please send it when the update has finished.");
  EXPECT_TRUE(form_.btnSend->isEnabled());
  // The refusal is also written to the diagnostic log with a "Refused: " prefix.
  EXPECT_NE(ReadWholeFile(log_file).find("Refused: The feedback can't be sent while the "
                                         "firmware update runs."),
            std::string::npos);

  // The file dialog would hold the update as well.
  form_.btnSendFileClick();
  EXPECT_TRUE(desktop_.pick_calls.empty());
  EXPECT_EQ(form_.lblStatus->text(),
            "A file can't be picked while the firmware update runs.\n"
            "Please pick it when the update has finished.");

  // Once the update is over, Send works and the line goes.
  update_running = false;
  FillIn();
  form_.btnSendClick();
  EXPECT_EQ(server.Requests().size(), 1);
  EXPECT_FALSE(form_.lblStatus->isVisible());
}

// The window's HTTP client serves one request at a time. While the upload
// runs, the version check, a second opening of the window and a second Send
// are refused with a log line (and Send with its status line): no "Another
// request" box, and the log being sent is not trimmed under the upload.
TEST_F(FeedbackFormTest, WhileTheUploadRunsOtherRequestsAreRefused) {
  form_.Client().SetTimeLimitMs(10000);
  LoopbackServer server([](const HttpRequest&) { return HttpAnswer::Silent(); });
  ScopedServerVariable variable(server.HostAndPort());
  DiagLog log;
  const std::string log_file = dir_.File("Pumatic Firmware Updater.errors.txt");
  CreateDiagLog(&log, log_file.c_str(), kLogProgress, false);
  // More than 40000 bytes is over the 32768-byte trim size seen in the opening test; the log must
  // stay whole while it is being sent.
  WriteWholeFile(log_file, std::string(40000, 'x') + "\r\n");
  form_.SetDiagLog(&log);
  ShowForm();
  FillIn();
  bool tried = false;
  std::optional<uint32_t> version_found = 1;
  bool launched = true;
  // on_bytes runs while the upload's body arrives, so these calls happen during the upload's wait;
  // tried limits them to the first call.
  server.on_bytes = [&](qint64) {
    if (tried) return;
    tried = true;
    EXPECT_TRUE(form_.Busy());
    EXPECT_EQ(form_.RequestInFlight(), "the feedback upload");
    // std::nullopt from the version check means it was not started.
    version_found = form_.CheckForNewerVersion(106, "/versionfinder/Pumatic-Firmware.txt", false,
                                               "Pumatic Firmware Updater");
    launched = form_.LaunchFeedback(setup_, &log);
    form_.btnSendClick();
    // Closing the window 50 ms later ends the upload that the silent server would otherwise hold.
    QTimer::singleShot(50, &form_, [&] { form_.close(); });
  };
  form_.btnSendClick();
  ASSERT_TRUE(tried);
  EXPECT_EQ(version_found, std::nullopt);
  EXPECT_FALSE(launched);
  // The refused version check and reopening sent nothing of their own, so only the upload reached
  // the server.
  EXPECT_EQ(server.Requests().size(), 1);  // the upload alone
  EXPECT_TRUE(desktop_.boxes.empty());
  EXPECT_EQ(form_.lblStatus->text(),
            "Please wait for the feedback upload to finish, then send again.");
  EXPECT_FALSE(form_.Busy());
  const std::string logged = ReadWholeFile(log_file);
  EXPECT_GT(logged.size(), 40000u);  // not trimmed
  EXPECT_NE(logged.find("Version check while the feedback upload runs: not started"),
            std::string::npos);
  EXPECT_NE(logged.find("Send Feedback while the feedback upload runs: not opened"),
            std::string::npos);
}

// Once the body is out, the feedback script sends the mail and then answers:
// a slow script is not taken for a failed upload.
TEST_F(FeedbackFormTest, ASlowScriptIsNotAFailure) {
  WebTimeLimits limits;
  // The 700 ms delay is longer than the 200 ms silence limit but shorter than the 3000 ms reply
  // limit, so only the reply limit may apply once the body is out.
  limits.silence_ms = 200;
  limits.reply_ms = 3000;
  form_.Client().SetTimeLimits(limits);
  LoopbackServer server(
      [](const HttpRequest&) { return HttpAnswer::Late(700, HttpAnswer::Ok("Script Completed")); });
  ScopedServerVariable variable(server.HostAndPort());
  ShowForm();
  FillIn();
  form_.btnSendClick();
  ASSERT_EQ(desktop_.boxes.size(), 1u);
  EXPECT_EQ(desktop_.boxes[0].caption, "Feedback Successfully Sent");
}

// The progress bar shows only for bodies above 2097152 bytes: the server
// notes whether it was visible while the body came in.
TEST_F(FeedbackFormTest, ProgressShowsOnlyAbove2Megabytes) {
  bool bar_seen = false;
  LoopbackServer server([](const HttpRequest&) { return HttpAnswer::Ok("Script Completed"); });
  // The flag stays true once the bar has been seen at any arrival of bytes during the upload.
  server.on_bytes = [&](qint64) { bar_seen = bar_seen || form_.pbWeb->isVisible(); };
  ScopedServerVariable variable(server.HostAndPort());
  const std::string file = dir_.File("data.bin");
  auto send_file_of = [&](qint64 size) {
    MakeFileOfSize(file, size);
    ShowForm();
    FillIn();
    desktop_.picked_file = Q(file);
    form_.btnSendFileClick();
    bar_seen = false;
    form_.btnSendClick();
    // The result is the size of the body the server received for this send.
    return server.Requests().back().body.size();
  };
  // What the fields and headers add to the file, to size the body exactly.
  const qint64 overhead = send_file_of(100) - 100;
  EXPECT_FALSE(bar_seen);
  EXPECT_EQ(send_file_of(2097152 - overhead), 2097152);
  EXPECT_FALSE(bar_seen);
  EXPECT_EQ(send_file_of(2097153 - overhead), 2097153);
  EXPECT_TRUE(bar_seen);
  EXPECT_FALSE(form_.pbWeb->isVisible());  // hidden when the body is out
}

TEST_F(FeedbackFormTest, ClosingTheWindowEndsTheUploadWithoutAMessage) {
  form_.Client().SetTimeLimitMs(10000);
  LoopbackServer server([](const HttpRequest&) { return HttpAnswer::Silent(); });
  ScopedServerVariable variable(server.HostAndPort());
  ShowForm();
  FillIn();
  // The window is closed 50 ms after the body starts arriving, while the silent server holds the
  // reply.
  server.on_bytes = [&](qint64) { QTimer::singleShot(50, &form_, [&] { form_.close(); }); };
  QElapsedTimer elapsed;
  elapsed.start();
  form_.btnSendClick();
  EXPECT_LT(elapsed.elapsed(), 5000);
  EXPECT_FALSE(form_.isVisible());
  EXPECT_TRUE(desktop_.boxes.empty());
  EXPECT_TRUE(form_.btnSend->isEnabled());
  // The ended upload leaves an error text in LastError even though no box is shown.
  EXPECT_EQ(form_.LastError().isEmpty(), false);
}

TEST_F(FeedbackFormTest, OpeningChecksTheServerAndTrimsTheLog) {
  DiagLog log;
  const std::string log_file = dir_.File("Pumatic Firmware Updater.errors.txt");
  CreateDiagLog(&log, log_file.c_str(), kLogProgress, false);
  std::string lines;
  // These thousand lines come to about 39 KB, more than the 32768 bytes the opening is expected to
  // trim to.
  for (int i = 0; i < 1000; ++i)
    lines += "7 Dec 2026 9:05:03 - HalvBSL: line " + std::to_string(i) + "\r\n";
  WriteWholeFile(log_file, lines);
  setup_.log_files[0] = Q(log_file);

  LoopbackServer server([](const HttpRequest&) { return HttpAnswer::Ok("<html></html>"); });
  {
    ScopedServerVariable variable(server.HostAndPort());
    // LaunchFeedback checks the server with a GET of / before showing the window.
    EXPECT_TRUE(form_.LaunchFeedback(setup_, &log));
  }
  ASSERT_EQ(server.Requests().size(), 1);
  EXPECT_EQ(server.Requests()[0].request_line, "GET / HTTP/1.1");
  EXPECT_TRUE(form_.isVisible());
  EXPECT_LE(std::filesystem::file_size(log_file), 32768u);
  // Trimming keeps the end of the log, so the newest line survives.
  EXPECT_NE(ReadWholeFile(log_file).find("line 999\r\n"), std::string::npos);
  form_.close();

  // An empty log is noted; a server that cannot be reached keeps the window shut.
  std::filesystem::remove(log_file);
  // With the log removed and the server no longer listening, the next opening finds an empty log
  // and an unreachable server.
  server.StopListening();
  {
    ScopedServerVariable variable(server.HostAndPort());
    EXPECT_FALSE(form_.LaunchFeedback(setup_, &log));
  }
  EXPECT_FALSE(form_.isVisible());
  // The note about the empty log file is written through the diagnostic log, which creates the
  // file again.
  EXPECT_NE(ReadWholeFile(log_file).find("Pumatic Firmware Updater: Launching web feedback with "
                                         "an empty error file."),
            std::string::npos);
  ASSERT_EQ(desktop_.boxes.size(), 1u);
  EXPECT_TRUE(desktop_.boxes[0].text.startsWith(
      "Error connecting to QUORRIN Group's customer feedback internet service.\n\n"
      "This feature requires your computer to be connected to the internet\n"
      "and be able to contact QUORRIN Group's Web Site (www.quorrin.example)."
      "\n\nPlease make a connection to the internet and try again.\n\nError: "))
      << desktop_.boxes[0].text.toStdString();
  EXPECT_EQ(desktop_.boxes[0].caption, "Internet Access Error");
  EXPECT_EQ(desktop_.boxes[0].icon, BoxIcon::kError);
}

}  // namespace
}  // namespace halv::test
