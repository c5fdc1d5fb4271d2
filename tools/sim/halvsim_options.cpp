/*
 * Turns halvsim's command line into a HalvsimOptions and builds its help text. ParseHalvsimOptions
 * walks argv once and tries each argument in a fixed order: first the two fault tables, then the
 * logger options, then the remaining device, line and record options. An option that takes a value
 * consumes the next argument by advancing the shared index. The first bad argument sets the error
 * text and ends parsing with -1. HalvsimUsage joins the fixed help parts with wrapped lists of
 * logger and sensor names into a static string and returns a pointer to it, so each call replaces
 * the text of the previous one.
 */
#include "sim/halvsim_options.h"

#include <cstring>

#include "sim/logger_firmware.h"

namespace halv::sim {
namespace {

// Upper bound for every numeric option. ParseNumber allows at most nine digits, so its sum stays
// below 2^32 and cannot wrap; this bound then refuses larger nine-digit values, e.g. "999999999"
// parses but is rejected.
constexpr uint32_t kMaxNumber = 100000000;
// Checked separately after ParseNumber, since the general bound is far larger.
constexpr uint32_t kMaxLatencyMs = 1000;

// Accepts plain decimal digits only: no sign, space or hex. A null or empty text fails, and on any
// failure *value is left untouched. For example "0042" gives 42, while "4a" and "-1" fail.
bool ParseNumber(const char* text, uint32_t* value) {
  if (text == nullptr || *text == '\0' || strlen(text) > 9) return false;
  uint32_t v = 0;
  for (const char* p = text; *p != '\0'; ++p) {
    if (*p < '0' || *p > '9') return false;
    v = v * 10 + static_cast<uint32_t>(*p - '0');
  }
  if (v > kMaxNumber) return false;
  *value = v;
  return true;
}

// Callers pass text only after checking it is not null. An unknown word returns false and leaves
// *state unchanged.
bool ParseState(const char* text, DeviceState* state) {
  if (strcmp(text, "firmware") == 0) {
    *state = DeviceState::kFirmware;
  } else if (strcmp(text, "loader") == 0) {
    *state = DeviceState::kLoaderWaiting;
  } else if (strcmp(text, "attached") == 0) {
    *state = DeviceState::kLoaderAttached;
  } else {
    return false;
  }
  return true;
}

// Options that take a number, and where the number goes.
struct NumberOption {
  const char* name;
  // A member pointer, so one loop in ParseHalvsimOptions can fill whichever FaultPlan field the
  // option names.
  uint32_t FaultPlan::*field;
};
// The names are distinct, so at most one entry matches a given argument.
constexpr NumberOption kFrameFaults[] = {
    {"--drop-frame", &FaultPlan::drop_frame},     {"--refuse-frame", &FaultPlan::refuse_frame},
    {"--drop-every", &FaultPlan::drop_every},     {"--refuse-every", &FaultPlan::refuse_every},
    {"--unplug-after", &FaultPlan::unplug_after},
};

struct FlagOption {
  const char* name;
  bool FaultPlan::*field;
};
constexpr FlagOption kFlagFaults[] = {
    {"--silent", &FaultPlan::silent},
    {"--echo", &FaultPlan::echo},
    {"--post-corrupt", &FaultPlan::post_corrupt},
    {"--dataflash-fail", &FaultPlan::dataflash_fail},
    {"--no-loader", &FaultPlan::no_loader},
};

// The match is exact and case-sensitive: "error" is refused.
bool IsErrorWord(const char* word) {
  return strcmp(word, "ERROR") == 0 || strcmp(word, "?") == 0 || strcmp(word, "Unsupported") == 0;
}

// 1 taken, 0 not a logger option, -1 a bad value (*error set).
int32_t LoggerOption(const char* arg, const char* value, HalvsimOptions* o, int* i,
                     std::string* error) {
  // Every logger setting lands in o->setup.logger. Whether a logger --kind was given is checked
  // only by the caller, after the whole command line is read.
  LoggerSetup& logger = o->setup.logger;
  // Sets the error only when the option's value is missing. Each branch that consumes a value also
  // advances *i, so the caller's ++i lands on the next option.
  auto need = [&](const char* what) {
    if (value == nullptr) *error = std::string(arg) + " needs " + what;
    return value != nullptr;
  };
  if (strcmp(arg, "--radio") == 0) {
    logger.over_radio = true;
  } else if (strcmp(arg, "--awake") == 0) {
    logger.start_awake = true;
  } else if (strcmp(arg, "--ignore-logout") == 0) {
    logger.faults.ignore_logout = true;
  } else if (strcmp(arg, "--prompt-only") == 0) {
    // --prompt-only and --error-word write the same field, so whichever comes last on the command
    // line wins.
    logger.faults.answer = "\r\r>";
  } else if (strcmp(arg, "--error-word") == 0) {
    if (!need("ERROR, ? or Unsupported")) return -1;
    if (!IsErrorWord(value)) {
      *error = std::string("--error-word: not ERROR, ? or Unsupported: ") + value;
      return -1;
    }
    // For example, "--error-word ?" makes every answer "\r?\r>".
    logger.faults.answer = std::string("\r") + value + "\r>";
    ++*i;
  } else if (strcmp(arg, "--answer-only-to") == 0) {
    if (!need("a command")) return -1;
    logger.faults.answer_only_to = value;
    ++*i;
  } else if (strcmp(arg, "--silent-from") == 0 || strcmp(arg, "--silent-lines") == 0) {
    uint32_t n = 0;
    if (!need("a number")) return -1;
    if (!ParseNumber(value, &n)) {
      *error = std::string(arg) + ": not a number: " + value;
      return -1;
    }
    (strcmp(arg, "--silent-from") == 0 ? logger.faults.silent_from : logger.faults.silent_lines) =
        n;
    ++*i;
  } else {
    return 0;
  }
  return 1;
}

// Names wrapped under an option's line of the help text.
template <typename Profiles>
std::string WrappedNames(const Profiles& profiles) {
  // The indent equals the column where the help text's descriptions start, e.g. "  --kind
  // NAME|CODE     " is 23 characters wide.
  constexpr size_t kIndent = 23;
  constexpr size_t kWidth = 79;
  std::string text(kIndent, ' ');
  size_t column = kIndent;
  bool first = true;
  for (const auto& p : profiles) {
    // For example, at column 70 a name of 8 characters gives a length of 10; 80 exceeds 79, so a
    // comma ends the line and the name starts at column 23, leaving the column at 33.
    const size_t length = strlen(p.name) + 2;  // with ", " or "," at the line's end
    // The first name is never preceded by a separator and never wraps, however long it is.
    if (!first) text += column + length > kWidth ? ",\n" + std::string(kIndent, ' ') : ", ";
    if (!first && column + length > kWidth) column = kIndent;
    text += p.name;
    column += length;
    first = false;
  }
  // No comma follows the last name.
  return text + "\n";
}

constexpr const char* kUsageHead =
    "usage: halvsim [options]\n"
    "Serves one simulated device on a pseudo-terminal. The first line of output is\n"
    "the path of the terminal to open; the device runs until SIGTERM or SIGINT.\n"
    "\n"
    "Device:\n";

constexpr const char* kKindLine =
    "  --kind NAME|CODE     device profile (default pumatic; kind 24); instruments\n"
    "                       by name or kind code, loggers by name:\n";

constexpr const char* kSensorLine =
    "  --sensor NAME        a Handix reader with this SDI-12 sensor behind it (the\n"
    "                       options below then apply to the reader; --dump shows\n"
    "                       the sensor); \"--sensor help\" lists the names:\n";

constexpr const char* kUsageTail =
    "  --state STATE        start in: firmware (default), loader (waiting for a\n"
    "                       host), attached (a host already attached)\n"
    "  --version N.NN       the firmware version the device leaves the factory with,\n"
    "                       as a number (\"1.10\"); a logger's \"get -ver\" reports it\n"
    "  --sn TEXT            serial number in the settings store\n"
    "  --battery N          battery percentage \"get -batt\" reports\n"
    "Line and timing:\n"
    "  --link PATH          also make a symlink to the terminal at PATH\n"
    "  --pace               bytes take 10 bit times each at the line's current rate\n"
    "  --device-timing      erases and writes take the device's own times\n"
    "  --erase-ms N         time of one segment erase (implies --device-timing)\n"
    "  --write-us N         time of one word written (implies --device-timing)\n"
    "  --no-baud-check      a host at another rate than the device is still heard\n"
    "  --latency-ms N       every answer reaches the host N ms late, as through a USB\n"
    "                       adapter's latency timer (0 to 1000)\n"
    "Faults (loader frames are counted from 1):\n"
    "  --drop-frame N       frame N is lost: not carried out, no answer\n"
    "  --refuse-frame N     frame N is answered \"-\"\n"
    "  --drop-every K       every Kth frame is lost\n"
    "  --refuse-every K     every Kth frame is answered \"-\"\n"
    "  --unplug-after N     the line is pulled once frame N was answered\n"
    "  --replug-ms N        plug a pulled line back in N ms later (a new terminal,\n"
    "                       printed on its own line; --link follows it); SIGUSR1\n"
    "                       plugs it back in at once\n"
    "  --silent             the device answers nothing\n"
    "  --echo               a relay on the line echoes every byte\n"
    "  --post-corrupt       \"post\" always answers \"Code Corrupt!\"\n"
    "  --dataflash-fail     \"yes\" answers \"DataFlash FAIL\"\n"
    "  --no-loader          the start request answers \"HalvBSL MISSING\"\n"
    "Loggers (with a logger --kind):\n"
    "  --radio              reached through a radio modem on the port: the logger\n"
    "                       sleeps until woken, is queried and logged into by name;\n"
    "                       \"+++\" puts the modem into AT command mode\n"
    "  --awake              a radio logger that is awake already\n"
    "Logger faults (lines counted from 1; --echo and --dataflash-fail apply too):\n"
    "  --error-word WORD    every line is answered WORD: ERROR, ? or Unsupported\n"
    "  --prompt-only        every line is answered by the bare prompt \"\\r\\r>\"\n"
    "  --answer-only-to CMD those answers go only to lines beginning with CMD\n"
    "  --silent-from N      from line N on the logger answers nothing ...\n"
    "  --silent-lines K     ... for K lines, then restarts at 9600 baud, logged out\n"
    "  --ignore-logout      a radio logger that stays logged in after \"logout\"\n"
    "Records:\n"
    "  --transcript PATH    every exchange as JSON lines\n"
    "  --dump PATH          memory and settings, written at exit\n"
    "  --help               this text\n";

}  // namespace

const char* HalvsimUsage(const char* default_sensor) {
  // Static, so the returned pointer stays valid after the call until the next call rebuilds the
  // text.
  static std::string usage;
  std::string kind_line = kKindLine;
  // A build with a default sensor replaces the kind line, because without --kind or --sensor main
  // then serves that sensor behind a reader.
  if (default_sensor != nullptr) {
    kind_line = std::string(
                    "  --kind NAME|CODE     device profile; instruments by name or kind code,\n"
                    "                       loggers by name (without --kind or --sensor: a\n"
                    "                       Handix reader with the sensor ") +
                default_sensor + " behind it):\n";
  }
  usage = std::string(kUsageHead) + kind_line + WrappedNames(LoggerProfiles()) + kSensorLine +
          WrappedNames(SdiSensorProfiles()) + kUsageTail;
  return usage.c_str();
}

// One name per line; main prints this for "--sensor help".
std::string HalvsimSensorNames() {
  std::string names;
  for (const SdiSensorProfile& p : SdiSensorProfiles()) names += std::string(p.name) + "\n";
  return names;
}

int32_t ParseHalvsimOptions(int argc, char** argv, HalvsimOptions* o, std::string* error) {
  // Preset before parsing, so without --kind the device is a pumatic.
  o->profile = FindDeviceProfile("pumatic");
  bool logger_options = false;
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    // Read for every argument, including flags. Only options that take a value advance i past it.
    const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
    auto need = [&](const char* what) {
      if (value == nullptr) *error = std::string(arg) + " needs " + what;
      return value != nullptr;
    };
    // Advances i only when the value parsed, so on failure the index is left as it was.
    auto number = [&](uint32_t* out) {
      if (!need("a number")) return false;
      if (!ParseNumber(value, out)) {
        *error = std::string(arg) + ": not a number: " + value;
        return false;
      }
      ++i;
      return true;
    };
    bool matched = false;
    // There is no break here; the names are distinct, so at most one entry matches.
    for (const NumberOption& n : kFrameFaults) {
      if (strcmp(arg, n.name) != 0) continue;
      if (!number(&(o->setup.faults.*n.field))) return -1;
      matched = true;
    }
    for (const FlagOption& f : kFlagFaults) {
      if (strcmp(arg, f.name) != 0) continue;
      o->setup.faults.*f.field = true;
      matched = true;
    }
    // Fault options are matched before the logger and device options.
    if (matched) continue;
    // A logger option is accepted whatever the kind at this point, so --kind may come before or
    // after it; the check at the end of parsing enforces the pairing.
    const int32_t logger = LoggerOption(arg, value, o, &i, error);
    if (logger < 0) return -1;
    if (logger > 0) {
      logger_options = true;
      continue;
    }

    // A scratch value, reused by the numeric options below.
    uint32_t n = 0;
    // Parsing continues after --help, so a later bad argument still fails the whole command line.
    if (strcmp(arg, "--help") == 0 || strcmp(arg, "-h") == 0) {
      o->help = true;
    } else if (strcmp(arg, "--kind") == 0) {
      if (!need("a device kind")) return -1;
      // Instruments first; a logger's firmware runs on the logger device.
      o->profile = FindDeviceProfile(value);
      // An instrument match clears any logger profile set by an earlier --kind. A logger option
      // then fails the final check unless another logger --kind follows.
      o->setup.logger.profile = o->profile == nullptr ? FindLoggerProfile(value) : nullptr;
      o->device_chosen = true;
      // A logger kind is served by the shared logger device profile. An unknown name leaves both
      // lookups null and falls through to the error below.
      if (o->setup.logger.profile != nullptr) o->profile = &LoggerDeviceProfile();
      if (o->profile == nullptr) {
        *error = std::string("unknown device kind: ") + value;
        return -1;
      }
      ++i;
    } else if (strcmp(arg, "--sensor") == 0) {
      if (!need("a sensor name")) return -1;
      // Set before the "help" test, so --sensor help also counts as a chosen device.
      o->device_chosen = true;
      if (strcmp(value, "help") == 0) {
        o->list_sensors = true;
        ++i;
        continue;
      }
      // The instrument profile stays set; main uses the sensor whenever one is given.
      o->sensor = FindSdiSensorProfile(value);
      if (o->sensor == nullptr) {
        *error = std::string("unknown sensor: ") + value + " (--sensor help lists them)";
        return -1;
      }
      ++i;
    } else if (strcmp(arg, "--state") == 0) {
      // A missing value has already set the error text through need. Only a bad state word reaches
      // the message below, and value is then not null.
      if (!need("a state") || !ParseState(value, &o->setup.start)) {
        if (error->empty()) *error = std::string("unknown state: ") + value;
        return -1;
      }
      ++i;
    } else if (strcmp(arg, "--version") == 0 || strcmp(arg, "--sn") == 0 ||
               strcmp(arg, "--link") == 0 || strcmp(arg, "--transcript") == 0 ||
               strcmp(arg, "--dump") == 0) {
      if (!need("a value")) return -1;
      if (strcmp(arg, "--version") == 0) {
        // Longer version texts are refused outright rather than cut.
        if (strlen(value) > 16) {
          *error = "--version: at most 16 characters";
          return -1;
        }
        o->setup.firmware_version = value;
      } else if (strcmp(arg, "--sn") == 0) {
        o->setup.serial_number = value;
      } else if (strcmp(arg, "--link") == 0) {
        o->link = value;
      } else if (strcmp(arg, "--transcript") == 0) {
        o->transcript = value;
      } else {
        o->dump = value;
      }
      ++i;
    } else if (strcmp(arg, "--battery") == 0) {
      if (!number(&n)) return -1;
      // The bound on parsed numbers keeps the value within int.
      o->setup.faults.battery_percent = static_cast<int>(n);
    } else if (strcmp(arg, "--pace") == 0) {
      o->line.pace = true;
    } else if (strcmp(arg, "--device-timing") == 0) {
      o->setup.device_timing = true;
    } else if (strcmp(arg, "--erase-ms") == 0) {
      if (!number(&n)) return -1;
      o->setup.device_timing = true;
      o->setup.erase_ms = static_cast<int>(n);
    } else if (strcmp(arg, "--write-us") == 0) {
      if (!number(&n)) return -1;
      o->setup.device_timing = true;
      o->setup.write_us_per_word = static_cast<int>(n);
    } else if (strcmp(arg, "--latency-ms") == 0) {
      if (!number(&n)) return -1;
      if (n > kMaxLatencyMs) {
        *error = "--latency-ms: at most 1000";
        return -1;
      }
      // Milliseconds become microseconds: 250 gives 250000, and the 1000 limit caps this at one
      // million.
      o->line.latency_us = uint64_t{n} * 1000;
    } else if (strcmp(arg, "--no-baud-check") == 0) {
      o->line.check_baud = false;
    } else if (strcmp(arg, "--replug-ms") == 0) {
      // Stored in milliseconds as given, with no bound beyond the general one.
      if (!number(&o->replug_ms)) return -1;
    } else {
      *error = std::string("unknown option: ") + arg;
      return -1;
    }
  }
  // Done after the loop so that option order does not matter. The logger flags alone, without a
  // logger kind, would configure nothing.
  if (logger_options && o->setup.logger.profile == nullptr) {
    *error = "the logger options need a logger --kind";
    return -1;
  }
  // main treats any negative result as failure; 1 means the options are complete.
  return 1;
}

}  // namespace halv::sim
