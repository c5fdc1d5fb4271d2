// The settings file as the update's journal: after a run that failed
// anywhere from the first erase to the restore, the next runs put every
// setting back on the same instrument, and never on another one. Against the
// simulated kinds, in process on virtual time.
#include "app/settings_journal.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/app_paths.h"
#include "app/firmware_file.h"
#include "app/instrument_updater.h"
#include "app/sensor_updater.h"
#include "bsl/ti_text.h"
#include "protocol/instrument.h"
#include "serial/script_port.h"
#include "sim/firmware_header.h"
#include "sim/handix_reader.h"
#include "sim/sim_port_backend.h"
#include "support/recording_window.h"
#include "support/run_settings.h"
#include "support/temp_dir.h"

namespace halv {
namespace {

constexpr const char* kPort = "SIM1";
constexpr const char* kWritingBack =
    "Writing back the settings of an earlier, unfinished update...";

using SettingsMap = std::map<std::string, std::string>;
using RecordsMap = std::map<std::string, std::vector<std::string>>;

// A front end that lets a test act when the run reaches a progress position
// (92: the reconnection after programming).
class HookWindow : public test::RecordingWindow {
 public:
  std::function<void(int)> on_progress;
  void SetProgress(int position) override {
    RecordingWindow::SetProgress(position);
    if (on_progress) on_progress(position);
  }
  // A choice among settings files, as the window's file dialog makes it.
  std::string choice;
  std::string ChooseSettingsFile(const std::string& text, const std::string& caption,
                                 const std::string& folder) override {
    chooser_text = text;
    return choice.empty() ? UpdateWindow::ChooseSettingsFile(text, caption, folder) : choice;
  }
  std::string chooser_text;
};

std::string Shown(const test::RecordingWindow& window) {
  std::string all = "\n";
  for (const auto& b : window.boxes) all += b.kind + " [" + b.caption + "] " + b.text + "\n";
  return all;
}

bool Showed(const test::RecordingWindow& window, const std::string& caption) {
  for (const auto& b : window.boxes) {
    if (b.caption == caption) return true;
  }
  return false;
}

// --- The journal's own pieces ----------------------------------------------

TEST(SettingsJournal, RecordsWhoseTheSettingsAreAndHowFarTheRunGot) {
  test::TempDir dir;
  const std::string path = dir.File("Pumatic.settings.txt");
  test::WriteWholeFile(path, "type=\"PUMATIC\"\r\nsn=\"PM24-00317\"\r\n");
  JournalRecord record;
  ASSERT_TRUE(ReadJournal(path, &record));
  EXPECT_FALSE(record.has_journal);  // a file of an earlier build

  ASSERT_EQ(AppendJournal(path, 24, "PM24-00317", 105), 1);
  ASSERT_TRUE(ReadJournal(path, &record));
  EXPECT_TRUE(record.has_journal);
  EXPECT_EQ(record.kind, 24);
  EXPECT_EQ(record.serial, "PM24-00317");
  EXPECT_EQ(record.firmware, 105u);
  EXPECT_EQ(record.stage, JournalStage::kCaptured);
  EXPECT_FALSE(record.Unfinished());

  ASSERT_EQ(MarkProgrammingStarted(path), 1);
  ASSERT_TRUE(ReadJournal(path, &record));
  EXPECT_EQ(record.stage, JournalStage::kProgramming);
  EXPECT_TRUE(record.Unfinished());
  // The settings before the journal lines are as they were.
  EXPECT_EQ(test::ReadWholeFile(path).rfind("type=\"PUMATIC\"\r\nsn=\"PM24-00317\"\r\n", 0), 0u);

  // A serial number with a quote or a line break cannot end or split a line.
  ASSERT_EQ(AppendJournal(path, 24, "A\"B\r\nHalvRunStage=\"captured", 105), 1);
  ASSERT_TRUE(ReadJournal(path, &record));
  EXPECT_EQ(record.serial, "A?B??HalvRunStage=?captured");
  EXPECT_EQ(record.stage, JournalStage::kCaptured);
}

TEST(SettingsJournal, JudgesTheInstrumentInFrontOfIt) {
  JournalRecord kept;
  kept.kind = 24;
  kept.serial = "PM24-00317";
  kept.firmware = 105;
  struct Case {
    int kind;
    const char* serial;
    uint32_t firmware;
    Whose whose;
  };
  const Case cases[] = {
      {24, "PM24-00317", 106, Whose::kSame},
      {24, "PM24-00317", 105, Whose::kSame},
      {24, "00000000", 106, Whose::kLostSettings},
      {24, "", 106, Whose::kLostSettings},
      {24, "  ", 999, Whose::kLostSettings},
      {24, "PM24-00999", 106, Whose::kOther},
      {9, "PM24-00317", 106, Whose::kOther},
      // No serial number, and still the firmware the file was captured from:
      // never erased, so another instrument that simply has none.
      {24, "00000000", 105, Whose::kOther},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.kind << " " << c.serial << " " << c.firmware);
    EXPECT_EQ(JudgeInstrument(kept, c.kind, c.serial, c.firmware, 106), c.whose);
  }
  // Updated again to the version it had: its firmware was replaced all the same.
  EXPECT_EQ(JudgeInstrument(kept, 24, "", 105, 105), Whose::kLostSettings);
  EXPECT_TRUE(BlankSerialNumber("0000"));
  EXPECT_FALSE(BlankSerialNumber("0001"));
  EXPECT_EQ(WhoseFileName("/d", "Pumatic", "Pumatic", "PM/24 x", 0)
                .rfind(PathInFolder("/d", "Pumatic.settings.Pumatic.PM_24_x."), 0),
            0u);
}

// Two runs at once on two ports: each has a file of its own, neither sees,
// renames or deletes the other's.
TEST(SettingsJournal, RunsAtOnceNeverShareRenameOrDeleteEachOthersFiles) {
  test::TempDir dir;
  const std::string folder = dir.Path().string();
  SettingsJournal first;
  SettingsJournal second;
  const std::string first_path = first.OpenOwn(folder, "Pumatic");
  const std::string second_path = second.OpenOwn(folder, "Pumatic");
  EXPECT_EQ(first_path, SettingsFilePath(folder, "Pumatic"));
  EXPECT_EQ(second_path, PathInFolder(folder, "Pumatic.settings-2.txt"));
  test::WriteWholeFile(first_path, "type=\"PUMATIC\"\r\nsn=\"A\"\r\n");
  ASSERT_EQ(AppendJournal(first_path, 24, "A", 105), 1);
  ASSERT_EQ(MarkProgrammingStarted(first_path), 1);
  test::WriteWholeFile(second_path, "type=\"PUMATIC\"\r\nsn=\"B\"\r\n");
  ASSERT_EQ(AppendJournal(second_path, 24, "B", 105), 1);
  ASSERT_EQ(MarkProgrammingStarted(second_path), 1);

  // A third run sees neither unfinished file while their runs hold them.
  SettingsJournal third;
  third.FindUnfinished(folder, "Pumatic", 24);
  EXPECT_TRUE(third.Unfinished().empty());
  EXPECT_EQ(third.OpenOwn(folder, "Pumatic"), PathInFolder(folder, "Pumatic.settings-3.txt"));
  EXPECT_TRUE(third.RemoveOwn());

  // The second run ends: its file stays for its instrument, and is seen now.
  second.Release();
  third.FindUnfinished(folder, "Pumatic", 24);
  ASSERT_EQ(third.Unfinished().size(), 1u);
  EXPECT_EQ(third.Unfinished()[0].path, second_path);
  third.Release();

  // The first run's file was replaced behind its back: not its own to delete.
  std::filesystem::rename(first_path, dir.File("moved.txt"));
  test::WriteWholeFile(first_path, "someone else's\r\n");
  EXPECT_FALSE(first.RemoveOwn());
  EXPECT_TRUE(std::filesystem::exists(first_path));
}

TEST(SettingsJournal, OwnFileReplacesAFailureBeforeProgrammingAndKeepsOlderFiles) {
  test::TempDir dir;
  const std::string folder = dir.Path().string();
  const std::string base = SettingsFilePath(folder, "Pumatic");
  // A run that failed before programming: its file may simply be replaced.
  test::WriteWholeFile(base, "type=\"PUMATIC\"\r\nsn=\"A\"\r\n");
  ASSERT_EQ(AppendJournal(base, 24, "A", 105), 1);
  {
    SettingsJournal journal;
    EXPECT_EQ(journal.OpenOwn(folder, "Pumatic"), base);
  }
  EXPECT_EQ(SettingsFilesOf(folder, "Pumatic").size(), 1u);
  // A file of an earlier build: kept under a time-stamped name.
  test::WriteWholeFile(base, "type=\"PUMATIC\"\r\nsn=\"OLD\"\r\n");
  {
    SettingsJournal journal;
    EXPECT_EQ(journal.OpenOwn(folder, "Pumatic"), base);
  }
  EXPECT_EQ(SettingsFilesOf(folder, "Pumatic").size(), 2u);
  // An unfinished one is never replaced.
  test::WriteWholeFile(base, "type=\"PUMATIC\"\r\nsn=\"C\"\r\n");
  ASSERT_EQ(AppendJournal(base, 24, "C", 105), 1);
  ASSERT_EQ(MarkProgrammingStarted(base), 1);
  SettingsJournal journal;
  EXPECT_EQ(journal.OpenOwn(folder, "Pumatic"), PathInFolder(folder, "Pumatic.settings-2.txt"));
  EXPECT_NE(test::ReadWholeFile(base).find("sn=\"C\""), std::string::npos);
}

// --- Whole updates ------------------------------------------------------------

// Where the first run fails.
enum class Fault {
  kCutAtFirstFrame,
  kCutInTheUpload,
  kCutAfterTheVectors,
  kCorruptPost,
  kReconnectionSilent,
  kRestoreRefusedHalfWay,
};

const char* FaultName(Fault fault) {
  switch (fault) {
    case Fault::kCutAtFirstFrame:
      return "cut at the first frame";
    case Fault::kCutInTheUpload:
      return "cut in the upload";
    case Fault::kCutAfterTheVectors:
      return "cut after the vectors";
    case Fault::kCorruptPost:
      return "corrupt post";
    case Fault::kReconnectionSilent:
      return "reconnection unanswered";
    case Fault::kRestoreRefusedHalfWay:
      return "restore refused half-way";
  }
  return "?";
}

constexpr Fault kFaults[] = {Fault::kCutAtFirstFrame,    Fault::kCutInTheUpload,
                             Fault::kCutAfterTheVectors, Fault::kCorruptPost,
                             Fault::kReconnectionSilent, Fault::kRestoreRefusedHalfWay};

// A kind, the firmware file that updates it (null: the built-in Pumatic
// image) and a setting its restore writes half-way.
struct Kind {
  const char* profile;
  const char* model;
  const char* version;
  const char* refused;  // "set -KEY" that the new firmware leaves unanswered
};

// The Pumatic; Hydrel Lite (login, hadj and tau); Hydrel Q (login, equation
// and user lists); Hydrel V (a user list); the VCD logger; a Stomex (its
// data is erased); the Handix (a calibration list, a fast loader).
constexpr Kind kKinds[] = {
    {"pumatic", nullptr, nullptr, "set -sn"},    {"hylite", "HYLITE", "1.30", "set -contr"},
    {"hydrel-q", "HYQ", "2.20", "set -config"},  {"hydrel-v", "HYV", "1.60", "set -config"},
    {"vcd-unit", "VCD", "1.10", "set -sn"},      {"stomex", "SX", "2.10", "set -units"},
    {"handix-unit", "HX", "1.30", "set -contr"},
};

class JournalUpdateTest : public ::testing::Test {
 protected:
  JournalUpdateTest() : use_clock(&clock) {
    CreateDiagLog(&log, dir.File("errors.txt").c_str(), kLogProgress, true);
  }
  ~JournalUpdateTest() override { Stop(); }

  void Stop() {
    use_backend.reset();
    backend.reset();
  }

  // Puts a device on the cable; `keep` leaves the one there (plugged back).
  void Start(const char* profile, sim::DeviceSetup setup = {}) {
    Stop();
    device = std::make_unique<sim::SimDevice>(*sim::FindDeviceProfile(profile), setup);
    Connect(device.get());
  }
  void Connect(sim::SimDevice* which) {
    Stop();
    backend = std::make_unique<sim::SimPortBackend>(*which, kPort, sim::LineOptions{true});
    backend->Listen(&clock);
    use_backend.emplace(backend.get());
  }

  // A firmware file for a simulated kind (its header and reset vector).
  std::string WriteImage(const Kind& kind) {
    if (kind.model == nullptr) return std::string();
    const std::string path = dir.File(std::string(kind.model) + "-" + kind.version + ".txt");
    if (std::filesystem::exists(path)) return path;
    const sim::DeviceProfile& profile = *sim::FindDeviceProfile(kind.profile);
    sim::FlashMemory memory(profile);
    sim::InstallFactoryFirmware(&memory, profile, kind.model, kind.version);
    FILE* f = fopen(path.c_str(), "w");
    auto segment = [&](uint32_t start, uint32_t end) {
      fprintf(f, "@%04X\n", start);
      for (uint32_t a = start; a < end; ++a) {
        fprintf(f, "%02X%c", memory.Byte(a), (a - start) % 16 == 15 ? '\n' : ' ');
      }
    };
    segment(profile.flash_start, profile.flash_start + sim::kHeaderBytes);
    segment(sim::kVectorTableStart, sim::kVectorTableEnd);
    fprintf(f, "q\n");
    fclose(f);
    return path;
  }

  // One press of Start with a fresh engine, as the window would make it.
  int32_t RunUpdate(const std::string& image, const std::string& settings_file = {}) {
    window.boxes.clear();
    window.statuses.clear();
    InstrumentConnection connection(&log);
    HostBSL host(&log);
    InstrumentUpdater updater(&window, &log, &connection, &host);
    UpdateSettings& s = updater.settings;
    test::FillSettings(&s, "Pumatic", kPort, dir.Path().string(), 106,
                       ProgressStep(host.image_length));
    s.settings_file = settings_file;
    if (!image.empty()) {
      EXPECT_EQ(OpenFirmwareFile(&window, &log, &host, &s, image, 24), 1);
    }
    device_name = s.device_name;
    return updater.Run();
  }

  bool SawStatus(const std::string& text) const {
    for (const std::string& s : window.statuses) {
      if (s == text) return true;
    }
    return false;
  }

  std::string LogText() { return test::ReadWholeFile(log.file_name); }

  test::TempDir dir;
  DiagLog log;
  VirtualClock clock;
  ScopedClock use_clock;
  std::unique_ptr<sim::SimDevice> device;
  // More instruments a test connects in turn; they outlive the line.
  std::vector<std::unique_ptr<sim::SimDevice>> units;
  std::unique_ptr<sim::SimPortBackend> backend;
  std::optional<ScopedPortBackend> use_backend;
  HookWindow window;
  std::string device_name;
};

// A run fails at each step from the first erase to the restore; at most two
// more runs put every setting back, compared setting by setting with what a
// clean update leaves.
TEST_F(JournalUpdateTest, EveryFailureFromTheFirstEraseToTheRestoreIsRecovered) {
  for (const Kind& kind : kKinds) {
    const std::string image = WriteImage(kind);
    // What a clean update leaves: the settings the kind keeps through one.
    Start(kind.profile);
    window.on_progress = nullptr;
    ASSERT_EQ(RunUpdate(image), 1) << kind.profile << Shown(window);
    const SettingsMap clean = device->Settings();
    const RecordsMap clean_records = device->Records();
    const uint32_t frames = device->FramesSeen();
    ASSERT_GT(frames, 4u);

    for (Fault fault : kFaults) {
      SCOPED_TRACE(testing::Message() << kind.profile << ": " << FaultName(fault));
      // A cut in the loader leaves it waiting, at 57600 baud for the Hydrel
      // Q and V and the Handix: the next run must find it there too.
      const bool in_loader = fault == Fault::kCutAtFirstFrame || fault == Fault::kCutInTheUpload;
      std::filesystem::remove_all(dir.Path() / "runs");
      for (const std::string& f : SettingsFilesOf(dir.Path().string(), device_name)) {
        std::filesystem::remove(f);
      }
      sim::DeviceSetup setup;
      if (fault == Fault::kCutAtFirstFrame) setup.faults.unplug_after = 1;
      if (fault == Fault::kCutInTheUpload) setup.faults.unplug_after = frames / 2;
      if (fault == Fault::kCutAfterTheVectors) setup.faults.unplug_after = frames;
      if (fault == Fault::kCorruptPost) setup.faults.post_corrupt = true;
      Start(kind.profile, setup);
      window.on_progress = [&](int position) {
        if (position != 92) return;
        sim::FaultPlan after;
        if (fault == Fault::kReconnectionSilent) after.silent = true;
        if (fault == Fault::kRestoreRefusedHalfWay) after.mute_command = kind.refused;
        if (after.silent || after.mute_command != nullptr) device->SetFaults(after);
      };
      const int32_t first = RunUpdate(image);
      window.on_progress = nullptr;
      EXPECT_NE(first, 1) << Shown(window);
      // Once the new firmware ran, the settings were lost on the device.
      if (!in_loader) {
        EXPECT_NE(device->Settings(), clean);
      }

      backend->PlugLine();
      device->SetFaults(sim::FaultPlan{});
      int32_t rc = 0;
      for (int more = 0; more < 2 && rc != 1; ++more) rc = RunUpdate(image);
      EXPECT_EQ(rc, 1) << Shown(window) << LogText();
      EXPECT_TRUE(device->CodeGood());
      EXPECT_EQ(device->Settings(), clean);
      EXPECT_EQ(device->Records(), clean_records);
      EXPECT_FALSE(Showed(window, "Settings Error")) << Shown(window);
      EXPECT_TRUE(SettingsFilesOf(dir.Path().string(), device_name).empty());
    }
  }
}

// The run that writes an earlier file back says so, and does not capture.
TEST_F(JournalUpdateTest, WritingBackIsShownAndLoggedInPlaceOfACapture) {
  Start("pumatic");
  ASSERT_EQ(RunUpdate(""), 1);
  const uint32_t frames = device->FramesSeen();
  sim::DeviceSetup setup;
  setup.faults.unplug_after = frames;
  Start("pumatic", setup);
  EXPECT_LT(RunUpdate(""), 0);
  backend->PlugLine();
  EXPECT_EQ(device->Settings()["sn"], "00000000");
  ASSERT_EQ(RunUpdate(""), 1) << Shown(window);
  EXPECT_EQ(device->Settings()["sn"], "PM24-00317");
  EXPECT_TRUE(SawStatus(kWritingBack));
  EXPECT_FALSE(SawStatus("Saving settings for this Pumatic..."));
  EXPECT_NE(LogText().find("Writing back the settings of an earlier, unfinished update from "),
            std::string::npos);
  EXPECT_TRUE(window.boxes.empty()) << Shown(window);
}

// Another instrument in between keeps its own settings; the first one's file
// waits under a name that says whose it is, and comes back with it.
TEST_F(JournalUpdateTest, AnotherInstrumentInBetweenKeepsItsOwnSettings) {
  Start("pumatic");
  ASSERT_EQ(RunUpdate(""), 1);
  const uint32_t frames = device->FramesSeen();

  sim::DeviceSetup first_setup;
  first_setup.faults.unplug_after = frames;
  units.push_back(
      std::make_unique<sim::SimDevice>(*sim::FindDeviceProfile("pumatic"), first_setup));
  sim::SimDevice* first = units.back().get();
  Connect(first);
  EXPECT_LT(RunUpdate(""), 0);
  first->SetFaults(sim::FaultPlan{});

  sim::DeviceSetup other_setup;
  other_setup.serial_number = "PM24-09999";
  units.push_back(
      std::make_unique<sim::SimDevice>(*sim::FindDeviceProfile("pumatic"), other_setup));
  sim::SimDevice* other = units.back().get();
  Connect(other);
  ASSERT_EQ(RunUpdate(""), 1) << Shown(window);
  EXPECT_EQ(other->Settings()["sn"], "PM24-09999");
  ASSERT_EQ(window.boxes.size(), 1u) << Shown(window);
  EXPECT_EQ(window.boxes[0].caption, "Settings Kept");
  EXPECT_EQ(window.boxes[0].message_kind, kMessageInformation);
  const auto files = SettingsFilesOf(dir.Path().string(), "Pumatic");
  ASSERT_EQ(files.size(), 1u);
  EXPECT_NE(files[0].find("Pumatic.settings.Pumatic.PM24-00317."), std::string::npos);
  EXPECT_NE(window.boxes[0].text.find(files[0]), std::string::npos);
  EXPECT_NE(test::ReadWholeFile(files[0]).find("sn=\"PM24-00317\""), std::string::npos);

  // The other one again: nothing to tell any more.
  ASSERT_EQ(RunUpdate(""), 1);
  EXPECT_TRUE(window.boxes.empty()) << Shown(window);

  Connect(first);
  ASSERT_EQ(RunUpdate(""), 1) << Shown(window);
  EXPECT_EQ(first->Settings()["sn"], "PM24-00317");
  EXPECT_TRUE(SawStatus(kWritingBack));
  EXPECT_TRUE(SettingsFilesOf(dir.Path().string(), "Pumatic").empty());
}

// Two instruments lost their settings: the run does not guess, names the
// files, and writes back the one the user picks.
TEST_F(JournalUpdateTest, TwoUnfinishedFilesForAnInstrumentThatLostItsSettingsAreNotGuessed) {
  Start("pumatic");
  ASSERT_EQ(RunUpdate(""), 1);
  const uint32_t frames = device->FramesSeen();
  for (const char* serial : {"PM24-00001", "PM24-00002"}) {
    sim::DeviceSetup setup;
    setup.serial_number = serial;
    setup.faults.unplug_after = frames;
    units.push_back(std::make_unique<sim::SimDevice>(*sim::FindDeviceProfile("pumatic"), setup));
    Connect(units.back().get());
    EXPECT_LT(RunUpdate(""), 0);
    units.back()->SetFaults(sim::FaultPlan{});
  }
  const auto files = SettingsFilesOf(dir.Path().string(), "Pumatic");
  ASSERT_EQ(files.size(), 2u);

  Connect(units[0].get());
  const uint32_t erases = units[0]->Erases();
  EXPECT_EQ(RunUpdate(""), kUpdateSettingsUndecided);
  EXPECT_EQ(units[0]->Erases(), erases);  // stopped before programming
  ASSERT_EQ(window.boxes.size(), 1u) << Shown(window);
  EXPECT_EQ(window.boxes[0].caption, "Choose Settings File");
  for (const std::string& f : files) EXPECT_NE(window.boxes[0].text.find(f), std::string::npos);
  EXPECT_NE(window.boxes[0].text.find("--settings-file"), std::string::npos);

  // The file of the other unit, picked by mistake, is refused once that unit
  // is identified... here the instrument reports none, so the pick holds:
  // the window's dialog picks the right one.
  std::string own;
  for (const std::string& f : files) {
    if (test::ReadWholeFile(f).find("PM24-00001") != std::string::npos) own = f;
  }
  window.choice = own;
  ASSERT_EQ(RunUpdate(""), 1) << Shown(window);
  EXPECT_EQ(units[0]->Settings()["sn"], "PM24-00001");
  EXPECT_FALSE(std::filesystem::exists(own));

  // The command line's pick: the second unit's file.
  Connect(units[1].get());
  window.choice.clear();
  const auto left = SettingsFilesOf(dir.Path().string(), "Pumatic");
  ASSERT_EQ(left.size(), 1u);
  ASSERT_EQ(RunUpdate("", left[0]), 1) << Shown(window);
  EXPECT_EQ(units[1]->Settings()["sn"], "PM24-00002");
}

// A chosen file that is plainly another instrument's is never written.
TEST_F(JournalUpdateTest, AChosenFileOfAnotherInstrumentIsRefused) {
  const std::string path = dir.File("picked.txt");
  test::WriteWholeFile(path, "type=\"PUMATIC\"\r\nsn=\"PM24-55555\"\r\n");
  ASSERT_EQ(AppendJournal(path, 24, "PM24-55555", 105), 1);
  ASSERT_EQ(MarkProgrammingStarted(path), 1);
  Start("pumatic");
  EXPECT_EQ(RunUpdate("", path), kUpdateSettingsUndecided);
  ASSERT_EQ(window.boxes.size(), 1u);
  EXPECT_NE(window.boxes[0].text.find("another Pumatic (serial number PM24-55555)"),
            std::string::npos);
  EXPECT_EQ(device->Settings()["sn"], "PM24-00317");
  EXPECT_EQ(device->Erases(), 0u);
  EXPECT_TRUE(std::filesystem::exists(path));
}

// Hostile settings files: whatever a value holds, it reaches the instrument
// as one command or not at all.
TEST_F(JournalUpdateTest, HostileSettingsFilesNeverReachTheInstrumentAsExtraCommands) {
  const std::string long_value(5000, 'x');
  const std::string cases[] = {
      "sn=\"PM24\rset -sn HACKED\r\"\r\n",      "sn=\"PM24\nset -sn HACKED\"\r\n",
      "sn=\"PM24\x1bset -sn HACKED\"\r\n",      "sn=\"" + long_value + "\rset -sn HACKED\"\r\n",
      "sn=\"x\" sn=\"\rset -sn HACKED\r\"\r\n", "name=\"sn=\\\"\rset -sn HACKED\r\"\r\n",
  };
  for (const std::string& hostile : cases) {
    SCOPED_TRACE(hostile.substr(0, 40));
    for (const std::string& f : SettingsFilesOf(dir.Path().string(), "Pumatic")) {
      std::filesystem::remove(f);
    }
    const std::string path = SettingsFilePath(dir.Path().string(), "Pumatic");
    test::WriteWholeFile(path, "type=\"PUMATIC\"\r\n" + hostile);
    ASSERT_EQ(AppendJournal(path, 24, "", 105), 1);
    ASSERT_EQ(MarkProgrammingStarted(path), 1);
    sim::DeviceSetup setup;
    setup.start = sim::DeviceState::kLoaderWaiting;  // writes the file back
    Start("pumatic", setup);
    RunUpdate("");
    EXPECT_NE(device->Settings()["sn"], "HACKED");
    EXPECT_EQ(device->Log().Count("HACKED"), 0u);
  }
}

// --- The digital sensor -----------------------------------------------------

class SensorJournalTest : public ::testing::Test {
 protected:
  SensorJournalTest() : use_clock(&clock) {
    CreateDiagLog(&log, dir.File("errors.txt").c_str(), kLogProgress, true);
  }
  ~SensorJournalTest() override { Stop(); }
  void Stop() {
    use_backend.reset();
    backend.reset();
    reader.reset();
  }
  void StartReader(const sim::SdiSensorFaults& faults) {
    Stop();
    reader = std::make_unique<sim::HandixReader>(*sim::FindSdiSensorProfile("celva-b-104"), faults,
                                                 sim::DeviceSetup{}, nullptr);
    backend = std::make_unique<sim::SimPortBackend>(reader->Device(), kPort);
    backend->Listen(&clock);
    use_backend.emplace(backend.get());
  }
  int32_t RunUpdate() {
    window.boxes.clear();
    window.statuses.clear();
    InstrumentConnection connection(&log);
    HostBSL host(&log);
    EXPECT_EQ(BSLLoadTIFile(&host, HALV_SENSOR_IMAGE), 1);
    host.image_kind = kKindDigitalSensor;
    host.image_version = 106;
    host.image_name.Assign("Celva 1.06");
    SensorUpdater updater(&window, &log, &connection, &host);
    UpdateSettings& s = updater.settings;
    s.device_name = "Celva B Sensor Suite";
    s.window_caption = "Celva B Sensor Suite Firmware Updater";
    s.port_name = kPort;
    s.port_display_text = kPort;
    s.app_data_folder = dir.Path().string();
    s.updater_firmware_version = 106;
    s.progress_step = ProgressStep(host.image_length);
    return updater.Run();
  }
  SettingsMap Store() { return reader->Sensor().Device().Settings(); }

  test::TempDir dir;
  DiagLog log;
  VirtualClock clock;
  ScopedClock use_clock;
  std::unique_ptr<sim::HandixReader> reader;
  std::unique_ptr<sim::SimPortBackend> backend;
  std::optional<ScopedPortBackend> use_backend;
  HookWindow window;
};

TEST_F(SensorJournalTest, EveryFailureFromTheFirstEraseToTheRestoreIsRecovered) {
  StartReader({});
  ASSERT_EQ(RunUpdate(), 1) << Shown(window);
  const SettingsMap clean = Store();
  const uint32_t frames = reader->Sensor().Device().FramesSeen();
  ASSERT_GT(frames, 4u);
  struct Case {
    const char* name;
    uint32_t unplug_after;
    bool corrupt;
    const char* refuse;  // from the reconnection on
  };
  const Case cases[] = {
      {"cut at the first frame", 1, false, nullptr},
      {"cut in the upload", frames / 2, false, nullptr},
      {"cut after the vectors", frames, false, nullptr},
      {"corrupt post", 0, true, nullptr},
      {"restore refused half-way", 0, false, "X5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const std::string& f : SettingsFilesOf(dir.Path().string(), "Celva B Sensor Suite")) {
      std::filesystem::remove(f);
    }
    sim::SdiSensorFaults faults;
    faults.loader.unplug_after = c.unplug_after;
    faults.corrupt = c.corrupt;
    StartReader(faults);
    window.on_progress = [&](int position) {
      if (position == 92 && c.refuse != nullptr)
        reader->Sensor().Faults().refuse_command = c.refuse;
    };
    const int32_t first = RunUpdate();
    window.on_progress = nullptr;
    EXPECT_NE(first, 1) << Shown(window);
    if (c.unplug_after == 0 || c.unplug_after == frames) {
      EXPECT_NE(Store(), clean);
    }
    reader->Sensor().Faults() = sim::SdiSensorFaults{};
    reader->PlugSensorBack();
    int32_t rc = 0;
    for (int more = 0; more < 2 && rc != 1; ++more) rc = RunUpdate();
    EXPECT_EQ(rc, 1) << Shown(window);
    EXPECT_EQ(Store(), clean) << Shown(window);
  }
}

}  // namespace
}  // namespace halv
