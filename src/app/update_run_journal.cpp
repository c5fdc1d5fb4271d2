// The update run's settings journal: which file a run writes, and whether it
// writes back the settings an earlier, unfinished update left instead of
// capturing the instrument again.
#include <cstring>
#include <vector>

#include "app/app_paths.h"
#include "app/error_report.h"
#include "app/messages.h"
#include "app/update_run.h"
#include "logger/setting_commands.h"
#include "protocol/instrument.h"
#include "sdi12/sdi_sensor.h"

namespace halv {
namespace {

// The tag under which every journal decision of a run is logged, kept the same as the tag used in
// update_run.cpp.
constexpr const char* kHostTag = "HalvBSL Host";
// Shown as soon as a kept file is taken, and again by RestoreStatus whenever writing_back_ is set.
constexpr const char* kWritingBackStatus =
    "Writing back the settings of an earlier, unfinished update...";
constexpr const char* kChooseCaption = "Choose Settings File";
constexpr const char* kKeptCaption = "Settings Kept";
// The serial number is asked for at most three times, each answer awaited up to 2000 ms; the reply
// buffer holds 15 characters plus the terminator.
constexpr int kSerialTries = 3;
constexpr uint32_t kSerialWaitMs = 2000;
constexpr size_t kSerialChars = 15;

// A readable name for a device kind in messages and kept file names; "device" when the lookup
// yields no name.
std::string KindName(int kind) {
  DeviceInfo info;
  LookupDeviceKind(kind, 0, &info);
  return info.kind_name.empty() ? std::string("device") : std::string(info.kind_name.c_str());
}

// One line per file, with its serial number only when the journal recorded one.
std::string FileList(const std::vector<JournalRecord>& records) {
  std::string list;
  for (const JournalRecord& r : records) {
    list += r.path + (r.serial.empty() ? "" : "  (serial number " + r.serial + ")") + "\n";
  }
  return list;
}

// Shown, through ChooseSettingsFile, when more than one file could belong to an instrument that
// lost its serial number; it names the files and the command line's way to pick one.
std::string UndecidedText(const std::string& updater, const std::string& device,
                          const std::vector<JournalRecord>& files) {
  return "Your " + device +
         " reports no serial number: it lost its settings in an update that did not finish.\n"
         "More than one unfinished update left settings that could be its own:\n\n" +
         FileList(files) + "\nThe " + updater +
         " will not guess which. Please choose the settings file of this " + device +
         " and start the update again\n(halvbsl-cli: update --settings-file FILE).";
}

// The serial number goes into the text only when the kept file recorded one, so an empty serial
// reads as just the kind's name.
std::string KeptText(const JournalRecord& record, const std::string& kind_name,
                     const std::string& kept_as) {
  const std::string whose =
      record.serial.empty() ? kind_name : kind_name + " (serial number " + record.serial + ")";
  return "The settings an earlier, unfinished update saved belong to another " + whose +
         ".\nThey are kept in the file\n\n" + kept_as + "\n\nTo write them back, connect that " +
         kind_name + " and start the update again.";
}

std::string UnusableText(const std::string& path, const std::string& why) {
  return "The settings file\n\n" + path + "\n\ncannot be written back: " + why + ".";
}

}  // namespace

// Where the captured serial number lives depends on the kind: the logger's settings, the digital
// sensor's SDI record (empty when there is none), or otherwise the captured instrument data.
std::string UpdateRun::CapturedSerialNumber() const {
  const int kind = connection_->device_kind;
  if (IsLoggerKind(kind)) return connection_->settings.serial_number.c_str();
  if (kind == kKindDigitalSensor) {
    return connection_->sdi != nullptr ? connection_->sdi->serial_number.c_str() : "";
  }
  return connection_->captured.sn.c_str();
}

// Logger kinds are asked once with SNCommand; other kinds up to three times with "get -sn".
// *answered stays false unless some reply came back.
std::string UpdateRun::AskSerialNumber(bool* answered) {
  *answered = false;
  if (IsLoggerKind(device_.kind)) {
    FixedText<16> sn;
    // A failed or empty read is taken as no answer at all, not as a missing serial number.
    if (SNCommand(ConnectionLink(connection_), &sn, kRead) <= 0) return std::string();
    *answered = true;
    return sn.c_str();
  }
  for (int attempt = 0; attempt < kSerialTries; ++attempt) {
    char sn[kSerialChars + 1] = {};
    const int32_t rc = GetValueString(connection_, "get -sn", kSerialWaitMs, sn, kSerialChars);
    // An empty answer, an error or the "OK" of a device never initialised:
    // it has no serial number to tell.
    if (rc == kProtocolBadReply) {
      *answered = true;
      return std::string();
    }
    // Timeouts and other failures are tried again and never count as an answer; three of them end
    // with an empty serial and *answered false.
    if (rc <= 0) continue;
    *answered = true;
    // Replies that carry no serial number are answers all the same, so the instrument counts as
    // having lost its settings.
    if (strcmp(sn, "OK") == 0 || strcmp(sn, "ERROR") == 0 || strcmp(sn, "?") == 0) {
      return std::string();
    }
    return sn;
  }
  return std::string();
}

// OpenOwn may hand out a "-2" or later name when another run holds the plain file. settings_path_
// therefore takes the path actually opened, which the capture, the journal lines and the finish
// all use.
int32_t UpdateRun::OpenSettingsJournal() {
  const std::string path = journal_.OpenOwn(settings.app_data_folder, DeviceName());
  if (path.empty()) {
    LogMessage(log_, kLogError, kHostTag, "No settings file of %s could be had in %s",
               DeviceName().c_str(), settings.app_data_folder.c_str());
    return Fail(UpdateFailure::kSettings, kProtocolAccessDenied,
                msg::SettingsNotRetrieved(Updater(), DeviceName()), msg::kSettingsError);
  }
  settings_path_ = path;
  return 1;
}

// A failed append is only logged; the capture and the update go on.
void UpdateRun::RecordCapture(const std::string& serial, uint32_t firmware) {
  const int32_t rc = AppendJournal(settings_path_, device_.kind, serial, firmware);
  if (rc < 0) {
    LogMessage(log_, kLogError, kHostTag, "Could not record whose settings %s holds (%d)",
               settings_path_.c_str(), rc);
  }
}

// Called from EraseAndProgram right before the first erase; a failed write is only logged and
// programming goes on.
void UpdateRun::MarkProgramming() {
  if (journal_.OwnPath().empty()) return;  // nothing captured: a kind without settings
  const int32_t rc = MarkProgrammingStarted(journal_.OwnPath());
  if (rc < 0) {
    LogMessage(log_, kLogError, kHostTag, "Could not note in %s that programming started (%d)",
               journal_.OwnPath().c_str(), rc);
  }
}

// Which status line the restore shows: the write-back text when the settings come from an earlier
// update's file, the usual restore text otherwise.
const char* UpdateRun::RestoreStatus() const {
  return writing_back_ ? kWritingBackStatus : msg::kRestoringSettings;
}

// Either the user named a file, or the unfinished files are sorted into the same instrument's,
// those that could be a lost instrument's, and others'. One same file, or exactly one lost file,
// is written back; several lost files go to the user; files of others are renamed to say whose
// they are.
int32_t UpdateRun::ChooseEarlierSettings(
    const std::function<std::string(bool* answered)>& serial_now, uint32_t firmware_now,
    bool* write_back) {
  *write_back = false;
  const int kind = device_.kind;
  const std::string folder = settings.app_data_folder;
  // The instrument's serial number, asked once and only when a file needs it;
  // a loader that listens cannot be asked, and counts as having lost them.
  bool asked = false;
  bool answered = true;
  std::string serial;
  // The first call asks the instrument; every later judgement reuses that answer and serial
  // number.
  auto judge = [&](const JournalRecord& record) {
    if (!asked && serial_now) serial = serial_now(&answered);
    asked = true;
    return JudgeInstrument(record, kind, serial, firmware_now, host_->image_version);
  };
  // False only when Adopt refuses the file; the caller then tries the next choice.
  auto take = [&](const JournalRecord& record) {
    if (!journal_.Adopt(record.path)) return false;
    settings_path_ = record.path;
    connection_->settings_saved = 0;  // the restore reads the file
    writing_back_ = true;
    *write_back = true;
    Status(kWritingBackStatus);
    LogMessage(log_, kLogError, kHostTag,
               "Writing back the settings of an earlier, unfinished update from %s "
               "(serial number \"%s\"), in place of a new capture",
               record.path.c_str(), record.serial.c_str());
    return true;
  };

  std::string chosen = settings.settings_file;
  if (chosen.empty()) {
    // A loader that listens may have been started by a run that failed
    // before its first erase: its file counts too.
    journal_.FindUnfinished(folder, DeviceName(), kind, !serial_now);
    std::vector<JournalRecord> same;
    std::vector<JournalRecord> lost;
    std::vector<JournalRecord> other;
    // An unanswered question fails on the first record, before any file is sorted, renamed or
    // adopted.
    for (const JournalRecord& record : journal_.Unfinished()) {
      const Whose whose = judge(record);
      if (!answered) {
        return Fail(UpdateFailure::kSettings, kProtocolNothingListening,
                    msg::SettingsNotRetrieved(Updater(), DeviceName()), msg::kSettingsError);
      }
      (whose == Whose::kSame           ? same
       : whose == Whose::kLostSettings ? lost
                                       : other)
          .push_back(record);
    }
    // FindUnfinished orders the files newest first, so the newest file of this same instrument
    // wins.
    if (!same.empty() && take(same.front())) return 1;
    if (lost.size() == 1 && take(lost.front())) return 1;
    // The run never guesses. The default window only shows the message and returns empty; Fail is
    // then given no text, so no second box appears.
    if (lost.size() > 1) {
      LogMessage(log_, kLogError, kHostTag,
                 "%d unfinished settings files could be this %s's: not guessing",
                 static_cast<int>(lost.size()), DeviceName().c_str());
      chosen = window_->ChooseSettingsFile(UndecidedText(Updater(), DeviceName(), lost),
                                           kChooseCaption, folder);
      if (chosen.empty()) return Fail(UpdateFailure::kSettings, kUpdateSettingsUndecided, "", "");
    }
    // Files of other instruments are renamed even when a file is taken above, so they are never
    // overwritten by this run's own file.
    for (const JournalRecord& record : other) {
      const std::string kind_name = KindName(record.kind);
      const std::string kept = journal_.KeepAsWhose(record, folder, DeviceName(), kind_name);
      if (kept.empty()) continue;
      LogMessage(log_, kLogError, kHostTag,
                 "The unfinished settings file %s is another %s's (serial number \"%s\"): kept "
                 "as %s",
                 record.path.c_str(), kind_name.c_str(), record.serial.c_str(), kept.c_str());
      // Only a file that actually got a new name is announced to the user.
      if (kept != record.path) {
        ShowErrorMessage(window_, log_, KeptText(record, kind_name, kept), kKeptCaption,
                         kMessageInformation);
      }
    }
    if (chosen.empty() && !serial_now && same.empty() && lost.empty()) {
      // A listening loader and no journal: the file an earlier build left.
      const std::string earlier = SettingsFilePath(folder, DeviceName());
      if (journal_.Adopt(earlier)) {
        settings_path_ = earlier;
        writing_back_ = true;
      }
    }
    if (chosen.empty()) return 1;
  }

  // A file the user chose: written back unless it is plainly another's.
  JournalRecord record;
  std::string why;
  if (!journal_.HoldChosen(chosen, &record)) {
    why = "it cannot be read, or another update is using it";
  } else if (record.has_journal && record.kind != kind) {
    why = "it holds the settings of a " + KindName(record.kind);
  } else if (record.has_journal && judge(record) == Whose::kOther) {
    why = "it holds the settings of another " + KindName(kind) + " (serial number " +
          record.serial + ")";
  } else if (!answered) {
    return Fail(UpdateFailure::kSettings, kProtocolNothingListening,
                msg::SettingsNotRetrieved(Updater(), DeviceName()), msg::kSettingsError);
  } else if (take(record)) {
    return 1;
  } else {
    why = "another update is using it";
  }
  // Every refusal of a chosen file ends the run with the file's path and the reason it could not
  // be used.
  return Fail(UpdateFailure::kSettings, kUpdateSettingsUndecided, UnusableText(chosen, why),
              msg::kSettingsError);
}

}  // namespace halv
