/*
 * Checks ParseOptions by passing each word list as a real argv and reading back the Options and
 * the error text it leaves. Every case goes through Parse, which supplies the program name, so
 * each list holds only the arguments. A separate test checks that HelpText names each option, each
 * command and the exit statuses.
 */
#include "cli/cli_options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace halv::cli {
namespace {

// Holds ParseOptions' return value next to both of its out parameters, so one expression can check
// any of them.
struct Parsed {
  bool ok;
  Options options;
  std::string error;
};

Parsed Parse(std::vector<std::string> words) {
  // argv[0] is the program name, so the parser has to skip it and read the test's words as
  // arguments only.
  words.insert(words.begin(), "halvbsl-cli");
  std::vector<const char*> argv;
  // These pointers point into words' strings. They stay valid through the ParseOptions call
  // because words is this function's own by-value parameter and outlives that call.
  for (const std::string& w : words) argv.push_back(w.c_str());
  Parsed p;
  p.ok = ParseOptions(static_cast<int>(argv.size()), argv.data(), &p.options, &p.error);
  return p;
}

TEST(CliOptions, Update) {
  const Parsed p = Parse({"update", "--port", "ttyUSB0", "--factory", "--new-sn", "SN-1",
                          "--no-erase", "--yes", "--firmware", "f.txt", "--log", "l.txt"});
  ASSERT_TRUE(p.ok) << p.error;
  EXPECT_EQ(p.options.command, Command::kUpdate);
  EXPECT_EQ(p.options.port, "ttyUSB0");
  EXPECT_TRUE(p.options.factory);
  EXPECT_TRUE(p.options.replace_serial_number);
  EXPECT_EQ(p.options.new_serial_number, "SN-1");
  EXPECT_TRUE(p.options.no_erase);
  EXPECT_TRUE(p.options.yes);
  EXPECT_EQ(p.options.firmware_file, "f.txt");
  EXPECT_EQ(p.options.log_file, "l.txt");
  // A settings path with slashes, hyphens and dots comes back unchanged.
  EXPECT_EQ(Parse({"update", "--port", "p", "--settings-file", "/d/Pumatic.settings-2.txt"})
                .options.settings_file,
            "/d/Pumatic.settings-2.txt");
}

TEST(CliOptions, OtherCommands) {
  EXPECT_EQ(Parse({"ports"}).options.command, Command::kPorts);
  EXPECT_EQ(Parse({"info", "--port", "/dev/pts/3"}).options.port, "/dev/pts/3");
  const Parsed dump = Parse({"dump", "image.txt"});
  ASSERT_TRUE(dump.ok);
  EXPECT_EQ(dump.options.dump_file, "image.txt");
  EXPECT_EQ(Parse({"--help"}).options.command, Command::kHelp);
  EXPECT_EQ(Parse({"update", "--help"}).options.command, Command::kHelp);
  // Options may come before the command. --firmware is accepted here only because --rep comes with
  // it; --firmware alone is refused below.
  EXPECT_EQ(Parse({"--rep", "--firmware", "x.txt", "update", "--port", "p"}).options.rep, true);
}

TEST(CliOptions, TerminalConventions) {
  // --option=value is --option value.
  const Parsed eq = Parse({"update", "--port=/dev/ttyUSB0", "--log=a=b.txt", "--json"});
  ASSERT_TRUE(eq.ok) << eq.error;
  EXPECT_EQ(eq.options.port, "/dev/ttyUSB0");
  EXPECT_EQ(eq.options.log_file, "a=b.txt");
  EXPECT_TRUE(eq.options.json);
  EXPECT_EQ(Parse({"--version"}).options.command, Command::kVersion);
  EXPECT_EQ(Parse({"info", "--version"}).options.command, Command::kVersion);
  // Several instruments at once: every port in order, the first as the port.
  const Parsed several = Parse({"update", "--port", "A", "--port=B", "--port", "C", "--yes"});
  ASSERT_TRUE(several.ok) << several.error;
  EXPECT_EQ(several.options.port, "A");
  EXPECT_EQ(several.options.ports, (std::vector<std::string>{"A", "B", "C"}));
  const Parsed exported = Parse({"export", "image.txt", "--rep", "--firmware", "f.txt"});
  ASSERT_TRUE(exported.ok) << exported.error;
  EXPECT_EQ(exported.options.command, Command::kExport);
  EXPECT_EQ(exported.options.export_file, "image.txt");
}

TEST(CliOptions, RefusedCommandLines) {
  // Each line must fail with an error. Among them are a missing, empty or 5000-character port, a
  // dangling --settings-file, an option with a value it cannot take (--yes=no), a single-dash
  // option, and a repeated port. Several ports are also refused when given to info, or together
  // with --settings-file or --new-sn.
  const std::vector<std::vector<std::string>> refused = {
      {},
      {"frobnicate"},
      {"update"},
      {"update", "--port"},
      {"update", "--port", ""},
      {"update", "--port", std::string(5000, 'p')},
      {"update", "--port", "p", "--firmware", "f.txt"},
      {"update", "--port", "p", "--rep", "--new-sn", "1"},
      {"update", "--port", "p", "--no-erase"},
      {"update", "--port", "p", "--factory", "--new-sn", "1234567890123456"},
      {"update", "--port", "p", "--sensor-type", "93"},
      {"update", "--port", "p", "--factory", "--sensor-type", "9x"},
      {"update", "--port", "p", "--bogus"},
      {"update", "--port", "p", "extra"},
      {"update", "--port", "p", "--settings-file"},
      {"info", "--port", "p", "--settings-file", "f.txt"},
      {"dump"},
      {"info"},
      {"-factory", "update", "--port", "p"},
      {"update", "--port="},
      {"update", "--port", "p", "--yes=no"},
      {"update", "--port", "p", "--bogus=1"},
      {"info", "--port", "a", "--port", "b"},
      {"update", "--port", "a", "--port", "a"},
      {"update", "--port", "a", "--port", "b", "--settings-file", "f.txt"},
      {"update", "--port", "a", "--port", "b", "--factory", "--new-sn", "SN-1"},
      {"export"},
      {"export", "a.txt", "b.txt"},
  };
  for (const auto& words : refused) {
    const Parsed p = Parse(words);
    std::string line;
    // Each word is cut to 20 characters, so the 5000-character port cannot flood a failure
    // message.
    for (const auto& w : words) line += w.substr(0, 20) + " ";
    EXPECT_FALSE(p.ok) << line;
    EXPECT_FALSE(p.error.empty()) << line;
    // Errors stay under 200 bytes even when the offending argument is 5000 characters long, so the
    // error cannot be echoing the bad word in full.
    EXPECT_LT(p.error.size(), 200u) << line;
  }
}

TEST(CliOptions, HelpNamesEveryOptionAndExitStatus) {
  const std::string help = HelpText();
  for (const char* word :
       {"update",        "ports",           "info",        "dump",       "--port", "--factory",
        "--rep",         "--firmware",      "--new-sn",    "--no-erase", "--yes",  "--log",
        "--sensor-type", "--settings-file", "Exit status", "export",     "--json", "--version",
        "--port=PATH",   "\"event\"",       "in-memory"}) {
    // This is a substring search, so the help must contain the exact spellings "--port=PATH" and
    // "\"event\"", not only the bare option names.
    EXPECT_NE(help.find(word), std::string::npos) << word;
  }
}

}  // namespace
}  // namespace halv::cli
