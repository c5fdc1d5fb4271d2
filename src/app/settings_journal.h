// The settings file of a run is also the run's journal: after the settings it
// records whose they are (device kind, serial number, firmware version before
// the update) and how far the run got, so that a later run can tell whether
// the instrument in front of it lost its settings to an unfinished update and
// write them back, and never writes one instrument's settings onto another.
//
// Each run holds a lock on the file it writes (and on the kept files it
// looks at) for as long as it runs, so that two runs on two ports never
// share, rename or delete each other's files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace halv {

// The journal's keys, appended after the settings. A reader that does not
// know them skips them; the stage is appended again when it changes, and the
// last line of a key counts.
inline constexpr const char* kJournalKindKey = "HalvRunKind";
inline constexpr const char* kJournalSerialKey = "HalvRunSerial";
inline constexpr const char* kJournalFirmwareKey = "HalvRunFirmware";
inline constexpr const char* kJournalStageKey = "HalvRunStage";
inline constexpr const char* kStageCaptured = "captured";
inline constexpr const char* kStageProgramming = "programming";

enum class JournalStage { kNone, kCaptured, kProgramming };

// What the journal lines of one settings file say.
struct JournalRecord {
  std::string path;
  bool has_journal = false;  // false: a file of an earlier build, or no settings file
  int kind = 0;
  std::string serial;
  uint32_t firmware = 0;
  JournalStage stage = JournalStage::kNone;
  int64_t written = 0;  // the file's time, seconds
  bool Unfinished() const { return has_journal && stage == JournalStage::kProgramming; }
};

// Reads the journal lines of a settings file; false when it cannot be read.
bool ReadJournal(const std::string& path, JournalRecord* record);
// Appends the journal lines of a fresh capture (stage "captured"). 1, or the
// negated system error.
int32_t AppendJournal(const std::string& path, int kind, const std::string& serial,
                      uint32_t firmware);
// Appends the stage "programming": written right before the first erase.
int32_t MarkProgrammingStarted(const std::string& path);

// A serial number that tells nothing of whose an instrument is: empty, only
// blanks, or the firmware's blank value of zeros ("00000000").
bool BlankSerialNumber(const std::string& serial);

// How the instrument connected now stands to a kept, unfinished file.
enum class Whose {
  kSame,          // same kind and serial number
  kLostSettings,  // it reports no serial number: it lost its settings
  kOther,         // plainly another instrument
};
// serial_now and firmware_now: what the instrument reports now;
// image_version: the version this run programs.
Whose JudgeInstrument(const JournalRecord& kept, int kind, const std::string& serial_now,
                      uint32_t firmware_now, uint32_t image_version);

// The name a kept file gets once it is known whose it is:
// folder/device ".settings." kind "." serial "." time ".txt".
std::string WhoseFileName(const std::string& folder, const std::string& device,
                          const std::string& kind_name, const std::string& serial, int64_t written);

// The settings files of a device in folder: its current file and every copy
// kept beside it ("Pumatic.settings*.txt").
std::vector<std::string> SettingsFilesOf(const std::string& folder, const std::string& device);

// The files one run works with. Locks are advisory (flock) and held until
// the journal is released or destroyed; a crashed run's locks go with it.
class SettingsJournal {
 public:
  SettingsJournal() = default;
  ~SettingsJournal();
  SettingsJournal(const SettingsJournal&) = delete;
  SettingsJournal& operator=(const SettingsJournal&) = delete;

  // Looks among the device's settings files that no other run holds for
  // those of an update of this kind that got past the start of programming
  // (newest first), and holds them. Files without a journal are not among
  // them, nor those of a run that failed before programming unless any_stage.
  void FindUnfinished(const std::string& folder, const std::string& device, int kind,
                      bool any_stage = false);
  const std::vector<JournalRecord>& Unfinished() const { return unfinished_; }
  // Holds a file given by the user and reads its journal. False when another
  // run holds it or it cannot be read.
  bool HoldChosen(const std::string& path, JournalRecord* record);

  // Makes a held file this run's own: its settings are the ones to write back.
  bool Adopt(const std::string& path);
  // Opens and holds this run's new file: the device's settings file, or when
  // another run holds that one, the first free of "Pumatic.settings-2.txt"
  // and on. A file of an earlier build that sits there is first kept under a
  // time-stamped name; one of a run that failed before programming is
  // replaced. The path, or empty when none could be had.
  std::string OpenOwn(const std::string& folder, const std::string& device);
  // Renames a held file to say whose it is; the new name, or empty.
  std::string KeepAsWhose(const JournalRecord& record, const std::string& folder,
                          const std::string& device, const std::string& kind_name);

  const std::string& OwnPath() const { return own_.path; }
  // Removes this run's own file, when it is still the one the run wrote.
  bool RemoveOwn();
  // Lets go of every file.
  void Release();

 private:
  struct Held {
    std::string path;
    int fd = -1;
  };
  bool Hold(const std::string& path, bool create, Held* held);
  bool TakeHeld(const std::string& path, Held* held);
  static void Let(Held* held);

  Held own_;
  std::vector<Held> held_;
  std::vector<JournalRecord> unfinished_;
};

}  // namespace halv
