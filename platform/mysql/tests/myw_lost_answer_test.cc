// The wrapper when a statement's answer is lost after the server ran it (the test proxy drops
// it): the rerun after the reconnect meets the row the first run wrote, and the call succeeds;
// a duplicate key the first run could not have caused still fails the call, with its number.
#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "db_fault_proxy.h"
#include "mysql/myw.h"
#include "test_db_connection.h"
#include "test_db_env.h"

namespace {

class MywLostAnswerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string missing;
    if (!env_.load(&missing)) FAIL() << testDbMissingMessage(missing);
    proxy_.reset(new DbFaultProxy(env_.host, std::stoi(env_.port)));
    ASSERT_NE(proxy_->port(), 0);
    direct_ = connectTestDb(env_, env_.hostPort());
    conn_ = connectTestDb(env_, "127.0.0.1:" + std::to_string(proxy_->port()));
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

  void exec(const std::string& sql) {
    MywResult r = myw_exec(direct_, sql.c_str());
    ASSERT_EQ(r.code, 0) << sql << ": " << r.message;
  }

  std::string insert(int id) const {
    return "INSERT INTO `" + table_ + "` VALUES (" + std::to_string(id) + ")";
  }

  // The ids in the table, read directly.
  std::string ids() {
    MywRowSet rows;
    MywResult r =
        myw_select(direct_, ("SELECT `id` FROM `" + table_ + "` ORDER BY `id`").c_str(), &rows);
    EXPECT_EQ(r.code, 0) << r.message;
    std::string out;
    for (const auto& row : rows.rows) out += row.at(0) + ",";
    return out;
  }

  TestDbEnv env_;
  std::unique_ptr<DbFaultProxy> proxy_;
  MywHandle direct_ = nullptr;
  MywHandle conn_ = nullptr;
  const std::string table_ = "lost_answer_" + std::to_string(getpid());
};

TEST_F(MywLostAnswerTest, ARerunThatMeetsItsOwnRowSucceeds) {
  struct Case {
    const char* name;
    const char* dropped;                   // the statement text whose answer is lost, or ""
    std::vector<std::string> statements;   // one: myw_exec; more: myw_exec_trans
    int code;
    const char* ids;                       // the table afterwards; 5 is there before
    const char* message;                   // a text the failure's message holds
  } cases[] = {
      {"an insert whose answer was lost", "VALUES (1)", {insert(1)}, 0, "1,5,", ""},
      {"a transaction whose commit's answer was lost", "COMMIT", {insert(2), insert(3)}, 0,
       "2,3,5,", ""},
      {"a duplicate key on a first run", "", {insert(5)}, -1, "5,", "(error 1062)"},
      // The answer of a statement inside the transaction was lost: the server rolled it back,
      // so the duplicate met by the rerun is not its own.
      {"a rolled-back transaction meeting another row", "VALUES (6)", {insert(6), insert(5)},
       -1, "5,", "(error 1062)"},
      {"a bad statement whose answer was lost", "no_such", {"INSERT INTO no_such VALUES (1)"},
       -1, "5,", "(error 1146)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    exec("DELETE FROM `" + table_ + "`");
    exec(insert(5));
    const size_t dropped = proxy_->dropped();
    if (c.dropped[0] != '\0') proxy_->dropAnswers(1, c.dropped);
    MywResult r;
    if (c.statements.size() == 1) {
      r = myw_exec(conn_, c.statements[0].c_str());
    } else {
      std::vector<const char*> texts;
      for (const std::string& s : c.statements) texts.push_back(s.c_str());
      r = myw_exec_trans(conn_, &texts);
    }
    EXPECT_EQ(r.code, c.code) << r.message;
    EXPECT_NE(std::string(r.message).find(c.message), std::string::npos) << r.message;
    EXPECT_EQ(ids(), c.ids);
    EXPECT_EQ(proxy_->dropped(), dropped + (c.dropped[0] != '\0' ? 1 : 0));
    proxy_->dropAnswers(0);
  }
}

}  // namespace
