// halvbsl-cli: the instrument update from a terminal, over the same engine as
// the window.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <type_traits>

#include "app/app_paths.h"
#include "app/build_product.h"
#include "app/compat_checks.h"
#include "app/firmware_export.h"
#include "app/firmware_file.h"
#include "app/instrument_updater.h"
#include "app/messages.h"
#include "app/port_hints.h"
#include "app/port_list.h"
#include "app/sensor_updater.h"
#include "bsl/ti_text.h"
#include "cli/cli_options.h"
#include "cli/console.h"
#include "cli/exit_status.h"
#include "cli/info_command.h"
#include "cli/json_events.h"
#include "cli/several_ports.h"
#include "cli/terminal_window.h"
#include "protocol/instrument.h"
#include "serial/clock.h"
#include "serial/port_enum.h"

namespace halv::cli {
namespace {

constexpr const char* kBuiltName = "halvbsl-cli";

// Long waits of the engine look at Ctrl-C through the window's events.
class TerminalPump : public EventPump {
 public:
  explicit TerminalPump(TerminalWindow* window) : window_(window) {}
  void WaitForInput(uint32_t max_ms) override { CurrentClock().SleepMs(max_ms); }
  void DispatchPending() override { window_->ProcessEvents(); }

 private:
  TerminalWindow* window_;
};

TerminalWindow::Streams TerminalStreams() {
  TerminalWindow::Streams s;
  s.out_is_terminal = IsTerminal(stdout);
  s.in_is_terminal = IsTerminal(stdin);
  return s;
}

// The sensor type the digital-sensor build updates: the build's, or the
// factory's choice.
uint32_t SelectedSensorType(const Options& o) {
  return o.sensor_type != 0 ? static_cast<uint32_t>(o.sensor_type) : kBuildSensorType;
}

// The device a run names: the build kind's, or in the digital-sensor build
// the selected sensor type's.
std::string BuildDeviceName(const Options& o) {
  if (kSensorBuild) {
    FixedText<35> name;
    SensorTypeName(static_cast<int32_t>(SelectedSensorType(o)), &name);
    return name.c_str();
  }
  DeviceInfo kind;
  LookupDeviceKind(kBuildKind, 0, &kind);
  return kind.kind_name.c_str();
}

// A sensor type is only taken when the updater knows its flash layout: a
// wrong layout would erase and program the wrong memory.
bool CheckSensorType(const Options& o, const HostBSL& host, std::string* error) {
  if (o.sensor_type == 0) return true;
  if (!kSensorBuild) {
    *error = "--sensor-type is for the digital-sensor build only";
    return false;
  }
  const DigitalSensorSelection before = CurrentDigitalSensorSelection();
  SetDigitalSensorSelection({o.sensor_type, host.image_version});
  DeviceInfo info;
  LookupDeviceKind(kKindDigitalSensor, 0, &info);
  SetDigitalSensorSelection(before);
  if (info.supported) return true;
  *error = "--sensor-type " + std::to_string(o.sensor_type) +
           ": no flash layout is known for this sensor type";
  return false;
}

// The state a run starts from: the build's kind and image, the switches.
UpdateSettings StartSettings(const Options& o, const HostBSL& host, const std::string& folder) {
  UpdateSettings s;
  s.device_name = BuildDeviceName(o);
  s.window_caption = s.device_name + " Firmware Updater";
  s.port_name = o.port;
  s.port_display_text = o.port;
  s.factory_mode = o.factory;
  s.rep_mode = o.rep;
  s.replace_serial_number = o.replace_serial_number;
  s.new_serial_number = o.new_serial_number;
  s.dont_erase_data = o.no_erase;
  s.updater_firmware_version = host.image_version;
  s.progress_step = ProgressStep(host.image_length);
  s.app_data_folder = folder;
  s.settings_file = o.settings_file;
  return s;
}

int ListPorts(TerminalWindow* window, DiagLog* log) {
  PortEntry entries[kMaxPortEntries];
  int32_t count = 0;
  const int32_t rc = ListCommPorts(log, entries, kMaxPortEntries, &count, false);
  if (window->Json()) {
    for (int32_t i = 0; rc >= 0 && i < count; ++i) {
      JsonEvent event = window->Event("port");
      window->Emit(event.Text("name", entries[i].port_name.c_str())
                       .Text("text", entries[i].display_text.c_str()));
    }
    return kExitSuccess;
  }
  if (rc < 0 || count == 0) {
    printf("No Comm Ports Found\n");
    return kExitSuccess;
  }
  bool modem_manager = false;
  for (int32_t i = 0; i < count; ++i) {
    printf("%s\n", entries[i].display_text.c_str());
    if (entries[i].modem_manager) modem_manager = true;
  }
  if (modem_manager) printf("\n%s\n", ModemManagerAdvice().c_str());
  return kExitSuccess;
}

// The end of a dump or an export: what was written, or its result event.
int ReportWritten(TerminalWindow* window, const HostBSL& host, const std::string& file,
                  int status) {
  if (window->Json()) {
    JsonEvent event = window->Event("result");
    window->Emit(
        event.Number("status", status).Text("file", file).Text("image", host.image_name.c_str()));
  } else if (status == kExitSuccess) {
    printf("Wrote %s (%s)\n", file.c_str(), host.image_name.c_str());
  }
  return status;
}

int Dump(TerminalWindow* window, DiagLog* log, HostBSL* host, const std::string& file) {
  const int32_t rc = BSLWriteTIFile(host, file.c_str());
  if (rc < 0) {
    window->ShowMessageBox(
        "The firmware image could not be written to \"" + file + "\".\nError " + std::to_string(rc),
        "Dump Error", kMessageError);
    LogMessage(log, kLogError, "HalvBSL Host", "Dump to %s failed (%d)", file.c_str(), rc);
    return ReportWritten(window, *host, file, kExitFirmwareFile);
  }
  return ReportWritten(window, *host, file, kExitSuccess);
}

// The held image as standard TI-Text, which --firmware loads back.
int Export(TerminalWindow* window, DiagLog* log, const HostBSL& host, const std::string& file) {
  const int32_t rc = ExportTIText(host, file, log);
  if (rc < 0) {
    const std::string why = rc == -100
                                ? "the image held is damaged"
                                : std::string(strerror(-rc)) + " (" + std::to_string(rc) + ")";
    window->ShowMessageBox(
        "The firmware image could not be exported to \"" + file + "\": " + why + ".",
        "Export Error", kMessageError);
    return ReportWritten(window, host, file, kExitFirmwareFile);
  }
  return ReportWritten(window, host, file, kExitSuccess);
}

// The serial number the run has read from the device, empty until then.
std::string ReadSerialNumber(const InstrumentConnection& connection) {
  if (kSensorBuild) return connection.sdi != nullptr ? connection.sdi->serial_number.c_str() : "";
  if (!connection.captured.sn.empty()) return connection.captured.sn.c_str();
  return connection.settings.serial_number.c_str();
}

// With --json: the device event when the run has identified the device, and
// again when it has read its serial number.
class DeviceEvents {
 public:
  DeviceEvents(TerminalWindow* window, const UpdateRun* run, const InstrumentConnection* connection)
      : window_(window), run_(run), connection_(connection) {}
  void Look() {
    const DeviceInfo& device = run_->Device();
    if (device.kind == 0 && device.firmware_version == 0) return;
    const std::string serial = ReadSerialNumber(*connection_);
    if (sent_ && (serial.empty() || serial == serial_)) return;
    sent_ = true;
    serial_ = serial;
    JsonEvent event = window_->Event("device");
    event.Number("kind", device.kind)
        .Text("name", device.kind_name.c_str())
        .Text("version", msg::Version(device.firmware_version));
    if (serial.empty()) {
      event.Null("serial_number");
    } else {
      event.Text("serial_number", serial);
    }
    window_->Emit(event);
  }

 private:
  TerminalWindow* window_;
  const UpdateRun* run_;
  const InstrumentConnection* connection_;
  bool sent_ = false;
  std::string serial_;
};

// The last line of an update on a terminal, or its result event.
void ReportEnd(TerminalWindow* window, const UpdateRun& run, int status, uint32_t seconds,
               const std::string& port) {
  std::error_code error;
  const std::string& settings = run.KeptSettingsFile();
  const bool kept = !settings.empty() && std::filesystem::exists(settings, error);
  if (window->Json()) {
    JsonEvent event = window->Event("result");
    event.Number("status", status).Number("seconds", seconds);
    if (kept) {
      event.Text("settings_file", settings);
    } else {
      event.Null("settings_file");
    }
    window->Emit(event);
    return;
  }
  if (status == kExitSuccess) return;  // the status line said it, and what to do now
  if (status == kExitCancelled) {
    printf("Update cancelled.\n");
  } else {
    printf(
        "The update did not finish (exit status %d). Put the cause right and run it again:\n"
        "  %s update --port %s\n",
        status, window->ProgramName().c_str(), port.c_str());
  }
  if (kept) printf("The saved settings are kept in %s for the next run.\n", settings.c_str());
  fflush(stdout);
}

// The instrument sequence, or the digital sensor's in that build.
template <typename Updater>
int Update(TerminalWindow* window, DiagLog* log, HostBSL* host, UpdateSettings settings,
           const Options& options) {
  InstrumentConnection connection(log);
  Updater updater(window, log, &connection, host);
  updater.settings = std::move(settings);
  if constexpr (std::is_same_v<Updater, SensorUpdater>) {
    updater.sensor_type = SelectedSensorType(options);
  }
  InterruptGuard guard;
  window->on_interrupt = [&updater] { updater.ConfirmQuit(); };
  DeviceEvents device_events(window, &updater, &connection);
  if (window->Json()) window->on_events = [&device_events] { device_events.Look(); };
  TerminalPump pump(window);
  EventPump* previous = SetEventPump(&pump);
  const uint32_t start = MsTick();
  const int32_t rc = updater.Run();
  const uint32_t seconds = (MsTick() - start) / 1000;
  SetEventPump(previous);
  LogMessage(log, kLogProgress, "HalvBSL Host", "Fixed waits of the run: %llu ms",
             static_cast<unsigned long long>(WaitedMsTotal()));
  window->EndLine();
  window->on_events = nullptr;
  if (window->Json()) device_events.Look();
  const int status = rc >= 0 ? kExitSuccess : ExitStatusFor(updater.Failure());
  ReportEnd(window, updater, status, rc >= 0 ? updater.ElapsedSeconds() : seconds,
            updater.settings.port_name);
  return status;
}

// The name the program was started under: the digital-sensor package installs
// it as halvbsl-sdi-cli, and its messages should name what the user typed.
std::string ProgramName(const char* argv0) {
  const std::string path = argv0 != nullptr && *argv0 != '\0' ? argv0 : kBuiltName;
  // Windows names it with backslashes and ".exe", which the messages leave out.
  const size_t slash = path.find_last_of("/\\");
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  constexpr std::string_view kExe = ".exe";
  if (name.size() > kExe.size() && name.compare(name.size() - kExe.size(), kExe.size(), kExe) == 0)
    name.erase(name.size() - kExe.size());
  return name;
}

std::string NamedAs(std::string text, const std::string& name) {
  for (size_t at = text.find(kBuiltName); at != std::string::npos;
       at = text.find(kBuiltName, at + name.size())) {
    text.replace(at, strlen(kBuiltName), name);
  }
  return text;
}

// The program's version and the firmware it carries.
int PrintVersion(const std::string& name) {
  DiagLog log;
  HostBSL host(&log);
  DeviceInfo kind;
  LookupDeviceKind(host.image_kind, 0, &kind);
  printf("%s %s\n", name.c_str(), HALV_PROGRAM_VERSION);
  printf("Firmware: %s (version %s, for the %s)\n", host.image_name.c_str(),
         msg::Version(host.image_version).c_str(), kind.kind_name.c_str());
  return host.construction_error < 0 ? kExitFirmwareFile : kExitSuccess;
}

// An update of several ports: a run of this program per port, each with the
// command line as given but for its own port and log.
int SeveralPorts(int argc, char** argv, const Options& options, const std::string& log_path,
                 const std::string& name) {
#ifdef _WIN32
  (void)argc;
  (void)argv;
  (void)options;
  (void)log_path;
  fprintf(stderr,
          "%s: updating several ports at once is not available here; run one update "
          "per port\n",
          name.c_str());
  return kExitBadArguments;
#else
  SeveralPortsSetup setup;
  setup.program_name = name;
  setup.json = options.json;
  setup.yes = options.yes;
  const TerminalWindow::Streams streams = TerminalStreams();
  setup.out_is_terminal = streams.out_is_terminal;
  setup.in_is_terminal = streams.in_is_terminal;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i] != nullptr ? argv[i] : "";
    if (arg == "--port" || arg == "--log") {
      ++i;  // and its value
    } else if (arg.rfind("--port=", 0) != 0 && arg.rfind("--log=", 0) != 0 && arg != "--json" &&
               arg != "--questions-on-stdin") {
      setup.arguments.push_back(arg);
    }
  }
  setup.ports = options.ports;
  for (const std::string& port : options.ports) {
    std::string log = PortLogPath(log_path, port);
    // Ports whose names differ only in their punctuation get numbered logs.
    for (int n = 2; std::find(setup.logs.begin(), setup.logs.end(), log) != setup.logs.end(); ++n) {
      log = PortLogPath(log_path, port + "-" + std::to_string(n));
    }
    setup.logs.push_back(log);
  }
  return UpdateSeveralPorts(setup);
#endif
}

void TellBadArguments(const std::string& name, const std::string& error) {
  fprintf(stderr, "%s: %s\nTry '%s --help'.\n", name.c_str(), error.c_str(), name.c_str());
}

int RunCommand(TerminalWindow* window, DiagLog* log, HostBSL* host, UpdateSettings* settings,
               const Options& options);

int Main(int argc, char** argv) {
  Options options;
  std::string error;
  const std::string name = ProgramName(argc > 0 ? argv[0] : nullptr);
  if (!ParseOptions(argc, argv, &options, &error)) {
    TellBadArguments(name, error);
    return kExitBadArguments;
  }
  if (options.command == Command::kHelp) {
    fputs(NamedAs(HelpText(), name).c_str(), stdout);
    return kExitSuccess;
  }
  if (options.command == Command::kVersion) return PrintVersion(name);
  const std::string folder = ApplicationDataFolder(ProgramFolder());
  DiagLog log;
  HostBSL host(&log);
  if (!CheckSensorType(options, host, &error)) {
    TellBadArguments(name, error);
    return kExitBadArguments;
  }
  UpdateSettings settings = StartSettings(options, host, folder);
  const std::string log_path =
      options.log_file.empty() ? ErrorLogPath(folder, settings.UpdaterName()) : options.log_file;
  if (options.command == Command::kUpdate && options.ports.size() > 1) {
    return SeveralPorts(argc, argv, options, log_path, name);
  }
  CreateDiagLog(&log, log_path.c_str(), kLogProgress, false);

  TerminalWindow window(TerminalStreams(), options.yes);
  window.SetProgramName(name);
  window.SetJson(options.json, options.port);
  window.SetQuestionsOnStdin(options.questions_on_stdin);
  if (options.command == Command::kPorts) return ListPorts(&window, &log);
  const int status = RunCommand(&window, &log, &host, &settings, options);
  // A script reads a result at the end of every command, also of one that
  // stopped before its work (a firmware file that would not load).
  if (window.Json() && !window.ResultWritten()) {
    JsonEvent event = window.Event("result");
    window.Emit(event.Number("status", status));
  }
  return status;
}

int RunCommand(TerminalWindow* window, DiagLog* log, HostBSL* host, UpdateSettings* settings,
               const Options& options) {
  if (host->construction_error < 0) {
    ReportConstructionError(window, log, *settings, host->construction_error);
    return kExitFirmwareFile;
  }
  if (!options.firmware_file.empty() &&
      OpenFirmwareFile(window, log, host, settings, options.firmware_file, kBuildKind) < 0) {
    return kExitFirmwareFile;
  }
  switch (options.command) {
    case Command::kDump:
      return Dump(window, log, host, options.dump_file);
    case Command::kExport:
      return Export(window, log, *host, options.export_file);
    case Command::kInfo: {
      InstrumentConnection connection(log);
      return InfoCommand(window, log, &connection, *settings, host->image_kind);
    }
    case Command::kUpdate:
      if constexpr (kSensorBuild) {
        return Update<SensorUpdater>(window, log, host, *settings, options);
      } else {
        return Update<InstrumentUpdater>(window, log, host, *settings, options);
      }
    default:
      return kExitBadArguments;
  }
}

}  // namespace
}  // namespace halv::cli

int main(int argc, char** argv) {
  return halv::cli::Main(argc, argv);
}
