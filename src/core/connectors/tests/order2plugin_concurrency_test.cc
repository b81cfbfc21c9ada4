// The plugin connector under load: the test plugin's thread streams prices, orders and new and
// changed trades while the test thread plays the engine (locked getters and copies, stop
// changes, single offers, draining the engine queue). Run under ThreadSanitizer as well.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/connectors/tests/order2plugin_rig.h"
#include "core/records/tbl_offer.h"
#include "core/records/tbl_order.h"
#include "core/records/tbl_trade.h"

namespace {

using plugin_test::PluginRig;
using plugin_test::control;
using plugin_test::plainOrder;
using plugin_test::plainPrice;
using plugin_test::plainTrade;
using plugin_test::waitFor;

TEST(Order2PluginConcurrency, EngineReadsWhileThePluginStreams) {
  PluginRig rig("o2p-concurrency");
  rig.start();
  const int kTrades = 40;
  const int kPrices = 400;
  std::vector<std::string> ids;
  for (int i = 0; i < kTrades; ++i) ids.push_back(rig.id(("T" + std::to_string(i) + "_").c_str()));

  for (int i = 0; i < kPrices; ++i) {
    auto p = plugin_test::event(TestPluginEvent::PRICE, TABLE_STATUS_CHANGED);
    p->price = plainPrice("5", "EUR/USD", 1.2 + i * 1e-5, 1.2002 + i * 1e-5, 1600000100 + i, 0);
    control()->raiseFromThread(std::move(p));
    if (i % 10 != 0) continue;
    const int n = i / 10;
    auto o = plugin_test::event(TestPluginEvent::ORDER, TABLE_STATUS_NEW);
    o->order = plainOrder(ids[n] + "o", rig.accountId, "EUR/USD");
    control()->raiseFromThread(std::move(o));
    auto t = plugin_test::event(TestPluginEvent::OPENED_TRADE, TABLE_STATUS_NEW);
    t->trade = plainTrade(ids[n], rig.accountId, "EUR/USD");
    control()->raiseFromThread(std::move(t));
    if (n == 0) continue;
    auto c = plugin_test::event(TestPluginEvent::OPENED_TRADE, TABLE_STATUS_CHANGED);
    c->trade = plainTrade(ids[n - 1], rig.accountId, "EUR/USD");
    c->trade.Close = 1.3;
    control()->raiseFromThread(std::move(c));
  }

  // The engine's side, until every trade is stored.
  int messages = 0;
  bool done = false;
  while (!done) {
    done = rig.data->getOpenTradesSize(true) == kTrades;
    std::vector<CTblTrade*> trades;
    rig.data->getOpenTrades("EUR/USD", trades, true, true);
    for (CTblTrade* trade : trades) {
      EXPECT_EQ("EUR/USD", trade->getInstrument());
      trade->release();
    }
    rig.data->lockOpenTrades();
    std::vector<CTblTrade*> stored;
    rig.data->getOpenTrades("", stored, false, false);
    for (CTblTrade* trade : stored) EXPECT_FALSE(trade->getTradeID().empty());
    rig.data->unlockOpenTrades();
    if (!ids.empty()) rig.connector->changeStopLoss(ids[0], 1.05);
    CTblOffer* offer = rig.connector->getOffer("EUR/USD");
    if (offer != nullptr) offer->release();
    CTblOffer* copy = rig.data->getOffer("EUR/USD", true, true);
    if (copy != nullptr) {
      EXPECT_GT(copy->getAsk(), copy->getBid());
      copy->release();
    }
    for (MsgElement<MsgQueueType> m = rig.data->getMsg(); m.type != -1; m = rig.data->getMsg()) {
      ++messages;
      CFxData::freeMsgData(m);
    }
  }
  EXPECT_TRUE(waitFor([&] { return rig.sharedTrades().size() == static_cast<size_t>(kTrades); }));
  EXPECT_GT(messages, kTrades);
  EXPECT_EQ(kTrades, rig.data->getOrdersSize(true));
  rig.finish();
  for (const std::string& id : ids) {
    rig.run("DELETE FROM `Trade` WHERE `TradeID`='" + id + "'");
    rig.run("DELETE FROM `Order` WHERE `OrderID`='" + id + "o'");
  }
}

// The stop: the event thread has ended on the exit event, and the broker's answer to an order
// sent just before comes from the plugin's thread after it. The main thread's last drain books
// the trade into the store, the Trade table and the engine queue.
TEST(Order2PluginConcurrency, EventsLeftAtTheStopAreHandledByTheLastDrain) {
  PluginRig rig("o2p-stop");
  rig.start();
  const std::string id = rig.id("S_");
  vwin::SetEvent(rig.data->getExitSignal());
  ASSERT_TRUE(waitFor([&] { return !rig.connector->isTradeEventThreadRunning(); }));
  auto opened = plugin_test::event(TestPluginEvent::OPENED_TRADE, TABLE_STATUS_NEW);
  opened->trade = plainTrade(id, rig.accountId, "EUR/USD");
  const size_t before = control()->raised().size();
  control()->raiseFromThread(std::move(opened));
  ASSERT_TRUE(control()->waitRaised(before + 1));
  EXPECT_EQ(nullptr, rig.data->getOpenTradeById(id, true));

  rig.connector->handleRemainingEvents();
  CTblTrade* stored = rig.data->getOpenTradeById(id, true);
  ASSERT_NE(nullptr, stored);
  stored->release();
  EXPECT_EQ(1u, rig.countRows("Trade", "`TradeID`='" + id + "'"));
  bool context = false;
  for (const auto& m : rig.drain()) context |= m.first == MQ_TYPE_ADD_CONTEXT && m.second == id;
  EXPECT_TRUE(context);
  rig.finish();
  rig.run("DELETE FROM `Trade` WHERE `TradeID`='" + id + "'");
}

}  // namespace
