// A stop from outside the back-test thread (the trade-stop flag the main loop sets on a console
// exit or a stop signal) ends the run at the next clock step, whatever periods are dealt.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/engine/tests/engine_env.h"

namespace {

// Monday 4 January 2021, 12:00 to 13:00 UTC (21:00 to 22:00 in Tokyo): 59 clock steps.
const char kStart[] = "2021/01/04 21:00:00";
const char kEnd[] = "2021/01/04 22:00:00";
const long kStartUtc = 1609761600;

TEST(BackTestStop, TradeStopFlagEndsTheRunAtTheNextClockStep) {
  struct Case {
    const char* name;
    std::vector<RatePeriod> periods;
  };
  const Case cases[] = {
      {"tick period only", {{"m1", "1", ""}}},
      {"tick and m5", {{"m1", "1", ""}, {"m5", "1", ""}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EngineEnv env("engine-back-stop");
    BarFiles files = env.bars("EUR/USD");
    const long from = 1609286400;  // 2020-12-30 00:00:00 UTC
    const long to = kStartUtc + 2 * 3600;
    files.addRun("m1", from, static_cast<int>((to - from) / 60), 1.1, 0);
    files.addRun("m5", from, static_cast<int>((to - from) / 300), 1.1, 0);
    files.write();
    EngineSettings s;
    s.scriptType = "js";  // the tick procedure runs on every clock step
    s.startDate = kStart;
    s.endDate = kEnd;
    s.periods = c.periods;
    env.make(s);
    // The stop arrives during the fifth clock step, after a trade was opened.
    int ticks = 0;
    env.host.onTick = [&](const std::string& symbol) {
      if (++ticks == 1) env.engine()->openMarketOrder(symbol, "B", 1000, 0, 0, 0, 0);
      if (ticks == 5) env.store()->m_nTradeStop.exchange(1);
    };
    CTradeImpl* engine = env.engine();
    ASSERT_EQ(0, engine->login());
    ASSERT_GT(engine->loadTradeData(), 0);
    ASSERT_EQ(0, engine->start());
    ASSERT_EQ(QUILLMAR_WIN_NAMESPACE::WAIT_OBJECT_0,
              QUILLMAR_WIN_NAMESPACE::WaitForSingleObject(engine->getMqImplTerminateEvent(), 60000));
    EXPECT_EQ(5, engine->getBackTestFigures().steps);
    EXPECT_EQ(5, env.host.count("tick EUR/USD"));
    // The open trade was closed on the way out.
    EXPECT_EQ(0, env.store()->getOpenTradesSize(true));
    EXPECT_EQ(1, env.logged("[INFO]", "Back test done: 5 clock steps"));
  }
}

}  // namespace
