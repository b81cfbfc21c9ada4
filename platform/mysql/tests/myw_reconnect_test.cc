// The wrapper across a database restart, against a server of the test's own that it kills
// with SIGKILL and starts again: one reconnect with the session settings restored, the failed
// statement run again outside a transaction, a transaction run again whole, and a statement
// inside a caller's transaction not run again.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "mysql/myw.h"
#include "private_db_server.h"

namespace {

class MywReconnectTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { s_db.start("db-restart"); }
  static void TearDownTestSuite() { s_db.stop(); }

  void SetUp() override {
    ASSERT_TRUE(s_db.started()) << "the private server did not start (scripts/test-db start)";
    conn_ = myw_init();
    MywResult r = myw_connect(conn_, s_db.env().name.c_str(), s_db.env().hostPort().c_str(),
                              s_db.env().user.c_str(), s_db.env().password.c_str());
    ASSERT_EQ(r.code, 0) << r.message;
    exec("DROP TABLE IF EXISTS `restart_rows`");
    exec("CREATE TABLE `restart_rows` (`id` INT NOT NULL PRIMARY KEY) ENGINE=InnoDB");
  }
  void TearDown() override {
    // A case that leaves the server down must not take the next one with it.
    s_db.server().restart();
    myw_close(conn_);
  }

  void exec(const std::string& sql) {
    MywResult r = myw_exec(conn_, sql.c_str());
    ASSERT_EQ(r.code, 0) << sql << ": " << r.message;
  }

  // The ids in the table, read on a connection of its own.
  std::string ids() {
    MywHandle other = myw_init();
    MywResult r = myw_connect(other, s_db.env().name.c_str(), s_db.env().hostPort().c_str(),
                              s_db.env().user.c_str(), s_db.env().password.c_str());
    std::string out;
    MywRowSet rows;
    if (r.code == 0) r = myw_select(other, "SELECT `id` FROM `restart_rows` ORDER BY `id`", &rows);
    EXPECT_EQ(r.code, 0) << r.message;
    for (const auto& row : rows.rows) out += row.at(0) + ",";
    myw_close(other);
    return out;
  }

  static SuiteDbServer s_db;
  MywHandle conn_ = nullptr;
};

SuiteDbServer MywReconnectTest::s_db;

// The first call after the restart reconnects and runs; the session has the wrapper's settings
// again, not the server's default mode (which holds NO_BACKSLASH_ESCAPES).
TEST_F(MywReconnectTest, EachCallRunsAfterARestart) {
  struct Case {
    const char* name;
    std::string (*call)(MywHandle);  // "" when it succeeded, else the wrapper's message
    const char* rows;                 // the table afterwards
  } cases[] = {
      {"a query",
       [](MywHandle conn) {
         MywRowSet rows;
         MywResult r = myw_select(
             conn, "SELECT @@SESSION.sql_mode, @@SESSION.character_set_connection", &rows);
         if (r.code != 0) return std::string(r.message);
         const std::string mode = rows.rows.at(0).at(0);
         if (mode.find("NO_BACKSLASH_ESCAPES") != std::string::npos ||
             mode.find("STRICT_TRANS_TABLES") == std::string::npos) {
           return "sql_mode " + mode;
         }
         return rows.rows.at(0).at(1) == "utf8mb4" ? std::string()
                                                   : "charset " + rows.rows.at(0).at(1);
       },
       ""},
      {"a statement",
       [](MywHandle conn) {
         MywResult r = myw_exec(conn, "INSERT INTO `restart_rows` VALUES (1)");
         return r.code == 0 && r.count == 1 ? std::string() : std::string(r.message);
       },
       "1,"},
      {"a transaction",
       [](MywHandle conn) {
         std::vector<const char*> statements = {"INSERT INTO `restart_rows` VALUES (2)",
                                                "INSERT INTO `restart_rows` VALUES (3)"};
         MywResult r = myw_exec_trans(conn, &statements);
         return r.code == 0 ? std::string() : std::string(r.message);
       },
       "2,3,"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    exec("DELETE FROM `restart_rows`");
    ASSERT_TRUE(s_db.server().crash());
    ASSERT_TRUE(s_db.server().restart());
    EXPECT_EQ(c.call(conn_), "");
    EXPECT_EQ(ids(), c.rows);
  }
}

// A restart inside a transaction the caller began with single statements rolled the
// transaction back: the statement is not run alone afterwards, the call fails, and the
// connection serves the next call.
TEST_F(MywReconnectTest, AStatementInsideTheCallersTransactionIsNotRunAgain) {
  exec("START TRANSACTION");
  exec("INSERT INTO `restart_rows` VALUES (10)");
  ASSERT_TRUE(s_db.server().crash());
  ASSERT_TRUE(s_db.server().restart());
  MywResult r = myw_exec(conn_, "INSERT INTO `restart_rows` VALUES (11)");
  EXPECT_EQ(r.code, -1);
  EXPECT_NE(std::string(r.message).find("transaction"), std::string::npos) << r.message;
  EXPECT_EQ(ids(), "");
  exec("INSERT INTO `restart_rows` VALUES (12)");
  EXPECT_EQ(ids(), "12,");
}

// While the server stays down a call fails after its one reconnect; once it is back, the next
// call reconnects.
TEST_F(MywReconnectTest, AServerThatStaysDownFailsTheCallOnly) {
  ASSERT_TRUE(s_db.server().crash());
  MywResult r = myw_exec(conn_, "INSERT INTO `restart_rows` VALUES (20)");
  EXPECT_EQ(r.code, -1);
  EXPECT_NE(r.message[0], '\0');
  MywRowSet rows;
  EXPECT_EQ(myw_select(conn_, "SELECT 1", &rows).code, -1);
  ASSERT_TRUE(s_db.server().restart());
  exec("INSERT INTO `restart_rows` VALUES (21)");
  EXPECT_EQ(ids(), "21,");
}

}  // namespace
