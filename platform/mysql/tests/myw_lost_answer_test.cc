// The wrapper when a statement's answer is lost after the server ran it (the test proxy drops
// it): the rerun after the reconnect meets the row the first run wrote, and the call succeeds;
// a duplicate key the first run could not have caused still fails the call, with its number.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mysql/myw.h"
#include "proxy_fixtures.h"

namespace {

class MywLostAnswerTest : public ProxiedTableTest {};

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
      r = transaction(c.statements);
    }
    EXPECT_EQ(r.code, c.code) << r.message;
    EXPECT_NE(std::string(r.message).find(c.message), std::string::npos) << r.message;
    EXPECT_EQ(ids(), c.ids);
    EXPECT_EQ(proxy_->dropped(), dropped + (c.dropped[0] != '\0' ? 1 : 0));
    proxy_->dropAnswers(0);
  }
}

}  // namespace
