/*
 * Runs one firmware update of an instrument as a fixed order of steps. It connects (falling back
 * to a loader an earlier run left waiting) and checks the device and its battery. It saves the
 * settings to a file, programs through the loader and reconnects. It then checks the new firmware,
 * restores the settings, sets the time and erases data. Each step returns 1 or a negative code,
 * and Sequence stops at the first negative one; failures go through Fail with the text to show.
 * device_ holds what the latest connect found, and later steps read its flags to decide whether
 * they run.
 */
#include "app/instrument_updater.h"

#include <cstdio>
#include <cstring>

#include "app/app_paths.h"
#include "app/compat_checks.h"
#include "app/error_report.h"
#include "app/messages.h"
#include "logger/logger_link.h"
#include "protocol/instrument.h"
#include "serial/clock.h"

namespace halv {
namespace {

constexpr uint8_t kFirstBaudIndex = 2;  // 9600 baud
constexpr uint32_t kConnectRetries = 3;
constexpr uint32_t kLoaderRetries = 3;
constexpr int kReconnectAttempts = 3;
constexpr uint32_t kReconnectPauseMs = 1500;
constexpr int32_t kLowestBattery = 10;
constexpr uint32_t kLoaderListeningVersion = 999;
constexpr const char* kCalibratedAdc = "50.98";

}  // namespace

InstrumentUpdater::InstrumentUpdater(UpdateWindow* window, DiagLog* log,
                                     InstrumentConnection* connection, HostBSL* host)
    : UpdateRun(window, log, connection, host) {}

void InstrumentUpdater::ReleaseLoader() {
  BSLDisconnect(host_);
}

int32_t InstrumentUpdater::Connect(bool* loader_listening) {
  int32_t rc = DPConnect(connection_, settings.port_name.c_str(), kFirstBaudIndex, kConnectRetries,
                         &device_);
  // Three results (nothing listening, no answer, or a bad reply at 9600 baud) lead to a look for a
  // loader waiting at a faster speed.
  if (rc == kLoggerNothingListening || rc == kLoggerNoAnswer || rc == kProtocolBadReply) {
    rc = LookForFastLoader(rc);
  }
  *loader_listening = rc == kBslAlreadyActive || rc == kBslWaitingForHost;
  if (rc >= 0 || *loader_listening) return 1;
  return FailToConnect(ConnectionFailureText(rc));
}

// A loader that an unfinished update left waiting talks at its own speed. One
// faster than 9600 baud hears nothing the firmware's connection says, and the
// device would stay unreachable for every later run: it is asked at its speed.
int32_t InstrumentUpdater::LookForFastLoader(int32_t connect_result) {
  DeviceInfo kind;
  LookupDeviceKind(host_->image_kind, kLoaderListeningVersion, &kind);
  // The kind is looked up with kLoaderListeningVersion, so loader_baud is the speed a waiting
  // loader uses for this image kind. A speed of 0 or the default means there is nothing faster to
  // try, and the first result stands.
  if (kind.loader_baud == 0 || kind.loader_baud == kDefaultBaud) return connect_result;
  // The firmware connection is closed so the check can open the port at the loader's speed. The
  // loader link is closed again whatever the check finds.
  DPDisconnect(connection_, false);
  const int32_t found = BSLCheck(host_, settings.port_name.c_str(), kind.loader_baud);
  BSLDisconnect(host_);
  if (found != kBslAlreadyActive && found != kBslWaitingForHost) return connect_result;
  LogMessage(log_, kLogNote, "HalvBSL Host",
             "Found the loader of an earlier update waiting at %d baud",
             static_cast<int>(kind.loader_baud));
  return found;
}

std::string InstrumentUpdater::ConnectionFailureText(int32_t rc) const {
  const std::string port_error = PortErrorText(rc);
  // Port-level errors come first. For an unsupported update, the device is named only when both
  // its kind and its version were read; otherwise it is reported as unknown.
  if (!port_error.empty()) return port_error;
  switch (rc) {
    case kLoggerNothingListening:
    case kLoggerNoAnswer:
      return msg::UnableToConnect(Updater(), DeviceName(), Port());
    case kUpdateNotSupported:
      return device_.firmware_version != 0 && device_.kind != 0
                 ? msg::DeviceNotSupported(Updater(), device_.kind_name.c_str(),
                                           device_.firmware_version)
                 : msg::UnknownDevice(Updater(), DeviceName(), Port());
    case -25:
      return msg::UnableToLogIn(Updater(), DeviceName(), Port());
    default:
      return msg::UnableToConnectError(Updater(), DeviceName(), Port(), rc);
  }
}

int32_t InstrumentUpdater::CheckDevice() {
  if (device_.kind != host_->image_kind) {
    std::string text = msg::WrongDevice(Updater(), DeviceName(), device_.kind_name.c_str());
    // A kind other than the image's fails at once outside factory mode. In factory mode the user
    // may override it, and cancelling fails without a message.
    if (!settings.factory_mode) {
      return Fail(UpdateFailure::kWrongDevice, kUpdateWrongDevice, text, msg::kWrongDevice);
    }
    if (!window_->AskOkCancel(text + msg::FactoryOverride(), msg::kWrongDevice)) {
      return Fail(UpdateFailure::kCancelled, kUpdateWrongDevice, "", "");
    }
  }
  if (!device_.supported) {
    return Fail(UpdateFailure::kWrongDevice, kUpdateNotSupported, msg::FirmwareTooOld(DeviceName()),
                msg::kFirmwareTooOld);
  }
  // Firmware newer than the update's asks for confirmation, except in factory mode.
  if (device_.firmware_version > settings.updater_firmware_version && !settings.factory_mode &&
      !window_->AskOkCancel(msg::NewerFirmware(DeviceName()), msg::kNewerFirmware)) {
    return Fail(UpdateFailure::kCancelled, kUpdateCancelled, "", "");
  }
  auto ask_revision = [this](std::string* reply) {
    char text[32] = {};
    // length goes in as the buffer size and comes back as the reply's length; any result below 1
    // counts as no reply.
    uint32_t length = sizeof text;
    uint32_t elapsed = 0;
    const int32_t rc = DeviceCommand(ConnectionLink(connection_), "get -hver\r", '>', 1500, text,
                                     &length, &elapsed);
    if (rc < 1) return false;
    reply->assign(text, length);
    return true;
  };
  // Either check failing stops the update with no text of its own here.
  if (!HardwareRevisionCheck(window_, log_, settings, kHardwareRevisionRule, ask_revision) ||
      !FirmwareVersionCheck(window_, log_, settings, device_)) {
    return Fail(UpdateFailure::kWrongDevice, kUpdateNotSupported, "", "");
  }
  return 1;
}

int32_t InstrumentUpdater::CheckBattery() {
  if (!device_.check_battery) return 1;
  Status(msg::kCheckingBattery);
  int32_t percent = -1;
  const int32_t rc = DPCheckBattery(connection_, &percent);
  // A battery read that fails (rc of 0 or less) does not stop the update; only a successful
  // reading below 10 percent does, so 9 fails and 10 passes.
  if (rc > 0 && percent < kLowestBattery) {
    return Fail(UpdateFailure::kBattery, kUpdateBatteryLow, msg::BatteryTooLow(),
                msg::kBatteriesTooLow);
  }
  return 1;
}

int32_t InstrumentUpdater::SaveSettings() {
  if (!device_.keeps_settings) return 1;
  if (device_.needs_login) {
    const int32_t rc = DPLogin(connection_);
    if (rc < 0) {
      return Fail(UpdateFailure::kSettings, rc, msg::SettingsNotRetrieved(Updater(), DeviceName()),
                  msg::kLoginError);
    }
  }
  bool write_back = false;
  int32_t rc = ChooseEarlierSettings([this](bool* answered) { return AskSerialNumber(answered); },
                                     device_.firmware_version, &write_back);
  // When a settings file of an earlier run is chosen for writing back, or the choice fails, no new
  // capture is made and that result is returned.
  if (rc < 0 || write_back) return rc;
  Status(msg::SavingSettings(DeviceName()));
  // The settings file is opened before the capture so DPSaveInfo writes into settings_path_. The
  // code -35 is let through like success.
  if ((rc = OpenSettingsJournal()) < 0) return rc;
  rc = DPSaveInfo(connection_, settings_path_.c_str());
  if (rc < 0 && rc != -35) {
    return Fail(UpdateFailure::kSettings, rc, msg::SettingsNotRetrieved(Updater(), DeviceName()),
                msg::kSettingsError);
  }
  RecordCapture(CapturedSerialNumber(), device_.firmware_version);
  return 1;
}

int32_t InstrumentUpdater::Program() {
  window_->SetProgress(6);
  Status(msg::kStartingLoader);
  // The loader is started at the device's own loader speed.
  int32_t rc =
      BSLConnect(host_, settings.port_name.c_str(), device_.loader_baud, true, kLoaderRetries);
  // A missing loader and any other connect failure get different messages; on success the work
  // passes to EraseAndProgram.
  if (rc == kBslNoLoader) {
    return Fail(UpdateFailure::kLoader, rc, msg::NoWorkingLoader(DeviceName()),
                msg::kFirmwareLoaderError);
  }
  if (rc < 0) {
    return Fail(UpdateFailure::kLoader, kUpdateLoaderFailed,
                msg::LoaderUnreachable(Updater(), DeviceName()), msg::kFirmwareLoaderError);
  }
  return EraseAndProgram(0);
}

int32_t InstrumentUpdater::Reconnect() {
  BSLDisconnect(host_);
  WaitMs(static_cast<uint32_t>(device_.restart_delay_ms));
  window_->SetProgress(92);
  window_->ProcessEvents();
  int32_t rc = 0;
  // The wait grows with each try: 0 ms after the first, 1500 after the second and 3000 after the
  // third. Three failures therefore add 4.5 s on top of the connect times.
  for (int attempt = 0; attempt < kReconnectAttempts; ++attempt) {
    rc = DPConnect(connection_, settings.port_name.c_str(), kFirstBaudIndex, kConnectRetries,
                   &device_);
    if (rc > 0) break;
    WaitMs(static_cast<uint32_t>(attempt) * kReconnectPauseMs);
  }
  // Nothing identified is no connection either: going on would skip the
  // restore and delete the settings file as after success.
  if (rc == 0) rc = kProtocolBadReply;
  if (rc < 0) {
    return Fail(UpdateFailure::kConnection, rc, msg::DeviceError(Updater(), DeviceName(), rc),
                msg::kConnectionError);
  }
  // A failed login after the update is shown to the user but does not fail the run.
  if (device_.needs_login && DPLogin(connection_) < 0) {
    ShowErrorMessage(window_, log_, msg::LoginAfterUpdateFailed(Updater(), DeviceName()),
                     msg::kLoginError, kMessageError);
  }
  return 1;
}

int32_t InstrumentUpdater::CheckNewFirmware() {
  Advance(2);
  Status(msg::kCheckingFirmware);
  const int32_t rc = DPCheckFirmware(connection_, device_.post_check_argument);
  if (rc < 0) {
    return Fail(UpdateFailure::kFirmwareCheck, rc, msg::FirmwareCorrupt(DeviceName()),
                msg::kFirmwareError);
  }
  return 1;
}

int32_t InstrumentUpdater::RestoreSettings() {
  Advance(2);
  Status(RestoreStatus());
  if (!device_.keeps_settings) return 1;
  // The serial number is replaced only when that is asked for and a new one is given; otherwise
  // nullptr keeps the saved one.
  const bool replace = settings.replace_serial_number && !settings.new_serial_number.empty();
  const int32_t rc = DPRestoreInfo(connection_, settings_path_.c_str(),
                                   replace ? settings.new_serial_number.c_str() : nullptr);
  if (rc >= 0) return 1;
  // Settings that were read but not taken back live on only in the file; a
  // file that could not be read at all holds nothing to come back for.
  restore_failed_ = connection_->settings_saved != 0;
  const std::string updater = Updater();
  // This code shows an extra message first; the failure text below also depends on the code.
  if (rc == -102) {
    ShowErrorMessage(window_, log_, msg::SettingsFileMissing(updater, DeviceName()),
                     msg::kSettingsError, kMessageError);
  }
  std::string text;
  if (rc == -105 || rc == -106) {
    text = msg::SettingsFileUnreadable(updater, DeviceName(), rc);
  } else if (rc == -35) {
    text = msg::SomeSettingsNotRestored(updater, DeviceName());
  } else {
    text = msg::SettingsNotRestored(updater, DeviceName(), rc);
  }
  return Fail(UpdateFailure::kSettings, rc, text, msg::kSettingsError);
}

int32_t InstrumentUpdater::EraseData() {
  Advance(2);
  // Progress moves on even when the erase is skipped because the kind does not erase data or the
  // user chose to keep it.
  if (!device_.erase_data || settings.dont_erase_data) return 1;
  Status(msg::kErasingData);
  const int32_t rc = DPEraseData(connection_);
  if (rc >= 0) return 1;
  const std::string text = rc == -65 ? msg::DataChipErrors(Updater(), DeviceName())
                                     : msg::DataNotErased(Updater(), DeviceName(), rc);
  return Fail(UpdateFailure::kDataErase, rc, text, msg::kDataEraseError);
}

int32_t InstrumentUpdater::Sequence() {
  bool loader_listening = false;
  int32_t rc = Connect(&loader_listening);
  if (rc < 0) return rc;
  Advance(2);
  if (loader_listening) {
    // The loader of an earlier, unfinished update is waiting: program at
    // once and restore from the settings file that update left.
    LookupDeviceKind(host_->image_kind, kLoaderListeningVersion, &device_);
    bool write_back = false;
    if (device_.keeps_settings &&
        (rc = ChooseEarlierSettings(nullptr, kLoaderListeningVersion, &write_back)) < 0) {
      return rc;
    }
  } else {
    if ((rc = CheckDevice()) < 0) return rc;
    if ((rc = CheckBattery()) < 0) return rc;
    Advance(2);
    if ((rc = SaveSettings()) < 0) return rc;
  }
  // The firmware connection is closed before programming so the loader can use the port.
  DPDisconnect(connection_, false);
  if ((rc = Program()) < 0) return rc;
  if ((rc = Reconnect()) < 0) return rc;
  if ((rc = CheckNewFirmware()) < 0) return rc;
  if ((rc = RestoreSettings()) < 0) return rc;
  // The result of setting the time is not checked.
  if (device_.set_time) DPSetTime(connection_);
  if ((rc = EraseData()) < 0) return rc;
  const char* adc = CapturedAdc(connection_);
  // A missing reading, or any reading other than exactly kCalibratedAdc, marks the device for the
  // post-update notice.
  if (adc == nullptr || adc[0] == '\0' || strcmp(adc, kCalibratedAdc) != 0) {
    device_.post_update_notice = 1;
  }
  DPDisconnect(connection_, true);
  return 1;
}

}  // namespace halv
