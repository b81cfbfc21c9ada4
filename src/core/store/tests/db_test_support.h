// Shared pieces of the store's database tests: the logger's lines captured in a scratch file,
// and a fixture connected to the private test server of scripts/test-db.
#ifndef QUILLMAR_CORE_STORE_TESTS_DB_TEST_SUPPORT_H_
#define QUILLMAR_CORE_STORE_TESTS_DB_TEST_SUPPORT_H_

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "common/logger.h"
#include "core/records/tbl_order.h"
#include "core/records/tbl_trade.h"
#include "core/records/tests/test_support.h"
#include "core/store/mysql.h"
#include "mysql/tests/test_db_env.h"

// Quotes, backslash, line breaks, Ctrl-Z, a percent sign and multibyte text in one value.
inline const char* hostileText() { return "O'Br\\ien\" \r\n\x1a 100% \xe5\x86\x86\xe2\x82\xac"; }

// A bought trade of 1000 of EUR/USD at 1.1, opened at openTime by its order "O<tradeId>".
inline CTblTrade* boughtTrade(const std::string& tradeId, const std::string& accountId,
                              long openTime) {
  CTblTrade* t = new CTblTrade();
  t->setTradeID(tradeId.c_str());
  t->setAccountID(accountId.c_str());
  t->setInstrument("EUR/USD");
  t->setBS("B");
  t->setAmount(1000);
  t->setOpen(1.1);
  t->setOpenTime(openTime);
  t->setOpenOrderID(("O" + tradeId).c_str());
  t->setLoginId("user1");
  return t;
}

// The insert of a bought order of 1000 of EUR/USD.
inline std::string orderInsert(const std::string& orderId, const std::string& accountId) {
  CTblOrder order;
  order.setOrderID(orderId.c_str());
  order.setAccountID(accountId.c_str());
  order.setInstrument("EUR/USD");
  order.setBS("B");
  order.setAmount(1000);
  return order.getInsSql();
}

// A debug-level logger writing into a fresh folder of its own; lines() reads back what it wrote.
class LogCapture {
 public:
  explicit LogCapture(const std::string& name) : logger_("debug") {
    dir_ = std::filesystem::path(QUILLMAR_BINARY_DIR) / "test-scratch" /
           (name + "." + std::to_string(getpid()));
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    logger_.initLogger((dir_.string() + "/").c_str(), "store", "daily", false);
  }
  ~LogCapture() {
    logger_.closeLogger();
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  CLogger* logger() { return &logger_; }
  const std::filesystem::path& dir() const { return dir_; }

  // Every line written so far, over all files of the folder.
  std::vector<std::string> lines() const {
    logger_.flush();  // a held run of repeats is written out first
    std::vector<std::string> out;
    for (const auto& entry : std::filesystem::directory_iterator(dir_)) {
      if (!entry.is_regular_file()) continue;
      std::ifstream in(entry.path(), std::ios::binary);
      for (std::string line; std::getline(in, line);) out.push_back(line);
    }
    return out;
  }
  // The lines that carry the tag (such as "[ERROR]").
  std::vector<std::string> lines(const char* tag) const {
    std::vector<std::string> out;
    for (const std::string& line : lines()) {
      if (line.find(tag) != std::string::npos) out.push_back(line);
    }
    return out;
  }
  // Number of lines that contain the text.
  int count(const std::string& text) const {
    int n = 0;
    for (const std::string& line : lines()) n += line.find(text) != std::string::npos ? 1 : 0;
    return n;
  }
  // Forgets what was written so far.
  void clear() {
    logger_.closeLogger();
    for (const auto& entry : std::filesystem::directory_iterator(dir_)) {
      std::filesystem::remove(entry.path());
    }
  }

 private:
  mutable CLogger logger_;
  std::filesystem::path dir_;
};

// Connects a CMysql (the wrapper from the build tree) to the test server; fails the test with a
// message naming scripts/test-db when the server is not described. Local time is Tokyo's.
class DbTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string missing;
    if (!env_.load(&missing)) FAIL() << testDbMissingMessage(missing);
    mysql_.reset(new CMysql(log_.logger(), std::string(QUILLMAR_BINARY_DIR) + "/"));
    ASSERT_EQ(0, mysql_->connect(env_.name.c_str(), env_.hostPort().c_str(), env_.user.c_str(),
                                 env_.password.c_str()));
    log_.clear();
  }

  // Runs a statement that must succeed.
  void run(const std::string& sql) {
    ASSERT_EQ(0, mysql_->exec(sql.c_str(), false, true)) << sql;
  }
  // Number of rows a condition selects from a table.
  unsigned countRows(const std::string& table, const std::string& where) {
    std::vector<CMysql::TCount*> counts;
    std::string sql = "SELECT COUNT(*) AS `counts` FROM `" + table + "` WHERE " + where;
    EXPECT_EQ(1, mysql_->select(sql.c_str(), counts, false, true)) << sql;
    unsigned n = counts.empty() ? 0u : counts[0]->counts;
    for (CMysql::TCount* c : counts) delete c;
    return n;
  }
  // A key text no other test process uses.
  static std::string key(const std::string& base) { return base + std::to_string(getpid()); }

  ScopedTz tz_{"Asia/Tokyo"};
  LogCapture log_{"store-db"};
  TestDbEnv env_;
  std::unique_ptr<CMysql> mysql_;
};

#endif  // QUILLMAR_CORE_STORE_TESTS_DB_TEST_SUPPORT_H_
