// The virtual-account connector's orders and trades against a real database and a publisher
// in a child process: ticket numbers, the fill of living orders, stops and limits, closes by
// id and by instrument, and the balance.
#include "core/connectors/order2demo.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/msg_queue_type.h"
#include "core/connectors/tests/demo_test_env.h"
#include "core/records/tbl_account.h"
#include "core/records/tbl_offer.h"
#include "core/records/tbl_order.h"
#include "core/records/tbl_trade.h"
#include "core/records/text_escape.h"
#include "core/store/fx_data.h"

namespace {

// Adds nothing to DemoTest: each test reaches the environment, connector and store through the
// base's m_env, demo(), store(), sym() and open(), and most start the connector and set an offer
// themselves.
class Order2DemoTest : public DemoTest {};

// ---- Tickets ----

TEST_F(Order2DemoTest, TicketsStartAboveEveryNumberTheAccountsRowsName) {
  // One case seeds at most one row of the account, then opens a market order whose numeric id must
  // fall within [lowest, highest].
  struct Case {
    const char* name;
    const char* table;   // a stored row, or null for a fresh account
    const char* column;  // the column of the row that holds the greatest number
    unsigned long lowest;
    unsigned long highest;
  };
  // A seeded row holds lowest - 1 in the named column, so lowest equals highest and the first
  // ticket must be exactly one above it: the "stored trade" case stores TradeID 21095000 and wants
  // order 21095001. Only the fresh case allows a range.
  const Case cases[] = {
      {"fresh account", nullptr, nullptr, 21091001, 21091901},
      {"stored trade", "Trade", "TradeID", 21095001, 21095001},
      {"stored unfilled order", "Order", "OrderID", 21096001, 21096001},
      // The trade's row deleted: its order still names it.
      {"trade an order names", "Order", "TradeID", 21097001, 21097001},
      {"trade's open order", "Trade", "OpenOrderID", 21097101, 21097101},
      {"trade's close order", "Trade", "CloseOrderID", 21097201, 21097201},
      {"trade's stop order", "Trade", "StopOrderID", 21097301, 21097301},
      {"trade's limit order", "Trade", "LimitOrderID", 21097401, 21097401},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own environment, named from the case's index ("tickets0", "tickets1",
    // ...), so rows seeded by one case are not seen by the next.
    m_env.reset(new DemoTestEnv("tickets" + std::to_string(&c - cases)));
    m_env->connect();
    const std::string account = CTextEscape::sqlQuoted(m_env->accountId());
    if (c.table != nullptr) {
      const std::string table = c.table;
      // The row's key column is TradeID for Trade and OrderID for Order; when the case's column
      // differs, the key gets the smaller 21090400 and the case's column carries the greatest
      // number.
      const std::string key = table == "Trade" ? "TradeID" : "OrderID";
      // For "trade's close order" this is '21097200', written into CloseOrderID of a Trade row
      // whose own TradeID is '21090400'.
      const std::string stored = "'" + std::to_string(c.lowest - 1) + "'";
      // The row's own id is smaller when another column holds the greatest number.
      m_env->run("INSERT INTO `" + table + "` (`" + key + "`" +
                 (key == c.column ? "" : std::string(", `") + c.column + "`") +
                 ", `AccountID`) VALUES (" +
                 (key == c.column ? stored : "'21090400', " + stored) + ", " + account + ")");
      // A smaller stored id in the other table does not count.
      const std::string other = table == "Trade" ? "Order" : "Trade";
      // 21090500 lies below every case's lowest, so it can only make a case fail if the connector
      // took it as the greatest number.
      const std::string otherKey = table == "Trade" ? "OrderID" : "TradeID";
      m_env->run("INSERT INTO `" + other + "` (`" + otherKey + "`, `AccountID`) VALUES ('21090500', " +
                 account + ")");
    }
    // Started only after the rows are in their tables, so whatever the connector reads when it
    // starts includes them.
    m_env->start();
    CTblOrder request = DemoTestEnv::order(sym(), "B");
    const std::string orderId = m_env->demo()->openMarketOrder(request, "", 0);
    // std::stoul throws on an id that is not a number, which fails the case instead of comparing
    // garbage.
    const unsigned long number = std::stoul(orderId);
    EXPECT_GE(number, c.lowest);
    EXPECT_LE(number, c.highest);
    // openMarketOrder also writes the new id into the request it was given.
    EXPECT_EQ(orderId, request.getOrderID());
    // A single pass is expected to answer 1 for the one living order of this fresh environment.
    EXPECT_EQ(1, m_env->demo()->onTableListener());
    CTblOrder* stored = m_env->store()->getOrderById(orderId, true);
    ASSERT_NE(nullptr, stored);
    // The fill's trade takes the next number after its order: order 21095001 becomes trade
    // 21095002.
    EXPECT_EQ(std::to_string(number + 1), stored->getTradeID());
    stored->release();
  }
}

// ---- Fill ----

TEST_F(Order2DemoTest, BuyFillsAtTheAskAndIsValuedAtTheBid) {
  // Both flags "1": the mail count at the end of this test depends on them, as the tests with "0"
  // below show.
  m_env->start("1", "1");
  // A buy fills at the ask 1.1012 and is valued at the bid 1.1010, 0.0002 lower, which the trade
  // reports as PL -2.
  ASSERT_TRUE(m_env->child().setOffer(sym(), 1.1010, 1.1012));
  CTblOrder request = DemoTestEnv::order(sym(), "B");
  const std::string orderId = demo()->openMarketOrder(request, "", 0);

  // The order waits in the store and in its table until a pass fills it.
  CTblOrder* living = store()->getOrderById(orderId, true);
  ASSERT_NE(nullptr, living);
  // An empty trade id marks the order as not yet filled; a pass is what fills it.
  EXPECT_EQ("", living->getTradeID());
  living->release();
  // settle() comes before the table is read so the order's queued insert can be there.
  m_env->settle();
  std::vector<CTblOrder*> rows;
  m_env->mysql()->select(("SELECT * FROM `Order` WHERE `AccountID` = " +
                          CTextEscape::sqlQuoted(m_env->accountId()))
                             .c_str(),
                         rows, false, true);
  ASSERT_EQ(1u, rows.size());
  EXPECT_EQ(orderId, rows[0]->getOrderID());
  rows[0]->release();
  // The queue is emptied here so the count after the fill sees only the messages the fill
  // produced.
  m_env->drainQueue();

  // This pass finds the living order with both prices set and fills it.
  demo()->onTableListener();
  CTblOrder* filled = store()->getOrderById(orderId, true);
  ASSERT_NE(nullptr, filled);
  const std::string tradeId = filled->getTradeID();
  filled->release();
  CTblTrade* trade = open(tradeId);
  ASSERT_NE(nullptr, trade);
  EXPECT_DOUBLE_EQ(1.1012, trade->getOpen());
  EXPECT_DOUBLE_EQ(1.1010, trade->getClose());
  EXPECT_NEAR(-2.0, trade->getPL(), 1e-6);
  EXPECT_NEAR(-2.0, trade->getGrossPL(), 1e-6);
  EXPECT_EQ(orderId, trade->getOpenOrderID());
  EXPECT_EQ(m_env->accountId(), trade->getAccountID());
  trade->release();

  std::vector<CTblTrade*> tradeRows = m_env->tradeRows();
  ASSERT_EQ(1u, tradeRows.size());
  EXPECT_EQ(tradeId, tradeRows[0]->getTradeID());
  EXPECT_DOUBLE_EQ(1.1012, tradeRows[0]->getOpen());
  tradeRows[0]->release();

  const std::map<int, int> queued = m_env->drainQueue();
  // Exactly one add-context message per fill; at() is guarded by count() so a missing type reads
  // as 0 instead of throwing.
  EXPECT_EQ(1, queued.count(MQ_TYPE_ADD_CONTEXT) ? queued.at(MQ_TYPE_ADD_CONTEXT) : 0);
  // One mail whose text contains "Trade " is expected for the open.
  EXPECT_EQ(1, m_env->mails("Trade "));
}

TEST_F(Order2DemoTest, OpenMailOnlyWhenConfigured) {
  m_env->start("0", "0");
  EXPECT_NE("", m_env->openTrade(DemoTestEnv::order(sym(), "B")));
  EXPECT_EQ(0, m_env->mails("Trade "));
}

// Kind 0 leaves stop and limit at 0, kind 1 takes the given value as the price, kind 2 counts the
// given distance from the fill price.
TEST_F(Order2DemoTest, StopAndLimitKindsResolveAgainstTheFillPrice) {
  struct Case {
    const char* name;
    const char* side;
    int typeStop;
    double stop;
    int typeLimit;
    double limit;
    double wantStop;
    double wantLimit;
  };
  // Opened at bid 1.1010, ask 1.1012: a buy fills at 1.1012, a sell at 1.1010.
  const Case cases[] = {
      {"kind 0 sets nothing", "B", 0, 1.05, 0, 1.2, 0, 0},
      {"kind 1 is the price", "B", 1, 1.05, 1, 1.2, 1.05, 1.2},
      {"kind 2 buy counts from the ask", "B", 2, -15, 2, 30, 1.0997, 1.1042},
      {"kind 2 sell counts from the bid", "S", 2, 15, 2, -30, 1.1025, 1.0980},
  };
  m_env->start();
  ASSERT_TRUE(m_env->child().setOffer(sym(), 1.1010, 1.1012));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Kind 2 cases worked through with a step of 0.0001: a buy fills at 1.1012, so -15 gives
    // 1.0997 and 30 gives 1.1042; a sell fills at 1.1010, so 15 gives 1.1025 and -30 gives 1.0980.
    const std::string id = m_env->openTrade(
        DemoTestEnv::order(sym(), c.side, c.typeStop, c.stop, c.typeLimit, c.limit));
    CTblTrade* trade = open(id);
    ASSERT_NE(nullptr, trade);
    EXPECT_NEAR(c.wantStop, trade->getStop(), 1e-9);
    EXPECT_NEAR(c.wantLimit, trade->getLimit(), 1e-9);
    trade->release();
  }
}

TEST_F(Order2DemoTest, OrderWithoutAPricedOfferStaysLiving) {
  m_env->start();
  CTblOrder request = DemoTestEnv::order(sym(), "B");
  const std::string orderId = demo()->openMarketOrder(request, "", 0);
  // Answers "?" when the store no longer has the order, so a vanished order fails differently from
  // one still unfilled ("").
  auto tradeOf = [&]() {
    CTblOrder* stored = store()->getOrderById(orderId, true);
    std::string id = stored != nullptr ? stored->getTradeID() : "?";
    if (stored != nullptr) stored->release();
    return id;
  };

  // No offer in the store yet: the fill pass alone finds none.
  EXPECT_EQ(0, demo()->onGetOrders());
  EXPECT_EQ("", tradeOf());
  EXPECT_EQ(1, m_env->log().count("makeTrade" + sym() + " getOffer failed."));

  // An offer without a price fills nothing either.
  ASSERT_TRUE(m_env->child().setOffer(sym(), 0, 1.1012));
  // A bid of 0 counts as no price: the order stays living and no trade opens.
  demo()->onTableListener();
  EXPECT_EQ("", tradeOf());
  EXPECT_EQ(0, store()->getOpenTradesSize(true));

  ASSERT_TRUE(m_env->child().setOffer(sym(), 1.1010, 1.1012));
  // Both prices set, so this pass fills the order and one trade is open.
  demo()->onTableListener();
  EXPECT_NE("", tradeOf());
  EXPECT_EQ(1, store()->getOpenTradesSize(true));
}

// ---- Stops and limits ----

TEST_F(Order2DemoTest, StopLimitAndStepChanges) {
  m_env->start();
  ASSERT_TRUE(m_env->child().setOffer(sym(), 1.1010, 1.1012));
  const std::string id = m_env->openTrade(DemoTestEnv::order(sym(), "B", 1, 1.05, 1, 1.15));
  ASSERT_NE("", id);

  struct Step {
    const char* name;
    int (*apply)(COrder2Demo*, const std::string&);
    double stop;
    double limit;
    double step;
  };
  // The steps run in order on the same trade and each expectation carries what earlier steps set:
  // a stop of 0 keeps the 1.05 from the open, and changeStopLoss and changeTakeProfit keep the
  // step 2 set just before. Reordering the steps changes the expected values.
  const Step steps[] = {
      {"changeTradeSL with stop 0 moves limit and step only",
       [](COrder2Demo* d, const std::string& t) { return d->changeTradeSL(t, 0, 1.2, 7); }, 1.05,
       1.2, 7},
      {"changeTradeSL sets both", 
       [](COrder2Demo* d, const std::string& t) { return d->changeTradeSL(t, 1.06, 1.21, 2); },
       1.06, 1.21, 2},
      {"changeStopLoss", [](COrder2Demo* d, const std::string& t) { return d->changeStopLoss(t, 1.07); },
       1.07, 1.21, 2},
      {"changeTakeProfit",
       [](COrder2Demo* d, const std::string& t) { return d->changeTakeProfit(t, 1.22); }, 1.07, 1.22,
       2},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    EXPECT_EQ(0, s.apply(demo(), id));
    CTblTrade* trade = open(id);
    ASSERT_NE(nullptr, trade);
    EXPECT_DOUBLE_EQ(s.stop, trade->getStop());
    EXPECT_DOUBLE_EQ(s.limit, trade->getLimit());
    EXPECT_DOUBLE_EQ(s.step, trade->getUntTrlMove());
    trade->release();
  }

  // The three calls run while the array is built, in order, before any of their results is
  // checked.
  const struct {
    const char* prefix;
    int result;
  } unknown[] = {
      {"[changeTradeSL] ", demo()->changeTradeSL("nope", 1, 1, 1)},
      {"[openStopLossOrder] ", demo()->openStopLossOrder("nope", 1)},
      {"[openTakeProfitOrder] ", demo()->openTakeProfitOrder("nope", 1)},
  };
  for (const auto& u : unknown) {
    EXPECT_EQ(-1, u.result) << u.prefix;
    // Each failing call answers -1 and logs its own prefix with the unknown id exactly once.
    EXPECT_EQ(1, m_env->log().count(std::string(u.prefix) + "nope getOpenTradeById failed."));
  }
}

// ---- Closes ----

TEST_F(Order2DemoTest, CloseByIdWritesTheRowTheStoreAndTheBalance) {
  m_env->start("1", "1");
  ASSERT_TRUE(m_env->child().setOffer(sym(), 1.1010, 1.1012));
  const std::string id = m_env->openTrade(DemoTestEnv::order(sym(), "B"));
  ASSERT_NE("", id);
  demo()->onTableListener();  // revalued: PL -2
  // Revaluation alone leaves the balance at 10000; only a close books the PL.
  EXPECT_DOUBLE_EQ(10000, m_env->balance());

  EXPECT_EQ(0, demo()->closeTrade(id, 1000, 0.0, "", 0));
  EXPECT_EQ(nullptr, open(id));
  // The close books the trade's PL of -2: 10000 becomes 9998.
  EXPECT_NEAR(9998, m_env->balance(), 1e-6);

  CTblTrade* closed = store()->getClosedTradeById(id, true);
  ASSERT_NE(nullptr, closed);
  // A whole close records the trade's own id as its close order id.
  EXPECT_EQ(id, closed->getCloseOrderID());
  closed->release();
  // The instrument's last trade id now names the closed trade.
  EXPECT_EQ(id, store()->getLastTradeId(sym(), true));

  std::vector<CTblTrade*> rows = m_env->tradeRows();
  ASSERT_EQ(1u, rows.size());
  EXPECT_EQ(id, rows[0]->getCloseOrderID());
  EXPECT_DOUBLE_EQ(1.1010, rows[0]->getClose());
  EXPECT_NEAR(-2, rows[0]->getPL(), 1e-6);
  EXPECT_NEAR(-2, rows[0]->getGrossPL(), 1e-6);
  EXPECT_NE(0, rows[0]->getCloseTime());
  rows[0]->release();
  EXPECT_EQ(1, m_env->mails("Closed Trade "));

  // A second close finds nothing and changes nothing.
  EXPECT_EQ(-1, demo()->closeTrade(id, 1000, 0.0, "", 0));
  // The repeated close fails on the lookup of the open trade, and the balance and mail count stay
  // as after the first close.
  EXPECT_EQ(1, m_env->log().count("[closeTrade] " + id + " getOpenTrade failed."));
  EXPECT_NEAR(9998, m_env->balance(), 1e-6);
  EXPECT_EQ(1, m_env->mails("Closed Trade "));
}

// A close by id closes exactly what it asks: a part stays open under the trade's id and the
// closed part becomes a closed trade of its own id and row; the trade's whole units close it
// all; anything else is refused and changes nothing.
TEST_F(Order2DemoTest, CloseByIdClosesExactlyTheAmountAsked) {
  struct Case {
    const char* name;
    double held;
    int amount;
    int result;
    double left;    // the amount still open under the trade's id, 0 when closed whole
    double closed;  // the amount of the closed record, 0 when nothing closed
  };
  // A close asks for whole units only (an int), so 1000 of 1000.5 closes the trade with its
  // fraction. More than held, 0 and a negative amount are refused and logged as "cannot close 1500
  // of 1000.", "cannot close 0 of 1000." and "cannot close -400 of 1000.".
  const Case cases[] = {
      {"part", 1000, 400, 0, 600, 400},
      {"all", 1000, 1000, 0, 0, 1000},
      {"whole units of a trade with a fraction", 1000.5, 1000, 0, 0, 1000.5},
      {"more than held", 1000, 1500, -1, 1000, 0},
      {"zero", 1000, 0, -1, 1000, 0},
      {"negative", 1000, -400, -1, 1000, 0},
  };
  m_env->start("1", "1");
  ASSERT_TRUE(m_env->child().setOffer(sym(), 1.1010, 1.1012));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CTblOrder request = DemoTestEnv::order(sym(), "B");
    request.setAmount(c.held);
    const std::string id = m_env->openTrade(request);
    ASSERT_NE("", id);
    CTblTrade* opened = open(id);
    ASSERT_NE(nullptr, opened);
    const std::string orderId = opened->getOpenOrderID();
    opened->release();
    demo()->onTableListener();  // revalued: PL -2
    // Read after the revaluation, so a close can be compared against what it alone changes.
    const double balance = m_env->balance();
    const int closedBefore = store()->getClosedTradesSize(true);
    const int mailsBefore = m_env->mails("Closed Trade ");

    EXPECT_EQ(c.result, demo()->closeTrade(id, c.amount, 0.0, "", 0));
    CTblTrade* rest = open(id);
    EXPECT_EQ(c.left > 0, rest != nullptr);
    if (rest != nullptr) {
      EXPECT_DOUBLE_EQ(c.left, rest->getAmount());
      rest->release();
    }
    // Every row of this trade shares its open order id: a part close leaves the open row and the
    // closed part's row, both carrying it.
    std::vector<CTblTrade*> rows = m_env->tradeRows(" AND `OpenOrderID` = " + quoted(orderId));
    std::string closedId;
    for (CTblTrade* row : rows) {
      if (row->getCloseOrderID().empty()) {
        EXPECT_EQ(id, row->getTradeID());
        EXPECT_DOUBLE_EQ(c.left, row->getAmount());
      } else {
        closedId = row->getTradeID();
        EXPECT_DOUBLE_EQ(c.closed, row->getAmount());
        EXPECT_DOUBLE_EQ(1.1010, row->getClose());
        EXPECT_DOUBLE_EQ(1.1012, row->getOpen());
        EXPECT_NEAR(-2, row->getPL(), 1e-6);
        EXPECT_NE(0, row->getCloseTime());
      }
      row->release();
    }
    // Rows expected: part gives 2, all gives 1, and a refusal leaves just the untouched open row.
    EXPECT_EQ((c.left > 0 ? 1u : 0u) + (c.closed > 0 ? 1u : 0u), rows.size());

    if (c.closed > 0) {
      // A part closes under an id of its own; the whole trade under its own.
      EXPECT_EQ(c.left > 0, closedId != id);
      CTblTrade* closed = store()->getClosedTradeById(closedId, true);
      ASSERT_NE(nullptr, closed);
      EXPECT_DOUBLE_EQ(c.closed, closed->getAmount());
      EXPECT_EQ(closedId, closed->getCloseOrderID());
      closed->release();
      EXPECT_EQ(closedBefore + 1, store()->getClosedTradesSize(true));
      EXPECT_EQ(closedId, store()->getLastTradeId(sym(), true));
      // Each closed record carries a PL of -2 whatever its amount, so the balance falls by 2 in
      // every closing case.
      EXPECT_NEAR(balance - 2, m_env->balance(), 1e-6);
      EXPECT_EQ(mailsBefore + 1, m_env->mails("Closed Trade "));
    } else {
      EXPECT_EQ(1, m_env->log().count("[closeTrade] " + id + " cannot close " +
                                      std::to_string(c.amount) + " of 1000."));
      EXPECT_EQ(closedBefore, store()->getClosedTradesSize(true));
      EXPECT_DOUBLE_EQ(balance, m_env->balance());
      EXPECT_EQ(mailsBefore, m_env->mails("Closed Trade "));
    }
  }
}

// Amounts at and beyond the int range: a close in full closes all of it, and a part close
// leaves exactly the difference open.
TEST_F(Order2DemoTest, AmountsBeyondAnIntCloseExactly) {
  struct Case {
    const char* name;
    double held;
    bool byInstrument;  // a close by instrument, else by id with amount
    int amount;
    double left;    // still open under the trade's id, 0 when closed whole
    double closed;  // the amount of the closed record
  };
  // The by-id cases close at most 2147483647, the int maximum: of 2^31 that leaves 1 open; of 1e15
  // it leaves 1e15 - 2147483647; of 2147483647.5 it closes the whole trade, fraction included.
  const Case cases[] = {
      {"by instrument, 1e15", 1e15, true, 0, 0, 1e15},
      {"by instrument, 2^31", 2147483648.0, true, 0, 0, 2147483648.0},
      {"by instrument, beyond an int with a fraction", 4294967296.5, true, 0, 0, 4294967296.5},
      {"by id, int max of 2^31", 2147483648.0, false, 2147483647, 1, 2147483647},
      {"by id, int max of 1e15", 1e15, false, 2147483647, 1e15 - 2147483647.0, 2147483647},
      {"by id, int max of int max and a half", 2147483647.5, false, 2147483647, 0,
       2147483647.5},
  };
  m_env->start("1", "1");
  ASSERT_TRUE(m_env->child().setOffer(sym(0), 1.1010, 1.1012));
  ASSERT_TRUE(m_env->child().setOffer(sym(1), 1.1010, 1.1012));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Closes by instrument take every open buy of theirs: they keep to an instrument of their own.
    const std::string& instrument = sym(c.byInstrument ? 1 : 0);
    CTblOrder request = DemoTestEnv::order(instrument, "B");
    request.setAmount(c.held);
    const std::string id = m_env->openTrade(request);
    ASSERT_NE("", id);
    CTblTrade* opened = open(id);
    ASSERT_NE(nullptr, opened);
    // Compared exactly: the amount must come back without losing a unit, even at 1e15.
    EXPECT_EQ(c.held, opened->getAmount());
    const std::string orderId = opened->getOpenOrderID();
    opened->release();
    demo()->onTableListener();
    const int closedBefore = store()->getClosedTradesSize(true);

    if (c.byInstrument) {
      EXPECT_EQ(0, demo()->CloseTradesByInstr(instrument, true, 0.0, "", 0));
    } else {
      EXPECT_EQ(0, demo()->closeTrade(id, c.amount, 0.0, "", 0));
    }
    // Counted over the whole log, so no case so far may have been refused.
    EXPECT_EQ(0, m_env->log().count("cannot close"));
    CTblTrade* rest = open(id);
    EXPECT_EQ(c.left > 0, rest != nullptr);
    if (rest != nullptr) {
      EXPECT_EQ(c.left, rest->getAmount());
      rest->release();
    }
    EXPECT_EQ(closedBefore + 1, store()->getClosedTradesSize(true));
    std::vector<CTblTrade*> rows = m_env->tradeRows(" AND `OpenOrderID` = " + quoted(orderId));
    EXPECT_EQ(c.left > 0 ? 2u : 1u, rows.size());
    for (CTblTrade* row : rows) {
      // The row still open holds what was left and the closed row what was closed.
      EXPECT_EQ(row->getCloseOrderID().empty() ? c.left : c.closed, row->getAmount())
          << row->getTradeID();
      row->release();
    }
  }
}

// What is left of a part close closes in full by a later close of its amount.
TEST_F(Order2DemoTest, PartClosesAddUp) {
  m_env->start();
  ASSERT_TRUE(m_env->child().setOffer(sym(), 1.1010, 1.1012));
  const std::string id = m_env->openTrade(DemoTestEnv::order(sym(), "B"));
  demo()->onTableListener();
  // The first close leaves 600 open under the trade's id; the second asks exactly those 600 and
  // closes the rest in full.
  EXPECT_EQ(0, demo()->closeTrade(id, 400, 0.0, "", 0));
  EXPECT_EQ(0, demo()->closeTrade(id, 600, 0.0, "", 0));
  EXPECT_EQ(nullptr, open(id));
  std::vector<CTblTrade*> rows = m_env->tradeRows();
  ASSERT_EQ(2u, rows.size());
  double amounts = 0;
  for (CTblTrade* row : rows) {
    EXPECT_NE("", row->getCloseOrderID()) << row->getTradeID();
    amounts += row->getAmount();
    row->release();
  }
  // The two closed rows together hold the 1000 that was opened.
  EXPECT_DOUBLE_EQ(1000, amounts);
  EXPECT_EQ(2, store()->getClosedTradesSize(true));
}

// A copy taken before another close removed the trade: whoever removes it closes it.
TEST_F(Order2DemoTest, CloseOfACopyOfAClosedTradeChangesNothing) {
  m_env->start("1", "1");
  ASSERT_TRUE(m_env->child().setOffer(sym(), 1.1010, 1.1012));
  const std::string id = m_env->openTrade(DemoTestEnv::order(sym(), "B"));
  // This copy is taken while the trade is open and is still held after the close below removes it.
  CTblTrade* stale = open(id);
  ASSERT_NE(nullptr, stale);
  CTblOffer* offer = store()->getOffer(sym(), true, true);
  ASSERT_NE(nullptr, offer);
  EXPECT_EQ(0, demo()->closeTrade(id, 1000, 0.0, "", 0));
  // Emptied so that the check at the end sees only messages from the second close.
  m_env->drainQueue();

  // Closing the stale copy answers -1 and changes nothing: the balance stays 9998, no second mail,
  // no second closed record and no queued message.
  EXPECT_EQ(-1, demo()->closeTrade(stale, offer, true));
  EXPECT_NEAR(9998, m_env->balance(), 1e-6);
  EXPECT_EQ(1, m_env->mails("Closed Trade "));
  EXPECT_EQ(1, store()->getClosedTradesSize(true));
  EXPECT_TRUE(m_env->drainQueue().empty());
  stale->release();
  offer->release();
}

TEST_F(Order2DemoTest, CloseMailOnlyWhenConfigured) {
  // With the second flag "0" the close below sends no mail.
  m_env->start("1", "0");
  ASSERT_TRUE(m_env->child().setOffer(sym(), 1.1010, 1.1012));
  const std::string id = m_env->openTrade(DemoTestEnv::order(sym(), "B"));
  EXPECT_EQ(0, demo()->closeTrade(id, 1000, 0.0, "", 0));
  EXPECT_EQ(0, m_env->mails("Closed Trade "));
}

TEST_F(Order2DemoTest, CloseTradesByInstrumentClosesOneSide) {
  m_env->start();
  ASSERT_TRUE(m_env->child().setOffer(sym(0), 1.1010, 1.1012));
  ASSERT_TRUE(m_env->child().setOffer(sym(1), 1.3010, 1.3012));
  const std::string buy0 = m_env->openTrade(DemoTestEnv::order(sym(0), "B"));
  const std::string buy1 = m_env->openTrade(DemoTestEnv::order(sym(1), "B"));
  const std::string sell0 = m_env->openTrade(DemoTestEnv::order(sym(0), "S"));

  // An empty instrument with true closes the buys of every instrument, here buy0 and buy1, and
  // leaves sell0 open.
  EXPECT_EQ(0, demo()->CloseTradesByInstr("", true, 0.0, "", 0));
  std::vector<std::string> left;
  store()->getOpenTradeIdList(left, true);
  EXPECT_EQ(std::vector<std::string>{sell0}, left);
  EXPECT_EQ(2, store()->getClosedTradesSize(true));

  // sym(1) has no open sell, so this close leaves the one open trade alone.
  EXPECT_EQ(0, demo()->CloseTradesByInstr(sym(1), false, 0.0, "", 0));
  EXPECT_EQ(1, store()->getOpenTradesSize(true));
  // false picks the sells: sell0 on sym(0) closes and nothing stays open.
  EXPECT_EQ(0, demo()->CloseTradesByInstr(sym(0), false, 0.0, "", 0));
  EXPECT_EQ(0, store()->getOpenTradesSize(true));
}

TEST_F(Order2DemoTest, CloseOfAnUnknownTrade) {
  m_env->start();
  // An id the store never had answers -1 and logs the failed lookup once.
  EXPECT_EQ(-1, demo()->closeTrade("21099999", 1, 0.0, "", 0));
  EXPECT_EQ(1, m_env->log().count("[closeTrade] 21099999 getOpenTrade failed."));
}

// ---- Answers without work ----

TEST_F(Order2DemoTest, OperationsWithoutWork) {
  m_env->start();
  CTblOrder entry = DemoTestEnv::order(sym(), "B");
  // Entry orders are not opened: the call answers an empty id, and their change and delete calls
  // answer 0.
  EXPECT_EQ("", demo()->openEntryOrder(entry));
  EXPECT_EQ(0, demo()->changeEntryOrder(entry));
  EXPECT_EQ(0, demo()->deleteEntryOrder("1"));
  EXPECT_EQ(0, demo()->deleteEntryOrderSL("1", 0));
  EXPECT_EQ(0, demo()->deleteTradeSL("1", 0));
  EXPECT_EQ(0, demo()->fwdStdTime());
  std::vector<std::string> cols = {"a", "b", "c"};
  // Handed three column names, the call answers 3; with the same vector getTablesID answers 0.
  EXPECT_EQ(3, demo()->getTableColsID("Trade", cols));
  EXPECT_EQ(0, demo()->getTablesID(cols));
  EXPECT_EQ(1, demo()->getBaseUnitSize(sym()));
  EXPECT_EQ(m_env->accountId(), demo()->getLoginId());
  EXPECT_EQ(m_env->accountId(), demo()->getActiveAccountId());
  EXPECT_EQ(nullptr, demo()->settlePosition(nullptr));
  EXPECT_TRUE(demo()->isLoggedIn());
  // closeCore logs out: isLoggedIn turns false and the logout line is logged once.
  EXPECT_EQ(0, demo()->closeCore());
  EXPECT_FALSE(demo()->isLoggedIn());
  EXPECT_EQ(1, m_env->log().count("[logout] Logout succeeded."));
}

}  // namespace
