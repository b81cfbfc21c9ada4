// Trade rows against a real server: writes lost while the database is down are kept in order
// and written once it is back (a server of the test's own, killed and started again), and the
// rows are brought in line with the broker's open and closed trades at start-up.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <functional>
#include <thread>
#include <utility>
#include <vector>

#include "core/records/tbl_account.h"
#include "core/records/tbl_offer.h"
#include "core/records/tbl_trade.h"
#include "core/records/tbl_ts_context.h"
#include "core/records/text_escape.h"
#include "core/store/fx_data.h"
#include "core/store/trade_rows.h"
#include "core/store/unwritten_trades.h"
#include "db_test_support.h"
#include "mysql/tests/private_db_server.h"
#include "mysql/tests/silent_listener.h"

namespace {

const long kTime = 1709615229;  // 2024/03/05 14:07:09 in Tokyo

std::string sqlText(const std::string& text) { return CTextEscape::sqlQuoted(text); }

std::string pidText() { return std::to_string(getpid()); }

// A bought trade of the account, open at 1.1.
CTblTrade* makeTrade(const std::string& tradeId, const std::string& accountId) {
  return boughtTrade(tradeId, accountId, kTime);
}

// The same trade closed at the price, without a close order id, as a broker reports it.
CTblTrade* closedCopy(const CTblTrade& open, double close) {
  CTblTrade* t = new CTblTrade(open);
  t->setClose(close);
  t->setPL(100);
  t->setGrossPL(10);
  t->setCloseTime(kTime + 600);
  return t;
}

using Clock = std::chrono::steady_clock;

// A context of the trade's opening order, as a strategy leaves it.
CTblTsContext* contextOf(const std::string& name) {
  CTblTsContext* c = new CTblTsContext();
  c->getIndicator().Class = "open";
  c->getIndicator().Title = "rsi," + name;
  c->getIndicator().values = {1, 2};
  c->setTradeMethodName(name.c_str());
  return c;
}

// The trade's row, or null.
std::unique_ptr<CTblTrade, void (*)(CTblTrade*)> rowOf(CMysql* mysql, const CTblTrade& trade) {
  std::vector<CTblTrade*> rows;
  mysql->select(trade.getSelSql().c_str(), rows, false, true);
  CTblTrade* row = rows.empty() ? nullptr : rows.front();
  for (size_t i = 1; i < rows.size(); ++i) rows[i]->release();
  return {row, [](CTblTrade* t) {
            if (t != nullptr) t->release();
          }};
}

// ---- A database outage ----

class TradeRowsOutage : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    s_server = new PrivateDbServer("trade-rows-db");
    s_env = new TestDbEnv();
    s_started = s_server->start(s_env);
  }
  static void TearDownTestSuite() {
    delete s_server;
    delete s_env;
  }
  void SetUp() override {
    ASSERT_TRUE(s_started) << "the private server did not start (scripts/test-db start)";
    mysql_.reset(new CMysql(log_.logger(), std::string(QUILLMAR_BINARY_DIR) + "/"));
    ASSERT_EQ(0, mysql_->connect(s_env->name.c_str(), s_env->hostPort().c_str(),
                                 s_env->user.c_str(), s_env->password.c_str()));
    store_.reset(new CFxData(log_.logger(), mysql_.get()));
  }
  void TearDown() override {
    // A case that leaves the server down must not take the next one with it.
    s_server->restart();
  }

  // The store takes the trade as an open or a closed one; the caller's reference goes with it.
  void hold(CTblTrade* trade, bool open) {
    if (open) {
      store_->updateOpenTrade(trade->getTradeID(), trade, true);
    } else {
      store_->updateClosedTrade(trade->getTradeID(), trade, true);
    }
    trade->release();
  }

  static PrivateDbServer* s_server;
  static TestDbEnv* s_env;
  static bool s_started;
  ScopedTz tz_{"Asia/Tokyo"};
  LogCapture log_{"trade-rows-outage"};
  std::unique_ptr<CMysql> mysql_;
  std::unique_ptr<CFxData> store_;
};

PrivateDbServer* TradeRowsOutage::s_server = nullptr;
TestDbEnv* TradeRowsOutage::s_env = nullptr;
bool TradeRowsOutage::s_started = false;

// A trade opened and closed while the server is down, and a second one opened: kept, counted by
// the save, and written in their order once the server is back, so the row ends closed.
TEST_F(TradeRowsOutage, WritesLostWithTheConnectionAreWrittenInOrderOnceItIsBack) {
  CTradeRows* rows = store_->getTradeRows();
  // A write the database refuses for another reason is not kept.
  std::unique_ptr<CTblTrade> refused(makeTrade("R1", "acc"));
  refused->setBS(std::string(40, 'B').c_str());  // longer than the column
  rows->insertRow(*refused);
  EXPECT_EQ(0u, rows->retry());
  EXPECT_EQ(1, log_.count("a queued write was refused by the database and is dropped: the row "
                          "of trade R1"));

  std::unique_ptr<CTblTrade> t1(makeTrade("T1", "acc"));
  std::unique_ptr<CTblTrade> t1Closed(closedCopy(*t1, 1.2));
  t1Closed->setCloseOrderID(CTradeRows::kNoCloseOrderId);
  std::unique_ptr<CTblTrade> t2(makeTrade("T2", "acc"));

  EXPECT_TRUE(mysql_->answers());
  ASSERT_TRUE(s_server->crash());
  EXPECT_FALSE(mysql_->answers());
  rows->insertRow(*t1);
  rows->writeRow(*t1Closed, CTradeRows::closingColumns(*t1Closed));
  rows->insertRow(*t2);
  EXPECT_EQ(2u, rows->keptTrades());
  EXPECT_EQ(2u, rows->retry());

  // A save while it is still down names both trades, neither of which has a row.
  CUnwrittenTrades unwritten;
  EXPECT_GE(store_->saveToDb(false, false, &unwritten), 2);
  EXPECT_EQ(2u, unwritten.count());
  EXPECT_EQ(2u, unwritten.withoutRow());

  ASSERT_TRUE(s_server->restart());
  EXPECT_TRUE(mysql_->answers());
  EXPECT_EQ(0u, rows->retry());
  auto row1 = rowOf(mysql_.get(), *t1);
  ASSERT_NE(nullptr, row1.get());
  EXPECT_EQ("0", row1->getCloseOrderID());
  EXPECT_DOUBLE_EQ(1.2, row1->getClose());
  EXPECT_EQ(kTime + 600, row1->getCloseTime());
  EXPECT_EQ("OT1", row1->getOpenOrderID());
  auto row2 = rowOf(mysql_.get(), *t2);
  ASSERT_NE(nullptr, row2.get());
  EXPECT_EQ("", row2->getCloseOrderID());
  EXPECT_DOUBLE_EQ(1000, row2->getAmount());

  CUnwrittenTrades none;
  EXPECT_EQ(0, store_->saveToDb(false, false, &none));
  EXPECT_EQ(0u, none.count());
}

// The save tells a trade without a row from one whose row lacks a change: writes the database
// refuses, for a trade with a row and one without; then a trade written before the outage and
// closed during it, and one opened during it.
TEST_F(TradeRowsOutage, TheSaveTellsTradesWithoutARowFromRowsThatLackAChange) {
  CTradeRows* rows = store_->getTradeRows();
  std::unique_ptr<CTblTrade> r1(makeTrade("R1", "acc"));
  rows->insertRow(*r1);
  ASSERT_EQ(0u, rows->retry());
  ASSERT_NE(nullptr, rowOf(mysql_.get(), *r1).get());
  for (const char* id : {"R1", "R2"}) {
    CTblTrade* refused = makeTrade(id, "acc");
    refused->setBS(std::string(40, 'B').c_str());  // longer than the column
    hold(refused, true);
  }
  CUnwrittenTrades refused;
  EXPECT_EQ(2, store_->saveToDb(false, false, &refused));
  EXPECT_EQ("2 trade(s) unwritten: 1 without a row in the Trade table (R2), 1 whose close or "
            "other change is not written (R1)",
            refused.describe());
  store_->freeAllOpenTrade();

  CTblTrade* t1 = makeTrade("C1", "acc");
  rows->insertRow(*t1);
  ASSERT_EQ(0u, rows->retry());
  ASSERT_NE(nullptr, rowOf(mysql_.get(), *t1).get());
  ASSERT_TRUE(s_server->crash());
  hold(closedCopy(*t1, 1.2), false);
  t1->release();
  CTblTrade* t2 = makeTrade("N1", "acc");
  rows->insertRow(*t2);
  EXPECT_EQ(1u, rows->retry());
  hold(t2, true);
  CUnwrittenTrades lost;
  EXPECT_GE(store_->saveToDb(false, false, &lost), 2);
  EXPECT_EQ("2 trade(s) unwritten: 1 without a row in the Trade table (N1), 1 whose close or "
            "other change is not written (C1)",
            lost.describe());
}

// A save with the database stopped or hung names exactly the trades whose rows lack something:
// not a trade whose close was written earlier in the run, an open trade whose whole row was, nor
// one read from the table and unchanged since; but one changed since its row was written or
// read, one whose change is still queued, and one without a row.
TEST_F(TradeRowsOutage, TheSaveNamesOnlyTheTradesWhoseRowsLackSomething) {
  const struct {
    const char* name;
    bool hung;
  } hosts[] = {{"the server stopped", false}, {"the host hung", true}};
  const std::string account = "acc-known";
  for (const auto& host : hosts) {
    SCOPED_TRACE(host.name);
    const std::string p = host.hung ? "H" : "S";  // the ids of this case
    store_.reset(new CFxData(log_.logger(), mysql_.get()));
    CTradeRows* rows = store_->getTradeRows();
    auto closedOf = [](const CTblTrade& open) {
      CTblTrade* closed = closedCopy(open, 1.2);
      closed->setCloseOrderID(CTradeRows::kNoCloseOrderId);
      return closed;
    };
    // A row put in the table by an earlier run, read back as the store loads it.
    auto readRow = [&](CTblTrade* trade, bool closed) {
      std::unique_ptr<CTblTrade, void (*)(CTblTrade*)> made(
          closed ? closedOf(*trade) : new CTblTrade(*trade), [](CTblTrade* t) { t->release(); });
      trade->release();
      EXPECT_NE(-1, mysql_->exec(made->getInsSql().c_str(), false, true));
      auto row = rowOf(mysql_.get(), *made);
      EXPECT_NE(nullptr, row.get());
      rows->noteRead(*row);
      return row.release();
    };

    std::unique_ptr<CTblTrade> written(makeTrade(p + "W", account));
    rows->insertRow(*written);
    CTblTrade* writtenClosed = closedOf(*written);
    rows->writeRow(*writtenClosed, CTradeRows::closingColumns(*writtenClosed));
    hold(writtenClosed, false);
    CTblTrade* whole = makeTrade(p + "O", account);
    rows->insertRow(*whole);
    whole->setStop(1.05);
    rows->writeRow(*whole, {});
    hold(whole, true);
    hold(readRow(makeTrade(p + "L", account), true), false);
    CTblTrade* readOpen = readRow(makeTrade(p + "M", account), false);
    hold(closedOf(*readOpen), false);
    readOpen->release();
    std::unique_ptr<CTblTrade> changed(makeTrade(p + "C", account));
    rows->insertRow(*changed);
    hold(closedOf(*changed), false);
    std::unique_ptr<CTblTrade> queued(makeTrade(p + "Q", account));
    rows->insertRow(*queued);
    ASSERT_EQ(0u, rows->retry());

    ASSERT_TRUE(s_server->crash());
    SilentListener listener;
    if (host.hung) {
      ASSERT_TRUE(listener.open(s_env->host, std::stoi(s_env->port)));
    }
    CTblTrade* queuedClosed = closedOf(*queued);
    rows->writeRow(*queuedClosed, CTradeRows::closingColumns(*queuedClosed));
    hold(queuedClosed, false);
    CTblTrade* added = makeTrade(p + "N", account);
    rows->insertRow(*added);
    hold(added, true);
    CUnwrittenTrades unwritten;
    EXPECT_EQ(4, store_->saveToDb(false, false, &unwritten));
    EXPECT_EQ("4 trade(s) unwritten: 1 without a row in the Trade table (" + p + "N), 3 whose "
              "close or other change is not written (" + p + "C, " + p + "M, " + p + "Q)",
              unwritten.describe());
    listener.close();
    ASSERT_TRUE(s_server->restart());
  }
}

// The first writes of an outage whose host falls silent (its port taken by a listener that never
// answers): every call returns while the writer still waits on the host, and once the server is
// back each row reaches its table once, the trade's close after its insert.
TEST_F(TradeRowsOutage, WritesReturnWhileTheWriterWaitsOnASilentHost) {
  CTradeRows* rows = store_->getTradeRows();
  std::unique_ptr<CTblTrade> open(makeTrade("S1", "acc"));
  std::unique_ptr<CTblTrade> closed(closedCopy(*open, 1.2));
  closed->setCloseOrderID(CTradeRows::kNoCloseOrderId);
  store_->addTsContex(open->getOpenOrderID(), contextOf("silent"), true);

  ASSERT_TRUE(s_server->crash());
  SilentListener listener;
  ASSERT_TRUE(listener.open(s_env->host, std::stoi(s_env->port)));
  rows->insertRow(*open);
  // The writer's connection reaches the host and is left unanswered.
  const Clock::time_point deadline = Clock::now() + std::chrono::seconds(60);
  while (!listener.takeWaiting() && Clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_EQ(1u, listener.taken()) << "the writer never reached the host";
  ASSERT_FALSE(listener.closed(0)) << "the insert waited for the silent host";

  const std::vector<std::pair<const char*, std::function<void()>>> calls = {
      {"close", [&] { rows->writeRow(*closed, CTradeRows::closingColumns(*closed)); }},
      {"contexts", [&] { EXPECT_EQ(1, store_->saveTsContext(open.get(), true)); }},
  };
  for (const auto& call : calls) {
    call.second();
    EXPECT_FALSE(listener.closed(0)) << call.first << " waited for the silent host";
  }
  EXPECT_EQ(1u, rows->keptTrades());

  listener.close();
  ASSERT_TRUE(s_server->restart());
  const Clock::time_point back = Clock::now() + std::chrono::seconds(60);
  while (store_->getWriteQueue()->settle() != 0 && Clock::now() < back) {
  }
  ASSERT_EQ(0u, store_->getWriteQueue()->size());
  auto row = rowOf(mysql_.get(), *open);
  ASSERT_NE(nullptr, row.get());
  EXPECT_EQ("0", row->getCloseOrderID());
  EXPECT_DOUBLE_EQ(1.2, row->getClose());
  std::vector<CMysql::TCount*> counts;
  mysql_->select(("SELECT COUNT(*) AS `counts` FROM `TsContext` WHERE `OrderID`=" +
                  sqlText(open->getOpenOrderID()))
                     .c_str(),
                 counts, false, true);
  ASSERT_EQ(1u, counts.size());
  EXPECT_EQ(1u, counts[0]->counts);
  for (CMysql::TCount* c : counts) delete c;
}

// The final save with a silent host waits on it once, not once per record: every record is
// counted as unwritten, and the host took no more than the writer's connection and one check.
TEST_F(TradeRowsOutage, AFinalSaveWithASilentHostWaitsOnItOnce) {
  const std::string pid = pidText();
  CTblAccount* account = new CTblAccount();
  account->setAccountID(("acc-" + pid).c_str());
  store_->updateAccount(account, true);
  for (int i = 0; i < 3; ++i) {
    const std::string symbol = "SY" + std::to_string(i) + "/" + pid.substr(0, 3);
    store_->updateOffer(symbol, new CTblOffer(("off" + std::to_string(i) + "-" + pid).c_str(),
                                              symbol.c_str(), 1.2, 1.1, kTime, 0.0001),
                        true);
  }
  for (const char* id : {"F1", "F2"}) {
    CTblTrade* trade = makeTrade(id, "acc-" + pid);
    store_->updateOpenTrade(id, trade, true);
    trade->release();
  }
  store_->addTsContex("OF1", contextOf("final"), true);
  for (const char* id : {"F3", "F4"}) {
    std::unique_ptr<CTblTrade> open(makeTrade(id, "acc-" + pid));
    CTblTrade* closed = closedCopy(*open, 1.2);
    store_->updateClosedTrade(id, closed, true);
    closed->release();
  }

  ASSERT_TRUE(s_server->crash());
  SilentListener listener;
  ASSERT_TRUE(listener.open(s_env->host, std::stoi(s_env->port)));
  CUnwrittenTrades unwritten;
  const Clock::time_point start = Clock::now();
  // An account, three offers, four trades and a context.
  EXPECT_EQ(9, store_->saveToDb(true, false, &unwritten));
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  while (listener.takeWaiting()) {
  }
  EXPECT_LE(listener.taken(), 2u);
  EXPECT_EQ("4 trade(s) unwritten: 4 whose close or other change is not written (F1, F2, F3, "
            "F4)",
            unwritten.describe());
  std::printf("final save with a silent host: %.1f s, %zu connections to the host\n", seconds,
              listener.taken());
  listener.close();
}

// Threads that write trade rows at once while the server is down (the event thread, the
// engine's save, the final save): each thread's writes keep their order, so every row ends
// closed once the server is back.
class TradeRowsOutageConcurrency : public TradeRowsOutage {};

TEST_F(TradeRowsOutageConcurrency, WritesOfSeveralThreadsKeepTheirOrder) {
  CTradeRows* rows = store_->getTradeRows();
  ASSERT_TRUE(s_server->crash());
  const int kThreads = 4;
  std::vector<std::thread> writers;
  for (int t = 0; t < kThreads; ++t) {
    writers.emplace_back([rows, t] {
      std::unique_ptr<CTblTrade> open(makeTrade("W" + std::to_string(t), "acc"));
      std::unique_ptr<CTblTrade> closed(closedCopy(*open, 1.2));
      closed->setCloseOrderID(CTradeRows::kNoCloseOrderId);
      rows->insertRow(*open);
      rows->retry();
      rows->writeRow(*closed, CTradeRows::closingColumns(*closed));
    });
  }
  for (std::thread& w : writers) w.join();
  EXPECT_EQ(static_cast<size_t>(kThreads), rows->keptTrades());

  ASSERT_TRUE(s_server->restart());
  EXPECT_EQ(0u, rows->retry());
  for (int t = 0; t < kThreads; ++t) {
    std::unique_ptr<CTblTrade> key(makeTrade("W" + std::to_string(t), "acc"));
    auto row = rowOf(mysql_.get(), *key);
    ASSERT_NE(nullptr, row.get()) << t;
    EXPECT_EQ("0", row->getCloseOrderID()) << t;
  }
}

// ---- Start-up reconciliation ----

class TradeRowsReconcile : public DbTest {
 protected:
  void SetUp() override {
    DbTest::SetUp();
    if (HasFatalFailure()) return;
    account_ = "acc-" + pidText();
    store_.reset(new CFxData(log_.logger(), mysql_.get()));
    run("DELETE FROM `Trade` WHERE `AccountID`=" + sqlText(account_));
  }
  void TearDown() override {
    if (mysql_) mysql_->exec(("DELETE FROM `Trade` WHERE `AccountID`=" + sqlText(account_)).c_str(),
                             false, true);
  }

  ScopedTz tz_{"Asia/Tokyo"};
  std::string account_;
  std::unique_ptr<CFxData> store_;
};

// Each way a row can disagree with the broker, in one start.
TEST_F(TradeRowsReconcile, RowsFollowTheBrokersOpenAndClosedTrades) {
  enum Row { NO_ROW, OPEN_ROW, CLOSED_ROW };
  enum Broker { OPEN, CLOSED, NEITHER };
  struct Case {
    const char* id;
    Row row;
    Broker broker;
    const char* closeOrderId;  // expected in the row afterwards
    double amount;             // expected
    double stop;               // expected
    double limit;              // expected
  };
  const Case cases[] = {
      {"N1", NO_ROW, OPEN, "", 1000, 1.05, 0},        // placed just before a kill: inserted
      {"D1", OPEN_ROW, OPEN, "", 600, 1.05, 1.3},     // partly closed, stop moved: rewritten
      {"R1", CLOSED_ROW, OPEN, "", 1000, 1.05, 1.3},  // marked closed but open: open again
      {"C1", OPEN_ROW, CLOSED, "0", 1000, 1.0, 1.3},  // closed while down: closed, "0"
      {"A1", NO_ROW, CLOSED, "0", 1000, 1.05, 0},     // opened and closed while down: added
      {"L1", OPEN_ROW, NEITHER, "", 1000, 1.0, 1.3},  // unknown to the broker: left as it is
  };
  for (const Case& c : cases) {
    std::unique_ptr<CTblTrade> row(makeTrade(c.id, account_));
    row->setStop(1.0);
    row->setLimit(1.3);
    row->setHigh(1.25);
    if (c.row == CLOSED_ROW) row->setCloseOrderID("X");
    if (c.row != NO_ROW) run(row->getInsSql());

    // The broker's record: its amount after a partial close, its stop, no limit.
    CTblTrade* broker = makeTrade(c.id, account_);
    broker->setStop(1.05);
    if (std::string(c.id) == "D1") broker->setAmount(600);
    if (c.broker == OPEN) {
      CTblTrade* stored = store_->openTradeWithRow(broker);
      store_->updateOpenTrade(c.id, stored, true);
      stored->release();
    } else if (c.broker == CLOSED) {
      CTblTrade* closed = closedCopy(*broker, 1.2);
      broker->release();
      store_->updateClosedTrade(c.id, closed, true);
      closed->release();
    } else {
      broker->release();
    }
  }

  store_->reconcileTradeRows(account_, {});
  ASSERT_EQ(0u, store_->getTradeRows()->retry());

  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    std::unique_ptr<CTblTrade> key(makeTrade(c.id, account_));
    auto row = rowOf(mysql_.get(), *key);
    ASSERT_NE(nullptr, row.get());
    EXPECT_EQ(c.closeOrderId, row->getCloseOrderID());
    EXPECT_DOUBLE_EQ(c.amount, row->getAmount());
    EXPECT_DOUBLE_EQ(c.stop, row->getStop());
    EXPECT_DOUBLE_EQ(c.limit, row->getLimit());
    if (c.broker == CLOSED) {
      EXPECT_DOUBLE_EQ(1.2, row->getClose());
      EXPECT_EQ(kTime + 600, row->getCloseTime());
    }
    if (c.row != NO_ROW) {
      EXPECT_DOUBLE_EQ(1.25, row->getHigh());  // the row's own columns stay
    }
  }
  // An open trade with a row is stored with the row's columns and the broker's figures.
  CTblTrade* stored = store_->getOpenTradeById("D1", true);
  ASSERT_NE(nullptr, stored);
  EXPECT_DOUBLE_EQ(600, stored->getAmount());
  EXPECT_DOUBLE_EQ(1.3, stored->getLimit());
  stored->release();
  EXPECT_EQ(1, log_.count("Trade rows reconciled with the broker: 3 open trades written, 1 rows "
                          "closed, 1 closed trades added, 1 open rows the broker does not "
                          "answer."));
  EXPECT_TRUE(log_.lines("[ERROR]").empty());

  // A second start finds nothing to do.
  log_.clear();
  store_->reconcileTradeRows(account_, {});
  EXPECT_EQ(1, log_.count("Trade rows reconciled with the broker: 0 open trades written, 0 rows "
                          "closed, 0 closed trades added, 1 open rows the broker does not "
                          "answer."));
}

// A broker that numbers its trades anew: its trade has the id of a row that holds another trade
// (a USD/JPY buy). Whichever way the trade reaches the row, the row stays as it is and one error
// line names the id and both trades.
TEST_F(TradeRowsReconcile, ARowOfAnotherTradeIsNotWrittenOver) {
  enum Way { CLOSE_WRITE, WHOLE_WRITE, OPEN_AT_START, CLOSED_AT_START };
  struct Case {
    const char* id;
    Way way;
    const char* symbol;  // the broker's trade
    const char* side;
    long openTime;
  };
  const Case cases[] = {
      {"1001", CLOSE_WRITE, "EUR/USD", "B", kTime},      // another symbol
      {"1002", WHOLE_WRITE, "USD/JPY", "S", kTime},      // another side
      {"1003", OPEN_AT_START, "USD/JPY", "B", kTime + 60},  // another open time
      {"1004", CLOSED_AT_START, "EUR/USD", "S", kTime},
  };
  for (const Case& c : cases) {
    std::unique_ptr<CTblTrade> row(makeTrade(c.id, account_));
    row->setInstrument("USD/JPY");
    run(row->getInsSql());
  }
  for (const Case& c : cases) {
    CTblTrade* broker = makeTrade(c.id, account_);
    broker->setInstrument(c.symbol);
    broker->setBS(c.side);
    broker->setOpenTime(c.openTime);
    if (c.way == CLOSE_WRITE || c.way == WHOLE_WRITE) {
      std::unique_ptr<CTblTrade> closed(closedCopy(*broker, 1.2));
      closed->setCloseOrderID(CTradeRows::kNoCloseOrderId);
      store_->getTradeRows()->writeRow(
          *closed, c.way == CLOSE_WRITE ? CTradeRows::closingColumns(*closed)
                                        : std::vector<std::string>{});
      broker->release();
    } else if (c.way == OPEN_AT_START) {
      CTblTrade* stored = store_->openTradeWithRow(broker);
      EXPECT_EQ(c.openTime, stored->getOpenTime()) << "the stored trade is the broker's";
      store_->updateOpenTrade(c.id, stored, true);
      stored->release();
    } else {
      CTblTrade* closed = closedCopy(*broker, 1.2);
      broker->release();
      store_->updateClosedTrade(c.id, closed, true);
      closed->release();
    }
  }
  store_->reconcileTradeRows(account_, {});
  EXPECT_EQ(0u, store_->getTradeRows()->retry());

  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    std::unique_ptr<CTblTrade> key(makeTrade(c.id, account_));
    auto row = rowOf(mysql_.get(), *key);
    ASSERT_NE(nullptr, row.get());
    EXPECT_EQ("USD/JPY", row->getInstrument());
    EXPECT_EQ("B", row->getBS());
    EXPECT_EQ(kTime, row->getOpenTime());
    EXPECT_EQ("", row->getCloseOrderID());
    std::vector<std::string> lines;
    for (const std::string& line : log_.lines("[ERROR]")) {
      if (line.find("trade " + std::string(c.id) + " ") != std::string::npos) lines.push_back(line);
    }
    ASSERT_EQ(1u, lines.size());
    EXPECT_NE(std::string::npos, lines[0].find("USD/JPY B opened 2024/03/05 14:07:09"))
        << lines[0];
    EXPECT_NE(std::string::npos, lines[0].find(std::string(c.symbol) + " " + c.side + " opened"))
        << lines[0];
  }
}

}  // namespace
