/*
 * Tests WaitMs, UtcOffsetSeconds and VirtualClock. The WaitMs tests run on a VirtualClock
 * installed by ScopedClock, so MsTick moves only when something sleeps. The pump tests install a
 * CountingPump with SetEventPump and put the previous pump back at the end. The time-zone test
 * sets TZ and calls tzset before each reading, then restores TZ. The listener test checks that a
 * sleep is split at a listener's event time.
 */
#include "serial/clock.h"

#include <gtest/gtest.h>

#include <ctime>

namespace halv {
namespace {

// Records what WaitMs asks of the window; input "arrives" every `every` ms.
class CountingPump : public EventPump {
 public:
  explicit CountingPump(uint32_t every) : every_(every) {}
  // Sleeps the shorter of the requested time and every_ on the current clock, so each wait stands
  // for input arriving every every_ ms.
  void WaitForInput(uint32_t max_ms) override {
    ++waits;
    CurrentClock().SleepMs(max_ms < every_ ? max_ms : every_);
  }
  void DispatchPending() override { ++dispatches; }
  int waits = 0;
  int dispatches = 0;

 private:
  uint32_t every_;
};

TEST(WaitMs, ShortWaitsSleepWithoutThePump) {
  VirtualClock clock;
  ScopedClock use(&clock);
  CountingPump pump(50);
  EventPump* previous = SetEventPump(&pump);
  const uint32_t start = MsTick();
  // 169 ms is short enough that WaitMs sleeps directly and never calls the pump.
  WaitMs(169);
  EXPECT_EQ(MsTick() - start, 169u);
  EXPECT_EQ(pump.waits, 0);
  SetEventPump(previous);
}

TEST(WaitMs, LongWaitsDispatchWindowEventsUntilTheTimeIsUp) {
  VirtualClock clock;
  ScopedClock use(&clock);
  CountingPump pump(50);
  EventPump* previous = SetEventPump(&pump);
  const uint32_t start = MsTick();
  // The 200 ms pass as four pump waits of 50 ms each, and three dispatches are recorded.
  WaitMs(200);
  EXPECT_EQ(MsTick() - start, 200u);
  EXPECT_EQ(pump.waits, 4);
  EXPECT_EQ(pump.dispatches, 3);
  SetEventPump(previous);
}

TEST(WaitMs, DefaultPumpJustSleeps) {
  VirtualClock clock;
  ScopedClock use(&clock);
  const uint32_t start = MsTick();
  WaitMs(1000);
  EXPECT_EQ(MsTick() - start, 1000u);
}

TEST(UtcOffsetSeconds, MatchesTheTimeZone) {
  const char* saved = getenv("TZ");
  // TZ is copied before it is changed, because setenv may overwrite the string that getenv
  // returned.
  const std::string old = saved != nullptr ? saved : "";
  struct Case {
    const char* tz;
    int32_t offset;
  };
#ifdef _WIN32
  // The C runtime of Windows reads TZ too, set through its own call.
  auto set_tz = [](const char* value) { _putenv_s("TZ", value != nullptr ? value : ""); };
#else
  auto set_tz = [](const char* value) {
    if (value != nullptr) {
      setenv("TZ", value, 1);
    } else {
      unsetenv("TZ");
    }
  };
#endif
  // POSIX TZ counts hours west of UTC, so "EST5" gives -18000 s and "IST-5:30" is 5.5 h east,
  // which gives +19800 s.
  for (const Case& c : {Case{"UTC0", 0}, Case{"EST5", -5 * 3600}, Case{"IST-5:30", 19800}}) {
    set_tz(c.tz);
    tzset();
    EXPECT_EQ(UtcOffsetSeconds(), c.offset) << c.tz;
  }
  set_tz(saved != nullptr ? old.c_str() : nullptr);
  tzset();
}

TEST(VirtualClock, SleepsStopAtListenerEvents) {
  struct Alarm : VirtualClock::Listener {
    uint64_t at = 1250;
    std::vector<uint64_t> seen;
    uint64_t NextEventMs() override { return at; }
    void AdvanceTo(uint64_t now) override { seen.push_back(now); }
  } alarm;
  VirtualClock clock(1000);
  clock.AddListener(&alarm);
  // Starting at 1000, the 500 ms sleep stops first at the listener's 1250 and then reaches 1500,
  // with AdvanceTo called at each stop.
  clock.SleepMs(500);
  EXPECT_EQ(clock.NowMs(), 1500u);
  EXPECT_EQ(alarm.seen, (std::vector<uint64_t>{1250, 1500}));
  clock.RemoveListener(&alarm);
}

}  // namespace
}  // namespace halv
