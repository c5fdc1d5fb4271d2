// The update run through the window: a whole update of a simulated Pumatic,
// a failure, and the guards against quitting and against a second run.
#include <filesystem>
#include <optional>
#include <stdexcept>

#include "app/instrument_updater.h"
#include "app/settings_journal.h"
#include "gui/message_boxes.h"
#include "gui/settings_file_choice.h"
#include "serial/clock.h"
#include "serial/script_port.h"
#include "sim/sim_port_backend.h"
#include "window_fixture.h"

namespace halv::test {
namespace {

constexpr const char* kSimPort = "SIM1";

class RunTest : public WindowTest {
 protected:
  RunTest() : use_clock(&clock) {}

  void StartDevice(const sim::DeviceSetup& setup = {}) {
    device = std::make_unique<sim::SimDevice>(*sim::FindDeviceProfile("pumatic"), setup);
    backend = std::make_unique<sim::SimPortBackend>(*device, kSimPort);
    backend->Listen(&clock);
    use_backend.emplace(backend.get());
  }
  ~RunTest() override {
    if (window != nullptr) window->hide();
    window.reset();
    use_backend.reset();
  }

  bool RunOver() { return !window->Updater()->Busy() && !Find<QTimer>("timerStart")->isActive(); }

  // Calls `during` once, from the window's event processing inside the run.
  void DuringTheRun(std::function<void()> during) {
    hook_ = std::move(during);
    QObject::connect(&poll_, &QTimer::timeout, [this] {
      if (hook_ && window->Updater()->Busy()) {
        auto hook = std::move(hook_);
        hook_ = nullptr;
        hook();
      }
    });
    poll_.start(0);
  }

  VirtualClock clock;
  ScopedClock use_clock;
  std::unique_ptr<sim::SimDevice> device;
  std::unique_ptr<sim::SimPortBackend> backend;
  std::optional<ScopedPortBackend> use_backend;
  QTimer poll_;
  std::function<void()> hook_;
};

TEST_F(RunTest, WholeUpdateOfASimulatedPumatic) {
  StartDevice();
  ports.ports = {{kSimPort, "SIM1 (simulated Pumatic)"}};
  Open();
  QPushButton* start = Find<QPushButton>("btnStart");
  start->click();
  EXPECT_FALSE(start->isEnabled());
  EXPECT_FALSE(Find<QPushButton>("btnClose")->isEnabled());
  EXPECT_FALSE(Entry("UpdateFirmware1")->isEnabled());
  ASSERT_TRUE(WaitUntil(
      [&] { return RunOver() && Find<QLabel>("statusText")->text().startsWith("Successfully"); },
      120000));

  EXPECT_TRUE(Find<QLabel>("statusText")->isVisible());
  EXPECT_TRUE(LabelText("statusText").startsWith("Successfully updated firmware in "));
  EXPECT_TRUE(LabelText("statusText").endsWith(" seconds."));
  EXPECT_EQ(Find<QProgressBar>("statusBar")->value(), 100);
  EXPECT_EQ(LabelText("lblConnect"), "You may disconnect your Pumatic now.");
  EXPECT_FALSE(std::filesystem::exists(SettingsFile()));
  EXPECT_TRUE(Find<QPushButton>("btnClose")->isDefault());
  EXPECT_FALSE(start->isDefault());
  EXPECT_TRUE(start->isEnabled());
  EXPECT_TRUE(Find<QComboBox>("cbCommPort")->isEnabled());
  EXPECT_TRUE(Entry("UpdateFirmware1")->isEnabled());
  EXPECT_TRUE(device->CodeGood());
  EXPECT_STREQ(device->Running().version, "1.06");
  for (const SeenBox& box : answerer.boxes) ADD_FAILURE() << box.caption << ": " << box.text;
  EXPECT_NE(ErrorLog().find("Finished updating device in"), std::string::npos);
}

TEST_F(RunTest, FailureIsShownLoggedAndTheWindowReset) {
  StartDevice();
  ports.ports = {{"ttyGONE", "ttyGONE (unplugged)"}};
  Open();
  Entry("UpdateFirmware1")->trigger();
  ASSERT_TRUE(WaitUntil([&] { return RunOver() && !answerer.boxes.empty(); }));
  ASSERT_EQ(answerer.boxes.size(), 1u);
  EXPECT_EQ(answerer.boxes[0].caption, "Connection Error");
  EXPECT_EQ(answerer.boxes[0].icon, QMessageBox::Critical);
  EXPECT_EQ(answerer.boxes[0].text,
            "Comm Port \"ttyGONE (unplugged)\" isn't available.\n"
            "Please choose a new Comm Port to use.");
  EXPECT_NE(ErrorLog().find("ErrorOK Told User:: Comm Port \"ttyGONE (unplugged)\" isn't"),
            std::string::npos);
  EXPECT_FALSE(Find<QLabel>("statusText")->isVisible());
  EXPECT_EQ(Find<QProgressBar>("statusBar")->value(), 0);
  EXPECT_EQ(LabelText("lblConnect"), "Connect Pumatic to computer comm port.");
  EXPECT_TRUE(Find<QPushButton>("btnClose")->isDefault());
  EXPECT_TRUE(Entry("UpdateFirmware1")->isEnabled());
}

TEST_F(RunTest, ClosingDuringARunIsRefusedAndTheRunGoesOn) {
  StartDevice();
  ports.ports = {{kSimPort, "SIM1"}};
  Open({"-factory"});
  Entry("PromptforSerialNumber1")->trigger();
  Find<QLineEdit>("newSNstr")->setText("SN-NEW-42");
  DuringTheRun([&] { window->close(); });
  Find<QPushButton>("btnStart")->click();
  ASSERT_TRUE(WaitUntil([&] { return RunOver() && !hook_; }, 120000));
  ASSERT_FALSE(answerer.boxes.empty());
  EXPECT_EQ(answerer.boxes[0].name, gui::kNoticeBoxName);
  EXPECT_EQ(answerer.boxes[0].caption, "Don't Quit Now!");
  EXPECT_EQ(
      answerer.boxes[0].text.rfind("The Pumatic Firmware Updater is updating your Pumatic!\n", 0),
      0u);
  EXPECT_EQ(answerer.boxes[0].icon, QMessageBox::Warning);
  EXPECT_TRUE(window->isVisible());
  EXPECT_TRUE(LabelText("statusText").startsWith("Successfully"));
  EXPECT_EQ(device->Settings()["sn"], "SN-NEW-42");
  // The finish takes the check mark and empties the box; the option stays.
  EXPECT_FALSE(Entry("PromptforSerialNumber1")->isChecked());
  EXPECT_FALSE(Find<QLineEdit>("newSNstr")->isVisible());
  EXPECT_TRUE(Find<QLineEdit>("newSNstr")->text().isEmpty());
}

// Help, About, the quit notice and an exception's box are opened during the
// run and left open: the run goes on beneath them and takes the time it takes
// without them. The web entries, whose requests wait in a loop of their own,
// are not offered during a run.
TEST_F(RunTest, NothingTheUserOpensHoldsTheRun) {
  StartDevice();
  ports.ports = {{kSimPort, "SIM1"}};
  Open();
  const char* const kQuitCaption = "Don't Quit Now!";
  answerer.keep_open = {"Help", "About Pumatic Firmware Updater", kQuitCaption, "Pumatic Updater"};
  // One whole run from Start; `during` is called once inside it.
  auto whole_run = [&](std::function<void()> during) {
    if (during) DuringTheRun(std::move(during));
    Find<QPushButton>("btnStart")->click();
    EXPECT_TRUE(WaitUntil([&] { return RunOver() && !hook_; }, 120000));
    EXPECT_EQ(window->Updater()->Failure(), UpdateFailure::kNone);
    EXPECT_TRUE(LabelText("statusText").startsWith("Successfully"));
    return window->Updater()->ElapsedSeconds();
  };
  const uint32_t seconds_alone = whole_run(nullptr);

  struct Case {
    const char* what;
    std::function<void()> open;
    const char* caption;  // the box left open; null: refused during the run
  };
  const Case cases[] = {
      {"Help", [&] { Entry("Help2")->trigger(); }, "Help"},
      {"About", [&] { Entry("About1")->trigger(); }, "About Pumatic Firmware Updater"},
      {"quit guard",
       [&] {
         window->close();
         window->close();  // one notice however often the user tries
       },
       kQuitCaption},
      {"exception", [] { throw std::runtime_error("A handler failed."); }, "Pumatic Updater"},
      {"feedback window",
       [&] {
         EXPECT_FALSE(Entry("SendFeedback1")->isEnabled());
         Entry("SendFeedback1")->trigger();
       },
       nullptr},
      {"version check",
       [&] {
         EXPECT_FALSE(Entry("CheckNewerFirmware1")->isEnabled());
         Entry("CheckNewerFirmware1")->trigger();
       },
       nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    answerer.boxes.clear();
    EXPECT_EQ(whole_run(c.open), seconds_alone);
    if (c.caption != nullptr) {
      EXPECT_TRUE(BoxAnswerer::IsOpen(c.caption)) << "the run ended only after the box closed";
      ASSERT_EQ(answerer.boxes.size(), 1u);
      EXPECT_EQ(answerer.boxes[0].caption, c.caption);
      answerer.CloseKept();
    } else {
      EXPECT_TRUE(answerer.boxes.empty());
    }
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(Entry("SendFeedback1")->isEnabled());
    EXPECT_TRUE(Entry("CheckNewerFirmware1")->isEnabled());
  }
  EXPECT_TRUE(device->CodeGood());
}

// A port layer that throws, as a fault deep in the engine would.
struct ThrowingPortBackend : PortBackend {
  int32_t Open(const char*, std::unique_ptr<Port>*) override {
    throw std::runtime_error("The port layer failed.");
  }
};

TEST_F(RunTest, ExceptionThatEndsTheRunIsShownAndTheWindowMayClose) {
  ThrowingPortBackend throwing;
  ScopedPortBackend use_throwing(&throwing);
  ports.ports = {{kSimPort, "SIM1"}};
  Open();
  Find<QPushButton>("btnStart")->click();
  ASSERT_TRUE(WaitUntil([&] { return !answerer.boxes.empty(); }));
  EXPECT_EQ(answerer.boxes[0].name, gui::kExceptionBoxName);
  EXPECT_EQ(answerer.boxes[0].text, "The port layer failed.");
  EXPECT_TRUE(Find<QPushButton>("btnStart")->isEnabled());
  EXPECT_TRUE(Find<QPushButton>("btnClose")->isEnabled());
  EXPECT_TRUE(Entry("UpdateFirmware1")->isEnabled());
  // No run is left to guard: the window closes without "Don't Quit Now!".
  EXPECT_TRUE(window->close());
  QTest::qWait(50);
  EXPECT_EQ(answerer.boxes.size(), 1u);
  EXPECT_NE(ErrorLog().find("Exception in the handling of event"), std::string::npos);
}

TEST_F(RunTest, NoSecondRunInsideTheFirst) {
  StartDevice();
  ports.ports = {{"ttyGONE", "ttyGONE"}};
  Open();
  QPushButton* start = Find<QPushButton>("btnStart");
  DuringTheRun([&] {
    // Started from the menu, Start is still enabled: pressing it does nothing.
    EXPECT_TRUE(start->isEnabled());
    start->click();
    Entry("UpdateFirmware1")->trigger();  // disabled during the run
    Entry("OpenFirmwareFile1")->trigger();
    QTest::qWait(150);  // past timerStart's interval
  });
  Entry("UpdateFirmware1")->trigger();
  ASSERT_TRUE(WaitUntil([&] { return RunOver() && !hook_; }));
  QTest::qWait(150);
  EXPECT_TRUE(RunOver());
  ASSERT_EQ(answerer.boxes.size(), 1u);  // one run, one failure message
  EXPECT_NE(ErrorLog().find("Start pressed during a run: ignored"), std::string::npos);
  EXPECT_TRUE(start->isEnabled());
  EXPECT_TRUE(Find<QPushButton>("btnClose")->isEnabled());
  EXPECT_TRUE(Entry("UpdateFirmware1")->isEnabled());
}

// An instrument that lost its settings, and two files that could be its own:
// the box names them and its "Choose File..." leads to a file dialog; the
// file picked there is written back.
TEST_F(RunTest, ChoosingAmongUnfinishedSettingsFiles) {
  const std::string folder = dir.File("data") + "/Halvard/HalvBSL";
  std::filesystem::create_directories(folder);
  std::vector<std::string> files;
  for (const char* serial : {"PM24-00001", "PM24-00002"}) {
    const std::string path = folder + "/Pumatic.settings.Pumatic." + serial + ".txt";
    WriteWholeFile(path, std::string("type=\"PUMATIC\"\r\nsn=\"") + serial + "\"\r\n");
    ASSERT_EQ(AppendJournal(path, 24, serial, 105), 1);
    ASSERT_EQ(MarkProgrammingStarted(path), 1);
    files.push_back(path);
  }
  sim::DeviceSetup setup;
  setup.firmware_version = "1.06";
  setup.serial_number = "00000000";
  StartDevice(setup);
  ports.ports = {{kSimPort, "SIM1 (simulated Pumatic)"}};
  Open();
  QString dialog_folder;
  answerer.on_file_dialog = [&](QFileDialog* dialog) {
    dialog_folder = dialog->directory().absolutePath();
    dialog->selectFile(QString::fromStdString(files[1]));
    static_cast<QDialog*>(dialog)->accept();
    return true;
  };
  Find<QPushButton>("btnStart")->click();
  ASSERT_TRUE(WaitUntil(
      [&] { return RunOver() && Find<QLabel>("statusText")->text().startsWith("Successfully"); },
      120000));
  ASSERT_EQ(answerer.boxes.size(), 1u);
  EXPECT_EQ(answerer.boxes[0].name, gui::kSettingsChoiceBoxName);
  EXPECT_EQ(answerer.boxes[0].caption, "Choose Settings File");
  for (const std::string& f : files) EXPECT_NE(answerer.boxes[0].text.find(f), std::string::npos);
  EXPECT_EQ(dialog_folder.toStdString(), std::filesystem::canonical(folder).string());
  EXPECT_EQ(device->Settings()["sn"], "PM24-00002");
  EXPECT_TRUE(std::filesystem::exists(files[0]));
  EXPECT_FALSE(std::filesystem::exists(files[1]));
}

}  // namespace
}  // namespace halv::test
