// Script time limit: endless loops in entries and at top level end within the limit, are
// logged, and leave the runner usable; native sections stop the clock.
#include "core/js/v8_watchdog.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "core/js/tests/js_test_support.h"
#include "core/js/v8_funs.h"
#include "core/js/v8_native_section.h"

namespace {

typedef std::vector<std::string> Lines;

// An endless script ends well before this on any machine, however loaded; how soon after its
// time-out it ends is measured by bench/watchdog_bench.
constexpr long kEndsWithinMs = 30000;

// Waits 1.5 s in native code, off the script clock.
void waitNatively(const v8::FunctionCallbackInfo<v8::Value>&) {
  CV8NativeSection section;
  usleep(1500 * 1000);
}

class WatchdogTest : public JsTest {
 protected:
  explicit WatchdogTest(const char* timeout = "1") : m_timeout(timeout) {}

  void SetUp() override {
    write("js/s.js",
          "var ticks = 0;\n"
          "function _tick(symbol) { ticks++; if (symbol === 'loop') { while (true) {} } _Params.tick = symbol + ticks; }\n"
          "function _main() { _Wait(); _Params.main = 'waited'; }\n");
    ASSERT_NO_FATAL_FAILURE(
        configure(std::string("<script path=\"js/\" timeout=\"") + m_timeout + "\"><m>s.js</m></script>"));
    ASSERT_EQ(0, m_runner->loadModule());
    ASSERT_EQ(0, start({{"_Wait", waitNatively}}));
    clearLog();
  }

  const char* m_timeout;  // the script time-out in seconds
};

TEST_F(WatchdogTest, EndlessEntryIsTerminatedAndTheNextCallRuns) {
  v8::Isolate* isolate = CV8Runner::getIsolate();
  const auto begin = std::chrono::steady_clock::now();
  EXPECT_EQ(-1, m_runner->runTickProc(isolate, "loop"));
  const long elapsed = msSince(begin);
  EXPECT_GE(elapsed, 900);
  EXPECT_LT(elapsed, kEndsWithinMs);
  EXPECT_EQ(Lines({"[ERROR] [CV8Runner::runTickProc] Script [_tick] ran over 1 s and was terminated."}), logLines());
  CV8Runner::idleNotification();
  EXPECT_EQ(0, m_runner->runTickProc(isolate, "EUR/USD"));
  EXPECT_EQ("EUR/USD2", m_runner->getParams("tick"));
}

TEST_F(WatchdogTest, EndlessTopLevelIsTerminatedAndTheNextModuleRuns) {
  const auto begin = std::chrono::steady_clock::now();
  EXPECT_EQ(-1, runModule("loop.js", "while (true) {}"));
  const long elapsed = msSince(begin);
  EXPECT_GE(elapsed, 900);
  EXPECT_LT(elapsed, kEndsWithinMs);
  EXPECT_EQ(Lines({"[ERROR] [CV8Runner::runMain] Script [loop.js] ran over 1 s and was terminated."}), logLines());
  EXPECT_EQ("ok", eval("return 'ok';"));
}

// The clock is looked at once a tick, not woken per call: calls that end in time before an
// endless one neither shorten nor cancel its clock, each time.
TEST_F(WatchdogTest, EndlessScriptsEndAfterTheirTimeOut) {
  v8::Isolate* isolate = CV8Runner::getIsolate();
  struct Case {
    const char* what;
    std::function<int()> run;
  };
  const Case cases[] = {
      {"entry", [&] { return m_runner->runTickProc(isolate, "loop"); }},
      {"entry again", [&] { return m_runner->runTickProc(isolate, "loop"); }},
      {"top level", [&] { return runModule("spin.js", "for (;;) {}"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Calls that end in time before it must not shorten or stretch its clock.
    for (int i = 0; i < 100; ++i) ASSERT_EQ(0, m_runner->runTickProc(isolate, "EUR/USD"));
    const auto begin = std::chrono::steady_clock::now();
    EXPECT_EQ(-1, c.run());
    const long elapsed = msSince(begin);
    EXPECT_GE(elapsed, 1000);
    EXPECT_LT(elapsed, kEndsWithinMs);
    CV8Runner::idleNotification();
  }
}

TEST_F(WatchdogTest, NativeSectionStopsTheClock) {
  EXPECT_EQ(0, m_runner->runMainProc(CV8Runner::getIsolate(), nullptr, static_cast<const char*>(nullptr)));
  EXPECT_EQ("waited", m_runner->getParams("main"));
  EXPECT_EQ(Lines(), logLines());
}

// The program's stop, from another thread: the call under way ends, long before its clock
// would end it, logged as cut short; a later endless call ends too, its clock far off as well.
class WatchdogInterruptConcurrency : public WatchdogTest {
 protected:
  WatchdogInterruptConcurrency() : WatchdogTest("600") {}
};

TEST_F(WatchdogInterruptConcurrency, InterruptEndsTheCallUnderWayAndLaterOnes) {
  v8::Isolate* isolate = CV8Runner::getIsolate();
  // Timed from before the stopper starts, so that its 200 ms all fall inside.
  const auto begin = std::chrono::steady_clock::now();
  std::thread stopper([this] {
    usleep(200 * 1000);
    m_runner->interrupt();
  });
  EXPECT_EQ(-1, m_runner->runTickProc(isolate, "loop"));
  const long elapsed = msSince(begin);
  stopper.join();
  EXPECT_GE(elapsed, 200);
  EXPECT_LT(elapsed, kEndsWithinMs);
  EXPECT_EQ(Lines({"[WARN] [CV8Runner::runTickProc] Script [_tick] was cut short: the program is stopping."}),
            logLines());
  CV8Runner::idleNotification();
  const auto later = std::chrono::steady_clock::now();
  EXPECT_EQ(-1, runModule("spin.js", "for (;;) {}"));
  EXPECT_LT(msSince(later), kEndsWithinMs);
}

TEST(WatchdogAloneTest, DisarmedInTimeNeverFires) {
  CV8Watchdog watchdog;
  watchdog.arm(CV8Runner::getIsolate(), 60);
  EXPECT_FALSE(watchdog.disarm());
  // No time limit: it never fires by itself.
  watchdog.arm(CV8Runner::getIsolate(), 0);
  usleep(50 * 1000);
  EXPECT_FALSE(watchdog.disarm());
}

}  // namespace

// The watching thread against the script thread: the fired flag that native loops poll shows
// while armed, and disarm clears it and hands the firing over.
TEST(WatchdogConcurrency, FiredShowsWhileArmedAndDisarmClearsIt) {
  v8::Isolate* isolate = CV8Runner::getIsolate();
  CV8Watchdog watchdog;
  for (int round = 0; round < 2; ++round) {
    watchdog.arm(isolate, 1);
    while (!CV8Watchdog::activeFired()) usleep(1000);
    EXPECT_TRUE(watchdog.disarm());
    EXPECT_FALSE(CV8Watchdog::activeFired());
    isolate->CancelTerminateExecution();
  }
  for (int round = 0; round < 200; ++round) {
    watchdog.arm(isolate, 60);
    EXPECT_FALSE(CV8Watchdog::activeFired());
    EXPECT_FALSE(watchdog.disarm());
  }
}

// An interrupt reaches a call armed without a time limit too.
TEST(WatchdogConcurrency, InterruptFiresWithoutATimeLimit) {
  v8::Isolate* isolate = CV8Runner::getIsolate();
  CV8Watchdog watchdog;
  watchdog.arm(isolate, 0);
  usleep(2 * CV8Watchdog::kTick.count() * 1000);
  EXPECT_FALSE(CV8Watchdog::activeFired());
  std::thread stopper([&watchdog] { watchdog.interrupt(); });
  stopper.join();
  const auto begin = std::chrono::steady_clock::now();
  while (!CV8Watchdog::activeFired() && msSince(begin) < kEndsWithinMs) usleep(1000);
  EXPECT_TRUE(watchdog.disarm());
  isolate->CancelTerminateExecution();
}
