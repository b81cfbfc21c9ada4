// The stop-loss and take-profit orders sent after a market order: they name the trade just
// opened, in the path as in the body; a missing trade id sends nothing; a refused one leaves
// the trade without that level while the market order still succeeds.
#include "host_fixture.h"

namespace {

// The stop and limit orders go to a path of the trade, as some brokers want them.
const std::vector<std::pair<std::string, std::string>> kTradePaths = {
    {"[StopLossOrder]\nPath=/v1/accounts/$account_id/orders",
     "[StopLossOrder]\nPath=/v1/accounts/$account_id/trades/$trade_id/orders"},
    {"[TakeProfitOrder]\nPath=/v1/accounts/$account_id/orders",
     "[TakeProfitOrder]\nPath=/v1/accounts/$account_id/trades/$trade_id/orders"}};

struct SideCase {
  const char* name;
  const char* openAnswer;   // the market order's answer
  const char* sideRoutes;   // routes of the stop and limit requests
  bool closeFirst;          // T0 was closed before, so a stale "$trade_id" would name it
  std::vector<std::string> sentTo;  // targets of the stop and limit requests, in order
  const char* stopId;       // the stored trade's stop order and level
  double stop;
  const char* limitId;
  double limit;
  const char* logged;       // an error that must be logged, or ""
};

TEST_F(RestHostTest, StopAndLimitNameTheTradeJustOpened) {
  const std::string t1 = "/v1/accounts/001-7/trades/T1/orders";
  const char* fine = R"("POST /v1/accounts/001-7/trades/T1/orders": {"sequence": [
    {"body": {"id": "S9", "price": 1.2}}, {"body": {"id": "L9", "price": 1.0}}]})";
  const SideCase cases[] = {
      {"first order", R"({"orderId": "O1", "tradeId": "T1", "symbol": "EUR_USD", "units": 1000})",
       fine, false, {t1, t1}, "S9", 1.2, "L9", 1.0, ""},
      {"after a close", R"({"orderId": "O1", "tradeId": "T1", "symbol": "EUR_USD", "units": 1000})",
       fine, true, {t1, t1}, "S9", 1.2, "L9", 1.0, ""},
      {"no trade id", R"({"orderId": "O1", "symbol": "EUR_USD", "units": 1000})", fine, false,
       {}, "", 0, "", 0, "$trade_id has no value"},
      {"stop refused",
       R"({"orderId": "O1", "tradeId": "T1", "symbol": "EUR_USD", "units": 1000})",
       R"("POST /v1/accounts/001-7/trades/T1/orders": {"sequence": [
         {"status": 400, "body": {"errorMessage": "stop too close"}},
         {"body": {"id": "L9", "price": 1.0}}]})",
       false, {t1, t1}, "", 0, "L9", 1.0, "stop-loss order"},
  };
  for (const SideCase& c : cases) {
    SCOPED_TRACE(c.name);
    start(kTradePaths);
    broker->setRoutes(std::string(R"({"POST /v1/accounts/001-7/orders": {"body": )") +
                      c.openAnswer + "}, " + c.sideRoutes +
                      R"(, "PUT /v1/accounts/001-7/trades/T0": {"body": {"orderId": "C0", "price": 1.1}}})");
    if (c.closeFirst) {
      TblTrade t0 = openTrade("T0", "B", 1000);
      ASSERT_EQ(0, app->closeTrade(&t0));
    }
    broker->reset();
    rec.opened.clear();
    TblOrder order = marketOrder("B", 1000, 1.2, 1.0);
    EXPECT_EQ(0, app->openMarketOrder(&order));
    EXPECT_STREQ("O1", order.OrderID);
    std::vector<std::string> sentTo;
    for (const FakeRequest& r : broker->requests()) {
      if (r.target != "/v1/accounts/001-7/orders") sentTo.push_back(r.target);
    }
    EXPECT_EQ(c.sentTo, sentTo);
    ASSERT_EQ(1u, rec.opened.size());
    const TblTrade& trade = rec.opened[0].record;
    EXPECT_EQ(TABLE_STATUS_NEW, rec.opened[0].status);
    EXPECT_STREQ(c.stopId, trade.StopOrderID);
    EXPECT_DOUBLE_EQ(c.stop, trade.Stop);
    EXPECT_STREQ(c.limitId, trade.LimitOrderID);
    EXPECT_DOUBLE_EQ(c.limit, trade.Limit);
    if (*c.logged != 0) {
      EXPECT_TRUE(rec.said(MSG_LEVEL_ERROR, c.logged));
    }
    app->close();
    rec.messages.clear();
    rec.sequence.clear();
  }
}

}  // namespace
