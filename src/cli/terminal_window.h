// The update's front end on a terminal: status and progress on standard
// output (a redrawn line on a terminal, one line per step otherwise),
// messages on standard error with their caption, questions on the terminal.
// Texts that speak of the window are said in terminal words. With --json the
// same happenings are written as events (json_events.h) on standard output.
#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <string_view>

#include "app/update_window.h"
#include "cli/json_events.h"

namespace halv::cli {

class TerminalWindow : public UpdateWindow {
 public:
  struct Streams {
    FILE* out = stdout;
    FILE* err = stderr;
    FILE* in = stdin;
    bool out_is_terminal = false;
    bool in_is_terminal = false;
  };

  TerminalWindow(const Streams& streams, bool answer_yes) : s_(streams), answer_yes_(answer_yes) {}

  // Called from ProcessEvents when Ctrl-C was pressed since the last call.
  std::function<void()> on_interrupt;
  // Called from every ProcessEvents: the command line looks at the run's
  // progress there (the device it identified).
  std::function<void()> on_events;

  // The name the user typed, for the terminal wording of messages.
  void SetProgramName(const std::string& name) { program_ = name; }
  const std::string& ProgramName() const { return program_; }
  // Events as JSON lines instead of text; `port` is added to every event
  // when not empty.
  void SetJson(bool json, const std::string& port = std::string());
  // With JSON events: a question is an "ask" event, answered by a line on
  // standard input (the several-port update asks the user for its runs).
  void SetQuestionsOnStdin(bool on) { questions_on_stdin_ = on; }
  bool Json() const { return json_; }
  // A new event with the port added; written with Emit.
  JsonEvent Event(std::string_view name) const;
  void Emit(JsonEvent& event);
  // True once a "result" event was written.
  bool ResultWritten() const { return result_written_; }
  // True once the run ended with the window's closing line of a failure.
  bool FailureLineSeen() const { return failure_line_seen_; }

  void ShowStatus(const std::string& text) override;
  void HideStatus() override;
  void SetConnectLabel(const std::string& text) override;
  void SetProgress(int position) override;
  int Progress() const override { return progress_; }
  void ShowMessageBox(const std::string& text, const std::string& caption,
                      MessageKind kind) override;
  bool AskOkCancel(const std::string& text, const std::string& caption) override;
  bool ShowNotice(const std::string& text, const std::string& caption) override;
  void ProcessEvents() override;
  void InformationBeep() override;
  void SetBusyCursor(bool) override {}

  // Ends a redrawn line so that what follows starts on its own line.
  void EndLine();

 private:
  void Redraw();
  bool AskOnTerminal();

  Streams s_;
  bool answer_yes_;
  std::string status_;
  std::string connect_label_;
  int progress_ = 0;
  bool line_open_ = false;
  // A hidden status line is not drawn again by a later progress change: a
  // failed run does not show a step it left.
  bool status_shown_ = false;
  std::string program_ = "halvbsl-cli";
  bool json_ = false;
  std::string json_port_;
  bool failure_line_seen_ = false;
  bool questions_on_stdin_ = false;
  bool result_written_ = false;
};

// The answer typed to a question: 1 OK (y, yes, o, ok), 0 Cancel (n, no, c,
// cancel, or only Enter), -1 not an answer. Case and blanks around are
// ignored.
int ParseAnswer(const std::string& line);

// Ctrl-C is noted, not obeyed, while an update runs: installed for the
// length of a scope.
class InterruptGuard {
 public:
  InterruptGuard();
  ~InterruptGuard();
  InterruptGuard(const InterruptGuard&) = delete;
  InterruptGuard& operator=(const InterruptGuard&) = delete;
  // True once per Ctrl-C.
  static bool TakeInterrupt();
};

}  // namespace halv::cli
