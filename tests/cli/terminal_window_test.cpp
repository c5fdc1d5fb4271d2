#include "cli/terminal_window.h"

#include <gtest/gtest.h>

#include <csignal>
#include <string>

#include "cli/terminal_words.h"

namespace halv::cli {
namespace {

// Streams in memory for one test.
class Captured {
 public:
  // tmpfile gives each stream an anonymous file that can be both written and read, and that is
  // removed when the destructor closes it.
  Captured() : out(tmpfile()), err(tmpfile()), in(tmpfile()) {}
  ~Captured() {
    fclose(out);
    fclose(err);
    fclose(in);
  }
  // Flushes so buffered writes reach the file, then rewinds and reads 512-byte blocks until fread
  // returns 0. Reading leaves the position at the end, so later writes append after the text
  // already read, as the failed-run test relies on when it calls Text twice.
  static std::string Text(FILE* f) {
    fflush(f);
    rewind(f);
    std::string text;
    char block[512];
    size_t n;
    while ((n = fread(block, 1, sizeof block, f)) > 0) text.append(block, n);
    return text;
  }
  // Rewinds after writing, so the window's reads start at the first typed character; tests call it
  // before building the window.
  void Type(const std::string& text) {
    fputs(text.c_str(), in);
    rewind(in);
  }
  // The one terminal flag is passed for both trailing members, so a test's streams are either all
  // terminal or all plain.
  TerminalWindow::Streams Streams(bool terminal) { return {out, err, in, terminal, terminal}; }
  FILE* out;
  FILE* err;
  FILE* in;
};

// With terminal off, SetProgress writes nothing. Each status is one line, and the box goes to the
// error stream as 'Error: ' plus the caption, then the text, framed by blank lines.
TEST(TerminalWindow, PlainOutputHasOneLinePerStep) {
  Captured c;
  TerminalWindow w(c.Streams(false), false);
  w.ShowStatus("Connecting to Pumatic...");
  w.SetProgress(40);
  w.ShowStatus("Erasing firmware memory...");
  w.ShowMessageBox("Comm Port \"ttyUSB0\" isn't available.", "Connection Error", kMessageError);
  EXPECT_EQ(Captured::Text(c.out), "Connecting to Pumatic...\nErasing firmware memory...\n");
  EXPECT_EQ(Captured::Text(c.err),
            "\nError: Connection Error\nComm Port \"ttyUSB0\" isn't available.\n\n");
}

// At 50% the 30-column bar is 15 '#' followed by 15 '.', then the percentage padded on the left,
// then the current status.
TEST(TerminalWindow, TerminalOutputRedrawsABarWithThePercentage) {
  Captured c;
  TerminalWindow w(c.Streams(true), false);
  w.ShowStatus("Uploading new firmware code...");
  w.SetProgress(50);
  const std::string out = Captured::Text(c.out);
  EXPECT_NE(out.find("[###############...............]  50%  Uploading new firmware code..."),
            std::string::npos);
}

// The yes flag answers OK without reading input. Plain streams without it answer Cancel and say
// so. On a terminal the unparsable 'maybe' is asked again and 'o' is taken as OK. Empty input ends
// as Cancel.
TEST(TerminalWindow, QuestionsAreAnsweredByYesTheTerminalOrCancel) {
  {
    Captured c;
    TerminalWindow w(c.Streams(false), true);
    EXPECT_TRUE(w.AskOkCancel("Load older firmware?", "Newer Firmware"));
  }
  {
    Captured c;
    TerminalWindow w(c.Streams(false), false);
    EXPECT_FALSE(w.AskOkCancel("Load older firmware?", "Newer Firmware"));
    EXPECT_NE(Captured::Text(c.err).find("Answered Cancel"), std::string::npos);
  }
  {
    Captured c;
    c.Type("maybe\no\n");
    TerminalWindow w(c.Streams(true), false);
    EXPECT_TRUE(w.AskOkCancel("Go on?", "Wrong Device"));
  }
  {
    Captured c;
    c.Type("");  // end of input
    TerminalWindow w(c.Streams(true), false);
    EXPECT_FALSE(w.AskOkCancel("Go on?", "Wrong Device"));
  }
}

// ParseAnswer gives 1 for OK, 0 for Cancel and -1 for a line it cannot take. Blanks around the
// word are ignored and so is case, and an empty or blank line is Cancel. Two words, an unknown
// word or a control character give -1.
TEST(TerminalWindow, AnswersAsTerminalToolsTakeThem) {
  struct Case {
    const char* typed;
    int answer;
  } cases[] = {
      {"y\n", 1},    {"YES\n", 1},    {" ok \n", 1}, {"o\n", 1},     {"n\n", 0},
      {"No\n", 0},   {"cancel\n", 0}, {"C\n", 0},    {"\n", 0},      {"   \n", 0},
      {"yep\n", -1}, {"maybe\n", -1}, {"y y\n", -1}, {"\x01\n", -1},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseAnswer(c.typed), c.answer) << c.typed;

  // Enter alone is Cancel, and the prompt says so.
  Captured c;
  c.Type("\n");
  TerminalWindow w(c.Streams(true), false);
  EXPECT_FALSE(w.AskOkCancel("Go on?", "Newer Firmware"));
  EXPECT_NE(Captured::Text(c.err).find("[y/N]"), std::string::npos);
  // An over-long line is one wrong answer, not many.
  Captured l;
  // A 1000-character line of 'y' followed by 'yes': the long line must cost exactly one re-prompt,
  // so exactly two '[y/N]' prompts appear before 'yes' is accepted.
  l.Type(std::string(1000, 'y') + "\nyes\n");
  TerminalWindow lw(l.Streams(true), false);
  EXPECT_TRUE(lw.AskOkCancel("Go on?", "Newer Firmware"));
  const std::string err = Captured::Text(l.err);
  size_t prompts = 0;
  // Each search starts one past the last match, so every prompt is counted once.
  for (size_t at = err.find("[y/N]"); at != std::string::npos; at = err.find("[y/N]", at + 1)) {
    ++prompts;
  }
  EXPECT_EQ(prompts, 2u) << err;
}

// Each window text must lose its clicking or choosing wording and gain a terminal instruction; the
// program name passed as the second argument appears in the --port hint.
TEST(TerminalWindow, WindowTextsAreSaidInTerminalWords) {
  struct Case {
    std::string window;
    const char* absent;
    const char* present;
  } cases[] = {
      {"Comm Port \"x\" isn't available.\nPlease choose a new Comm Port to use.", "choose a new",
       "--port ('halvbsl-sdi-cli ports' lists them)"},
      {"Comm Port \"x\" is already in use by another application.\nPlease choose a new Comm Port "
       "to use or quit the application using this port.",
       "quit the application", "Close the program that uses this port"},
      {"The Pumatic Firmware Updater is updating your Pumatic!\nThis process should NOT be "
       "interrupted.\n\nClick OK to continue updating your Pumatic.\n",
       "Click OK", "The update goes on"},
      {"expected a Pumatic\n\n[Factory Mode Override: Click OK to load FW anyway]", "Click OK",
       "answer y"},
      {"The file \"x.txt\" is not a valid firmware file.\nPlease choose a new firmware file to "
       "open.",
       "choose", "another file with --firmware"},
  };
  for (const Case& c : cases) {
    const std::string said = InTerminalWords(c.window, "halvbsl-sdi-cli");
    EXPECT_EQ(said.find(c.absent), std::string::npos) << said;
    EXPECT_NE(said.find(c.present), std::string::npos) << said;
  }
  // A status line with nothing to translate comes back unchanged.
  EXPECT_EQ(InTerminalWords("Erasing firmware memory...", "x"), "Erasing firmware memory...");
  // Only the connect prompt counts, not the do-not-disconnect warning that also mentions the
  // device.
  EXPECT_TRUE(IsReconnectLine("Connect Pumatic to computer comm port."));
  EXPECT_FALSE(IsReconnectLine("Do NOT disconnect Pumatic until finished."));
}

// A failed run hides its status line: the bar going back to 0 does not draw
// the step it stopped at again, and the window's reconnect line is left to
// the command line's own closing line.
TEST(TerminalWindow, AFailedRunDoesNotRedrawItsLastStep) {
  Captured c;
  TerminalWindow w(c.Streams(true), false);
  w.ShowStatus("Connecting to Pumatic...");
  w.SetProgress(2);
  // The length drawn so far is where the final search begins, so the step's first drawing does not
  // count against the test.
  const size_t drawn = Captured::Text(c.out).size();
  w.HideStatus();
  w.SetProgress(0);
  w.SetConnectLabel("Connect Pumatic to computer comm port.");
  const std::string out = Captured::Text(c.out);
  EXPECT_EQ(out.find("Connecting", drawn), std::string::npos) << out;
  EXPECT_EQ(out.find("comm port"), std::string::npos) << out;
  // The reconnect line was registered by the window even though nothing was printed for it.
  EXPECT_TRUE(w.FailureLineSeen());
}

// One run of several: its question is an "ask" event, answered by a line on
// standard input.
TEST(TerminalWindow, QuestionsOnStandardInputForSeveralPorts) {
  Captured c;
  c.Type("y\n");
  TerminalWindow w(c.Streams(false), false);
  // The port given here is carried in the events, as the last check shows.
  w.SetJson(true, "/dev/ttyUSB1");
  w.SetQuestionsOnStdin(true);
  // The typed 'y' answers the first question; the ask event must come before the answer event,
  // which records 'ok' as answered by the user.
  EXPECT_TRUE(w.AskOkCancel("Load older firmware?", "Newer Firmware"));
  EXPECT_FALSE(w.AskOkCancel("Again?", "Newer Firmware"));  // end of input: Cancel
  const std::string out = Captured::Text(c.out);
  const size_t ask = out.find("\"event\":\"ask\"");
  const size_t answered = out.find("\"answer\":\"ok\",\"answered_by\":\"user\"");
  EXPECT_NE(ask, std::string::npos) << out;
  EXPECT_NE(answered, std::string::npos) << out;
  EXPECT_LT(ask, answered);
  EXPECT_NE(out.find("\"port\":\"/dev/ttyUSB1\""), std::string::npos);
}

TEST(TerminalWindow, CtrlCDuringARunCallsTheQuitGuardAndGoesOn) {
  Captured c;
  TerminalWindow w(c.Streams(false), false);
  int guards = 0;
  w.on_interrupt = [&] { ++guards; };
  {
    // While the guard is in scope, SIGINT is only noted. The first ProcessEvents runs
    // on_interrupt, and the second finds nothing pending, so the count is 1.
    InterruptGuard guard;
    raise(SIGINT);  // noted, not obeyed
    w.ProcessEvents();
    w.ProcessEvents();
  }
  EXPECT_EQ(guards, 1);
}

}  // namespace
}  // namespace halv::cli
