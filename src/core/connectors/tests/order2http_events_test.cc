// Tests of the HTTP connector's event thread against the fake broker, one after the other and
// in parallel: what reaches the store and the queue, how a stalled broker is left, and the
// engine's own requests while the thread polls.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "common/win_event.h"
#include "core/connectors/order2http.h"
#include "core/connectors/tests/http_test_env.h"
#include "core/records/tbl_account.h"
#include "core/records/tbl_offer.h"
#include "core/records/tbl_trade.h"
#include "core/store/fx_data.h"

namespace {

const char kRoutes[] = R"({
  "GET /v1/accounts/acc1/prices": {"body": {"prices": [
    {"symbol": "EUR_USD", "bid": 1.1, "ask": 1.1002, "time": 1700000000},
    {"symbol": "GBP_USD", "bid": 1.3, "ask": 1.3002, "time": 1700000002}]}},
  "GET /v1/accounts/acc1": {"body": {"id": "acc1", "balance": 1000, "equity": 1001}},
  "GET /v1/accounts/acc1/trades": {"body": {"trades": [
    {"id": "T1", "symbol": "EUR_USD", "units": 1000, "side": "buy", "price": 1.09,
     "openTime": 1700000000}]}},
  "GET /v1/accounts/acc1/closed": {"body": {"trades": []}}
})";

template <class Cond>
bool waitFor(Cond cond, int ms = 60000) {
  for (int waited = 0; waited < ms; waited += 20) {
    if (cond()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return cond();
}

// Counts the queued messages of each kind, freeing them.
std::map<int, int> drainQueue(CFxData* store) {
  std::map<int, int> kinds;
  for (;;) {
    MsgElement<MsgQueueType> e = store->getMsg();
    if (static_cast<int>(e.type) == -1) break;
    ++kinds[static_cast<int>(e.type)];
    CFxData::freeMsgData(e);
  }
  return kinds;
}

class Order2HttpEventsTest : public ::testing::TestWithParam<bool> {};

TEST_P(Order2HttpEventsTest, PollsIntoStoreAndQueue) {
  FakeBroker broker(kRoutes);
  HttpTestEnv env("http-events");
  HttpSettings s;
  s.brokerAttrs = GetParam() ? "parallel=\"true\"" : "parallel=\"false\"";
  env.make(broker, s);
  ASSERT_EQ(0, env.http()->initCore());
  ASSERT_EQ(0, env.http()->startTradeEventThread());
  CFxData* store = env.store();
  EXPECT_TRUE(waitFor([&] { return store->getOpenTradeCount("", true) > 0; }));
  EXPECT_TRUE(waitFor([&] { return store->getAccount("acc1", false, true) != nullptr; }));
  EXPECT_TRUE(waitFor([&] { return env.http()->getStdTime() > 1700000000; }));
  ASSERT_EQ(0, store->setExitSignal());
  EXPECT_EQ(vwin::WAIT_OBJECT_0,
            vwin::WaitForSingleObject(env.http()->getTradeTerminateEvent(), 2000));

  CTblTrade* trade = store->getOpenTradeById("T1", true);
  ASSERT_NE(nullptr, trade);
  EXPECT_EQ("acc1", trade->getAccountID());
  EXPECT_EQ("T1", trade->getOpenOrderID());
  trade->release();
  EXPECT_NE(nullptr, store->getOffer("EUR/USD", false, true));
  EXPECT_EQ(nullptr, store->getOffer("GBP/USD", false, true));
  std::map<int, int> kinds = drainQueue(store);
  EXPECT_GE(kinds[MQ_TYPE_OFFER_CHG], 1);
  EXPECT_EQ(1, kinds[MQ_TYPE_ADD_CONTEXT]);
  EXPECT_EQ(1, env.logged("[INFO]", "COrder2Http event thread end."));
}

TEST_P(Order2HttpEventsTest, StalledBrokerDoesNotHoldTheExit) {
  // The broker stalls far longer than the wait for the exit below, and the wait is half the
  // transfer limit a connector starts with, so only the limit set here (300 ms) lets the exit
  // through in time.
  FakeBroker broker(R"({"GET /v1/accounts/acc1/prices": {"delay_ms": 120000, "body": {"prices": []}}})");
  HttpTestEnv env("http-stall");
  HttpSettings s;
  s.brokerAttrs = GetParam() ? "parallel=\"true\"" : "parallel=\"false\"";
  env.make(broker, s);
  env.http()->setTimeouts(300, 300);
  ASSERT_EQ(0, env.http()->initCore());
  ASSERT_EQ(0, env.http()->startTradeEventThread());
  ASSERT_TRUE(waitFor([&] { return !broker.requestsTo("GET", "/v1/accounts/acc1/prices").empty(); }));
  ASSERT_EQ(0, env.store()->setExitSignal());
  EXPECT_EQ(vwin::WAIT_OBJECT_0,
            vwin::WaitForSingleObject(env.http()->getTradeTerminateEvent(), 30000));
}

// The stop's last drain, once the thread has ended: it polls every channel, due or not, so a
// trade the broker opened since the last pass is stored.
TEST_P(Order2HttpEventsTest, TheLastDrainPollsEveryChannelDueOrNot) {
  FakeBroker broker(kRoutes);
  HttpTestEnv env("http-drain");
  HttpSettings s;
  s.interval = "600000";
  s.brokerAttrs = GetParam() ? "parallel=\"true\"" : "parallel=\"false\"";
  env.make(broker, s);
  ASSERT_EQ(0, env.http()->initCore());
  CFxData* store = env.store();
  env.http()->onTableListener();
  EXPECT_EQ(0, store->getOpenTradeCount("", true));  // no channel is due yet
  env.http()->handleRemainingEvents();
  CTblTrade* trade = store->getOpenTradeById("T1", true);
  ASSERT_NE(nullptr, trade);
  EXPECT_EQ("acc1", trade->getAccountID());
  trade->release();
  EXPECT_NE(nullptr, store->getOffer("EUR/USD", false, true));
  drainQueue(store);
}

INSTANTIATE_TEST_SUITE_P(Modes, Order2HttpEventsTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? std::string("Parallel") : std::string("Sequential");
                         });

// The engine's own requests while the event thread polls every pass.
class Order2HttpConcurrency : public ::testing::TestWithParam<bool> {};

TEST_P(Order2HttpConcurrency, EngineRequestsWhileThreadPolls) {
  FakeBroker broker(kRoutes);
  HttpTestEnv env("http-conc");
  HttpSettings s;
  s.interval = "0";
  s.brokerAttrs = GetParam() ? "parallel=\"true\"" : "parallel=\"false\"";
  env.make(broker, s);
  ASSERT_EQ(0, env.http()->initCore());
  ASSERT_EQ(0, env.http()->startTradeEventThread());
  for (int i = 0; i < 20; ++i) {
    CTblOffer* offer = env.http()->getOffer("EUR/USD");
    ASSERT_NE(nullptr, offer);
    EXPECT_DOUBLE_EQ(1.1, offer->getBid());
    offer->release();
    EXPECT_EQ(1, env.http()->getAccountInfo());
  }
  ASSERT_EQ(0, env.store()->setExitSignal());
  EXPECT_EQ(vwin::WAIT_OBJECT_0,
            vwin::WaitForSingleObject(env.http()->getTradeTerminateEvent(), 3000));
  drainQueue(env.store());
}

INSTANTIATE_TEST_SUITE_P(Modes, Order2HttpConcurrency, ::testing::Values(false, true));

}  // namespace
