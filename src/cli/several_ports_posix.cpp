/*
 * Runs one child process per port, each this same executable with --json and its own --port and
 * --log, and watches all their event pipes with poll in one loop. Each complete line updates its
 * port's row; the table is redrawn in place with ANSI escapes on stdout, while messages and
 * questions go to stderr. Questions from the runs queue in questions_ and are asked one at a time;
 * while one is open, redraws stop and other output waits in held_. The loop ends when every pipe
 * has closed, and Finish then writes the summary and picks the exit status.
 */
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "cli/exit_status.h"
#include "cli/json_events.h"
#include "cli/port_table.h"
#include "cli/several_ports.h"
#include "cli/terminal_window.h"
#include "serial/clock.h"

namespace halv::cli {
namespace {

// Counted by the handler and compared with told_ on each pass of the loop, so a burst of Ctrl-C
// presses is reported once.
volatile sig_atomic_t g_interrupts = 0;

void OnInterrupt(int) {
  g_interrupts = g_interrupts + 1;
}

constexpr int kPollMs = 100;
constexpr uint32_t kRedrawMs = 150;
constexpr size_t kMaxPendingBytes = 1 << 20;
constexpr const char* kQuitGuardCaption = "Don't Quit Now!";

// out set back to -1 marks a run whose pipe is closed; Loop stops polling it and ends when no run
// is left open.
struct PortRun {
  pid_t pid = -1;
  int out = -1;  // the run's events
  int in = -1;   // its answers, when this process asks for it
  std::string pending;
  PortRow row;
};

struct Question {
  size_t run;
  std::string caption;
  std::string text;
};

// readlink adds no terminator, so the returned length is used; an empty result makes Run mark
// every port as failed to start.
std::string SelfPath() {
  char path[4096];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  return n > 0 ? std::string(path, static_cast<size_t>(n)) : std::string();
}

// Falls back to 80 columns when stdout is not a terminal or reports fewer than 40.
size_t TerminalWidth() {
  struct winsize size {};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col >= 40) return size.ws_col;
  return 80;
}

// On success run holds the parent's ends: out reads the child's stdout, and in writes to its stdin
// when answers is set, else -1.
bool StartRun(const std::string& program, const std::vector<std::string>& args, bool answers,
              PortRun* run) {
  int out[2];
  int in[2] = {-1, -1};
  if (pipe(out) != 0) return false;
  if (answers && pipe(in) != 0) {
    close(out[0]);
    close(out[1]);
    return false;
  }
  const pid_t pid = fork();
  if (pid < 0) {
    close(out[0]);
    close(out[1]);
    if (answers) {
      close(in[0]);
      close(in[1]);
    }
    return false;
  }
  if (pid == 0) {
    dup2(out[1], STDOUT_FILENO);
    if (answers) {
      dup2(in[0], STDIN_FILENO);
    } else {
      // Without answers the run reads end of input instead of sharing the terminal's stdin with
      // this process.
      const int null = open("/dev/null", O_RDONLY);
      if (null >= 0) dup2(null, STDIN_FILENO);
    }
    // Every descriptor above the standard three is closed: a run holds no
    // other run's pipes.
    for (int fd = 3; fd < 1024; ++fd) close(fd);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    // Reached only when execv fails; 127 is then recorded as the run's status and described as an
    // abnormal end.
    _exit(127);
  }
  // The parent closes the child's ends, so a read on out sees end of file once the child's copy is
  // gone.
  close(out[1]);
  if (answers) close(in[0]);
  run->pid = pid;
  run->out = out[0];
  run->in = answers ? in[1] : -1;
  return true;
}

class SeveralPorts {
 public:
  explicit SeveralPorts(const SeveralPortsSetup& setup) : setup_(setup) {}

  int Run() {
    const std::string program = SelfPath();
    // Questions are relayed only when --yes was not given and someone can answer at the terminal.
    const bool ask = !setup_.yes && setup_.in_is_terminal;
    runs_.resize(setup_.ports.size());
    for (size_t i = 0; i < runs_.size(); ++i) {
      runs_[i].row.port = setup_.ports[i];
      std::vector<std::string> args = setup_.arguments;
      args.insert(args.end(), {"--port", setup_.ports[i], "--log", setup_.logs[i], "--json"});
      if (ask) args.push_back("--questions-on-stdin");
      if (program.empty() || !StartRun(program, args, ask, &runs_[i])) {
        fprintf(stderr, "%s: could not start the update on %s: %s\n", setup_.program_name.c_str(),
                setup_.ports[i].c_str(), strerror(errno));
        // A run that did not start is finished at once as a connection failure; its out stays -1,
        // so Loop never polls it.
        runs_[i].row.finished = true;
        runs_[i].row.status = kExitConnection;
      }
    }
    Loop();
    return Finish();
  }

 private:
  bool Table() const { return !setup_.json && setup_.out_is_terminal; }

  // The poll set is rebuilt every pass because runs close their pipes; stdin goes last and only
  // while a question is open, so any index past owners is stdin.
  void Loop() {
    std::vector<pollfd> fds;
    std::vector<size_t> owners;
    for (;;) {
      fds.clear();
      owners.clear();
      for (size_t i = 0; i < runs_.size(); ++i) {
        if (runs_[i].out < 0) continue;
        fds.push_back({runs_[i].out, POLLIN, 0});
        owners.push_back(i);
      }
      if (fds.empty()) break;
      if (asking_) fds.push_back({STDIN_FILENO, POLLIN, 0});
      // The 100 ms timeout lets Ctrl-C notices and throttled redraws happen while no run writes.
      const int ready = poll(fds.data(), fds.size(), kPollMs);
      TellInterrupts();
      // EINTR, as when Ctrl-C arrives, just goes round again; any other poll error ends the loop.
      if (ready < 0 && errno != EINTR) break;
      for (size_t k = 0; ready > 0 && k < fds.size(); ++k) {
        if ((fds[k].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
        if (k < owners.size()) {
          ReadRun(owners[k]);
        } else {
          ReadAnswer();
        }
      }
      AskNext();
      Redraw(false);
    }
  }

  void ReadRun(size_t i) {
    PortRun& run = runs_[i];
    char block[4096];
    // One read per ready pipe; 0 bytes or a failure other than EINTR is taken as the run's end.
    const ssize_t n = read(run.out, block, sizeof block);
    if (n > 0) {
      run.pending.append(block, static_cast<size_t>(n));
      // The runs write short lines; a line without end is not kept growing.
      if (run.pending.size() > kMaxPendingBytes && run.pending.find('\n') == std::string::npos) {
        run.pending.clear();
      }
      // Complete lines are handled in order; a trailing partial line stays in pending for the next
      // read.
      for (size_t end = run.pending.find('\n'); end != std::string::npos;
           end = run.pending.find('\n')) {
        Event(i, run.pending.substr(0, end));
        run.pending.erase(0, end + 1);
      }
      return;
    }
    if (n < 0 && errno == EINTR) return;
    // The run has ended.
    close(run.out);
    run.out = -1;
    if (run.in >= 0) close(run.in);
    run.in = -1;
    int status = 0;
    // Reaps the child; a child that did not exit normally gets status -1.
    const bool exited = waitpid(run.pid, &status, 0) == run.pid && WIFEXITED(status);
    // The run's exit status is its result; a run that ended by a signal has
    // none.
    run.row.finished = true;
    run.row.status = exited ? WEXITSTATUS(status) : -1;
    // A question of a run that has ended is not asked (one being asked is
    // answered into the void).
    std::deque<Question> kept;
    for (size_t k = 0; k < questions_.size(); ++k) {
      // The front question stays while it is being asked because ReadAnswer pops the front when
      // the answer comes; its run's in is already -1, so nothing is written.
      if (questions_[k].run != i || (asking_ && k == 0)) kept.push_back(questions_[k]);
    }
    questions_.swap(kept);
    Redraw(true);
  }

  void Event(size_t i, const std::string& line) {
    EventFields e;
    // Lines that are not flat JSON objects are ignored.
    if (!ReadEvent(line, &e)) return;
    const std::string& name = e["event"];
    if (name == "ask") {
      // Questions are queued for AskNext and never forwarded, even with --json.
      questions_.push_back({i, e["caption"], e["text"]});
      return;
    }
    // With --json every other event is copied to stdout unchanged and nothing is said as text.
    if (setup_.json) {
      printf("%s\n", line.c_str());
      fflush(stdout);
    }
    PortRow& row = runs_[i].row;
    const std::string before = row.step;
    ApplyEvent(e, &row);
    if (setup_.json) return;
    // Messages are shown in full, except the one captioned kQuitGuardCaption.
    if (name == "message" && e["caption"] != kQuitGuardCaption) {
      Say("\n" + row.port + ": " + (e["kind"] == "error" ? "Error" : "Warning") + ": " +
          e["caption"] + "\n" + e["text"] + "\n");
    } else if (name == "question" && e["answered_by"] != "user") {
      Say(row.port + ": " + e["caption"] + ": answered " + (e["answer"] == "ok" ? "OK" : "Cancel") +
          " (" + e["answered_by"] + ")\n");
    } else if (!Table() && name == "step" && row.step != before) {
      printf("%s: %s\n", row.port.c_str(), row.step.c_str());
      fflush(stdout);
    }
  }

  // Text below the table: the table is taken away, the text written, and
  // the table drawn again under it.
  void Say(const std::string& text) {
    // While a question waits for its answer, what the other runs say waits
    // under it.
    if (asking_) {
      held_ += text;
      return;
    }
    Erase();
    fputs(text.c_str(), stderr);
    fflush(stderr);
    Redraw(true);
  }

  void Erase() {
    if (!Table() || drawn_ == 0) return;
    // Moves the cursor up over the drawn lines, to the line start, and clears to the end of the
    // screen.
    printf("\033[%zuA\r\033[J", drawn_);
    fflush(stdout);
    drawn_ = 0;
  }

  void Redraw(bool now) {
    if (!Table() || asking_) return;
    // Ordinary redraws come at most every 150 ms; now forces one, as after text was written under
    // the table.
    if (!now && MsTick() - last_draw_ < kRedrawMs) return;
    last_draw_ = MsTick();
    // One column less than the terminal, so a full-width line does not wrap.
    const std::vector<std::string> lines = TableLines(Rows(), TerminalWidth() - 1);
    if (drawn_ > 0 && lines == shown_) return;
    shown_ = lines;
    // Moves back to the table's first line and rewrites each line over the old one, clearing what
    // is left of it.
    if (drawn_ > 0) printf("\033[%zuA", drawn_);
    for (const std::string& line : lines) printf("\r\033[K%s\n", line.c_str());
    drawn_ = lines.size();
    fflush(stdout);
  }

  std::vector<PortRow> Rows() const {
    std::vector<PortRow> rows;
    for (const auto& r : runs_) rows.push_back(r.row);
    return rows;
  }

  // One question at a time, naming the port that asks.
  void AskNext() {
    // setting asking_ stops redraws and makes Say hold its text until the answer comes.
    if (asking_ || questions_.empty()) return;
    const Question& q = questions_.front();
    Erase();
    fprintf(stderr, "\nQuestion from %s: %s\n%s\nOK or Cancel? [y/N] ",
            runs_[q.run].row.port.c_str(), q.caption.c_str(), q.text.c_str());
    fflush(stderr);
    asking_ = true;
  }

  void ReadAnswer() {
    char c = 0;
    // One byte per ready poll, collected up to 256 characters until a newline.
    const ssize_t n = read(STDIN_FILENO, &c, 1);
    if (n < 0 && errno == EINTR) return;
    if (n > 0 && c != '\n') {
      if (typed_.size() < 256) typed_ += c;
      return;
    }
    // A negative ParseAnswer result asks again; 1 sends y and any other value n.
    int answer = n > 0 ? ParseAnswer(typed_) : 0;  // end of input is Cancel
    typed_.clear();
    if (answer < 0) {
      fprintf(stderr, "Please answer y (OK) or n (Cancel).\nOK or Cancel? [y/N] ");
      fflush(stderr);
      return;
    }
    const Question q = questions_.front();
    questions_.pop_front();
    asking_ = false;
    if (runs_[q.run].in >= 0) {
      const char* line = answer == 1 ? "y\n" : "n\n";
      // SIGPIPE is ignored, so writing to a run that has ended fails here instead of stopping this
      // process.
      if (write(runs_[q.run].in, line, 2) != 2) {
        fprintf(stderr, "%s: the update on %s took no answer\n", setup_.program_name.c_str(),
                runs_[q.run].row.port.c_str());
      }
    }
    fputc('\n', stderr);
    if (!held_.empty()) {
      fputs(held_.c_str(), stderr);
      held_.clear();
    }
    fflush(stderr);
    Redraw(true);
  }

  void TellInterrupts() {
    // told_ catches up with the count, so any number of presses since the last pass gives one
    // notice.
    if (g_interrupts == told_) return;
    told_ = g_interrupts;
    Say("\nCtrl-C: the updates go on. Stopping half-way would leave the instruments without "
        "working firmware;\nwait for them to finish.\n");
  }

  int Finish() {
    Redraw(true);
    const std::vector<PortRow> rows = Rows();
    size_t failed = 0;
    // Any status other than success counts, including -1 for runs that ended by a signal.
    for (const PortRow& r : rows) failed += r.status == kExitSuccess ? 0 : 1;
    const int status = failed == 0 ? kExitSuccess : kExitSomeFailed;
    if (setup_.json) {
      JsonEvent event("summary");
      event.Number("status", status)
          .Number("ports", static_cast<int64_t>(rows.size()))
          .Number("failed", static_cast<int64_t>(failed));
      event.WriteTo(stdout);
    } else {
      printf("\n%s", SummaryText(rows).c_str());
      fflush(stdout);
    }
    return status;
  }

  const SeveralPortsSetup& setup_;
  std::vector<PortRun> runs_;
  std::deque<Question> questions_;
  // True from AskNext until a valid answer; the open question is then questions_.front().
  bool asking_ = false;
  std::string typed_;
  std::string held_;                // said while a question was asked
  std::vector<std::string> shown_;  // the table as last drawn
  // Lines of the table now on screen; 0 means there is nothing to erase or move up over.
  size_t drawn_ = 0;
  uint32_t last_draw_ = 0;
  sig_atomic_t told_ = 0;
};

}  // namespace

int UpdateSeveralPorts(const SeveralPortsSetup& setup) {
  // Ctrl-C reaches every run (they share the terminal's process group), and
  // each goes on as a single run does; this process says so once.
  struct sigaction action {};
  struct sigaction previous {};
  // The handler only counts presses; SIGPIPE is ignored for the whole run, and both earlier
  // handlers are put back afterwards.
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, &previous);
  struct sigaction pipe_action {};
  struct sigaction pipe_previous {};
  pipe_action.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &pipe_action, &pipe_previous);
  const int status = SeveralPorts(setup).Run();
  sigaction(SIGINT, &previous, nullptr);
  sigaction(SIGPIPE, &pipe_previous, nullptr);
  return status;
}

}  // namespace halv::cli
