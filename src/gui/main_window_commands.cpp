// The window's commands: the update run and its guards, the menu toggles,
// the firmware file, the image dump, help, about and the start-up notices.
#include <QAction>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "app/compat_checks.h"
#include "app/error_report.h"
#include "app/firmware_export.h"
#include "app/firmware_file.h"
#include "app/instrument_updater.h"
#include "bsl/host_bsl.h"
#include "bsl/ti_text.h"
#include "gui/build_version.h"
#include "gui/guidance_texts.h"
#include "gui/main_window.h"
#include "gui/message_boxes.h"
#include "gui/qt_event_pump.h"
#include "protocol/device_kinds.h"

namespace halv::gui {
namespace {

constexpr const char* kWindowTag = "HalvBSL frmMain";

}  // namespace

void TfrmMain::btnStartClick() {
  // A run started from the menu leaves Start enabled; a press then must not
  // start a second run inside the first.
  if (RunBusy()) {
    LogMessage(&log_, kLogNote, kWindowTag, "Start pressed during a run: ignored");
    return;
  }
  if (WebRefusesStart()) return;
  btnStart->setEnabled(false);
  btnClose->setEnabled(false);
  UpdateFirmware1->setEnabled(false);
  timerStart.start();
}

void TfrmMain::UpdateFirmware1Click() {
  if (RunBusy() || WebRefusesStart()) return;
  timerStart.start();
  UpdateFirmware1->setEnabled(false);
}

void TfrmMain::timerStartTimer() {
  timerStart.stop();
  if (RunSettings() == nullptr || RunBusy()) return;  // the engine refuses a run inside a run
  cbCommPort->setEnabled(false);
  // The image must not change under the loader while it is programmed.
  OpenFirmwareFile1->setEnabled(false);
  // A web request waits for the server in a loop of its own, under which the
  // run would wait too: the feedback window and the version check are not
  // offered until the run is over.
  SendFeedback1->setEnabled(false);
  CheckNewerFirmware1->setEnabled(false);

  UpdateSettings& settings = *RunSettings();
  settings.port_name = remembered_port_;
  settings.port_display_text = cbCommPort->currentText().toStdString();
  settings.replace_serial_number = PromptforSerialNumber1->isChecked();
  settings.new_serial_number = newSNstr->text().toStdString();
  settings.dont_erase_data = DontEraseData1->isChecked();

  QtEventPump pump;
  ScopedEventPump keep_alive(&pump);
  run_on_stack_ = true;
  try {
    RunUpdate();
  } catch (...) {
    // The exception box reports it; the window is given back to the user and
    // may be closed, since no run is left to guard.
    run_on_stack_ = false;
    FinishRun();
    SetBusyCursor(false);
    throw;
  }
  run_on_stack_ = false;
  FinishRun();
}

void TfrmMain::FinishRun() {
  btnStart->setEnabled(true);
  btnStart->setDefault(false);
  btnClose->setEnabled(true);
  btnClose->setDefault(true);
  UpdateFirmware1->setEnabled(true);
  OpenFirmwareFile1->setEnabled(switches_.file_opening);
  SendFeedback1->setEnabled(true);
  CheckNewerFirmware1->setEnabled(true);
  // The check mark goes, the option stays; the emptied box means the next
  // run restores the saved serial number.
  PromptforSerialNumber1->setChecked(false);
  newSNstr->clear();
  newSNstr->hide();
  newSN->hide();
  cbCommPort->setEnabled(true);
}

void TfrmMain::ForceFindAllCommPorts1Click() {
  find_all_comms_ = ForceFindAllCommPorts1->isChecked();
}

void TfrmMain::PromptforSerialNumber1Click() {
  const bool on = PromptforSerialNumber1->isChecked();
  if (UpdateSettings* settings = RunSettings()) settings->replace_serial_number = on;
  newSN->setVisible(on);
  newSNstr->setVisible(on);
  if (on) newSNstr->setFocus();
}

void TfrmMain::DontEraseData1Click() {
  if (UpdateSettings* settings = RunSettings()) {
    settings->dont_erase_data = DontEraseData1->isChecked();
  }
}

void TfrmMain::OpenFirmwareFile1Click() {
  if (RunBusy() || RunSettings() == nullptr) return;
  QFileDialog dialog(this, "Please select a firmware file", QDir::currentPath(),
                     "Firmware File (*.txt);;Any File (*)");
  dialog.setObjectName("OpenDialog1");
  dialog.setOption(QFileDialog::DontUseNativeDialog, true);
  dialog.setFileMode(QFileDialog::ExistingFile);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setDefaultSuffix("txt");
  dialog.setSizeGripEnabled(true);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
  LoadFirmwareFile(dialog.selectedFiles().first().toStdString());
}

int32_t TfrmMain::LoadFirmwareFile(const std::string& path) {
  UpdateSettings* settings = RunSettings();
  if (settings == nullptr || RunBusy()) return kBslRefused;
  const int32_t rc = OpenFirmwareFile(this, &log_, host_.get(), settings, path, setup_.build_kind);
  if (rc < 0) return rc;
  userText2->setText(host_->image_name.c_str());
  SetDeviceLabels(settings->device_name);
  btnStart->setEnabled(true);
  UpdateFirmware1->setEnabled(true);
  return rc;
}

// The file a save dialog picked, or "" when the user cancelled or picked
// something that is not a regular file (refused with its message: writing to
// a pipe or device would freeze the window).
std::string TfrmMain::AskFileToSave(const char* title, const char* dialog_name,
                                    const char* purpose) {
  QFileDialog dialog(this, title, QDir::currentPath(), "Firmware File (*.txt);;Any File (*)");
  dialog.setObjectName(dialog_name);
  dialog.setOption(QFileDialog::DontUseNativeDialog, true);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setDefaultSuffix("txt");
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
  const std::string path = dialog.selectedFiles().first().toStdString();
  if (!IsOtherThanRegularFile(path)) return path;
  LogMessage(&log_, kLogError, kWindowTag, "%s: %s is not a regular file: refused", title,
             path.c_str());
  const std::string file_name = QFileInfo(dialog.selectedFiles().first()).fileName().toStdString();
  ShowErrorMessage(
      this, &log_,
      NotARegularFileText(file_name) + "Please choose another file to " + purpose + ".", "Error",
      kMessageWarning);
  return {};
}

void TfrmMain::DumpFirmwareImage1Click() {
  if (RunBusy() || host_ == nullptr) return;
  const std::string path =
      AskFileToSave("Save Firmware Image", "SaveDialog1", "save the firmware image to");
  if (path.empty()) return;
  const int32_t rc = BSLWriteTIFile(host_.get(), path.c_str());
  if (rc < 0) {
    ShowErrorMessage(this, &log_, "Error saving firmware image: " + std::to_string(rc), "Error",
                     kMessageWarning);
  }
}

void TfrmMain::ExportFirmwareFile1Click() {
  if (RunBusy() || host_ == nullptr) return;
  const std::string path =
      AskFileToSave("Export Firmware File", "ExportDialog1", "export the firmware to");
  if (path.empty()) return;
  const int32_t rc = ExportTIText(*host_, path, &log_);
  if (rc < 0) {
    ShowErrorMessage(this, &log_, "Error exporting the firmware: " + std::to_string(rc), "Error",
                     kMessageWarning);
  }
}

// Help and About may be opened during a run and left open: they must not
// hold it.
void TfrmMain::Help2Click() {
  if (RunSettings() == nullptr) return;
  OpenBoxBesideRun(&help_box_, kMessageBoxName,
                   HelpText(UpdaterName(), DeviceName(), WarnsBeforeErasing(setup_.build_kind)),
                   kHelpCaption, kMessageCustom, true);
}

void TfrmMain::About1Click() {
  if (RunSettings() == nullptr) return;
  OpenBoxBesideRun(&about_box_, kMessageBoxName, AboutText(kFileVersion),
                   AboutCaption(DeviceName()), kMessageInformation, true);
}

void TfrmMain::timerEraseWarnTimer() {
  timerEraseWarn.stop();
  ShowErrorMessage(this, &log_, EraseWarningText(UpdaterName(), DeviceName()), kEraseWarningCaption,
                   kMessageWarning);
  tWebCheck.start();
}

void TfrmMain::timerConstructorErrorsTimer() {
  timerConstructorErrors.stop();
  if (RunSettings() == nullptr) return;
  // Shows and logs the error; the window then closes, which ends the program.
  ReportConstructionError(this, &log_, *RunSettings(), host_->construction_error);
  close();
}

}  // namespace halv::gui
