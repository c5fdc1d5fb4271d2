/*
 * Implements the update window's calls on a terminal, either as text or as JSON events. In text
 * mode, status and progress share one redrawn line on a terminal, and `line_open_` records that
 * the line was left without a newline. Because of that, every other write first calls `EndLine`.
 * Messages and questions go to the error stream after `InTerminalWords` rewords them. In JSON mode
 * each call becomes an event that `Event` builds and `Emit` writes to the output stream.
 * `InterruptGuard` sets an atomic flag that `ProcessEvents` later takes and clears.
 */
#include "cli/terminal_window.h"

#include <atomic>
#include <cctype>
#include <cstring>

#include "cli/console.h"
#include "cli/terminal_words.h"

namespace halv::cli {
namespace {

// Set from a signal handler, or on Windows from the console's own thread.
std::atomic<bool> g_interrupted{false};

// Installed by `InterruptGuard` through `CatchInterrupt`; it only stores the flag, and
// `ProcessEvents` reads and clears it later through `TakeInterrupt`.
void OnInterrupt() {
  g_interrupted = true;
}

// The heading word of a message on the error stream, as in "Error: caption"; any kind not listed
// falls to "Message".
const char* KindWord(MessageKind kind) {
  switch (kind) {
    case kMessageWarning:
      return "Warning";
    case kMessageError:
      return "Error";
    case kMessageInformation:
      return "Information";
    case kMessageConfirmation:
      return "Question";
    default:
      return "Message";
  }
}

// The kind as a word of the JSON events.
const char* KindName(MessageKind kind) {
  switch (kind) {
    case kMessageWarning:
      return "warning";
    case kMessageError:
      return "error";
    case kMessageInformation:
      return "information";
    case kMessageConfirmation:
      return "question";
    default:
      return "message";
  }
}

// Number of cells in the drawn bar: a progress of 50 fills 15 cells with '#' and leaves 15 as '.'.
constexpr int kBarWidth = 30;

}  // namespace

// The port given here is copied into every later event by `Event`, so it has to be set before the
// first output.
void TerminalWindow::SetJson(bool json, const std::string& port) {
  json_ = json;
  json_port_ = port;
}

JsonEvent TerminalWindow::Event(std::string_view name) const {
  JsonEvent event(name);
  // The port key is added only when a port was given, so a run started without one writes events
  // with no port field.
  if (!json_port_.empty()) event.Text("port", json_port_);
  return event;
}

void TerminalWindow::Emit(JsonEvent& event) {
  // Marks that a result was written, for callers that check `ResultWritten` before writing their
  // own.
  if (event.Name() == "result") result_written_ = true;
  event.WriteTo(s_.out);
}

void TerminalWindow::Redraw() {
  // Only a terminal in text mode gets the bar. Once `HideStatus` has cleared `status_shown_`,
  // later progress changes draw nothing.
  if (!s_.out_is_terminal || json_ || !status_shown_) return;
  // Integer division over a progress already clamped to 0..100: 37 gives 37*30/100 = 11 filled
  // cells and 19 dots.
  const int filled = progress_ * kBarWidth / 100;
  std::string bar(static_cast<size_t>(filled), '#');
  bar.append(static_cast<size_t>(kBarWidth - filled), '.');
  char percent[8];
  // Padded to three digits, so 7 is written as "  7%" and 100 as "100%", which fits the 8-byte
  // buffer with its terminator.
  snprintf(percent, sizeof percent, "%3d%%", progress_);
  fputs(RedrawnLine(s_.out, "[" + bar + "] " + percent + "  " + status_).c_str(), s_.out);
  fflush(s_.out);
  // No newline is written, so the next draw can replace this line; any other output must call
  // `EndLine` first.
  line_open_ = true;
}

void TerminalWindow::EndLine() {
  // Only closes a line that `Redraw` left open; with no open line it writes nothing.
  if (line_open_) {
    fputc('\n', s_.out);
    fflush(s_.out);
    line_open_ = false;
  }
}

void TerminalWindow::ShowStatus(const std::string& text) {
  // Repeating the status already shown does nothing, so repeated steps make no duplicate events or
  // lines.
  if (text == status_ && status_shown_) return;
  status_ = text;
  status_shown_ = true;
  if (json_) {
    JsonEvent event = Event("step");
    Emit(event.Text("text", text));
  } else if (s_.out_is_terminal) {
    Redraw();
  } else {
    // When the output is not a terminal, each status gets its own line and progress is never
    // written, because `Redraw` returns early.
    fprintf(s_.out, "%s\n", text.c_str());
    fflush(s_.out);
  }
}

void TerminalWindow::HideStatus() {
  // The flag is cleared before the line is ended so that a later `SetProgress` does not draw the
  // hidden step again.
  status_shown_ = false;
  EndLine();
}

void TerminalWindow::SetConnectLabel(const std::string& text) {
  if (text == connect_label_) return;
  connect_label_ = text;
  // The window's closing line of a failed run asks for a cable to be
  // connected; the command line ends with its own line instead.
  if (IsReconnectLine(text)) {
    // The reconnect line is neither printed nor sent as an event; only the flag behind
    // `FailureLineSeen` keeps it.
    failure_line_seen_ = true;
    return;
  }
  if (json_) {
    JsonEvent event = Event("label");
    Emit(event.Text("text", text));
    return;
  }
  // Starts the label on its own line rather than after the bar.
  EndLine();
  fprintf(s_.out, "%s\n", text.c_str());
  fflush(s_.out);
}

void TerminalWindow::SetProgress(int position) {
  // The value is clamped before it is compared: 130 becomes 100, and a following 100 then counts
  // as no change.
  if (position < 0) position = 0;
  if (position > 100) position = 100;
  if (position == progress_) return;
  progress_ = position;
  if (json_) {
    JsonEvent event = Event("progress");
    Emit(event.Number("percent", position));
    return;
  }
  Redraw();
}

void TerminalWindow::ShowMessageBox(const std::string& text, const std::string& caption,
                                    MessageKind kind) {
  // The text is reworded before either route, so JSON events and terminal text carry the same
  // wording.
  const std::string said = InTerminalWords(text, program_);
  if (json_) {
    JsonEvent event = Event("message");
    Emit(event.Text("kind", KindName(kind)).Text("caption", caption).Text("text", said));
    return;
  }
  EndLine();
  fprintf(s_.err, "\n%s: %s\n%s\n\n", KindWord(kind), caption.c_str(), said.c_str());
  fflush(s_.err);
}

// Trims blanks at both ends, including the newline `fgets` keeps, then lowercases. For example, "
// Yes\n" gives "yes" and 1, "\n" gives "" and 0, and "maybe" gives -1.
int ParseAnswer(const std::string& line) {
  size_t begin = 0;
  size_t end = line.size();
  while (begin < end && isspace(static_cast<unsigned char>(line[begin]))) ++begin;
  while (end > begin && isspace(static_cast<unsigned char>(line[end - 1]))) --end;
  std::string word;
  for (size_t i = begin; i < end; ++i) {
    word += static_cast<char>(tolower(static_cast<unsigned char>(line[i])));
  }
  for (const char* yes : {"y", "yes", "o", "ok"}) {
    if (word == yes) return 1;
  }
  for (const char* no : {"", "n", "no", "c", "cancel"}) {
    if (word == no) return 0;
  }
  return -1;
}

// Enter alone is the safe answer, Cancel, as the capital N says; end of
// input is Cancel too.
bool TerminalWindow::AskOnTerminal() {
  // Asks again after every line that is not an answer. Only an answer or the end of input leaves
  // the loop.
  for (;;) {
    fprintf(s_.err, "OK or Cancel? [y/N] ");
    fflush(s_.err);
    char line[256];
    if (fgets(line, sizeof line, s_.in) == nullptr) {
      // Ends the prompt line so that later output does not follow it on the same line.
      fputc('\n', s_.err);
      return false;
    }
    std::string typed = line;
    // The rest of an over-long line is not taken for further answers.
    while (!typed.empty() && typed.back() != '\n' && fgets(line, sizeof line, s_.in) != nullptr) {
      typed += line;
    }
    // A line of more than 64 characters, counting its newline, is replaced by "?", which
    // `ParseAnswer` rejects, so the question is asked again.
    const int answer = ParseAnswer(typed.size() > 64 ? std::string("?") : typed);
    if (answer >= 0) return answer == 1;
    fprintf(s_.err, "Please answer y (OK) or n (Cancel).\n");
  }
}

bool TerminalWindow::AskOkCancel(const std::string& text, const std::string& caption) {
  const std::string said = InTerminalWords(text, program_);
  // The answer starts as Cancel given by "user"; each branch below may change it.
  bool answer = false;
  const char* by = "user";
  // In JSON mode the question is not printed here; only the terminal branch prints it.
  if (!json_) {
    EndLine();
    fprintf(s_.err, "\nQuestion: %s\n%s\n", caption.c_str(), said.c_str());
  }
  // `--yes` comes before every other route, including questions answered on standard input.
  if (answer_yes_) {
    answer = true;
    by = "--yes";
    if (!json_) fprintf(s_.err, "Answered OK (--yes).\n\n");
  } else if (json_ && questions_on_stdin_) {
    // One run of several: the process that started it asks the user, one
    // question at a time, and writes the answer as a line.
    JsonEvent ask = Event("ask");
    Emit(ask.Text("caption", caption).Text("text", said));
    char line[256];
    // End of input, or any line that is not a yes word, counts as Cancel; unlike on the terminal,
    // the question is not asked again.
    answer = fgets(line, sizeof line, s_.in) != nullptr && ParseAnswer(line) == 1;
  } else if (!s_.in_is_terminal) {
    by = "no terminal";
    if (!json_) fprintf(s_.err, "Answered Cancel (no terminal to ask; --yes answers OK).\n\n");
  } else {
    // With --json the question is still asked on the terminal, on standard
    // error, and the event records the answer.
    if (json_) fprintf(s_.err, "\nQuestion: %s\n%s\n", caption.c_str(), said.c_str());
    answer = AskOnTerminal();
  }
  fflush(s_.err);
  // In JSON mode every route ends with one "question" event that records the answer and what gave
  // it.
  if (json_) {
    JsonEvent event = Event("question");
    Emit(event.Text("caption", caption)
             .Text("text", said)
             .Text("answer", answer ? "ok" : "cancel")
             .Text("answered_by", by));
  }
  return answer;
}

// Never waits for the user and always returns true.
bool TerminalWindow::ShowNotice(const std::string& text, const std::string& caption) {
  const std::string said = InTerminalWords(text, program_);
  if (json_) {
    JsonEvent event = Event("message");
    Emit(event.Text("kind", "warning").Text("caption", caption).Text("text", said));
    return true;
  }
  EndLine();
  fprintf(s_.err, "\nWarning: %s\n%s\n", caption.c_str(), said.c_str());
  fflush(s_.err);
  // Draws the bar again below the notice; nothing is drawn if the status was hidden.
  Redraw();
  return true;
}

void TerminalWindow::ProcessEvents() {
  // The interrupt is handled before `on_events`. `TakeInterrupt` clears the flag, so each Ctrl-C
  // calls `on_interrupt` once.
  if (InterruptGuard::TakeInterrupt() && on_interrupt) on_interrupt();
  if (on_events) on_events();
}

void TerminalWindow::InformationBeep() {
  // Rings the bell only on a terminal in text mode; a JSON stream never gets the bell character.
  if (s_.out_is_terminal && !json_) {
    fputc('\a', s_.out);
    fflush(s_.out);
  }
}

InterruptGuard::InterruptGuard() {
  // Clears the flag before catching, so a Ctrl-C from before this scope is not reported inside it.
  g_interrupted = false;
  CatchInterrupt(OnInterrupt);
}

InterruptGuard::~InterruptGuard() {
  // Pairs with the `CatchInterrupt` of the constructor when the scope ends.
  RestoreInterrupt();
}

bool InterruptGuard::TakeInterrupt() {
  // Reads and clears the flag in one atomic step, so a Ctrl-C that arrives between the read and
  // the clear is not lost.
  return g_interrupted.exchange(false);
}

}  // namespace halv::cli
