// Start-up, the port list, the menu toggles and what is kept at close.
#include <filesystem>

#include "window_fixture.h"

namespace halv::test {
namespace {

using StartUpTest = WindowTest;

// Checks the window as Open leaves it with one port listed and no user action: the caption, a
// fixed size, the labels, the buttons' places and which one is the default, every menu entry's
// caption, shortcut and state, and the timers.
TEST_F(StartUpTest, WindowAsCreated) {
  ports.ports = {{"ttyUSB0", "ttyUSB0 (FT232R USB UART)"}};
  Open();
  EXPECT_EQ(window->windowTitle(), "Pumatic Firmware Updater");
  EXPECT_EQ(window->centralWidget()->size(), QSize(346, 262));
  EXPECT_EQ(window->minimumSize(), window->maximumSize());  // fixed border
  // Neither a minimize nor a maximize button is asked for in the window flags.
  EXPECT_FALSE(window->windowFlags() & Qt::WindowMinimizeButtonHint);
  EXPECT_FALSE(window->windowFlags() & Qt::WindowMaximizeButtonHint);
  EXPECT_EQ(window->font().pointSize(), 8);
  EXPECT_EQ(LabelText("userText1"), "This utility updates Pumatic firmware to");
  EXPECT_EQ(LabelText("userText2"), "Pumatic 1.06");
  EXPECT_EQ(LabelText("lblConnect"), "Connect Pumatic to computer comm port.");
  EXPECT_EQ(LabelText("commLabel"), "Connect to Pumatic with Comm Port");
  EXPECT_EQ(LabelText("Label1"), "Status:");
  // The status line and the serial number label and box stay hidden; the serial number pair
  // appears only once Replace Serial Number is checked.
  EXPECT_FALSE(Find<QLabel>("statusText")->isVisible());
  EXPECT_FALSE(Find<QLabel>("newSN")->isVisible());
  EXPECT_FALSE(Find<QLineEdit>("newSNstr")->isVisible());
  // A new serial number can be at most 15 characters long.
  EXPECT_EQ(Find<QLineEdit>("newSNstr")->maxLength(), 15);
  EXPECT_EQ(Find<QProgressBar>("statusBar")->value(), 0);
  EXPECT_EQ(Find<QPushButton>("btnStart")->geometry(), QRect(260, 120, 75, 25));
  EXPECT_EQ(Find<QPushButton>("btnClose")->geometry(), QRect(179, 120, 75, 25));
  // Start is the default button at start-up; a finished or failed run makes Close the default
  // instead.
  EXPECT_TRUE(Find<QPushButton>("btnStart")->isDefault());
  EXPECT_TRUE(Find<QPushButton>("btnStart")->isEnabled());
  EXPECT_EQ(Find<QComboBox>("cbCommPort")->toolTip(), "Pick your comm port from this list.");
  EXPECT_FALSE(Find<QLabel>("Image1")->pixmap().isNull());

  // One expected menu entry: its object name, its caption with & marking the mnemonic, its
  // shortcut (an empty sequence for none), and whether it is enabled and visible.
  struct EntryRow {
    const char* name;
    const char* caption;
    QKeySequence shortcut;
    bool enabled;
    bool visible;
  };
  // These values hold with no command-line switch; SwitchesOpenTheirEntries covers how -rep and
  // -factory change the file and factory entries.
  const EntryRow rows[] = {
      {"OpenFirmwareFile1", "&Open Firmware File...", QKeySequence("Ctrl+O"), false, true},
      {"ExportFirmwareFile1", "&Export Firmware File...", {}, false, false},
      {"UpdateFirmware1", "&Update Firmware", QKeySequence("Ctrl+F"), true, true},
      // Qt reports a hidden entry as disabled.
      {"DumpFirmwareImage1", "&Dump Firmware Image...", QKeySequence("Ctrl+Alt+D"), false, false},
      {"Exit1", "&Exit", QKeySequence("Ctrl+Q"), true, true},
      {"VerboseErrorFile1", "&Verbose Error File", {}, false, true},
      {"ForceFindAllCommPorts1", "Force Find All &Comm Ports", {}, true, true},
      {"DontEraseData1", "&Don't Erase Data", {}, false, false},
      {"PromptforSerialNumber1", "&Replace Serial Number", {}, false, false},
      {"Help2", "&Help", QKeySequence("F1"), true, true},
      {"SendFeedback1", "Send Feedback to QUORRIN...", {}, true, true},
      {"CheckNewerFirmware1", "Check for Newer Firmware Version", {}, true, true},
      {"About1", "About Pumatic Firmware Updater", {}, true, true},
  };
  for (const EntryRow& row : rows) {
    QAction* entry = Entry(row.name);
    // ASSERT ends the test on a missing entry, because the checks below would otherwise
    // dereference a null pointer.
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->text(), row.caption) << row.name;
    EXPECT_EQ(entry->shortcut(), row.shortcut) << row.name;
    EXPECT_EQ(entry->isEnabled(), row.enabled) << row.name;
    EXPECT_EQ(entry->isVisible(), row.visible) << row.name;
  }
  // The verbose error file starts checked, which matches VerboseLog being stored as true at close.
  EXPECT_TRUE(Entry("VerboseErrorFile1")->isChecked());
  EXPECT_FALSE(Entry("ForceFindAllCommPorts1")->isChecked());
  // The hidden dump entry still answers its shortcut through the window.
  QAction* dump_key = Entry("DumpFirmwareImageKey");
  // The key entry carries the same shortcut as the hidden dump entry's row above.
  EXPECT_EQ(dump_key->shortcut(), QKeySequence("Ctrl+Alt+D"));

  // Each timer is found by its object name, must be single-shot, and has the interval given here
  // in milliseconds.
  struct TimerRow {
    const char* name;
    int interval;
  };
  for (const TimerRow& t : {TimerRow{"timerStart", 100}, TimerRow{"timerEraseWarn", 500},
                            TimerRow{"tWebCheck", 500}, TimerRow{"timerConstructorErrors", 100}}) {
    QTimer* timer = Find<QTimer>(t.name);
    EXPECT_TRUE(timer->isSingleShot()) << t.name;
    EXPECT_EQ(timer->interval(), t.interval) << t.name;
  }
  // A Pumatic build does not warn about erasing: the version check comes next.
  EXPECT_FALSE(Find<QTimer>("timerEraseWarn")->isActive());
  EXPECT_TRUE(Find<QTimer>("tWebCheck")->isActive());
  EXPECT_FALSE(Find<QTimer>("timerConstructorErrors")->isActive());
}

// Each case opens the window with one command-line argument. Matching is case-sensitive:
// "-Factory" and "-REP" act like no switch at all. "-rep" enables the file entries only, while
// "-factory" shows the factory entries as well.
TEST_F(StartUpTest, SwitchesOpenTheirEntries) {
  struct Case {
    const char* argument;
    bool file_opening;
    bool factory_entries;
  };
  const Case cases[] = {
      {"", false, false},         {"-rep", true, false},  {"-factory", true, true},
      {"-Factory", false, false}, {"-REP", false, false},
  };
  ports.ports = {{"ttyUSB0", "ttyUSB0"}};
  for (const Case& c : cases) {
    Open({c.argument});
    EXPECT_EQ(Entry("OpenFirmwareFile1")->isEnabled(), c.file_opening) << c.argument;
    EXPECT_EQ(Entry("ExportFirmwareFile1")->isVisible(), c.file_opening) << c.argument;
    EXPECT_EQ(Entry("PromptforSerialNumber1")->isVisible(), c.factory_entries) << c.argument;
    EXPECT_EQ(Entry("DontEraseData1")->isVisible(), c.factory_entries) << c.argument;
    // Each window is hidden before the next case opens another one.
    window->hide();
  }
}

// The stored port name picks its own row by name, so ttyUSB1 gives index 2. The stored
// FindAllComms value both sets FindAllCommPorts() and checks its menu entry.
TEST_F(StartUpTest, RememberedPortIsSelected) {
  ports.ports = {{"ttyS0", "ttyS0"}, {"ttyUSB0", "ttyUSB0 adapter"}, {"ttyUSB1", "ttyUSB1 x"}};
  Remember("CommPort", "ttyUSB1");
  Remember("FindAllComms", true);
  Open();
  EXPECT_EQ(Find<QComboBox>("cbCommPort")->count(), 3);
  EXPECT_EQ(Find<QComboBox>("cbCommPort")->currentIndex(), 2);
  EXPECT_EQ(window->RememberedPortName(), "ttyUSB1");
  EXPECT_TRUE(window->FindAllCommPorts());
  EXPECT_TRUE(Entry("ForceFindAllCommPorts1")->isChecked());
}

// When the stored name is not among the ports, the first row is selected and becomes the
// remembered name, so the close writes ttyS0 over ttyUSB7.
TEST_F(StartUpTest, RememberedPortThatIsGoneGivesTheFirstAndIsSavedAtClose) {
  ports.ports = {{"ttyS0", "ttyS0"}, {"ttyUSB0", "ttyUSB0 adapter"}};
  Remember("CommPort", "ttyUSB7");
  Open();
  EXPECT_EQ(Find<QComboBox>("cbCommPort")->currentIndex(), 0);
  EXPECT_EQ(window->RememberedPortName(), "ttyS0");
  window->close();
  EXPECT_EQ(Stored("CommPort").toString(), "ttyS0");
}

// Malformed content is written where the window reads its stored settings. Open must still use
// defaults, and the close must write good values back over the damage.
TEST_F(StartUpTest, DamagedSettingsFileGivesDefaultsAndIsRewrittenAtClose) {
  ports.ports = {{"ttyS0", "ttyS0"}, {"ttyUSB0", "ttyUSB0 adapter"}};
  std::filesystem::create_directories(dir.File("config") + "/Halvard Devices, Inc");
  const std::string file = dir.File("config") + "/Halvard Devices, Inc/HalvBSL.conf";
  WriteWholeFile(file, std::string("\xff\xfe\0[General\nCommPort=") + std::string(5000, 'A') +
                           "\nFindAllComms=@Variant(\\0\\0\\0\\x7f)\n[General]\n=\n");
  Open();
  EXPECT_EQ(Find<QComboBox>("cbCommPort")->currentIndex(), 0);
  EXPECT_EQ(window->RememberedPortName(), "ttyS0");
  window->close();
  EXPECT_EQ(Stored("CommPort").toString(), "ttyS0");
  // VerboseLog comes out true, its default, because the damaged file supplied no usable value for
  // it.
  EXPECT_EQ(Stored("VerboseLog").toBool(), true);
}

// Each pass opens the window with the enumeration result unset or set to a negative value. Either
// way the list holds only the placeholder, Start stays off, and the remembered ttyUSB0 is dropped,
// so the close stores an empty name.
TEST_F(StartUpTest, NoPortsAtStartUpDisablesStart) {
  for (const std::optional<int32_t> result :
       {std::optional<int32_t>{}, std::optional<int32_t>{-60}}) {
    ports.result = result;
    Remember("CommPort", "ttyUSB0");
    Open();
    QComboBox* list = Find<QComboBox>("cbCommPort");
    EXPECT_EQ(list->count(), 1);
    EXPECT_EQ(list->itemText(0), "No Comm Ports Found");
    EXPECT_FALSE(Find<QPushButton>("btnStart")->isEnabled());
    EXPECT_EQ(window->RememberedPortName(), "");
    // Picking the placeholder gives no port: Start stays off.
    Q_EMIT list->activated(0);
    EXPECT_FALSE(Find<QPushButton>("btnStart")->isEnabled());
    window->close();
    EXPECT_EQ(Stored("CommPort").toString(), "");
  }
}

TEST_F(StartUpTest, DropDownListsAgainAndLeavesStartAsItWas) {
  ports.ports = {{"ttyS0", "ttyS0"}, {"ttyUSB0", "ttyUSB0 adapter"}};
  Open();
  QComboBox* list = Find<QComboBox>("cbCommPort");
  // setCurrentIndex does not emit activated, and activated is the signal the window reacts to, so
  // the test emits it by hand.
  list->setCurrentIndex(1);
  Q_EMIT list->activated(1);
  EXPECT_EQ(window->RememberedPortName(), "ttyUSB0");

  // Nothing found at drop-down time: the placeholder, Start unchanged.
  ports.ports.clear();
  // The call count shows that opening the drop-down enumerates the ports exactly once.
  const int calls = ports.calls;
  list->showPopup();
  list->hidePopup();
  EXPECT_EQ(ports.calls, calls + 1);
  EXPECT_EQ(list->count(), 1);
  EXPECT_EQ(list->itemText(0), "No Comm Ports Found");
  // An empty list found at drop-down time leaves Start and the remembered name just as they were;
  // only start-up disables Start.
  EXPECT_TRUE(Find<QPushButton>("btnStart")->isEnabled());
  EXPECT_EQ(window->RememberedPortName(), "ttyUSB0");

  // Ports back: the remembered index is selected again.
  ports.ports = {{"ttyS0", "ttyS0"}, {"ttyUSB0", "ttyUSB0 adapter"}, {"ttyUSB1", "ttyUSB1"}};
  list->showPopup();
  list->hidePopup();
  EXPECT_EQ(list->count(), 3);
  EXPECT_EQ(list->currentIndex(), 1);
}

// A failed enumeration disables Start at open even though a port was filled in. After the failure
// is cleared, the next drop-down lists that port, and picking it sets the remembered name and
// enables Start.
TEST_F(StartUpTest, PickingAPortEnablesStart) {
  ports.ports = {{"ttyS0", "ttyS0"}};
  ports.result = -1;  // a failed enumeration counts as none, whatever it filled
  Open();
  EXPECT_FALSE(Find<QPushButton>("btnStart")->isEnabled());
  ports.result.reset();
  QComboBox* list = Find<QComboBox>("cbCommPort");
  list->showPopup();
  list->hidePopup();
  Q_EMIT list->activated(0);
  EXPECT_EQ(window->RememberedPortName(), "ttyS0");
  EXPECT_TRUE(Find<QPushButton>("btnStart")->isEnabled());
}

// Under -factory, each trigger of Replace Serial Number shows or hides the label and box, and
// Don't Erase Data gets checked. Exit then closes the window, writes the three stored values and
// shows no message box.
TEST_F(StartUpTest, TogglesAndWhatIsWrittenAtClose) {
  ports.ports = {{"ttyUSB0", "ttyUSB0"}};
  Open({"-factory"});
  Entry("ForceFindAllCommPorts1")->trigger();
  EXPECT_TRUE(window->FindAllCommPorts());
  Entry("PromptforSerialNumber1")->trigger();
  EXPECT_TRUE(Find<QLabel>("newSN")->isVisible());
  EXPECT_TRUE(Find<QLineEdit>("newSNstr")->isVisible());
  Entry("PromptforSerialNumber1")->trigger();
  EXPECT_FALSE(Find<QLineEdit>("newSNstr")->isVisible());
  Entry("DontEraseData1")->trigger();
  EXPECT_TRUE(Entry("DontEraseData1")->isChecked());

  Entry("Exit1")->trigger();
  EXPECT_FALSE(window->isVisible());
  EXPECT_EQ(Stored("FindAllComms").toBool(), true);
  EXPECT_EQ(Stored("VerboseLog").toBool(), true);
  EXPECT_EQ(Stored("CommPort").toString(), "ttyUSB0");
  EXPECT_TRUE(answerer.boxes.empty());
}

}  // namespace
}  // namespace halv::test
