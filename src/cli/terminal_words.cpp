/*
 * Rewrites an engine text that speaks of the window into terminal wording. Each entry of
 * `kRewordings` replaces the first place its window phrase occurs, with "%p" filled in with the
 * program name. After that, everything from the last occurrence of the quit guard's closing phrase
 * to the end is replaced by one fixed line. `IsReconnectLine` separately tests whether a line has
 * the reconnect head and tail.
 */
#include "cli/terminal_words.h"

#include <string_view>

namespace halv::cli {
namespace {

// A window phrase and its terminal wording; "%p" is the program's name. The
// longer phrases come first where one holds another.
struct Rewording {
  std::string_view window;
  std::string_view terminal;
};

// The entries are applied in order, each to its first match only. Later entries search text that
// earlier ones already replaced, and a second occurrence of the same phrase stays as it is.
constexpr Rewording kRewordings[] = {
    {"Please choose a new Comm Port to use or quit the application using this port.",
     "Close the program that uses this port, or name another one with --port\n"
     "('%p ports' lists them)."},
    {"Please choose a new Comm Port to use.",
     "Name another port with --port ('%p ports' lists them)."},
    {"Please check your serial cable and Comm Port choice.",
     "Please check your serial cable and the port given with --port\n"
     "('%p ports' lists them)."},
    {"Please choose a new firmware file to open.",
     "Name another file with --firmware (one that export writes loads)."},
    {"[Factory Mode Override: Click OK to load FW anyway]",
     "[Factory Mode Override: answer y to load the firmware anyway]"},
    {"Click OK to force the update anyway.\nClick CANCEL to quit the updater.",
     "Answer y to force the update anyway, or n to stop."},
    {"Click OK to continue loading new firmware.\nClick CANCEL to try retrieving the settings "
     "again.",
     "Answer y to continue loading new firmware, or n to stop and try retrieving the settings "
     "again."},
};

// The quit guard's last line asks for a click; on a terminal the update
// simply goes on.
constexpr std::string_view kQuitGuardEnd = "Click OK to continue updating your ";
constexpr std::string_view kQuitGuardTerminal =
    "The update goes on: wait for it to finish (Ctrl-C does not stop it).\n";

constexpr std::string_view kReconnectHead = "Connect ";
constexpr std::string_view kReconnectTail = " to computer comm port.";

std::string WithProgram(std::string_view wording, const std::string& program) {
  std::string text(wording);
  // The search resumes after the inserted name, so a name that itself holds "%p" is not filled in
  // again. With "halvbsl-cli", "'%p ports'" becomes "'halvbsl-cli ports'".
  for (size_t at = text.find("%p"); at != std::string::npos; at = text.find("%p", at)) {
    text.replace(at, 2, program);
    at += program.size();
  }
  return text;
}

}  // namespace

std::string InTerminalWords(const std::string& text, const std::string& program) {
  std::string out = text;
  for (const Rewording& r : kRewordings) {
    const size_t at = out.find(r.window);
    if (at == std::string::npos) continue;
    const std::string terminal = WithProgram(r.terminal, program);
    out.replace(at, r.window.size(), terminal);
  }
  // The last occurrence is used, and everything after it, including the device name that follows
  // "your ", is replaced by the terminal line.
  const size_t guard = out.rfind(kQuitGuardEnd);
  if (guard != std::string::npos) out.replace(guard, std::string::npos, kQuitGuardTerminal);
  return out;
}

bool IsReconnectLine(const std::string& text) {
  const std::string_view t = text;
  // The length must be strictly greater than head plus tail, so "Connect  to computer comm port."
  // with nothing in between is not a reconnect line.
  return t.size() > kReconnectHead.size() + kReconnectTail.size() &&
         t.substr(0, kReconnectHead.size()) == kReconnectHead &&
         t.substr(t.size() - kReconnectTail.size()) == kReconnectTail;
}

}  // namespace halv::cli
