// The wrapper when the server refuses a statement inside a transaction (the test proxy answers
// it with an error): the call fails with the error's number and the transaction is rolled back
// whole, so that running it again writes it once; when the rollback is refused as well, no
// later call commits the part that ran.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mysql/myw.h"
#include "proxy_fixtures.h"

namespace {

class MywRefusedTest : public ProxiedTableTest {};

TEST_F(MywRefusedTest, ATransactionRefusedPartWayLeavesNothingBehind) {
  struct Case {
    const char* name;
    unsigned rollbackError;  // the error the rollback is refused with, or 0
  } cases[] = {
      {"the second statement refused", 0},
      {"the second statement refused, then its rollback", 1053},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    exec("DELETE FROM `" + table_ + "`");
    exec(insert(5));
    const size_t refused = proxy_->refused();
    proxy_->refuse(1205, 1, "VALUES (2)");
    if (c.rollbackError != 0) proxy_->refuse(static_cast<uint16_t>(c.rollbackError), 1, "ROLLBACK");
    MywResult r = transaction({insert(1), insert(2)});
    EXPECT_EQ(r.code, -1);
    const std::string message = r.message;
    EXPECT_EQ(message.substr(message.size() - 12), "(error 1205)") << message;
    EXPECT_EQ(proxy_->refused(), refused + (c.rollbackError != 0 ? 2 : 1));
    // The next statement on the same handle commits itself only; then the refused transaction,
    // run again, is written whole.
    r = myw_exec(conn_, insert(3).c_str());
    EXPECT_EQ(r.code, 0) << r.message;
    EXPECT_EQ(ids(), "3,5,");
    r = transaction({insert(1), insert(2)});
    EXPECT_EQ(r.code, 0) << r.message;
    EXPECT_EQ(ids(), "1,2,3,5,");
  }
}

}  // namespace
