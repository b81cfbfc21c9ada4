// What the virtual account finds again after it was dropped without logout or save, as a killed
// daemon is: moved stops and limits, the balance, the amount left by a part close and the
// orders still waiting for a fill, each written when it changed.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/connectors/order2demo.h"
#include "core/connectors/tests/demo_test_env.h"
#include "core/records/tbl_account.h"
#include "core/records/tbl_order.h"
#include "core/records/tbl_trade.h"
#include "core/records/tbl_ts_context.h"
#include "core/records/text_escape.h"
#include "core/store/fx_data.h"
#include "mysql/tests/private_db_server.h"
#include "mysql/tests/silent_listener.h"

namespace {

class Order2DemoRestartTest : public DemoTest {
 protected:
  // The ids of the store's living orders.
  std::vector<std::string> livingOrders() {
    std::vector<CTblOrder*> orders;
    store()->getLivingOrders(orders);
    std::vector<std::string> ids;
    for (CTblOrder* order : orders) {
      ids.push_back(order->getOrderID());
      order->release();
    }
    return ids;
  }
};

TEST_F(Order2DemoRestartTest, AKillLosesNoChange) {
  m_env->start();
  ASSERT_TRUE(m_env->child().setOffer(sym(0), 1.1010, 1.1012));
  const std::string moved = m_env->openTrade(DemoTestEnv::order(sym(0), "B", 1, 1.05, 1, 1.15));
  const std::string parted = m_env->openTrade(DemoTestEnv::order(sym(0), "S"));
  const std::string closed = m_env->openTrade(DemoTestEnv::order(sym(0), "B"));
  ASSERT_NE("", moved);
  ASSERT_NE("", parted);
  ASSERT_NE("", closed);
  demo()->onTableListener();  // revalued: PL -2 each
  ASSERT_EQ(0, demo()->changeTradeSL(moved, 1.06, 1.20, 7));
  ASSERT_EQ(0, demo()->closeTrade(parted, 400, 0.0, "", 0));
  ASSERT_EQ(0, demo()->closeTrade(closed, 1000, 0.0, "", 0));
  EXPECT_NEAR(10000 - 2 - 2, m_env->balance(), 1e-6);
  // The second instrument has no price yet: its order waits, with distances from the fill.
  ASSERT_TRUE(m_env->child().setOffer(sym(1), 0, 1.3012));
  CTblOrder request = DemoTestEnv::order(sym(1), "S", 2, 15, 2, -30);
  const std::string waiting = demo()->openMarketOrder(request, "", 0);
  demo()->onTableListener();
  ASSERT_EQ(std::vector<std::string>{waiting}, livingOrders());

  m_env->restart();

  CTblTrade* trade = open(moved);
  ASSERT_NE(nullptr, trade);
  EXPECT_DOUBLE_EQ(1.06, trade->getStop());
  EXPECT_DOUBLE_EQ(1.20, trade->getLimit());
  trade->release();
  trade = open(parted);
  ASSERT_NE(nullptr, trade);
  EXPECT_DOUBLE_EQ(600, trade->getAmount());
  trade->release();
  EXPECT_EQ(nullptr, open(closed));
  EXPECT_NEAR(10000 - 2 - 2, m_env->balance(), 1e-6);
  EXPECT_EQ(std::vector<std::string>{waiting}, livingOrders());

  // The waiting order fills at the first price, its levels counted from the fill.
  ASSERT_TRUE(m_env->child().setOffer(sym(1), 1.3010, 1.3012));
  demo()->onTableListener();
  EXPECT_TRUE(livingOrders().empty());
  CTblOrder* order = store()->getOrderById(waiting, true);
  ASSERT_NE(nullptr, order);
  const std::string filled = order->getTradeID();
  order->release();
  trade = open(filled);
  ASSERT_NE(nullptr, trade);
  EXPECT_DOUBLE_EQ(1.3010, trade->getOpen());
  EXPECT_NEAR(1.3025, trade->getStop(), 1e-9);
  EXPECT_NEAR(1.2980, trade->getLimit(), 1e-9);
  EXPECT_DOUBLE_EQ(3, trade->getUntTrlMove());
  trade->release();

  // A filled order is not filled again by the next start.
  m_env->restart();
  EXPECT_TRUE(livingOrders().empty());
  EXPECT_EQ(3, store()->getOpenTradesSize(true));
}

// Order rows that must not come back as waiting orders: one whose trade was stored before the
// kill could mark the order filled, and one written before waiting orders were kept.
TEST_F(Order2DemoRestartTest, OnlyOrdersThatNeverFilledWaitAgain) {
  m_env->start();
  ASSERT_TRUE(m_env->child().setOffer(sym(0), 0, 1.1012));
  CTblOrder request = DemoTestEnv::order(sym(0), "B", 1, 1.05, 1, 1.15);
  const std::string waiting = demo()->openMarketOrder(request, "", 0);
  CTblOrder plain = DemoTestEnv::order(sym(0), "B");
  const std::string filledBeforeTheKill = demo()->openMarketOrder(plain, "", 0);
  m_env->run("INSERT INTO `Trade` (`TradeID`, `AccountID`, `Symbol`, `BS`, `OpenOrderID`) VALUES "
             "('21099998', " + quoted(m_env->accountId()) + ", " + quoted(sym(0)) + ", 'B', " +
             quoted(filledBeforeTheKill) + ")");
  m_env->run("INSERT INTO `Order` (`OrderID`, `AccountID`, `Symbol`, `BS`, `Amount`) VALUES "
             "('21090007', " + quoted(m_env->accountId()) + ", " + quoted(sym(0)) + ", 'B', 1000)");

  m_env->restart();
  EXPECT_EQ(std::vector<std::string>{waiting}, livingOrders());
  ASSERT_TRUE(m_env->child().setOffer(sym(0), 1.1010, 1.1012));
  demo()->onTableListener();
  CTblOrder* order = store()->getOrderById(waiting, true);
  ASSERT_NE(nullptr, order);
  CTblTrade* trade = open(order->getTradeID());
  order->release();
  ASSERT_NE(nullptr, trade);
  EXPECT_DOUBLE_EQ(1.05, trade->getStop());
  EXPECT_DOUBLE_EQ(1.15, trade->getLimit());
  trade->release();
}

// An order row whose waiting-order text the connector never wrote is not loaded: one error
// line names the order and its text. A row without the text (an older one) is left alone
// without a word.
TEST_F(Order2DemoRestartTest, UnreadableWaitingOrderTextsAreNotLoaded) {
  const char* const texts[] = {
      "wait:9;-7;0",   "wait:99999999999;1;0", "wait:+1;-0;+0",
      "wait: 1; 1; 0", "wait:4294967298;1;0",  "wait:1;1;99999999999999999999",
  };
  m_env->start();
  ASSERT_TRUE(m_env->child().setOffer(sym(0), 0, 1.1012));
  CTblOrder request = DemoTestEnv::order(sym(0), "B", 1, 1.05, 1, 1.15);
  const std::string waiting = demo()->openMarketOrder(request, "", 0);
  unsigned long id = 21090100;
  auto insert = [&](const std::string& reserve) {
    const std::string orderId = std::to_string(++id);
    m_env->run("INSERT INTO `Order` (`OrderID`, `AccountID`, `Symbol`, `BS`, `Amount`, "
               "`Reserve`) VALUES (" + quoted(orderId) + ", " + quoted(m_env->accountId()) +
               ", " + quoted(sym(0)) + ", 'B', 1000, " + quoted(reserve) + ")");
    return orderId;
  };
  std::vector<std::string> refused;
  for (const char* text : texts) refused.push_back(insert(text));
  insert("");

  m_env->restart();
  EXPECT_EQ(std::vector<std::string>{waiting}, livingOrders());
  auto errorsNaming = [&](const std::string& text) {
    int n = 0;
    for (const std::string& line : m_env->log().lines("[ERROR]")) {
      n += line.find(text) != std::string::npos;
    }
    return n;
  };
  for (size_t i = 0; i < refused.size(); ++i) {
    SCOPED_TRACE(texts[i]);
    EXPECT_EQ(nullptr, store()->getOrderById(refused[i], true));
    EXPECT_EQ(1, errorsNaming("[loadTradeData] waiting order " + refused[i] +
                              " not loaded: its text is unreadable: " + texts[i]));
  }
  // One line each, and none for the row without a text.
  EXPECT_EQ(static_cast<int>(refused.size()), errorsNaming("[loadTradeData] waiting order "));
}

// Trades opened and closed while the database is away get their rows once it is back: the
// retries write what was kept, in order. A server of the test's own is killed.
TEST(Order2DemoOutageTest, TradesOfAnOutageGetTheirRowsOnceTheDatabaseIsBack) {
  PrivateDbServer server("o2d-outage-db");
  TestDbEnv db;
  ASSERT_TRUE(server.start(&db)) << "scripts/test-db could not start a private server";
  DemoTestEnv env("outage");
  ASSERT_NO_FATAL_FAILURE(env.connect(&db));
  env.start();
  ASSERT_TRUE(env.child().setOffer(env.symbol(0), 1.1010, 1.1012));

  ASSERT_TRUE(server.crash());
  const std::string closed = env.openTrade(DemoTestEnv::order(env.symbol(0), "B"));
  const std::string moved = env.openTrade(DemoTestEnv::order(env.symbol(0), "S"));
  ASSERT_NE("", closed);
  ASSERT_NE("", moved);
  ASSERT_EQ(0, env.demo()->closeTrade(closed, 1000, 0.0, "", 0));
  ASSERT_EQ(0, env.demo()->changeTradeSL(moved, 1.2, 1.0, 0));
  ASSERT_TRUE(server.restart());

  // The retry thread writes the kept writes one by one: both rows may stand before the close
  // and the change reach them, so the rows are read once nothing is kept any more.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (env.store()->getTradeRows()->keptTrades() != 0 &&
         std::chrono::steady_clock::now() < deadline) {
    env.demo()->onTableListener();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  ASSERT_EQ(0u, env.store()->getTradeRows()->keptTrades());
  std::vector<CTblTrade*> rows = env.tradeRows();
  ASSERT_EQ(2u, rows.size());
  for (CTblTrade* row : rows) {
    SCOPED_TRACE(row->getTradeID());
    if (row->getTradeID() == closed) {
      EXPECT_NE("", row->getCloseOrderID());
      EXPECT_NE(0, row->getCloseTime());
    } else {
      EXPECT_EQ(moved, row->getTradeID());
      EXPECT_EQ("", row->getCloseOrderID());
      EXPECT_DOUBLE_EQ(1.2, row->getStop());
      EXPECT_DOUBLE_EQ(1.0, row->getLimit());
    }
    row->release();
  }
}

// The virtual account while its database host is silent from the first write of the outage on
// (its port taken by a listener that never answers): placing an order, the pass that fills it,
// a change and a close with a strategy context each return while the writer still waits on the
// host, so no call and no pass waits on it; once the server is back every row reaches its table.
TEST(Order2DemoOutageTest, CallsReturnWhileTheWriterWaitsOnASilentHost) {
  using Clock = std::chrono::steady_clock;
  PrivateDbServer server("o2d-silent-db");
  TestDbEnv db;
  ASSERT_TRUE(server.start(&db)) << "scripts/test-db could not start a private server";
  DemoTestEnv env("silent");
  ASSERT_NO_FATAL_FAILURE(env.connect(&db));
  env.start();
  ASSERT_TRUE(env.child().setOffer(env.symbol(0), 1.1010, 1.1012));
  const std::string held = env.openTrade(DemoTestEnv::order(env.symbol(0), "B"));
  ASSERT_NE("", held);
  CTblTrade* heldTrade = env.store()->getOpenTradeById(held, true);
  ASSERT_NE(nullptr, heldTrade);
  const std::string heldOrder = heldTrade->getOpenOrderID();
  heldTrade->release();
  CTblTsContext* context = new CTblTsContext();
  context->getIndicator().Class = "open";
  context->getIndicator().Title = "rsi,silent";
  env.store()->addTsContex(heldOrder, context, true);
  env.settle();

  ASSERT_TRUE(server.crash());
  SilentListener listener;
  ASSERT_TRUE(listener.open(db.host, std::stoi(db.port)));
  CTblOrder request = DemoTestEnv::order(env.symbol(0), "S");
  Clock::time_point start = Clock::now();
  const std::string placed = env.demo()->openMarketOrder(request, "", 0);
  double worst = std::chrono::duration<double>(Clock::now() - start).count();
  // The order row's insert took the writer to the host, which leaves it unanswered.
  const Clock::time_point deadline = Clock::now() + std::chrono::seconds(60);
  while (!listener.takeWaiting() && Clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_EQ(1u, listener.taken()) << "the writer never reached the host";
  ASSERT_FALSE(listener.closed(0)) << "placing the order waited for the silent host";

  const std::vector<std::pair<const char*, std::function<void()>>> calls = {
      {"the pass that fills", [&] { env.demo()->onTableListener(); }},
      {"a change", [&] { EXPECT_EQ(0, env.demo()->changeTradeSL(held, 1.0, 1.2, 0)); }},
      {"a close", [&] { EXPECT_EQ(0, env.demo()->closeTrade(held, 1000, 0.0, "", 0)); }},
      {"a pass", [&] { env.demo()->onTableListener(); }},
  };
  for (const auto& call : calls) {
    start = Clock::now();
    call.second();
    worst = std::max(worst, std::chrono::duration<double>(Clock::now() - start).count());
    EXPECT_FALSE(listener.closed(0)) << call.first << " waited for the silent host";
  }
  std::printf("virtual account with a silent database host: slowest call %.3f s\n", worst);
  CTblOrder* order = env.store()->getOrderById(placed, true);
  ASSERT_NE(nullptr, order);
  const std::string filled = order->getTradeID();
  order->release();
  ASSERT_NE("", filled);

  listener.close();
  ASSERT_TRUE(server.restart());
  const Clock::time_point back = Clock::now() + std::chrono::seconds(60);
  while (env.store()->getWriteQueue()->settle() != 0 && Clock::now() < back) {
  }
  ASSERT_EQ(0u, env.store()->getWriteQueue()->size());
  std::vector<CTblTrade*> rows = env.tradeRows();
  ASSERT_EQ(2u, rows.size());
  for (CTblTrade* row : rows) {
    SCOPED_TRACE(row->getTradeID());
    if (row->getTradeID() == held) {
      EXPECT_NE("", row->getCloseOrderID());
      EXPECT_DOUBLE_EQ(1.0, row->getStop());
    } else {
      EXPECT_EQ(filled, row->getTradeID());
      EXPECT_EQ("", row->getCloseOrderID());
    }
    row->release();
  }
  auto count = [&](const std::string& sql) {
    std::vector<CMysql::TCount*> counts;
    env.store()->getMysql()->select(sql.c_str(), counts, false, true);
    const unsigned n = counts.empty() ? 0u : counts[0]->counts;
    for (CMysql::TCount* c : counts) delete c;
    return n;
  };
  EXPECT_EQ(1u, count("SELECT COUNT(*) AS `counts` FROM `Order` WHERE `OrderID`=" +
                      CTextEscape::sqlQuoted(placed) + " AND `TradeID`=" +
                      CTextEscape::sqlQuoted(filled)));
  EXPECT_EQ(1u, count("SELECT COUNT(*) AS `counts` FROM `TsContext` WHERE `OrderID`=" +
                      CTextEscape::sqlQuoted(heldOrder)));
  CTblAccount* account = env.store()->getAccount(env.accountId().c_str(), true, true);
  ASSERT_NE(nullptr, account);
  const double balance = account->getBalance();
  account->release();
  EXPECT_EQ(1u, count("SELECT COUNT(*) AS `counts` FROM `Account` WHERE `AccountID`=" +
                      CTextEscape::sqlQuoted(env.accountId()) + " AND ABS(`Balance`-(" +
                      std::to_string(balance) + "))<0.000001"));
}

}  // namespace
