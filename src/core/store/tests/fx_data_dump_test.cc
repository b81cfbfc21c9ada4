// The store's table dumps and the full dump logged when the daemon stops.
#include <string.h>

#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/date.h"
#include "common/tests/scoped_tz.h"
#include "core/records/tbl_message.h"
#include "core/records/tbl_point.h"
#include "core/store/fx_data.h"
#include "core/store/tests/store_test_support.h"

using store_test::LogCapture;
using store_test::makeAccount;
using store_test::makeOffer;
using store_test::makeOrder;
using store_test::makeTrade;

namespace {

// Only the instrument and time are set, which is enough for points to be listed and dumped.
CTblPoint* makePoint(const char* instrument, long time) {
  CTblPoint* point = new CTblPoint();
  point->setInstrument(instrument);
  point->setTime(time);
  return point;
}

// A small store: two accounts, two offers, one order, two open and one closed trade, points.
void fillSmallStore(CFxData& store) {
  // Accounts, offers and trades are added out of order, so the expected dumps come from the
  // store's own getters rather than from insertion order.
  store.updateAccount(makeAccount("A2", 1.0), true);
  store.updateAccount(makeAccount("A1", 2.0), true);
  store.updateOffer("USD/JPY", makeOffer("USD/JPY", 150.1, 150.0, 1), true);
  store.updateOffer("EUR/USD", makeOffer("EUR/USD", 1.2, 1.1, 1), true);
  CTblOrder* order = makeOrder("10", "EUR/USD", 1);
  store.updateOrder("10", order, true);
  // The test drops its own reference once the order has been handed to the store.
  order->release();
  for (const char* id : {"2", "1"}) {
    CTblTrade* trade = makeTrade(id, "EUR/USD", 1);
    store.updateOpenTrade(id, trade, true);
    trade->release();
  }
  CTblTrade* closed = makeTrade("0", "EUR/USD", 1);
  // The close time is what makes this trade a closed one.
  closed->setCloseTime(100);
  store.updateClosedTrade("0", closed, true);
  closed->release();
  // The store ends up with two points for EUR/USD and one for USD/JPY.
  store.addPoint("EUR/USD", makePoint("EUR/USD", 1), true);
  store.addPoint("EUR/USD", makePoint("EUR/USD", 2), true);
  store.addPoint("USD/JPY", makePoint("USD/JPY", 3), true);
}

// Each dumped record is its toString followed by a newline.
std::string line(CTblBase* record) { return record->toString() + "\n"; }

}  // namespace

TEST(FxDataDump, TableDumpsWriteOneLinePerRecordInStoreOrder) {
  // The zone is fixed, so the expected strings and the dump format times alike.
  ScopedTz tz("Asia/Tokyo");
  CFxData store;
  fillSmallStore(store);
  auto dump = [&store](const char* table) {
    std::ostringstream os;
    store.outTblsContent(os, table, true);
    return os.str();
  };
  // Expected lines come from records fetched through the store, so the record text itself is never
  // written out in the test.
  EXPECT_EQ(line(store.getAccount("A2", false, true)) + line(store.getAccount("A1", false, true)),
            dump("accounts"));
  EXPECT_EQ(line(store.getOffer("EUR/USD", false, true)) +
                line(store.getOffer("USD/JPY", false, true)),
            dump("offers"));
  std::vector<CTblOrder*> orders;
  store.getOrders(orders, false, true);
  EXPECT_EQ(line(orders[0]), dump("orders"));
  std::vector<CTblTrade*> open;
  store.getOpenTrades("", open, false, true);
  ASSERT_EQ(2u, open.size());
  EXPECT_EQ(line(open[0]) + line(open[1]), dump("trades"));
  std::vector<CTblTrade*> closed;
  store.getClosedTrades("", closed, false, true);
  EXPECT_EQ(line(closed[0]), dump("closed trades"));
  // A summary with no content dumps nothing.
  EXPECT_EQ("", dump("summary"));
  // Only the newest row of each instrument's list.
  EXPECT_EQ(line(store.getPoint("EUR/USD", 1, true)) + line(store.getPoint("USD/JPY", 0, true)),
            dump("points"));
  // Table names are matched exactly, so "Trades" and "messages" dump nothing.
  EXPECT_EQ("", dump("Trades"));
  EXPECT_EQ("", dump("messages"));
}

TEST(FxDataDump, LogFormWritesOneEntryPerNonEmptyTable) {
  LogCapture log;
  // There is no database connection; only the logger is used.
  CFxData store(log.logger(), nullptr);
  store.outTblsContent(CLogger::INFO, "trades", true);
  // An empty table writes no log entry at all.
  EXPECT_TRUE(log.entries().empty());
  CTblTrade* trade = makeTrade("1", "EUR/USD", 1);
  store.updateOpenTrade("1", trade, true);
  store.outTblsContent(CLogger::INFO, "trades", true);
  std::vector<std::string> entries = log.entries();
  ASSERT_EQ(1u, entries.size());
  EXPECT_EQ(trade->toString() + "\n", entries[0]);
  trade->release();
}

TEST(FxDataDump, FullDumpOfANewStore) {
  ScopedTz tz("Asia/Tokyo");
  LogCapture log;
  CFxData store(log.logger(), nullptr);
  store.outFxData(true);
  const std::vector<std::string> expected = {
      "LastOfferTime: 1970/01/01 08:59:59",
      "[Messages] count:0",
      "[PriceBars]",
      "[TsContexts]",
      "[MsgQueues] count:0\n>>>> [MsgQueue] <<<<",
  };
  EXPECT_EQ(expected, log.entries());
}

TEST(FxDataDump, FullDumpOfASmallStore) {
  ScopedTz tz("Europe/Berlin");
  CTblPriceBar::loadTimePeriod();
  LogCapture log;
  CFxData store(log.logger(), nullptr);
  fillSmallStore(store);
  store.setLastOfferTime(1719835200);  // 2024-07-01 12:00:00 UTC, summer time in Berlin
  store.addMessage(CTblMessage::valueOfSmtp("a@example.org", "", "", "s", "b"), true);
  std::vector<CTblPriceBar*> d1, m1;
  for (int i = 0; i < 3; ++i) d1.push_back(store_test::makeBar("EUR/USD", "D1", i * 86400L, 1, 1, 1));
  for (int i = 0; i < 5; ++i) m1.push_back(store_test::makeBar("EUR/USD", "m1", i * 60L, 1, 1, 1));
  store.addPriceBar("EUR/USD", "D1", d1, true);
  store.addPriceBar("EUR/USD", "m1", m1, true);
  store.addTsContex("O7", store_test::makeContext("O7", "A", ""), true);
  store.addTsContex("O7", store_test::makeContext("O7", "B", ""), true);
  store.addTsContex("O3", store_test::makeContext("O3", "A", ""), true);
  store.addMsg(MQ_TYPE_TRADE_TICK, nullptr);
  store.addMsg(MQ_TYPE_OFFER_CHG, strdup("EUR/USD"));  // freed by the dump
  // A type outside the known ones is listed as MQ_TYPE_DUMMY.
  store.addMsg(static_cast<MsgQueueType>(-1), nullptr);

  std::ostringstream tables[7];
  const char* names[] = {"accounts", "offers", "orders", "trades", "closed trades", "summary",
                         "points"};
  std::vector<std::string> expected = {"LastOfferTime: 2024/07/01 14:00:00"};
  // The expected table entries are the stream dumps of the same tables, with empty ones skipped,
  // as the log form does.
  for (int i = 0; i < 7; ++i) {
    store.outTblsContent(tables[i], names[i], true);
    if (!tables[i].str().empty()) expected.push_back(tables[i].str());
  }
  expected.push_back("[Messages] count:1");
  // Price bars are grouped by symbol and period, each with its own count.
  expected.push_back("[PriceBars]\n[EUR/USDD1] count:3\n[EUR/USDm1] count:5");
  // Contexts are listed by order id, with O3 before O7 even though O7 was added first.
  expected.push_back("[TsContexts]\n[O3] count:1\n[O7] count:2");
  expected.push_back(
      "[MsgQueues] count:3\n>>>> [MsgQueue] <<<<\nMQ_TYPE_TRADE_TICK\nMQ_TYPE_OFFER_CHG\n"
      "MQ_TYPE_DUMMY");
  store.outFxData(true);
  EXPECT_EQ(expected, log.entries());
  // getMsg on an empty queue returns a message whose type reads -1.
  EXPECT_EQ(-1, static_cast<int>(store.getMsg().type));  // the dump emptied the queue
}
