// The live message loop on the engine's own thread: queued sequences become host calls, pings,
// replies and saves; payloads are freed (AddressSanitizer's leak check sees the rest); the
// exit event ends the loop; a failed strategy start-up stops trading.
#include <gtest/gtest.h>
#include <string.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "common/msg_queue_type.h"
#include "core/engine/tests/engine_env.h"
#include "core/engine/tests/scripted_trade.h"
#include "core/records/tbl_message.h"
#include "core/records/tbl_trade.h"
#include "core/records/tbl_ts_context.h"

namespace {

const long kNow = 1609761600;  // Monday 2021-01-04 12:00:00 UTC
// A loop wait no passing run reaches: only the exit event ends it.
const int kLongWaitMs = 600000;

// One queued message: kind and its text (an instrument, a trade id, a mail subject or the
// instrument of a new trade, whose opening order is "O" + text).
struct Queued {
  MsgQueueType type;
  std::string text;
};

void post(CFxData* store, const Queued& q) {
  switch (q.type) {
    case MQ_TYPE_OFFER_CHG:
    case MQ_TYPE_TRADE_CHG:
      store->addMsg(q.type, strdup(q.text.c_str()));
      break;
    case MQ_TYPE_POP_MSG: {
      CTblMessage* mail = new CTblMessage();
      mail->setFrom("boss@example.com");
      mail->setSubject(q.text.c_str());
      store->addMsg(q.type, mail);
      break;
    }
    case MQ_TYPE_ADD_CONTEXT: {
      CTblTrade* trade = new CTblTrade();
      trade->setTradeID("T9");
      trade->setInstrument(q.text.c_str());
      trade->setOpenOrderID(("O" + q.text).c_str());
      store->addMsg(q.type, trade);
      break;
    }
    default:
      store->addMsg(q.type, nullptr);
  }
}

// A live engine over a scripted broker, messages queued before its thread starts.
class LiveLoop {
 public:
  LiveLoop(const std::string& name, const std::string& scriptType, const std::string& source)
      : env(name) {
    EngineSettings s;
    s.api = "order2go";
    s.scriptType = scriptType;
    s.barSource = source;
    s.symbols = {"EUR/USD", "GBP/USD"};
    s.entries = {{"EUR/USD", "1", "buy1", "ctx"}};
    env.make(s);
    broker = new ScriptedTrade(env.config(), env.store());
    broker->serverTime = kNow;
    EXPECT_EQ(0, env.engine()->login(broker));
  }

  void run(const std::vector<Queued>& queue) {
    for (const Queued& q : queue) post(env.store(), q);
    ASSERT_EQ(0, env.engine()->startMqImplThread());
  }
  // Ends the loop by the exit event. The loop looks at it only when it would idle, so every
  // message queued before is handled first.
  void stop() {
    env.store()->setExitSignal();
    ASSERT_EQ(QUILLMAR_WIN_NAMESPACE::WAIT_OBJECT_0,
              QUILLMAR_WIN_NAMESPACE::WaitForSingleObject(env.engine()->getMqImplTerminateEvent(),
                                                          60000));
  }
  // Subjects of the replies waiting to be mailed.
  std::vector<std::string> replies() {
    std::vector<CTblMessage*> mails;
    env.store()->getNoSendSmtpMessages(mails);
    std::vector<std::string> out;
    for (CTblMessage* mail : mails) out.push_back(mail->getTo() + " " + mail->getSubject());
    return out;
  }

  EngineEnv env;
  ScriptedTrade* broker;
};

struct SequenceCase {
  const char* name;
  std::string scriptType;
  std::vector<Queued> queue;
  std::vector<std::string> calls;
  std::vector<std::string> replies;
};

class MqLoopConcurrency : public ::testing::TestWithParam<SequenceCase> {};

TEST_P(MqLoopConcurrency, QueuedSequencesBecomeHostCalls) {
  const SequenceCase& c = GetParam();
  LiveLoop loop(std::string("engine-mq-") + c.name, c.scriptType, "h");
  loop.run(c.queue);
  loop.stop();
  std::vector<std::string> expected = {"start"};
  expected.insert(expected.end(), c.calls.begin(), c.calls.end());
  EXPECT_EQ(expected, loop.env.host.calls());
  EXPECT_EQ(c.replies, loop.replies());
}

INSTANTIATE_TEST_SUITE_P(
    Sequences, MqLoopConcurrency,
    ::testing::Values(
        // A burst costs one tick procedure per instrument, in the order first seen.
        SequenceCase{"ticks", "js",
                     {{MQ_TYPE_OFFER_CHG, "EUR/USD"}, {MQ_TYPE_OFFER_CHG, "GBP/USD"},
                      {MQ_TYPE_OFFER_CHG, "EUR/USD"}},
                     {"tick EUR/USD", "end", "tick GBP/USD", "end"},
                     {}},
        // Trade scripts get no ticks.
        SequenceCase{"tsTicks", "ts", {{MQ_TYPE_OFFER_CHG, "EUR/USD"}}, {}, {}},
        SequenceCase{"tickThenTrade", "js",
                     {{MQ_TYPE_OFFER_CHG, "EUR/USD"}, {MQ_TYPE_TRADE_CHG, "T1"}},
                     {"tick EUR/USD", "end", "trail T1 ", "end"},
                     {}},
        // A trade script needs the trade's recorded name; T1 has none.
        SequenceCase{"tsTrailNoName", "ts", {{MQ_TYPE_TRADE_CHG, "T1"}}, {}, {}},
        SequenceCase{"mail", "js",
                     {{MQ_TYPE_POP_MSG, "ping"}, {MQ_TYPE_POP_MSG, "Ping"},
                      {MQ_TYPE_POP_MSG, "save"}},
                     {},
                     {"boss@example.com running", "boss@example.com save ok."}},
        // A new trade without contexts gets "addcontext" (trade scripts only).
        SequenceCase{"newTradeTs", "ts", {{MQ_TYPE_ADD_CONTEXT, "EUR/USD"}},
                     {"add EUR/USD ctx"}, {}},
        SequenceCase{"newTradeJs", "js", {{MQ_TYPE_ADD_CONTEXT, "EUR/USD"}}, {}, {}},
        SequenceCase{"newTradeOther", "ts", {{MQ_TYPE_ADD_CONTEXT, "USD/JPY"}}, {}, {}},
        SequenceCase{"halt", "js",
                     {{MQ_TYPE_HALT, ""}, {MQ_TYPE_PRICEBAR_CHG, ""}, {MQ_TYPE_OFFER_CHG, "EUR/USD"}},
                     {"tick EUR/USD", "end"},
                     {}}),
    [](const ::testing::TestParamInfo<SequenceCase>& info) { return info.param.name; });

// The idle wait is lengthened far past the deadline below, so a read-ahead trade change that
// waited for an idle round before it ran would not be handled before the exit event.
TEST(MqLoopTimingConcurrency, ATradeChangeBehindATickWaitsForNothing) {
  LiveLoop loop("engine-mq-nowait", "js", "h");
  loop.env.engine()->setLoopWaits(kLongWaitMs, 1000);
  loop.run({{MQ_TYPE_OFFER_CHG, "EUR/USD"}, {MQ_TYPE_TRADE_CHG, "T1"}});
  EXPECT_TRUE(waitUntil([&] { return loop.env.host.count("trail") == 1; }, 60000));
  loop.stop();
  EXPECT_EQ((std::vector<std::string>{"start", "tick EUR/USD", "end", "trail T1 ", "end"}),
            loop.env.host.calls());
}

TEST(MqLoopContextsConcurrency, RecordedContextsAreSavedWithoutAddContext) {
  LiveLoop loop("engine-mq-contexts", "ts", "h");
  for (const char* cls : {"a", "b"}) {
    CTblTsContext* context = new CTblTsContext();
    context->setOrderID("OEUR/USD");
    context->getIndicator().Class = cls;
    loop.env.store()->addTsContex("OEUR/USD", context, true);
  }
  loop.run({{MQ_TYPE_ADD_CONTEXT, "EUR/USD"}, {MQ_TYPE_OFFER_CHG, "EUR/USD"}});
  loop.stop();
  EXPECT_EQ(0, loop.env.host.count("add "));
}

TEST(MqLoopTimerConcurrency, TimersPingRefreshBarsAndPlaceOrders) {
  LiveLoop loop("engine-mq-timer", "ts", "h");
  for (int i = 30; i >= 2; --i) loop.broker->addBar("EUR/USD", "m1", kNow - 60 * i, 1.1);
  loop.broker->setStdTime(kNow);
  ASSERT_EQ(-1, loop.env.engine()->initPriceBar(540));  // GBP/USD has no bars
  // Three minutes on: two more bars have completed.
  loop.broker->serverTime = kNow + 180;
  loop.broker->addBar("EUR/USD", "m1", kNow - 60, 1.1);
  loop.broker->addBar("EUR/USD", "m1", kNow, 1.1);
  loop.run({{MQ_TYPE_TRADE_TICK, ""}, {MQ_TYPE_TRADE_TICK, ""}});
  loop.stop();
  EXPECT_EQ(1, loop.broker->pings.load());  // one ping decision for the run of timers
  EXPECT_EQ((std::vector<std::string>{"start", "place EUR/USD buy1"}), loop.env.host.calls());
  EXPECT_EQ(kNow, loop.env.store()->getPriceBar("EUR/USD", "m1", true)->back()->getStartDate());
}

// Bars that never come for two pairs: one timer message holds the thread for one back-off,
// not one per pair; the trade change behind it waits for that back-off. The back-off is
// lengthened far past the deadline below, so a back-off per pair would keep the second pair
// unlooked at, and only the exit event ends it.
TEST(MqLoopTimerConcurrency, BarsThatNeverComeHoldOneTimerOnceForAllInstruments) {
  LiveLoop loop("engine-mq-backoff", "js", "h");
  loop.env.engine()->setLoopWaits(100, kLongWaitMs);
  for (const char* symbol : {"EUR/USD", "GBP/USD"}) {
    for (int i = 30; i >= 1; --i) loop.broker->addBar(symbol, "m1", kNow - 60 * i, 1.1);
  }
  loop.broker->setStdTime(kNow);
  ASSERT_EQ(0, loop.env.engine()->initPriceBar(540));
  loop.broker->serverTime = kNow + 600;  // ten minutes on, the broker has no newer bar
  std::atomic<bool> trailedBeforeExit{false};
  loop.env.host.onTrail = [&](const std::string&, const std::string&) {
    trailedBeforeExit = !loop.env.store()->isExit(0);
  };
  loop.run({{MQ_TYPE_TRADE_TICK, ""}, {MQ_TYPE_TRADE_CHG, "T1"}});
  const char* lagLine = "[updPriceBarOnHistory]";
  ASSERT_TRUE(waitUntil([&] { return loop.env.logged("[DEBUG]", lagLine) == 2; }, 60000));
  EXPECT_EQ(0, loop.env.host.count("trail"));  // held by the back-off
  loop.stop();
  EXPECT_EQ(1, loop.env.host.count("trail"));
  EXPECT_FALSE(trailedBeforeExit.load());
  EXPECT_EQ(2, loop.env.logged("[DEBUG]", lagLine));
}

TEST(MqLoopTimerConcurrency, SourceMPingsButNeverRefreshes) {
  LiveLoop loop("engine-mq-source-m", "ts", "m");
  loop.run({{MQ_TYPE_TRADE_TICK, ""}});
  loop.stop();
  EXPECT_EQ(1, loop.broker->pings.load());
  EXPECT_EQ(0, loop.broker->fetches.load());
  EXPECT_EQ(0, loop.env.host.count("place"));
}

TEST(MqLoopStartConcurrency, AFailedStrategyStartStopsTradingAndMarksTheEngine) {
  LiveLoop loop("engine-mq-failed", "js", "h");
  loop.env.host.startResult = -1;
  loop.run({{MQ_TYPE_OFFER_CHG, "EUR/USD"}});
  ASSERT_EQ(QUILLMAR_WIN_NAMESPACE::WAIT_OBJECT_0,
            QUILLMAR_WIN_NAMESPACE::WaitForSingleObject(
                loop.env.engine()->getMqImplTerminateEvent(), 60000));
  EXPECT_TRUE(loop.env.engine()->isFailed());
  EXPECT_EQ(1, loop.env.store()->m_nTradeStop.load());
  EXPECT_EQ(1, loop.env.logged("[ERROR]", "strategy start-up failed"));
  EXPECT_EQ(0, loop.env.host.count("tick"));
}

// Ping decisions without the thread: interval, failures and the trade-stop flag.
TEST(PingTradeServer, TwelfthFailureInARowStopsTrading) {
  LiveLoop loop("engine-ping", "ts", "h");
  CTradeImpl* engine = loop.env.engine();
  int timers = 0;
  int failures = 0;
  timers = 29;
  EXPECT_EQ(0, engine->pingTradeServer(timers, failures, 30));
  EXPECT_EQ(29, timers);
  timers = 30;
  EXPECT_EQ(1, engine->pingTradeServer(timers, failures, 30));
  EXPECT_EQ(0, timers);

  loop.broker->serverTime = 0;
  for (int i = 1; i <= 11; ++i) {
    timers = 1;
    EXPECT_EQ(-1, engine->pingTradeServer(timers, failures, 1)) << i;
  }
  EXPECT_EQ(0, loop.env.store()->m_nTradeStop.load());
  EXPECT_FALSE(engine->isFailed());
  timers = 1;
  EXPECT_EQ(-2, engine->pingTradeServer(timers, failures, 1));
  EXPECT_EQ(1, loop.env.store()->m_nTradeStop.load());
  // Nobody asked for this stop: the run ends as a failure.
  EXPECT_TRUE(engine->isFailed());
  // Eleven failures alike: logged once, then counted.
  EXPECT_EQ(1, loop.env.logged("[ERROR]", "[pingTradeServer] connect error. errno:-1"));
  EXPECT_EQ(1, loop.env.logged("[ERROR]", "(last line repeated 10 times)"));
  EXPECT_EQ(1, loop.env.logged("[ERROR]", "[pingTradeServer] connect error. errno:-2"));
  EXPECT_EQ(1, loop.env.logged("[WARN]", "pingTradeServer failed."));

  loop.broker->serverTime = kNow + 60;
  timers = 0;
  EXPECT_EQ(1, engine->pingTradeServer(timers, failures, 0));  // interval 0: every timer
  EXPECT_EQ(0, failures);
  EXPECT_EQ(kNow + 60, loop.broker->getStdTime());
}

}  // namespace
