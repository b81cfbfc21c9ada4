// Closing a trade in full or in part: what stays open, what is booked closed, and that the
// closed record carries the trade's side and amount.
#include "host_fixture.h"

namespace {

// One row per close scenario: the broker's answer to the close decides whether a closed record is
// raised, and under which id.
struct CloseCase {
  const char* name;
  bool known;              // the plugin listed the trade before (1000 units, buy)
  double amount;           // units the program closes
  const char* answer;      // the broker's answer to the close
  // The kinds of records the host was given, in order; it is compared whole with rec.sequence.
  std::vector<std::string> sequence;
  // A remaining of 0 means the open trade is expected to be removed rather than changed.
  double remaining;        // Amount of the trade raised as changed, when it is
  const char* closedId;    // TradeID of the closed record, when one is raised
  // Read only when closedId is set.
  double closedAmount;
};

TEST_F(RestHostTest, PartialCloseKeepsTheRestOpen) {
  // The last field of each answer follows the Response mapping below: a partial close answered
  // without a tradeId, or with the trade's own id T1, raises no closed record. A full close with
  // no tradeId books the record under T1.
  const CloseCase cases[] = {
      {"full", true, 1000, R"({"orderId": "C1", "price": 1.3, "time": "2024-03-05T14:07:09Z"})",
       {"order", "opened", "closed"}, 0, "T1", 1000},
      {"part, no closed trade answered", true, 400,
       R"({"orderId": "C1", "price": 1.3, "time": "2024-03-05T14:07:09Z"})",
       {"order", "opened"}, 600, nullptr, 0},
      {"part, closed trade answered", true, 400,
       R"({"orderId": "C1", "tradeId": "T1-c", "price": 1.3, "time": "2024-03-05T14:07:09Z"})",
       {"order", "opened", "closed"}, 600, "T1-c", 400},
      {"part answered under the trade's own id", true, 400,
       R"({"orderId": "C1", "tradeId": "T1", "price": 1.3, "time": "2024-03-05T14:07:09Z"})",
       {"order", "opened"}, 600, nullptr, 0},
      {"never listed", false, 1000, R"({"orderId": "C1", "price": 1.3, "time": "2024-03-05T14:07:09Z"})",
       {"order", "opened", "closed"}, 0, "T1", 1000},
  };
  for (const CloseCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Each pair edits the fixture's ini text: the second Response line adds TradeID-tradeId, so a
    // tradeId in the close answer reaches the plugin.
    start({{"Response=OrderID-orderId,Close-price,CloseTime-time,PL-pl",
            "Response=OrderID-orderId,TradeID-tradeId,Close-price,CloseTime-time,PL-pl"}});
    // The listed trade is T1 with 1000 units bought; the PUT that closes T1 answers with the
    // case's text.
    broker->setRoutes(std::string(R"({"GET /v1/accounts/001-7/trades": {"body": {"trades": [
      {"id": "T1", "symbol": "EUR_USD", "units": 1000, "side": "buy", "price": 1.1}]}},
      "PUT /v1/accounts/001-7/trades/T1": {"body": )") + c.answer + "}}");
    // Listing the trades first lets the plugin know T1's full size. The caller owns both the array
    // and its one element, and frees them here.
    if (c.known) {
      TblTrade** trades = nullptr;
      ASSERT_EQ(1, app->getOpenedTrades(&trades));
      delete trades[0];
      delete[] trades;
    }
    // The program's trade carries only the amount to close. For a part close of 400, the 600 left
    // comes from the 1000 listed units.
    TblTrade trade = openTrade("T1", "B", c.amount);
    strcpy(trade.OpenOrderID, "O1");
    trade.Open = 1.1;
    ASSERT_EQ(0, app->closeTrade(&trade));
    EXPECT_EQ(c.sequence, rec.sequence);
    // Units go out as a whole-number string, so 400 is sent as {"units":"400"}.
    EXPECT_EQ(R"({"units":")" + std::to_string(static_cast<int>(c.amount)) + "\"}",
              broker->requests().back().body);
    ASSERT_EQ(1u, rec.opened.size());
    const TblTrade& open = rec.opened[0].record;
    EXPECT_STREQ("T1", open.TradeID);
    // In a part close the trade stays open, changed to 1000 - 400 = 600, and keeps its side, its
    // open price and a zero close time.
    if (c.remaining > 0) {
      EXPECT_EQ(TABLE_STATUS_CHANGED, rec.opened[0].status);
      EXPECT_DOUBLE_EQ(c.remaining, open.Amount);
      EXPECT_STREQ("B", open.BS);
      EXPECT_DOUBLE_EQ(1.1, open.Open);
      EXPECT_EQ(0, open.CloseTime);
    } else {
      EXPECT_EQ(TABLE_STATUS_REMOVED, rec.opened[0].status);
    }
    ASSERT_EQ(c.closedId ? 1u : 0u, rec.closed.size());
    if (c.closedId != nullptr) {
      const TblTrade& closed = rec.closed[0].record;
      EXPECT_EQ(TABLE_STATUS_NEW, rec.closed[0].status);
      EXPECT_STREQ(c.closedId, closed.TradeID);
      EXPECT_STREQ("B", closed.BS);
      // The broker's EUR_USD comes back with a slash.
      EXPECT_STREQ("EUR/USD", closed.Symbol);
      EXPECT_DOUBLE_EQ(c.closedAmount, closed.Amount);
      EXPECT_DOUBLE_EQ(1.3, closed.Close);
      EXPECT_DOUBLE_EQ(1.1, closed.Open);
      // CloseTime is read from the answer's time field through the CloseTime-time mapping.
      EXPECT_EQ(1709647629, closed.CloseTime);
    }
    // Each case starts from a closed plugin and an empty recorder, because the sequence is
    // compared whole.
    app->close();
    rec.sequence.clear();
    rec.opened.clear();
    rec.closed.clear();
    rec.orders.clear();
  }
}

// A second partial close counts from what the first one left.
TEST_F(RestHostTest, PartialClosesAddUp) {
  start();
  broker->setRoutes(R"({"POST /v1/accounts/001-7/orders": {"body":
      {"orderId": "O1", "tradeId": "T1", "symbol": "EUR_USD", "units": 1000, "side": "buy"}},
    "PUT /v1/accounts/001-7/trades/T1": {"body": {"orderId": "C1", "price": 1.3}}})");
  TblOrder order = marketOrder("B", 1000);
  ASSERT_EQ(0, app->openMarketOrder(&order));
  // The trade the open raised becomes the program's copy. Clearing the open records leaves only
  // the closes' records to check.
  TblTrade trade = rec.opened.at(0).record;
  rec.opened.clear();
  // 400 then 600: the first close leaves 1000 - 400 = 600 open, and the second closes all 600, so
  // the trade is removed.
  for (double part : {400.0, 600.0}) {
    trade.Amount = part;
    ASSERT_EQ(0, app->closeTrade(&trade));
  }
  ASSERT_EQ(2u, rec.opened.size());
  EXPECT_EQ(TABLE_STATUS_CHANGED, rec.opened[0].status);
  EXPECT_DOUBLE_EQ(600, rec.opened[0].record.Amount);
  EXPECT_EQ(TABLE_STATUS_REMOVED, rec.opened[1].status);
  // Only the second close raises a closed record, since the first was partial and answered with no
  // tradeId.
  ASSERT_EQ(1u, rec.closed.size());
  EXPECT_DOUBLE_EQ(600, rec.closed[0].record.Amount);
  EXPECT_STREQ("B", rec.closed[0].record.BS);
}

}  // namespace
