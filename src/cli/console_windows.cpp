// The Windows console: Ctrl-C reaches a console control handler, and the
// erase-line escape works once the console processes escapes (Windows 10 on);
// an older console gets the line padded with blanks instead.
#include <io.h>
#include <windows.h>

#include <atomic>

#include "cli/console.h"

namespace halv::cli {
namespace {

std::atomic<void (*)()> g_note{nullptr};

// Runs on a thread of its own that the system starts for the event.
BOOL WINAPI OnControl(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;  // closing: as usual
  if (void (*note)() = g_note.load()) note();
  return TRUE;
}

HANDLE ConsoleOf(FILE* stream) {
  return reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
}

// Asks the console to process escapes; true when it does.
bool TakesEscapes(HANDLE console) {
  DWORD mode = 0;
  if (!GetConsoleMode(console, &mode)) return false;
  if (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) return true;
  return SetConsoleMode(console, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
}

}  // namespace

bool IsTerminal(FILE* stream) {
  // _isatty is true for NUL too; only a console has a console mode.
  DWORD mode = 0;
  const HANDLE handle = ConsoleOf(stream);
  return handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) != 0;
}

std::string RedrawnLine(FILE* out, const std::string& text) {
  const HANDLE console = ConsoleOf(out);
  if (TakesEscapes(console)) return "\r\033[K" + text;
  CONSOLE_SCREEN_BUFFER_INFO info{};
  size_t width = 80;
  if (GetConsoleScreenBufferInfo(console, &info) && info.dwSize.X > 1) {
    width = static_cast<size_t>(info.dwSize.X);
  }
  // One column short of the width, or the console would wrap the line.
  std::string line = "\r" + text;
  if (text.size() + 1 < width) line.append(width - 1 - text.size(), ' ');
  return line;
}

void CatchInterrupt(void (*note)()) {
  g_note = note;
  SetConsoleCtrlHandler(OnControl, TRUE);
}

void RestoreInterrupt() {
  SetConsoleCtrlHandler(OnControl, FALSE);
  g_note = nullptr;
}

}  // namespace halv::cli
