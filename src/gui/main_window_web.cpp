// The Help menu's web entries and the quiet version check after start-up,
// through the feedback window, which owns the HTTP client and lends it to
// the check.
#include <QCoreApplication>
#include <QLabel>

#include "app/instrument_updater.h"
#include "gui/main_window.h"
#include "protocol/device_kinds.h"
#include "web/feedback_form.h"
#include "web/version_paths.h"
#include "web/web_constants.h"

namespace halv::gui {
namespace {

constexpr const char* kWindowTag = "HalvBSL frmMain";

}  // namespace

void TfrmMain::CreateFeedbackWindow() {
  frmWeb_ = new frmWeb(this);
  frmWeb_->SetDiagLog(&log_);
  frmWeb_->SetUpdateRunningQuery([this] { return RunBusy(); });
}

void TfrmMain::DestroyFeedbackWindow() {
  delete frmWeb_;
  frmWeb_ = nullptr;
}

// A web request waits in its own event loop; inside a run it would hold the
// run (and the device's loader) until the server answered.
bool TfrmMain::WebAllowed(const char* what, bool quiet) {
  if (frmWeb_ == nullptr || RunSettings() == nullptr) return false;
  if (RunBusy()) {
    LogMessage(&log_, kLogNote, kWindowTag, "%s during an update: not started", what);
    return false;
  }
  // The feedback window's HTTP client serves one request at a time; an
  // upload lets the user work this window meanwhile.
  if (frmWeb_->Busy()) {
    const std::string running = frmWeb_->RequestInFlight().toStdString();
    LogMessage(&log_, kLogNote, kWindowTag, "%s while %s runs: not started", what, running.c_str());
    if (!quiet) ShowStatus("Please wait for " + running + " to finish.");
    return false;
  }
  return true;
}

bool TfrmMain::WebRefusesStart() {
  if (frmWeb_ == nullptr || !frmWeb_->Busy()) return false;
  const std::string running = frmWeb_->RequestInFlight().toStdString();
  LogMessage(&log_, kLogNote, kWindowTag, "Start while %s runs: refused", running.c_str());
  ShowStatus("Please wait for " + running + " to finish before starting the update.");
  return true;
}

void TfrmMain::SendFeedbackClick() {
  if (!WebAllowed("Send Feedback")) return;
  FeedbackSetup setup;
  setup.software_name = windowTitle();
  setup.version_line = userText2->text();
  setup.default_recipient = kDefaultFeedbackRecipient;
  setup.log_files[0] = QString::fromStdString(log_.file_name);
  setup.install_folder = QCoreApplication::applicationDirPath();
  frmWeb_->LaunchFeedback(setup, &log_);
}

void TfrmMain::RunVersionCheck(bool quiet) {
  if (!WebAllowed("Version check", quiet)) return;
  frmWeb_->CheckForNewerVersion(RunSettings()->updater_firmware_version,
                                QString::fromStdString(VersionCheckPath()), quiet, windowTitle());
}

void TfrmMain::CheckNewerFirmwareClick() {
  RunVersionCheck(false);
}

void TfrmMain::tWebCheckTimer() {
  tWebCheck.stop();
  RunVersionCheck(true);
}

}  // namespace halv::gui
