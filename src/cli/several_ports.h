// halvbsl-cli update --port A --port B ...: the instruments on all the ports
// are updated at once, each by a run of its own (a child process of this
// program with --json, so the engine stays single-threaded and nothing is
// shared between the runs but the terminal). This process draws the table,
// asks the runs' questions one at a time and sums up.
#pragma once

#include <string>
#include <vector>

namespace halv::cli {

struct SeveralPortsSetup {
  // The command line every run gets, without the program, --port, --log,
  // --json and --questions-on-stdin; each run gets its own port and log.
  std::vector<std::string> arguments;
  std::vector<std::string> ports;
  std::vector<std::string> logs;  // one per port
  bool json = false;              // pass the runs' events on, and a summary event
  bool yes = false;
  bool out_is_terminal = false;
  bool in_is_terminal = false;
  std::string program_name;
};

// The exit status: 0 when every update succeeded, else kExitSomeFailed.
int UpdateSeveralPorts(const SeveralPortsSetup& setup);

// The log of one of several runs: the given log's path with the port before
// its extension ("... Updater.errors.dev_ttyUSB0.txt"), so that no two runs
// share one.
std::string PortLogPath(const std::string& log, const std::string& port);

}  // namespace halv::cli
