// What the terminal front end needs of the system's console, one file per
// system (console_posix.cpp, console_windows.cpp): whether a stream is a
// terminal, how a redrawn line is cleared, and Ctrl-C.
#pragma once

#include <cstdio>
#include <string>

namespace halv::cli {

// Whether the stream is an interactive terminal (on Windows a console, not
// a file, a pipe or NUL).
bool IsTerminal(FILE* stream);

// The bytes that redraw the current line of a terminal with text: a return
// and the terminal's erase-to-end-of-line, or, on a console without it, a
// return and the text padded with blanks over the whole line.
std::string RedrawnLine(FILE* out, const std::string& text);

// Ctrl-C calls note (from a signal handler or, on Windows, another thread:
// it may only set a flag) instead of ending the program, until the previous
// handling is restored.
void CatchInterrupt(void (*note)());
void RestoreInterrupt();

}  // namespace halv::cli
