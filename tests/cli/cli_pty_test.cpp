// The command-line updater against the device simulator over a real
// pseudo-terminal: the serial path as a user's run takes it.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/temp_dir.h"

namespace {

using halv::test::Child;
using halv::test::ReadLine;
using halv::test::Spawn;
using halv::test::WaitStatus;

class CliPtyTest : public ::testing::Test {
 protected:
  // Starts halvsim, runs one update with the arguments given, stops the
  // simulator and returns the updater's exit status; the memory dump is
  // left in `dump`.
  int RunAgainstSimulator(const std::vector<std::string>& sim_faults,
                          const std::vector<std::string>& cli_extra) {
    const std::string dump_path = dir.File("dump.txt");
    std::vector<std::string> sim_args = {HALVSIM_PATH, "--kind", "pumatic", "--dump", dump_path};
    sim_args.insert(sim_args.end(), sim_faults.begin(), sim_faults.end());
    Child sim = Spawn(sim_args, dir.Path().string());
    EXPECT_GT(sim.pid, 0);
    const std::string pty = ReadLine(sim.stdout_fd);
    EXPECT_FALSE(pty.empty());

    const int status = RunCli(pty, cli_extra);
    kill(sim.pid, SIGTERM);
    EXPECT_EQ(WaitStatus(sim.pid), 0);
    close(sim.stdout_fd);
    dump = halv::test::ReadWholeFile(dump_path);
    return status;
  }

  // One update by halvbsl-cli on the terminal; its files live in the test's
  // folder, so that a later run finds what an earlier one left.
  int RunCli(const std::string& pty, const std::vector<std::string>& cli_extra = {}) {
    std::vector<std::string> cli_args = {HALVBSL_CLI_PATH, "update", "--port",           pty,
                                         "--yes",          "--log",  dir.File("cli.log")};
    cli_args.insert(cli_args.end(), cli_extra.begin(), cli_extra.end());
    Child cli = Spawn(cli_args, dir.Path().string());
    const int status = WaitStatus(cli.pid);
    close(cli.stdout_fd);
    return status;
  }

  // The frames a clean update of the simulated Pumatic takes: the last one
  // carries the vectors.
  uint32_t FramesOfACleanUpdate() {
    EXPECT_EQ(RunAgainstSimulator({}, {}), 0);
    const size_t at = dump.find("frames: ");
    return at == std::string::npos ? 0 : static_cast<uint32_t>(atoi(dump.c_str() + at + 8));
  }

  halv::test::TempDir dir;
  std::string dump;
};

TEST_F(CliPtyTest, UpdatesTheSimulatedPumatic) {
  EXPECT_EQ(RunAgainstSimulator({}, {}), 0) << halv::test::ReadWholeFile(dir.File("cli.log"));
  EXPECT_NE(dump.find("version: PUMATIC 1.06"), std::string::npos) << dump;
  EXPECT_NE(dump.find("post: Code Good!"), std::string::npos) << dump;
}

TEST_F(CliPtyTest, DeviceWithoutLoaderEndsWithTheLoaderStatus) {
  EXPECT_EQ(RunAgainstSimulator({"--no-loader"}, {}), 6);
  EXPECT_NE(dump.find("version: PUMATIC 1.05"), std::string::npos) << dump;
}

// The line pulled right after the vectors: the new firmware runs with its
// settings wiped. The next run writes back the settings file the cut run
// left, and the serial number is on the device again.
TEST_F(CliPtyTest, RunCutAfterTheVectorsIsFinishedByTheNextRun) {
  const uint32_t frames = FramesOfACleanUpdate();
  ASSERT_GT(frames, 0u);
  const std::string dump_path = dir.File("cut.txt");
  Child sim = Spawn({HALVSIM_PATH, "--kind", "pumatic", "--dump", dump_path, "--unplug-after",
                     std::to_string(frames)},
                    dir.Path().string());
  ASSERT_GT(sim.pid, 0);
  EXPECT_EQ(RunCli(ReadLine(sim.stdout_fd)), 2);  // the reconnection finds no one
  kill(sim.pid, SIGUSR1);                         // plugged back in: a new terminal
  const std::string again = ReadLine(sim.stdout_fd);
  ASSERT_FALSE(again.empty());
  EXPECT_EQ(RunCli(again), 0) << halv::test::ReadWholeFile(dir.File("cli.log"));
  kill(sim.pid, SIGTERM);
  EXPECT_EQ(WaitStatus(sim.pid), 0);
  close(sim.stdout_fd);
  const std::string cut = halv::test::ReadWholeFile(dump_path);
  EXPECT_NE(cut.find("version: PUMATIC 1.06"), std::string::npos) << cut;
  EXPECT_NE(cut.find("setting sn: \"PM24-00317\""), std::string::npos) << cut;
}

// The new firmware fails its check; the instrument, as that run left it (new
// firmware, settings wiped), gets its serial number back from the next run.
TEST_F(CliPtyTest, RunWithACorruptPostIsFinishedByTheNextRun) {
  EXPECT_EQ(RunAgainstSimulator({"--post-corrupt"}, {}), 8);
  EXPECT_NE(dump.find("setting sn: \"00000000\""), std::string::npos) << dump;
  EXPECT_EQ(RunAgainstSimulator({"--version", "1.06", "--sn", "00000000"}, {}), 0)
      << halv::test::ReadWholeFile(dir.File("cli.log"));
  EXPECT_NE(dump.find("setting sn: \"PM24-00317\""), std::string::npos) << dump;
}

// What a program printed on standard output, and its exit status.
struct Ran {
  int status = -1;
  std::string out;
};

Ran RunProgram(const std::vector<std::string>& args, const std::string& home) {
  Child child = Spawn(args, home);
  Ran ran;
  char block[4096];
  ssize_t n = 0;
  while ((n = read(child.stdout_fd, block, sizeof block)) > 0) ran.out.append(block, n);
  close(child.stdout_fd);
  ran.status = WaitStatus(child.pid);
  return ran;
}

// info ends with the status update would end with for the same reason, and
// says it in words.
TEST(CliInfoTest, SaysWhatUpdateWouldDoWithItsExitStatus) {
  halv::test::TempDir dir;
  // A firmware file for a Stomex: update then expects a Stomex.
  const std::string stomex_file = dir.File("SX-2-10.txt");
  ASSERT_EQ(RunProgram({HALVBSL_CLI_PATH, "export", stomex_file}, dir.Path().string()).status, 0);
  const std::vector<std::string> stomex_image = {"--rep", "--firmware", stomex_file};
  struct Case {
    std::vector<std::string> sim;
    int status;
    const char* says;
    std::vector<std::string> cli = {};
  } cases[] = {
      {{"--kind", "pumatic"}, 0, "this updater can update it"},
      {{"--kind", "pumatic", "--version", "1.09"}, 0, "is newer than this updater's 1.06"},
      {{"--kind", "stomex"}, 3, "a Stomex, which this Pumatic updater does not serve"},
      {{"--kind", "pumatic", "--state", "loader"}, 0, "an earlier update did not finish"},
      {{"--kind", "pumatic", "--silent"}, 2, ""},
      // A reply's control bytes are shown, not obeyed by the terminal.
      {{"--kind", "pumatic", "--version", "1.05\x1b[2J\a"}, 0, "PUMATIC 1.05?[2J?\n"},
      // Judged against the image held, as update judges.
      {{"--kind", "stomex"}, 0, "this updater can update it", stomex_image},
      {{"--kind", "pumatic"},
       3,
       "a Pumatic, which this Stomex updater does not serve",
       stomex_image},
  };
  for (const Case& c : cases) {
    halv::test::SimulatorRun sim(HALVSIM_PATH, c.sim);
    ASSERT_FALSE(sim.Path().empty());
    std::vector<std::string> args = {HALVBSL_CLI_PATH, "info", "--port=" + sim.Path(), "--log",
                                     dir.File("cli.log")};
    args.insert(args.end(), c.cli.begin(), c.cli.end());
    const Ran info = RunProgram(args, dir.Path().string());
    EXPECT_EQ(info.status, c.status) << c.sim.back() << "\n" << info.out;
    EXPECT_NE(info.out.find(c.says), std::string::npos) << info.out;
  }
  // The raw code stays in the log.
  EXPECT_NE(halv::test::ReadWholeFile(dir.File("cli.log")).find("(-20)"), std::string::npos);
}

// Two updates at once on two ports, sharing one data folder: one is cut
// after the vectors, the other succeeds. The other never takes, renames or
// deletes the first one's settings file, which brings the first instrument's
// serial number back on its next run.
TEST_F(CliPtyTest, TwoUpdatesAtOnceKeepEachOthersSettingsFiles) {
  const uint32_t frames = FramesOfACleanUpdate();
  ASSERT_GT(frames, 0u);
  const std::string cut_dump = dir.File("cut.txt");
  const std::string other_dump = dir.File("other.txt");
  Child cut = Spawn({HALVSIM_PATH, "--kind", "pumatic", "--dump", cut_dump, "--unplug-after",
                     std::to_string(frames)},
                    dir.Path().string());
  Child other =
      Spawn({HALVSIM_PATH, "--kind", "pumatic", "--dump", other_dump, "--sn", "PM24-09999"},
            dir.Path().string());
  ASSERT_GT(cut.pid, 0);
  ASSERT_GT(other.pid, 0);
  const std::string cut_pty = ReadLine(cut.stdout_fd);
  const std::string other_pty = ReadLine(other.stdout_fd);
  auto start = [&](const std::string& pty, const char* log) {
    return Spawn({HALVBSL_CLI_PATH, "update", "--port", pty, "--yes", "--log", dir.File(log)},
                 dir.Path().string());
  };
  Child cut_run = start(cut_pty, "cut.log");
  Child other_run = start(other_pty, "other.log");
  EXPECT_EQ(WaitStatus(cut_run.pid), 2);
  EXPECT_EQ(WaitStatus(other_run.pid), 0) << halv::test::ReadWholeFile(dir.File("other.log"));
  close(cut_run.stdout_fd);
  close(other_run.stdout_fd);

  kill(cut.pid, SIGUSR1);  // the first instrument's cable back in
  const std::string again = ReadLine(cut.stdout_fd);
  ASSERT_FALSE(again.empty());
  EXPECT_EQ(RunCli(again), 0) << halv::test::ReadWholeFile(dir.File("cli.log"));
  for (Child* sim : {&cut, &other}) {
    kill(sim->pid, SIGTERM);
    EXPECT_EQ(WaitStatus(sim->pid), 0);
    close(sim->stdout_fd);
  }
  EXPECT_NE(halv::test::ReadWholeFile(cut_dump).find("setting sn: \"PM24-00317\""),
            std::string::npos);
  EXPECT_NE(halv::test::ReadWholeFile(other_dump).find("setting sn: \"PM24-09999\""),
            std::string::npos);
}

}  // namespace
