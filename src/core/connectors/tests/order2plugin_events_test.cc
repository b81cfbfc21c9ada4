// The plugin connector's event thread, end to end: events raised by the test plugin's own
// thread reach the store, the engine's queue, the test database and the shared-memory blocks.
// Each case raises its events and then a marker price; once the marker is stored, everything
// before it was handled (the queue is first in, first out).
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cfloat>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "core/connectors/tests/order2plugin_rig.h"
#include "core/connectors/tests/quote_cases.h"
#include "core/records/tbl_account.h"
#include "core/records/tbl_message.h"
#include "core/records/tbl_offer.h"
#include "core/records/tbl_order.h"
#include "core/records/tbl_trade.h"
#include "core/records/tbl_ts_context.h"
#include "host/host_api.h"
#include "host/i_varnhold.h"

namespace {

using plugin_test::PluginRig;
using plugin_test::RigOptions;
using plugin_test::control;
using plugin_test::plainOrder;
using plugin_test::plainPrice;
using plugin_test::plainTrade;
using plugin_test::waitFor;
using Events = std::vector<std::unique_ptr<TestPluginEvent>>;
using Msgs = std::vector<std::pair<int, std::string>>;

// Instrument of the marker price that closes every raised batch; no case loads, asks for or checks
// an offer under this name, so its presence in the store can only come from a marker, and
// raiseAndSettle drops its queue message.
const char* const kMarker = "MRK/ZZZ";

// Every price in this file is raised with TABLE_STATUS_CHANGED; only the TblPrice differs between
// calls.
std::unique_ptr<TestPluginEvent> price(const TblPrice& p) {
  auto e = plugin_test::event(TestPluginEvent::PRICE, TABLE_STATUS_CHANGED);
  e->price = p;
  return e;
}
// Unlike price, the caller picks the status, so one helper serves new, changed and removed orders.
std::unique_ptr<TestPluginEvent> order(int status, const TblOrder& o) {
  auto e = plugin_test::event(TestPluginEvent::ORDER, status);
  e->order = o;
  return e;
}
// opened and closed differ only in the event kind; both carry the record in the event's trade
// field.
std::unique_ptr<TestPluginEvent> opened(int status, const TblTrade& t) {
  auto e = plugin_test::event(TestPluginEvent::OPENED_TRADE, status);
  e->trade = t;
  return e;
}
std::unique_ptr<TestPluginEvent> closed(int status, const TblTrade& t) {
  auto e = plugin_test::event(TestPluginEvent::CLOSED_TRADE, status);
  e->trade = t;
  return e;
}

// Raises the events, then a marker price, and waits until the marker is stored; the engine
// queue's messages meanwhile, without the marker's.
Msgs raiseAndSettle(PluginRig& rig, Events events) {
  // Static so it grows across every call and every rig in the process: the first call stores
  // 1600001001, the next 1600001002. The wait below can then tell this call's marker from one a
  // previous call already stored.
  static long markerTime = 1600001000;
  // The marker goes last with an empty offer id and no point size; handling is in order, so once
  // it is stored every earlier event of the batch has been handled.
  events.push_back(price(plainPrice("", kMarker, 1.0, 1.1, ++markerTime, 0)));
  rig.raise(std::move(events));
  // EXPECT rather than ASSERT, so a timed-out wait is reported and the caller's checks still run
  // on whatever arrived.
  EXPECT_TRUE(waitFor([&] {
    // The offer handed back is released whether or not its time matches, so each poll gives back
    // what it took.
    CTblOffer* marker = rig.data->getOffer(kMarker, true, true);
    // Presence alone is not enough: an older marker under the same name may already be stored, so
    // only this call's time ends the wait.
    const bool seen = marker != nullptr && marker->getTime() == markerTime;
    if (marker != nullptr) marker->release();
    return seen;
  }));
  Msgs msgs;
  // drain empties the whole queue, so messages from earlier steps that were never drained show up
  // here too; only entries whose text is the marker's name are removed.
  for (auto& m : rig.drain()) {
    if (m.second != kMarker) msgs.push_back(m);
  }
  return msgs;
}

// A trade block that reads back as the ids.
bool sharedTradesAre(PluginRig& rig, const std::vector<std::string>& ids) {
  // The comparison is on the whole ordered list, so both a missing and an extra or reordered trade
  // keep the wait going until it times out.
  return waitFor([&] { return rig.sharedTrades() == ids; });
}

// Opens three trades through events and waits until the trade block shows them in order.
void openThree(PluginRig& rig, const std::string& a, const std::string& b, const std::string& c) {
  // The ASSERT at the end makes this a fatal failure inside a helper; callers wrap it in
  // ASSERT_NO_FATAL_FAILURE to stop their case.
  Events events;
  for (const std::string& id : {a, b, c}) {
    events.push_back(opened(TABLE_STATUS_NEW, plainTrade(id, rig.accountId, "EUR/USD")));
  }
  raiseAndSettle(rig, std::move(events));
  ASSERT_TRUE(sharedTradesAre(rig, {a, b, c}));
}

// Builds an equality condition from a column and a value: where("TradeID", "Np123x4") gives
// `TradeID`='Np123x4'. Ids here all come from rig.id, so they hold no quotes.
std::string where(const std::string& column, const std::string& id) {
  return "`" + column + "`='" + id + "'";
}

// ---- One table of cases over prices, orders and trades ----

struct EventCase {
  // Passed to SCOPED_TRACE, so a failure names the case it came from.
  const char* what;
  // Raises what the case needs and checks store, queue, rows and blocks.
  std::function<void(PluginRig&)> run;
};

// Each case gets its own rig in the test below; rows written to the database outlive the rig, so
// cases delete the rows they made.
std::vector<EventCase> eventCases() {
  return {
      {"price with a zero ask is dropped, a full one stored and announced once",
       [](PluginRig& rig) {
         Events events;
         // Ask of 0 with bid 1.1: the expected outcome is no message and the bid left at 1.2, the
         // price the rig's constructor gives the plugin to load.
         events.push_back(price(plainPrice("5", "EUR/USD", 1.1, 0, 1600000200, 0.0001)));
         EXPECT_EQ(Msgs{}, raiseAndSettle(rig, std::move(events)));
         EXPECT_DOUBLE_EQ(1.2, rig.data->getOfferBid("EUR/USD", true));
         events.clear();
         // Same offer and time as the refused price but a full quote, so the difference in outcome
         // rests on the ask alone.
         events.push_back(price(plainPrice("5", "EUR/USD", 1.3, 1.3002, 1600000200, 0.0001)));
         EXPECT_EQ((Msgs{{MQ_TYPE_OFFER_CHG, "EUR/USD"}}), raiseAndSettle(rig, std::move(events)));
         EXPECT_DOUBLE_EQ(1.3, rig.data->getOfferBid("EUR/USD", true));
         // The shared offer block is published apart from the store, so it is polled; each offer
         // read is released once looked at.
         EXPECT_TRUE(waitFor([&] {
           std::vector<CTblOffer*> offers;
           rig.share->readOffers(offers, CFxShare::SHM_LOCK_WAIT);
           bool found = false;
           for (CTblOffer* o : offers) {
             found = found || (o->getInstrument() == "EUR/USD" && o->getBid() == 1.3);
             o->release();
           }
           return found;
         }));
       }},
      {"price without offer id takes the table's id and point size",
       [](PluginRig& rig) {
         Events events;
         // Empty offer id and point size 0: instrument.xml gives USD/JPY id 6 and point size 0.01,
         // which the checks below expect.
         events.push_back(price(plainPrice("", "USD/JPY", 150.1, 150.12, 1600000200, 0)));
         raiseAndSettle(rig, std::move(events));
         EXPECT_EQ("6", rig.data->getOfferID("USD/JPY", true));
         EXPECT_DOUBLE_EQ(0.01, rig.data->getOfferPointSize("USD/JPY", true));
       }},
      {"price the store refuses posts nothing",
       [](PluginRig& rig) {
         Events events;
         // An empty instrument is refused; the count of 2 is the EUR/USD offer loaded at start
         // plus the marker, with nothing added for this price.
         events.push_back(price(plainPrice("3", "", 1.1, 1.2, 1600000200, 0)));
         EXPECT_EQ(Msgs{}, raiseAndSettle(rig, std::move(events)));
         EXPECT_EQ(2, rig.data->getOffersSize(true));  // the loaded one and the marker
       }},
      {"orders: unknown change inserts, known change updates, removal runs nothing",
       [](PluginRig& rig) {
         const std::string id = rig.id("O");
         // plainOrder gives Rate 1.1, which the first row check matches.
         TblOrder o = plainOrder(id, rig.accountId, "EUR/USD");
         Events events;
         // The store does not hold this order yet, so this change is expected to insert it, with
         // status 1 in the store.
         events.push_back(order(TABLE_STATUS_CHANGED, o));
         raiseAndSettle(rig, std::move(events));
         // unique_ptr deletes the order the store hands back.
         std::unique_ptr<CTblOrder> stored(rig.data->getOrderById(id, true));
         ASSERT_NE(stored, nullptr);
         EXPECT_EQ(1, stored->getStatusKbn());
         EXPECT_EQ(1u, rig.countRows("Order", where("OrderID", id) + " AND `Rate`=1.1"));
         o.Rate = 1.2;
         events.clear();
         events.push_back(order(TABLE_STATUS_CHANGED, o));
         raiseAndSettle(rig, std::move(events));
         EXPECT_EQ(1u, rig.countRows("Order", where("OrderID", id) + " AND `Rate`=1.2"));
         // Rate 1.3 rides on the removal; the row check below expects 1.2 to remain, so removal
         // writes nothing to the row.
         o.Rate = 1.3;
         events.clear();
         events.push_back(order(TABLE_STATUS_REMOVED, o));
         raiseAndSettle(rig, std::move(events));
         EXPECT_EQ(nullptr, rig.data->getOrderById(id, true));
         EXPECT_EQ(1u, rig.countRows("Order", where("OrderID", id) + " AND `Rate`=1.2"));
         // The test database is shared between runs, so rows left here would outlive the rig.
         rig.run("DELETE FROM `Order` WHERE " + where("OrderID", id));
       }},
      {"order without account id takes the connector's, so accounts that number alike keep apart",
       [](PluginRig& rig) {
         const std::string id = rig.id("A");
         Events events;
         // Empty account id; the stored order and its row must both carry the rig's accountId,
         // which is unique to the run.
         events.push_back(order(TABLE_STATUS_NEW, plainOrder(id, "", "EUR/USD")));
         raiseAndSettle(rig, std::move(events));
         std::unique_ptr<CTblOrder> stored(rig.data->getOrderById(id, true));
         ASSERT_NE(stored, nullptr);
         EXPECT_EQ(rig.accountId, stored->getAccountID());
         EXPECT_EQ(1u, rig.countRows("Order", where("OrderID", id) + " AND " +
                                                  where("AccountID", rig.accountId)));
         rig.run("DELETE FROM `Order` WHERE " + where("OrderID", id));
       }},
      {"new open trade: one row, one separate context copy, published; a repeat changes only the store",
       [](PluginRig& rig) {
         const std::string id = rig.id("N");
         TblTrade t = plainTrade(id, rig.accountId, "EUR/USD");
         Events events;
         events.push_back(opened(TABLE_STATUS_NEW, t));
         // raise rather than raiseAndSettle, so the ADD_CONTEXT message stays in the queue to be
         // fetched below.
         rig.raise(std::move(events));
         ASSERT_TRUE(waitFor([&] { return rig.data->getOpenTradesSize(true) == 1; }));
         ASSERT_TRUE(waitFor([&] { return rig.countRows("Trade", where("TradeID", id)) == 1; }));
         MsgElement<MsgQueueType> m;
         // Takes messages one at a time, freeing each one that is not ADD_CONTEXT, and keeps the
         // first ADD_CONTEXT in m for the checks.
         ASSERT_TRUE(waitFor([&] {
           m = rig.data->getMsg();
           if (m.type == MQ_TYPE_ADD_CONTEXT) return true;
           CFxData::freeMsgData(m);
           return false;
         }));
         std::vector<CTblTrade*> stored;
         rig.data->getOpenTrades("", stored, false, true);
         ASSERT_EQ(1u, stored.size());
         // The message's trade must be a separate object from the stored one, with the same trade
         // id.
         EXPECT_NE(stored[0], m.data);
         EXPECT_EQ(id, static_cast<CTblTrade*>(m.data)->getTradeID());
         CFxData::freeMsgData(m);
         EXPECT_TRUE(sharedTradesAre(rig, {id}));
         // plainTrade sets PL to DBL_MAX, so any other value shows the stored trade was valued on
         // the EUR/USD offer.
         EXPECT_NE(DBL_MAX, stored[0]->getPL());  // valued on the stored offer

         // Same trade raised as new again with Open 1.15: the store copy takes the new open, the
         // row keeps 1.1 and no message is posted.
         t.Open = 1.15;
         events.clear();
         events.push_back(opened(TABLE_STATUS_NEW, t));
         EXPECT_EQ(Msgs{}, raiseAndSettle(rig, std::move(events)));
         std::unique_ptr<CTblTrade> replaced(rig.data->getOpenTradeById(id, true));
         EXPECT_DOUBLE_EQ(1.15, replaced->getOpen());
         EXPECT_EQ(1u, rig.countRows("Trade", where("TradeID", id) + " AND `Open`=1.1"));
         rig.run("DELETE FROM `Trade` WHERE " + where("TradeID", id));
       }},
      {"new open trade takes its missing stop and limit from its orders",
       [](PluginRig& rig) {
         const std::string id = rig.id("F");
         Events events;
         // One stop order and one limit order, each tied to the trade through TradeID, raised
         // before the trade in the same batch: stop at 1.05, limit at 1.25.
         for (const char* type : {"S", "L"}) {
           TblOrder o = plainOrder(rig.id(type), rig.accountId, "EUR/USD");
           std::snprintf(o.TradeID, sizeof(o.TradeID), "%s", id.c_str());
           std::snprintf(o.OrderType, sizeof(o.OrderType), "%s", type);
           o.Rate = type[0] == 'S' ? 1.05 : 1.25;
           events.push_back(order(TABLE_STATUS_NEW, o));
         }
         events.push_back(opened(TABLE_STATUS_NEW, plainTrade(id, rig.accountId, "EUR/USD")));
         raiseAndSettle(rig, std::move(events));
         std::unique_ptr<CTblTrade> stored(rig.data->getOpenTradeById(id, true));
         ASSERT_NE(stored, nullptr);
         EXPECT_DOUBLE_EQ(1.05, stored->getStop());
         EXPECT_DOUBLE_EQ(1.25, stored->getLimit());
         EXPECT_EQ(1u, rig.countRows("Trade", where("TradeID", id) + " AND `Stop`=1.05 AND `Limit`=1.25"));
         rig.run("DELETE FROM `Trade` WHERE " + where("TradeID", id));
         // rig.id is deterministic for the rig's tag, so the order ids can be rebuilt for cleanup.
         for (const char* type : {"S", "L"}) rig.run("DELETE FROM `Order` WHERE " + where("OrderID", rig.id(type)));
       }},
      {"changed open trade is announced and republished; unknown change stores nothing",
       [](PluginRig& rig) {
         const std::string id = rig.id("C");
         TblTrade t = plainTrade(id, rig.accountId, "EUR/USD");
         Events events;
         events.push_back(opened(TABLE_STATUS_NEW, t));
         // The trade is stored first, so the change raised next finds it held.
         raiseAndSettle(rig, std::move(events));
         t.Close = 1.3;
         events.clear();
         events.push_back(opened(TABLE_STATUS_CHANGED, t));
         // A trade the store never held; its change must add no trade and post no message, leaving
         // one open trade and a single TRADE_CHG for id.
         TblTrade stranger = plainTrade(rig.id("S"), rig.accountId, "EUR/USD");
         events.push_back(opened(TABLE_STATUS_CHANGED, stranger));
         EXPECT_EQ((Msgs{{MQ_TYPE_TRADE_CHG, id}}), raiseAndSettle(rig, std::move(events)));
         EXPECT_EQ(1, rig.data->getOpenTradesSize(true));
         EXPECT_TRUE(waitFor([&] {
           std::vector<CTblTrade*> trades;
           rig.share->readTrades(trades, CFxShare::SHM_LOCK_WAIT);
           // The block must hold exactly one trade, and it must show the changed close of 1.3.
           const bool updated = trades.size() == 1 && trades[0]->getClose() == 1.3;
           for (CTblTrade* trade : trades) trade->release();
           return updated;
         }));
         rig.run("DELETE FROM `Trade` WHERE " + where("TradeID", id));
       }},
      {"removed open trade updates the seven columns only and leaves the block",
       [](PluginRig& rig) {
         const std::string a = rig.id("RA"), b = rig.id("RB"), c = rig.id("RC");
         ASSERT_NO_FATAL_FAILURE(openThree(rig, a, b, c));
         Events events;
         // Stop 1.01 and Open 1.5 differ from the stored trade; the row check expects the new stop
         // with the old open of 1.1.
         TblTrade t = plainTrade(a, rig.accountId, "EUR/USD");
         t.Stop = 1.01;
         t.Open = 1.5;
         events.clear();
         events.push_back(opened(TABLE_STATUS_REMOVED, t));
         EXPECT_EQ(Msgs{}, raiseAndSettle(rig, std::move(events)));
         EXPECT_EQ(nullptr, rig.data->getOpenTradeById(a, true));
         EXPECT_EQ(1u, rig.countRows("Trade", where("TradeID", a) + " AND `Stop`=1.01 AND `Open`=1.1"));
         // Trade a leaves the block while b and c keep their order.
         EXPECT_TRUE(sharedTradesAre(rig, {b, c}));
         for (const std::string& id : {a, b, c}) rig.run("DELETE FROM `Trade` WHERE " + where("TradeID", id));
       }},
      {"changed closed trade removes its open trade, leaves the block and closes the row with order 0",
       [](PluginRig& rig) {
         const std::string a = rig.id("XA"), b = rig.id("XB"), c = rig.id("XC");
         ASSERT_NO_FATAL_FAILURE(openThree(rig, a, b, c));
         Events events;
         // Close 1.25, PL 1500 and a close time; the record names no close order, and the row and
         // store are expected to show "0".
         TblTrade t = plainTrade(a, rig.accountId, "EUR/USD");
         t.Close = 1.25;
         t.PL = 1500;
         t.CloseTime = 1600000900;
         events.clear();
         events.push_back(closed(TABLE_STATUS_CHANGED, t));
         EXPECT_EQ(Msgs{}, raiseAndSettle(rig, std::move(events)));
         EXPECT_EQ(nullptr, rig.data->getOpenTradeById(a, true));
         std::unique_ptr<CTblTrade> stored(rig.data->getClosedTradeById(a, true));
         ASSERT_NE(stored, nullptr);
         EXPECT_EQ("0", stored->getCloseOrderID());
         // The closed trade becomes the last trade id recorded for EUR/USD.
         EXPECT_EQ(a, rig.data->getLastTradeId("EUR/USD", true));
         EXPECT_EQ(1u, rig.countRows("Trade", where("TradeID", a) +
                                                  " AND `Close`=1.25 AND `PL`=1500 AND `CloseOrderID`='0'"));
         EXPECT_TRUE(sharedTradesAre(rig, {b, c}));
         EXPECT_EQ(2, rig.data->getOpenTradesSize(true));
         // Reported again: only replaces the stored closed trade.
         t.Close = 1.26;
         events.clear();
         events.push_back(closed(TABLE_STATUS_CHANGED, t));
         EXPECT_EQ(Msgs{}, raiseAndSettle(rig, std::move(events)));
         stored.reset(rig.data->getClosedTradeById(a, true));
         EXPECT_DOUBLE_EQ(1.26, stored->getClose());
         // The row keeps the first close of 1.25 although the store now shows 1.26.
         EXPECT_EQ(1u, rig.countRows("Trade", where("TradeID", a) + " AND `Close`=1.25"));
         EXPECT_EQ(2, rig.data->getOpenTradesSize(true));
         for (const std::string& id : {a, b, c}) rig.run("DELETE FROM `Trade` WHERE " + where("TradeID", id));
       }},
      {"trade opened and closed before the engine took its new-trade message: the close "
       "stores its contexts with the trade, though the broker's closed record names no order",
       [](PluginRig& rig) {
         const std::string id = rig.id("K");
         TblTrade t = plainTrade(id, rig.accountId, "EUR/USD");
         const std::string orderId = t.OpenOrderID;
         // A context registered under the trade's open order id before any event, with an
         // indicator class the row check looks for.
         CTblTsContext* context = new CTblTsContext();
         context->setOrderID(orderId.c_str());
         context->getIndicator().Class = "macross";
         context->getIndicator().Title = "fast,slow";
         rig.data->addTsContex(orderId, context, true);
         Events events;
         events.push_back(opened(TABLE_STATUS_NEW, t));
         // The closed record loses its open order id; the stored closed trade must still show
         // orderId, and the context row must carry the trade id.
         t.OpenOrderID[0] = '\0';
         t.Close = 1.25;
         t.CloseTime = 1600000900;
         events.push_back(closed(TABLE_STATUS_CHANGED, t));
         // The engine's thread never takes the new-trade message here.
         EXPECT_EQ((Msgs{{MQ_TYPE_ADD_CONTEXT, id}}), raiseAndSettle(rig, std::move(events)));
         std::unique_ptr<CTblTrade> stored(rig.data->getClosedTradeById(id, true));
         ASSERT_NE(stored, nullptr);
         EXPECT_EQ(orderId, stored->getOpenOrderID());
         EXPECT_EQ(1u, rig.countRows("TsContext", where("OrderID", orderId) + " AND " +
                                                      where("TradeID", id) + " AND " +
                                                      where("Class", "macross")));
         rig.run("DELETE FROM `Trade` WHERE " + where("TradeID", id));
         rig.run("DELETE FROM `TsContext` WHERE " + where("OrderID", orderId));
       }},
      {"changed closed trade the store holds neither way is not stored",
       [](PluginRig& rig) {
         const std::string id = rig.id("Z");
         Events events;
         // A close for a trade neither open nor closed in the store.
         events.push_back(closed(TABLE_STATUS_CHANGED, plainTrade(id, rig.accountId, "EUR/USD")));
         raiseAndSettle(rig, std::move(events));
         EXPECT_EQ(nullptr, rig.data->getClosedTradeById(id, true));
       }},
  };
}

// A new rig per case, drained after start, so each case sees only its own messages, and its log is
// checked for errors on its own.
TEST(Order2PluginEvents, EventsReachStoreQueueRowsAndBlocks) {
  for (const EventCase& c : eventCases()) {
    SCOPED_TRACE(c.what);
    PluginRig rig("o2p-events");
    rig.start();
    // Discards the messages posted while loading trade data at start.
    rig.drain();
    c.run(rig);
    EXPECT_EQ(0, rig.log().count("[ERROR]"));
  }
}

// Loaded, raised or asked for, an offer is stored or handed out only with a finite price
// above 0.
TEST(Order2PluginEvents, OnlyFinitePricesAbove0AreTaken) {
  // Each quote case supplies a bid, an ask and whether that pair counts as priced.
  for (const QuoteCase& q : quoteCases()) {
    SCOPED_TRACE(q.what);
    PluginRig rig("o2p-quotes");
    // Assigned after the rig's constructor has pushed its own EUR/USD price, so this price
    // replaces that one for loading.
    control()->prices = {plainPrice("5", "EUR/USD", q.bid, q.ask, 1600000100, 0)};
    rig.start();
    rig.drain();
    EXPECT_EQ(q.priced, rig.data->getOffer("EUR/USD", false, true) != nullptr);

    // Asking the connector directly is the second route; the third, raising a price, follows.
    std::unique_ptr<CTblOffer> asked(rig.connector->getOffer("EUR/USD"));
    EXPECT_EQ(q.priced, asked != nullptr);

    Events events;
    events.push_back(price(plainPrice("6", "USD/JPY", q.bid, q.ask, 1600000200, 0.01)));
    const Msgs msgs = raiseAndSettle(rig, std::move(events));
    EXPECT_EQ(q.priced, rig.data->getOffer("USD/JPY", false, true) != nullptr);
    // A refused price posts no message; a taken one posts exactly one OFFER_CHG.
    EXPECT_EQ(q.priced ? (Msgs{{MQ_TYPE_OFFER_CHG, "USD/JPY"}}) : Msgs{}, msgs);
  }
}

TEST(Order2PluginEvents, OpenTradeMailCarriesTheOrdersContextsWhenSwitchedOn) {
  // The setting becomes the configuration's opentrade mail flag.
  for (const char* setting : {"1", "0"}) {
    SCOPED_TRACE(setting);
    RigOptions options;
    options.openTradeMail = setting;
    PluginRig rig("o2p-mail", options);
    rig.start();
    const std::string id = rig.id("M");
    TblTrade t = plainTrade(id, rig.accountId, "EUR/USD");
    // Registered under the trade's open order id, so the mail written on opening can carry the
    // context's method name.
    CTblTsContext* context = new CTblTsContext();
    context->setTradeMethodName("methodForMail");
    rig.data->addTsContex(t.OpenOrderID, context, true);
    Events events;
    events.push_back(opened(TABLE_STATUS_NEW, t));
    raiseAndSettle(rig, std::move(events));
    std::vector<CTblMessage*> messages;
    rig.data->getNoSendSmtpMessages(messages);
    if (std::string(setting) == "1") {
      ASSERT_EQ(1u, messages.size());
      EXPECT_NE(std::string::npos, messages[0]->getText().find(id));
      EXPECT_NE(std::string::npos, messages[0]->getText().find("methodForMail"));
      // The recipient comes from the configuration's email/to element the rig writes.
      EXPECT_EQ("to@example.org", messages[0]->getTo());
    } else {
      EXPECT_TRUE(messages.empty());
    }
    rig.run("DELETE FROM `Trade` WHERE " + where("TradeID", id));
  }
}

TEST(Order2PluginEvents, DisconnectionLeavesTheFileAndStopsTrading) {
  // With tmpFolder false the rig makes no tmp folder, so writing the disconnected file fails and
  // is logged once.
  for (bool tmp : {true, false}) {
    SCOPED_TRACE(tmp ? "tmp folder" : "no tmp folder");
    RigOptions options;
    options.tmpFolder = tmp;
    PluginRig rig("o2p-disconnect", options);
    rig.start();
    Events events;
    // The disconnection goes first; the price after it must still be stored, while trading is
    // stopped.
    events.push_back(plugin_test::event(TestPluginEvent::DISCONNECTED, 0));
    events.push_back(price(plainPrice("8", "GBP/USD", 1.1, 1.1002, 1600000200, 0.0001)));
    raiseAndSettle(rig, std::move(events));
    EXPECT_NE(nullptr, rig.data->getOffer("GBP/USD", false, true));
    EXPECT_EQ(1, rig.data->m_nTradeStop.load());
    const std::string file = rig.dir().dir() + "tmp/disconnected";
    EXPECT_EQ(tmp, std::filesystem::exists(file));
    EXPECT_EQ(tmp ? 0 : 1, rig.log().count("Disconnected file creation failed on " + file));
    EXPECT_EQ(1, rig.log().count("[Order2Plugin::onResponse] Disconnected"));
  }
}

// A connector whose first login-id lookup throws, as a failing step of one event would.
class ThrowingOnce : public COrder2Plugin {
 public:
  using COrder2Plugin::COrder2Plugin;
  // exchange(false) clears the flag as it reads it, so only the first lookup after arming throws
  // and every later one answers normally.
  std::string getLoginId() const override {
    if (armed.exchange(false)) throw std::runtime_error("lookup failed");
    return COrder2Plugin::getLoginId();
  }
  // Atomic because the test thread arms it while the connector's event thread reads it; mutable
  // because the override is const.
  mutable std::atomic<bool> armed{false};
};

TEST(Order2PluginEvents, AnEventThatThrowsIsDroppedAndThePassGoesOn) {
  PluginRig rig("o2p-throw");
  // The constructor's connector is deleted and replaced before start, since start and finish act
  // on rig.connector.
  delete rig.connector;
  ThrowingOnce* connector = new ThrowingOnce(rig.config.get(), rig.data.get());
  rig.connector = connector;
  rig.start();
  // Armed only after start, so login and loading run unharmed and the first lookup that throws
  // belongs to the first event raised.
  connector->armed = true;
  Events events;
  events.push_back(price(plainPrice("8", "GBP/USD", 1.1, 1.1002, 1600000200, 0.0001)));
  events.push_back(price(plainPrice("6", "USD/JPY", 150.1, 150.12, 1600000200, 0.01)));
  // The GBP/USD price is the one that throws and is dropped; the USD/JPY price after it is still
  // stored and announced.
  EXPECT_EQ((Msgs{{MQ_TYPE_OFFER_CHG, "USD/JPY"}}), raiseAndSettle(rig, std::move(events)));
  EXPECT_EQ(nullptr, rig.data->getOffer("GBP/USD", false, true));
  EXPECT_EQ(1, rig.log().count("[Order2Plugin::onResponse] event of kind 1 dropped: lookup failed"));
}

TEST(Order2PluginEvents, EventAfterTheConnectorIsGoneIsDropped) {
  PluginRig rig("o2p-gone");
  rig.start();
  // finish deletes the connector but keeps the store, so the check below still has a store to look
  // in.
  rig.finish();
  TblPrice p = plainPrice("8", "GBP/USD", 1.1, 1.1002, 1600000200, 0.0001);
  // Calls the host directly, without the plugin's thread.
  getVarnhold()->onPrice(TABLE_STATUS_CHANGED, &p);  // must not reach the freed listener
  EXPECT_EQ(nullptr, rig.data->getOffer("GBP/USD", false, true));
}

}  // namespace
