// The engine's messages speak of the window (its buttons, its port list);
// on a terminal the same messages say what to type or do instead. The window
// keeps its own texts: only the terminal front end rewords them.
#pragma once

#include <string>

namespace halv::cli {

// The text said in terminal words; `program` is the name the user typed
// (halvbsl-cli, halvbsl-sdi-cli). Texts without a window phrase stay as
// they are.
std::string InTerminalWords(const std::string& text, const std::string& program);

// True for the window's closing line of a failed run ("Connect Pumatic to
// computer comm port."): the command line ends with a line of its own that
// says what happened and what to do next.
bool IsReconnectLine(const std::string& text);

}  // namespace halv::cli
