// The port a user names is the only port a run speaks to: two simulated
// Pumatics behind links in one deep folder, named "ttyA" and "ttyAB", whose
// whole paths differ only past the widths a fixed record would keep.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/temp_dir.h"

namespace {

using halv::test::Child;
using halv::test::ReadWholeFile;
using halv::test::SimulatorRun;
using halv::test::Spawn;
using halv::test::WaitStatus;

bool Holds(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

class CliPortTest : public ::testing::Test {
 protected:
  CliPortTest() {
    folder = dir.Path() / std::string(80, 'd') / "serial" / "by-id";
    std::filesystem::create_directories(folder);
    short_link = (folder / "ttyA").string();
    long_link = (folder / "ttyAB").string();
    short_sim = StartSimulator(short_link, "SHORT001", "short");
    long_sim = StartSimulator(long_link, "LONG0002", "long");
  }

  std::unique_ptr<SimulatorRun> StartSimulator(const std::string& link, const std::string& sn,
                                               const std::string& name) {
    return std::make_unique<SimulatorRun>(
        HALVSIM_PATH, std::vector<std::string>{"--kind", "pumatic", "--sn", sn, "--link", link,
                                               "--dump", dir.File(name + ".dump")});
  }

  // Runs halvbsl-cli with the arguments given; its output is left in `output`.
  int RunCli(std::vector<std::string> args) {
    args.insert(args.begin(), HALVBSL_CLI_PATH);
    args.insert(args.end(), {"--log", dir.File("cli.log")});
    Child cli = Spawn(args, dir.Path().string());
    output.clear();
    char block[512];
    for (ssize_t n; (n = read(cli.stdout_fd, block, sizeof block)) > 0;) output.append(block, n);
    close(cli.stdout_fd);
    return WaitStatus(cli.pid);
  }

  // Stops both simulators and reads what each device holds.
  void StopSimulators() {
    short_sim->Stop();
    long_sim->Stop();
    short_dump = ReadWholeFile(dir.File("short.dump"));
    long_dump = ReadWholeFile(dir.File("long.dump"));
  }

  halv::test::TempDir dir;
  std::filesystem::path folder;
  std::string short_link;
  std::string long_link;
  std::unique_ptr<SimulatorRun> short_sim;
  std::unique_ptr<SimulatorRun> long_sim;
  std::string output;
  std::string short_dump;
  std::string long_dump;
};

TEST_F(CliPortTest, AnUpdateSpeaksOnlyToTheNamedPort) {
  ASSERT_GT(long_link.size(), 100u);
  EXPECT_EQ(RunCli({"info", "--port", long_link}), 0) << output;
  EXPECT_TRUE(Holds(output, "PUMATIC")) << output;
  EXPECT_EQ(RunCli({"update", "--port", long_link, "--yes"}), 0)
      << ReadWholeFile(dir.File("cli.log"));
  StopSimulators();

  EXPECT_TRUE(Holds(long_dump, "version: PUMATIC 1.06")) << long_dump;
  EXPECT_TRUE(Holds(long_dump, "setting sn: \"LONG0002\"")) << long_dump;
  // The other device heard nothing: not even the identification.
  EXPECT_TRUE(Holds(short_dump, "version: PUMATIC 1.05")) << short_dump;
  EXPECT_TRUE(Holds(short_dump, "frames: 0, erases: 0")) << short_dump;
  EXPECT_TRUE(Holds(short_dump, "setting sn: \"SHORT001\"")) << short_dump;
  EXPECT_TRUE(Holds(ReadWholeFile(dir.File("cli.log")), long_link));
}

TEST_F(CliPortTest, PortsListsTheNamedPortsByTheirWholePaths) {
  const std::string missing = (folder / "ttyGone").string();
  setenv("HALVBSL_PORTS", (short_link + ":" + long_link + ":" + missing).c_str(), 1);
  const int status = RunCli({"ports"});
  unsetenv("HALVBSL_PORTS");
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(Holds(output, short_link + "\n")) << output;
  EXPECT_TRUE(Holds(output, long_link + "\n")) << output;
  EXPECT_FALSE(Holds(output, missing)) << output;
}

}  // namespace
