// The store's lock flag: an operation asked to lock waits for its own container's lock and for
// no other; asked not to, it goes ahead while another thread holds that lock.
#include <atomic>
#include <chrono>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/records/tbl_message.h"
#include "core/store/fx_data.h"
#include "core/store/tests/store_test_support.h"

namespace {

// The store's container locks through their accessors, in declaration order.
struct LockAccessor {
  void (CFxData::*lock)();
  void (CFxData::*unlock)();
};

enum LockIndex {
  ACCOUNTS, OFFERS, ORDERS, OPEN_TRADES, LAST_CLOSED, CLOSED_TRADES, SUMMARY, MESSAGES, POINTS,
  PRICE_BARS, TS_CONTEXTS, MSG_QUEUES, LOCK_COUNT,
  NO_LOCK = -1  // operations that take none of the container locks
};

const LockAccessor kLocks[LOCK_COUNT] = {
    {&CFxData::lockAccounts, &CFxData::unlockAccounts},
    {&CFxData::lockOffers, &CFxData::unlockOffers},
    {&CFxData::lockOrders, &CFxData::unlockOrders},
    {&CFxData::lockOpenTrades, &CFxData::unlockOpenTrades},
    {&CFxData::lockLastClosedTrades, &CFxData::unlockLastClosedTrades},
    {&CFxData::lockClosedTrades, &CFxData::unlockClosedTrades},
    {&CFxData::lockSummary, &CFxData::unlockSummary},
    {&CFxData::lockMessages, &CFxData::unlockMessages},
    {&CFxData::lockPoints, &CFxData::unlockPoints},
    {&CFxData::lockPriceBars, &CFxData::unlockPriceBars},
    {&CFxData::lockTsContexts, &CFxData::unlockTsContexts},
    {&CFxData::lockMsgQueues, &CFxData::unlockMsgQueues},
};

// Runs op on a worker thread; true when it ends within ms milliseconds. The worker is joined
// by the caller once it has let go of the locks the operation may be waiting for.
bool endsWithin(std::thread& worker, std::atomic<bool>& done, std::function<void()> op, int ms) {
  done = false;
  worker = std::thread([&done, op] {
    op();
    done = true;
  });
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!done && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return done;
}

// Long enough for a wrongly unlocked operation to end even on a loaded machine.
const int kEnds = 60000;
// How long a waiting operation is watched before its lock is let go.
const int kWaits = 50;

struct Case {
  const char* name;
  int own;       // the lock the operation takes, or NO_LOCK
  bool hasFlag;  // false: the operation always takes its lock
  std::function<void(CFxData&, bool)> op;
};

}  // namespace

TEST(FxDataLockFlagConcurrency, EachOperationWaitsOnlyForItsOwnContainer) {
  CTblTrade* bare = store_test::makeTrade("7", "EUR/USD", 1);  // no stop or limit yet
  const Case cases[] = {
      {"getAccountsSize", ACCOUNTS, true, [](CFxData& s, bool l) { s.getAccountsSize(l); }},
      {"getAccount", ACCOUNTS, true, [](CFxData& s, bool l) { s.getAccount("A", false, l); }},
      {"getOffersSize", OFFERS, true, [](CFxData& s, bool l) { s.getOffersSize(l); }},
      {"getOfferBid", OFFERS, true, [](CFxData& s, bool l) { s.getOfferBid("EUR/USD", l); }},
      {"getOrdersSize", ORDERS, true, [](CFxData& s, bool l) { s.getOrdersSize(l); }},
      {"fillTradeSLByOrder", ORDERS, true,
       [bare](CFxData& s, bool l) { s.fillTradeSLByOrder(bare, l); }},
      {"getOpenTradesSize", OPEN_TRADES, true, [](CFxData& s, bool l) { s.getOpenTradesSize(l); }},
      {"getOrderIdByTradeId", OPEN_TRADES, true,
       [](CFxData& s, bool l) { s.getOrderIdByTradeId("7", l); }},
      {"getLastTradeId", LAST_CLOSED, true,
       [](CFxData& s, bool l) { s.getLastTradeId("EUR/USD", l); }},
      {"getClosedTradesSize", CLOSED_TRADES, true,
       [](CFxData& s, bool l) { s.getClosedTradesSize(l); }},
      {"summary dump", SUMMARY, true,
       [](CFxData& s, bool l) {
         std::ostringstream os;
         s.outTblsContent(os, "summary", l);
       }},
      {"addMessage", MESSAGES, true,
       [](CFxData& s, bool l) { s.addMessage(new CTblMessage(), l); }},
      {"getPointList", POINTS, true, [](CFxData& s, bool l) { s.getPointList("EUR/USD", l); }},
      {"getPriceBar", PRICE_BARS, true,
       [](CFxData& s, bool l) { s.getPriceBar("EUR/USD", "m1", l); }},
      {"getTsContextList", TS_CONTEXTS, true,
       [](CFxData& s, bool l) { s.getTsContextList("O1", l); }},
      {"getTradeMethodName", TS_CONTEXTS, true,
       [](CFxData& s, bool l) { s.getTradeMethodName("O1", l); }},
      // Forms without a flag always lock.
      {"getLivingOrders", ORDERS, false,
       [](CFxData& s, bool) {
         std::vector<CTblOrder*> orders;
         s.getLivingOrders(orders);
       }},
      {"updateOffers", OFFERS, false,
       [](CFxData& s, bool) {
         std::vector<CTblOffer*> none;
         s.updateOffers(none);
       }},
      {"isAllSendedInMessage", MESSAGES, false,
       [](CFxData& s, bool) { s.isAllSendedInMessage(); }},
      {"freeAllOpenTrade", OPEN_TRADES, false, [](CFxData& s, bool) { s.freeAllOpenTrade(); }},
      {"freeAllPriceBar", PRICE_BARS, false, [](CFxData& s, bool) { s.freeAllPriceBar(); }},
      // Start-up operations, the offer-ID map and the queue take no container lock at all.
      {"freeAllAccount", NO_LOCK, false, [](CFxData& s, bool) { s.freeAllAccount(); }},
      {"refreshAllPos", NO_LOCK, false, [](CFxData& s, bool) { s.refreshAllPos(); }},
      {"updActiveAccountId", NO_LOCK, false, [](CFxData& s, bool) { s.updActiveAccountId(); }},
      {"getOfferInstrument", NO_LOCK, false,
       [](CFxData& s, bool) { s.getOfferInstrument("1"); }},
      {"addMsg and getMsg", NO_LOCK, false,
       [](CFxData& s, bool) {
         s.addMsg(MQ_TYPE_TRADE_TICK, nullptr);
         s.getMsg();
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CFxData store;
    std::atomic<bool> done(false);
    std::thread worker;

    // Every other lock held elsewhere: the operation does not need them.
    for (int i = 0; i < LOCK_COUNT; ++i) {
      if (i != c.own) (store.*kLocks[i].lock)();
    }
    EXPECT_TRUE(endsWithin(worker, done, [&store, &c] { c.op(store, true); }, kEnds));
    for (int i = 0; i < LOCK_COUNT; ++i) {
      if (i != c.own) (store.*kLocks[i].unlock)();
    }
    worker.join();
    if (c.own == NO_LOCK) continue;

    (store.*kLocks[c.own].lock)();
    if (c.hasFlag) {
      EXPECT_TRUE(endsWithin(worker, done, [&store, &c] { c.op(store, false); }, kEnds))
          << "the flag false still waited";
      (store.*kLocks[c.own].unlock)();
      worker.join();
      (store.*kLocks[c.own].lock)();
    }
    EXPECT_FALSE(endsWithin(worker, done, [&store, &c] { c.op(store, true); }, kWaits))
        << "went ahead while its container's lock was held";
    (store.*kLocks[c.own].unlock)();
    worker.join();
    EXPECT_TRUE(done.load());
  }
  bare->release();
}
