// What the window does when it is first shown, the port list, and what it
// keeps when it closes.
#include <QAction>
#include <QCoreApplication>
#include <QLabel>
#include <QPushButton>

#include "app/app_paths.h"
#include "app/firmware_file.h"
#include "app/instrument_updater.h"
#include "app/sensor_updater.h"
#include "bsl/host_bsl.h"
#include "gui/guidance_texts.h"
#include "gui/main_window.h"
#include "gui/remembered_settings.h"
#include "protocol/device_kinds.h"
#include "protocol/instrument.h"

namespace halv::gui {
namespace {

constexpr const char* kWindowTag = "HalvBSL frmMain";
// This placeholder is listed when no port is found. Its index is never below port_count_, so
// cbCommPortChange maps it to an empty port name.
constexpr const char* kNoPorts = "No Comm Ports Found";

void SetLabel(QLabel* label, const std::string& text) {
  label->setText(QString::fromStdString(text));
  // Wrapping labels such as userText2 keep the fixed size they were given when built.
  if (!label->wordWrap()) label->adjustSize();
}

}  // namespace

void TfrmMain::FormShow() {
  // The build's kind names the window (the sensor build: its sensor type);
  // the version check path follows the kind (the web layer looks it up when
  // it checks).
  const std::string device = StartUpDeviceName();
  const std::string caption = device + " Firmware Updater";
  setWindowTitle(QString::fromStdString(caption));
  About1->setText(QString::fromStdString("About " + device + " Firmware Updater"));

  // The command-line switches decide which hidden entries FormShow reveals below.
  switches_ = ParseCommandSwitches(setup_.arguments);
  if (switches_.file_opening) OpenFirmwareFile1->setEnabled(true);
  ExportFirmwareFile1->setVisible(switches_.file_opening);
  if (switches_.factory_mode) {
    PromptforSerialNumber1->setVisible(true);
    DontEraseData1->setVisible(true);
    if (setup_.sensor_build) sensor_types_->Show();
  }

  const RememberedSettings remembered = ReadRememberedSettings();
  find_all_comms_ = remembered.find_all_comms;
  ForceFindAllCommPorts1->setChecked(find_all_comms_);
  // Verbose logging is checked whatever was remembered.
  VerboseErrorFile1->setChecked(true);
  saved_port_known_ = remembered.has_comm_port;
  // With no saved port, remembered_port_ is empty and FillPortListAtStartUp falls back to the
  // first port found.
  remembered_port_ = remembered.has_comm_port ? remembered.comm_port : std::string();

  // When setup_ gives no program folder, the executable's folder is used.
  const std::string program_folder = setup_.program_folder.empty()
                                         ? QCoreApplication::applicationDirPath().toStdString()
                                         : setup_.program_folder;
  const std::string folder = ApplicationDataFolder(program_folder);
  // The log is set up before the connection, host and updater, which are all handed &log_.
  CreateDiagLog(&log_, ErrorLogPath(folder, caption).c_str(), kLogProgress, false);
  connection_ = std::make_unique<InstrumentConnection>(&log_);
  host_ = std::make_unique<HostBSL>(&log_);
  // The sensor build updates the sensor through the reader; the other build
  // updates the instrument on the port.
  if (setup_.sensor_build) {
    sensor_updater_ = std::make_unique<SensorUpdater>(this, &log_, connection_.get(), host_.get());
  } else {
    updater_ = std::make_unique<InstrumentUpdater>(this, &log_, connection_.get(), host_.get());
  }
  // A lister supplied through setup_ is kept; the system lister is used only when none was given.
  if (!setup_.port_lister) setup_.port_lister = SystemPortLister(&log_);
  CreateFeedbackWindow();

  // The port list is filled only after the lister exists.
  FillPortListAtStartUp();

  UpdateSettings& settings = *RunSettings();
  settings.device_name = device;
  settings.window_caption = caption;
  settings.factory_mode = switches_.factory_mode;
  settings.rep_mode = switches_.rep_mode;
  settings.app_data_folder = folder;
  settings.updater_firmware_version = host_->image_version;
  // The version and the progress step are taken from the image the host holds at this point.
  settings.progress_step = ProgressStep(host_->image_length);
  SetLabel(userText2, host_->image_name.c_str());
  SetDeviceLabels(device);
  if (setup_.sensor_build) SelectSensorType(setup_.sensor_type);

  // When the erase warning is due, the version check waits: the warning's timer handler starts
  // tWebCheck after its box is closed. Otherwise the check starts on its own after 500 ms.
  if (WarnsBeforeErasing(setup_.build_kind) && !switches_.file_opening && !switches_.factory_mode) {
    timerEraseWarn.start();
  } else {
    tWebCheck.start();
  }
  // A negative construction error is reported 100 ms later, and the window then closes.
  if (host_->construction_error < 0) timerConstructorErrors.start();
  LogMessage(&log_, kLogNote, kWindowTag, "%s started with %d ports listed", caption.c_str(),
             port_count_);
}

std::string TfrmMain::StartUpDeviceName() const {
  if (setup_.sensor_build) {
    FixedText<35> name;
    SensorTypeName(setup_.sensor_type, &name);
    return name.c_str();
  }
  DeviceInfo kind;
  LookupDeviceKind(setup_.build_kind, 0, &kind);
  return kind.kind_name.c_str();
}

void TfrmMain::SetDeviceLabels(const std::string& device) {
  SetLabel(userText1, "This utility updates " + device + " firmware to");
  // The sensor build's user connects the reader; the sensor hangs on it.
  const std::string connected = setup_.sensor_build ? "Handix and Digital Sensor" : device;
  const std::string connect = setup_.sensor_build ? "Handix" : device;
  SetLabel(commLabel, "Connect to " + connected + " with Comm Port");
  SetLabel(lblConnect, "Connect " + connect + " to computer comm port.");
}

int32_t TfrmMain::ListPorts(int32_t* count) {
  ports_ = {};
  *count = 0;
  const int32_t rc = setup_.port_lister(find_all_comms_, ports_.data(), kMaxPortEntries, count);
  // A count outside 0..kMaxPortEntries, such as -1, becomes 0, so the loops never index past
  // ports_.
  if (*count < 0 || *count > kMaxPortEntries) *count = 0;
  if (rc < 0) LogMessage(&log_, kLogError, kWindowTag, "Listing the comm ports failed (%d)", rc);
  return rc;
}

void TfrmMain::FillPortListAtStartUp() {
  cbCommPort->clear();
  int32_t count = 0;
  // At start-up only a negative return empties the list.
  if (ListPorts(&count) < 0) count = 0;
  port_count_ = count;
  for (int32_t i = 0; i < count; ++i) cbCommPort->addItem(ports_[i].display_text.c_str());
  // With no ports, the remembered port is cleared (FormClose then saves it empty) and Start stays
  // disabled until a real port is chosen.
  if (count == 0) {
    cbCommPort->addItem(kNoPorts);
    remembered_port_.clear();
    selected_port_index_ = 0;
    btnStart->setEnabled(false);
    return;
  }
  selected_port_index_ = 0;
  // Example: with COM3 saved and COM1, COM3 listed, index 1 is chosen. If COM3 is not listed,
  // index 0 is used and remembered_port_ becomes COM1's name.
  if (saved_port_known_) {
    for (int32_t i = 0; i < count; ++i) {
      if (remembered_port_ == ports_[i].port_name.c_str()) {
        selected_port_index_ = i;
        break;
      }
    }
  }
  cbCommPort->setCurrentIndex(selected_port_index_);
  remembered_port_ = ports_[selected_port_index_].port_name.c_str();
}

void TfrmMain::cbCommPortDropDown() {
  cbCommPort->clear();
  int32_t count = 0;
  // At a drop-down, any return below 1, zero included, leaves only the placeholder in the list.
  if (ListPorts(&count) < 1) count = 0;
  port_count_ = count;
  if (count == 0) {
    cbCommPort->addItem(kNoPorts);
    return;
  }
  for (int32_t i = 0; i < count; ++i) cbCommPort->addItem(ports_[i].display_text.c_str());
  // The previous index is kept if it is still in the list, otherwise the first entry is shown.
  // remembered_port_ does not change here, only in cbCommPortChange.
  cbCommPort->setCurrentIndex(selected_port_index_ < cbCommPort->count() ? selected_port_index_
                                                                         : 0);
}

void TfrmMain::cbCommPortChange(int index) {
  // -1 is the combo box's value for no item.
  if (index < 0) return;
  selected_port_index_ = index;
  // "No Comm Ports Found" stands for no port at all.
  remembered_port_ = index < port_count_ ? ports_[index].port_name.c_str() : "";
  // Choosing the placeholder does not enable Start.
  if (!remembered_port_.empty()) btnStart->setEnabled(true);
}

void TfrmMain::FormClose() {
  RememberedSettings remembered;
  remembered.find_all_comms = find_all_comms_;
  remembered.comm_port = remembered_port_;
  // Verbose logging is always saved as on, and a failed save is only logged.
  remembered.verbose_log = true;
  std::string error;
  if (!WriteRememberedSettings(remembered, &error)) {
    LogMessage(&log_, kLogError, kWindowTag, "Could not save the remembered settings: %s",
               error.c_str());
  }
}

}  // namespace halv::gui
