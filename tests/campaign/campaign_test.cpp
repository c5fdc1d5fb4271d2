// The fault campaign's seeds 1 to 100: every run ends in an update or in a
// clean failure with its message, a failed run is made good by the next one,
// and the serial number survives.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "campaign/update_campaign.h"

namespace halv::campaign {
namespace {

constexpr uint32_t kSeeds = 100;

// The campaign is worth only as much as its faults: they must make first runs
// fail, while the seeds without a fault update at once.
TEST(FaultCampaign, EverySeedEndsUpdatedWithItsSerialNumberKept) {
  std::vector<SeedOutcome> outcomes;
  int failed_first = 0;
  for (uint32_t seed = 1; seed <= kSeeds; ++seed) {
    outcomes.push_back(RunSeed(seed));
    const SeedOutcome& o = outcomes.back();
    if (o.first_result < 0) ++failed_first;
    if (o.kind == static_cast<int>(FaultKind::kNone)) {
      EXPECT_EQ(o.first_result, 1) << "seed " << seed;
    }
    EXPECT_LE(o.longest_run_ms, kRunBoundMs) << "seed " << seed;
  }
  printf("%s", OutcomeTable(outcomes).c_str());
  EXPECT_EQ(ProblemReport(outcomes), "");
  EXPECT_GT(failed_first, static_cast<int>(kSeeds) / 4);
}

// The same promises for the digital-sensor update through the reader: its
// calibration and serial number are in the sensor or in a settings file.
TEST(SensorFaultCampaign, EverySeedEndsUpdatedWithItsSettingsKept) {
  std::vector<SeedOutcome> outcomes;
  int failed_first = 0;
  for (uint32_t seed = 1; seed <= kSeeds; ++seed) {
    SeedOutcome o = RunSensorSeed(seed);
    if (o.first_result < 0) ++failed_first;
    EXPECT_LE(o.longest_run_ms, kRunBoundMs) << "seed " << seed;
    outcomes.push_back(std::move(o));
  }
  printf("%s", OutcomeTable(outcomes).c_str());
  EXPECT_EQ(ProblemReport(outcomes), "");
  EXPECT_GT(failed_first, static_cast<int>(kSeeds) / 4);
}

// Seeds past the hundred that found faults: a cable pulled while the reader
// passed bytes to the sensor's loader left the path open, so the next run
// heard the loader, or nothing, in place of the reader; a cable pulled while
// the sensor's loader waited for a host left it waiting, and the next run's
// power cycle has to bring the firmware back; a failure in the loader phase
// lost the Xa calibration, as the settings file held no sensor type.
TEST(SensorFaultCampaign, PulledCablesAndLoaderFailuresAreMadeGood) {
  for (const uint32_t seed : {21u, 922u, 28u, 9u, 1689u}) {
    EXPECT_EQ(ProblemReport({RunSensorSeed(seed)}), "") << seed;
  }
}

// A sensor answering "ERROR" to the calibration questions had "ERROR" written
// back as its calibration.
TEST(SensorFaultCampaign, RefusedCalibrationQuestionsAreNotTakenForCalibration) {
  for (const uint32_t seed : {190u, 266u, 391u}) {
    const SeedOutcome o = RunSensorSeed(seed);
    EXPECT_NE(o.faults.find("refused"), std::string::npos) << seed;
    EXPECT_EQ(ProblemReport({o}), "");
  }
}

// A cable pulled while the sensor's type was written: the run reported
// success with the sensor left without its type.
TEST(SensorFaultCampaign, TypeThatNeverReachedTheSensorFailsTheRun) {
  for (const uint32_t seed : {910u, 1494u, 2491u}) {
    const SeedOutcome o = RunSensorSeed(seed);
    EXPECT_LT(o.first_result, 0) << seed;
    EXPECT_EQ(ProblemReport({o}), "") << seed;
  }
}

// Seeds that found a Hydrel Q or V loader, which talks at 57600 baud, left
// waiting by a pulled cable: started but not attached (614, 1339, 2558), or
// attached (2118). The next runs must find it at its own speed.
TEST(FaultCampaign, AFastLoaderLeftWaitingIsFoundByTheNextRun) {
  for (const uint32_t seed : {614u, 1339u, 2118u, 2558u}) {
    const SeedOutcome o = RunSeed(seed);
    EXPECT_LT(o.first_result, 0) << seed;
    EXPECT_EQ(ProblemReport({o}), "") << seed;
  }
}

TEST(FaultCampaign, ASeedRunsTheSameEveryTime) {
  const SeedOutcome a = RunSeed(17);
  const SeedOutcome b = RunSeed(17);
  EXPECT_EQ(a.faults, b.faults);
  EXPECT_EQ(a.first_result, b.first_result);
  EXPECT_EQ(a.longest_run_ms, b.longest_run_ms);
}

}  // namespace
}  // namespace halv::campaign
