// CMysql against the private test server: loading and checking the wrapper, the login, the row
// templates over a probe table, one transaction for many inserts, and the shared connection
// used from several threads.
#include "core/store/mysql.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "core/records/tbl_price_bar.h"
#include "core/records/text_escape.h"
#include "db_test_support.h"

namespace {

// One row of the probe table: a key and a value of at most 8 characters, so that a longer
// value makes the write fail (the connection runs in strict mode).
struct ProbeRecord {
  // Each call rebuilds the name from the process id, so test processes running at once each get a
  // table of their own.
  static std::string table() { return "store_probe_" + std::to_string(getpid()); }

  ProbeRecord(const std::string& k, const std::string& v) : key(k), value(v) {}
  // Reads the columns by name, so a SELECT * builds a record whatever the column order.
  explicit ProbeRecord(const CTblRow& row) : key(row["k"]), value(row["v"]) {}

  // Quoting the key keeps values such as "k'1" a single literal in every statement built from it.
  std::string where() const { return " WHERE `k`=" + CTextEscape::sqlQuoted(key); }
  // These three texts are the exact statements that the tests below look for in the log after
  // SelForInsUpd.
  std::string getSelSql() const { return "SELECT * FROM `" + table() + "`" + where(); }
  std::string getUpdSql() const {
    return "UPDATE `" + table() + "` SET `v`=" + CTextEscape::sqlQuoted(value) + where();
  }
  // Values are listed by position and must follow the CREATE TABLE column order: key, then value.
  std::string getInsSql() const {
    return "INSERT INTO `" + table() + "` VALUES (" + CTextEscape::sqlQuoted(key) + "," +
           CTextEscape::sqlQuoted(value) + ")";
  }

  std::string key;
  std::string value;
};

// Frees every pointer and empties the list, so no dangling pointers are left behind for a later
// use of the list.
template <class T>
void deleteAll(std::vector<T*>& list) {
  for (T* p : list) delete p;
  list.clear();
}

CTblRow rowOf(const std::vector<std::string>& names, const std::vector<std::string>& values) {
  return CTblRow(names, values);
}

// ---- Loading and login ----

TEST(CMysqlConnect, WrongPasswordFailsWithTheServersMessageAndNoPassword) {
  TestDbEnv env;
  std::string missing;
  // A missing test database fails the test with the settings that were not found, instead of
  // skipping it.
  if (!env.load(&missing)) FAIL() << testDbMissingMessage(missing);
  LogCapture log("store-connect");
  // The process id makes the wrong password unique, so finding it in any log line can only mean it
  // was logged.
  const std::string wrong = "Wr0ng-" + std::to_string(getpid()) + "-pass";
  {
    CMysql mysql(log.logger(), std::string(QUILLMAR_BINARY_DIR) + "/");
    EXPECT_EQ(-1, mysql.connect(env.name.c_str(), env.hostPort().c_str(), env.user.c_str(),
                                wrong.c_str()));
    // Not connected, so statements fail instead of reaching the wrapper.
    EXPECT_EQ(-1, mysql.exec("SELECT 1", false, true));
  }
  std::vector<std::string> lines = log.lines();
  ASSERT_FALSE(lines.empty());
  EXPECT_NE(std::string::npos, lines.front().find("Connect to DB...."));
  std::vector<std::string> errors = log.lines("[ERROR]");
  ASSERT_GE(errors.size(), 1u);
  EXPECT_NE(std::string::npos, errors.front().find("Connection failed: "));
  EXPECT_NE(std::string::npos, errors.front().find("Access denied")) << errors.front();
  // Checks every captured line, not just the error lines, so the password must not appear at any
  // level.
  for (const std::string& line : lines) EXPECT_EQ(std::string::npos, line.find(wrong)) << line;
  EXPECT_EQ(0, log.count("Connection success."));
}

// Once any test has loaded the wrapper, the loader finds it again by its bare name; so this
// case runs in a fresh process of its own.
TEST(CMysqlConnectDeathTest, MissingLibraryGivesTheLoaderErrorThenTheFailureLine) {
  // The threadsafe style starts the child as a fresh run of the binary, so no earlier test has
  // loaded the wrapper in it.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The verdict travels only in the exit code and stderr: the child ends with _exit, so a gtest
  // failure recorded inside it would never reach the parent.
  auto scenario = [] {
    std::string problem;
    {
      LogCapture log("store-nolib");
      int connected = 0;
      int loaded = 0;
      {
        // A base folder without lib/; the bare name is not on this test's loader path.
        CMysql mysql(log.logger(), log.dir().string() + "/");
        connected = mysql.connect("db", "127.0.0.1", "user", "secret");
        // Both the connect and the explicit load must fail; together they produce the four error
        // lines, of which only the first two are checked.
        loaded = mysql.loadMysql();
      }
      std::vector<std::string> errors = log.lines("[ERROR]");
      if (connected != -1 || loaded != -1) problem = "a missing library was loaded";
      if (errors.size() != 4) {
        problem = "expected 4 error lines, got " + std::to_string(errors.size());
      } else if (errors[0].find(log.dir().string() + "/lib/libFeltrin.so") == std::string::npos ||
                 errors[0].find("cannot open shared object file") == std::string::npos) {
        problem = "first line is not the loader's error: " + errors[0];
      } else if (errors[1].find("Library [Feltrin] loading failed.") == std::string::npos) {
        problem = "second line: " + errors[1];
      }
      // Also runs when the earlier checks have already set a problem, and then replaces that
      // message.
      if (log.count("secret") != 0) problem = "the password was logged";
    }
    if (!problem.empty()) {
      fprintf(stderr, "%s\n", problem.c_str());
      _exit(1);
    }
    // _exit skips destructors and exit handlers, so nothing after the scenario can change the exit
    // code.
    _exit(0);
  };
  // The empty pattern matches any stderr, so only exit code 0 decides the test.
  EXPECT_EXIT(scenario(), ::testing::ExitedWithCode(0), "");
}

TEST(CMysqlConnect, LibraryWithoutTheEntryPointsIsRefused) {
  // A real shared object under the wrapper's name that exports none of its entry points.
  Dl_info info;
  double (*someFunction)(double) = &::cos;
  // dladdr names the shared object that holds cos, which gives a real library on disk to link to.
  ASSERT_NE(0, dladdr(reinterpret_cast<void*>(someFunction), &info));
  LogCapture log("store-badlib");
  std::filesystem::create_directories(log.dir() / "base" / "lib");
  std::filesystem::create_symlink(info.dli_fname, log.dir() / "base" / "lib" / "libFeltrin.so");
  {
    CMysql mysql(log.logger(), (log.dir() / "base").string() + "/");
    // The connect fails, yet the library stays loaded: the lookups below still resolve its own
    // symbol cos until freeMysql unloads it.
    EXPECT_EQ(-1, mysql.connect("db", "127.0.0.1", "user", "secret"));
    EXPECT_EQ(nullptr, mysql.getProcAddress("myw_connect"));
    EXPECT_NE(nullptr, mysql.getProcAddress("cos"));
    EXPECT_EQ(0, mysql.freeMysql());
    EXPECT_EQ(nullptr, mysql.getProcAddress("cos"));
  }
  std::vector<std::string> errors = log.lines("[ERROR]");
  ASSERT_EQ(1u, errors.size());
  // The single error names myw_init, so the check stops at the first missing entry point and logs
  // nothing for the rest.
  EXPECT_NE(std::string::npos, errors[0].find("Library [Feltrin] has no entry point myw_init."));
}

TEST(CMysqlConnect, StatementsBeforeConnectFailAndAreLogged) {
  LogCapture log("store-unconnected");
  CMysql mysql(log.logger(), std::string(QUILLMAR_BINARY_DIR) + "/");
  std::vector<ProbeRecord*> list;
  EXPECT_EQ(-1, mysql.exec("SELECT 1", false, true));
  // On failure select returns 0, not -1, and leaves the list as it was.
  EXPECT_EQ(0, mysql.select("SELECT 1", list, false, true));
  EXPECT_TRUE(list.empty());
  EXPECT_EQ(-1, mysql.SelForInsUpd(ProbeRecord("k", "v"), false, true));
  EXPECT_EQ(-1, mysql.insert(list, true));
  // One refusal per wrapper call (the select and the insert of SelForInsUpd count two), all
  // alike: logged once, then counted.
  EXPECT_EQ(1, log.count("Not connected to DB."));
  EXPECT_EQ(1, log.count("(last line repeated 4 times)"));
}

// ---- Count rows ----

TEST(CMysqlTCount, ReadsTheCountsColumnAsAnUnsignedDecimal) {
  // The counts column is second, so it must be found by name and not by position.
  const std::vector<std::string> names = {"other", "counts"};
  const struct {
    const char* text;
    uint32_t counts;
  } cases[] = {
      {"42", 42},           {"  7", 7},     {"12abc", 12},        {"", 0},
      {"x9", 0},            {"-5", 0},      {"4294967295", 4294967295u},
      {"4294967297", 1},  // kept in 32 bits
  };
  for (const auto& c : cases) {
    std::vector<std::string> values = {"99", c.text};
    EXPECT_EQ(c.counts, CMysql::TCount(rowOf(names, values)).counts) << "'" << c.text << "'";
  }
  const std::vector<std::string> noCounts = {"other"};
  const std::vector<std::string> one = {"5"};
  // A row without a counts column gives 0 instead of failing.
  EXPECT_EQ(0u, CMysql::TCount(rowOf(noCounts, one)).counts);
}

// ---- Templates over the probe table ----

class CMysqlProbe : public DbTest {
 protected:
  void SetUp() override {
    DbTest::SetUp();
    if (HasFatalFailure()) return;
    run("DROP TABLE IF EXISTS `" + ProbeRecord::table() + "`");
    // VARCHAR(8) in strict mode makes long values fail; the binary collation compares keys byte
    // for byte, so the multibyte key sorts after the ASCII ones.
    run("CREATE TABLE `" + ProbeRecord::table() +
        "` (`k` VARCHAR(64) NOT NULL PRIMARY KEY, `v` VARCHAR(8) NOT NULL) ENGINE=InnoDB "
        "DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_bin");
    // Clearing the log keeps the setup statements out of the counts that the tests check.
    log_.clear();
  }
  void TearDown() override {
    // Drops the table through the connection itself, which also happens after a failed test, so no
    // probe table is left behind.
    if (mysql_) mysql_->exec(("DROP TABLE IF EXISTS `" + ProbeRecord::table() + "`").c_str(),
                             false, true);
  }

  std::string valueOf(const std::string& k) {
    std::vector<ProbeRecord*> got;
    mysql_->select(ProbeRecord(k, "").getSelSql().c_str(), got, false, true);
    std::string v = got.empty() ? "<none>" : got[0]->value;
    deleteAll(got);
    return v;
  }
  std::string selectAll() { return "SELECT * FROM `" + ProbeRecord::table() + "` ORDER BY `k`"; }
};

TEST_F(CMysqlProbe, SelectOfNoRowsAppendsNothingAndReturnsZero) {
  std::vector<ProbeRecord*> list;
  // With the first flag set the statement is logged, which the count of one checks.
  EXPECT_EQ(0, mysql_->select(selectAll().c_str(), list, true, true));
  EXPECT_TRUE(list.empty());
  EXPECT_EQ(1, log_.count(selectAll()));
}

TEST_F(CMysqlProbe, SelectAppendsBehindRecordsAlreadyInTheList) {
  run(ProbeRecord("a", "1").getInsSql());
  // A quote, backslash, double quote, CR, LF, Ctrl-Z and percent: every character that SQL
  // escaping must handle.
  const std::string quoted = "q'\\\"\r\n\x1a%";
  const std::string multibyte = "\xe5\x86\x86\xe2\x82\xac";
  run(ProbeRecord("b", quoted).getInsSql());
  run(ProbeRecord(multibyte, multibyte).getInsSql());
  std::vector<ProbeRecord*> list = {new ProbeRecord("earlier", "x")};
  // The return value counts only the rows read (3), not the list's final size (4).
  EXPECT_EQ(3, mysql_->select(selectAll().c_str(), list, false, true));
  ASSERT_EQ(4u, list.size());
  EXPECT_EQ("earlier", list[0]->key);
  EXPECT_EQ("a", list[1]->key);
  EXPECT_EQ("1", list[1]->value);
  EXPECT_EQ(quoted, list[2]->value);
  EXPECT_EQ(multibyte, list[3]->key);
  EXPECT_EQ(multibyte, list[3]->value);
  deleteAll(list);
}

TEST_F(CMysqlProbe, FailedQueryLeavesTheListAndLogsStatementAndMessageUnchanged) {
  std::vector<ProbeRecord*> list = {new ProbeRecord("kept", "x")};
  // The printf-style markers check that the statement is never used as a format string: both the
  // error and debug lines must show it verbatim.
  const std::string sql = "SELECT * FROM `no_such_table_%s_%d` WHERE 1";
  mysql_->select(sql.c_str(), list, true, true);
  ASSERT_EQ(1u, list.size());
  EXPECT_EQ("kept", list[0]->key);
  deleteAll(list);
  std::vector<std::string> errors = log_.lines("[ERROR]");
  ASSERT_EQ(1u, errors.size());
  EXPECT_NE(std::string::npos, errors[0].find("no_such_table_%s_%d")) << errors[0];
  std::vector<std::string> debug = log_.lines("[DEBUG]");
  ASSERT_EQ(1u, debug.size());
  EXPECT_NE(std::string::npos, debug[0].find(sql)) << debug[0];
}

// A duplicate key is told apart from other refusals; inside a rerun it is a debug line, since
// the row is the earlier run's, and any other refusal stays an error.
TEST_F(CMysqlProbe, ADuplicateKeyIsToldApartAndARerunsIsNoError) {
  // This row makes the inserts of "dup" below hit the primary key.
  run(ProbeRecord("dup", "1").getInsSql());
  struct Case {
    const char* name;
    std::string sql;
    bool rerun;
    bool duplicate;  // lastCallDuplicateKey afterwards
    size_t errors;   // error lines
  } cases[] = {
      {"a duplicate key", ProbeRecord("dup", "2").getInsSql(), false, true, 1},
      {"a duplicate key in a rerun", ProbeRecord("dup", "2").getInsSql(), true, true, 0},
      {"another refusal in a rerun", "INSERT INTO `no_such_table` VALUES (1)", true, false, 1},
      {"a success in a rerun", ProbeRecord("new", "1").getInsSql(), true, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    log_.clear();
    {
      // The scope lasts only for this block; the flags read after it describe the last call made
      // inside it.
      CMysql::RerunScope scope(c.rerun);
      mysql_->exec(c.sql.c_str(), false, true);
    }
    EXPECT_EQ(CMysql::lastCallDuplicateKey(), c.duplicate);
    EXPECT_FALSE(CMysql::lastCallLostConnection());
    EXPECT_EQ(log_.lines("[ERROR]").size(), c.errors);
  }
}

TEST_F(CMysqlProbe, SelForInsUpdInsertsThenUpdatesWithOneSelectEach) {
  ProbeRecord r("k'1", "first");
  // A return of 1 means a select followed by an insert; 2 means a select followed by an update.
  EXPECT_EQ(1, mysql_->SelForInsUpd(r, true, true));
  EXPECT_EQ(1, log_.count(r.getSelSql()));
  EXPECT_EQ(1, log_.count(r.getInsSql()));
  EXPECT_EQ(0, log_.count("UPDATE"));
  EXPECT_EQ("first", valueOf("k'1"));

  log_.clear();
  r.value = "second";
  EXPECT_EQ(2, mysql_->SelForInsUpd(r, true, true));
  EXPECT_EQ(1, log_.count(r.getSelSql()));
  EXPECT_EQ(1, log_.count(r.getUpdSql()));
  EXPECT_EQ(0, log_.count("INSERT"));
  // Exactly two lines, the select and the update, so no other statement ran.
  EXPECT_EQ(2u, log_.lines().size());
  EXPECT_EQ("second", valueOf("k'1"));
}

TEST_F(CMysqlProbe, FailedWritesAreReportedAndTheRestIsStillWritten) {
  // Thirteen characters, more than the column's 8, so every write of it fails.
  const std::string tooLong = "much-too-long";
  // A failing insert and a failing update.
  EXPECT_EQ(-1, mysql_->SelForInsUpd(ProbeRecord("new", tooLong), false, true));
  run(ProbeRecord("old", "v").getInsSql());
  EXPECT_EQ(-1, mysql_->SelForInsUpd(ProbeRecord("old", tooLong), false, true));
  EXPECT_EQ("v", valueOf("old"));
  EXPECT_EQ(2u, log_.lines("[ERROR]").size());

  // The list and map forms count the failures and write everything else, in order.
  ProbeRecord bad1("b1", tooLong), good("g", "ok"), bad2("b2", tooLong), old("old", "w");
  // The null entry is skipped; the return of 2 counts bad1 and bad2, while good is inserted and
  // old is updated to "w".
  std::vector<ProbeRecord*> list = {&bad1, &good, nullptr, &bad2, &old};
  EXPECT_EQ(2, mysql_->SelForInsUpd(list, false, true));
  EXPECT_EQ("ok", valueOf("g"));
  EXPECT_EQ("w", valueOf("old"));
  std::map<std::string, ProbeRecord*> map = {{"1", &good}, {"2", &bad1}, {"3", nullptr}};
  good.value = "ok2";
  // good is updated and bad1 fails, so 1; the null entry counts for nothing.
  EXPECT_EQ(1, mysql_->SelForInsUpd(map, false, true));
  EXPECT_EQ("ok2", valueOf("g"));
  EXPECT_EQ("<none>", valueOf("b1"));
}

// ---- One transaction for many inserts ----

class CMysqlInsert : public DbTest {
 protected:
  void SetUp() override {
    DbTest::SetUp();
    if (HasFatalFailure()) return;
    // Clears rows that an earlier interrupted run may have left for this symbol.
    run("DELETE FROM `PriceBar` WHERE `Symbol`=" + CTextEscape::sqlQuoted(symbol_));
  }
  void TearDown() override {
    if (mysql_) {
      mysql_->exec(("DELETE FROM `PriceBar` WHERE `Symbol`=" + CTextEscape::sqlQuoted(symbol_))
                       .c_str(),
                   false, true);
    }
  }
  // count bars of the symbol, the i-th starting i minutes after start.
  std::vector<CTblPriceBar*> bars(int count, long start) {
    // The bars are 60 seconds apart, so each has a distinct start date and a key of its own.
    std::vector<CTblPriceBar*> out;
    for (int i = 0; i < count; ++i) {
      CTblPriceBar* b = new CTblPriceBar();
      b->setInstrument(symbol_.c_str());
      b->setPeriod("m1");
      b->setStartDate(start + 60L * i);
      b->setAskOpen(1.0 + i / 1000.0);
      b->setBidClose(0.5 + i / 1000.0);
      // Text that needs escaping goes into every row, so each generated insert has to quote it.
      b->setLoginId(hostileText());
      out.push_back(b);
    }
    return out;
  }
  unsigned stored() {
    return countRows("PriceBar", "`Symbol`=" + CTextEscape::sqlQuoted(symbol_));
  }

  // The quote and backslash in the symbol make every statement that names it rely on escaping.
  std::string symbol_ = key("IN'S\\");
};

TEST_F(CMysqlInsert, ManyPriceBarsGoInOneTransaction) {
  std::vector<CTblPriceBar*> list = bars(200, 1709647620);
  // insert returns 0 when the whole list is committed and -1 when it is rolled back.
  EXPECT_EQ(0, mysql_->insert(list, true));
  EXPECT_EQ(200u, stored());
  // The statements themselves are not logged.
  EXPECT_EQ(0, log_.count("INSERT"));

  std::vector<CTblPriceBar*> back;
  std::string sql = "SELECT * FROM `PriceBar` WHERE `Symbol`=" + CTextEscape::sqlQuoted(symbol_) +
                    " ORDER BY `StartDate`";
  EXPECT_EQ(200, mysql_->select(sql.c_str(), back, false, true));
  ASSERT_EQ(200u, back.size());
  for (size_t i = 0; i < back.size(); ++i) {
    EXPECT_EQ(list[i]->getStartDate(), back[i]->getStartDate());
    EXPECT_DOUBLE_EQ(list[i]->getAskOpen(), back[i]->getAskOpen());
    EXPECT_DOUBLE_EQ(list[i]->getBidClose(), back[i]->getBidClose());
    EXPECT_EQ(symbol_, back[i]->getInstrument());
  }
  deleteAll(back);
  deleteAll(list);
}

TEST_F(CMysqlInsert, OneFailingStatementRollsBackTheWholeList) {
  std::vector<CTblPriceBar*> list = bars(50, 1709647620);
  // The last bar repeats the first one's key.
  list.push_back(new CTblPriceBar(*list.front()));
  EXPECT_EQ(-1, mysql_->insert(list, true));
  EXPECT_EQ(0u, stored());
  std::vector<std::string> errors = log_.lines("[ERROR]");
  ASSERT_EQ(1u, errors.size());
  EXPECT_NE(std::string::npos, errors[0].find("Duplicate")) << errors[0];
  deleteAll(list);
}

TEST_F(CMysqlInsert, AnEmptyListSucceeds) {
  std::vector<CTblPriceBar*> none;
  // An empty list commits nothing and still reports success.
  EXPECT_EQ(0, mysql_->insert(none, true));
  EXPECT_TRUE(log_.lines("[ERROR]").empty());
}

// ---- The shared connection from several threads ----

class CMysqlConcurrency : public CMysqlProbe {};

TEST_F(CMysqlConcurrency, ThreadsShareTheConnectionUnderItsLock) {
  const int kThreads = 4;
  const int kEach = 25;
  std::vector<int> failures(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([this, t, &failures] {
      for (int i = 0; i < kEach; ++i) {
        // The keys differ per thread, so the first call must insert (1) and the second must update
        // (2) even when the threads interleave.
        ProbeRecord r("t" + std::to_string(t) + "-" + std::to_string(i), "v");
        if (mysql_->SelForInsUpd(r, false, true) != 1) ++failures[t];
        r.value = "w";
        if (mysql_->SelForInsUpd(r, false, true) != 2) ++failures[t];
      }
    });
  }
  for (std::thread& th : threads) th.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(0, failures[t]) << "thread " << t;
  // 4 threads × 25 keys = 100 rows, all updated to "w".
  EXPECT_EQ(static_cast<unsigned>(kThreads * kEach), countRows(ProbeRecord::table(), "`v`='w'"));
}

}  // namespace
