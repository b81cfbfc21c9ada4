// Fixtures for the wrapper's tests through the test proxy: the proxy in front of the test
// server, and with it a connection through the proxy, one straight to the server and a scratch
// table of its own keyed by an INT `id`.
#ifndef QUILLMAR_PLATFORM_MYSQL_TESTS_PROXY_FIXTURES_H_
#define QUILLMAR_PLATFORM_MYSQL_TESTS_PROXY_FIXTURES_H_

#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "db_fault_proxy.h"
#include "mysql/myw.h"
#include "test_db_connection.h"
#include "test_db_env.h"

// The test server the environment describes, and the proxy in front of it.
class ProxyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string missing;
    if (!env_.load(&missing)) FAIL() << testDbMissingMessage(missing);
    proxy_.reset(new DbFaultProxy(env_.host, std::stoi(env_.port)));
    ASSERT_NE(proxy_->port(), 0);
  }

  // A wrapper connection through the proxy, or null with a test failure.
  MywHandle open() { return connectTestDb(env_, "127.0.0.1:" + std::to_string(proxy_->port())); }

  TestDbEnv env_;
  std::unique_ptr<DbFaultProxy> proxy_;
};

class ProxiedTableTest : public ProxyTest {
 protected:
  void SetUp() override {
    ProxyTest::SetUp();
    if (HasFatalFailure()) return;
    direct_ = connectTestDb(env_, env_.hostPort());
    conn_ = open();
    ASSERT_NE(direct_, nullptr);
    ASSERT_NE(conn_, nullptr);
    exec("DROP TABLE IF EXISTS `" + table_ + "`");
    exec("CREATE TABLE `" + table_ + "` (`id` INT NOT NULL PRIMARY KEY) ENGINE=InnoDB");
  }
  void TearDown() override {
    if (conn_ != nullptr) myw_close(conn_);
    if (direct_ != nullptr) {
      myw_exec(direct_, ("DROP TABLE IF EXISTS `" + table_ + "`").c_str());
      myw_close(direct_);
    }
  }

  // Runs a statement straight on the server; it must succeed.
  void exec(const std::string& sql) {
    MywResult r = myw_exec(direct_, sql.c_str());
    ASSERT_EQ(r.code, 0) << sql << ": " << r.message;
  }

  std::string insert(int id) const {
    return "INSERT INTO `" + table_ + "` VALUES (" + std::to_string(id) + ")";
  }

  // Runs the statements as one transaction through the proxy.
  MywResult transaction(const std::vector<std::string>& statements) {
    std::vector<const char*> texts;
    for (const std::string& s : statements) texts.push_back(s.c_str());
    return myw_exec_trans(conn_, &texts);
  }

  // The ids in the table, read straight from the server: "1,5," and so on.
  std::string ids() {
    MywRowSet rows;
    MywResult r =
        myw_select(direct_, ("SELECT `id` FROM `" + table_ + "` ORDER BY `id`").c_str(), &rows);
    EXPECT_EQ(r.code, 0) << r.message;
    std::string out;
    for (const auto& row : rows.rows) out += row.at(0) + ",";
    return out;
  }

  MywHandle direct_ = nullptr;
  MywHandle conn_ = nullptr;
  const std::string table_ = "proxied_" + std::to_string(getpid());
};

#endif  // QUILLMAR_PLATFORM_MYSQL_TESTS_PROXY_FIXTURES_H_
