/*
 * Checks how several runs at once are read back and shown. ReadEvent parses one JsonEvent line
 * into EventFields, and ApplyEvent folds those fields into a PortRow. TableLines and SummaryText
 * turn the rows into a table and a summary, and PortLogPath derives each port's own log file name.
 */
#include "cli/port_table.h"

#include <gtest/gtest.h>

#include <string>

#include "cli/json_events.h"
#include "cli/several_ports.h"

namespace halv::cli {
namespace {

TEST(PortTable, ReadsBackTheEventsOfARun) {
  JsonEvent event("device");
  event.Text("port", "/dev/ttyUSB0")
      .Number("kind", 24)
      .Text("name", "Pu\"ma\\tic\n")
      .Text("version", "1.05")
      .Null("serial_number")
      .Text("odd", "\xff");
  EventFields e;
  ASSERT_TRUE(ReadEvent(event.Line(), &e));
  EXPECT_EQ(e["event"], "device");
  EXPECT_EQ(e["kind"], "24");
  EXPECT_EQ(e["name"], "Pu\"ma\\tic\n");
  // The byte 0xFF, which is not UTF-8, comes back as the character U+00FF, encoded in UTF-8 as C3
  // BF.
  EXPECT_EQ(e["odd"], "\xc3\xbf");
  // A JSON null leaves its key out of the map instead of storing an empty value.
  EXPECT_EQ(e.count("serial_number"), 0u);
  // Each string is refused: empty, unclosed, an array, a key with no value, an unterminated
  // string, a missing closing brace, and text before the brace.
  for (const char* bad : {"", "{", "[1]", "{\"a\"}", "{\"a\":\"b}", "{\"a\":1", "x{\"a\":1}"}) {
    EXPECT_FALSE(ReadEvent(bad, &e)) << bad;
  }
}

TEST(PortTable, RowsFollowTheirRunsAndTheSummaryGivesEachResult) {
  PortRow ok;
  ok.port = "/dev/ttyUSB0";
  PortRow bad;
  bad.port = "/dev/ttyUSB1";
  const char* events[] = {
      R"({"event":"step","text":"Connecting to Pumatic..."})",
      R"({"event":"device","name":"Pumatic","version":"1.05","serial_number":"PM24-1"})",
      R"({"event":"progress","percent":42})",
      R"({"event":"result","status":0,"seconds":61,"settings_file":null})",
  };
  for (const char* line : events) {
    EventFields e;
    ASSERT_TRUE(ReadEvent(line, &e)) << line;
    ApplyEvent(e, &ok);
  }
  EventFields e;
  ASSERT_TRUE(
      ReadEvent(R"({"event":"result","status":3,"seconds":2,"settings_file":"/s.txt"})", &e));
  ApplyEvent(e, &bad);
  EXPECT_EQ(ok.serial, "PM24-1");
  // A status-0 result sets the row to 100 percent, although the last progress event said 42.
  EXPECT_EQ(ok.percent, 100);
  const std::vector<std::string> table = TableLines({ok, bad}, 80);
  // Two rows give three lines, and each fits the 80-column width asked for.
  ASSERT_EQ(table.size(), 3u);
  for (const std::string& line : table) EXPECT_LE(line.size(), 80u) << line;
  EXPECT_NE(table[1].find("done"), std::string::npos);
  const std::string summary = SummaryText({ok, bad});
  EXPECT_NE(summary.find("/dev/ttyUSB0 PM24-1       updated in 61 s"), std::string::npos)
      << summary;
  EXPECT_NE(summary.find("failed (exit status 3: wrong device or version)"), std::string::npos);
  EXPECT_NE(summary.find("settings kept in /s.txt"), std::string::npos);
  EXPECT_NE(summary.find("1 of 2 updated."), std::string::npos);
}

TEST(PortTable, EachPortGetsALogOfItsOwn) {
  // The port's slashes turn into underscores, its leading slash is dropped, and the result goes
  // before the last extension. With no extension in the file name ("log", ".log"), it is appended
  // instead. A port made only of slashes becomes "port".
  EXPECT_EQ(PortLogPath("/d/Pumatic Firmware Updater.errors.txt", "/dev/ttyUSB0"),
            "/d/Pumatic Firmware Updater.errors.dev_ttyUSB0.txt");
  EXPECT_EQ(PortLogPath("/d.x/log", "ttyS1"), "/d.x/log.ttyS1");
  EXPECT_EQ(PortLogPath("/d/.log", "/dev/pts/3"), "/d/.log.dev_pts_3");
  EXPECT_EQ(PortLogPath("run.log", "///"), "run.port.log");
}

}  // namespace
}  // namespace halv::cli
