// Order operations through the host: events in order, requests on the wire.
#include "host_fixture.h"

namespace {

TEST_F(RestHostTest, MarketOrderWithStopAndLimit) {
  start();
  // The route answers the three POSTs in turn: the order itself, then the stop order, then the
  // limit order.
  broker->setRoutes(R"({"POST /v1/accounts/001-7/orders": {"sequence": [
    {"body": {"orderId": 123, "tradeId": "T1", "symbol": "EUR_USD", "units": -1000, "price": 1.1}},
    {"body": {"id": "S9", "price": 1.2}},
    {"body": {"id": "L9", "price": 1.0}}]}})");
  TblOrder order{};
  strcpy(order.Symbol, "EUR/USD");
  strcpy(order.BS, "S");
  order.Amount = 1000;
  order.Stop = 1.2;
  order.Limit = 1.0;
  // The numeric orderId 123 of the answer comes back as the text "123" in the caller's order.
  ASSERT_EQ(0, app->openMarketOrder(&order));
  EXPECT_STREQ("123", order.OrderID);
  ASSERT_EQ(3u, rec.orders.size());
  // Three order events, open, stop and limit, come before the one opened-trade event, which
  // carries all three order ids.
  EXPECT_EQ((std::vector<std::string>{"order", "order", "order", "opened"}), rec.sequence);
  EXPECT_STREQ("123", rec.orders[0].record.OrderID);
  EXPECT_STREQ("S", rec.orders[0].record.BS);
  EXPECT_DOUBLE_EQ(1000, rec.orders[0].record.Amount);
  EXPECT_STREQ("EUR/USD", rec.orders[1].record.Symbol);
  ASSERT_EQ(1u, rec.opened.size());
  const TblTrade& trade = rec.opened[0].record;
  EXPECT_EQ(TABLE_STATUS_NEW, rec.opened[0].status);
  EXPECT_STREQ("T1", trade.TradeID);
  EXPECT_STREQ("123", trade.OpenOrderID);
  EXPECT_STREQ("S9", trade.StopOrderID);
  EXPECT_STREQ("L9", trade.LimitOrderID);
  EXPECT_DOUBLE_EQ(1.2, trade.Stop);
  EXPECT_DOUBLE_EQ(1.0, trade.Limit);
  std::vector<FakeRequest> sent = broker->requestsTo("POST", "/v1/accounts/001-7/orders");
  ASSERT_EQ(3u, sent.size());
  // Units go out as whole text with the side word; stop and limit go to the same orders route with
  // the trade id and the price printed with six decimals.
  EXPECT_EQ(R"({"symbol":"EUR_USD","units":"1000","side":"sell"})", sent[0].body);
  EXPECT_EQ(R"({"trade":"T1","price":"1.200000"})", sent[1].body);
  EXPECT_EQ(R"({"trade":"T1","price":"1.000000"})", sent[2].body);
}

TEST_F(RestHostTest, MarketOrderWithoutSideWordsSignsTheAmount) {
  // The edit removes the side words, so the amount carries the side instead: a sell of 1000 is
  // sent as -1000.000000.
  start({{"B=buy\nS=sell\n", ""}});
  broker->setRoutes(R"({"POST /v1/accounts/001-7/orders": {"body":
    {"orderId": "5", "tradeId": "T5", "symbol": "EUR_USD", "units": -1000}}})");
  TblOrder order{};
  strcpy(order.Symbol, "EUR/USD");
  strcpy(order.BS, "S");
  order.Amount = 1000;
  ASSERT_EQ(0, app->openMarketOrder(&order));
  // No stop or limit was set, so only the order and the opened trade are raised.
  EXPECT_EQ((std::vector<std::string>{"order", "opened"}), rec.sequence);
  EXPECT_STREQ("S", rec.opened[0].record.BS);
  EXPECT_EQ(R"({"symbol":"EUR_USD","units":"-1000.000000","side":"$bs"})",
            broker->requests().back().body);
}

TEST_F(RestHostTest, CloseTradeEncodesTheTradeId) {
  start();
  // The route is the trade id percent-encoded: "/" becomes %2F, "?" %3F and the quote %22.
  broker->setRoutes(R"({"PUT /v1/accounts/001-7/trades/a%2Fb%3Fc%22": {"body":
    {"orderId": "C1", "price": 1.3, "time": "2024-03-05T14:07:09Z", "pl": 12.5}}})");
  TblTrade trade{};
  strcpy(trade.TradeID, "a/b?c\"");
  strcpy(trade.Symbol, "EUR/USD");
  strcpy(trade.OpenOrderID, "O1");
  trade.Amount = 1000;
  trade.Open = 1.1;
  trade.OpenTime = 1709600000;
  ASSERT_EQ(0, app->closeTrade(&trade));
  EXPECT_EQ((std::vector<std::string>{"order", "opened", "closed"}), rec.sequence);
  EXPECT_STREQ("a/b?c\"", rec.orders[0].record.TradeID);
  // A close removes the open trade and adds a closed one; Open and OpenOrderID come from the trade
  // given, Close, PL and CloseTime from the answer, whose time 2024-03-05T14:07:09Z is 1709647629.
  EXPECT_EQ(TABLE_STATUS_REMOVED, rec.opened[0].status);
  EXPECT_EQ(TABLE_STATUS_NEW, rec.closed[0].status);
  const TblTrade& closed = rec.closed[0].record;
  EXPECT_DOUBLE_EQ(1.3, closed.Close);
  EXPECT_DOUBLE_EQ(1.1, closed.Open);
  EXPECT_DOUBLE_EQ(12.5, closed.PL);
  EXPECT_EQ(1709647629, closed.CloseTime);
  EXPECT_STREQ("O1", closed.OpenOrderID);
  FakeRequest sent = broker->requests().back();
  EXPECT_EQ("/v1/accounts/001-7/trades/a%2Fb%3Fc%22", sent.target);
  EXPECT_EQ(R"({"units":"1000"})", sent.body);
}

// Orders and closes send the amount's whole units, however large.
TEST_F(RestHostTest, AmountsGoOutAsWholeUnitsOfAnySize) {
  // 1000.7 is cut to 1000, not rounded; 2^31 and 2^40 pass the 32-bit range, and 1e19 passes even
  // INT64_MAX yet is written out in full.
  const struct {
    double amount;
    const char* units;
  } cases[] = {{1000.7, "1000"},
               {2147483648.0, "2147483648"},
               {1099511627776.0, "1099511627776"},
               {1e19, "10000000000000000000"}};
  start();
  broker->setRoutes(R"({"POST /v1/accounts/001-7/orders": {"body":
      {"orderId": "O1", "tradeId": "T1", "symbol": "EUR_USD", "units": 1, "side": "buy"}},
    "PUT /v1/accounts/001-7/trades/T1": {"body": {"orderId": "C1", "price": 1.3}}})");
  // Both routes stay the same for every row; only the bodies sent are checked, not the units the
  // broker answers.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.units);
    TblOrder order = marketOrder("B", c.amount);
    ASSERT_EQ(0, app->openMarketOrder(&order));
    EXPECT_EQ(std::string(R"({"symbol":"EUR_USD","units":")") + c.units + R"(","side":"buy"})",
              broker->requests().back().body);
    TblTrade trade = openTrade("T1", "B", c.amount);
    ASSERT_EQ(0, app->closeTrade(&trade));
    EXPECT_EQ(std::string(R"({"units":")") + c.units + "\"}", broker->requests().back().body);
  }
}

TEST_F(RestHostTest, ChangeStopLossEscapesTheTradeIdInTheBody) {
  start();
  broker->setRoutes(R"({"PUT /v1/accounts/001-7/orders/S9": {"body": {"id": "S10", "price": 1.25}}})");
  TblTrade trade{};
  strcpy(trade.TradeID, "a/b?c\"");
  strcpy(trade.Symbol, "EUR/USD");
  strcpy(trade.StopOrderID, "S9");
  trade.Stop = 1.25;
  ASSERT_EQ(0, app->changeStopLoss(&trade));
  // The id from the answer, S10, replaces the trade's stop order id.
  EXPECT_STREQ("S10", trade.StopOrderID);
  ASSERT_EQ(1u, rec.orders.size());
  EXPECT_STREQ("EUR/USD", rec.orders[0].record.Symbol);
  // In the JSON body only the quote is escaped; "/" and "?" stay as they are, unlike in the close
  // route.
  EXPECT_EQ(R"({"trade":"a/b?c\"","price":"1.250000"})", broker->requests().back().body);
}

TEST_F(RestHostTest, FailedOrderRaisesNothing) {
  start();
  broker->setRoutes(R"({"POST /v1/accounts/001-7/orders": {"status": 400,
    "body": {"errorMessage": "Units too large"}}})");
  TblOrder order{};
  strcpy(order.Symbol, "EUR/USD");
  strcpy(order.BS, "B");
  order.Amount = 1000;
  EXPECT_EQ(-1, app->openMarketOrder(&order));
  EXPECT_TRUE(rec.sequence.empty());
  // The broker's errorMessage is logged under [onJsonError], and nothing is raised.
  EXPECT_TRUE(rec.said(MSG_LEVEL_ERROR, "[onJsonError] Units too large"));
}

// An order the broker cancels is answered with a success status; the section's Reason path
// names why, and that reason ends the line logged, with nothing of the program's after it
// unless the reason had to be cut.
TEST_F(RestHostTest, CancelledOrderLogsTheBrokersReason) {
  // The OpenMarketOrder response line of the fixture INI, which each row replaces with its own.
  const std::string response =
      "Response=OrderID-orderId,TradeID-tradeId,Symbol-symbol,Amount-units,Rate-price,BS-side\n";
  const std::string reason = "Reason=orderCancelTransaction.reason\n";
  const std::string head = "[OpenMarketOrder] The broker did not carry the request out: ";
  // 600 bytes, longer than the 512 the log keeps, so the line ends with the cut text and "... (600
  // bytes)".
  const std::string longReason(600, 'x');
  struct Row {
    const char* what;
    std::string ini;     // replaces the OpenMarketOrder response line
    std::string given;   // the broker's reason
    std::string said;    // the error line
    bool whole;          // said is the whole line, not a part of it
  } rows[] = {
      {"fill under a target, reason mapped", "Response=orderFillTransaction:OrderID-orderId\n" + reason,
       "INSUFFICIENT_MARGIN", head + "INSUFFICIENT_MARGIN", true},
      {"fill at the top, reason mapped", response + reason, "INSUFFICIENT_MARGIN",
       head + "INSUFFICIENT_MARGIN", true},
      {"a reason too long for the log is cut and says so", response + reason, longReason,
       head + std::string(512, 'x') + "... (600 bytes)", true},
      {"fill under a target, no reason mapped", "Response=orderFillTransaction:OrderID-orderId\n",
       "INSUFFICIENT_MARGIN", "Can't find object orderFillTransaction", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // Each row re-inits with its own INI, so the plugin left open by the row before is closed
    // first; TearDown closes after the last row.
    app->close();
    {
      // Cleared under the recorder's lock, the same lock that add() and onMessage() take.
      std::lock_guard<std::mutex> hold(rec.lock);
      rec.sequence.clear();
      rec.messages.clear();
    }
    start({{response, row.ini}});
    // Status 201 is a success, but the body holds a cancel transaction with the reason and no
    // fill, so the order must still fail.
    broker->setRoutes(R"({"POST /v1/accounts/001-7/orders": {"status": 201, "body": {
      "orderCreateTransaction": {"id": "6", "units": "1000"},
      "orderCancelTransaction": {"id": "7", "orderID": "6", "reason": ")" + row.given + R"("}}}})");
    TblOrder order{};
    strcpy(order.Symbol, "EUR/USD");
    strcpy(order.BS, "B");
    order.Amount = 1000;
    EXPECT_EQ(-1, app->openMarketOrder(&order));
    EXPECT_TRUE(rec.sequence.empty());
    // With no Reason path mapped, the log names the missing orderFillTransaction instead of the
    // broker's reason.
    EXPECT_TRUE(rec.said(MSG_LEVEL_ERROR, row.said));
    if (row.whole) {
      std::lock_guard<std::mutex> hold(rec.lock);
      bool exact = false;
      for (const auto& m : rec.messages) {
        // said() matches a part of a line; this scan asks for a line equal to the expected one, so
        // nothing may follow the reason.
        exact = exact || (m.first == MSG_LEVEL_ERROR && m.second == row.said);
      }
      EXPECT_TRUE(exact) << "no error line is exactly: " << row.said;
    }
  }
}

}  // namespace
