// The store's life cycle, container helpers, positions, message queue, exit event, trade-stop
// flag and last tick time.
#include "core/store/fx_data.h"

#include <stdlib.h>
#include <string.h>

#include <atomic>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/records/tbl_message.h"
#include "core/store/tests/store_test_support.h"

using store_test::makeAccount;
using store_test::makeOffer;
using store_test::makeTrade;
using store_test::refCount;

TEST(FxDataLifeCycle, NewStoreIsEmptyWithClearFlagsAndUnsetEvent) {
  CLogger logger;
  CFxData store(&logger, nullptr);
  EXPECT_EQ(&logger, store.getLogger());
  EXPECT_EQ(nullptr, store.getMysql());
  EXPECT_EQ(-1, store.getLastOfferTime());
  EXPECT_EQ(0, store.m_nTradeStop.load());
  EXPECT_FALSE(store.isExit(0));
  EXPECT_EQ(vwin::WAIT_TIMEOUT, vwin::WaitForSingleObject(store.getExitSignal(), 0));
  EXPECT_EQ(0, store.getAccountsSize(true));
  EXPECT_EQ(0, store.getOffersSize(true));
  EXPECT_EQ(0, store.getOrdersSize(true));
  EXPECT_EQ(0, store.getOpenTradesSize(true));
  EXPECT_EQ(0, store.getClosedTradesSize(true));
  EXPECT_TRUE(store.isAllSendedInMessage());
}

TEST(FxDataLifeCycle, DefaultStoreHasTheSameStartingState) {
  CFxData store;
  EXPECT_EQ(nullptr, store.getLogger());
  EXPECT_EQ(-1, store.getLastOfferTime());
  EXPECT_EQ(0, store.m_nTradeStop.load());
  EXPECT_FALSE(store.isExit(0));
  EXPECT_EQ(0, store.setExitSignal());
  EXPECT_TRUE(store.isExit(0));
}

TEST(FxDataLifeCycle, DestructorDropsExactlyTheStoresReferences) {
  CTblTrade* open = makeTrade("1", "EUR/USD", 1);
  CTblTrade* closed = makeTrade("2", "EUR/USD", 1);
  CTblOrder* order = store_test::makeOrder("O1", "EUR/USD", 1);
  CTblOffer* offer = makeOffer("EUR/USD", 1.2, 1.1, 10);
  offer->addRef();  // the test's own reference, beside the one passed to the store
  {
    CFxData store;
    store.updateOpenTrade("1", open, true);
    store.updateClosedTrade("2", closed, true);
    store.updateOrder("O1", order, true);
    store.updateOffer("EUR/USD", offer, true);
    EXPECT_EQ(2, refCount(open));
    EXPECT_EQ(2, refCount(offer));
  }
  EXPECT_EQ(1, refCount(open));
  EXPECT_EQ(1, refCount(closed));
  EXPECT_EQ(1, refCount(order));
  EXPECT_EQ(1, refCount(offer));
  open->release();
  closed->release();
  order->release();
  offer->release();
}

TEST(FxDataLifeCycle, QueuedElementsAreFreedByTheirKindWhenTheStoreGoes) {
  // With one element taken, the rest sit on both sides of the queue's hand-off.
  for (const bool takeOne : {false, true}) {
    SCOPED_TRACE(takeOne ? "one taken" : "none taken");
    CTblMessage* message = new CTblMessage();
    message->addRef();  // kept by the test to see the store's release
    {
      CFxData store;
      store.addMsg(MQ_TYPE_TRADE_TICK, nullptr);
      store.addMsg(MQ_TYPE_OFFER_CHG, strdup("EUR/USD"));
      if (takeOne) {
        EXPECT_EQ(MQ_TYPE_TRADE_TICK, store.getMsg().type);
      }
      store.addMsg(MQ_TYPE_TRADE_CHG, strdup("1001"));
      store.addMsg(MQ_TYPE_POP_MSG, message);
      store.addMsg(MQ_TYPE_ADD_CONTEXT, makeTrade("1001", "EUR/USD", 1));
    }
    // The texts and the trade copy would show as leaks under the sanitizer; the message shows
    // here.
    EXPECT_EQ(1, refCount(message));
    message->release();
  }
}

TEST(FxDataContainers, CopyContainerCopiesRecordsAndKeepsNullEntries) {
  std::map<std::string, CTblTrade*> source;
  source["A"] = makeTrade("A", "EUR/USD", 1);
  source["B"] = nullptr;
  std::map<std::string, CTblTrade*>* copy = copy_container(source);
  ASSERT_EQ(2u, copy->size());
  ASSERT_NE(nullptr, (*copy)["A"]);
  EXPECT_NE(source["A"], (*copy)["A"]);
  EXPECT_EQ("A", (*copy)["A"]->getTradeID());
  EXPECT_EQ(1u, copy->count("B"));
  EXPECT_EQ(nullptr, (*copy)["B"]);
  // A copy outlives a change of the original.
  source["A"]->setInstrument("USD/JPY");
  EXPECT_EQ("EUR/USD", (*copy)["A"]->getInstrument());
  clear_container(*copy);
  EXPECT_TRUE(copy->empty());
  delete copy;
  clear_container_ref(source);
}

TEST(FxDataContainers, VectorCopyKeepsOrderAndNulls) {
  std::vector<CTblAccount*> source = {makeAccount("A", 1.0), nullptr, makeAccount("B", 2.0)};
  std::vector<CTblAccount*>* copy = copy_container(source);
  ASSERT_EQ(3u, copy->size());
  EXPECT_EQ("A", (*copy)[0]->getAccountID());
  EXPECT_EQ(nullptr, (*copy)[1]);
  EXPECT_EQ("B", (*copy)[2]->getAccountID());
  EXPECT_NE(source[0], (*copy)[0]);
  for (CTblAccount* account : *copy) delete account;
  delete copy;
  source[0]->release();
  source[2]->release();
}

TEST(FxDataContainers, ClearContainerDeletesWhileClearRefOnlyDropsOneReference) {
  CTblTrade* shared = makeTrade("A", "EUR/USD", 1);
  shared->addRef();  // count 2
  std::map<std::string, CTblTrade*> byRef = {{"A", shared}, {"N", nullptr}};
  clear_container_ref(byRef);
  EXPECT_TRUE(byRef.empty());
  EXPECT_EQ(1, refCount(shared));

  shared->addRef();  // count 2 again; clear_container deletes whatever the count
  std::map<std::string, CTblTrade*> byDelete = {{"A", shared}};
  clear_container(byDelete);
  EXPECT_TRUE(byDelete.empty());
  // shared is gone now; the sanitizer would flag any further use or a leak.
}

TEST(FxDataContainers, StreamWritesRecordsInKeyOrderSkippingNulls) {
  std::map<std::string, CTblTrade*> trades = {
      {"B", makeTrade("B", "EUR/USD", 1)}, {"A", makeTrade("A", "USD/JPY", 1)}, {"C", nullptr}};
  std::ostringstream os;
  os << trades;
  EXPECT_EQ(trades["A"]->toString() + "\n" + trades["B"]->toString() + "\n", os.str());
  clear_container_ref(trades);
}

TEST(FxDataPositions, OffersAreNumberedByArrivalThenRenumberedInKeyOrder) {
  CFxData store;
  const char* keys[] = {"C", "A", "B"};
  for (const char* key : keys) store.updateOffer(key, makeOffer(key, 1.2, 1.1, 1), true);
  EXPECT_EQ(0, store.getOffer("C", false, true)->getPos());
  EXPECT_EQ(1, store.getOffer("A", false, true)->getPos());
  EXPECT_EQ(2, store.getOffer("B", false, true)->getPos());
  store.refreshAllPos();
  EXPECT_EQ(0, store.getOffer("A", false, true)->getPos());
  EXPECT_EQ(1, store.getOffer("B", false, true)->getPos());
  EXPECT_EQ(2, store.getOffer("C", false, true)->getPos());
}

TEST(FxDataPositions, RefreshRenumbersAccountsInOrderAndTradesInKeyOrder) {
  CFxData store;
  store.updateAccount(makeAccount("Z", 1.0), true);
  store.updateAccount(makeAccount("Y", 1.0), true);
  std::vector<CTblTrade*> trades = {makeTrade("3", "EUR/USD", 1), makeTrade("1", "EUR/USD", 1)};
  for (CTblTrade* trade : trades) store.updateOpenTrade(trade->getTradeID(), trade, true);
  EXPECT_EQ(0, trades[0]->getPos());
  EXPECT_EQ(1, trades[1]->getPos());
  store.refreshAllPos();
  EXPECT_EQ(0, store.getAccount("Z", false, true)->getPos());
  EXPECT_EQ(1, store.getAccount("Y", false, true)->getPos());
  EXPECT_EQ(1, trades[0]->getPos());  // "3" sorts after "1"
  EXPECT_EQ(0, trades[1]->getPos());
  store_test::releaseAll(trades);
}

TEST(FxDataQueue, EmptyQueueAnswersMinusOneAndKeepsFirstInFirstOut) {
  CFxData store;
  MsgElement<MsgQueueType> element = store.getMsg();
  EXPECT_EQ(-1, static_cast<int>(element.type));
  EXPECT_EQ(nullptr, element.data);

  store.addMsg(MQ_TYPE_TRADE_TICK, nullptr);
  element = store.getMsg();
  EXPECT_EQ(MQ_TYPE_TRADE_TICK, element.type);
  EXPECT_EQ(nullptr, element.data);
  EXPECT_EQ(-1, static_cast<int>(store.getMsg().type));

  int marks[3];
  const MsgQueueType kinds[] = {MQ_TYPE_OFFER_CHG, MQ_TYPE_TRADE_CHG, MQ_TYPE_TRADE_TICK};
  for (int i = 0; i < 3; ++i) store.addMsg(kinds[i], i == 2 ? nullptr : &marks[i]);
  for (int i = 0; i < 3; ++i) {
    element = store.getMsg();
    EXPECT_EQ(kinds[i], element.type);
    EXPECT_EQ(i == 2 ? nullptr : &marks[i], element.data);
  }
  EXPECT_EQ(-1, static_cast<int>(store.getMsg().type));
}

TEST(FxDataQueue, FreeMsgDataFreesOnlyKindsWithKnownOwners) {
  int unknown = 0;
  MsgElement<MsgQueueType> text{MQ_TYPE_OFFER_CHG, strdup("EUR/USD")};
  MsgElement<MsgQueueType> other{MQ_TYPE_HALT, &unknown};
  CFxData::freeMsgData(text);
  CFxData::freeMsgData(other);
  EXPECT_EQ(nullptr, text.data);
  EXPECT_EQ(&unknown, other.data);  // not the queue's to free
}

TEST(FxDataSignals, ExitEventStaysSetOnceSet) {
  CFxData store;
  EXPECT_FALSE(store.isExit(0));
  EXPECT_EQ(0, store.setExitSignal());
  EXPECT_TRUE(store.isExit(0));
  EXPECT_TRUE(store.isExit(0));
  EXPECT_EQ(vwin::WAIT_OBJECT_0, vwin::WaitForSingleObject(store.getExitSignal(), 0));
}

TEST(FxDataSignals, LastOfferTimeOnlyGrowsThroughTheMaximumForm) {
  CFxData store;
  store.setLastOfferTimeA(100);
  EXPECT_EQ(100, store.getLastOfferTime());
  store.setLastOfferTimeA(90);
  EXPECT_EQ(100, store.getLastOfferTime());
  store.setLastOfferTime(90);
  EXPECT_EQ(90, store.getLastOfferTime());
}

// ---- Across threads ----

TEST(FxDataConcurrency, SeveralProducersOneConsumerKeepEachProducersOrder) {
  CFxData store;
  const int kProducers = 4;
  const int kPerProducer = 2000;
  std::vector<std::thread> producers;
  for (int p = 0; p < kProducers; ++p) {
    producers.emplace_back([&store, p] {
      for (int i = 0; i < kPerProducer; ++i) {
        // The data pointer encodes producer and sequence; it is never dereferenced.
        store.addMsg(MQ_TYPE_TRADE_TICK,
                     reinterpret_cast<void*>(static_cast<intptr_t>(p * kPerProducer + i + 1)));
      }
    });
  }
  std::vector<int> next(kProducers, 0);
  int received = 0;
  bool ordered = true;
  while (received < kProducers * kPerProducer) {
    MsgElement<MsgQueueType> element = store.getMsg();
    if (static_cast<int>(element.type) == -1) {
      std::this_thread::yield();
      continue;
    }
    const int value = static_cast<int>(reinterpret_cast<intptr_t>(element.data)) - 1;
    const int producer = value / kPerProducer;
    if (value % kPerProducer != next[producer]) ordered = false;
    next[producer] = value % kPerProducer + 1;
    ++received;
  }
  for (std::thread& t : producers) t.join();
  EXPECT_TRUE(ordered);
  EXPECT_EQ(-1, static_cast<int>(store.getMsg().type));
}

TEST(FxDataConcurrency, ExitEventReleasesEveryWaitingThread) {
  CFxData store;
  std::atomic<int> woken(0);
  std::vector<std::thread> waiters;
  for (int i = 0; i < 3; ++i) {
    waiters.emplace_back([&store, &woken] {
      while (!store.isExit(50)) {
      }
      woken.fetch_add(1);
    });
  }
  EXPECT_EQ(0, store.setExitSignal());
  for (std::thread& t : waiters) t.join();
  EXPECT_EQ(3, woken.load());
}

TEST(FxDataConcurrency, TradeStopFlagSetOnOneThreadIsSeenOnAnother) {
  CFxData store;
  std::atomic<bool> seen(false);
  std::thread watcher([&store, &seen] {
    while (store.m_nTradeStop.load() != 1) std::this_thread::yield();
    seen = true;
  });
  std::vector<std::thread> setters;
  for (int i = 0; i < 3; ++i) setters.emplace_back([&store] { store.m_nTradeStop.exchange(1); });
  for (std::thread& t : setters) t.join();
  watcher.join();
  EXPECT_TRUE(seen.load());
  EXPECT_EQ(1, store.m_nTradeStop.load());
}

TEST(FxDataConcurrency, ConcurrentMaximumKeepsTheLatestTime) {
  CFxData store;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&store, t] {
      for (long i = 0; i < 5000; ++i) store.setLastOfferTimeA(i * 4 + t);
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(4999 * 4 + 3, store.getLastOfferTime());
}
