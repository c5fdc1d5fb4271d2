// The message boxes, the firmware file, help and about.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QScreen>
#include <algorithm>
#include <filesystem>
#include <stdexcept>

#include "app/error_report.h"
#include "app/instrument_updater.h"
#include "bsl/host_bsl.h"
#include "bsl/ti_text.h"
#include "gui/message_boxes.h"
#include "protocol/device_kinds.h"
#include "window_fixture.h"

namespace halv::test {
namespace {

using CommandsTest = WindowTest;

// Each MessageKind maps to its Qt icon, and the out-of-range value 9 falls back to no icon. Every
// box has one button and stays on top, its text and caption are passed through unchanged, and the
// text reaches the error log after the 'ErrorOK Told User::' prefix.
TEST_F(CommandsTest, MessageBoxesByKindAreLoggedAfterTheyClose) {
  ports.ports = {{"ttyUSB0", "ttyUSB0"}};
  Open();
  struct Case {
    MessageKind kind;
    QMessageBox::Icon icon;
  };
  const Case cases[] = {
      {kMessageWarning, QMessageBox::Warning},
      {kMessageError, QMessageBox::Critical},
      {kMessageInformation, QMessageBox::Information},
      {kMessageConfirmation, QMessageBox::Question},
      {kMessageCustom, QMessageBox::NoIcon},
      {static_cast<MessageKind>(9), QMessageBox::NoIcon},
  };
  for (const Case& c : cases) {
    // Cleared for each case, so that index 0 is always this case's box.
    answerer.boxes.clear();
    ShowErrorMessage(window.get(), window->Log(), "Line one\nline two <b>", "Caption", c.kind);
    ASSERT_EQ(answerer.boxes.size(), 1u);
    const SeenBox& box = answerer.boxes[0];
    EXPECT_EQ(box.icon, c.icon) << c.kind;
    EXPECT_EQ(box.text, "Line one\nline two <b>");
    EXPECT_EQ(box.caption, "Caption");
    EXPECT_EQ(box.buttons, 1);
    EXPECT_TRUE(box.on_top);
  }
  EXPECT_NE(ErrorLog().find("ErrorOK Told User:: Line one\nline two <b>"), std::string::npos);
}

TEST_F(CommandsTest, QuestionIsOkOnlyForOk) {
  ports.ports = {{"ttyUSB0", "ttyUSB0"}};
  Open();
  // The answerer takes one queued answer per box, in order: click OK, click Cancel, then close the
  // box.
  answerer.answers = {Answer::kOk, Answer::kCancel, Answer::kClose};
  EXPECT_TRUE(window->AskOkCancel("Go on?", "Newer Firmware"));
  EXPECT_FALSE(window->AskOkCancel("Go on?", "Newer Firmware"));
  EXPECT_FALSE(window->AskOkCancel("Go on?", "Newer Firmware"));  // closed is Cancel
  ASSERT_EQ(answerer.boxes.size(), 3u);
  // Questions use the warning icon with two buttons, OK and Cancel.
  EXPECT_EQ(answerer.boxes[0].icon, QMessageBox::Warning);
  EXPECT_EQ(answerer.boxes[0].buttons, 2);
  answerer.answers = {Answer::kClose};
  // Closing a notice still returns true.
  EXPECT_TRUE(window->ShowNotice("Wait", "Don't Quit Now!"));  // its only button is OK
  EXPECT_EQ(ErrorLog().find("Go on?"), std::string::npos);     // questions are not logged
}

TEST_F(CommandsTest, HelpAndAbout) {
  ports.ports = {{"ttyUSB0", "ttyUSB0"}};
  Open();
  Entry("Help2")->trigger();
  // Boxes are recorded by the answerer's 5 ms timer, so each trigger is followed by a wait for the
  // count to grow.
  ASSERT_TRUE(WaitUntil([&] { return answerer.boxes.size() == 1; }));
  Entry("About1")->trigger();
  ASSERT_TRUE(WaitUntil([&] { return answerer.boxes.size() == 2; }));
  EXPECT_EQ(answerer.boxes[0].caption, "Help");
  EXPECT_EQ(answerer.boxes[0].icon, QMessageBox::NoIcon);
  // A Pumatic does not warn about erasing: no warning paragraph.
  EXPECT_EQ(answerer.boxes[0].text.find("will erase any stored"), std::string::npos);
  // rfind at position 0 checks that the text begins with this prefix.
  EXPECT_EQ(answerer.boxes[0].text.rfind("The Pumatic Firmware Updater replaces", 0), 0u);
  EXPECT_EQ(answerer.boxes[1].caption, "About Pumatic Firmware Updater");
  EXPECT_EQ(answerer.boxes[1].icon, QMessageBox::Information);
  EXPECT_EQ(
      answerer.boxes[1].text.rfind("Firmware Updater for Linux\n\nHalvBSL Engine version ", 0), 0u);
  // The protocol version stands on its own between blank lines.
  EXPECT_NE(answerer.boxes[1].text.find("\nCommunication Protocol version 1.8.4\n\n"),
            std::string::npos);
  // Both Help and About texts are written to the error log.
  EXPECT_NE(ErrorLog().find("ErrorOK Told User:: Firmware Updater for Linux"), std::string::npos);
  EXPECT_NE(ErrorLog().find("ErrorOK Told User:: The Pumatic Firmware Updater replaces"),
            std::string::npos);
}

TEST_F(CommandsTest, HelpLinesAreNotBrokenInsideThemselves) {
  ports.ports = {{"ttyUSB0", "ttyUSB0"}};
  Open();
  // The answerer records Help once and leaves it open, so its laid-out label can be measured.
  answerer.keep_open = {"Help"};
  Entry("Help2")->trigger();
  ASSERT_TRUE(WaitUntil([&] { return BoxAnswerer::IsOpen("Help"); }));
  Entry("Help2")->trigger();  // a second press brings the same box forward
  QTest::qWait(50);
  QMessageBox* help = nullptr;
  // Among the window's children only one visible Help box may exist; a second one fails the check.
  for (QMessageBox* box : window->findChildren<QMessageBox*>()) {
    if (box->windowTitle() == "Help" && box->isVisible()) {
      EXPECT_EQ(help, nullptr) << "two Help boxes";
      help = box;
    }
  }
  ASSERT_NE(help, nullptr);
  auto* label = help->findChild<QLabel*>("qt_msgbox_label");
  ASSERT_NE(label, nullptr);
  // Every line the text breaks itself fits the label's width whole.
  const QFontMetrics metrics(label->font());
  // room is the label's width inside its margins.
  const int room = label->contentsRect().width();
  int widest = 0;
  for (const QString& line : help->text().split('\n')) {
    EXPECT_LE(metrics.horizontalAdvance(line), room) << line.toStdString();
    widest = std::max(widest, metrics.horizontalAdvance(line));
  }
  EXPECT_GT(widest, 500);  // wider than the box would be of itself
  EXPECT_LE(help->frameGeometry().width(), help->screen()->availableGeometry().width());
  // Laid out in that width, the text has as many lines as it has line breaks.
  const QRect laid_out =
      metrics.boundingRect(QRect(0, 0, room, 100000), Qt::TextWordWrap, help->text());
  const QRect unbroken = metrics.boundingRect(QRect(0, 0, 100000, 100000), 0, help->text());
  EXPECT_EQ(laid_out.height(), unbroken.height());
  // Closes the kept box so it does not outlive the test.
  answerer.CloseKept();
}

TEST_F(CommandsTest, ExceptionInAHandlerIsShownAndLoggedAndTheWindowGoesOn) {
  ports.ports = {{"ttyUSB0", "ttyUSB0"}};
  Open();
  // Two at once: one box, while it is open the second is only logged.
  QTimer::singleShot(0, window.get(),
                     [] { throw std::runtime_error("The settings store could not be read."); });
  // A thrown int exercises the handler for non-standard exceptions, which is logged as an unknown
  // type.
  QTimer::singleShot(0, window.get(), [] { throw 42; });  // not a standard exception
  ASSERT_TRUE(WaitUntil([&] { return !answerer.boxes.empty(); }));
  // A short pause lets the second exception arrive, after which there must still be only one box.
  QTest::qWait(50);
  ASSERT_EQ(answerer.boxes.size(), 1u);
  EXPECT_EQ(answerer.boxes[0].name, gui::kExceptionBoxName);
  EXPECT_EQ(answerer.boxes[0].caption, "Pumatic Updater");
  EXPECT_EQ(answerer.boxes[0].text, "The settings store could not be read.");
  EXPECT_EQ(answerer.boxes[0].icon, QMessageBox::Critical);
  // The log line names the class, with its namespaces, whose handler raised the exception.
  EXPECT_NE(ErrorLog().find("by halv::gui::TfrmMain: The settings store could not be read."),
            std::string::npos);
  EXPECT_NE(ErrorLog().find("An exception of an unknown type occurred."), std::string::npos);
  // Once that box is closed, the next exception has a box of its own.
  QTimer::singleShot(0, window.get(), [] { throw std::runtime_error("Again."); });
  // The earlier box has been answered with OK by now, so this exception opens a fresh box.
  ASSERT_TRUE(WaitUntil([&] { return answerer.boxes.size() == 2; }));
  EXPECT_EQ(answerer.boxes[1].text, "Again.");
  // The window still answers.
  Entry("About1")->trigger();
  ASSERT_TRUE(WaitUntil([&] { return answerer.boxes.size() == 3; }));
  EXPECT_EQ(answerer.boxes[2].caption, "About Pumatic Firmware Updater");
}

TEST_F(CommandsTest, KindThatErasesWarnsAtStartUpUnlessAFileMayBeOpened) {
  ports.ports = {{"ttyUSB0", "ttyUSB0"}};
  build_kind = 7;
  DeviceInfo kind;
  // The device name comes from the kind table, so the expected texts follow whatever name kind 7
  // has.
  LookupDeviceKind(build_kind, 0, &kind);
  const std::string device = kind.kind_name.c_str();
  Open();
  // At start-up the erase-warning timer runs and the version-check timer waits; once the warning
  // box is answered, the check timer starts.
  EXPECT_TRUE(Find<QTimer>("timerEraseWarn")->isActive());
  EXPECT_FALSE(Find<QTimer>("tWebCheck")->isActive());
  ASSERT_TRUE(WaitUntil([&] { return !answerer.boxes.empty(); }));
  EXPECT_EQ(answerer.boxes[0].caption, "Data Erase Warning");
  EXPECT_EQ(answerer.boxes[0].icon, QMessageBox::Warning);
  EXPECT_EQ(answerer.boxes[0].text, "WARNING: The " + device +
                                        " Firmware Updater will erase all measurement data\n "
                                        "stored in your " +
                                        device +
                                        ".\n\n Please download any data you want to save before "
                                        "continuing.");
  EXPECT_TRUE(Find<QTimer>("tWebCheck")->isActive());  // the version check follows
  Entry("Help2")->trigger();
  ASSERT_TRUE(WaitUntil([&] { return answerer.boxes.size() == 2; }));
  // Help for this kind gains the erase paragraph that the Pumatic help lacks.
  EXPECT_NE(answerer.boxes[1].text.find("WARNING: Updating the firmware in your " + device +
                                        " will erase any stored measurement data.\n"),
            std::string::npos);

  for (const char* file_switch : {"-rep", "-factory"}) {
    // Each Open replaces the window. With -rep or -factory the erase warning is skipped and the
    // version check starts at once.
    Open({file_switch});
    EXPECT_FALSE(Find<QTimer>("timerEraseWarn")->isActive()) << file_switch;
    EXPECT_TRUE(Find<QTimer>("tWebCheck")->isActive()) << file_switch;
  }
}

TEST_F(CommandsTest, OpenDialogAsConfigured) {
  ports.ports = {{"ttyUSB0", "ttyUSB0"}};
  Open({"-rep"});
  QString title;
  QStringList filters;
  QFileDialog::FileMode mode = QFileDialog::AnyFile;
  // Returning false makes the answerer reject the dialog after the lambda has read it.
  answerer.on_file_dialog = [&](QFileDialog* dialog) {
    title = dialog->windowTitle();
    filters = dialog->nameFilters();
    mode = dialog->fileMode();
    return false;
  };
  Entry("OpenFirmwareFile1")->trigger();
  EXPECT_EQ(title, "Please select a firmware file");
  // The firmware filter comes first, with a catch-all second.
  EXPECT_EQ(filters, QStringList({"Firmware File (*.txt)", "Any File (*)"}));
  EXPECT_EQ(mode, QFileDialog::ExistingFile);
  EXPECT_EQ(LabelText("userText2"), "Pumatic 1.06");  // cancelled: nothing changed
}

// File, Export Firmware File writes the held image as TI-Text that opening
// it as a firmware file loads back into the same image.
TEST_F(CommandsTest, ExportedFirmwareFileOpensAsTheSameImage) {
  ports.ports = {{"ttyUSB0", "ttyUSB0"}};
  Open({"-rep"});
  // A path in the test's own folder, selected in the save dialog and accepted by the lambda.
  const std::string file = dir.File("PUMATIC-1-06.txt");
  QString title;
  answerer.on_file_dialog = [&](QFileDialog* dialog) {
    title = dialog->windowTitle();
    EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptSave);
    dialog->selectFile(QString::fromStdString(file));
    static_cast<QDialog*>(dialog)->accept();
    return true;
  };
  Entry("ExportFirmwareFile1")->trigger();
  EXPECT_EQ(title, "Export Firmware File");
  // No box means the export raised no error.
  EXPECT_TRUE(answerer.boxes.empty());
  // The file must end with TI-Text's closing 'q' line.
  EXPECT_EQ(ReadWholeFile(file).substr(ReadWholeFile(file).size() - 2), "q\n");
  DiagLog log;
  // A fresh HostBSL holds the built-in image, and the exported file must load back to the same
  // text and every vector.
  HostBSL built_in(&log);
  HostBSL loaded(&log);
  ASSERT_EQ(BSLLoadTIFile(&loaded, file.c_str()), 1);
  EXPECT_STREQ(loaded.image_text, built_in.image_text);
  for (int v = 0; v < kVectorCount; ++v) EXPECT_EQ(loaded.vectors[v], built_in.vectors[v]) << v;
  // The window's own loader also takes the exported file and returns 1.
  EXPECT_EQ(window->LoadFirmwareFile(file), 1);
}

TEST_F(CommandsTest, HiddenDumpEntryAnswersItsShortcut) {
  ports.ports = {{"ttyUSB0", "ttyUSB0"}};
  Open();
  // The shortcut reaches the window only while it is the active window.
  QApplication::setActiveWindow(window.get());
  const std::string file = dir.File("dump.txt");
  QString title;
  answerer.on_file_dialog = [&](QFileDialog* dialog) {
    title = dialog->windowTitle();
    EXPECT_EQ(dialog->defaultSuffix(), "txt");
    EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptSave);
    dialog->selectFile(QString::fromStdString(file));
    static_cast<QDialog*>(dialog)->accept();  // through the public slot
    return true;
  };
  // Ctrl+Alt+D reaches the dump entry, which has no visible menu item.
  QTest::keyClick(window.get(), Qt::Key_D, Qt::ControlModifier | Qt::AltModifier);
  EXPECT_EQ(title, "Save Firmware Image");
  // A TI-Text file starts with an '@' address line.
  EXPECT_EQ(ReadWholeFile(file).rfind("@", 0), 0u);  // a TI-Text file
  EXPECT_TRUE(answerer.boxes.empty());
}

TEST_F(CommandsTest, DumpIsNotWrittenIntoANamedPipe) {
  ports.ports = {{"ttyUSB0", "ttyUSB0"}};
  Open({"-factory"});
  // Held open at both ends with room for the whole image, so that a dump that
  // wrote anyway would not wait for a reader.
  const std::string pipe = dir.File("pipe.txt");
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  // Opening a FIFO read-write does not block on Linux, because this one descriptor is both reader
  // and writer.
  const int pipe_fd = open(pipe.c_str(), O_RDWR | O_NONBLOCK);
  ASSERT_GE(pipe_fd, 0);
  // F_SETPIPE_SZ asks for a 1 MiB pipe buffer.
  fcntl(pipe_fd, F_SETPIPE_SZ, 1 << 20);
  answerer.on_file_dialog = [&](QFileDialog* dialog) {
    dialog->selectFile(QString::fromStdString(pipe));
    static_cast<QDialog*>(dialog)->done(QDialog::Accepted);
    return true;
  };
  // Triggered by object name this time, not by key.
  window->findChild<QAction*>("DumpFirmwareImageKey")->trigger();
  ASSERT_TRUE(WaitUntil([&] { return !answerer.boxes.empty(); }));
  EXPECT_EQ(answerer.boxes[0].text,
            "The file \"pipe.txt\" is not a regular file (a named pipe, a device or a folder).\n"
            "Please choose another file to save the firmware image to.");
  char byte = 0;
  // O_NONBLOCK makes read on the empty pipe return -1 instead of waiting.
  EXPECT_EQ(read(pipe_fd, &byte, 1), -1);  // nothing was written
  close(pipe_fd);
}

TEST_F(CommandsTest, FirmwareFileForAnotherKindRetargetsAllButTheCaption) {
  ports.ports = {{"ttyUSB0", "ttyUSB0"}};
  Open({"-rep"});
  DeviceInfo thermik;
  LookupDeviceKind(7, 0, &thermik);
  const std::string name = thermik.kind_name.c_str();
  // The file holds the Pumatic 1.06 image, but its name, kind 7's model code then '-2-01', is what
  // leads the window to kind 7 and version 201.
  const std::string file = dir.File(std::string(DeviceKindModelCode(7)) + "-2-01.txt");
  WriteWholeFile(file, ReadWholeFile(HALV_SOURCE_DIR "/tools/image/pumatic-1.06.txt"));

  ASSERT_EQ(window->LoadFirmwareFile(file), 1);
  // The caption and updater name stay with the Pumatic build, while the device name and labels
  // switch to kind 7's name.
  EXPECT_EQ(window->windowTitle(), "Pumatic Firmware Updater");
  EXPECT_EQ(window->Updater()->settings.device_name, name);
  EXPECT_EQ(window->Updater()->settings.UpdaterName(), "Pumatic Firmware Updater");
  EXPECT_EQ(window->Updater()->settings.updater_firmware_version, 201u);
  EXPECT_EQ(LabelText("userText1").toStdString(), "This utility updates " + name + " firmware to");
  EXPECT_EQ(LabelText("commLabel").toStdString(), "Connect to " + name + " with Comm Port");
  EXPECT_EQ(LabelText("lblConnect").toStdString(), "Connect " + name + " to computer comm port.");
  EXPECT_EQ(LabelText("userText2").toStdString(), window->Host()->image_name.c_str());
  EXPECT_TRUE(Find<QPushButton>("btnStart")->isEnabled());
  EXPECT_TRUE(answerer.boxes.empty());
}

TEST_F(CommandsTest, BadFirmwareFilesShowTheirFileErrorAndKeepTheImage) {
  ports.ports = {{"ttyUSB0", "ttyUSB0"}};
  Open({"-factory"});
  const std::string bad = dir.File("bad.txt");
  // '@zz' is not a valid address line, so the file fails to parse.
  WriteWholeFile(bad, "@zz\nnot a firmware file\n");
  const std::string missing = dir.File("missing.txt");
  // A named pipe: held open at both ends here, so that a load that opened it
  // anyway would find it empty instead of waiting for a writer for ever.
  const std::string pipe = dir.File("pipe.txt");
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  const int pipe_fd = open(pipe.c_str(), O_RDWR | O_NONBLOCK);
  ASSERT_GE(pipe_fd, 0);
  const std::string folder = dir.File("folder.txt");
  std::filesystem::create_directory(folder);
  struct Case {
    std::string path;
    std::string text;
  };
  // The shared tail for the pipe, /dev/zero and the folder, each of which is refused before being
  // read.
  const std::string not_regular =
      "\" is not a regular file (a named pipe, a device or a folder).\n"
      "Please choose a new firmware file to open.";
  const Case cases[] = {
      {bad,
       "The file \"bad.txt\" is not a valid firmware file.\n"
       "Please choose a new firmware file to open."},
      {missing,
       "The Pumatic Firmware Updater could not opening \"missing.txt\".\nPlease try "
       "again.\nError "},
      {pipe, "The file \"pipe.txt" + not_regular},
      {"/dev/zero", "The file \"zero" + not_regular},
      {folder, "The file \"folder.txt" + not_regular},
  };
  for (const Case& c : cases) {
    answerer.boxes.clear();
    // A negative return marks failure; after each case the held Pumatic 1.06 image and device name
    // must be unchanged.
    EXPECT_LT(window->LoadFirmwareFile(c.path), 0) << c.path;
    ASSERT_EQ(answerer.boxes.size(), 1u) << c.path;
    EXPECT_EQ(answerer.boxes[0].caption, "File Error");
    EXPECT_EQ(answerer.boxes[0].icon, QMessageBox::Critical);
    // Only a prefix is compared, since the missing-file text goes on after 'Error '.
    EXPECT_EQ(answerer.boxes[0].text.substr(0, c.text.size()), c.text);
    EXPECT_EQ(LabelText("userText2"), "Pumatic 1.06");
    EXPECT_EQ(window->Updater()->settings.device_name, "Pumatic");
  }
  close(pipe_fd);
  // The pipe's refusal is logged with its full path.
  EXPECT_NE(ErrorLog().find("OpenFirmwareFile: " + pipe + " is not a regular file: refused"),
            std::string::npos);
}

TEST_F(CommandsTest, WebEntriesReachTheWebLayer) {
  ports.ports = {{"ttyUSB0", "ttyUSB0"}};
  Open();
  // The quiet check after start-up says nothing when the server is not there.
  ASSERT_TRUE(WaitUntil([&] { return !Find<QTimer>("tWebCheck")->isActive(); }));
  QTest::qWait(50);
  EXPECT_TRUE(answerer.boxes.empty());
  // Chosen from the menu, the same failure shows a box before trigger returns, so the count is
  // checked without waiting.
  Entry("CheckNewerFirmware1")->trigger();
  ASSERT_EQ(answerer.boxes.size(), 1u);
  EXPECT_EQ(answerer.boxes[0].caption, "Version Check Error");
  Entry("SendFeedback1")->trigger();
  ASSERT_EQ(answerer.boxes.size(), 2u);
  EXPECT_EQ(answerer.boxes[1].caption, "Internet Access Error");
}

}  // namespace
}  // namespace halv::test
