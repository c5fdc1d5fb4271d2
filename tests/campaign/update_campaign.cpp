/*
 * Runs one seeded fault campaign case and summarises many of them. RunSeed uses the seed's Rng to
 * draw, in a fixed order, a fault kind, a device kind and then a fault plan. The plan's positions
 * are bounded by that kind's clean baseline, which is measured once per process on its own Bench
 * and cached. A Bench wires a simulated device, its port backend, a virtual clock and two timed
 * pulls into a fresh updater for each run. RunSeed snapshots the device's settings and records,
 * runs the update, retries up to twice without faults, then compares the device with its snapshot.
 * OutcomeTable and ProblemReport turn the collected SeedOutcomes into text.
 */
#include "campaign/update_campaign.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <random>

#include "app/app_paths.h"
#include "app/firmware_file.h"
#include "campaign/campaign_support.h"
#include "protocol/instrument.h"
#include "serial/clock.h"
#include "serial/script_port.h"
#include "sim/firmware_header.h"
#include "sim/flash_memory.h"
#include "sim/sim_port_backend.h"
#include "support/recording_window.h"
#include "support/temp_dir.h"

namespace halv::campaign {
namespace {

// The port name the simulated backend answers on, and the port written into the updater's
// settings.
constexpr const char* kPort = "SIM1";
constexpr const char* kBuildDevice = "Pumatic";
constexpr uint32_t kImageVersion = 106;

// The simulated kinds a seed updates: the build's own Pumatic with its
// built-in image, and kinds with more to keep, each with a firmware file:
// numbers, tau and a login (Hydrel Lite), a config number and a login
// (POTEX), numbers and texts (Stomex), record lists and a loader that talks
// at 57600 baud (Hydrel Q and V).
struct DeviceKindRow {
  // Key for FindDeviceProfile and for the baseline cache in CleanBaseline.
  const char* profile;
  const char* device_name;  // as the window names it after the file is opened
  // A non-null model makes the Bench write a firmware file named after it and open it before each
  // run.
  const char* model;        // null: the built-in image
  // RunsNewFirmware expects the device to report the profile's model code, a space, then this
  // text.
  const char* new_version;
};
// RunSeed picks a row by index, so adding or reordering rows changes which kind every existing
// seed updates.
constexpr DeviceKindRow kDeviceKinds[] = {
    {"pumatic", "Pumatic", nullptr, "1.06"}, {"hylite", "Hydrel Lite", "HYLITE", "1.30"},
    {"potex", "POTEX", "POTEX", "1.10"},     {"stomex", "Stomex", "SX", "2.10"},
    {"hydrel-q", "Hydrel Q", "HYQ", "2.20"}, {"hydrel-v", "Hydrel V", "HYV", "1.60"},
};
// Settings the capture itself changes: a Hydrel Q is left without a sensor.
constexpr const char* kChangedByTheCapture[] = {"sensor"};
// The text commands of a Pumatic update; any of them may go unanswered.
constexpr const char* kTextCommands[] = {"get -ver", "get -hver", "get -batt", "get -sn",
                                         "set -sn",  "boot",      "post",      "logout"};

// These labels are the keys of OutcomeTable's "first run failed at" column, so that column lists
// failures alphabetically.
const char* FailureName(UpdateFailure failure) {
  switch (failure) {
    case UpdateFailure::kNone:
      return "none";
    case UpdateFailure::kConnection:
      return "connection";
    case UpdateFailure::kWrongDevice:
      return "wrong device";
    case UpdateFailure::kBattery:
      return "battery";
    case UpdateFailure::kCancelled:
      return "cancelled";
    case UpdateFailure::kSettings:
      return "settings";
    case UpdateFailure::kLoader:
      return "loader";
    case UpdateFailure::kFlash:
      return "flash";
    case UpdateFailure::kFirmwareCheck:
      return "firmware check";
    case UpdateFailure::kDataErase:
      return "data erase";
  }
  return "?";
}

// What a clean update looks like, to draw fault positions from.
struct Baseline {
  // Loader frames the device saw in a clean run; the upper bound for every frame-number draw.
  uint32_t frames = 0;
  // Virtual milliseconds of the clean run; the upper bound for a timed pull.
  uint64_t run_ms = 0;
};

// The faults of one seed.
struct Plan {
  sim::FaultPlan faults;
  uint64_t pull_after_ms = 0;  // 0: no timed pull
  // The comma-joined description built by Describe.
  std::string text;
};

// Joins with ", " so a mixed plan reads, for example, "frame 3 lost, echoing relay".
void Describe(Plan* plan, const std::string& what) {
  if (!plan->text.empty()) plan->text += ", ";
  plan->text += what;
}

// Sets the FaultPlan fields for one kind and appends its description; the bounds come from the
// clean run, so a drawn frame or moment falls inside a normal update.
void DrawFault(FaultKind kind, Rng& rng, const Baseline& base, Plan* plan) {
  sim::FaultPlan& f = plan->faults;
  switch (kind) {
    // These kinds leave the plan untouched: DrawPlan treats kMixed itself and never passes these
    // three to this function for a mixed plan.
    case FaultKind::kNone:
    case FaultKind::kMixed:
    case FaultKind::kCount:
      break;
    case FaultKind::kLostFrame:
      f.drop_frame = Draw(rng, 1, base.frames);
      Describe(plan, "frame " + std::to_string(f.drop_frame) + " lost");
      break;
    case FaultKind::kRefusedFrame:
      f.refuse_frame = Draw(rng, 1, base.frames);
      Describe(plan, "frame " + std::to_string(f.refuse_frame) + " refused");
      break;
    case FaultKind::kLossyLoader:
      // A coin toss decides whether the periodic fault drops frames or refuses them.
      if (Draw(rng, 0, 1) == 0) {
        f.drop_every = Draw(rng, 2, 40);
        Describe(plan, "every " + std::to_string(f.drop_every) + "th frame lost");
      } else {
        f.refuse_every = Draw(rng, 2, 40);
        Describe(plan, "every " + std::to_string(f.refuse_every) + "th frame refused");
      }
      break;
    case FaultKind::kPulledAtFrame:
      f.unplug_after = Draw(rng, 1, base.frames);
      Describe(plan, "pulled after frame " + std::to_string(f.unplug_after));
      break;
    case FaultKind::kPulledAtMoment:
      // For a clean run of 90000 ms, the pull falls somewhere between 1 and 90000 ms.
      plan->pull_after_ms = Draw(rng, 1, static_cast<uint32_t>(base.run_ms));
      Describe(plan, "pulled at " + std::to_string(plan->pull_after_ms) + " ms");
      break;
    case FaultKind::kMutedCommand:
      f.mute_command =
          kTextCommands[Draw(rng, 0, static_cast<uint32_t>(std::size(kTextCommands)) - 1)];
      // A count of 0 means the command is never answered, as the description shows.
      f.mute_times = Draw(rng, 0, 3);
      Describe(plan, std::string("\"") + f.mute_command + "\" unanswered " +
                         (f.mute_times == 0 ? "always" : std::to_string(f.mute_times) + "x"));
      break;
    case FaultKind::kEchoingRelay:
      f.echo = true;
      Describe(plan, "echoing relay");
      break;
    case FaultKind::kCorruptPost:
      f.post_corrupt = true;
      Describe(plan, "post corrupt");
      break;
    case FaultKind::kBattery:
      // -1 is the profile's reading, -2 and below a gauge that cannot be read.
      f.battery_percent = static_cast<int>(Draw(rng, 0, 33)) - 3;
      Describe(plan, "battery " + std::to_string(f.battery_percent));
      break;
    case FaultKind::kNoLoader:
      f.no_loader = true;
      Describe(plan, "no loader");
      break;
  }
}

// Builds the faults for a seed. For kMixed it combines several single faults; otherwise it draws
// one.
Plan DrawPlan(FaultKind kind, Rng& rng, const Baseline& base) {
  Plan plan;
  if (kind != FaultKind::kMixed) {
    DrawFault(kind, rng, base, &plan);
  } else {
    // Draws two or three single faults; the kinds come from kLostFrame up to the last kind before
    // kMixed.
    const uint32_t count = Draw(rng, 2, 3);
    for (uint32_t i = 0; i < count; ++i) {
      const auto one =
          static_cast<FaultKind>(Draw(rng, 1, static_cast<uint32_t>(FaultKind::kMixed) - 1));
      DrawFault(one, rng, base, &plan);
    }
  }
  // A kNone plan has no text, so it gets a label for the report.
  if (plan.text.empty()) plan.text = "no fault";
  return plan;
}

using Store = std::map<std::string, std::string>;
using Lists = std::map<std::string, std::vector<std::string>>;

// A simulated instrument on its cable, with the updater's folder and log.
class Bench {
 public:
  // Members are built in declaration order: the backend needs the device, the timed pulls need the
  // backend, and the image needs the temp dir and device.
  Bench(const DeviceKindRow& kind, const sim::DeviceSetup& setup)
      : kind_(kind),
        use_clock_(&clock_),
        device_(*sim::FindDeviceProfile(kind.profile), setup),
        backend_(device_, kPort),
        use_backend_(&backend_),
        fault_pull_(&backend_),
        bound_(&backend_) {
    // The diagnostic log lives in the bench's temp dir, so LogTail reads only this bench's runs.
    CreateDiagLog(&log_, dir_.File("Pumatic Firmware Updater.errors.txt").c_str(), kLogProgress,
                  true);
    backend_.Listen(&clock_);
    clock_.AddListener(&fault_pull_);
    clock_.AddListener(&bound_);
    // Kinds with the built-in image keep image_ empty, and Update then skips opening a file.
    if (kind.model != nullptr) image_ = WriteImage();
  }
  // Detaches both pulls from the clock before any member is destroyed.
  ~Bench() {
    clock_.RemoveListener(&bound_);
    clock_.RemoveListener(&fault_pull_);
  }
  Bench(const Bench&) = delete;
  Bench& operator=(const Bench&) = delete;

  using Run = RunRecord;

  // One press of Start with a fresh window and engine.
  Run Update(uint64_t pull_after_ms = 0) {
    // Each call builds a new connection, loader host and updater. Only the device, clock, log and
    // folder carry over from one run to the next.
    Run run;
    InstrumentConnection connection(&log_);
    HostBSL host(&log_);
    InstrumentUpdater updater(&run.window, &log_, &connection, &host);
    FillSettings(&updater.settings, kBuildDevice, kPort, dir_.Path().string(), kImageVersion,
                 35328.0f / static_cast<float>(host.image_length));
    // OpenFirmwareFile returns 1 on success; any other value ends the run with -1000, which marks
    // a setup failure rather than an update outcome.
    if (!image_.empty() &&
        OpenFirmwareFile(&run.window, &log_, &host, &updater.settings, image_, 24) != 1) {
      run.result = -1000;  // no image: nothing the campaign could test
      return run;
    }
    // Drops the boxes shown while the file was opened, so only the update's own boxes remain in
    // the run's window.
    run.window.boxes.clear();
    // fault_pull_ carries the plan's timed pull (0: none) and bound_ the run bound; both act on
    // the shared virtual clock.
    RunTimed(&updater, clock_, &fault_pull_, &bound_, pull_after_ms, &run);
    return run;
  }

  // The cable goes back in and the device behaves from now on.
  void PlugBackWithoutFaults() {
    // Clearing the faults means every retry meets a device that behaves.
    backend_.PlugLine();
    device_.SetFaults(sim::FaultPlan{});
  }

  // True only when the device is running firmware, its code check passes and it reports the new
  // version text.
  bool RunsNewFirmware() const {
    return device_.State() == sim::DeviceState::kFirmware && device_.CodeGood() &&
           device_.VersionText() ==
               std::string(device_.Profile().model_code) + " " + kind_.new_version;
  }
  // What the instrument holds: its settings, and its record lists in a fixed
  // order (they go back sorted by name).
  Store Settings() {
    // Drops settings the capture itself changes, so they are not reported as lost.
    Store store = device_.Settings();
    for (const char* key : kChangedByTheCapture) store.erase(key);
    return store;
  }
  Lists Records() {
    Lists lists;
    // Each list is copied by value, so sorting it leaves the device untouched; empty lists are
    // skipped, so an empty list before compares equal to an absent one after.
    for (auto [name, records] : device_.Records()) {
      std::sort(records.begin(), records.end());
      if (!records.empty()) lists[name] = records;
    }
    return lists;
  }
  // Reads a copy of the settings; if the device holds no "sn", the result is an empty string.
  std::string Serial() { return device_.Settings()["sn"]; }
  bool SettingsFileHolds(const std::string& text) const {
    return campaign::SettingsFileHolds(dir_.Path(), kind_.device_name, text);
  }
  bool SettingsFileExists() const {
    return std::filesystem::exists(SettingsFilePath(dir_.Path().string(), kind_.device_name));
  }
  std::string LogTail() const { return TailOfFile(log_.file_name); }
  const sim::SimDevice& Device() const { return device_; }

 private:
  // A firmware file for the kind: its header and reset vector, the rest
  // erased, so that the device's self-check passes once programmed.
  std::string WriteImage() {
    const sim::DeviceProfile& profile = device_.Profile();
    sim::FlashMemory memory(profile);
    sim::InstallFactoryFirmware(&memory, profile, kind_.model, kind_.new_version);
    const std::string path = dir_.File(std::string(kind_.model) + "-new.txt");
    std::string text;
    auto segment = [&](uint32_t start, uint32_t end) {
      char line[16];
      snprintf(line, sizeof line, "@%04X\n", start);
      text += line;
      for (uint32_t a = start; a < end; ++a) {
        snprintf(line, sizeof line, "%02X%c", memory.Byte(a), (a - start) % 16 == 15 ? '\n' : ' ');
        text += line;
      }
    };
    // Only the header and the vector table are written; the rest of the flash stays erased.
    segment(profile.flash_start, profile.flash_start + sim::kHeaderBytes);
    segment(sim::kVectorTableStart, sim::kVectorTableEnd);
    text += "q\n";
    test::WriteWholeFile(path, text);
    return path;
  }

  // Refers to a kDeviceKinds row, which lives for the whole program.
  const DeviceKindRow& kind_;
  test::TempDir dir_;
  DiagLog log_;
  VirtualClock clock_;
  // Declared after clock_, so it is constructed after the clock and destroyed before it.
  ScopedClock use_clock_;
  sim::SimDevice device_;
  sim::SimPortBackend backend_;
  ScopedPortBackend use_backend_;
  TimedPull fault_pull_;
  TimedPull bound_;
  std::string image_;
};

// What a clean update of each kind looks like.
const Baseline& CleanBaseline(const DeviceKindRow& kind) {
  // The cache is keyed by profile name, so each kind's clean update runs once per process,
  // whatever the seed order.
  static std::map<std::string, Baseline> bases;
  const auto found = bases.find(kind.profile);
  if (found != bases.end()) return found->second;
  Bench bench(kind, sim::DeviceSetup{});
  const Bench::Run run = bench.Update();
  Baseline b;
  b.frames = bench.Device().FramesSeen();
  b.run_ms = run.ms;
  // A failed clean run is reported and replaced by 1 frame and 1 ms, which keeps every later draw
  // range non-empty.
  if (run.result != 1 || b.frames == 0) {
    fprintf(stderr, "fault campaign: the clean update of %s failed (%d)\n%s", kind.profile,
            run.result, bench.LogTail().c_str());
    b.frames = 1;
    b.run_ms = 1;
  }
  // The returned reference points into a std::map, so it stays valid when later kinds are
  // inserted.
  return bases[kind.profile] = b;
}

// Each setting and record list the instrument held before that it does not
// hold now.
void CompareWithFactory(const Store& factory, const Lists& factory_lists, Bench& bench,
                        SeedOutcome* out) {
  // Checks only keys present in the snapshot; settings added by the update are ignored. A missing
  // key is shown as "(none)".
  const Store now = bench.Settings();
  for (const auto& [key, value] : factory) {
    const auto it = now.find(key);
    const std::string held = it != now.end() ? it->second : "(none)";
    if (held == value) continue;
    std::string what = "setting " + key + " \"" + value + "\" lost (device has \"" + held + "\")";
    if (bench.SettingsFileHolds(value)) what += ", only a settings file holds it";
    out->problems.push_back(what);
  }
  const Lists lists = bench.Records();
  for (const auto& [name, records] : factory_lists) {
    const auto it = lists.find(name);
    // The record count held now, used only for the message; the check itself compares the whole
    // sorted list.
    const size_t held = it != lists.end() ? it->second.size() : 0;
    if (it != lists.end() && it->second == records) continue;
    out->problems.push_back("record list " + name + " not as before (" + std::to_string(held) +
                            " of " + std::to_string(records.size()) + " records)");
  }
}

}  // namespace

// Labels the table rows and the problem report.
const char* FaultKindName(FaultKind kind) {
  switch (kind) {
    case FaultKind::kNone:
      return "no fault";
    case FaultKind::kLostFrame:
      return "frame lost";
    case FaultKind::kRefusedFrame:
      return "frame refused";
    case FaultKind::kLossyLoader:
      return "lossy loader line";
    case FaultKind::kPulledAtFrame:
      return "pulled at a frame";
    case FaultKind::kPulledAtMoment:
      return "pulled at a moment";
    case FaultKind::kMutedCommand:
      return "command unanswered";
    case FaultKind::kEchoingRelay:
      return "echoing relay";
    case FaultKind::kCorruptPost:
      return "corrupt post";
    case FaultKind::kBattery:
      return "battery";
    case FaultKind::kNoLoader:
      return "no loader";
    case FaultKind::kMixed:
      return "mixed";
    case FaultKind::kCount:
      break;
  }
  return "?";
}

// The draw order (fault kind, then device kind, then plan) fixes what each seed does; changing
// that order changes every seed.
SeedOutcome RunSeed(uint32_t seed) {
  Rng rng(seed);
  SeedOutcome out;
  out.seed = seed;
  // The range covers kNone and kMixed but not kCount.
  const auto kind =
      static_cast<FaultKind>(Draw(rng, 0, static_cast<uint32_t>(FaultKind::kCount) - 1));
  const DeviceKindRow& device =
      kDeviceKinds[Draw(rng, 0, static_cast<uint32_t>(std::size(kDeviceKinds)) - 1)];
  // The baseline is measured before this seed's Bench exists, on a Bench with no faults.
  const Baseline& base = CleanBaseline(device);
  out.kind = static_cast<int>(kind);
  out.kind_name = FaultKindName(kind);
  const Plan plan = DrawPlan(kind, rng, base);
  out.faults = std::string(device.profile) + ": " + plan.text;

  sim::DeviceSetup setup;
  setup.faults = plan.faults;
  Bench bench(device, setup);
  // Snapshots taken before any run form the reference for the final comparison.
  const std::string factory_serial = bench.Serial();
  const Store factory = bench.Settings();
  const Lists factory_lists = bench.Records();

  const Bench::Run first = bench.Update(plan.pull_after_ms);
  out.first_result = first.result;
  out.first_failure = first.failure;
  out.first_caption = LastCaption(first.window);
  out.longest_run_ms = first.ms;
  CheckRun("first", first, bench, &out);

  // After a failure the user runs the update again, twice at most.
  int32_t last = first.result;
  // The loop stops as soon as a run succeeds, so a successful first run leaves second_result at 0.
  for (const char* which : {"second", "third"}) {
    if (last == 1) break;
    bench.PlugBackWithoutFaults();
    const Bench::Run again = bench.Update();
    // Keeps the first retry's result unless a later retry succeeds. For example, a second run of
    // -5 followed by a third run of 1 gives 1.
    if (out.second_result == 0 || again.result == 1) out.second_result = again.result;
    out.longest_run_ms = std::max(out.longest_run_ms, again.ms);
    CheckRun(which, again, bench, &out);
    last = again.result;
    // which is a const char*, so it is compared as a std::string rather than by pointer.
    if (last != 1 && which == std::string("third")) {
      out.problems.push_back("third run failed (" + std::to_string(last) + ", \"" +
                             LastCaption(again.window) + "\")");
    }
  }

  if (!bench.RunsNewFirmware()) {
    out.problems.push_back(std::string("the device does not run ") + device.new_version +
                           " at the end");
  }
  // A user judges by the instrument: settings that only a file holds are lost
  // to them.
  out.serial_restored = bench.Serial() == factory_serial;
  // Set only when the device lost the serial number but a settings file still holds it.
  out.serial_in_file = !out.serial_restored && bench.SettingsFileHolds(factory_serial);
  CompareWithFactory(factory, factory_lists, bench, &out);
  // The log tail is attached only when something went wrong.
  if (!out.problems.empty()) out.problems.push_back("log:\n" + bench.LogTail());
  return out;
}

// Rows are keyed by the fault kind's number, so the table follows the enum's order. "recovered"
// counts only seeds whose first run failed.
std::string OutcomeTable(const std::vector<SeedOutcome>& outcomes) {
  struct Row {
    int runs = 0;
    int updated = 0;
    int failed = 0;
    int recovered = 0;
    int serial_in_file = 0;
    int problems = 0;
    const char* name = "";
    // Counts the first-run failures of this row by the failure's label.
    std::map<std::string, int> failed_at;
  };
  std::map<int, Row> rows;
  uint64_t longest_ms = 0;
  for (const SeedOutcome& o : outcomes) {
    Row& r = rows[o.kind];
    r.name = o.kind_name;
    ++r.runs;
    if (o.first_result == 1) {
      ++r.updated;
    } else {
      ++r.failed;
      ++r.failed_at[FailureName(o.first_failure)];
      if (o.second_result == 1) ++r.recovered;
    }
    if (o.serial_in_file) ++r.serial_in_file;
    if (!o.problems.empty()) ++r.problems;
    longest_ms = std::max(longest_ms, o.longest_run_ms);
  }
  std::string table;
  char line[256];
  snprintf(line, sizeof line, "%-20s %5s %8s %7s %10s %8s %9s  %s\n", "fault kind", "runs",
           "updated", "failed", "recovered", "sn file", "problems", "first run failed at");
  table += line;
  // Sums the counters of every row; failed_at is left out of the total.
  Row total;
  for (const auto& [kind, r] : rows) {
    std::string where;
    for (const auto& [name, n] : r.failed_at) {
      where += (where.empty() ? "" : ", ") + name + " " + std::to_string(n);
    }
    snprintf(line, sizeof line, "%-20s %5d %8d %7d %10d %8d %9d  %s\n", r.name, r.runs, r.updated,
             r.failed, r.recovered, r.serial_in_file, r.problems, where.c_str());
    table += line;
    total.runs += r.runs;
    total.updated += r.updated;
    total.failed += r.failed;
    total.recovered += r.recovered;
    total.serial_in_file += r.serial_in_file;
    total.problems += r.problems;
  }
  snprintf(line, sizeof line, "%-20s %5d %8d %7d %10d %8d %9d\n", "all", total.runs, total.updated,
           total.failed, total.recovered, total.serial_in_file, total.problems);
  table += line;
  // With kRunBoundMs of 45 minutes, the bound is printed as 2700 s.
  snprintf(line, sizeof line, "longest run: %.1f s of virtual time (bound %llu s)\n",
           static_cast<double>(longest_ms) / 1000.0,
           static_cast<unsigned long long>(kRunBoundMs / 1000));
  table += line;
  return table;
}

// Writes one line per problem, prefixed with the seed, its kind and its faults, so the seed can be
// run again alone.
std::string ProblemReport(const std::vector<SeedOutcome>& outcomes) {
  std::string report;
  for (const SeedOutcome& o : outcomes) {
    for (const std::string& p : o.problems) {
      report += "seed " + std::to_string(o.seed) + " (" + o.kind_name + ": " + o.faults +
                "): " + p + "\n";
    }
  }
  return report;
}

}  // namespace halv::campaign
