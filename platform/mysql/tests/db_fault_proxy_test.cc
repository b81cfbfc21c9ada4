// The test proxy's faults as the wrapper meets them against the real test server: passing
// through, delaying, dropping an answer after the server ran the statement, going silent, and
// refusing a statement with an error.
#include "db_fault_proxy.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <string>

#include "mysql/myw.h"
#include "proxy_fixtures.h"

namespace {

class DbFaultProxyTest : public ProxyTest {
 protected:
  void SetUp() override {
    ProxyTest::SetUp();
    if (HasFatalFailure()) return;
    conn_ = open();
    ASSERT_NE(conn_, nullptr);
    exec("DROP TABLE IF EXISTS `" + table_ + "`");
    // No key: a statement that runs twice leaves two rows.
    exec("CREATE TABLE `" + table_ + "` (`v` INT NOT NULL) ENGINE=InnoDB");
  }
  void TearDown() override {
    if (proxy_ != nullptr) proxy_->pass();
    if (conn_ != nullptr) {
      myw_exec(conn_, ("DROP TABLE IF EXISTS `" + table_ + "`").c_str());
      myw_close(conn_);
    }
  }

  void exec(const std::string& sql) {
    MywResult r = myw_exec(conn_, sql.c_str());
    ASSERT_EQ(r.code, 0) << sql << ": " << r.message;
  }

  // The rows of the scratch table, counted through the proxy.
  std::string rowCount() {
    MywRowSet rows;
    MywResult r = myw_select(conn_, ("SELECT COUNT(*) FROM `" + table_ + "`").c_str(), &rows);
    if (r.code != 0 || rows.rows.empty()) return std::string("error: ") + r.message;
    return rows.rows[0][0];
  }

  MywHandle conn_ = nullptr;
  const std::string table_ = "proxy_scratch_" + std::to_string(getpid());
};

TEST_F(DbFaultProxyTest, PassesStatementsAndCountsConnections) {
  exec("INSERT INTO `" + table_ + "` VALUES (1)");
  EXPECT_EQ(rowCount(), "1");
  EXPECT_EQ(proxy_->connections(), 1u);
  EXPECT_GE(proxy_->statements(), 3u);  // the session setting, the table, the insert, ...
  MywHandle second = open();
  EXPECT_EQ(proxy_->connections(), 2u);
  myw_close(second);
}

// Only the lower bound is checked: a slow machine makes a call later, never earlier.
TEST_F(DbFaultProxyTest, DelaysEveryClientPacket) {
  proxy_->delay(300, 400);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(rowCount(), "0");
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_GE(took, std::chrono::milliseconds(300));
  proxy_->pass();
}

// The server ran the statement and the answer never came: the wrapper reconnects and runs it
// again, so a table without a key holds it twice.
TEST_F(DbFaultProxyTest, DropsTheAnswerAfterTheServerRanTheStatement) {
  struct Case {
    const char* name;
    size_t count;
    const char* containing;
  } cases[] = {
      {"the next statement", 1, ""},
      {"the next statement holding a text", 1, "INSERT INTO"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    exec("DELETE FROM `" + table_ + "`");
    const size_t connections = proxy_->connections();
    const size_t dropped = proxy_->dropped();
    proxy_->dropAnswers(c.count, c.containing);
    // A statement without the text passes.
    if (c.containing[0] != '\0') {
      EXPECT_EQ(rowCount(), "0");
    }
    exec("INSERT INTO `" + table_ + "` VALUES (7)");
    EXPECT_EQ(proxy_->dropped(), dropped + 1);
    EXPECT_EQ(proxy_->connections(), connections + 1);
    EXPECT_EQ(rowCount(), "2");
  }
}

// A server that ran the statement and went down: the wrapper's reconnect fails, the row is
// there once the server is back; meanwhile every call fails at once.
TEST_F(DbFaultProxyTest, DownClosesEveryConnectionUntilItPassesAgain) {
  proxy_->dropAnswers(1, "INSERT INTO", true);
  MywResult r = myw_exec(conn_, ("INSERT INTO `" + table_ + "` VALUES (8)").c_str());
  EXPECT_EQ(r.code, -1);
  EXPECT_EQ(proxy_->dropped(), 1u);
  MywRowSet rows;
  EXPECT_EQ(myw_select(conn_, "SELECT 1", &rows).code, -1);
  proxy_->pass();
  EXPECT_EQ(rowCount(), "1");
  proxy_->down();
  EXPECT_EQ(myw_select(conn_, "SELECT 1", &rows).code, -1);
  proxy_->pass();
}

// A refused statement never reaches the server: the call fails with the error's number and the
// connection goes on, the next statement passing.
TEST_F(DbFaultProxyTest, RefusesAStatementWithTheErrorAsked) {
  proxy_->refuse(1213, 1, "INSERT INTO");
  MywResult r = myw_exec(conn_, ("INSERT INTO `" + table_ + "` VALUES (9)").c_str());
  EXPECT_EQ(r.code, -1);
  EXPECT_NE(std::string(r.message).find("(error 1213)"), std::string::npos) << r.message;
  EXPECT_EQ(proxy_->refused(), 1u);
  EXPECT_EQ(rowCount(), "0");
  exec("INSERT INTO `" + table_ + "` VALUES (9)");
  EXPECT_EQ(rowCount(), "1");
  EXPECT_EQ(proxy_->refused(), 1u);
  EXPECT_EQ(proxy_->connections(), 1u);
}

// A silent host answers nothing, not even a new connection's greeting; once it speaks again
// what it held goes through in order and the waiting call returns.
TEST_F(DbFaultProxyTest, SilentHoldsEverythingUntilItPassesAgain) {
  proxy_->silent();
  auto call = std::async(std::launch::async, [this] { return rowCount(); });
  EXPECT_EQ(call.wait_for(std::chrono::milliseconds(500)), std::future_status::timeout);

  const int raw = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_port = htons(static_cast<uint16_t>(proxy_->port()));
  inet_pton(AF_INET, "127.0.0.1", &at.sin_addr);
  ASSERT_EQ(connect(raw, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
  pollfd p{raw, POLLIN, 0};
  EXPECT_EQ(poll(&p, 1, 300), 0) << "a greeting came through a silent proxy";

  proxy_->pass();
  ASSERT_EQ(call.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  EXPECT_EQ(call.get(), "0");
  EXPECT_EQ(poll(&p, 1, 30000), 1) << "no greeting once the proxy passes again";
  ::close(raw);
}

}  // namespace
