// Answers outside 2xx: every operation fails with -1, logs the status and the answer's start,
// and raises nothing, even when the body looks like a good answer.
#include <functional>

#include "host_fixture.h"

namespace {

// T1 with its stop and limit orders.
TblTrade protectedTrade() {
  // openTrade makes T1 a bought 1000 EUR/USD; the stop and limit ids S1 and L1 are what the
  // change-stop and change-limit cases need for their PUT targets to match the routes orders/S1
  // and orders/L1.
  TblTrade t = openTrade("T1", "B", 1000);
  strcpy(t.StopOrderID, "S1");
  strcpy(t.LimitOrderID, "L1");
  t.Stop = 1.0;
  t.Limit = 1.3;
  return t;
}

// Pairs one operation with the route it reaches, answered with a status outside 2xx; most bodies
// are well-formed answers of that route, so only the status can make the call fail.
struct StatusCase {
  const char* name;
  const char* route;  // "METHOD /path" of the operation
  int status;
  const char* body;   // a good answer of the route, or the broker's error object
  const char* shows;  // a piece of the body that the log must show
  // Gets the host and returns the operation's code, expected to be -1.
  std::function<int(IPluginApp*)> call;
};

TEST_F(RestHostTest, StatusOutside2xxFailsEveryOperation) {
  const char* symbols[] = {"EUR/USD", nullptr};
  const StatusCase cases[] = {
      {"account", "GET /v1/accounts/001-7", 500, R"({"account": {"id": "001-7", "balance": 5}})", R"("balance")",
       [](IPluginApp* a) {
         TblAccount* out = nullptr;
         return a->getAccount("", &out);
       }},
      {"price", "GET /v1/accounts/001-7/prices", 503,
       R"({"prices": [{"symbol": "EUR_USD", "bid": 1.1, "ask": 1.2}]})", R"("ask")",
       [&](IPluginApp* a) {
         TblPrice** out = nullptr;
         return a->getPrice(symbols, &out);
       }},
      {"open trades", "GET /v1/accounts/001-7/trades", 401,
       R"({"trades": [{"id": "T1", "symbol": "EUR_USD", "units": 1000}]})", R"("units")",
       [](IPluginApp* a) {
         TblTrade** out = nullptr;
         return a->getOpenedTrades(&out);
       }},
      {"closed trades", "GET /v1/accounts/001-7/trades", 502,
       R"({"trades": [{"id": "T1", "symbol": "EUR_USD", "units": 1000, "closeTime": "2999-01-01T00:00:00Z"}]})", R"("closeTime")",
       [](IPluginApp* a) {
         TblTrade** out = nullptr;
         return a->getClosedTrades(&out);
       }},
      {"history", "GET /v1/instruments/EUR_USD/candles", 429,
       R"({"candles": [{"time": "2024-03-05T10:00:00Z", "bid": {"o": 1, "c": 1}}]})", R"("candles")",
       [](IPluginApp* a) {
         // The range 1709625600 to 1709640000 spans 14400 s, four H1 candles.
         TblCandle** out = nullptr;
         return a->getHistoricalData("EUR/USD", "H1", 1709625600, 1709640000, true, &out);
       }},
      {"market order", "POST /v1/accounts/001-7/orders", 503,
       R"({"orderId": "O1", "tradeId": "", "symbol": "EUR_USD", "units": 1000})", R"("orderId")",
       [](IPluginApp* a) {
         TblOrder order = marketOrder("B", 1000, 1.0, 1.3);
         return a->openMarketOrder(&order);
       }},
      {"change stop", "PUT /v1/accounts/001-7/orders/S1", 500, R"({"id": "S2", "price": 1.0})", R"("S2")",
       [](IPluginApp* a) {
         TblTrade t = protectedTrade();
         return a->changeStopLoss(&t);
       }},
      {"change limit", "PUT /v1/accounts/001-7/orders/L1", 404, R"({"id": "L2", "price": 1.3})", R"("L2")",
       [](IPluginApp* a) {
         TblTrade t = protectedTrade();
         return a->changeTakeProfit(&t);
       }},
      {"close", "PUT /v1/accounts/001-7/trades/T1", 500, R"({"code":"MARKET_HALTED"})", R"(MARKET_HALTED)",
       [](IPluginApp* a) {
         TblTrade t = protectedTrade();
         return a->closeTrade(&t);
       }},
  };
  for (const StatusCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case inits the plugin again from the fixture INI with the broker's port, and closes it
    // before the next case.
    start();
    broker->reset();
    std::string route = c.route;
    // For the account case this builds {"GET /v1/accounts/001-7": {"status": 500, "body": {...}}},
    // so only that route answers with the status.
    broker->setRoutes("{\"" + route + "\": {\"status\": " + std::to_string(c.status) +
                      ", \"body\": " + c.body + "}}");
    EXPECT_EQ(-1, c.call(app));
    EXPECT_TRUE(rec.said(MSG_LEVEL_ERROR, "HTTP status " + std::to_string(c.status)));
    // The log must hold both the status and a piece of the answer, e.g. "HTTP status 429" and
    // "candles" for the history case.
    EXPECT_TRUE(rec.said(MSG_LEVEL_ERROR, c.shows));
    EXPECT_TRUE(rec.sequence.empty());
    EXPECT_TRUE(rec.prices.empty());
    EXPECT_TRUE(rec.accounts.empty());
    // A failed market order sends no stop or limit.
    EXPECT_EQ(1u, broker->requests().size());
    app->close();
    // Cleared so that said() in the next case cannot match a line logged here.
    rec.messages.clear();
  }
}

// A poll answered outside 2xx raises nothing and is said once, not on every pass.
TEST_F(RestHostTest, PolledStatusOutside2xxRaisesNothing) {
  for (bool parallel : {false, true}) {
    SCOPED_TRACE(parallel ? "parallel" : "sequential");
    // pollEdits either adds parallel=true after Broker=fake or turns Refresh=200 into Refresh=1.
    start(pollEdits(parallel));
    broker->setRoutes(R"({"GET /v1/accounts/001-7/prices": {"body":
      {"prices": [{"symbol": "EUR_USD", "bid": 1.1, "ask": 1.2}]}}})");
    // The route first answers 200 so that getPrice gets its one price and starts the polling; only
    // then does it switch to 500 with a bid of 9.99.
    ASSERT_NO_FATAL_FAILURE(primePrices());
    broker->setRoutes(R"({"GET /v1/accounts/001-7/prices": {"status": 500, "body":
      {"prices": [{"symbol": "EUR_USD", "bid": 9.99, "ask": 9.99}]}}})");
    broker->reset();
    ASSERT_EQ(0, app->login());
    // waitFor checks every 10 ms for up to 60 s; four polls means at least three failed passes
    // after the first.
    EXPECT_TRUE(waitFor([&] { return broker->requestsTo("GET", "/v1/accounts/001-7/prices").size() >= 4; }));
    app->close();
    // No price event at all, so the 9.99 of the failing answers never reaches the listener.
    EXPECT_EQ(0u, rec.priceCount());
    size_t said = 0;
    for (const auto& m : rec.messages) {
      if (m.first == MSG_LEVEL_ERROR && m.second.find("HTTP status 500") != std::string::npos) ++said;
    }
    // Several 500 answers, yet exactly one error line names the status.
    EXPECT_EQ(1u, said);
    rec.messages.clear();
  }
}

}  // namespace
