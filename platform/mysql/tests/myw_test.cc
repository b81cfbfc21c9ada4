// The wrapper against the real test server: connecting, reading rows as texts, single statements
// and all-or-nothing transactions.
#include "mysql/myw.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "test_db_connection.h"
#include "test_db_env.h"

// Each process works in its own scratch table, so parallel test runs do not meet.
static std::string scratchTable() { return "myw_scratch_" + std::to_string(getpid()); }

// A hexadecimal literal carries any bytes into SQL without escaping.
static std::string hexLiteral(const std::string& bytes) {
  // Each byte becomes two hex digits, high half first: "A" (65) gives 65 >> 4 = 4 and 65 & 15 = 1,
  // so "X'41'"; an empty text gives "X''".
  static const char digits[] = "0123456789ABCDEF";
  std::string out = "X'";
  // The byte is read as unsigned char so that bytes above 127 give indexes 8 to 15 rather than
  // negative ones.
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out + "'";
}

// Each test gets a fresh connection and a scratch table keyed on `id`, so inserting an id twice
// fails with a duplicate key; TearDown drops the table again.
class MywTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string missing;
    // FAIL() returns from SetUp with conn_ still null, so the test body is skipped and TearDown
    // has nothing to close.
    if (!env_.load(&missing)) {
      FAIL() << testDbMissingMessage(missing);
    }
    conn_ = open();
    ASSERT_NE(conn_, nullptr);
    // The name must be set before the first exec below, which builds its SQL from it.
    table_ = scratchTable();
    // Dropping first lets CREATE succeed even when a table of the same name is left from an
    // earlier run.
    exec("DROP TABLE IF EXISTS `" + table_ + "`");
    exec("CREATE TABLE `" + table_ +
         "` (`id` INT NOT NULL PRIMARY KEY, `txt` VARCHAR(200) NULL, `num` DOUBLE NULL,"
         " `at` DATETIME NULL) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4");
  }

  void TearDown() override {
    if (conn_ != nullptr) {
      // The drop's result is ignored: cleanup goes on and the handle is closed whatever happened.
      myw_exec(conn_, ("DROP TABLE IF EXISTS `" + table_ + "`").c_str());
      myw_close(conn_);
    }
  }

  // A new connection to the test database, or null with a test failure.
  MywHandle open() { return connectTestDb(env_, env_.hostPort()); }

  void exec(const std::string& sql) {
    MywResult r = myw_exec(conn_, sql.c_str());
    ASSERT_EQ(r.code, 0) << sql << ": " << r.message;
  }

  // The ids in the scratch table as a second connection sees them (committed rows only).
  std::vector<std::string> committedIds() {
    // A second connection cannot see rows that conn_ has written but not committed, so this shows
    // what a transaction really left behind; if it cannot connect, the list comes back empty.
    MywHandle other = open();
    MywRowSet rows;
    if (other != nullptr) {
      MywResult r =
          myw_select(other, ("SELECT `id` FROM `" + table_ + "` ORDER BY `id`").c_str(), &rows);
      EXPECT_EQ(r.code, 0) << r.message;
      myw_close(other);
    }
    std::vector<std::string> ids;
    for (const auto& row : rows.rows) {
      ids.push_back(row.at(0));
    }
    return ids;
  }

  TestDbEnv env_;
  MywHandle conn_ = nullptr;
  std::string table_;
};

// dlsym finds only unmangled names, so each entry point must be exported with C linkage; RTLD_LAZY
// defers resolving the library's own references until use.
TEST(MywExports, SixEntryPointsAreFoundByTheirCNames) {
  std::string path = std::string(QUILLMAR_BINARY_DIR) + "/lib/libFeltrin.so";
  void* lib = dlopen(path.c_str(), RTLD_LAZY);
  ASSERT_NE(lib, nullptr) << dlerror();
  for (const char* name :
       {"myw_init", "myw_connect", "myw_select", "myw_exec", "myw_exec_trans", "myw_close"}) {
    EXPECT_NE(dlsym(lib, name), nullptr) << name;
  }
  dlclose(lib);
}

// Both a handle that never connected and a null handle must fail every statement call the same
// way; rows.names is preset so the select is seen to clear its output even when it fails.
TEST(MywUnconnected, EveryStatementCallFailsWithAMessage) {
  MywHandle fresh = myw_init();
  ASSERT_NE(fresh, nullptr);
  std::vector<const char*> statements = {"SELECT 1"};
  for (MywHandle conn : {fresh, static_cast<MywHandle>(nullptr)}) {
    MywRowSet rows;
    rows.names = {"stale"};
    MywResult results[] = {myw_exec(conn, "SELECT 1"), myw_select(conn, "SELECT 1", &rows),
                           myw_exec_trans(conn, &statements)};
    for (const MywResult& r : results) {
      EXPECT_EQ(r.code, -1);
      EXPECT_STREQ(r.message, "not connected");
    }
    EXPECT_TRUE(rows.names.empty());
  }
  EXPECT_EQ(myw_close(fresh), 0);
  EXPECT_EQ(myw_close(nullptr), 0);
}

// Besides host:port, a bracketed host with a port and a socket path must connect; 70000 is above
// the highest TCP port (65535), and port 1 is expected to have no server listening.
TEST_F(MywTest, HostTextForms) {
  struct Case {
    std::string host;
    int32_t code;
    std::string messagePart;
  } cases[] = {
      {env_.hostPort(), 0, ""},
      {"[" + env_.host + "]:" + env_.port, 0, ""},
      {env_.socket, 0, ""},
      {env_.host + ":notaport", -1, "invalid port 'notaport'"},
      {env_.host + ":70000", -1, "invalid port '70000'"},
      {env_.host + ":", -1, "empty port"},
      {"[" + env_.host, -1, "unclosed '['"},
      {env_.host + ":1", -1, "Cannot connect to " + env_.host + ":1"},
  };
  for (const Case& c : cases) {
    MywHandle conn = myw_init();
    MywResult r = myw_connect(conn, env_.name.c_str(), c.host.c_str(), env_.user.c_str(),
                              env_.password.c_str());
    EXPECT_EQ(r.code, c.code) << c.host << ": " << r.message;
    EXPECT_NE(std::string(r.message).find(c.messagePart), std::string::npos)
        << c.host << ": " << r.message;
    if (c.code == 0) {
      MywRowSet rows;
      EXPECT_EQ(myw_select(conn, "SELECT 1 AS `one`", &rows).code, 0);
    } else {
      EXPECT_EQ(myw_exec(conn, "SELECT 1").code, -1);  // a refused connect leaves it unusable
    }
    myw_close(conn);
  }
}

// The password of the third case is the real one, so the check below also shows that a refused
// database does not echo a working password.
TEST_F(MywTest, RefusedLoginsReportWithoutThePassword) {
  struct Case {
    std::string user;
    std::string password;
    std::string database;
    const char* messagePart;
  } cases[] = {
      {env_.user, "Wr0ng-Secret-4711", env_.name, "Access denied"},
      {"nobody_here", "Wr0ng-Secret-4711", env_.name, "Access denied"},
      {env_.user, env_.password, "no_such_database", "no_such_database"},
  };
  for (const Case& c : cases) {
    MywHandle conn = myw_init();
    MywResult r = myw_connect(conn, c.database.c_str(), env_.hostPort().c_str(), c.user.c_str(),
                              c.password.c_str());
    EXPECT_EQ(r.code, -1) << c.user;
    std::string message = r.message;
    EXPECT_NE(message.find(c.messagePart), std::string::npos) << message;
    // A password that is the empty string would be found at position 0 of any message.
    EXPECT_EQ(message.find(c.password), std::string::npos) << message;
    myw_close(conn);
  }
}

// The message is built from the host text, the user and the client's own text, none of which
// holds the password: nothing is masked, so a short password or one equal to a word of the
// message leaves no pattern ("127.***.***.1") behind.
TEST_F(MywTest, RefusedLoginMessageIsNeverMasked) {
  // The host text is built once, because the expected message repeats it exactly.
  const std::string host = env_.hostPort();
  struct Case {
    std::string user;
    std::string password;
  } cases[] = {
      {env_.user, "0"},
      {env_.user, "1"},
      {env_.user, "connect"},
      {env_.user, "denied"},
      {"Echoed-Secret-0815", "Echoed-Secret-0815"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.password);
    MywHandle conn = myw_init();
    MywResult r = myw_connect(conn, env_.name.c_str(), host.c_str(), c.user.c_str(),
                              c.password.c_str());
    EXPECT_EQ(r.code, -1);
    const std::string message = r.message;
    EXPECT_EQ(message.find("***"), std::string::npos) << message;
    // Host, user and the client's text, whole: the password shows nowhere else.
    const std::string head = "Cannot connect to " + host + " as '" + c.user +
                             "': Access denied for user '" + c.user + "'@'";
    const std::string tail = "' (using password: YES)";
    EXPECT_EQ(message.compare(0, head.size(), head), 0) << message;
    // Without this check, message.size() - tail.size() below could wrap around on a short message
    // and substr would read from the wrong place.
    ASSERT_GE(message.size(), head.size() + tail.size()) << message;
    EXPECT_EQ(message.substr(message.size() - tail.size()), tail) << message;
    const std::string clientHost =
        message.substr(head.size(), message.size() - head.size() - tail.size());
    // A quote inside the client host part would mean the middle of the message holds more than the
    // server's host text.
    EXPECT_EQ(clientHost.find('\''), std::string::npos) << message;
    myw_close(conn);
  }
}

// Connecting again on a handle that is already connected must leave it usable for the same
// database.
TEST_F(MywTest, ConnectAgainOnTheSameHandle) {
  MywResult r = myw_connect(conn_, env_.name.c_str(), env_.hostPort().c_str(), env_.user.c_str(),
                            env_.password.c_str());
  ASSERT_EQ(r.code, 0) << r.message;
  MywRowSet rows;
  EXPECT_EQ(myw_select(conn_, ("SELECT * FROM `" + table_ + "`").c_str(), &rows).code, 0);
}

// 'it\'s' and 'a\\b' (after C++ unescaping) read back as it's and a\b only while backslash escapes
// are on; 'x''y' works in either mode, so it tells a broken session from a broken quote.
TEST_F(MywTest, SessionUsesUtf8mb4AndBackslashEscapes) {
  MywRowSet rows;
  MywResult r = myw_select(conn_,
                           "SELECT @@SESSION.sql_mode, @@character_set_client,"
                           " @@character_set_connection, @@character_set_results,"
                           " 'it\\'s', 'a\\\\b', 'x''y'",
                           &rows);
  ASSERT_EQ(r.code, 0) << r.message;
  ASSERT_EQ(rows.rows.size(), 1u);
  const std::vector<std::string>& row = rows.rows[0];
  EXPECT_EQ(row[0].find("NO_BACKSLASH_ESCAPES"), std::string::npos) << row[0];
  EXPECT_NE(row[0].find("STRICT_TRANS_TABLES"), std::string::npos) << row[0];
  EXPECT_EQ(row[1], "utf8mb4");
  EXPECT_EQ(row[2], "utf8mb4");
  EXPECT_EQ(row[3], "utf8mb4");
  EXPECT_EQ(row[4], "it's");
  EXPECT_EQ(row[5], "a\\b");
  EXPECT_EQ(row[6], "x'y");
}

// Values go in as hex literals, so quotes, backslashes, CR LF, a NUL and multi-byte characters
// reach the column unchanged and any difference on reading comes from the wrapper.
TEST_F(MywTest, SelectGivesEveryValueAsExactText) {
  const std::string texts[] = {
      "it's \"quoted\"",
      "back\\slash",
      "line1\r\nline2",
      "\xE6\x97\xA5\xE6\x9C\xAC \xE2\x82\xAC",      // three-byte characters
      "\xF0\x9F\x98\x80 four bytes",                // a character outside the BMP
      std::string("nul\0inside", 10),
      "",
  };
  // The row after the last text takes the next id and holds NULL in every nullable column.
  int id = 1;
  for (const std::string& text : texts) {
    exec("INSERT INTO `" + table_ + "` VALUES (" + std::to_string(id++) + "," + hexLiteral(text) +
         ",1.25,'2024/03/05 14:07:09')");
  }
  exec("INSERT INTO `" + table_ + "` VALUES (" + std::to_string(id) + ",NULL,NULL,NULL)");

  MywRowSet rows;
  // A stale row is put in first: the select must replace the row set, not append to it.
  rows.rows.push_back({"stale"});
  MywResult r =
      myw_select(conn_, ("SELECT * FROM `" + table_ + "` ORDER BY `id`").c_str(), &rows);
  ASSERT_EQ(r.code, 0) << r.message;
  // Seven texts plus the all-NULL row make count 8, the number of rows read.
  EXPECT_EQ(r.count, static_cast<int64_t>(std::size(texts)) + 1);
  EXPECT_EQ(rows.names, (std::vector<std::string>{"id", "txt", "num", "at"}));
  ASSERT_EQ(rows.rows.size(), std::size(texts) + 1);
  for (size_t i = 0; i < std::size(texts); ++i) {
    // The DATETIME written with slashes comes back in the server's form with dashes, and the
    // DOUBLE as "1.25".
    EXPECT_EQ(rows.rows[i], (std::vector<std::string>{std::to_string(i + 1), texts[i], "1.25",
                                                      "2024-03-05 14:07:09"}))
        << "row " << i;
  }
  // NULL reads back as an empty text, the same as the empty string in the row before it.
  EXPECT_EQ(rows.rows.back(), (std::vector<std::string>{std::to_string(id), "", "", ""}));
}

TEST_F(MywTest, SelectWithoutRowsAndFailedSelect) {
  MywRowSet rows;
  MywResult r = myw_select(conn_, ("SELECT `id`, `txt` FROM `" + table_ + "`").c_str(), &rows);
  EXPECT_EQ(r.code, 0) << r.message;
  EXPECT_EQ(r.count, 0);
  // A query with no rows still reports its column names.
  EXPECT_EQ(rows.names, (std::vector<std::string>{"id", "txt"}));
  EXPECT_TRUE(rows.rows.empty());

  // After a failed select both names and rows must be empty, even when rows held something before.
  rows.rows.push_back({"stale"});
  r = myw_select(conn_, "SELECT * FROM `no_such_table_here`", &rows);
  EXPECT_NE(r.code, 0);
  EXPECT_NE(std::string(r.message).find("no_such_table_here"), std::string::npos) << r.message;
  EXPECT_TRUE(rows.names.empty());
  EXPECT_TRUE(rows.rows.empty());

  // The connection is still in step after the failure.
  r = myw_select(conn_, "SELECT 2 AS `two`", &rows);
  ASSERT_EQ(r.code, 0) << r.message;
  EXPECT_EQ(rows.rows, (std::vector<std::vector<std::string>>{{"2"}}));
}

TEST_F(MywTest, ExecCountsChangedRowsAndReportsFailures) {
  exec("INSERT INTO `" + table_ + "` (`id`,`txt`) VALUES (1,'a'),(2,'b'),(3,'c')");
  MywResult r =
      myw_exec(conn_, ("UPDATE `" + table_ + "` SET `txt`='z' WHERE `id`<3").c_str());
  EXPECT_EQ(r.code, 0) << r.message;
  // Only ids 1 and 2 match `id`<3, so two rows changed.
  EXPECT_EQ(r.count, 2);
  EXPECT_STREQ(r.message, "");

  struct Case {
    std::string sql;
    const char* messagePart;
  } failures[] = {
      {"INSERT INTO `" + table_ + "` (`id`) VALUES (1)", "Duplicate entry"},
      {"UPDATE `" + table_ + "` SET", "SQL syntax"},
      // One text is one statement: a second statement behind a semicolon never runs.
      {"UPDATE `" + table_ + "` SET `txt`='y'; DROP TABLE `" + table_ + "`", "SQL syntax"},
  };
  for (const Case& c : failures) {
    r = myw_exec(conn_, c.sql.c_str());
    EXPECT_EQ(r.code, -1) << c.sql;
    EXPECT_NE(std::string(r.message).find(c.messagePart), std::string::npos) << r.message;
  }
  EXPECT_EQ(committedIds(), (std::vector<std::string>{"1", "2", "3"}));

  // A query given to exec is read to its end, so the next call is not out of step.
  r = myw_exec(conn_, ("SELECT * FROM `" + table_ + "`").c_str());
  EXPECT_EQ(r.code, 0) << r.message;
  // For a query, count is the number of rows read: three.
  EXPECT_EQ(r.count, 3);
  MywRowSet rows;
  EXPECT_EQ(myw_select(conn_, "SELECT 1", &rows).code, 0);
}

TEST_F(MywTest, TransactionIsAllOrNothing) {
  auto insert = [this](int id) {
    return "INSERT INTO `" + table_ + "` (`id`,`txt`) VALUES (" + std::to_string(id) + ",'t')";
  };
  const std::string ok1 = insert(1), ok2 = insert(2), ok3 = insert(3);
  const std::string duplicate = insert(1);
  // The unclosed parenthesis makes a syntax error, so the statement fails before it writes
  // anything.
  const std::string broken = "INSERT INTO `" + table_ + "` VALUES (";
  struct Case {
    const char* name;
    std::vector<const char*> statements;
    int32_t code;
    const char* messagePart;
    std::vector<std::string> ids;
  } cases[] = {
      {"empty list", {}, 0, "", {}},
      {"all succeed", {ok1.c_str(), ok2.c_str(), ok3.c_str()}, 0, "", {"1", "2", "3"}},
      {"middle fails", {ok1.c_str(), broken.c_str(), ok3.c_str()}, -1, "statement 2 of 3", {}},
      {"last fails", {ok1.c_str(), ok2.c_str(), duplicate.c_str()}, -1, "statement 3 of 3", {}},
      {"missing text", {ok1.c_str(), nullptr}, -1, "statement 2 of 2 is missing", {}},
  };
  for (const Case& c : cases) {
    // Each case starts from an empty table, so ids from one case cannot show up in the next.
    exec("DELETE FROM `" + table_ + "`");
    MywResult r = myw_exec_trans(conn_, &c.statements);
    EXPECT_EQ(r.code, c.code) << c.name << ": " << r.message;
    EXPECT_NE(std::string(r.message).find(c.messagePart), std::string::npos)
        << c.name << ": " << r.message;
    EXPECT_EQ(committedIds(), c.ids) << c.name;
  }

  // After a rolled-back transaction single statements commit on their own again.
  exec(ok2);
  EXPECT_EQ(committedIds(), (std::vector<std::string>{"2"}));
}
