// The plugin event listener: each event becomes the right queued kind and record, the queue is
// first in, first out across kinds, queued records are deleted exactly once, and messages are
// logged verbatim at a valid level. The concurrency suite raises from several threads at once.
#include "core/connectors/plugin_listener.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "core/records/tbl_account.h"
#include "core/records/tbl_offer.h"
#include "core/records/tbl_order.h"
#include "core/records/tbl_trade.h"
#include "core/store/tests/store_test_support.h"

namespace {

using store_test::LogCapture;
using store_test::refCount;

TblPrice plainPrice(const char* symbol) {
  TblPrice p{};
  std::strcpy(p.OfferID, "OF-1");
  std::strcpy(p.Symbol, symbol);
  p.Bid = 1.1;
  p.Ask = 1.2;
  return p;
}

TblAccount plainAccount(const char* id) {
  TblAccount a{};
  std::strcpy(a.AccountID, id);
  return a;
}

TblOrder plainOrder(const char* id) {
  TblOrder o{};
  std::strcpy(o.OrderID, id);
  std::strcpy(o.Symbol, "EUR/USD");
  return o;
}

TblTrade plainTrade(const char* id) {
  TblTrade t{};
  std::strcpy(t.TradeID, id);
  std::strcpy(t.Symbol, "USD/JPY");
  return t;
}

// Takes the next element and deletes its record; the kind.
int takeKind(CPluginListener& listener) {
  // Releases through the record's own type for each kind; for RES_NONE or RES_DISCONNECTED there
  // is no record, so the element must carry null. The kind is returned as an int so that a caller
  // loop can stop on RES_NONE.
  MsgElement<ResType> e = listener.getRes();
  switch (e.type) {
    case RES_PRICE: static_cast<CTblOffer*>(e.data)->release(); break;
    case RES_ACCOUNT: static_cast<CTblAccount*>(e.data)->release(); break;
    case RES_ORDER: static_cast<CTblOrder*>(e.data)->release(); break;
    case RES_OPENED_TRADE:
    case RES_CLOSED_TRADE: static_cast<CTblTrade*>(e.data)->release(); break;
    default: EXPECT_EQ(e.data, nullptr); break;
  }
  return e.type;
}

TEST(PluginListener, EmptyQueueAnswersNone) {
  CPluginListener listener(nullptr);
  MsgElement<ResType> e = listener.getRes();
  EXPECT_EQ(e.type, RES_NONE);
  EXPECT_EQ(e.data, nullptr);
}

// Every case below runs on a fresh listener, so the check at the end of the loop proves that one
// event queues exactly one element and leaves nothing behind for the next case.
TEST(PluginListener, EachEventQueuesItsKindAndACopyOfTheRecord) {
  const TblPrice price = plainPrice("EUR/USD");
  const TblAccount account = plainAccount("ACC-7");
  const TblOrder order = plainOrder("ORD-1");
  const TblTrade trade = plainTrade("TR-1");
  // The queued record's id and status kind.
  auto offerId = [](void* d) {
    auto* r = static_cast<CTblOffer*>(d);
    return r->getInstrument() + " " + std::to_string(r->getStatusKbn());
  };
  auto accountId = [](void* d) {
    auto* r = static_cast<CTblAccount*>(d);
    return r->getAccountID() + " " + std::to_string(r->getStatusKbn());
  };
  auto orderId = [](void* d) {
    auto* r = static_cast<CTblOrder*>(d);
    return r->getOrderID() + " " + std::to_string(r->getStatusKbn());
  };
  auto tradeId = [](void* d) {
    auto* r = static_cast<CTblTrade*>(d);
    return r->getTradeID() + " " + std::to_string(r->getStatusKbn());
  };
  struct Case {
    std::string what;
    std::function<void(CPluginListener&)> raise;
    ResType kind;
    std::function<std::string(void*)> id;  // null: no record
    std::string expected;
  };
  std::vector<Case> cases = {
      {"disconnected", [](CPluginListener& l) { l.onDisconnected(); }, RES_DISCONNECTED, nullptr, ""},
  };
  // Prices and accounts ignore the status and keep "changed" (2).
  for (int status : {0, 7}) {
    const auto s = static_cast<TableStatus>(status);
    const std::string n = std::to_string(status);
    // The lambdas hold price, account, order and trade by reference; these locals live until the
    // test returns, so every stored raise still points at a live record.
    cases.push_back({"price " + n, [&, s](CPluginListener& l) { l.onPrice(s, &price); }, RES_PRICE,
                     offerId, "EUR/USD 2"});
    cases.push_back({"account " + n, [&, s](CPluginListener& l) { l.onAccount(s, &account); },
                     RES_ACCOUNT, accountId, "ACC-7 2"});
  }
  // Each row pairs a raised status with the status kind the queued record must carry, matching the
  // StatusMapping test; rows 7 and -1 show that an order or trade with an unmapped status is still
  // queued, carrying -1.
  const struct {
    int status;
    int kbn;
  } statuses[] = {{0, 1}, {1, 2}, {2, 9}, {7, -1}, {-1, -1}};
  for (const auto& st : statuses) {
    const auto s = static_cast<TableStatus>(st.status);
    const std::string n = std::to_string(st.status);
    const std::string kbn = " " + std::to_string(st.kbn);
    cases.push_back({"order " + n, [&, s](CPluginListener& l) { l.onOrder(s, &order); }, RES_ORDER,
                     orderId, "ORD-1" + kbn});
    cases.push_back({"opened trade " + n, [&, s](CPluginListener& l) { l.onOpenedTrade(s, &trade); },
                     RES_OPENED_TRADE, tradeId, "TR-1" + kbn});
    cases.push_back({"closed trade " + n, [&, s](CPluginListener& l) { l.onClosedTrade(s, &trade); },
                     RES_CLOSED_TRADE, tradeId, "TR-1" + kbn});
  }

  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CPluginListener listener(nullptr);
    c.raise(listener);
    MsgElement<ResType> e = listener.getRes();
    EXPECT_EQ(e.type, c.kind);
    if (c.id == nullptr) {
      EXPECT_EQ(e.data, nullptr);
    } else {
      ASSERT_NE(e.data, nullptr);
      EXPECT_EQ(c.id(e.data), c.expected);
      // A count of 1 means the listener kept no reference of its own once getRes handed the
      // element over, so this single release frees the record.
      EXPECT_EQ(refCount(static_cast<CTblBase*>(e.data)), 1);  // the taker's reference
      static_cast<CTblBase*>(e.data)->release();
    }
    EXPECT_EQ(listener.getRes().type, RES_NONE);
  }
}

// The plugin's record is overwritten with 'x' bytes right after the call and then goes out of
// scope; the queued record still reads ORD-SHORT, which holds only if onOrder copied the fields
// when it queued.
TEST(PluginListener, RecordIsACopyThatOutlivesThePluginsRecord) {
  CPluginListener listener(nullptr);
  {
    TblOrder order = plainOrder("ORD-SHORT");
    listener.onOrder(TABLE_STATUS_NEW, &order);
    std::memset(&order, 'x', sizeof(order));
  }
  MsgElement<ResType> e = listener.getRes();
  ASSERT_EQ(e.type, RES_ORDER);
  EXPECT_EQ(static_cast<CTblOrder*>(e.data)->getOrderID(), "ORD-SHORT");
  static_cast<CTblOrder*>(e.data)->release();
}

// The same trade record is raised twice, as closed and then as opened, and must come out as two
// separate elements, each with its own copy.
TEST(PluginListener, QueueIsFirstInFirstOutAcrossKinds) {
  CPluginListener listener(nullptr);
  TblPrice price = plainPrice("EUR/USD");
  TblOrder order = plainOrder("ORD-1");
  TblTrade trade = plainTrade("TR-1");
  TblAccount account = plainAccount("ACC-1");
  listener.onOrder(TABLE_STATUS_NEW, &order);
  listener.onPrice(TABLE_STATUS_CHANGED, &price);
  listener.onClosedTrade(TABLE_STATUS_REMOVED, &trade);
  listener.onAccount(TABLE_STATUS_CHANGED, &account);
  listener.onOpenedTrade(TABLE_STATUS_NEW, &trade);
  listener.onDisconnected();
  listener.onPrice(TABLE_STATUS_CHANGED, &price);

  std::vector<int> kinds;
  for (int kind = takeKind(listener); kind != RES_NONE; kind = takeKind(listener)) {
    kinds.push_back(kind);
  }
  // These are the kinds in raising order: order 3, price 1, closed trade 6, account 2, opened
  // trade 4, disconnected 9 and price 1 again. Sharing one queue across kinds keeps the order they
  // were raised in.
  EXPECT_EQ(kinds, (std::vector<int>{3, 1, 6, 2, 4, 9, 1}));
}

TEST(PluginListener, NullRecordsAreDroppedWithAWarning) {
  LogCapture log;
  CPluginListener listener(log.logger());
  listener.onPrice(TABLE_STATUS_NEW, nullptr);
  listener.onAccount(TABLE_STATUS_NEW, nullptr);
  listener.onOrder(TABLE_STATUS_NEW, nullptr);
  listener.onOpenedTrade(TABLE_STATUS_NEW, nullptr);
  listener.onClosedTrade(TABLE_STATUS_NEW, nullptr);
  // A null record queues nothing at all, yet each one logs its own warning, named after the
  // handler and in call order.
  EXPECT_EQ(listener.getRes().type, RES_NONE);
  EXPECT_EQ(log.entries(),
            (std::vector<std::string>{"[PluginListener::onPrice] null record dropped.",
                                      "[PluginListener::onAccount] null record dropped.",
                                      "[PluginListener::onOrder] null record dropped.",
                                      "[PluginListener::onOpenedTrade] null record dropped.",
                                      "[PluginListener::onClosedTrade] null record dropped."}));
}

TEST(PluginListener, QueuedRecordsAreDeletedExactlyOnce) {
  // Records the test keeps a second reference to, so it can see the queue's one go.
  CTblTrade* opened = new CTblTrade();
  CTblTrade* closed = new CTblTrade();
  CTblOrder* order = new CTblOrder();
  // Each record starts at one reference; addRef lets the test hold its own after the queue takes
  // one, so a count back at 1 after the listener is gone proves the queue released exactly once.
  for (CTblBase* r : std::vector<CTblBase*>{opened, closed, order}) r->addRef();
  {
    CPluginListener listener(nullptr);
    listener.pushRes(RES_OPENED_TRADE, opened);
    // A null element in the middle checks that tearing down the queue steps over a missing record.
    listener.pushRes(RES_DISCONNECTED, nullptr);
    listener.pushRes(RES_CLOSED_TRADE, closed);
    listener.pushRes(RES_ORDER, order);
    TblTrade trade = plainTrade("TR-OWNED");
    listener.onOpenedTrade(TABLE_STATUS_NEW, &trade);  // freed by the listener alone
  }
  for (CTblBase* r : std::vector<CTblBase*>{opened, closed, order}) {
    EXPECT_EQ(refCount(r), 1);
    r->release();
  }
}

TEST(PluginListener, ClearEmptiesTheQueue) {
  CPluginListener listener(nullptr);
  TblPrice price = plainPrice("EUR/USD");
  listener.onPrice(TABLE_STATUS_NEW, &price);
  listener.onDisconnected();
  // Clearing drops the queued price record along with the disconnect, and the listener still
  // queues new events afterwards.
  listener.clearResQueues();
  EXPECT_EQ(listener.getRes().type, RES_NONE);
  listener.onDisconnected();  // still usable
  EXPECT_EQ(listener.getRes().type, RES_DISCONNECTED);
}

TEST(PluginListener, StatusMapping) {
  const struct {
    int status;
    int kbn;
  } cases[] = {{0, 1}, {1, 2}, {2, 9}, {-1, -1}, {3, -1}, {7, -1}, {-2, -1}, {1 << 30, -1}};
  for (const auto& c : cases) {
    EXPECT_EQ(CPluginListener::status2kbn(static_cast<TableStatus>(c.status)), c.kbn) << c.status;
  }
}

TEST(PluginListener, MessagesAreLoggedVerbatimAtAValidLevel) {
  LogCapture log;
  CPluginListener listener(log.logger());
  listener.onMessage(MSG_LEVEL_ERROR, "broken");
  listener.onMessage(MSG_LEVEL_WARN, "slow");
  listener.onMessage(MSG_LEVEL_INFO, "connected");
  listener.onMessage(MSG_LEVEL_DEBUG, "polled");
  // Levels 9 and -1 lie outside the named ones and must still be written, tagged as DEBUG.
  listener.onMessage(static_cast<MsgLevel>(9), "odd level");
  listener.onMessage(static_cast<MsgLevel>(-1), "negative level");
  // The %s and %n must reach the log unchanged, so the message text is never read as a format
  // string.
  listener.onMessage(MSG_LEVEL_INFO, "100%s%n done");
  // A null message writes nothing, which is why eight calls give seven entries. None of these
  // calls queues an element either.
  listener.onMessage(MSG_LEVEL_INFO, nullptr);
  EXPECT_EQ(listener.getRes().type, RES_NONE);

  std::vector<std::string> tags;
  std::string raw = log.rawText();
  // Splits the raw log into lines and keeps each line's first word, its level tag; a last line
  // with no newline ends the loop through the npos branch.
  for (size_t at = 0; at < raw.size();) {
    size_t end = raw.find('\n', at);
    std::string line = raw.substr(at, end - at);
    tags.push_back(line.substr(0, line.find(' ')));
    at = end == std::string::npos ? raw.size() : end + 1;
  }
  EXPECT_EQ(tags, (std::vector<std::string>{"[ERROR]", "[WARN]", "[INFO]", "[DEBUG]", "[DEBUG]",
                                            "[DEBUG]", "[INFO]"}));
  EXPECT_EQ(log.entries(), (std::vector<std::string>{"broken", "slow", "connected", "polled",
                                                     "odd level", "negative level",
                                                     "100%s%n done"}));
}

// Four plugin threads raise orders and trades while one thread drains.
TEST(PluginListenerConcurrency, EveryEventOnceInEachThreadsOrder) {
  // 4 threads with 1500 events each make 6000 elements. Even i raise orders and odd i raise
  // trades, so both kinds interleave within every thread.
  const int kThreads = 4;
  const int kPerThread = 1500;
  CPluginListener listener(nullptr);
  std::vector<std::thread> raisers;
  for (int t = 0; t < kThreads; ++t) {
    raisers.emplace_back([&listener, t] {
      for (int i = 0; i < kPerThread; ++i) {
        // The id "t:i" carries the thread and its sequence number through the copied record, so
        // the drainer can tell where each element came from.
        std::string id = std::to_string(t) + ":" + std::to_string(i);
        if (i % 2 == 0) {
          TblOrder order = plainOrder(id.c_str());
          // The plugin record is a local of the loop body; the check later on depends on the
          // listener copying it before this iteration ends.
          listener.onOrder(TABLE_STATUS_NEW, &order);
        } else {
          TblTrade trade = plainTrade(id.c_str());
          listener.onOpenedTrade(TABLE_STATUS_CHANGED, &trade);
        }
      }
    });
  }

  std::vector<int> next(kThreads, 0);  // the sequence number expected next per thread
  int taken = 0;
  bool inOrder = true;
  while (taken < kThreads * kPerThread) {
    MsgElement<ResType> e = listener.getRes();
    // An empty queue only means the raisers are behind, so the drainer yields and polls again
    // until it has all 6000.
    if (e.type == RES_NONE) {
      std::this_thread::yield();
      continue;
    }
    std::string id;
    if (e.type == RES_ORDER) {
      id = static_cast<CTblOrder*>(e.data)->getOrderID();
      static_cast<CTblOrder*>(e.data)->release();
    } else {
      ASSERT_EQ(e.type, RES_OPENED_TRADE);
      id = static_cast<CTblTrade*>(e.data)->getTradeID();
      static_cast<CTblTrade*>(e.data)->release();
    }
    int t = std::stoi(id.substr(0, id.find(':')));
    int i = std::stoi(id.substr(id.find(':') + 1));
    // Threads interleave freely, so order is checked within each thread only; a lost or repeated
    // element breaks the run of i for that thread.
    if (i != next[t]) inOrder = false;
    next[t] = i + 1;
    ++taken;
  }
  for (std::thread& r : raisers) r.join();
  EXPECT_TRUE(inOrder);
  // Every thread reaching 1500, together with inOrder, shows that each event arrived exactly once.
  EXPECT_EQ(next, std::vector<int>(kThreads, kPerThread));
  EXPECT_EQ(listener.getRes().type, RES_NONE);
}

}  // namespace
