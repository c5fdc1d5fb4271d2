// The console on POSIX systems: a terminal takes the erase-line escape, and
// Ctrl-C is SIGINT.
#include <signal.h>
#include <unistd.h>

#include "cli/console.h"

namespace halv::cli {
namespace {

void (*g_note)() = nullptr;
struct sigaction g_previous {};

void OnInterrupt(int) {
  if (g_note != nullptr) g_note();
}

}  // namespace

bool IsTerminal(FILE* stream) {
  return isatty(fileno(stream)) != 0;
}

std::string RedrawnLine(FILE*, const std::string& text) {
  return "\r\033[K" + text;
}

void CatchInterrupt(void (*note)()) {
  g_note = note;
  struct sigaction action {};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGINT, &action, &g_previous);
}

void RestoreInterrupt() {
  sigaction(SIGINT, &g_previous, nullptr);
  g_note = nullptr;
}

}  // namespace halv::cli
