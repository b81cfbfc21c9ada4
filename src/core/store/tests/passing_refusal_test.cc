// Writes the database refuses for a reason that passes with time (a read-only server, a row
// another session holds, and through the test proxy each such error number) stay at the front
// of the write queue and reach their tables once, when the condition ends; a transaction
// refused part-way leaves nothing behind. A write refused for good is still dropped once, with
// its line, and does not hold the queue. The server is the suite's own: the cases change its
// global settings.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/records/tbl_account.h"
#include "core/records/tbl_trade.h"
#include "core/records/tbl_ts_context.h"
#include "core/records/text_escape.h"
#include "core/store/fx_data.h"
#include "core/store/trade_rows.h"
#include "core/store/write_journal.h"
#include "db_test_support.h"
#include "mysql/tests/db_fault_proxy.h"
#include "mysql/tests/private_db_server.h"

namespace {

// The queue's lines: an episode of refusals begins, it ends, a write is dropped for good.
const char kEpisode[] = "[CWriteQueue] the database refuses writes for now";
const char kAgain[] = "[CWriteQueue] the database answers again";
const char kDropped[] = "[CWriteQueue] a queued write was refused by the database and is dropped";

std::string quoted(const std::string& text) { return CTextEscape::sqlQuoted(text); }

std::string orderWhere(const std::string& orderId) { return "`OrderID`=" + quoted(orderId); }

CTblAccount account(const std::string& accountId, double balance) {
  CTblAccount a;
  a.setAccountID(accountId.c_str());
  a.setBalance(balance);
  return a;
}

std::string balanceWhere(const std::string& accountId, int balance) {
  return "`AccountID`=" + quoted(accountId) + " AND `Balance`=" + std::to_string(balance);
}

std::string balanceUpdate(const std::string& accountId, int balance) {
  return "UPDATE `Account` SET `Balance`=" + std::to_string(balance) +
         " WHERE `AccountID`=" + quoted(accountId);
}

// Settles the queue once the condition ended: an attempt refused just before it ended may end
// a settle, so it settles again until nothing is left, for a minute at most. What is left.
size_t settleAfterTheSpell(CWriteQueue* queue) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  size_t left = queue->settle(end);
  while (left != 0 && std::chrono::steady_clock::now() < end) left = queue->settle(end);
  return left;
}

class PassingRefusal : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // A row another session holds refuses a write after a second, in every new session.
    s_started = s_db.start("passing-refusal-db") && setGlobal("innodb_lock_wait_timeout", 1);
  }
  static void TearDownTestSuite() { s_db.stop(); }
  void SetUp() override {
    ASSERT_TRUE(s_started) << "the private server did not start (scripts/test-db start)";
    check_ = connected(s_db.env().hostPort());
    ASSERT_NE(check_, nullptr);
    std::filesystem::remove_all(journalDir_);
    log_.clear();
  }
  void TearDown() override {
    if (s_started) setGlobal("read_only", 0);
    std::error_code ec;
    std::filesystem::remove_all(journalDir_, ec);
  }

  // Sets a global variable of the server as its administrator (root, on the server's socket).
  static bool setGlobal(const std::string& name, int value) {
    CMysql root(nullptr, std::string(QUILLMAR_BINARY_DIR) + "/");
    if (root.connect(s_db.env().name.c_str(), s_db.env().socket.c_str(), "root", "") != 0) return false;
    const std::string sql = "SET GLOBAL " + name + "=" + std::to_string(value);
    return root.exec(sql.c_str(), false, true) == 0;
  }

  // A connection of the test user to the server at host, or null.
  std::unique_ptr<CMysql> connected(const std::string& host) {
    std::unique_ptr<CMysql> mysql(
        new CMysql(log_.logger(), std::string(QUILLMAR_BINARY_DIR) + "/"));
    if (mysql->connect(s_db.env().name.c_str(), host.c_str(), s_db.env().user.c_str(),
                       s_db.env().password.c_str()) != 0) {
      return nullptr;
    }
    return mysql;
  }

  // A store writing through mysql, its queue on the test's journal, as a daemon's account has.
  std::unique_ptr<CFxData> store(CMysql* mysql) {
    std::unique_ptr<CFxData> fx(new CFxData(log_.logger(), mysql));
    std::unique_ptr<CWriteJournal> journal(new CWriteJournal(journalDir_ + "/queue.journal"));
    std::string why;
    EXPECT_EQ(CWriteJournal::OPENED, journal->open(&why)) << why;
    fx->getWriteQueue()->setJournal(std::move(journal));
    return fx;
  }

  void run(const std::string& sql) { ASSERT_EQ(0, check_->exec(sql.c_str(), false, true)) << sql; }

  // The rows of the table the condition selects, read on a connection of the test's own.
  unsigned count(const std::string& table, const std::string& where) {
    std::vector<CMysql::TCount*> counts;
    const std::string sql = "SELECT COUNT(*) AS `counts` FROM `" + table + "` WHERE " + where;
    EXPECT_EQ(1, check_->select(sql.c_str(), counts, false, true)) << sql;
    const unsigned n = counts.empty() ? 0u : counts[0]->counts;
    for (CMysql::TCount* c : counts) delete c;
    return n;
  }

  // The lines above debug level that hold the text.
  int shown(const std::string& text) {
    int n = 0;
    for (const std::string& line : log_.lines()) {
      if (line.find("[DEBUG]") == std::string::npos && line.find(text) != std::string::npos) ++n;
    }
    return n;
  }

  // Checks the lines of one episode of refusals with the error, ended once.
  void expectOneEpisode(unsigned error) {
    EXPECT_EQ(log_.count(kEpisode), 1);
    EXPECT_EQ(shown("(error " + std::to_string(error) + ")"), 1) << "the reason, named once";
    EXPECT_EQ(log_.count(kAgain), 1);
    EXPECT_EQ(log_.count(kDropped), 0);
  }

  static SuiteDbServer s_db;
  static bool s_started;  // the server runs, with the suite's settings
  ScopedTz tz_{"Asia/Tokyo"};
  LogCapture log_{"passing-refusal"};
  std::unique_ptr<CMysql> check_;
  const std::string journalDir_ = std::string(QUILLMAR_BINARY_DIR) +
                                  "/test-scratch/passing-refusal-journal." +
                                  std::to_string(getpid());
};

SuiteDbServer PassingRefusal::s_db;
bool PassingRefusal::s_started = false;

// Read-only for maintenance: the writes wait, a stop leaves them in the journal, the next
// start's replay is not held by the server either, and once it is writable they are written.
TEST_F(PassingRefusal, AReadOnlyServerTakesTheWritesOnceItIsWritableAgain) {
  std::unique_ptr<CMysql> writer = connected(s_db.env().hostPort());
  ASSERT_NE(writer, nullptr);
  run("INSERT INTO `Account` (`AccountID`, `Balance`) VALUES ('RO', 1)");
  ASSERT_TRUE(setGlobal("read_only", 1));
  {
    std::unique_ptr<CFxData> fx = store(writer.get());
    CWriteQueue* queue = fx->getWriteQueue();
    queue->addRecord(account("RO", 9996));
    queue->addStatement(orderInsert("RO1", "RO"));
    queue->addTransaction({orderInsert("RO2", "RO"), orderInsert("RO3", "RO")});
    // Settles once the writer found the server refusing: every write still queued.
    EXPECT_EQ(queue->settle(), 3u);
  }
  std::unique_ptr<CFxData> fx = store(writer.get());
  CWriteQueue* queue = fx->getWriteQueue();
  EXPECT_EQ(queue->replayJournal(), 3u);
  EXPECT_EQ(queue->settle(), 3u);
  EXPECT_EQ(count("Account", balanceWhere("RO", 9996)), 0u);
  ASSERT_TRUE(setGlobal("read_only", 0));
  EXPECT_EQ(settleAfterTheSpell(queue), 0u);
  EXPECT_EQ(count("Account", balanceWhere("RO", 9996)), 1u);
  for (const char* id : {"RO1", "RO2", "RO3"}) EXPECT_EQ(count("Order", orderWhere(id)), 1u) << id;
  // An episode for each queue, each naming the error once; the second ends.
  EXPECT_EQ(log_.count(kEpisode), 2);
  EXPECT_EQ(shown("(error 1290)"), 2);
  EXPECT_EQ(log_.count(kAgain), 1);
  EXPECT_EQ(log_.count(kDropped), 0);
}

// Another session holds the row past the lock wait time-out: the write is tried again and
// written once the row is given up; a transaction refused at its second statement left
// nothing of its first meanwhile, and is written once, whole.
TEST_F(PassingRefusal, AWriteOnAHeldRowIsWrittenOnceTheRowIsGivenUp) {
  std::unique_ptr<CMysql> writer = connected(s_db.env().hostPort());
  std::unique_ptr<CMysql> holder = connected(s_db.env().hostPort());
  ASSERT_NE(writer, nullptr);
  ASSERT_NE(holder, nullptr);
  run("INSERT INTO `Account` (`AccountID`, `Balance`) VALUES ('HR', 1)");
  struct Case {
    const char* name;
    std::function<void(CWriteQueue*)> write;
    std::string partWritten;  // an order row the write's first statement makes, or ""
    int balance;              // the balance the write leaves
  } cases[] = {
      {"an account's record", [](CWriteQueue* q) { q->addRecord(account("HR", 7777)); }, "",
       7777},
      {"a statement", [](CWriteQueue* q) { q->addStatement(balanceUpdate("HR", 8888)); }, "",
       8888},
      {"a transaction held at its second statement",
       [](CWriteQueue* q) {
         q->addTransaction({orderInsert("HR1", "HR"), balanceUpdate("HR", 9999)});
       },
       "HR1", 9999},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    log_.clear();
    ASSERT_EQ(0, holder->exec("START TRANSACTION", false, true));
    ASSERT_EQ(0, holder->exec("SELECT * FROM `Account` WHERE `AccountID`='HR' FOR UPDATE", false,
                              true));
    std::unique_ptr<CFxData> fx = store(writer.get());
    CWriteQueue* queue = fx->getWriteQueue();
    c.write(queue);
    EXPECT_EQ(queue->settle(), 1u);
    if (!c.partWritten.empty()) {
      EXPECT_EQ(count("Order", orderWhere(c.partWritten)), 0u) << "a part was committed";
    }
    ASSERT_EQ(0, holder->exec("ROLLBACK", false, true));
    EXPECT_EQ(settleAfterTheSpell(queue), 0u);
    EXPECT_EQ(count("Account", balanceWhere("HR", c.balance)), 1u);
    if (!c.partWritten.empty()) {
      EXPECT_EQ(count("Order", orderWhere(c.partWritten)), 1u);
    }
    expectOneEpisode(1205);
  }
}

// Through the test proxy, each error that passes with time, on a statement of each kind of
// write: the write is tried again and written once.
TEST_F(PassingRefusal, EachPassingErrorHoldsTheWriteUntilItIsTaken) {
  DbFaultProxy proxy(s_db.env().host, std::stoi(s_db.env().port));
  ASSERT_NE(proxy.port(), 0);
  std::unique_ptr<CMysql> writer = connected("127.0.0.1:" + std::to_string(proxy.port()));
  ASSERT_NE(writer, nullptr);
  enum class Kind { kStatement, kRecordSelect, kRecordUpdate, kTransaction, kTradeRow, kContexts };
  struct Case {
    unsigned error;
    Kind kind;
  } cases[] = {
      {1290, Kind::kStatement},    {1205, Kind::kStatement},    {1213, Kind::kStatement},
      {1114, Kind::kStatement},    {1021, Kind::kStatement},    {1040, Kind::kStatement},
      {1203, Kind::kStatement},    {1053, Kind::kStatement},    {1317, Kind::kStatement},
      {1969, Kind::kStatement},    {1037, Kind::kStatement},    {1041, Kind::kStatement},
      {1637, Kind::kStatement},    {1836, Kind::kStatement},    {1927, Kind::kStatement},
      {1213, Kind::kRecordSelect}, {1205, Kind::kRecordUpdate}, {1213, Kind::kTransaction},
      {1290, Kind::kTradeRow},     {1205, Kind::kContexts},
  };
  int n = 0;
  for (const Case& c : cases) {
    const std::string id = "PE" + std::to_string(++n);
    SCOPED_TRACE(id + ": error " + std::to_string(c.error));
    log_.clear();
    run("INSERT INTO `Account` (`AccountID`, `Balance`) VALUES (" + quoted(id) + ", 1)");
    std::unique_ptr<CFxData> fx = store(writer.get());
    CWriteQueue* queue = fx->getWriteQueue();
    const uint16_t error = static_cast<uint16_t>(c.error);
    std::unique_ptr<CTblTrade, void (*)(CTblTrade*)> trade(boughtTrade(id, id, 1709615229),
                                                           [](CTblTrade* t) { t->release(); });
    std::string table = "Order";
    std::string where = orderWhere(id);
    unsigned rows = 1;
    const size_t refused = proxy.refused();
    switch (c.kind) {
      case Kind::kStatement:
        proxy.refuse(error, 1, "INSERT INTO `Order`");
        queue->addStatement(orderInsert(id, id));
        break;
      case Kind::kRecordSelect:
      case Kind::kRecordUpdate:
        // Refused at its select, the record must not be taken for missing and inserted.
        proxy.refuse(error, 1, c.kind == Kind::kRecordSelect ? "SELECT * FROM `Account`"
                                                             : "UPDATE `Account`");
        queue->addRecord(account(id, 5555));
        table = "Account";
        where = balanceWhere(id, 5555);
        break;
      case Kind::kTransaction:
        proxy.refuse(error, 1, "UPDATE `Account`");
        queue->addTransaction({orderInsert(id, id), balanceUpdate(id, 6666)});
        table = "Account";
        where = balanceWhere(id, 6666) + " AND (SELECT COUNT(*) FROM `Order` WHERE " +
                orderWhere(id) + ")=1";
        break;
      case Kind::kTradeRow:
        proxy.refuse(error, 1, "INSERT INTO `Trade`");
        fx->getTradeRows()->insertRow(*trade);
        table = "Trade";
        where = "`TradeID`=" + quoted(id);
        break;
      case Kind::kContexts: {
        proxy.refuse(error, 1, "INSERT INTO `TsContext` VALUES");
        std::vector<CTblTsContext*> contexts;
        for (const char* cls : {"open", "close"}) {
          CTblTsContext* context = new CTblTsContext();
          context->getIndicator().Class = cls;
          context->getIndicator().Title = "rsi," + id;
          context->getIndicator().values = {1.5, 2.5};
          context->setTradeMethodName("cross");
          contexts.push_back(context);
        }
        fx->addTsContextList(trade->getOpenOrderID(), contexts, true);
        fx->saveTsContext(trade.get(), true);
        table = "TsContext";
        where = "`TradeID`=" + quoted(id);
        rows = 2;
        break;
      }
    }
    // The first attempt was refused; a settle asks for the next one at once.
    EXPECT_EQ(queue->settle(), 1u);
    EXPECT_EQ(queue->settle(), 0u);
    EXPECT_EQ(proxy.refused(), refused + 1) << "the case's refusal was not met once";
    EXPECT_EQ(count(table, where), rows);
    expectOneEpisode(c.error);
  }
}

// A write refused for good is dropped with its line, once, and the write behind it goes on at
// once: nothing waits on it.
TEST_F(PassingRefusal, AWriteRefusedForGoodIsDroppedOnceAndHoldsNothing) {
  DbFaultProxy proxy(s_db.env().host, std::stoi(s_db.env().port));
  ASSERT_NE(proxy.port(), 0);
  std::unique_ptr<CMysql> writer = connected("127.0.0.1:" + std::to_string(proxy.port()));
  ASSERT_NE(writer, nullptr);
  struct Case {
    const char* name;
    unsigned error;  // the error the proxy refuses the statement with, or 0
    std::string sql;
  } cases[] = {
      {"a syntax error", 0, "INSERT INTO `Order` (`OrderID`) VALUES ("},
      {"a value too long for its column", 0, orderInsert(std::string(65, 'x'), "PF")},
      {"a missing table", 1146, orderInsert("PF1", "PF")},
      {"a server error of no known kind", 1105, orderInsert("PF2", "PF")},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    log_.clear();
    const std::string next = "PFnext" + std::to_string(++n);
    std::unique_ptr<CFxData> fx = store(writer.get());
    CWriteQueue* queue = fx->getWriteQueue();
    if (c.error != 0) proxy.refuse(static_cast<uint16_t>(c.error), 1, "INSERT INTO `Order`");
    queue->addStatement(c.sql);
    queue->addStatement(orderInsert(next, "PF"));
    EXPECT_EQ(queue->settle(), 0u);
    EXPECT_EQ(count("Order", "`AccountID`='PF'"), static_cast<unsigned>(n));
    EXPECT_EQ(count("Order", orderWhere(next)), 1u);
    EXPECT_EQ(log_.count(kDropped), 1);
    EXPECT_EQ(log_.count(kEpisode), 0);
  }
}

}  // namespace
