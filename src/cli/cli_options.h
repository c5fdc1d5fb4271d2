// The command line of halvbsl-cli.
#pragma once

#include <string>
#include <vector>

namespace halv::cli {

enum class Command { kNone, kHelp, kVersion, kUpdate, kPorts, kInfo, kDump, kExport };

struct Options {
  Command command = Command::kNone;
  std::string port;                // the first --port
  std::vector<std::string> ports;  // every --port, in order (update takes several)
  bool factory = false;            // "-factory" of the window
  bool rep = false;                // "-rep" of the window
  std::string firmware_file;
  bool replace_serial_number = false;
  std::string new_serial_number;
  bool no_erase = false;
  bool yes = false;
  std::string log_file;
  // The settings file to write back after an unfinished update, when more
  // than one could be the instrument's.
  std::string settings_file;
  std::string dump_file;
  std::string export_file;
  bool json = false;  // events as JSON lines on standard output
  // With --json, questions are "ask" events answered on standard input: how
  // a several-port update asks for the runs it starts.
  bool questions_on_stdin = false;
  int sensor_type = 0;  // digital-sensor build: the factory override
};

// The longest serial number the window's edit box takes.
constexpr size_t kMaxNewSerialNumber = 15;
// The most instruments one update command takes at once.
constexpr size_t kMaxPorts = 16;

// Parses argv. Returns true with the options filled, or false with a message
// for the user in *error.
bool ParseOptions(int argc, const char* const* argv, Options* options, std::string* error);

// The --help text.
std::string HelpText();

}  // namespace halv::cli
