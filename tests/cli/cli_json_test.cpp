// halvbsl-cli --json against halvsim over a pseudo-terminal: every line of
// a whole update is a JSON object that an independent parser reads, and the
// events come in the order of the run.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/temp_dir.h"

namespace {

using halv::test::Child;
using halv::test::SimulatorRun;
using halv::test::Spawn;
using halv::test::WaitStatus;

struct JsonRun {
  int status = -1;
  std::vector<QJsonObject> events;
  std::string out;
};

// Runs halvbsl-cli with --json; every line must parse as an object.
JsonRun RunJson(std::vector<std::string> args, const halv::test::TempDir& dir) {
  args.insert(args.begin(), HALVBSL_CLI_PATH);
  args.push_back("--json");
  args.push_back("--log");
  args.push_back(dir.File("cli.log"));
  Child child = Spawn(args, dir.Path().string());
  JsonRun run;
  char block[4096];
  ssize_t n = 0;
  while ((n = read(child.stdout_fd, block, sizeof block)) > 0) run.out.append(block, n);
  close(child.stdout_fd);
  run.status = WaitStatus(child.pid);
  size_t start = 0;
  for (size_t end = run.out.find('\n'); end != std::string::npos;
       start = end + 1, end = run.out.find('\n', start)) {
    const std::string line = run.out.substr(start, end - start);
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(line), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << line;
    EXPECT_TRUE(doc.isObject()) << line;
    run.events.push_back(doc.object());
  }
  EXPECT_EQ(start, run.out.size()) << "output does not end with a whole line";
  return run;
}

std::string Text(const QJsonObject& o, const char* key) {
  return o.value(key).toString().toStdString();
}

// The index of the first event of that name (and with that text start),
// or -1.
int IndexOf(const std::vector<QJsonObject>& events, const char* name, const char* text = "") {
  for (size_t i = 0; i < events.size(); ++i) {
    if (Text(events[i], "event") == name && Text(events[i], "text").rfind(text, 0) == 0) {
      return static_cast<int>(i);
    }
  }
  return -1;
}

TEST(CliJsonTest, AWholeUpdateIsOneEventALineInTheOrderOfTheRun) {
  halv::test::TempDir dir;
  SimulatorRun sim(HALVSIM_PATH, {"--kind", "pumatic"});
  ASSERT_FALSE(sim.Path().empty());
  const JsonRun run = RunJson({"update", "--port", sim.Path(), "--yes"}, dir);
  ASSERT_EQ(run.status, 0) << run.out;
  ASSERT_FALSE(run.events.empty());

  int last_percent = -1;
  for (const QJsonObject& e : run.events) {
    EXPECT_FALSE(Text(e, "event").empty());
    EXPECT_EQ(Text(e, "time").size(), 24u) << Text(e, "time");  // 2026-12-13T03:20:49.123Z
    EXPECT_EQ(Text(e, "port"), sim.Path());
    if (Text(e, "event") == "progress") {
      const int percent = e.value("percent").toInt(-1);
      EXPECT_GE(percent, last_percent);  // the bar only moves on in a good run
      EXPECT_LE(percent, 100);
      last_percent = percent;
    }
  }
  EXPECT_EQ(last_percent, 100);

  // The steps in the order the update takes them, with the device
  // identified before the loader starts.
  const std::vector<int> order = {
      IndexOf(run.events, "label", "Do NOT disconnect Pumatic"),
      IndexOf(run.events, "step", "Connecting to Pumatic..."),
      IndexOf(run.events, "device"),
      IndexOf(run.events, "step", "Saving settings"),
      IndexOf(run.events, "step", "Starting the firmware loader..."),
      IndexOf(run.events, "step", "Erasing firmware memory..."),
      IndexOf(run.events, "step", "Uploading new firmware code..."),
      IndexOf(run.events, "step", "Checking new firmware..."),
      IndexOf(run.events, "step", "Successfully updated firmware in "),
      IndexOf(run.events, "label", "You may disconnect"),
      static_cast<int>(run.events.size()) - 1,
  };
  for (size_t i = 0; i < order.size(); ++i) {
    EXPECT_GE(order[i], 0) << i << "\n" << run.out;
    if (i > 0) {
      EXPECT_LT(order[i - 1], order[i]) << i << "\n" << run.out;
    }
  }

  const QJsonObject device = run.events[order[2]];
  EXPECT_EQ(device.value("kind").toInt(), 24);
  EXPECT_EQ(Text(device, "name"), "Pumatic");
  EXPECT_EQ(Text(device, "version"), "1.05");
  // Its serial number follows once the settings are read.
  bool serial_seen = false;
  for (const QJsonObject& e : run.events) {
    if (Text(e, "event") == "device" && Text(e, "serial_number") == "PM24-00317")
      serial_seen = true;
  }
  EXPECT_TRUE(serial_seen) << run.out;

  const QJsonObject& result = run.events.back();
  EXPECT_EQ(Text(result, "event"), "result");
  EXPECT_EQ(result.value("status").toInt(-1), 0);
  EXPECT_TRUE(result.value("seconds").isDouble());
  EXPECT_TRUE(result.value("settings_file").isNull());
}

// A question and its answer, the message of a refused device, and the
// result that names the exit status.
TEST(CliJsonTest, QuestionsAndMessagesAreEventsToo) {
  halv::test::TempDir dir;
  {
    SimulatorRun sim(HALVSIM_PATH, {"--kind", "stomex"});
    const JsonRun run = RunJson({"update", "--port", sim.Path(), "--factory"}, dir);
    EXPECT_EQ(run.status, 5) << run.out;
    const int question = IndexOf(run.events, "question");
    ASSERT_GE(question, 0) << run.out;
    EXPECT_EQ(Text(run.events[question], "caption"), "Wrong Device");
    EXPECT_EQ(Text(run.events[question], "answer"), "cancel");
    EXPECT_EQ(Text(run.events[question], "answered_by"), "no terminal");
    EXPECT_EQ(Text(run.events.back(), "event"), "result");
    EXPECT_EQ(run.events.back().value("status").toInt(), 5);
  }
  {
    SimulatorRun sim(HALVSIM_PATH, {"--kind", "stomex"});
    const JsonRun run = RunJson({"update", "--port", sim.Path()}, dir);
    EXPECT_EQ(run.status, 3);
    const int message = IndexOf(run.events, "message");
    ASSERT_GE(message, 0) << run.out;
    EXPECT_EQ(Text(run.events[message], "kind"), "error");
    EXPECT_EQ(Text(run.events[message], "caption"), "Wrong Device");
    EXPECT_EQ(run.events.back().value("status").toInt(), 3);
  }
  {
    // A firmware file that does not load: the message, then the result.
    halv::test::WriteWholeFile(dir.File("bad.txt"), "@8000\n31 40\n");
    const JsonRun run =
        RunJson({"update", "--port", "/dev/null", "--rep", "--firmware", dir.File("bad.txt")}, dir);
    EXPECT_EQ(run.status, 11);
    ASSERT_EQ(run.events.size(), 2u) << run.out;
    EXPECT_EQ(Text(run.events[0], "caption"), "File Error");
    EXPECT_EQ(Text(run.events[1], "event"), "result");
    EXPECT_EQ(run.events[1].value("status").toInt(), 11);
  }
  {
    SimulatorRun sim(HALVSIM_PATH, {"--kind", "stomex"});
    const JsonRun run = RunJson({"info", "--port", sim.Path()}, dir);
    EXPECT_EQ(run.status, 3);
    ASSERT_EQ(run.events.size(), 2u) << run.out;
    EXPECT_EQ(Text(run.events[0], "event"), "device");
    EXPECT_EQ(Text(run.events[0], "name"), "Stomex");
    EXPECT_FALSE(run.events[1].value("can_update").toBool(true));
  }
}

}  // namespace

// Two simulated instruments updated at once, each on its own terminal: with
// --json every event names its port, each run ends with its result, and a
// summary closes; each run keeps its own log.
TEST(CliSeveralPortsTest, UpdatesTwoSimulatedInstrumentsAtOnce) {
  halv::test::TempDir dir;
  const std::string dump_a = dir.File("a.txt");
  const std::string dump_b = dir.File("b.txt");
  SimulatorRun a(HALVSIM_PATH, {"--kind", "pumatic", "--dump", dump_a});
  SimulatorRun b(HALVSIM_PATH, {"--kind", "pumatic", "--dump", dump_b, "--sn", "PM24-00999"});
  ASSERT_FALSE(a.Path().empty());
  ASSERT_FALSE(b.Path().empty());
  const JsonRun run = RunJson({"update", "--port", a.Path(), "--port=" + b.Path(), "--yes"}, dir);
  EXPECT_EQ(run.status, 0) << run.out;
  ASSERT_FALSE(run.events.empty());
  std::map<std::string, int> results;
  std::map<std::string, std::string> serials;
  for (size_t i = 0; i + 1 < run.events.size(); ++i) {
    const QJsonObject& e = run.events[i];
    const std::string port = Text(e, "port");
    EXPECT_TRUE(port == a.Path() || port == b.Path()) << Text(e, "event") << " " << port;
    if (Text(e, "event") == "result") results[port] = e.value("status").toInt(-1);
    if (Text(e, "event") == "device" && e.value("serial_number").isString()) {
      serials[port] = Text(e, "serial_number");
    }
  }
  EXPECT_EQ(results[a.Path()], 0);
  EXPECT_EQ(results[b.Path()], 0);
  EXPECT_EQ(serials[a.Path()], "PM24-00317");
  EXPECT_EQ(serials[b.Path()], "PM24-00999");
  const QJsonObject& summary = run.events.back();
  EXPECT_EQ(Text(summary, "event"), "summary");
  EXPECT_EQ(summary.value("status").toInt(-1), 0);
  EXPECT_EQ(summary.value("ports").toInt(), 2);
  EXPECT_EQ(summary.value("failed").toInt(-1), 0);

  EXPECT_EQ(a.Stop(), 0);
  EXPECT_EQ(b.Stop(), 0);
  for (const std::string& dump : {dump_a, dump_b}) {
    const std::string held = halv::test::ReadWholeFile(dump);
    EXPECT_NE(held.find("version: PUMATIC 1.06"), std::string::npos) << held;
  }
  // Each run wrote its own log, named after its port; none wrote the log
  // named on the command line.
  for (const std::string& port : {a.Path(), b.Path()}) {
    std::string tag = port.substr(1);
    for (char& c : tag) c = c == '/' ? '_' : c;
    const std::string log = halv::test::ReadWholeFile(dir.File("cli." + tag + ".log"));
    EXPECT_NE(log.find(port), std::string::npos) << tag;
    EXPECT_EQ(log.find(port == a.Path() ? b.Path() : a.Path()), std::string::npos) << tag;
  }
  EXPECT_FALSE(std::filesystem::exists(dir.File("cli.log")));
}

// One of two updates fails: the exit status says some failed, the summary
// gives each port's own result.
TEST(CliSeveralPortsTest, SomeUpdatesFailed) {
  halv::test::TempDir dir;
  SimulatorRun a(HALVSIM_PATH, {"--kind", "pumatic"});
  SimulatorRun b(HALVSIM_PATH, {"--kind", "stomex"});
  Child cli = Spawn({HALVBSL_CLI_PATH, "update", "--port", a.Path(), "--port", b.Path(), "--yes",
                     "--log", dir.File("cli.log")},
                    dir.Path().string());
  std::string out;
  char block[4096];
  ssize_t n = 0;
  while ((n = read(cli.stdout_fd, block, sizeof block)) > 0) out.append(block, n);
  close(cli.stdout_fd);
  EXPECT_EQ(WaitStatus(cli.pid), 12) << out;
  const size_t summary = out.find("RESULT");
  ASSERT_NE(summary, std::string::npos) << out;
  EXPECT_NE(out.find(a.Path() + " PM24-00317   updated in", summary), std::string::npos) << out;
  EXPECT_NE(out.find("failed (exit status 3: wrong device or version)", summary), std::string::npos)
      << out;
  EXPECT_NE(out.find("1 of 2 updated."), std::string::npos) << out;
}
