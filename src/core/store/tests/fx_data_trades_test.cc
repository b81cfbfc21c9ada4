// Open and closed trades, the newest closed trade per instrument and summaries in the store.
#include <cfloat>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/records/tbl_summary.h"
#include "core/store/fx_data.h"
#include "core/store/tests/store_test_support.h"

using store_test::makeContext;
using store_test::makeOrder;
using store_test::makeTrade;
using store_test::refCount;

// A store holding open trades under the given IDs, each with status 1, inserted in order.
class OpenTrades : public ::testing::Test {
 protected:
  // Stores a new open trade with status 1 and requires result 1, the code for a fresh insert. It
  // then drops the caller's reference, so the store's reference is the only one left. A failed
  // ASSERT here returns only from this helper, not from the test.
  void add(const char* id, const char* instrument) {
    CTblTrade* trade = makeTrade(id, instrument, 1);
    ASSERT_EQ(1, store.updateOpenTrade(id, trade, true));
    trade->release();
  }
  // Looks up the stored position of a trade while holding the open-trade lock. Copies carry no
  // position (see ReplacementCarriesStoredValuesOver), so the position must come from the records
  // the store holds. -100 marks an ID the store does not hold.
  int posOf(const char* id) {
    store.lockOpenTrades();
    std::map<std::string, CTblTrade*> trades;
    store.getOpenTrades(trades, false, false);
    const int pos = trades.count(id) ? trades[id]->getPos() : -100;
    store.unlockOpenTrades();
    return pos;
  }
  // Each test gets a fresh, empty store.
  CFxData store;
};

TEST_F(OpenTrades, InsertAndRefusalTable) {
  struct Case {
    const char* id;
    int status;
    int result;
  };
  // Result codes: 0 means nothing was stored and 1 means inserted. Only status 1 can add a trade
  // the store does not hold yet.
  const Case cases[] = {
      {"", 1, 0},   // no ID
      {"N", 2, 0},  // a change of a trade the store does not hold stores nothing
      {"N", 9, 0},  // so does a removal
      {"N", 1, 1},  // a new trade
  };
  // With A already held, the new trade N takes position 1 rather than 0.
  add("A", "EUR/USD");
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.id) + " " + std::to_string(c.status));
    CTblTrade* trade = makeTrade(c.id, "EUR/USD", c.status);
    EXPECT_EQ(c.result, store.updateOpenTrade(c.id, trade, true));
    // A kept record has two references, the store's and the caller's. A refused record still has
    // only the caller's one.
    EXPECT_EQ(c.result == 1 ? 2 : 1, refCount(trade));
    trade->release();
  }
  // Only A and the last N case were stored.
  EXPECT_EQ(2, store.getOpenTradesSize(true));
  EXPECT_EQ(1, posOf("N"));  // the number of open trades before it
}

TEST_F(OpenTrades, ReplacementCarriesStoredValuesOver) {
  // The high and low times of the stored record come out as this last offer time, 500, further
  // down.
  store.setLastOfferTime(500);
  CTblTrade* old = makeTrade("A", "EUR/USD", 1);
  old->setStop(1.2);
  old->setLimit(1.3);
  old->setUntTrlMove(5.0);
  old->setStopOrderID("S1");
  old->setOpenOrderID("O1");
  old->setHigh(1.25);
  old->setLow(1.15);
  old->setMaxSumPL(12.0);
  old->setMaxSumPLCount(3);
  old->setMaxSumPLTime(100);
  // The extra reference keeps old alive after the store lets go of it, so its count can be
  // checked.
  old->addRef();  // watched
  store.updateOpenTrade("A", old, true);
  old->release();

  CTblTrade* fresh = makeTrade("A", "EUR/USD", 2);
  fresh->setLimit(1.31);
  fresh->setHigh(1.24);
  fresh->setLow(1.16);
  fresh->setMaxSumPL(5.0);
  fresh->setMaxSumPLCount(1);
  fresh->setMaxSumPLTime(200);
  // 2 is the code for replacing a held trade.
  EXPECT_EQ(2, store.updateOpenTrade("A", fresh, true));
  EXPECT_EQ(1, refCount(old));  // released by the store once
  old->release();

  CTblTrade* stored = store.getOpenTradeById("A", true);
  ASSERT_NE(nullptr, stored);
  // The fresh record had no stop, so the old 1.2 is carried over. The fresh limit of 1.31 wins
  // over the old 1.3.
  EXPECT_DOUBLE_EQ(1.2, stored->getStop());
  EXPECT_DOUBLE_EQ(1.31, stored->getLimit());
  EXPECT_DOUBLE_EQ(5.0, stored->getUntTrlMove());
  EXPECT_EQ("S1", stored->getStopOrderID());
  EXPECT_EQ("O1", stored->getOpenOrderID());
  EXPECT_EQ("", stored->getLimitOrderID());
  // High and low keep the wider of the two values: 1.25 beats 1.24, and 1.15 beats 1.16.
  EXPECT_DOUBLE_EQ(1.25, stored->getHigh());
  EXPECT_EQ(500, stored->getHighTime());
  EXPECT_DOUBLE_EQ(1.15, stored->getLow());
  EXPECT_EQ(500, stored->getLowTime());
  // The old best sum 12 is higher than the fresh 5, so all three old values (sum, count and time)
  // are carried over together.
  EXPECT_DOUBLE_EQ(12.0, stored->getMaxSumPL());
  EXPECT_EQ(3, stored->getMaxSumPLCount());
  EXPECT_EQ(100, stored->getMaxSumPLTime());
  EXPECT_EQ(0, fresh->getPos());  // copies carry no position, the stored record does
  stored->release();
  fresh->release();
}

// The opposite case: fresh's 15 is higher than the held 12, so fresh keeps its own sum, count and
// time. fresh is the record now stored, so it can be checked directly.
TEST_F(OpenTrades, AHigherBestSumKeepsItsOwnThreeValues) {
  CTblTrade* old = makeTrade("A", "EUR/USD", 1);
  old->setMaxSumPL(12.0);
  old->setMaxSumPLCount(3);
  old->setMaxSumPLTime(100);
  store.updateOpenTrade("A", old, true);
  old->release();
  CTblTrade* fresh = makeTrade("A", "EUR/USD", 2);
  fresh->setMaxSumPL(15.0);
  fresh->setMaxSumPLCount(1);
  fresh->setMaxSumPLTime(200);
  store.updateOpenTrade("A", fresh, true);
  EXPECT_DOUBLE_EQ(15.0, fresh->getMaxSumPL());
  EXPECT_EQ(1, fresh->getMaxSumPLCount());
  EXPECT_EQ(200, fresh->getMaxSumPLTime());
  fresh->release();
}

TEST_F(OpenTrades, TheStoredRecordPassedAgainStaysValid) {
  add("A", "EUR/USD");
  store.lockOpenTrades();
  std::vector<CTblTrade*> stored;
  // The false arguments match the lock this test already holds, so the vector holds the store's
  // own records, not copies.
  store.getOpenTrades("", stored, false, false);
  CTblTrade* same = stored[0];
  same->setStatusKbn(2);
  // Passing back the very record the store holds counts as a replacement. It must not release or
  // free that record, as the count of 1 below shows.
  EXPECT_EQ(2, store.updateOpenTrade("A", same, false));
  store.unlockOpenTrades();
  EXPECT_EQ(1, refCount(same));
  EXPECT_EQ("EUR/USD", store.getInstrByTradeId("A", true));
}

// Positions before removal are C 0, A 1, D 2, B 3. Removing A shifts only D and B down by one,
// while C keeps 0.
TEST_F(OpenTrades, RemovalMovesOnlyThePositionsAboveDown) {
  // Inserted out of key order so that key order and slot order differ.
  add("C", "EUR/USD");  // 0
  add("A", "EUR/USD");  // 1
  add("D", "EUR/USD");  // 2
  add("B", "EUR/USD");  // 3
  // Taken before the removal to show that a copy survives it.
  CTblTrade* copy = store.getOpenTradeById("A", true);
  CTblTrade* removal = makeTrade("A", "EUR/USD", 9);
  // A removal returns its own status, 9.
  EXPECT_EQ(9, store.updateOpenTrade("A", removal, true));
  EXPECT_EQ(1, refCount(removal));  // not kept
  removal->release();
  ASSERT_NE(nullptr, copy);
  EXPECT_EQ("A", copy->getTradeID());  // a copy outlives the stored record
  copy->release();
  EXPECT_EQ(3, store.getOpenTradesSize(true));
  EXPECT_EQ(0, posOf("C"));
  EXPECT_EQ(1, posOf("D"));
  EXPECT_EQ(2, posOf("B"));

  // Detaching hands the stored record to the caller instead of releasing it. A second call finds
  // nothing and returns null.
  CTblTrade* detached = store.delOpenedTradeWhenExist("C", true);
  ASSERT_NE(nullptr, detached);
  EXPECT_EQ(1, refCount(detached));  // the store's reference, now the caller's
  detached->release();
  EXPECT_EQ(nullptr, store.delOpenedTradeWhenExist("C", true));
  // C held slot 0, so D goes from 1 to 0 and B from 2 to 1.
  EXPECT_EQ(0, posOf("D"));
  EXPECT_EQ(1, posOf("B"));

  store.removeOpenTrade("D", true);
  // An unknown ID changes nothing.
  store.removeOpenTrade("X", true);
  EXPECT_EQ(0, posOf("B"));
  add("E", "EUR/USD");
  EXPECT_EQ(1, posOf("E"));  // slots stay dense, so a new trade takes the next one
}

// A 0, B 1, C 2. Removing B moves only C down, from 2 to 1.
TEST_F(OpenTrades, AbcRemovingBLeavesAZeroAndCOne) {
  add("A", "EUR/USD");
  add("B", "EUR/USD");
  add("C", "EUR/USD");
  CTblTrade* removal = makeTrade("B", "EUR/USD", 9);
  EXPECT_EQ(9, store.updateOpenTrade("B", removal, true));
  removal->release();
  EXPECT_EQ(0, posOf("A"));
  EXPECT_EQ(1, posOf("C"));
}

TEST_F(OpenTrades, ChangeStopLimitAndStatus) {
  add("A", "EUR/USD");
  // Arguments are stop, limit and the trailing move. A zero stop leaves the stop unset, and the
  // trailing move 5 is not taken either.
  EXPECT_EQ(0, store.changeTradeSL("A", 0.0, 0.0, 5, true));
  CTblTrade* copy = store.getOpenTradeById("A", true);
  EXPECT_EQ(0.0, copy->getStop());
  EXPECT_EQ(0.0, copy->getUntTrlMove());
  copy->release();
  // A nonzero stop sets the stop and takes its trailing move of 5.
  EXPECT_EQ(0, store.changeTradeSL("A", 1.1, 0.0, 5, true));
  // Here the stop is zero, so stop 1.1 and trailing move 5 stay as they were. Only the limit 1.3
  // is applied, and the 7 is not taken.
  EXPECT_EQ(0, store.changeTradeSL("A", 0.0, 1.3, 7, true));
  copy = store.getOpenTradeById("A", true);
  EXPECT_DOUBLE_EQ(1.1, copy->getStop());
  EXPECT_DOUBLE_EQ(5.0, copy->getUntTrlMove());
  EXPECT_DOUBLE_EQ(1.3, copy->getLimit());
  copy->release();
  // An unknown ID returns -1.
  EXPECT_EQ(-1, store.changeTradeSL("X", 1.0, 1.0, 1, true));

  // Setting status 9 on an unknown ID does nothing.
  store.setTradeStatus("A", 9, true);
  store.setTradeStatus("X", 9, true);
  std::vector<std::string> ids;
  EXPECT_EQ(0, store.getOpenTradeIdList(ids, true));  // marked 9: left out
  std::vector<CTblTrade*> listed;
  store.getOpenTrades("", listed, false, true);
  EXPECT_TRUE(listed.empty());
  // Holding, counting and the open order ID list all still include a trade marked 9.
  EXPECT_TRUE(store.isHoldOpenTrade("EUR/USD", true));  // whatever the status
  EXPECT_EQ(1, store.getOpenTradeCount("EUR/USD", true));
  std::vector<std::string> orders;
  EXPECT_EQ(1, store.getOpenOrderIdList(orders, true));
}

TEST_F(OpenTrades, QueriesCountsAndSums) {
  const char* specs[][2] = {{"1", "EUR/USD"}, {"2", "USD/JPY"}, {"3", "EUR/USD"}};
  // DBL_MAX stands for an unknown profit figure in both sums.
  const double pls[] = {10.0, DBL_MAX, -4.0};
  const double gross[] = {100.0, DBL_MAX, -40.0};
  for (int i = 0; i < 3; ++i) {
    CTblTrade* trade = makeTrade(specs[i][0], specs[i][1], 1);
    trade->setPL(pls[i]);
    trade->setGrossPL(gross[i]);
    trade->setOpenOrderID((std::string("O") + specs[i][0]).c_str());
    store.updateOpenTrade(specs[i][0], trade, true);
    trade->release();
  }
  EXPECT_EQ(3, store.getOpenTradeCount("", true));
  EXPECT_EQ(2, store.getOpenTradeCount("EUR/USD", true));
  EXPECT_EQ(2, store.getOpenTradeCount(static_cast<const char*>("EUR/USD"), true));
  EXPECT_EQ(0, store.getOpenTradeCount("GBP/USD", true));
  // 10 + 0 - 4 = 6. The USD/JPY trade holds only DBL_MAX, so its sum is 0.
  EXPECT_DOUBLE_EQ(6.0, store.getOpenTradePLSum("", true));  // an unknown figure counts 0
  EXPECT_DOUBLE_EQ(6.0, store.getOpenTradePLSum(static_cast<const char*>("EUR/USD"), true));
  EXPECT_DOUBLE_EQ(0.0, store.getOpenTradePLSum("USD/JPY", true));
  // 100 + 0 - 40 = 60.
  EXPECT_DOUBLE_EQ(60.0, store.getOpenTradeGrossPLSum(true));

  EXPECT_EQ("USD/JPY", store.getInstrByTradeId("2", true));
  EXPECT_EQ("O3", store.getOrderIdByTradeId("3", true));
  EXPECT_EQ("", store.getInstrByTradeId("", true));
  EXPECT_EQ("", store.getOrderIdByTradeId("9", true));
  EXPECT_FALSE(store.isHoldOpenTrade("", true));

  // Front and back follow insertion order within the instrument: "1" was stored before "3".
  CTblTrade* front = store.getFrontOpenTradeByInstr("EUR/USD", true);
  CTblTrade* back = store.getBackOpenTradeByInstr("EUR/USD", true);
  EXPECT_EQ("1", front->getTradeID());
  EXPECT_EQ("3", back->getTradeID());
  front->release();
  back->release();
  EXPECT_EQ(nullptr, store.getFrontOpenTradeByInstr("", true));
  EXPECT_EQ(nullptr, store.getBackOpenTradeByInstr("GBP/USD", true));
  EXPECT_EQ(nullptr, store.getOpenTradeById("", true));
  EXPECT_EQ(nullptr, store.getOpenTradeById("9", true));

  std::vector<std::string> ids;
  EXPECT_EQ(2, store.getOpenTradeIdList("EUR/USD", ids, true));
  EXPECT_EQ((std::vector<std::string>{"1", "3"}), ids);
  std::vector<std::string> orders;
  EXPECT_EQ(3, store.getOpenOrderIdList(orders, true));
  EXPECT_EQ((std::vector<std::string>{"O1", "O2", "O3"}), orders);

  std::vector<CTblTrade*> eur;
  // The first true asks for copies, which are the caller's to release.
  store.getOpenTrades("EUR/USD", eur, true, true);
  ASSERT_EQ(2u, eur.size());
  eur[0]->setPL(99.0);  // a copy: the store is unchanged
  EXPECT_DOUBLE_EQ(6.0, store.getOpenTradePLSum("EUR/USD", true));
  store_test::releaseAll(eur);
}

// The map form adds only IDs the map lacks. With copies requested, it also takes the trade marked
// 9.
TEST_F(OpenTrades, MapFormAddsOnlyMissingEntries) {
  add("1", "EUR/USD");
  add("2", "EUR/USD");
  store.setTradeStatus("2", 9, true);
  CTblTrade* own = makeTrade("1", "OWN", 1);
  std::map<std::string, CTblTrade*> trades = {{"1", own}};
  store.getOpenTrades(trades, true, true);
  ASSERT_EQ(2u, trades.size());
  EXPECT_EQ(own, trades["1"]);  // the caller's entry is left alone
  EXPECT_EQ(1, refCount(trades["2"]));  // a copy even for a trade marked 9
  // Releases every value in the map: the caller's own record and the copy.
  clear_container_ref(trades);
}

TEST_F(OpenTrades, BulkFormsApplyEachRecord) {
  std::vector<CTblTrade*> trades = {makeTrade("1", "EUR/USD", 1), makeTrade("2", "EUR/USD", 1)};
  // Sets the best sum, its count and its time on each record, sets the current sum and count to
  // the same values, and then stores each record.
  store.updateOpenTrades(trades, 7.5, 2, 300);
  for (CTblTrade* trade : trades) {
    EXPECT_DOUBLE_EQ(7.5, trade->getMaxSumPL());
    EXPECT_EQ(2, trade->getMaxSumPLCount());
    EXPECT_EQ(300, trade->getMaxSumPLTime());
    EXPECT_DOUBLE_EQ(7.5, trade->getCurSumPL());
    EXPECT_EQ(2, trade->getCurSumPLCount());
  }
  EXPECT_EQ(2, store.getOpenTradesSize(true));
  store_test::releaseAll(trades);
  // The map key "3" is the ID the record is stored under, not the record's own "x", as the lookup
  // below shows.
  std::map<std::string, CTblTrade*> map = {{"3", makeTrade("x", "EUR/USD", 1)}};
  store.updateOpenTrades(map);
  EXPECT_EQ(3, store.getOpenTradesSize(true));
  EXPECT_EQ("EUR/USD", store.getInstrByTradeId("3", true));
  clear_container_ref(map);
}

// A trade is found by period through the context stored under its open order ID. The context's
// third argument is the period matched here.
TEST_F(OpenTrades, TradeIdsByTradeMethodPeriod) {
  const char* rows[][3] = {{"1", "O1", "m5"}, {"2", "O2", "H1"}, {"3", "O3", ""}};
  for (auto& row : rows) {
    CTblTrade* trade = makeTrade(row[0], "EUR/USD", 1);
    trade->setOpenOrderID(row[1]);
    store.updateOpenTrade(row[0], trade, true);
    trade->release();
    CTblTsContext* context = makeContext(row[1], "Main", row[2]);
    context->setTradeID(row[0]);
    store.addTsContex(row[1], context, true);
  }
  std::vector<std::string> ids;
  EXPECT_EQ(1, store.getOpenTradeIdListByPeriod("m5", ids, true));
  EXPECT_EQ("1", ids[0]);
  ids.clear();
  EXPECT_EQ(0, store.getOpenTradeIdListByPeriod("D1", ids, true));
}

// Orders of type "S" and "L" linked to trade 7 fill its stop and limit. Trade 8's order is
// ignored.
TEST(FxDataTradeOrders, FillStopAndLimitFromAttachedOrders) {
  CFxData store;
  const struct {
    const char* id;
    const char* tradeId;
    const char* type;
    double rate;
  } orders[] = {{"10", "7", "S", 1.1}, {"11", "7", "L", 1.2}, {"12", "8", "S", 1.05}};
  for (auto& spec : orders) {
    CTblOrder* order = makeOrder(spec.id, "EUR/USD", 1);
    order->setTradeID(spec.tradeId);
    order->setType(spec.type);
    order->setRate(spec.rate);
    store.updateOrder(spec.id, order, true);
    order->release();
  }
  CTblTrade* bare = makeTrade("7", "EUR/USD", 1);
  store.fillTradeSLByOrder(bare, true);
  EXPECT_DOUBLE_EQ(1.1, bare->getStop());
  EXPECT_DOUBLE_EQ(1.2, bare->getLimit());
  bare->release();

  // Stop and limit already set on the trade are kept, not overwritten by the orders.
  CTblTrade* set = makeTrade("7", "EUR/USD", 1);
  set->setStop(1.0);
  set->setLimit(1.5);
  store.fillTradeSLByOrder(set, true);
  EXPECT_DOUBLE_EQ(1.0, set->getStop());
  EXPECT_DOUBLE_EQ(1.5, set->getLimit());
  set->release();
}

// ---- Closed trades ----

TEST(FxDataClosedTrades, InsertReplaceTable) {
  struct Case {
    const char* name;
    bool stored;
    int status;
    int result;
  };
  // Unlike open trades, a held closed trade is replaced even when the new status is 9. A
  // non-insert status for an unknown ID stores nothing.
  const Case cases[] = {
      {"new", false, 1, 1},
      {"change of an unknown trade", false, 2, 0},
      {"replacement", true, 2, 2},
      {"replacement whatever the status", true, 9, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CFxData store;
    CTblTrade* old = makeTrade("1", "EUR/USD", 1);
    // old is stored only in the replacement cases. Either way it ends with one reference, because
    // the store releases it when replaced.
    if (c.stored) store.updateClosedTrade("1", old, true);
    CTblTrade* trade = makeTrade("1", "EUR/USD", c.status);
    EXPECT_EQ(c.result, store.updateClosedTrade("1", trade, true));
    EXPECT_EQ(c.result == 0 ? 1 : 2, refCount(trade));
    EXPECT_EQ(1, refCount(old));
    EXPECT_EQ(c.result == 0 ? 0 : 1, store.getClosedTradesSize(true));
    trade->release();
    old->release();
  }
}

// The same record passed twice counts as a replacement and keeps the store's single extra
// reference.
TEST(FxDataClosedTrades, TheStoredRecordPassedAgainStaysValid) {
  CFxData store;
  CTblTrade* trade = makeTrade("1", "EUR/USD", 1);
  store.updateClosedTrade("1", trade, true);
  EXPECT_EQ(2, store.updateClosedTrade("1", trade, true));
  EXPECT_EQ(2, refCount(trade));
  trade->release();
  CTblTrade* copy = store.getClosedTradeById("1", true);
  ASSERT_NE(nullptr, copy);
  copy->release();
}

TEST(FxDataClosedTrades, QueriesAndBulkForms) {
  CFxData store;
  std::vector<CTblTrade*> list = {makeTrade("2", "EUR/USD", 1), makeTrade("1", "USD/JPY", 1)};
  // Insertion order is "2" then "1", but the full listing comes back ordered by ID: "1", "2", "3".
  store.updateClosedTrades(list);
  store_test::releaseAll(list);
  std::map<std::string, CTblTrade*> map = {{"3", makeTrade("3", "EUR/USD", 1)}};
  store.updateClosedTrades(map);
  clear_container_ref(map);

  std::vector<CTblTrade*> all;
  store.getClosedTrades("", all, false, true);
  ASSERT_EQ(3u, all.size());
  EXPECT_EQ("1", all[0]->getTradeID());
  EXPECT_EQ("2", all[1]->getTradeID());
  EXPECT_EQ("3", all[2]->getTradeID());
  std::vector<CTblTrade*> eur;
  store.getClosedTrades("EUR/USD", eur, true, true);
  EXPECT_EQ(2u, eur.size());
  store_test::releaseAll(eur);

  // "2" is ahead of "3" for EUR/USD.
  CTblTrade* front = store.getFrontClosedTradeByInstr("EUR/USD", true);
  EXPECT_EQ("2", front->getTradeID());
  front->release();
  EXPECT_EQ(nullptr, store.getFrontClosedTradeByInstr("", true));
  CTblTrade* byId = store.getClosedTradeById("1", true);
  EXPECT_EQ("USD/JPY", byId->getInstrument());
  byId->release();
  EXPECT_EQ(nullptr, store.getClosedTradeById("", true));
  EXPECT_EQ(nullptr, store.getClosedTradeById("9", true));
}

// ---- Newest closed trade ----

TEST(FxDataLastClosedTrade, NumericComparisonTable) {
  struct Case {
    const char* first;
    const char* second;
    const char* kept;
  };
  const Case cases[] = {
      {"100", "99", "100"},
      {"100", "101", "101"},
      {"abc", "5", "5"},                                // no digits reads as 0
      {"5", "abc", "5"},
      {"2147483647", "2147483648", "2147483648"},       // beyond 32 bits
      {"4294967296", "4294967295", "4294967296"},       // would wrap to 0 in 32 bits
      {"  -3", "-2", "-2"},                             // blanks and sign
      {"100", "100", "100"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.first) + " then " + c.second);
    CFxData store;
    store.updateLastClosedTrade("EUR/USD", c.first, true);
    store.updateLastClosedTrade("EUR/USD", c.second, true);
    EXPECT_EQ(c.kept, store.getLastTradeId("EUR/USD", true));
  }
  // An empty store, or an empty instrument, gives "".
  CFxData store;
  EXPECT_EQ("", store.getLastTradeId("EUR/USD", true));
  EXPECT_EQ("", store.getLastTradeId("", true));
}

// Per instrument, EUR/USD sees 5, 3 and then 6 and keeps 6. USD/JPY keeps 7. The map key plays no
// part.
TEST(FxDataLastClosedTrade, BulkFormsUseEachRecordsInstrument) {
  CFxData store;
  std::vector<CTblTrade*> list = {makeTrade("5", "EUR/USD", 1), makeTrade("3", "EUR/USD", 1),
                                  makeTrade("7", "USD/JPY", 1)};
  store.updateLastClosedTrades(list);
  store_test::releaseAll(list);
  std::map<std::string, CTblTrade*> map = {{"ignored", makeTrade("6", "EUR/USD", 1)}};
  store.updateLastClosedTrades(map);
  clear_container_ref(map);
  EXPECT_EQ("6", store.getLastTradeId("EUR/USD", true));
  EXPECT_EQ("7", store.getLastTradeId("USD/JPY", true));
  EXPECT_EQ("", store.getLastTradeId("ignored", true));
}

// ---- Summaries ----

TEST(FxDataSummaries, InsertReplaceRemove) {
  // A summary with status 1 is stored under "1" with the store taking a reference. Status 2
  // replaces it and releases the first. Status 9 removes the entry and is not kept itself.
  CFxData store;
  CTblSummary* first = new CTblSummary();
  first->setOfferID("1");
  first->setStatusKbn(1);
  store.updateSummary("1", first, true);
  EXPECT_EQ(2, refCount(first));

  CTblSummary* change = new CTblSummary();
  change->setOfferID("1");
  change->setStatusKbn(2);
  store.updateSummary("1", change, true);
  EXPECT_EQ(1, refCount(first));
  EXPECT_EQ(2, refCount(change));

  CTblSummary* removal = new CTblSummary();
  removal->setStatusKbn(9);
  store.updateSummary("1", removal, true);
  EXPECT_EQ(1, refCount(change));
  EXPECT_EQ(1, refCount(removal));

  // change now has one reference, the test's own. The list form does not store a status 2 summary
  // without an entry.
  std::vector<CTblSummary*> unknown = {change};  // status 2, no entry: nothing stored
  store.updateSummary(unknown);
  EXPECT_EQ(1, refCount(change));
  // An empty key stores nothing, so first keeps its single reference.
  store.updateSummary("", first, true);
  EXPECT_EQ(1, refCount(first));
  std::ostringstream os;
  // After the removal, no summary is left to print.
  store.outTblsContent(os, "summary", true);
  EXPECT_EQ("", os.str());
  first->release();
  change->release();
  removal->release();
}
