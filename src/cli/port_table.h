// The table of an update of several ports: one row per port, filled from the
// JSON events of the run on that port, drawn live on a terminal and summed
// up at the end.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace halv::cli {

// One event line read back: its fields as text (numbers as written, strings
// unescaped); a null field is absent. False when the line is not a flat JSON
// object.
using EventFields = std::map<std::string, std::string>;
bool ReadEvent(const std::string& line, EventFields* fields);

struct PortRow {
  std::string port;
  std::string device;
  std::string serial;
  std::string step;
  int percent = 0;
  bool finished = false;
  int status = -1;  // the run's exit status once finished
  int64_t seconds = 0;
  std::string settings_file;  // kept for the next run, when one is
};

// Moves the row on by one event of its run.
void ApplyEvent(const EventFields& event, PortRow* row);

// The live table: a heading and one line per port, each at most `width`
// columns (port paths are never cut: the other columns give way).
std::vector<std::string> TableLines(const std::vector<PortRow>& rows, size_t width);

// The summary: port, serial number, result and seconds of each run.
std::string SummaryText(const std::vector<PortRow>& rows);

// What an exit status means, in a few words.
const char* ExitStatusMeaning(int status);

}  // namespace halv::cli
