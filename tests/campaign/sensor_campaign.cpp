// The fault campaign of the digital-sensor update: a Celva B sensor behind a
// simulated Handix reader, faults in the reader, the sensor, its loader and
// both cables.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "app/app_paths.h"
#include "app/firmware_file.h"
#include "app/sensor_updater.h"
#include "bsl/ti_text.h"
#include "campaign/campaign_support.h"
#include "campaign/update_campaign.h"
#include "protocol/instrument.h"
#include "serial/script_port.h"
#include "sim/handix_reader.h"
#include "support/temp_dir.h"

namespace halv::campaign {
namespace {

// Name under which the simulated backend is created; FillSettings passes the same name as the
// updater's port, so both must agree.
constexpr const char* kPort = "SIM4";
constexpr const char* kSensor = "celva-b-104";
constexpr const char* kDevice = "Celva B Sensor Suite";
// Compared in RunsNewFirmware with three characters of the sensor's identification; it matches the
// image_version 106 that Update gives the host.
constexpr const char* kNewVersionDigits = "106";
// The sensor's own settings the update must bring back, and the refused
// commands that excuse a loss: a sensor that will not tell its Xa or XO
// calibration, or its type (which decides whether it has them), cannot have
// them kept, and one that refuses its type cannot have it written.
struct KeptSetting {
  const char* key;
  // Refused commands that excuse a changed value. Unused slots stay null, so an empty list like {}
  // means the setting is never excused.
  const char* excused_by[2];
};
// The order matters: "sn" must stay first, because RunSensorSeed takes factory[0] as the serial
// number when it sets serial_in_file.
constexpr KeptSetting kKeptSettings[] = {
    {"sn", {}},           {"x4", {}},      {"xa", {"Xa", "X8"}},
    {"xo", {"XO", "X8"}}, {"address", {}}, {"type", {"X9", nullptr}},
};
// SDI-12 commands of a sensor update ("?X8!" and so on), any may be refused.
constexpr const char* kSensorCommands[] = {"I", "X4", "Xa", "XO", "X5", "X8", "X9", "post", "B"};
// The reader's own commands; any may go unanswered.
constexpr const char* kReaderCommands[] = {"get -ver", "get -hver", "get -batt"};

// RunSensorSeed draws a kind uniformly from kNone to kMixed. A mixed plan draws only from
// kLostFrame up to kReaderMuted, so a new kind belongs before kMixed, with its name at the same
// place in SensorFaultName.
enum class SensorFault {
  kNone,
  kLostFrame,
  kRefusedFrame,
  kLossyLoader,
  kSensorCableCut,  // the cable between reader and sensor, at a loader frame
  kPulledAtMoment,  // the cable between computer and reader
  kRefusedCommand,
  kSleepySensor,
  kSilentSensor,
  kCorruptPost,
  kReaderBattery,
  kNoLoader,
  kReaderMuted,
  kMixed,
  kCount,
};

// Looks the name up by the enum's value, so kNames must follow the enum's order. kCount, or any
// value past the table, gives "?".
const char* SensorFaultName(SensorFault kind) {
  constexpr const char* kNames[] = {"no fault",          "frame lost",     "frame refused",
                                    "lossy loader line", "sensor cut",     "pulled at a moment",
                                    "command refused",   "sleepy sensor",  "silent sensor",
                                    "corrupt post",      "reader battery", "no loader",
                                    "reader unanswered", "mixed"};
  const auto i = static_cast<size_t>(kind);
  return i < std::size(kNames) ? kNames[i] : "?";
}

// Frame count and length of a fault-free update. DrawFault draws frame numbers and pull moments
// from these ranges, so each fault lands inside a run.
struct Baseline {
  uint32_t frames = 0;
  uint64_t run_ms = 0;
};

// pull_after_ms of 0 means the cable to the computer is never pulled. text is the readable list of
// faults reported as SeedOutcome::faults.
struct Plan {
  sim::SdiSensorFaults sensor;
  sim::DeviceSetup reader;
  uint64_t pull_after_ms = 0;
  std::string text;
};

// Joins fault descriptions with ", ", so a mixed plan reads as one line.
void Describe(Plan* plan, const std::string& what) {
  if (!plan->text.empty()) plan->text += ", ";
  plan->text += what;
}

// Each entry is equally likely: the index is drawn from [0, N-1].
template <size_t N>
const char* Pick(Rng& rng, const char* const (&list)[N]) {
  return list[Draw(rng, 0, static_cast<uint32_t>(N) - 1)];
}

// Each case takes its random numbers in a fixed order. The seeds listed in the campaign's tests
// depend on this order, so reordering draws changes what those seeds test. kNone, kMixed and
// kCount leave the plan unchanged.
void DrawFault(SensorFault kind, Rng& rng, const Baseline& base, Plan* plan) {
  sim::FaultPlan& loader = plan->sensor.loader;
  switch (kind) {
    case SensorFault::kNone:
    case SensorFault::kMixed:
    case SensorFault::kCount:
      break;
    case SensorFault::kLostFrame:
      // Frames are numbered from 1, so 0 is never drawn here. A baseline of 12 frames gives a
      // frame from 1 to 12.
      loader.drop_frame = Draw(rng, 1, base.frames);
      Describe(plan, "frame " + std::to_string(loader.drop_frame) + " lost");
      break;
    case SensorFault::kRefusedFrame:
      loader.refuse_frame = Draw(rng, 1, base.frames);
      Describe(plan, "frame " + std::to_string(loader.refuse_frame) + " refused");
      break;
    case SensorFault::kLossyLoader:
      loader.drop_every = Draw(rng, 2, 40);
      Describe(plan, "every " + std::to_string(loader.drop_every) + "th frame lost");
      break;
    case SensorFault::kSensorCableCut:
      loader.unplug_after = Draw(rng, 1, base.frames);
      Describe(plan, "sensor cut after frame " + std::to_string(loader.unplug_after));
      break;
    case SensorFault::kPulledAtMoment:
      // The lower bound is 1 because 0 would mean no pull at all. The upper bound is the clean
      // run's length, so the pull falls within the time a run usually takes.
      plan->pull_after_ms = Draw(rng, 1, static_cast<uint32_t>(base.run_ms));
      Describe(plan, "pulled at " + std::to_string(plan->pull_after_ms) + " ms");
      break;
    case SensorFault::kRefusedCommand:
      plan->sensor.refuse_command = Pick(rng, kSensorCommands);
      Describe(plan, std::string("\"") + plan->sensor.refuse_command + "\" refused");
      break;
    case SensorFault::kSleepySensor:
      plan->sensor.sleepy = true;
      Describe(plan, "sleepy sensor");
      break;
    case SensorFault::kSilentSensor:
      plan->sensor.silent = true;
      Describe(plan, "silent sensor");
      break;
    case SensorFault::kCorruptPost:
      plan->sensor.corrupt = true;
      Describe(plan, "post corrupt");
      break;
    case SensorFault::kReaderBattery:
      // Gives a value from -3 to 30. For example, a draw of 0 gives -3 and a draw of 33 gives 30.
      plan->reader.faults.battery_percent = static_cast<int>(Draw(rng, 0, 33)) - 3;
      Describe(plan, "reader battery " + std::to_string(plan->reader.faults.battery_percent));
      break;
    case SensorFault::kNoLoader:
      plan->sensor.no_loader = true;
      Describe(plan, "no loader");
      break;
    case SensorFault::kReaderMuted:
      plan->reader.faults.mute_command = Pick(rng, kReaderCommands);
      // 0 stands for every time, as the description below spells out.
      plan->reader.faults.mute_times = Draw(rng, 0, 2);
      Describe(plan, std::string("reader leaves \"") + plan->reader.faults.mute_command +
                         "\" unanswered " +
                         (plan->reader.faults.mute_times == 0
                              ? "always"
                              : std::to_string(plan->reader.faults.mute_times) + "x"));
      break;
  }
}

// A mixed plan applies 2 or 3 drawn faults. The same kind can come up twice: the later draw
// overwrites the plan's field, yet both descriptions stay in the text.
Plan DrawPlan(SensorFault kind, Rng& rng, const Baseline& base) {
  Plan plan;
  if (kind != SensorFault::kMixed) {
    DrawFault(kind, rng, base, &plan);
  } else {
    const uint32_t count = Draw(rng, 2, 3);
    for (uint32_t i = 0; i < count; ++i) {
      DrawFault(
          static_cast<SensorFault>(Draw(rng, 1, static_cast<uint32_t>(SensorFault::kMixed) - 1)),
          rng, base, &plan);
    }
  }
  // A kNone plan, and any plan whose faults left no text, reads "no fault".
  if (plan.text.empty()) plan.text = "no fault";
  return plan;
}

// The reader with its sensor on the cable, the updater's folder and log.
class SensorBench {
 public:
  // Members are built in declaration order. The clock exists before use_clock_ and the listeners.
  // reader_ exists before backend_, which wraps reader_.Device(). backend_ exists before both
  // TimedPulls, which hold its address.
  explicit SensorBench(const Plan& plan)
      : use_clock_(&clock_),
        reader_(*sim::FindSdiSensorProfile(kSensor), plan.sensor, plan.reader),
        backend_(reader_.Device(), kPort),
        use_backend_(&backend_),
        fault_pull_(&backend_),
        bound_(&backend_) {
    CreateDiagLog(&log_, dir_.File("errors.txt").c_str(), kLogNote, true);
    backend_.Listen(&clock_);
    clock_.AddListener(&fault_pull_);
    clock_.AddListener(&bound_);
  }
  // bound_ and fault_pull_ are destroyed before clock_. Removing them first keeps the clock from
  // holding pointers to destroyed listeners.
  ~SensorBench() {
    clock_.RemoveListener(&bound_);
    clock_.RemoveListener(&fault_pull_);
  }
  SensorBench(const SensorBench&) = delete;
  SensorBench& operator=(const SensorBench&) = delete;

  // Each call builds a fresh connection, host and updater. Only the simulated reader, sensor,
  // loader and the temp folder carry state from one run to the next.
  RunRecord Update(uint64_t pull_after_ms = 0) {
    RunRecord run;
    InstrumentConnection connection(&log_);
    HostBSL host(&log_);
    if (BSLLoadTIFile(&host, HALV_SENSOR_IMAGE) != 1) {
      // CheckRun sees a negative result with no error box and no failure class. So a missing image
      // turns into reported problems instead of a silent pass.
      run.result = -1000;  // no image: nothing the campaign could test
      return run;
    }
    host.image_kind = kKindDigitalSensor;
    host.image_version = 106;
    host.image_name.Assign("Celva 1.06");
    SensorUpdater updater(&run.window, &log_, &connection, &host);
    FillSettings(&updater.settings, kDevice, kPort, dir_.Path().string(), 106,
                 ProgressStep(host.image_length));
    RunTimed(&updater, clock_, &fault_pull_, &bound_, pull_after_ms, &run);
    return run;
  }

  // Both cables go back in, and reader, sensor and loader behave.
  void PlugBackWithoutFaults() {
    // Only the faults are cleared. The sensor's firmware, settings and the folder's settings files
    // stay as the previous run left them.
    backend_.PlugLine();
    reader_.PlugSensorBack();
    reader_.Device().SetFaults(sim::FaultPlan{});
    reader_.Sensor().Faults() = sim::SdiSensorFaults{};
    reader_.Sensor().Device().SetFaults(sim::FaultPlan{});
  }

  bool RunsNewFirmware() {
    sim::SdiSensor& sensor = reader_.Sensor();
    return sensor.FirmwareRunning() && sensor.Device().CodeGood() &&
           sensor.Identification().substr(16, 3) == kNewVersionDigits;
  }
  std::string Setting(const char* key) { return reader_.Sensor().Setting(key); }
  bool SettingsFileExists() const {
    return std::filesystem::exists(SettingsFilePath(dir_.Path().string(), kDevice));
  }
  bool SettingsFileHolds(const std::string& text) const {
    return campaign::SettingsFileHolds(dir_.Path(), kDevice, text);
  }
  std::string LogTail() const { return TailOfFile(log_.file_name); }
  // Number of loader frames the sensor's device has seen. CleanBaseline reads it after a
  // fault-free update.
  uint32_t LoaderFrames() { return reader_.Sensor().Device().FramesSeen(); }

 private:
  test::TempDir dir_;
  DiagLog log_;
  VirtualClock clock_;
  ScopedClock use_clock_;
  sim::HandixReader reader_;
  sim::SimPortBackend backend_;
  ScopedPortBackend use_backend_;
  TimedPull fault_pull_;
  TimedPull bound_;
};

// Built once per process by the first caller, on a fault-free bench. If that update fails, frames
// and run_ms fall back to 1. With frames at 0, Draw(rng, 1, 0) would divide by zero.
const Baseline& CleanBaseline() {
  static const Baseline base = [] {
    SensorBench bench(Plan{});
    const RunRecord run = bench.Update();
    Baseline b;
    b.frames = bench.LoaderFrames();
    b.run_ms = run.ms;
    if (run.result != 1 || b.frames == 0) {
      fprintf(stderr, "sensor campaign: the clean update failed (%d)\n%s", run.result,
              bench.LogTail().c_str());
      b.frames = 1;
      b.run_ms = 1;
    }
    return b;
  }();
  return base;
}

}  // namespace

// One Rng seeded by the seed draws the fault kind first and then its plan, so the seed alone fixes
// what happens.
SeedOutcome RunSensorSeed(uint32_t seed) {
  const Baseline& base = CleanBaseline();
  Rng rng(seed);
  SeedOutcome out;
  out.seed = seed;
  const auto kind =
      static_cast<SensorFault>(Draw(rng, 0, static_cast<uint32_t>(SensorFault::kCount) - 1));
  out.kind = static_cast<int>(kind);
  out.kind_name = SensorFaultName(kind);
  const Plan plan = DrawPlan(kind, rng, base);
  out.faults = plan.text;

  SensorBench bench(plan);
  // The sensor's values before any run, the reference the end state is compared with.
  std::string factory[std::size(kKeptSettings)];
  for (size_t i = 0; i < std::size(kKeptSettings); ++i) {
    factory[i] = bench.Setting(kKeptSettings[i].key);
  }

  const RunRecord first = bench.Update(plan.pull_after_ms);
  out.first_result = first.result;
  out.first_failure = first.failure;
  out.first_caption = LastCaption(first.window);
  out.longest_run_ms = first.ms;
  CheckRun("first", first, bench, &out);
  // After a failure the user runs the update again, twice at most.
  int32_t last = first.result;
  // Retries run without faults. They stop as soon as a run succeeds, so a successful first run has
  // no retries.
  for (const char* which : {"second", "third"}) {
    if (last == 1) break;
    bench.PlugBackWithoutFaults();
    const RunRecord again = bench.Update();
    // The first retry always sets second_result, and a later success replaces it. For example,
    // second -5 then third 1 leaves 1, while second -5 then third -7 leaves -5.
    if (out.second_result == 0 || again.result == 1) out.second_result = again.result;
    out.longest_run_ms = std::max(out.longest_run_ms, again.ms);
    CheckRun(which, again, bench, &out);
    last = again.result;
    if (last != 1 && which == std::string("third")) {
      out.problems.push_back("third run failed (" + std::to_string(last) + ", \"" +
                             LastCaption(again.window) + "\")");
    }
  }
  if (!bench.RunsNewFirmware()) out.problems.push_back("the sensor does not run 1.06 at the end");
  // Stays true unless the serial number ends up changed without an excuse.
  out.serial_restored = true;
  // An empty string when nothing was refused, so the strcmp below never gets null.
  const char* refused = plan.sensor.refuse_command != nullptr ? plan.sensor.refuse_command : "";
  // A user judges by the sensor: a setting that only a file holds is lost.
  for (size_t i = 0; i < std::size(kKeptSettings); ++i) {
    const KeptSetting& kept = kKeptSettings[i];
    const std::string held = bench.Setting(kept.key);
    // An unchanged value passes, even when the sensor refused the command that would have excused
    // its loss.
    if (held == factory[i]) continue;
    if (held == "ERROR") {
      out.problems.push_back(std::string("setting ") + kept.key +
                             " holds the sensor's refusal \"ERROR\"");
      continue;
    }
    bool excused = false;
    // A change is excused only if the plan refused one of this setting's listed commands. Null
    // slots are skipped.
    for (const char* command : kept.excused_by) {
      if (command != nullptr && strcmp(refused, command) == 0) excused = true;
    }
    if (excused) continue;
    if (strcmp(kept.key, "sn") == 0) out.serial_restored = false;
    std::string what = std::string("setting ") + kept.key + " \"" + factory[i] +
                       "\" lost (sensor has \"" + held + "\")";
    if (bench.SettingsFileHolds(factory[i])) what += ", only a settings file holds it";
    out.problems.push_back(what);
  }
  // factory[0] is the serial number. This is only true when the sensor lost its serial and a
  // settings file still holds it.
  out.serial_in_file = !out.serial_restored && bench.SettingsFileHolds(factory[0]);
  // The log tail goes last, and only when there is something to explain.
  if (!out.problems.empty()) out.problems.push_back("log:\n" + bench.LogTail());
  return out;
}

}  // namespace halv::campaign
