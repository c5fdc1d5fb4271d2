/*
 * Turns the program's arguments into an Options record and checks that the chosen options fit
 * together; it also supplies the usage text. ParseOptions resets the record and walks argv once,
 * splitting "--option=value", reading values through TakeValue, setting flags directly, matching
 * the first bare word against kCommands and taking one later bare word as the dump or export file
 * name. "--help", "--version" and the "help" command return at once. Any other finished parse ends
 * in CheckCombination, which reports the first rule broken. On failure the reason is left in the
 * error string and false is returned.
 */
#include "cli/cli_options.h"

#include <cstring>
#include <string_view>

namespace halv::cli {
namespace {

// Pairs a command word with its Command value; ParseOptions scans kCommands for an exact match,
// and since the words differ, at most one entry can match.
struct CommandName {
  const char* word;
  Command command;
};

constexpr CommandName kCommands[] = {
    {"update", Command::kUpdate}, {"ports", Command::kPorts},   {"info", Command::kInfo},
    {"dump", Command::kDump},     {"export", Command::kExport}, {"help", Command::kHelp},
};

// Texts from the command line are kept within sane bounds.
constexpr size_t kMaxArgument = 4096;

// The value of an option: the text after "=" (--port=PATH), or the next
// argument (--port PATH).
bool TakeValue(int argc, const char* const* argv, int* i, std::string_view option,
               const std::string_view* inline_value, std::string* value, std::string* error) {
  // With inline_value set, the text after "=" is used and no argument is consumed. Otherwise the
  // next argument is taken and *i moves past it, so the caller's loop skips it.
  std::string_view text;
  if (inline_value != nullptr) {
    text = *inline_value;
  } else {
    // The option is the last argument, so there is nothing to take and the index is left
    // unchanged.
    if (*i + 1 >= argc) {
      *error = std::string(option) + " needs a value";
      return false;
    }
    ++*i;
    // A null argv entry becomes empty text, which the length check below then refuses.
    text = argv[*i] != nullptr ? argv[*i] : "";
  }
  // The empty text from "--port=" is refused here as well as an over-long one, so every stored
  // value has 1 to kMaxArgument characters.
  if (text.empty() || text.size() > kMaxArgument) {
    *error = std::string(option) + " needs a value of 1 to 4096 characters";
    return false;
  }
  *value = text;
  return true;
}

// Accepts only 1 to 4 decimal digits with no sign, so the result is at most 9999 and cannot
// overflow an int. For "042" it gives 0, then 4, then 42; "" and "12345" fail without touching
// *value.
bool ParseNumber(const std::string& text, int* value) {
  if (text.empty() || text.size() > 4) return false;
  int n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + (c - '0');
  }
  *value = n;
  return true;
}

// Checks run in a fixed order and the first broken rule is the one reported. Port and command
// rules come before mode rules, so "info" with two ports and no --factory reports the port count.
bool CheckCombination(const Options& o, std::string* error) {
  const bool updates = o.command == Command::kUpdate;
  // o.port holds the first --port given, so an empty one means no --port at all.
  if ((updates || o.command == Command::kInfo) && o.port.empty()) {
    *error = "--port is required";
    return false;
  }
  if (o.ports.size() > 1 && !updates) {
    *error = "only update takes more than one --port";
    return false;
  }
  // Ports are compared as exact strings, each pair once: with three ports, (0,1), (0,2) and (1,2).
  // The name is cut to 256 characters in the message.
  for (size_t a = 0; a < o.ports.size(); ++a) {
    for (size_t b = a + 1; b < o.ports.size(); ++b) {
      if (o.ports[a] == o.ports[b]) {
        *error = "--port " + o.ports[a].substr(0, 256) + " is given twice";
        return false;
      }
    }
  }
  // Counted after the duplicate check, so a list that is both too long and repeats a port reports
  // the repeat.
  if (o.ports.size() > kMaxPorts) {
    *error = "at most " + std::to_string(kMaxPorts) + " ports at once";
    return false;
  }
  if (o.replace_serial_number && o.ports.size() > 1) {
    *error = "--new-sn is for one instrument: give one --port with it";
    return false;
  }
  if (!o.settings_file.empty() && o.ports.size() > 1) {
    *error = "--settings-file is for one instrument: give one --port with it";
    return false;
  }
  if (o.questions_on_stdin && !o.json) {
    *error = "--questions-on-stdin needs --json";
    return false;
  }
  if (o.command == Command::kExport && o.export_file.empty()) {
    *error = "export needs the name of the file to write";
    return false;
  }
  if (o.command == Command::kDump && o.dump_file.empty()) {
    *error = "dump needs the name of the file to write";
    return false;
  }
  // --firmware is accepted with either mode; --new-sn, --no-erase and --sensor-type below need
  // --factory alone.
  if (!o.firmware_file.empty() && !o.factory && !o.rep) {
    *error = "--firmware is allowed only with --factory or --rep";
    return false;
  }
  if ((o.replace_serial_number || o.no_erase) && !o.factory) {
    *error = "--new-sn and --no-erase are allowed only with --factory";
    return false;
  }
  if (o.sensor_type != 0 && !o.factory) {
    *error = "--sensor-type is allowed only with --factory";
    return false;
  }
  if (!o.settings_file.empty() && o.command != Command::kUpdate) {
    *error = "--settings-file is allowed only with update";
    return false;
  }
  // Length limit of the replacement serial number; the message states the limit as 15 in words, so
  // it must follow kMaxNewSerialNumber.
  if (o.new_serial_number.size() > kMaxNewSerialNumber) {
    *error = "--new-sn takes at most 15 characters";
    return false;
  }
  return true;
}

}  // namespace

// Starts from a fresh Options, so nothing carries over from an earlier call with the same record.
bool ParseOptions(int argc, const char* const* argv, Options* o, std::string* error) {
  *o = Options{};
  for (int i = 1; i < argc; ++i) {
    const std::string_view whole = argv[i] != nullptr ? argv[i] : "";
    // "--option=value" is "--option value".
    std::string_view arg = whole;
    std::string_view inline_text;
    const std::string_view* inline_value = nullptr;
    const size_t equals = whole.find('=');
    // Only "--" options are split, at the first "=": "--log=a=b" gives "--log" with value "a=b",
    // while "-h=x" stays whole and is refused as an unknown option.
    if (whole.substr(0, 2) == "--" && equals != std::string_view::npos) {
      arg = whole.substr(0, equals);
      inline_text = whole.substr(equals + 1);
      inline_value = &inline_text;
    }
    // Passes the shared loop index, so a value read from the next argument is not seen again as an
    // argument.
    auto take = [&](std::string* value) {
      return TakeValue(argc, argv, &i, arg, inline_value, value, error);
    };
    // Returns before any later arguments or CheckCombination, so "update --help" shows help even
    // without a port.
    if (arg == "--help" || arg == "-h") {
      o->command = Command::kHelp;
      return true;
    }
    if (arg == "--version" || arg == "-V") {
      o->command = Command::kVersion;
      return true;
    }
    const bool flag = arg == "--factory" || arg == "--rep" || arg == "--no-erase" ||
                      arg == "--yes" || arg == "--json" || arg == "--questions-on-stdin";
    // A flag written with "=" is refused, as in "--json=1". The option name is cut to 64
    // characters in the message.
    if (inline_value != nullptr && flag) {
      *error = "option " + std::string(arg.substr(0, 64)) + " takes no value";
      return false;
    }
    bool ok = true;
    if (arg == "--port") {
      std::string port;
      ok = take(&port);
      if (ok) {
        // o->port keeps the first port for the single-port commands; o->ports keeps every port in
        // the order given, for the checks and for several updates at once.
        if (o->port.empty()) o->port = port;
        o->ports.push_back(port);
      }
    } else if (arg == "--firmware") {
      ok = take(&o->firmware_file);
    } else if (arg == "--new-sn") {
      ok = take(&o->new_serial_number);
      // Set before the value is known; a failed take still ends the parse at the check of ok
      // below.
      o->replace_serial_number = true;
    } else if (arg == "--log") {
      ok = take(&o->log_file);
    } else if (arg == "--settings-file") {
      ok = take(&o->settings_file);
    } else if (arg == "--sensor-type") {
      std::string text;
      // ParseNumber runs only after take succeeds, and only TakeValue writes an error, so an empty
      // error here means the value was read but was not a number.
      ok = take(&text) && ParseNumber(text, &o->sensor_type);
      if (!ok && error->empty()) *error = "--sensor-type takes a sensor type number";
    } else if (arg == "--json") {
      o->json = true;
    } else if (arg == "--questions-on-stdin") {
      o->questions_on_stdin = true;
    } else if (arg == "--factory") {
      o->factory = true;
    } else if (arg == "--rep") {
      o->rep = true;
    } else if (arg == "--no-erase") {
      o->no_erase = true;
    } else if (arg == "--yes") {
      o->yes = true;
    } else if (!arg.empty() && arg[0] == '-') {
      *error = "unknown option " + std::string(arg.substr(0, 64));
      return false;
    } else if (o->command == Command::kNone) {
      for (const CommandName& c : kCommands) {
        if (arg == c.word) o->command = c.command;
      }
      if (o->command == Command::kNone) {
        *error = "unknown command " + std::string(arg.substr(0, 64));
        return false;
      }
      // "help" given as a command ends the parse as "--help" does.
      if (o->command == Command::kHelp) return true;
    } else if (o->command == Command::kDump && o->dump_file.empty() && arg.size() <= kMaxArgument) {
      o->dump_file = arg;
    } else if (o->command == Command::kExport && o->export_file.empty() &&
               arg.size() <= kMaxArgument) {
      o->export_file = arg;
    } else {
      *error = "unexpected argument " + std::string(arg.substr(0, 64));
      return false;
    }
    // One exit for all branches that read a value; their error text is already set.
    if (!ok) return false;
  }
  // Options alone, such as "--port X", still need a command.
  if (o->command == Command::kNone) {
    *error = "no command given";
    return false;
  }
  return CheckCombination(*o, error);
}

// The text repeats the limits that ParseOptions and CheckCombination enforce through kMaxArgument,
// kMaxPorts and kMaxNewSerialNumber, and the option rules of CheckCombination. A change to either
// side has to be made in the other too.
std::string HelpText() {
  return R"(Usage: halvbsl-cli COMMAND [OPTIONS]

Updates the firmware of an instrument on a serial or USB port, as the
HalvBSL window does, from a terminal.

Commands:
  update --port PORT   Update the instrument on PORT: identify it, check it,
                       save its settings, program the new firmware, restart
                       it, check the firmware and write the settings back.
  update --port A --port B ...
                       Update the instruments on all these ports at once,
                       each as a run of its own with its own log and
                       settings file (at most 16). A terminal shows a table,
                       one line per port, and a summary at the end.
  ports                List the serial ports, as the window's list shows them.
  info --port PORT     Identify the device on PORT and say whether this
                       updater can update it, ending with the exit status
                       update would end with for the same reason (0 it can,
                       2 nothing identified, 3 another kind or a firmware
                       version it refuses). Changes nothing.
  export FILE          Write the firmware image this updater holds to FILE
                       as a standard TI-Text file (bytes in memory order, 16
                       a line, the vectors at FFE0, "q" at the end), which
                       --firmware loads back.
  dump FILE            Write the image to FILE in the updater's own in-memory
                       form (five-digit addresses, 16-bit words with the high
                       byte first, no "q"): for comparing images; --firmware
                       does not load it back (use export for that).
  help                 Show this text.

PORT is a port name such as ttyUSB0, or a full path such as /dev/pts/3;
--port=PATH is the same as --port PATH, and so for every option's value.

Options:
  --factory            Factory mode: wrong-device and version questions can
                       be overridden; allows --firmware, --new-sn, --no-erase.
  --rep                Representative mode: allows --firmware.
  --firmware FILE      Load the firmware from a TI-Text file first.
  --new-sn SN          Replace the serial number with SN (at most 15
                       characters; factory mode only).
  --no-erase           Don't erase the instrument's stored data (factory
                       mode only).
  --sensor-type N      Digital-sensor build: update sensors of type N
                       (factory mode only).
  --yes                Answer OK to every question. Without it a question is
                       asked on the terminal (y, yes, o or ok for OK; n, no,
                       c, cancel or just Enter for Cancel), and answered
                       Cancel when standard input is not a terminal.
  --log FILE           Write the diagnostic log to FILE instead of the error
                       log in the application-data folder.
  --settings-file FILE Write back the settings in FILE, left by an earlier
                       update of this instrument that did not finish, when
                       the update names more than one such file.
  --json               Write events as JSON Lines on standard output instead
                       of text (see JSON events below).
  --questions-on-stdin
                       With --json: a question is an "ask" event {"caption",
                       "text"}, answered by a line (y or n) on standard input;
                       how an update of several ports asks for its runs.
  --version            Show the program's version and the firmware it carries.
  --help               Show this text.

Ctrl-C during an update shows a warning and the update goes on: stopping
half-way would leave the instrument without working firmware. With several
ports, Ctrl-C warns once and every update goes on.

JSON events:
  With --json every command writes one JSON object a line. Each has "event"
  (its name), "time" (UTC, ISO 8601 with milliseconds) and, for a command
  with a port, "port". Texts are JSON strings; a byte of a device's reply
  that is not UTF-8 is written as the character of the same number
  (\u0080 to \u00ff). Questions are still asked on the terminal, on
  standard error.

  The events of an update, in the order it writes them:

  label       {"text"}: what to do with the device ("Do NOT disconnect ...").
  step        {"text"}: the step the update is at.
  progress    {"percent"}: 0 to 100, each time it changes.
  device      {"kind", "name", "version", "serial_number"}: the device
              identified (kind code, name, firmware version "1.06"), and
              again once its serial number is read (null until then).
  question    {"caption", "text", "answer", "answered_by"}: answer "ok" or
              "cancel"; answered_by "user", "--yes" or "no terminal".
  message     {"kind", "caption", "text"}: kind "error", "warning",
              "information" or "question".
  result      {"status", "seconds", "settings_file"}: the exit status, the
              seconds the run took, and the settings file kept for the next
              run (null when none is kept). Always the last.

  The other commands:

  info        "device" {"kind", "name", "reports", "version"}, then "result"
              {"status", "can_update", "reason"}.
  ports       "port" {"name", "text"} for each port.
  export      "result" {"status", "file", "image"}; dump the same.
  several     each port's events and "result", then "summary" {"status",
              "ports", "failed"}.

Exit status:
  0   success
  1   bad arguments
  2   connection failed (port, cable, no answer)
  3   wrong device, or a firmware version or hardware revision it refuses
  4   battery too low
  5   cancelled by the user
  6   the firmware loader failed
  7   erasing or programming the flash failed
  8   the new firmware failed its check
  9   the stored data could not be erased
  10  the settings could not be saved, read or restored
  11  the firmware file could not be loaded or written
  12  with several ports: some updates failed (the summary gives each
      port's own status)
)";
}

}  // namespace halv::cli
