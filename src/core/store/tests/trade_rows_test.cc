// Trade rows against a real server: writes lost while the database is down are kept in order
// and written once it is back (a server of the test's own, killed and started again), and the
// rows are brought in line with the broker's open and closed trades at start-up.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/records/tbl_trade.h"
#include "core/records/text_escape.h"
#include "core/store/fx_data.h"
#include "core/store/trade_rows.h"
#include "core/store/unwritten_trades.h"
#include "db_test_support.h"
#include "mysql/tests/private_db_server.h"

namespace {

const long kTime = 1709615229;  // 2024/03/05 14:07:09 in Tokyo

std::string sqlText(const std::string& text) { return CTextEscape::sqlQuoted(text); }

std::string pidText() { return std::to_string(getpid()); }

// A bought trade of the account, open at 1.1.
CTblTrade* makeTrade(const std::string& tradeId, const std::string& accountId) {
  CTblTrade* t = new CTblTrade();
  t->setTradeID(tradeId.c_str());
  t->setAccountID(accountId.c_str());
  t->setInstrument("EUR/USD");
  t->setBS("B");
  t->setAmount(1000);
  t->setOpen(1.1);
  t->setOpenTime(kTime);
  t->setOpenOrderID(("O" + tradeId).c_str());
  t->setLoginId("user1");
  return t;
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
  EXPECT_EQ(CTradeRows::FAILED, rows->insertRow(*refused));
  EXPECT_EQ(0u, rows->keptTrades());

  std::unique_ptr<CTblTrade> t1(makeTrade("T1", "acc"));
  std::unique_ptr<CTblTrade> t1Closed(closedCopy(*t1, 1.2));
  t1Closed->setCloseOrderID(CTradeRows::kNoCloseOrderId);
  std::unique_ptr<CTblTrade> t2(makeTrade("T2", "acc"));

  EXPECT_TRUE(mysql_->answers());
  ASSERT_TRUE(s_server->crash());
  EXPECT_FALSE(mysql_->answers());
  EXPECT_EQ(CTradeRows::KEPT, rows->insertRow(*t1));
  EXPECT_EQ(CTradeRows::KEPT, rows->writeRow(*t1Closed, CTradeRows::closingColumns(*t1Closed)));
  EXPECT_EQ(CTradeRows::KEPT, rows->insertRow(*t2));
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
  auto hold = [this](CTblTrade* trade, bool open) {
    if (open) {
      store_->updateOpenTrade(trade->getTradeID(), trade, true);
    } else {
      store_->updateClosedTrade(trade->getTradeID(), trade, true);
    }
    trade->release();
  };
  std::unique_ptr<CTblTrade> r1(makeTrade("R1", "acc"));
  ASSERT_EQ(CTradeRows::WRITTEN, rows->insertRow(*r1));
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
  ASSERT_EQ(CTradeRows::WRITTEN, rows->insertRow(*t1));
  ASSERT_TRUE(s_server->crash());
  hold(closedCopy(*t1, 1.2), false);
  t1->release();
  CTblTrade* t2 = makeTrade("N1", "acc");
  EXPECT_EQ(CTradeRows::KEPT, rows->insertRow(*t2));
  hold(t2, true);
  CUnwrittenTrades lost;
  EXPECT_GE(store_->saveToDb(false, false, &lost), 2);
  EXPECT_EQ("2 trade(s) unwritten: 1 without a row in the Trade table (N1), 1 whose close or "
            "other change is not written (C1)",
            lost.describe());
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

}  // namespace
