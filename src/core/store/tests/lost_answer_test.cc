// Writes whose answer was lost after the server ran them, through the test proxy: run again,
// they meet their own rows, and count as written without an error line; a write the database
// refuses for any other reason is still logged and counted.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/records/tbl_account.h"
#include "core/records/tbl_trade.h"
#include "core/records/text_escape.h"
#include "core/store/fx_data.h"
#include "core/store/unwritten_trades.h"
#include "core/store/write_queue.h"
#include "db_test_support.h"
#include "mysql/tests/db_fault_proxy.h"

namespace {

class LostAnswer : public DbTest {
 protected:
  void SetUp() override {
    DbTest::SetUp();
    if (HasFatalFailure()) return;
    proxy_.reset(new DbFaultProxy(env_.host, std::stoi(env_.port)));
    ASSERT_NE(proxy_->port(), 0);
    viaProxy_.reset(new CMysql(log_.logger(), std::string(QUILLMAR_BINARY_DIR) + "/"));
    const std::string host = "127.0.0.1:" + std::to_string(proxy_->port());
    ASSERT_EQ(0, viaProxy_->connect(env_.name.c_str(), host.c_str(), env_.user.c_str(),
                                    env_.password.c_str()));
    cleanup();
  }
  void TearDown() override {
    if (proxy_) proxy_->pass();
    store_.reset();
    if (mysql_) cleanup();
  }

  void cleanup() {
    const std::string like = " LIKE " + CTextEscape::sqlQuoted("%-" + std::to_string(getpid()));
    for (const char* table : {"Order|`OrderID`", "Account|`AccountID`", "Trade|`TradeID`"}) {
      const std::string text = table;
      const size_t bar = text.find('|');
      run("DELETE FROM `" + text.substr(0, bar) + "` WHERE " + text.substr(bar + 1) + like);
    }
  }

  static std::string id(const std::string& base) { return base + "-" + std::to_string(getpid()); }

  static std::string orderInsert(const std::string& base) {
    return "INSERT INTO `Order` (`OrderID`, `AccountID`, `Symbol`, `BS`, `Amount`) VALUES (" +
           CTextEscape::sqlQuoted(id(base)) + ", " + CTextEscape::sqlQuoted(id("A")) +
           ", 'EUR/USD', 'B', 1000)";
  }

  // A fresh store writing through the proxy.
  CFxData* store() {
    store_.reset(new CFxData(log_.logger(), viaProxy_.get()));
    return store_.get();
  }

  std::unique_ptr<DbFaultProxy> proxy_;
  std::unique_ptr<CMysql> viaProxy_;
  std::unique_ptr<CFxData> store_;
};

// Queues a write into the tally, or saves: the save's failed count when it saves itself, else -1.
using Write = std::function<int(CFxData* store, CWriteQueue::Tally* tally)>;

Write statement(const std::string& sql) {
  return [sql](CFxData* store, CWriteQueue::Tally* tally) {
    store->getWriteQueue()->addStatement(sql, tally);
    return -1;
  };
}

Write transaction(const std::vector<std::string>& statements) {
  return [statements](CFxData* store, CWriteQueue::Tally* tally) {
    store->getWriteQueue()->addTransaction(statements, tally);
    return -1;
  };
}

TEST_F(LostAnswer, AWriteThatReachedItsTableCountsAsWritten) {
  const std::string order1 = orderInsert("O1");
  const std::string order2 = orderInsert("O2");
  const std::string orders = "`OrderID` IN (" + CTextEscape::sqlQuoted(id("O1")) + ", " +
                             CTextEscape::sqlQuoted(id("O2")) + ")";
  const Write saveAccount = [](CFxData* store, CWriteQueue::Tally*) {
    CTblAccount* account = new CTblAccount();
    account->setAccountID(id("A").c_str());
    account->setBalance(9996);
    store->updateAccount(account, true);
    return store->saveToDb(false, true);
  };
  const Write saveTrade = [](CFxData* store, CWriteQueue::Tally*) {
    CTblTrade* trade = new CTblTrade();
    trade->setTradeID(id("T1").c_str());
    trade->setAccountID(id("A").c_str());
    trade->setInstrument("EUR/USD");
    trade->setBS("B");
    trade->setOpen(1.1);
    trade->setOpenTime(1709615229);
    trade->setOpenOrderID(id("O1").c_str());
    store->updateOpenTrade(trade->getTradeID(), trade, true);
    trade->release();
    return store->saveToDb(false, true);
  };
  struct Case {
    const char* name;
    const char* dropped;  // the text of the statement whose answer is lost
    bool down;            // the server went down right after running it, and came back later
    Write write;
    std::string table;
    std::string where;
    unsigned rows;
  } cases[] = {
      {"an order's insert", "INSERT INTO `Order`", false, statement(order1), "Order", orders, 1},
      {"a transaction's commit", "COMMIT", false, transaction({order1, order2}), "Order", orders,
       2},
      {"an account's insert in a save", "INSERT INTO `Account`", false, saveAccount, "Account",
       "`AccountID`=" + CTextEscape::sqlQuoted(id("A")), 1},
      {"a trade's insert in a save", "INSERT INTO `Trade`", false, saveTrade, "Trade",
       "`TradeID`=" + CTextEscape::sqlQuoted(id("T1")), 1},
      {"an order's insert, then the server down", "INSERT INTO `Order`", true, statement(order1),
       "Order", orders, 1},
      {"a transaction's commit, then the server down", "COMMIT", true,
       transaction({order1, order2}), "Order", orders, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    cleanup();
    log_.clear();
    CFxData* fx = store();
    CUnwrittenTrades unwritten;
    CWriteQueue::Tally tally(&unwritten);
    const size_t dropped = proxy_->dropped();
    proxy_->dropAnswers(1, c.dropped, c.down);
    int failed = c.write(fx, &tally);
    if (c.down) {
      // The writer finds the server away; it answers again before the save ends.
      fx->getWriteQueue()->settle();
      proxy_->pass();
    }
    if (failed == -1) failed = fx->getWriteQueue()->settle(&tally);
    EXPECT_EQ(proxy_->dropped(), dropped + 1) << "the answer was not lost: the case shows nothing";
    EXPECT_EQ(failed, 0);
    EXPECT_EQ(countRows(c.table, c.where), c.rows);
    for (const std::string& line : log_.lines("[ERROR]")) {
      EXPECT_EQ(line.find("refused"), std::string::npos) << line;
      EXPECT_EQ(line.find("Duplicate"), std::string::npos) << line;
    }
    // A server that went down is an outage worth its error line; a lost answer alone is not.
    if (!c.down) {
      EXPECT_TRUE(log_.lines("[ERROR]").empty()) << log_.lines("[ERROR]").front();
    }
    proxy_->pass();
    proxy_->dropAnswers(0);
  }
}

TEST_F(LostAnswer, AWriteTheDatabaseRefusesIsStillLoggedAndCounted) {
  const std::string order1 = orderInsert("O1");
  const std::string order2 = orderInsert("O2");
  struct Case {
    const char* name;
    const char* existing;  // an order row there before, or null
    const char* dropped;   // the text of the statement whose answer is lost, or null
    Write write;
  } cases[] = {
      {"a duplicate key on a first run", "O1", nullptr, statement(order1)},
      {"a bad statement", nullptr, nullptr,
       statement("INSERT INTO `Order` (`NoSuchColumn`) VALUES (1)")},
      {"a bad statement whose answer was lost", nullptr, "INSERT INTO `Order`",
       statement("INSERT INTO `Order` (`NoSuchColumn`) VALUES (1)")},
      // Lost before its commit, the transaction was rolled back: the duplicate is another's.
      {"a transaction rolled back, then a duplicate key", "O2", "INSERT INTO `Order`",
       transaction({order1, order2})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    cleanup();
    if (c.existing != nullptr) run(orderInsert(c.existing));
    log_.clear();
    CFxData* fx = store();
    CUnwrittenTrades unwritten;
    CWriteQueue::Tally tally(&unwritten);
    if (c.dropped != nullptr) proxy_->dropAnswers(1, c.dropped);
    c.write(fx, &tally);
    EXPECT_EQ(fx->getWriteQueue()->settle(&tally), 1);
    EXPECT_EQ(log_.count("[CWriteQueue] a queued write was refused by the database"), 1);
    EXPECT_EQ(countRows("Order", "`OrderID`=" + CTextEscape::sqlQuoted(id("O1"))),
              c.existing != nullptr && std::string(c.existing) == "O1" ? 1u : 0u);
    proxy_->dropAnswers(0);
  }
}

}  // namespace
