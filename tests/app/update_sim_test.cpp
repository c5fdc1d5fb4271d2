// Whole instrument updates against the simulated Pumatic, in process on
// virtual time, through a recording front end.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>

#include "app/app_paths.h"
#include "app/firmware_file.h"
#include "app/instrument_updater.h"
#include "protocol/instrument.h"
#include "serial/script_port.h"
#include "sim/sim_port_backend.h"
#include "support/recording_window.h"
#include "support/run_settings.h"
#include "support/temp_dir.h"

namespace halv {
namespace {

// Name the simulated backend listens under; RunUpdate gives the same name to the updater's
// settings, so the updater opens the simulated device.
constexpr const char* kPort = "SIM1";
// Value the tests expect in the device's "sn" setting after a finished update; a cut after the
// vectors leaves "00000000" there until a later run writes the saved settings back.
constexpr const char* kFactorySerial = "PM24-00317";

// Each test calls Start to build a simulated device behind a port backend, then calls RunUpdate
// once or more; device and backend persist between runs, so a later run sees what an earlier one
// left.
class UpdateSimTest : public ::testing::Test {
 protected:
  // clock is declared just before use_clock, so it is built first; the diagnostic log file lives
  // in the temporary directory, so LogText can read back everything logged in the test.
  UpdateSimTest() : use_clock(&clock) {
    CreateDiagLog(&log, dir.File("Pumatic Firmware Updater.errors.txt").c_str(), kLogProgress,
                  true);
  }
  ~UpdateSimTest() override { use_backend.reset(); }

  void Start(sim::DeviceSetup setup = {}) {
    // Order matters: the scoped backend goes before the backend it points to, and the old backend,
    // which holds a reference to the old device, goes before that device is replaced.
    use_backend.reset();
    backend.reset();
    device = std::make_unique<sim::SimDevice>(*sim::FindDeviceProfile("pumatic"), setup);
    backend = std::make_unique<sim::SimPortBackend>(*device, kPort);
    backend->Listen(&clock);
    use_backend.emplace(backend.get());
  }

  // One run with a fresh window and engine, as a user pressing Start.
  int32_t RunUpdate() {
    // Only the window is reset; the log keeps growing across runs, so LogText shows every run of
    // the test.
    window = test::RecordingWindow{};
    InstrumentConnection connection(&log);
    HostBSL host(&log);
    EXPECT_EQ(host.construction_error, 0);
    InstrumentUpdater updater(&window, &log, &connection, &host);
    UpdateSettings& s = updater.settings;
    test::FillSettings(&s, "Pumatic", kPort, dir.Path().string(), 106,
                       ProgressStep(host.image_length));
    // failure and seconds are copied out while the updater still exists, so tests can check them
    // after it is gone.
    const int32_t rc = updater.Run();
    failure = updater.Failure();
    seconds = updater.ElapsedSeconds();
    return rc;
  }

  std::string SettingsPath() { return SettingsFilePath(dir.Path().string(), "Pumatic"); }
  std::string LogText() { return test::ReadWholeFile(log.file_name); }

  test::TempDir dir;
  DiagLog log;
  VirtualClock clock;
  ScopedClock use_clock;
  std::unique_ptr<sim::SimDevice> device;
  std::unique_ptr<sim::SimPortBackend> backend;
  std::optional<ScopedPortBackend> use_backend;
  test::RecordingWindow window;
  UpdateFailure failure = UpdateFailure::kNone;
  uint32_t seconds = 0;
};

TEST_F(UpdateSimTest, WholeUpdateProgramsRestartsAndRestoresTheSerialNumber) {
  Start();
  ASSERT_EQ(RunUpdate(), 1) << LogText();
  EXPECT_EQ(device->VersionText(), "PUMATIC 1.06");
  EXPECT_TRUE(device->CodeGood());
  EXPECT_TRUE(device->RefusedWrites().empty());
  EXPECT_EQ(device->Settings()["sn"], kFactorySerial);
  // A finished update removes the settings file; the failing runs below leave it for the next run.
  EXPECT_FALSE(std::filesystem::exists(SettingsPath()));
  // The status text and the log line carry the updater's own elapsed count, so they are matched
  // against seconds rather than a fixed number.
  EXPECT_EQ(window.status,
            "Successfully updated firmware in " + std::to_string(seconds) + " seconds.");
  EXPECT_EQ(window.progress, 100);
  EXPECT_EQ(window.connect_label, "You may disconnect your Pumatic now.");
  EXPECT_TRUE(window.boxes.empty());
  EXPECT_NE(LogText().find("HalvBSL Host: Finished updating device in " + std::to_string(seconds) +
                           " seconds"),
            std::string::npos);
  EXPECT_GT(seconds, 0u);
}

TEST_F(UpdateSimTest, LowBatteryStopsBeforeAnythingIsWritten) {
  sim::DeviceSetup setup;
  setup.faults.battery_percent = 9;
  Start(setup);
  // At 9 percent the run stops with -130 and a single message box, and the device is never
  // restarted.
  EXPECT_EQ(RunUpdate(), -130);
  EXPECT_EQ(failure, UpdateFailure::kBattery);
  ASSERT_EQ(window.boxes.size(), 1u);
  EXPECT_EQ(window.boxes[0].caption, "Batteries Too Low");
  EXPECT_EQ(device->Restarts(), 0u);

  // On a freshly built device, 10 percent is enough for a whole update.
  setup.faults.battery_percent = 10;
  Start(setup);
  EXPECT_EQ(RunUpdate(), 1);
}

TEST_F(UpdateSimTest, DeviceWithoutLoaderKeepsItsFirmwareAndTheSettingsFile) {
  sim::DeviceSetup setup;
  setup.faults.no_loader = true;
  Start(setup);
  EXPECT_EQ(RunUpdate(), -112);
  EXPECT_EQ(failure, UpdateFailure::kLoader);
  ASSERT_FALSE(window.boxes.empty());
  EXPECT_EQ(window.boxes.back().text,
            "This Pumatic does not have a working firmware loader.\n\nPlease contact Halvard for "
            "help.");
  EXPECT_TRUE(std::filesystem::exists(SettingsPath()));
}

TEST_F(UpdateSimTest, CableCutWhileProgrammingIsRecoveredByTheNextRun) {
  sim::DeviceSetup setup;
  setup.faults.unplug_after = 100;  // in the middle of the upload
  Start(setup);
  // The cut fails the run with kFlash and leaves the device attached to its loader, which the next
  // run must cope with.
  EXPECT_LT(RunUpdate(), 0);
  EXPECT_EQ(failure, UpdateFailure::kFlash);
  EXPECT_TRUE(std::filesystem::exists(SettingsPath()));
  EXPECT_EQ(device->State(), sim::DeviceState::kLoaderAttached);

  // Plugging the same backend back in keeps the half-programmed device, so the second run starts
  // from that state.
  backend->PlugLine();
  ASSERT_EQ(RunUpdate(), 1) << LogText();
  EXPECT_TRUE(device->CodeGood());
  EXPECT_EQ(device->VersionText(), "PUMATIC 1.06");
  EXPECT_EQ(device->Settings()["sn"], kFactorySerial);
  EXPECT_FALSE(std::filesystem::exists(SettingsPath()));
}

TEST_F(UpdateSimTest, CutAfterTheVectorsIsFinishedByTheNextRunFromTheSettingsFile) {
  Start();
  ASSERT_EQ(RunUpdate(), 1);
  const uint32_t frames = device->FramesSeen();  // the last one carries the vectors

  sim::DeviceSetup setup;
  // Start builds a fresh device that cuts the line after as many frames as a whole update took, so
  // the vectors arrive but the run fails with kConnection.
  setup.faults.unplug_after = frames;
  Start(setup);
  EXPECT_LT(RunUpdate(), 0);
  EXPECT_EQ(failure, UpdateFailure::kConnection);
  EXPECT_TRUE(std::filesystem::exists(SettingsPath()));

  // The new firmware runs with its settings wiped; the next run does not
  // capture those, but writes back the file the cut run left.
  backend->PlugLine();
  EXPECT_EQ(device->Settings()["sn"], "00000000");
  ASSERT_EQ(RunUpdate(), 1) << LogText();
  EXPECT_EQ(device->Settings()["sn"], kFactorySerial);
  EXPECT_FALSE(std::filesystem::exists(SettingsPath()));
  EXPECT_NE(LogText().find("Writing back the settings of an earlier, unfinished update from "),
            std::string::npos);
}

}  // namespace
}  // namespace halv
