// Tests of the HTTP connector's loads and event thread with the test database: trades the
// database knows keep their rows with the broker's amount, old and filtered closed trades are
// dropped, new trades are inserted.
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <string>
#include <thread>

#include "common/win_event.h"
#include "core/connectors/order2http.h"
#include "core/connectors/tests/http_test_env.h"
#include "core/connectors/tests/week_edge_trades.h"
#include "core/records/tbl_trade.h"
#include "core/store/fx_data.h"

namespace {

// Fixture with no members of its own; every test here uses DbTest's database handle (mysql_), run,
// key and countRows.
class Order2HttpDbTest : public DbTest {};

// Builds one broker trade object with fixed symbol, side, price and open time; a closeTime of zero
// or less leaves out closeTime and closePrice so the trade reads as open, and a null type leaves
// out the type field, e.g. tradeJson(id, 10, 0, nullptr) gives an open trade with no type.
std::string tradeJson(const std::string& id, double units, long closeTime, const char* type) {
  std::string o = "{\"id\": \"" + id + "\", \"symbol\": \"EUR_USD\", \"units\": " +
                  std::to_string(units) + ", \"side\": \"buy\", \"price\": 1.09, \"openTime\": 1700000000";
  if (closeTime > 0) o += ", \"closeTime\": " + std::to_string(closeTime) + ", \"closePrice\": 1.1";
  if (type != nullptr) o += ", \"type\": \"" + std::string(type) + "\"";
  return o + "}";
}

// Each closed trade tests one filter: HC1 is recent and typed CLOSED, HC2 is recent with another
// type, HC3 is recent with no type, and HC4 is CLOSED but closed long before now.
TEST_F(Order2HttpDbTest, LoadKeepsKnownRowsAndFiltersClosedTrades) {
  const std::string known = key("HK");
  const std::string fresh = key("HF");
  // Clears rows under the key("H") prefix before the known row is inserted; the same delete at the
  // end leaves the table as it was found.
  run("DELETE FROM `Trade` WHERE `TradeID` LIKE '" + key("H") + "%'");
  CTblTrade row;
  row.setTradeID(known.c_str());
  row.setAccountID("acc1");
  row.setInstrument("EUR/USD");
  row.setAmount(555);
  row.setHigh(1.25);
  row.setMaxSumPL(42);
  run(row.getInsSql());

  // The recent closed trades close sixty seconds before this moment, so they fall inside any
  // recent window, while HC4's close time is far in the past.
  const long now = static_cast<long>(time(nullptr));
  const std::string routes =
      std::string(R"({"GET /v1/accounts/acc1/prices": {"body": {"prices": [)"
                  R"({"symbol": "EUR_USD", "bid": 1.1, "ask": 1.1002, "time": 1700000000}]}},)"
                  R"("GET /v1/accounts/acc1": {"body": {"id": "acc1", "balance": 1000}},)"
                  R"("GET /v1/accounts/acc1/trades": {"body": {"trades": [)") +
      tradeJson(known, 1000, 0, nullptr) + "," + tradeJson(fresh, 2000, 0, nullptr) +
      R"(]}}, "GET /v1/accounts/acc1/closed": {"body": {"trades": [)" +
      tradeJson(key("HC1"), 10, now - 60, "CLOSED") + "," +
      tradeJson(key("HC2"), 10, now - 60, "OTHER") + "," +
      tradeJson(key("HC3"), 10, now - 60, nullptr) + "," +
      tradeJson(key("HC4"), 10, 1000000000, "CLOSED") + "]}}}";
  FakeBroker broker(routes);
  HttpTestEnv env("http-db");
  env.make(broker, HttpSettings(), mysql_.get());
  // initCore must succeed before loadTradeData, whose return value is checked against the count of
  // loaded items.
  ASSERT_EQ(0, env.http()->initCore());
  // 1 offer + 1 account + 2 open + 2 closed.
  EXPECT_EQ(6, env.http()->loadTradeData()) << env.logText();

  // The known trade keeps its row's columns but takes the broker's amount (a partial close
  // while the daemon was down), and its row is written with it at once.
  CTblTrade* kept = env.store()->getOpenTradeById(known, true);
  // The row's High and MaxSumPL were set only in the database, so seeing them here shows the load
  // merged the existing row instead of replacing it.
  ASSERT_NE(nullptr, kept);
  EXPECT_DOUBLE_EQ(1000, kept->getAmount());
  EXPECT_DOUBLE_EQ(1.25, kept->getHigh());
  EXPECT_DOUBLE_EQ(42, kept->getMaxSumPL());
  // Each trade pointer taken from the store with the true flag is released once its checks are
  // done.
  kept->release();
  // Checks the database itself, not only the store, holds the broker's amount for the known trade.
  EXPECT_EQ(1u, countRows("Trade", "`TradeID`='" + known + "' AND `Amount`=1000"));
  CTblTrade* other = env.store()->getOpenTradeById(fresh, true);
  ASSERT_NE(nullptr, other);
  EXPECT_DOUBLE_EQ(2000, other->getAmount());
  other->release();
  // Neither the trade with the other type nor the old trade may appear anywhere in the log.
  EXPECT_EQ(0, env.logged("", key("HC2")));
  EXPECT_EQ(0, env.logged("", key("HC4")));
  // The closed-trades table dump names the two accepted trades.
  EXPECT_GE(env.logged("", key("HC1")), 1) << env.logText();
  EXPECT_GE(env.logged("", key("HC3")), 1) << env.logText();
  run("DELETE FROM `Trade` WHERE `TradeID` LIKE '" + key("H") + "%'");
}

// Only the open-trades route is served, so the trade can reach the store only through the event
// thread's polling.
TEST_F(Order2HttpDbTest, EventThreadInsertsNewTrades) {
  const std::string id = key("HE");
  run("DELETE FROM `Trade` WHERE `TradeID`='" + id + "'");
  FakeBroker broker(std::string(R"({"GET /v1/accounts/acc1/trades": {"body": {"trades": [)") +
                    tradeJson(id, 1000, 0, nullptr) + "]}}}");
  HttpTestEnv env("http-db-events");
  env.make(broker, HttpSettings(), mysql_.get());
  ASSERT_EQ(0, env.http()->initCore());
  ASSERT_EQ(0, env.http()->startTradeEventThread());
  bool seen = false;
  // Polls every 20 ms for up to 60 s, leaving the loop as soon as any open trade is in the store.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!seen && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    seen = env.store()->getOpenTradeCount("", true) > 0;
  }
  EXPECT_TRUE(seen);
  // The exit signal makes the thread stop; its terminate event must be set within 3000 ms.
  ASSERT_EQ(0, env.store()->setExitSignal());
  EXPECT_EQ(vwin::WAIT_OBJECT_0,
            vwin::WaitForSingleObject(env.http()->getTradeTerminateEvent(), 3000));
  // After the thread has stopped, exactly one row for the polled trade must exist.
  EXPECT_EQ(1u, countRows("Trade", "`TradeID`='" + id + "'"));
  // Takes queued messages until one of type -1 comes back, freeing each, so nothing the thread
  // queued is left behind.
  for (;;) {
    MsgElement<MsgQueueType> e = env.store()->getMsg();
    if (static_cast<int>(e.type) == -1) break;
    CFxData::freeMsgData(e);
  }
  run("DELETE FROM `Trade` WHERE `TradeID`='" + id + "'");
}

// Closed trades of the week before are reconciled too (a row left open closes, a trade without
// a row gets one), while the store keeps only this week's.
TEST_F(Order2HttpDbTest, LoadReconcilesClosedTradesOfAnyDate) {
  // Pins the connector's clock at week_edge::kNow, so which cases count as this week does not
  // depend on when the test runs.
  FixedClock clock(static_cast<int64_t>(week_edge::kNow) * 1000000);
  // An account of its own: no open row of another test is counted.
  const std::string account = key("WE");
  run("DELETE FROM `Trade` WHERE `AccountID`='" + account + "'");
  std::string closed;
  // Every case adds one CLOSED trade to the broker's list, with commas between entries; only cases
  // marked openRow also get an open database row to be closed.
  for (const auto& c : week_edge::kCases) {
    const std::string id = key(c.id);
    if (!closed.empty()) closed += ",";
    closed += tradeJson(id, 10, c.closeTime, "CLOSED");
    if (!c.openRow) continue;
    CTblTrade row;
    row.setTradeID(id.c_str());
    row.setAccountID(account.c_str());
    row.setInstrument("EUR/USD");
    row.setAmount(10);
    run(row.getInsSql());
  }
  // Routes sit under the test's own account path, which is why settings.account is set to the same
  // account below.
  const std::string path = "/v1/accounts/" + account;
  FakeBroker broker("{\"GET " + path + "/prices\": {\"body\": {\"prices\": [{\"symbol\": "
                    "\"EUR_USD\", \"bid\": 1.1, \"ask\": 1.1002, \"time\": 1709694000}]}}, "
                    "\"GET " + path + "\": {\"body\": {\"id\": \"" + account + "\", "
                    "\"balance\": 1000}}, "
                    "\"GET " + path + "/trades\": {\"body\": {\"trades\": []}}, "
                    "\"GET " + path + "/closed\": {\"body\": {\"trades\": [" + closed + "]}}}");
  HttpSettings settings;
  settings.account = account;
  HttpTestEnv env("http-db-week");
  env.make(broker, settings, mysql_.get());
  ASSERT_EQ(0, env.http()->initCore());
  ASSERT_GE(env.http()->loadTradeData(), 1) << env.logText();

  for (const auto& c : week_edge::kCases) {
    SCOPED_TRACE(c.id);
    const std::string id = key(c.id);
    // Every case, this week's or not, must end with a closed row carrying its close time and a
    // close price of 1.1.
    week_edge::expectClosedRow(env.store()->getWriteQueue(), mysql_.get(),
                               account, id, c.closeTime, 1.1);
    CTblTrade* kept = env.store()->getClosedTradeById(id, true);
    // The store keeps a closed trade only for cases marked thisWeek.
    EXPECT_EQ(c.thisWeek, kept != nullptr);
    if (kept != nullptr) kept->release();
  }
  // Exactly one INFO line with the reconciled message is expected for the whole load.
  EXPECT_EQ(1, env.logged("[INFO]", week_edge::kReconciled)) << env.logText();
  run("DELETE FROM `Trade` WHERE `AccountID`='" + account + "'");
}

}  // namespace
