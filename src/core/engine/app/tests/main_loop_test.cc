// The live main loop in-process: the weekly market close read through the now seam, the stop
// signals and their latch, the trade-stop flag, and the timer messages it posts.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <climits>
#include <fstream>
#include <future>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include "common/tests/test_support.h"
#include "core/engine/app/fx_desk.h"
#include "core/engine/app/tests/program_env.h"
#include "core/store/fx_data.h"
#include "core/store/msg_element.h"

namespace {

class MainLoopTest : public ::testing::Test {
 protected:
  // A live (virtual-account) desk, not logged in; the timer interval (none when empty).
  void build(const std::string& tick) {
    ProgramSettings settings;
    settings.api = "order2virtual";
    settings.accountId = "live";
    settings.tick = tick;
    settings.database = false;
    writeConfiguration(m_dir.dir(), settings, TestDbEnv());
    std::filesystem::create_directories(m_dir.file("logs"));
    m_desk.reset(new CFxDesk());
    ASSERT_EQ(0, m_desk->initDesk(m_dir.dir().c_str(), "Brennic.ini", "", false));
    CFxDesk::sig_no = 0;
  }

  void TearDown() override {
    if (m_desk) m_desk->closeDesk();
    m_desk.reset();
    CFxDesk::sig_no = 0;
  }

  std::string log() {
    std::string text;
    for (const auto& entry : std::filesystem::directory_iterator(m_dir.file("logs"))) {
      std::ifstream in(entry.path());
      std::stringstream s;
      s << in.rdbuf();
      text += s.str();
    }
    return text;
  }

  // Runs the loop and the stop on a thread of their own; the future gives the stop's result.
  std::future<int> loop() {
    return std::async(std::launch::async, [this] {
      m_desk->beginMainLoop();
      return m_desk->stopDesk();
    });
  }

  // Counts the timer messages the loop posts, taking them as the engine's thread would: a
  // timer still waiting would absorb the next one. Ends when the loop's result is ready, once
  // there are the messages asked for, or after a minute.
  int countTimerMessages(std::future<int>& result, int until) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    int n = 0;
    while (n < until &&
           result.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready &&
           std::chrono::steady_clock::now() < end) {
      n += timerMessages();
    }
    return n + timerMessages();
  }

  // Number of timer messages waiting in the store's queue (the queue is emptied).
  int timerMessages() {
    int n = 0;
    for (auto m = m_desk->getFxData()->getMsg(); m.type != -1; m = m_desk->getFxData()->getMsg()) {
      n += m.type == MQ_TYPE_TRADE_TICK;
      CFxData::freeMsgData(m);
    }
    return n;
  }

  ScopedTz m_tz{"Asia/Tokyo"};
  ScratchDir m_dir{"app-loop"};
  std::unique_ptr<CFxDesk> m_desk;
};

TEST_F(MainLoopTest, MarketCloseStopsOnTheFirstPass) {
  struct Case {
    const char* name;
    time_t now;
    const char* close;  // local (Tokyo) text of the Friday close named in the log
  };
  const Case cases[] = {
      {"Saturday", utcTime(2021, 1, 9, 3, 0), "2021/01/09 06:01:00"},
      {"Friday 21:30 UTC", utcTime(2021, 1, 8, 21, 30), "2021/01/09 06:01:00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FixedClock clock(static_cast<int64_t>(c.now) * 1000000);
    build("");
    std::future<int> result = loop();
    ASSERT_EQ(std::future_status::ready, result.wait_for(std::chrono::seconds(30)));
    EXPECT_EQ(0, result.get());
    EXPECT_NE(std::string::npos, log().find(std::string("Market close at ") + c.close + "."))
        << log();
    CDate::setNowSource(nullptr);
    TearDown();
  }
}

TEST_F(MainLoopTest, StopSignalsTradeStopAndTheLatch) {
  struct Case {
    const char* name;
    std::vector<int> signals;  // raised in order while the loop runs
    bool tradeStop;
  };
  const Case cases[] = {
      {"SIGTERM", {SIGTERM}, false},
      {"SIGINT", {SIGINT}, false},
      {"SIGQUIT", {SIGQUIT}, false},
      {"SIGHUP after SIGTERM", {SIGTERM, SIGHUP}, false},
      {"SIGUSR1 after SIGQUIT", {SIGQUIT, SIGUSR1}, false},
      {"trade-stop flag", {}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FixedClock clock(static_cast<int64_t>(utcTime(2021, 1, 6, 12, 0)) * 1000000);  // Wednesday
    build("");
    std::future<int> result = loop();
    // SIGHUP alone keeps it running.
    raise(SIGHUP);
    EXPECT_EQ(std::future_status::timeout, result.wait_for(std::chrono::milliseconds(400)));
    for (int signo : c.signals) raise(signo);
    if (c.tradeStop) m_desk->getFxData()->m_nTradeStop.exchange(1);
    ASSERT_EQ(std::future_status::ready, result.wait_for(std::chrono::seconds(30)));
    EXPECT_EQ(0, result.get());
    const std::string text = log();
    EXPECT_NE(std::string::npos, text.find("System exit.")) << text;
    EXPECT_NE(std::string::npos, text.find("LastOfferTime:")) << text;  // the dump
    EXPECT_EQ(std::string::npos, text.find("Market close")) << text;
    CDate::setNowSource(nullptr);
    TearDown();
  }
}

TEST_F(MainLoopTest, TimerMessages) {
  struct Case {
    const char* tick;
    int least;            // messages the loop posts before the close
    double leastSeconds;  // the shortest time between two of them
  };
  // "0": one on every pass of the loop (100 ms); none given: one a second.
  const Case cases[] = {{"0", 8, 0.1}, {"", 1, 1.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tick);
    FixedClock clock(static_cast<int64_t>(utcTime(2021, 1, 6, 12, 0)) * 1000000);
    build(c.tick);
    const auto started = std::chrono::steady_clock::now();
    std::future<int> result = loop();
    int n = countTimerMessages(result, c.least);
    // Past the close: the loop ends without a dump, which would empty the queue.
    clock.setSeconds(utcTime(2021, 1, 9, 0, 0));
    n += countTimerMessages(result, INT_MAX);
    ASSERT_EQ(std::future_status::ready, result.wait_for(std::chrono::seconds(30)));
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    EXPECT_EQ(0, result.get());
    EXPECT_GE(n, c.least);
    // Never more often than the interval, however slow or fast the machine ran the loop.
    EXPECT_LE(n, seconds / c.leastSeconds + 1) << seconds << " s";
    // Every pass, not the default second: more than a second's interval gives.
    if (c.leastSeconds < 1) {
      EXPECT_GT(n, seconds + 1) << seconds << " s";
    }
    CDate::setNowSource(nullptr);
    TearDown();
  }
}

}  // namespace
