// The plugin connector's start, loading of trade data and operations, end to end through the
// plugin host and the test plugin into the store and the test database. Starts that need a
// host without the test plugin run in a child process: the host is one per process.
#include "core/connectors/order2plugin.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/connectors/tests/order2plugin_rig.h"
#include "core/connectors/tests/week_edge_trades.h"
#include "core/records/tbl_account.h"
#include "core/records/tbl_offer.h"
#include "core/records/tbl_order.h"
#include "core/records/tbl_price_bar.h"
#include "core/records/tbl_trade.h"

namespace {

using plugin_test::PluginRig;
using plugin_test::RigOptions;
using plugin_test::control;
using plugin_test::plainAccount;
using plugin_test::plainPrice;
using plugin_test::plainTrade;

// The calls of one operation the test plugin received.
std::vector<TestPluginCall> callsOf(const std::string& op) {
  // Keeps the calls in the order control()->calls() lists them. That is why calls[0] below is the
  // first call of that op since the last reset.
  std::vector<TestPluginCall> out;
  for (const TestPluginCall& c : control()->calls()) {
    if (c.op == op) out.push_back(c);
  }
  return out;
}

// attrs goes in verbatim after "lib ", so lib("", p) gives "<lib >p</lib>", an element with no
// load attribute at all.
std::string lib(const std::string& attrs, const std::string& path) {
  return "<lib " + attrs + ">" + path + "</lib>";
}

// ---- Start ----

// In a fresh process: initCore's result and, when given, a log text it must have written.
void childStart(bool element, const std::string& plugins, int expected, const std::string& logText) {
  RigOptions options;
  options.pluginElement = element;
  options.plugins = plugins;
  // Turns off the test plugin and the database, as the file's opening comment requires of these
  // starts, so the host sees only the plugins text given here.
  options.testPlugin = false;
  options.database = false;
  int result = 0;
  bool logged = true;
  {
    PluginRig rig("o2p-start", options);
    result = rig.connector->initCore();
    // An empty logText skips the check. Otherwise a text logged twice fails just as a missing one
    // does.
    logged = logText.empty() || rig.log().count(logText) == 1;
  }
  if (result != expected || !logged) {
    std::fprintf(stderr, "initCore %d, log %s\n", result, logged ? "found" : "missing");
    std::exit(1);
  }
  std::exit(0);
}

class Order2PluginChildTest : public ::testing::Test {
 protected:
  // With the threadsafe style, gtest re-runs the test binary for each death test instead of
  // forking this process, so every child starts with a fresh process and a fresh plugin host.
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(Order2PluginChildTest, StartWithoutAUsablePluginAnswersMinusOne) {
  const std::string missing = "/nonexistent/libNoPlugin.so";
  // Each case gives initCore nothing it can load. For the missing library, the log must name the
  // path with a space before it.
  struct Case {
    const char* what;
    bool element;
    std::string plugins;
    std::string logText;
  } cases[] = {
      {"no plugin element", false, "", ""},
      {"no load of exactly 1", true,
       lib("load=\"0\"", QUILLMAR_TEST_PLUGIN) + lib("load=\"yes\"", QUILLMAR_TEST_PLUGIN) +
           lib("load=\"11\"", QUILLMAR_TEST_PLUGIN) + lib("", QUILLMAR_TEST_PLUGIN),
       ""},
      {"missing library", true, lib("load=\"1\"", missing), " " + missing},
      {"library without a plugin", true, lib("load=\"1\"", QUILLMAR_EMPTY_PLUGIN), ""},
  };
  // Each case runs in its own child. The parent checks only that the exit code is 0, which
  // childStart gives only when initCore answered -1 and the log matched.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EXIT(childStart(c.element, c.plugins, -1, c.logText), ::testing::ExitedWithCode(0), "");
  }
}

TEST(Order2Plugin, StartTakesTheFirstPluginWithLoadOneAndItsSettings) {
  const std::string plugin = QUILLMAR_TEST_PLUGIN;
  // For "first of two", the load="0" entry is skipped and the first load="1" entry wins, even
  // though a second one follows. Its diffperiodinterval "12abc" is expected to read as 12. An
  // interval of "x" is expected to read as 0.
  struct Case {
    const char* what;
    std::string plugins;
    long initAnswer;
    int result;
    std::string configFile;  // relative to the base folder
    int interval;
  } cases[] = {
      {"first of two", lib("load=\"0\" config=\"zero.ini\"", plugin) +
                           lib("load=\"1\" config=\"first.ini\" diffperiodinterval=\"12abc\"", plugin) +
                           lib("load=\"1\" config=\"second.ini\" diffperiodinterval=\"4\"", plugin),
       0, 0, "first.ini", 12},
      {"init answer", lib("load=\"1\" config=\"b.ini\" diffperiodinterval=\"x\"", plugin), 7, 7,
       "b.ini", 0},
      {"empty config", lib("load=\"1\" config=\"\"", plugin), 0, 0, "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RigOptions options;
    options.plugins = c.plugins;
    options.database = false;
    PluginRig rig("o2p-start-in", options);
    // The value set here is what initCore is expected to return, as the "init answer" case shows
    // with 7.
    control()->setAnswer("init", c.initAnswer);
    EXPECT_EQ(c.result, rig.connector->initCore());
    std::vector<TestPluginCall> init = callsOf("init");
    ASSERT_EQ(1u, init.size());
    // The config path reaches the plugin as the rig's base folder with the relative name appended.
    // An empty config therefore sends the folder alone.
    EXPECT_EQ(rig.dir().dir() + c.configFile, init[0].text1);
    EXPECT_EQ(c.interval, rig.connector->getDiffPeriodInterval());
    // None of these starts may log an error, including the one whose interval text has trailing
    // letters.
    EXPECT_EQ(0, rig.log().count("[ERROR]"));
  }
}

// ---- Loading trade data ----

TEST(Order2Plugin, LoadFillsAccountOffersAndTrades) {
  // The clock is pinned to week_edge::kNow, which is given in seconds and turned into microseconds
  // here. Which closed trades count as this week's is decided against that time.
  FixedClock clock(static_cast<int64_t>(week_edge::kNow) * 1000000);
  PluginRig rig("o2p-load");
  const std::string known = rig.id("K"), valued = rig.id("V"), bare = rig.id("B");
  TblPrice eur = plainPrice("5", "EUR/USD", 1.2, 1.2002, 1600000100, 0);
  TblPrice odd = plainPrice("77", "ODD/XYZ", 3.0, 3.1, 1600000050, 0);
  TblPrice nameless = plainPrice("99", "", 1.0, 1.1, 1600000060, 0);
  // The nameless price sits between the two others, so refusing it must not stop the price after
  // it from loading.
  control()->prices = {eur, nameless, odd};
  TblTrade knownTrade = plainTrade(known, rig.accountId, "EUR/USD");
  // This trade has neither account nor instrument. The OfferID set below is expected to give it
  // EUR/USD, from the price with id "5".
  TblTrade valuedTrade = plainTrade(valued, "", "");
  std::snprintf(valuedTrade.OfferID, sizeof(valuedTrade.OfferID), "5");  // instrument from the id
  TblTrade bareTrade = plainTrade(bare, rig.accountId, "NOO/FFR");
  control()->openedTrades = {knownTrade, valuedTrade, bareTrade};
  // The closed record reuses the valued id with Open 0. The check on getOpen later expects 1.1,
  // taken from the open trade already stored.
  TblTrade closed = plainTrade(valued, rig.accountId, "EUR/USD");
  closed.Open = 0;
  closed.Close = 1.25;
  closed.CloseTime = week_edge::kNow - 600;  // this week's: the store keeps it
  control()->closedTrades = {closed};
  // The known trade's row says Stop 1.05; the plugin's record has none.
  rig.run("DELETE FROM `Trade` WHERE TradeID = '" + known + "'");
  CTblTrade row(knownTrade);
  row.setStop(1.05);
  row.setLoginId(rig.loginId.c_str());
  rig.run(row.getInsSql());

  ASSERT_EQ(0, rig.connector->initCore());
  ASSERT_EQ(0, rig.connector->login());
  // The total matches one account, the three prices handed over, three opened trades and one
  // closed trade.
  EXPECT_EQ(1 + 3 + 3 + 1, rig.connector->loadTradeData());

  CFxData& data = *rig.data;
  EXPECT_EQ(rig.accountId, data.getActiveAccountId());
  CTblAccount* account = data.getAccount(rig.accountId.c_str(), true, true);
  ASSERT_NE(account, nullptr);
  EXPECT_EQ(rig.loginId, account->getLoginId());
  account->release();
  EXPECT_EQ("EUR/USD", data.getOfferInstrument("5"));
  EXPECT_EQ("ODD/XYZ", data.getOfferInstrument("77"));
  EXPECT_EQ(2, data.getOffersSize(true));  // the one without instrument is refused, not leaked
  EXPECT_EQ("", data.getOfferInstrument("99"));
  EXPECT_DOUBLE_EQ(0.0001, data.getOfferPointSize("EUR/USD", true));
  EXPECT_DOUBLE_EQ(1.0, data.getOfferPointSize("ODD/XYZ", true));
  // The last offer time is 1600000100, the largest time among the stored prices (100 beats
  // ODD/XYZ's 50). The refused nameless price had 60.
  EXPECT_EQ(1600000100, data.getLastOfferTime());

  std::unique_ptr<CTblTrade> k(data.getOpenTradeById(known, true));
  ASSERT_NE(k, nullptr);
  EXPECT_DOUBLE_EQ(1.05, k->getStop());
  EXPECT_EQ(1, k->getStatusKbn());
  std::unique_ptr<CTblTrade> v(data.getOpenTradeById(valued, true));
  ASSERT_NE(v, nullptr);
  EXPECT_EQ("EUR/USD", v->getInstrument());
  EXPECT_EQ(rig.accountId, v->getAccountID());
  // The valued trade's instrument, EUR/USD, has a stored price, so its P/L is expected to be
  // computed and not left at DBL_MAX.
  EXPECT_NE(DBL_MAX, v->getPL());
  std::unique_ptr<CTblTrade> b(data.getOpenTradeById(bare, true));
  ASSERT_NE(b, nullptr);
  // No price exists for NOO/FFR, so the bare trade keeps DBL_MAX as its P/L.
  EXPECT_EQ(DBL_MAX, b->getPL());

  std::unique_ptr<CTblTrade> c(data.getClosedTradeById(valued, true));
  ASSERT_NE(c, nullptr);
  EXPECT_DOUBLE_EQ(1.1, c->getOpen());  // from the stored open trade
  EXPECT_EQ(valued, data.getLastTradeId("EUR/USD", true));
  // Removes the row this test inserted, since the test database outlives the rig.
  rig.run("DELETE FROM `Trade` WHERE TradeID = '" + known + "'");
}

// Closed trades of the week before are reconciled too (a row left open closes, a trade without
// a row gets one), while the store keeps only this week's.
TEST(Order2Plugin, LoadReconcilesClosedTradesOfAnyDate) {
  FixedClock clock(static_cast<int64_t>(week_edge::kNow) * 1000000);
  PluginRig rig("o2p-week");
  // Cleared so that only the week_edge cases are offered as closed trades.
  control()->closedTrades.clear();
  for (const auto& c : week_edge::kCases) {
    TblTrade closed = plainTrade(rig.id(c.id), rig.accountId, "EUR/USD");
    closed.Close = 1.25;
    closed.CloseTime = c.closeTime;
    control()->closedTrades.push_back(closed);
    // Only cases marked openRow get an open row in the table first. The rest start with no row at
    // all.
    if (!c.openRow) continue;
    CTblTrade row(plainTrade(rig.id(c.id), rig.accountId, "EUR/USD"));
    row.setLoginId(rig.loginId.c_str());
    rig.run(row.getInsSql());
  }
  ASSERT_EQ(0, rig.connector->initCore());
  ASSERT_EQ(0, rig.connector->login());
  ASSERT_GE(rig.connector->loadTradeData(), 1);

  for (const auto& c : week_edge::kCases) {
    SCOPED_TRACE(c.id);
    const std::string id = rig.id(c.id);
    // Every case, this week's or not, must end with a closed row at its own close time and a close
    // of 1.25.
    week_edge::expectClosedRow(rig.data->getWriteQueue(), rig.mysql.get(),
                               rig.accountId, id, c.closeTime, 1.25);
    std::unique_ptr<CTblTrade> kept(rig.data->getClosedTradeById(id, true));
    // The store, unlike the table, keeps the closed trade only for cases marked thisWeek.
    EXPECT_EQ(c.thisWeek, kept != nullptr);
  }
  // The reconciling reports once for the whole load, not once per trade.
  EXPECT_EQ(1, rig.log().count(week_edge::kReconciled));
  rig.run("DELETE FROM `Trade` WHERE `AccountID`='" + rig.accountId + "'");
}

// What the broker changed since the last poll, with no event raised for it: the stop asks the
// plugin once more, so the close reaches the trade's row and a partial close the stored trade.
TEST(Order2Plugin, TheStopBooksWhatTheBrokerChangedSinceTheLastPoll) {
  FixedClock clock(static_cast<int64_t>(week_edge::kNow) * 1000000);
  PluginRig rig("o2p-stop-refresh");
  const std::string closedId = rig.id("C"), partId = rig.id("P"), keptId = rig.id("K");
  TblTrade closedTrade = plainTrade(closedId, rig.accountId, "EUR/USD");
  TblTrade partTrade = plainTrade(partId, rig.accountId, "EUR/USD");
  TblTrade keptTrade = plainTrade(keptId, rig.accountId, "EUR/USD");
  control()->openedTrades = {closedTrade, partTrade, keptTrade};
  // Each trade must have an open row, meaning an empty CloseOrderID, before the broker changes
  // anything.
  ASSERT_NO_FATAL_FAILURE(rig.start(false));
  for (const std::string& id : {closedId, partId, keptId}) {
    ASSERT_EQ(1u, rig.countRows("Trade", "`TradeID`='" + id + "' AND `CloseOrderID`=''"));
  }

  // The broker closes one trade and 400 of another while nothing polls.
  partTrade.Amount = 600;
  control()->openedTrades = {partTrade, keptTrade};
  closedTrade.Close = 1.25;
  closedTrade.CloseTime = week_edge::kNow - 60;
  control()->closedTrades = {closedTrade};
  // Setting the exit signal and handling the remaining events is the stop path, and it must ask
  // the plugin again without any event being raised.
  vwin::SetEvent(rig.data->getExitSignal());
  rig.connector->handleRemainingEvents();

  week_edge::expectClosedRow(rig.data->getWriteQueue(), rig.mysql.get(),
                             rig.accountId, closedId, week_edge::kNow - 60,
                             1.25);
  std::unique_ptr<CTblTrade> gone(rig.data->getOpenTradeById(closedId, true));
  // The closed trade leaves the store's open trades.
  EXPECT_EQ(nullptr, gone);
  std::unique_ptr<CTblTrade> part(rig.data->getOpenTradeById(partId, true));
  ASSERT_NE(nullptr, part);
  EXPECT_DOUBLE_EQ(600, part->getAmount());
  std::unique_ptr<CTblTrade> kept(rig.data->getOpenTradeById(keptId, true));
  ASSERT_NE(nullptr, kept);
  EXPECT_DOUBLE_EQ(1000, kept->getAmount());
  // The untouched trade's row stays open, so the stop closes only what the broker closed.
  EXPECT_EQ(1u, rig.countRows("Trade", "`TradeID`='" + keptId + "' AND `CloseOrderID`=''"));
  EXPECT_TRUE(rig.log().lines("[ERROR]").empty());
  // Drains before the cleanup runs, so no queued write can bring a deleted row back.
  rig.drain();
  rig.run("DELETE FROM `Trade` WHERE `AccountID`='" + rig.accountId + "'");
}

// The broker's clock becomes the standard time only within a day of ours; past that it is
// refused with one warning, so a broker answering the year 2100 never has the engine walk
// its history up to there.
TEST(Order2Plugin, ServerTimeMoreThanADayFromTheLocalClockIsNotTaken) {
  const long now = 1609934400;  // 2021-01-06 12:00 UTC
  FixedClock clock(static_cast<int64_t>(now) * 1000000);
  struct Case {
    const char* what;
    long serverTime;
    // A refused time leaves the standard time at 0 and makes getServerTime answer -1. A server
    // time of 0 gives 0 for both, with no warning.
    long taken;  // the standard time after the load, and what getServerTime answers
    long answered;
  } cases[] = {
      {"now", now, now, now},
      {"23 hours ahead", now + 23 * 3600, now + 23 * 3600, now + 23 * 3600},
      {"23 hours behind", now - 23 * 3600, now - 23 * 3600, now - 23 * 3600},
      {"25 hours ahead", now + 25 * 3600, 0, -1},
      {"25 hours behind", now - 25 * 3600, 0, -1},
      {"the year 2100", 4102444800, 0, -1},
      {"no time", 0, 0, 0},
  };
  // 25 hours is 90000 s, more than the 86400 s in a day, so those cases are refused; 23 hours,
  // 82800 s, is taken.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PluginRig rig("o2p-time");
    control()->setAnswer("getServerTime", c.serverTime);
    ASSERT_EQ(0, rig.connector->initCore());
    ASSERT_EQ(0, rig.connector->login());
    ASSERT_GE(rig.connector->loadTradeData(), 1);
    EXPECT_EQ(c.taken, rig.connector->getStdTime());
    EXPECT_EQ(c.answered, rig.connector->getServerTime(false));
    // The warning appears exactly once, and only for the refused cases.
    EXPECT_EQ(c.answered == -1 ? 1 : 0, rig.log().count("more than a day from the local clock"));
  }
}

// Each block uses a fresh rig, so one step's failure answer does not carry over into the next
// block.
TEST(Order2Plugin, LoadStopsOnAFailedStep) {
  {
    PluginRig rig("o2p-load-fail");
    // When the price step fails, the load returns 0 and never asks for opened trades.
    control()->setAnswer("getPrice", -1);
    ASSERT_EQ(0, rig.connector->initCore());
    EXPECT_EQ(0, rig.connector->loadTradeData());
    EXPECT_TRUE(callsOf("getOpenedTrades").empty());
  }
  {
    PluginRig rig("o2p-load-fail");
    // When getAccount fails, getAccountInfo returns 0 and no account reaches the store.
    control()->setAnswer("getAccount", -1);
    ASSERT_EQ(0, rig.connector->initCore());
    EXPECT_EQ(0, rig.connector->getAccountInfo());
    EXPECT_EQ(0, rig.data->getAccountsSize(true));
  }
  {
    // A positive count with no list reads nothing.
    PluginRig rig("o2p-load-fail");
    control()->setAnswer("getOpenedTrades", 3);
    ASSERT_EQ(0, rig.connector->initCore());
    // The plugin's answer of 3 still counts toward the total, even though no opened trade is
    // stored.
    EXPECT_EQ(1 + 1 + 3 + 0, rig.connector->loadTradeData());
    EXPECT_EQ(0, rig.data->getOpenTradesSize(true));
  }
}

// ---- Orders and trades ----

// A connector whose closes of one trade fail, to see the others still tried.
class FailingClose : public COrder2Plugin {
 public:
  using COrder2Plugin::COrder2Plugin;
  // The id whose closes fail. Other ids go through to the real closeTrade.
  std::string failing;
  int closeTrade(std::string tradeId, double amount, double rate, std::string text,
                 int flag) override {
    // This returns before the base call, so the plugin records no closeTrade call for this id.
    if (tradeId == failing) return -1;
    return COrder2Plugin::closeTrade(tradeId, amount, rate, text, flag);
  }
};

class Order2PluginOrders : public ::testing::Test {
 protected:
  // The order carries no account or offer id, so the connector must fill both itself. The account
  // check on text2 relies on this.
  CTblOrder marketOrder() {
    CTblOrder order;
    order.setInstrument("EUR/USD");
    order.setBS("B");
    order.setAmount(1000);
    order.setStop(1.1);
    order.setLimit(1.3);
    return order;
  }
};

TEST_F(Order2PluginOrders, MarketOrderSendsTheRequestAndReturnsTheOrderId) {
  PluginRig rig("o2p-order");
  // Starts the rig but does not load trades, so the orders tests begin with an empty log.
  rig.start(false);
  control()->setOrderId("ORD-77");
  CTblOrder order = marketOrder();
  EXPECT_EQ("ORD-77", rig.connector->openMarketOrder(order, "", 0));
  std::vector<TestPluginCall> calls = callsOf("openMarketOrder");
  ASSERT_EQ(1u, calls.size());
  EXPECT_EQ("EUR/USD", calls[0].text1);
  EXPECT_EQ(rig.accountId, calls[0].text2);
  // The amount reaches the plugin as a double, in the call's real field.
  EXPECT_DOUBLE_EQ(1000.0, calls[0].real);

  // Any plugin answer other than 0, here 3, makes openMarketOrder return an empty id.
  control()->setAnswer("openMarketOrder", 3);
  EXPECT_EQ("", rig.connector->openMarketOrder(order, "", 0));
}

// The order and trade events are raised while openMarketOrder is inside the plugin. They must not
// reach the store until the next onResponse.
TEST_F(Order2PluginOrders, EventsRaisedInsideAnOrderReachTheStoreOnTheNextPass) {
  PluginRig rig("o2p-order-inline");
  rig.start(false);
  const std::string orderId = rig.id("OI"), tradeId = rig.id("TI");
  auto order = plugin_test::event(TestPluginEvent::ORDER, TABLE_STATUS_NEW);
  order->order = plugin_test::plainOrder(orderId, rig.accountId, "EUR/USD");
  auto trade = plugin_test::event(TestPluginEvent::OPENED_TRADE, TABLE_STATUS_NEW);
  trade->trade = plainTrade(tradeId, rig.accountId, "EUR/USD");
  control()->raiseInOrder(std::move(order));
  control()->raiseInOrder(std::move(trade));
  control()->setOrderId(orderId.c_str());
  CTblOrder request = marketOrder();
  EXPECT_EQ(orderId, rig.connector->openMarketOrder(request, "", 0));
  // Nothing is applied during the order call itself.
  EXPECT_EQ(nullptr, rig.data->getOrderById(orderId, true));
  EXPECT_EQ(nullptr, rig.data->getOpenTradeById(tradeId, true));
  rig.connector->onResponse();
  std::unique_ptr<CTblOrder> stored(rig.data->getOrderById(orderId, true));
  EXPECT_NE(stored, nullptr);
  std::unique_ptr<CTblTrade> storedTrade(rig.data->getOpenTradeById(tradeId, true));
  EXPECT_NE(storedTrade, nullptr);
  // Removes the rows that onResponse wrote for the new order and trade.
  rig.run("DELETE FROM `Order` WHERE OrderID = '" + orderId + "'");
  rig.run("DELETE FROM `Trade` WHERE TradeID = '" + tradeId + "'");
}

TEST_F(Order2PluginOrders, OverlongIdsRefuseTheOrderWithoutCallingThePlugin) {
  for (bool longAccount : {true, false}) {
    SCOPED_TRACE(longAccount ? "account id" : "offer id");
    PluginRig rig("o2p-order-long");
    rig.start(false);
    // The plain records cannot carry such ids; the store can hold them.
    if (longAccount) {
      // 40 characters, which the plain records cannot carry.
      rig.data->setActiveAccountId(std::string(40, 'a').c_str());
    } else {
      CTblOffer* offer = rig.data->getOffer("EUR/USD", true, true);
      ASSERT_NE(offer, nullptr);
      // 20 characters, written back with updateOffer so the connector reads the long offer id when
      // it sends the order.
      offer->setOfferID(std::string(20, '9').c_str());
      rig.data->updateOffer("EUR/USD", offer, true);
    }
    control()->setOrderId("X");
    CTblOrder order = marketOrder();
    EXPECT_EQ("", rig.connector->openMarketOrder(order, "", 0));
    // The refusal happens before any plugin call, so the plugin records none.
    EXPECT_TRUE(callsOf("openMarketOrder").empty());
    EXPECT_EQ(1, rig.log().count("[Order2Plugin::openMarketOrder] account id or offer id too long"));
  }
}

TEST_F(Order2PluginOrders, TradeOperationsSendTheStoredTradeWithOneFieldChanged) {
  PluginRig rig("o2p-trade-ops");
  const std::string id = rig.id("T");
  control()->openedTrades = {plainTrade(id, rig.accountId, "EUR/USD")};
  rig.start(false);
  struct Case {
    const char* op;
    std::function<int(COrder2Plugin&, const std::string&)> call;
    double sent;
  } cases[] = {
      {"changeStopLoss", [](COrder2Plugin& c, const std::string& t) { return c.changeStopLoss(t, 1.05); }, 1.05},
      {"changeTakeProfit", [](COrder2Plugin& c, const std::string& t) { return c.changeTakeProfit(t, 1.35); }, 1.35},
      {"closeTrade", [](COrder2Plugin& c, const std::string& t) { return c.closeTrade(t, 1000, 9.9, "x", 3); }, 1000.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.op);
    // The same answer, 4, must come back from each operation for the known trade.
    control()->setAnswer(c.op, 4);
    EXPECT_EQ(4, c.call(*rig.connector, id));
    // An id not in the store returns -1 without reaching the plugin, which keeps the call count at
    // one.
    EXPECT_EQ(-1, c.call(*rig.connector, "unknown" + id));
    std::vector<TestPluginCall> calls = callsOf(c.op);
    ASSERT_EQ(1u, calls.size());
    EXPECT_EQ(id, calls[0].text1);
    // The instrument is taken from the stored trade, as the test's name says, since the caller
    // passes only the id.
    EXPECT_EQ("EUR/USD", calls[0].text2);
    EXPECT_DOUBLE_EQ(c.sent, calls[0].real);
  }
}

TEST_F(Order2PluginOrders, CloseTradesByInstrTriesEveryTradeAndCutsTheAmount) {
  PluginRig rig("o2p-close-all");
  // Replaces the rig's connector with FailingClose, built from the same config and data, before
  // start so that start uses it.
  delete rig.connector;
  FailingClose* connector = new FailingClose(rig.config.get(), rig.data.get());
  rig.connector = connector;
  const std::string a = rig.id("A"), b = rig.id("B"), c = rig.id("C"), other = rig.id("D");
  std::vector<TblTrade> trades = {plainTrade(a, rig.accountId, "EUR/USD"),
                                  plainTrade(b, rig.accountId, "EUR/USD"),
                                  plainTrade(c, rig.accountId, "EUR/USD"),
                                  plainTrade(other, rig.accountId, "USD/JPY")};
  // The fractional 1500.7 is expected to reach the plugin as 1500.0.
  trades[0].Amount = 1500.7;
  control()->openedTrades = trades;
  rig.start(false);

  EXPECT_EQ(0, connector->CloseTradesByInstr("EUR/USD", true, 0, "", 0));
  std::vector<TestPluginCall> calls = callsOf("closeTrade");
  // Only the three EUR/USD trades are closed. The USD/JPY trade is left alone.
  ASSERT_EQ(3u, calls.size());
  EXPECT_EQ(a, calls[0].text1);
  EXPECT_DOUBLE_EQ(1500.0, calls[0].real);

  // Clears the recorded calls, so the next count covers the second run only.
  control()->reset();
  connector->failing = b;
  // A single failure makes the whole call return -1, but the loop still tries c after b fails.
  EXPECT_EQ(-1, connector->CloseTradesByInstr("EUR/USD", true, 0, "", 0));
  calls = callsOf("closeTrade");
  ASSERT_EQ(2u, calls.size());
  EXPECT_EQ(a, calls[0].text1);
  EXPECT_EQ(c, calls[1].text1);
  // An instrument with no trades returns 0.
  EXPECT_EQ(0, connector->CloseTradesByInstr("GBP/USD", true, 0, "", 0));
}

// Amounts in the int range and beyond it reach the plugin as they are: a close by id, a close
// of part of the trade, and a close by instrument, which takes one side only.
TEST_F(Order2PluginOrders, ClosesSendEveryAmountWhole) {
  PluginRig rig("o2p-close-amounts");
  // 1, the largest int, one past it, and 2^40.
  const double amounts[] = {1, 2147483647.0, 2147483648.0, 1099511627776.0};
  std::vector<TblTrade> trades;
  std::vector<std::string> ids;
  for (double amount : amounts) {
    ids.push_back(rig.id(("A" + std::to_string(ids.size())).c_str()));
    trades.push_back(plainTrade(ids.back(), rig.accountId, "EUR/USD"));
    trades.back().Amount = amount;
  }
  const std::string sell = rig.id("S");
  trades.push_back(plainTrade(sell, rig.accountId, "EUR/USD"));
  // A sell of 2147483648 on the same instrument. Closing by instrument with true leaves it open.
  std::snprintf(trades.back().BS, sizeof(trades.back().BS), "S");
  trades.back().Amount = 2147483648.0;
  control()->openedTrades = trades;
  rig.start(false);

  EXPECT_EQ(0, rig.connector->CloseTradesByInstr("EUR/USD", true, 0, "", 0));
  std::vector<TestPluginCall> calls = callsOf("closeTrade");
  ASSERT_EQ(ids.size(), calls.size());  // the sell stays open
  for (size_t i = 0; i < ids.size(); ++i) {
    auto sent = std::find_if(calls.begin(), calls.end(),
                             [&](const TestPluginCall& c) { return c.text1 == ids[i]; });
    ASSERT_NE(calls.end(), sent) << ids[i];
    // Exact equality is used, so any rounding or int cut on the way to the plugin would fail.
    EXPECT_EQ(amounts[i], sent->real);
  }

  for (size_t i = 0; i < ids.size(); ++i) {
    SCOPED_TRACE(amounts[i]);
    control()->reset();
    EXPECT_EQ(0, rig.connector->closeTrade(ids[i], amounts[i], 0, "", 0));
    // For 1, part is 0. For 2147483647, it is 1073741823. For 2147483648, it is 1073741824. For
    // 2^40, it is 2^39. The zero part must still be sent as given.
    const double part = std::trunc(amounts[i] / 2);
    EXPECT_EQ(0, rig.connector->closeTrade(ids[i], part, 0, "", 0));
    calls = callsOf("closeTrade");
    ASSERT_EQ(2u, calls.size());
    EXPECT_EQ(amounts[i], calls[0].real);
    EXPECT_EQ(part, calls[1].real);
  }
}

TEST_F(Order2PluginOrders, GetOfferTakesTheFirstPriceAndStoresNothing) {
  PluginRig rig("o2p-offer");
  rig.start(false);
  control()->prices = {plainPrice("8", "GBP/USD", 1.5, 1.5003, 1600000200, 0.0001),
                       plainPrice("9", "GBP/USD", 2.5, 2.5003, 1600000300, 0.0001)};
  // Only the first price, with id "8", is used. The second one is ignored.
  std::unique_ptr<CTblOffer> offer(rig.connector->getOffer("GBP/USD"));
  ASSERT_NE(offer, nullptr);
  EXPECT_EQ("8", offer->getOfferID());
  // Asking for an offer this way leaves the store without a GBP/USD offer.
  EXPECT_EQ(nullptr, rig.data->getOffer("GBP/USD", true, true));
  EXPECT_EQ("GBP/USD", callsOf("getPrice").back().text1);
  // With a getPrice answer of 0, no offer is returned.
  control()->setAnswer("getPrice", 0);
  EXPECT_EQ(nullptr, rig.connector->getOffer("GBP/USD"));
}

TEST_F(Order2PluginOrders, PriceBarsAskForTheRangeAndAppendInOrder) {
  // This must come before the bars are used, so periods such as "m1" are known.
  CTblPriceBar::loadTimePeriod();  // the period table the program loads at start
  PluginRig rig("o2p-bars");
  rig.start(false);
  TblCandle first{}, second{};
  std::snprintf(first.Symbol, sizeof(first.Symbol), "EUR/USD");
  std::snprintf(first.Period, sizeof(first.Period), "m1");
  first.StartDate = 1600000020;
  second = first;
  second.StartDate = 1600000080;
  control()->candles = {first, second};

  // The vector already holds one bar. New bars are appended after it, which is why the size
  // becomes 3.
  std::vector<CTblPriceBar*> bars = {new CTblPriceBar()};
  CDate start(1600000000L);
  EXPECT_EQ(2, rig.connector->getPriceBarFromHost("EUR/USD", "m1", start, 5, bars));
  ASSERT_EQ(3u, bars.size());
  EXPECT_EQ(1600000020, bars[1]->getStartDate());
  EXPECT_EQ(1600000080, bars[2]->getStartDate());
  std::vector<TestPluginCall> calls = callsOf("getHistoricalData");
  ASSERT_EQ(1u, calls.size());
  EXPECT_EQ(1600000000, calls[0].num1);
  // A count of 5 at m1 asks up to start + 5 × 60 s = 1600000300, with the flag set.
  EXPECT_EQ(1600000000 + 5 * 60, calls[0].num2);
  EXPECT_TRUE(calls[0].flag);

  CDate to(1600009000L);
  // The range overload sends `to` as the end and passes the false through as the flag. Its two
  // bars bring the vector to 5.
  EXPECT_EQ(2, rig.connector->getPriceBarFromHost("EUR/USD", "m1", start, to, false, bars));
  EXPECT_EQ(5u, bars.size());
  EXPECT_EQ(1600009000, callsOf("getHistoricalData").back().num2);
  EXPECT_FALSE(callsOf("getHistoricalData").back().flag);

  control()->setAnswer("getHistoricalData", 0);
  // With an unknown period, the end sent is expected to fall before the start.
  rig.connector->getPriceBarFromHost("EUR/USD", "nope", start, 5, bars);
  EXPECT_LT(callsOf("getHistoricalData").back().num2, 1600000000);
  // Releases every bar, including the one that was in the vector before the first call.
  for (CTblPriceBar* bar : bars) bar->release();
}

TEST_F(Order2PluginOrders, OperationsThatDoNothing) {
  PluginRig rig("o2p-nothing");
  COrder2Plugin& c = *rig.connector;
  std::vector<std::string> cols = {"a", "b"};
  // The count answered is the vector's own size, here 2, and the vector is left unchanged.
  EXPECT_EQ(2, c.getTableColsID("Trade", cols));
  EXPECT_EQ(2u, cols.size());
  EXPECT_EQ(0, c.getBaseUnitSize("EUR/USD"));
  CTblOrder order;
  EXPECT_EQ("", c.openEntryOrder(order));
  EXPECT_EQ(nullptr, c.settlePosition(nullptr));
  EXPECT_EQ(0, c.changeTradeSL("t", 1, 2, 3));
  EXPECT_EQ(0, c.logout());
}

}  // namespace
