// The store's life cycle, container helpers, positions, message queue, exit event, trade-stop
// flag and last tick time.
#include "core/store/fx_data.h"

#include <stdlib.h>
#include <string.h>

#include <atomic>
#include <chrono>
#include <string>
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
  // The store keeps the logger pointer it is given. The second argument is null, and getMysql
  // returns it as null.
  CFxData store(&logger, nullptr);
  EXPECT_EQ(&logger, store.getLogger());
  EXPECT_EQ(nullptr, store.getMysql());
  // Before any tick the last offer time is -1, the trade-stop flag is 0 and the exit event is
  // unset.
  EXPECT_EQ(-1, store.getLastOfferTime());
  EXPECT_EQ(0, store.m_nTradeStop.load());
  EXPECT_FALSE(store.isExit(0));
  // A wait with zero timeout on the unset exit event returns WAIT_TIMEOUT at once.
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
  // setExitSignal returns 0, after which the event reads as set.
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
  // Once the store is gone, each record is back to the single reference the test holds, which it
  // releases below.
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
      // With takeOne set, the timer is taken before the later posts, so those posts land behind
      // the taker's hand-off.
      store.addMsg(MQ_TYPE_TRADE_TICK, nullptr);
      store.addMsg(MQ_TYPE_OFFER_CHG, strdup("EUR/USD"));
      if (takeOne) {
        EXPECT_EQ(MQ_TYPE_TRADE_TICK, store.getMsg().type);
      }
      store.addMsg(MQ_TYPE_TRADE_CHG, strdup("1001"));
      store.addMsg(MQ_TYPE_POP_MSG, message);
      // The destructor frees each remaining element by its kind. For the POP message that is one
      // release, which leaves the test's own reference.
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
  // copy_container allocates a new map and copies each record, keeping null values as null
  // entries. The caller owns both the map and its records.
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
  // clear_container deletes the copied records and empties the map. The map itself is deleted
  // separately.
  clear_container(*copy);
  EXPECT_TRUE(copy->empty());
  delete copy;
  // clear_container_ref drops one reference from each source record.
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
  // The copies are deleted one by one and the sources are released, so each kind of ownership is
  // undone its own way.
  for (CTblAccount* account : *copy) delete account;
  delete copy;
  source[0]->release();
  source[2]->release();
}

TEST(FxDataContainers, ClearContainerDeletesWhileClearRefOnlyDropsOneReference) {
  CTblTrade* shared = makeTrade("A", "EUR/USD", 1);
  shared->addRef();  // count 2
  std::map<std::string, CTblTrade*> byRef = {{"A", shared}, {"N", nullptr}};
  // The null entry is skipped, and only one reference comes off shared, which leaves 1.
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
  // The map's key order puts A before B, and the null value under C writes nothing.
  os << trades;
  EXPECT_EQ(trades["A"]->toString() + "\n" + trades["B"]->toString() + "\n", os.str());
  clear_container_ref(trades);
}

TEST(FxDataPositions, OffersAreNumberedByArrivalThenRenumberedInKeyOrder) {
  CFxData store;
  const char* keys[] = {"C", "A", "B"};
  // updateOffer numbers each new offer by arrival: C gets 0, A gets 1 and B gets 2.
  for (const char* key : keys) store.updateOffer(key, makeOffer(key, 1.2, 1.1, 1), true);
  EXPECT_EQ(0, store.getOffer("C", false, true)->getPos());
  EXPECT_EQ(1, store.getOffer("A", false, true)->getPos());
  EXPECT_EQ(2, store.getOffer("B", false, true)->getPos());
  // refreshAllPos renumbers by key order, giving A 0, B 1 and C 2.
  store.refreshAllPos();
  EXPECT_EQ(0, store.getOffer("A", false, true)->getPos());
  EXPECT_EQ(1, store.getOffer("B", false, true)->getPos());
  EXPECT_EQ(2, store.getOffer("C", false, true)->getPos());
}

TEST(FxDataPositions, RefreshRenumbersAccountsInOrderAndTradesInKeyOrder) {
  CFxData store;
  // Accounts keep the order they were added in (Z 0, Y 1) rather than being sorted by ID, while
  // trades are renumbered by the order of their trade IDs.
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
  // An empty queue answers at once with type -1 and null data instead of blocking.
  MsgElement<MsgQueueType> element = store.getMsg();
  EXPECT_EQ(-1, static_cast<int>(element.type));
  EXPECT_EQ(nullptr, element.data);

  store.addMsg(MQ_TYPE_TRADE_TICK, nullptr);
  element = store.getMsg();
  EXPECT_EQ(MQ_TYPE_TRADE_TICK, element.type);
  EXPECT_EQ(nullptr, element.data);
  EXPECT_EQ(-1, static_cast<int>(store.getMsg().type));

  char* texts[2] = {strdup("EUR/USD"), strdup("1001")};
  const MsgQueueType kinds[] = {MQ_TYPE_OFFER_CHG, MQ_TYPE_TRADE_CHG, MQ_TYPE_TRADE_TICK};
  for (int i = 0; i < 3; ++i) store.addMsg(kinds[i], i == 2 ? nullptr : texts[i]);
  for (int i = 0; i < 3; ++i) {
    element = store.getMsg();
    EXPECT_EQ(kinds[i], element.type);
    EXPECT_EQ(i == 2 ? nullptr : texts[i], element.data);
    // freeMsgData frees the text of each change kind. The timer's data is null and has nothing to
    // free.
    CFxData::freeMsgData(element);
  }
  EXPECT_EQ(-1, static_cast<int>(store.getMsg().type));
}

// Steps: "o SYMBOL" (price tick), "c ID" (trade change), "t" (timer), "n ID" (new trade),
// "p SUBJECT" (mail command) post; "<" takes one element. The result is every element taken,
// in order: those taken on the way, then the rest of the queue.
std::vector<std::string> queueAfter(const std::vector<std::string>& steps) {
  // Each call builds its own store, so the cases share no queue state.
  CFxData store;
  std::vector<std::string> taken;
  auto take = [&store, &taken]() {
    MsgElement<MsgQueueType> element = store.getMsg();
    // Type -1 means the queue is empty, which also ends the final drain.
    if (static_cast<int>(element.type) == -1) return false;
    switch (element.type) {
      case MQ_TYPE_OFFER_CHG:
        taken.push_back(std::string("o ") + static_cast<char*>(element.data));
        break;
      case MQ_TYPE_TRADE_CHG:
        taken.push_back(std::string("c ") + static_cast<char*>(element.data));
        break;
      case MQ_TYPE_TRADE_TICK:
        taken.push_back("t");
        break;
      case MQ_TYPE_ADD_CONTEXT:
        taken.push_back("n " + static_cast<CTblTrade*>(element.data)->getTradeID());
        break;
      case MQ_TYPE_POP_MSG:
        taken.push_back("p " + static_cast<CTblMessage*>(element.data)->getSubject());
        break;
      default:
        taken.push_back("?");
    }
    CFxData::freeMsgData(element);
    return true;
  };
  for (const std::string& step : steps) {
    // A step is one letter, a space and a text. Bare steps such as "t" and "<" have no text.
    const std::string text = step.size() > 2 ? step.substr(2) : "";
    switch (step[0]) {
      case 'o':
        store.addMsg(MQ_TYPE_OFFER_CHG, strdup(text.c_str()));
        break;
      case 'c':
        store.addMsg(MQ_TYPE_TRADE_CHG, strdup(text.c_str()));
        break;
      case 't':
        store.addMsg(MQ_TYPE_TRADE_TICK, nullptr);
        break;
      case 'n':
        store.addMsg(MQ_TYPE_ADD_CONTEXT, makeTrade(text.c_str(), "EUR/USD", 1));
        break;
      case 'p': {
        CTblMessage* mail = new CTblMessage();
        mail->setSubject(text.c_str());
        store.addMsg(MQ_TYPE_POP_MSG, mail);
        break;
      }
      case '<':
        EXPECT_TRUE(take()) << "nothing to take";
        break;
    }
  }
  // This drains what remains and appends it after the elements already taken on the way.
  while (take()) {
  }
  return taken;
}

// Merged texts that were not freed would show as leaks under the sanitizer.
TEST(FxDataQueue, ChangeNotificationsMergePerKindAndKeyWhileTheyWait) {
  struct Case {
    const char* what;
    std::vector<std::string> steps;
    std::vector<std::string> left;
  };
  // A change merges only into an element of the same kind and key that still waits on the posting
  // side. An element that has been taken, or moved to the taker's backlog, absorbs nothing. In the
  // sixth case, the third take moves its remaining t to the backlog, so the final t, t adds just
  // one more t beside it, giving two.
  const std::vector<Case> cases = {
      {"ticks: one per instrument, first seen first",
       {"o EUR/USD", "o GBP/USD", "o EUR/USD", "o EUR/USD", "o GBP/USD"},
       {"o EUR/USD", "o GBP/USD"}},
      {"trade changes: one per trade", {"c T1", "c T2", "c T1", "c T2", "c T1"}, {"c T1", "c T2"}},
      {"timers: one", {"t", "o EUR/USD", "t", "t"}, {"t", "o EUR/USD"}},
      {"a kind never merges with another of the same text",
       {"o 77", "c 77", "o 77", "c 77"},
       {"o 77", "c 77"}},
      {"new trades and mail commands all stay, in order, change notifications among them",
       {"n T1", "c T1", "p save", "n T1", "c T1", "p save", "n T2", "p ping", "t", "t"},
       {"n T1", "c T1", "p save", "n T1", "p save", "n T2", "p ping", "t"}},
      {"once taken, a change queues again",
       {"o EUR/USD", "<", "o EUR/USD", "o EUR/USD", "<", "o EUR/USD", "t", "<", "t", "t"},
       {"o EUR/USD", "o EUR/USD", "o EUR/USD", "t", "t"}},
      // The taker moved both over at its first take; the later post is not merged into what
      // it already holds.
      {"a taker's backlog is not merged into",
       {"o EUR/USD", "o GBP/USD", "<", "o GBP/USD", "o GBP/USD", "o EUR/USD"},
       {"o EUR/USD", "o GBP/USD", "o GBP/USD", "o EUR/USD"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.left, queueAfter(c.steps));
  }
}

TEST(FxDataQueue, FreeMsgDataFreesOnlyKindsWithKnownOwners) {
  int unknown = 0;
  MsgElement<MsgQueueType> text{MQ_TYPE_OFFER_CHG, strdup("EUR/USD")};
  MsgElement<MsgQueueType> other{MQ_TYPE_HALT, &unknown};
  CFxData::freeMsgData(text);
  CFxData::freeMsgData(other);
  // freeMsgData clears the data pointer after freeing the text.
  EXPECT_EQ(nullptr, text.data);
  EXPECT_EQ(&unknown, other.data);  // not the queue's to free
}

TEST(FxDataSignals, ExitEventStaysSetOnceSet) {
  CFxData store;
  EXPECT_FALSE(store.isExit(0));
  EXPECT_EQ(0, store.setExitSignal());
  EXPECT_TRUE(store.isExit(0));
  EXPECT_TRUE(store.isExit(0));
  // Checking the event does not consume it: a second isExit and a direct wait both still find it
  // set.
  EXPECT_EQ(vwin::WAIT_OBJECT_0, vwin::WaitForSingleObject(store.getExitSignal(), 0));
}

TEST(FxDataSignals, LastOfferTimeOnlyGrowsThroughTheMaximumForm) {
  CFxData store;
  // setLastOfferTimeA keeps the larger of the stored time and the new one, so 90 after 100 is
  // ignored. setLastOfferTime writes any value.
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
  // Producer p posts p*2000+i+1. Subtracting 1 and dividing by 2000 gives the producer, and the
  // remainder gives its sequence number; the +1 keeps the first pointer non-null. For example,
  // producer 2 with i 5 posts 4006, and 4005 / 2000 = 2 with remainder 5.
  const int kProducers = 4;
  const int kPerProducer = 2000;
  std::vector<std::thread> producers;
  for (int p = 0; p < kProducers; ++p) {
    producers.emplace_back([&store, p] {
      for (int i = 0; i < kPerProducer; ++i) {
        // The data pointer encodes producer and sequence; it is never dereferenced. The kind
        // is one nobody posts, so nothing merges it.
        store.addMsg(MQ_TYPE_PRICEBAR_NEW,
                     reinterpret_cast<void*>(static_cast<intptr_t>(p * kPerProducer + i + 1)));
      }
    });
  }
  std::vector<int> next(kProducers, 0);
  int received = 0;
  bool ordered = true;
  while (received < kProducers * kPerProducer) {
    MsgElement<MsgQueueType> element = store.getMsg();
    // An empty queue is expected while producers are still running, so the consumer yields and
    // polls again.
    if (static_cast<int>(element.type) == -1) {
      std::this_thread::yield();
      continue;
    }
    const int value = static_cast<int>(reinterpret_cast<intptr_t>(element.data)) - 1;
    const int producer = value / kPerProducer;
    // Each producer's next expected sequence number is one past its last. Any gap or reordering
    // clears ordered.
    if (value % kPerProducer != next[producer]) ordered = false;
    next[producer] = value % kPerProducer + 1;
    ++received;
  }
  for (std::thread& t : producers) t.join();
  EXPECT_TRUE(ordered);
  // Every posted element has been taken, so the queue must now be empty.
  EXPECT_EQ(-1, static_cast<int>(store.getMsg().type));
}

// A taker far slower than the posters, as the engine's thread behind a waiting bar refresh:
// the changes wait at most twice per kind and key (one in the taker's backlog, one posted),
// and every new trade still arrives, once and in order.
TEST(FxDataConcurrency, ASlowTakerLeavesTheQueueBoundedAndNewTradesInOrder) {
  CFxData store;
  const char* const symbols[] = {"EUR/USD", "GBP/USD", "USD/JPY", "AUD/USD", "EUR/JPY"};
  const char* const trades[] = {"T1", "T2", "T3"};
  // The bound allows two waiting elements per merging key. There are 5 instruments, 3 trades and
  // the timer, 9 keys in all, so at most 18 changes may remain.
  const int kKeys = 5 + 3 + 1;  // instruments, trades, the timer
  const int kRounds = 4000;
  const int kNewTradeEvery = 100;
  std::atomic<bool> posted(false);
  std::thread ticks([&] {
    for (int r = 0; r < kRounds; ++r) {
      for (const char* symbol : symbols) store.addMsg(MQ_TYPE_OFFER_CHG, strdup(symbol));
      if (r % kNewTradeEvery == 0) {
        // A new trade is posted every 100 rounds, 40 in all, with IDs 0, 100, up to 3900. New
        // trades never merge.
        store.addMsg(MQ_TYPE_ADD_CONTEXT, makeTrade(std::to_string(r).c_str(), "EUR/USD", 1));
      }
    }
  });
  std::thread changes([&] {
    for (int r = 0; r < kRounds; ++r) {
      for (const char* trade : trades) store.addMsg(MQ_TYPE_TRADE_CHG, strdup(trade));
      store.addMsg(MQ_TYPE_TRADE_TICK, nullptr);
    }
  });
  std::vector<int> newTrades;
  int changesLeft = 0;  // changes taken once the posters are done
  std::atomic<bool> draining(false);
  // Changes are counted only in the final drain, after the posters and the engine have stopped.
  auto takeOne = [&]() {
    MsgElement<MsgQueueType> element = store.getMsg();
    if (static_cast<int>(element.type) == -1) return false;
    if (element.type == MQ_TYPE_ADD_CONTEXT) {
      newTrades.push_back(std::stoi(static_cast<CTblTrade*>(element.data)->getTradeID()));
    } else if (draining.load()) {
      ++changesLeft;
    }
    CFxData::freeMsgData(element);
    return true;
  };
  // The engine takes one element per 1 ms sleep while the posters never pause, so merging is what
  // keeps the queue from growing with the number of posts.
  std::thread engine([&] {
    while (!posted.load()) {
      takeOne();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  ticks.join();
  changes.join();
  // posted is set only after both posters have joined, so the engine stops once no more posts can
  // come. This thread then drains what is left.
  posted = true;
  engine.join();
  draining = true;
  while (takeOne()) {
  }
  EXPECT_LE(changesLeft, 2 * kKeys);
  std::vector<int> expected;
  for (int r = 0; r < kRounds; r += kNewTradeEvery) expected.push_back(r);
  EXPECT_EQ(expected, newTrades);
}

TEST(FxDataConcurrency, ExitEventReleasesEveryWaitingThread) {
  CFxData store;
  std::atomic<int> woken(0);
  std::vector<std::thread> waiters;
  for (int i = 0; i < 3; ++i) {
    waiters.emplace_back([&store, &woken] {
      // The event stays set once set, so every waiter's next check returns true, and a single
      // signal releases all three.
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
  // Three setters exchange in the same value 1. The watcher only needs to see it once, and the
  // flag ends at 1.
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
      // Thread t posts i*4+t, so the largest time overall is 4999*4+3 = 19999, from thread 3. The
      // maximum form must keep it whatever order the threads run in.
      for (long i = 0; i < 5000; ++i) store.setLastOfferTimeA(i * 4 + t);
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(4999 * 4 + 3, store.getLastOfferTime());
}
