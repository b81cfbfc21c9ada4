// The tables of sql/schema.sql as the test server holds them: the column order that the records'
// positional inserts rely on, the keys they select by, and the title-set numbering.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "mysql/myw.h"
#include "test_db_env.h"

// Builds prefix followed by 1 up to count, so numbered("IP", 20) gives "IP1" through "IP20"; a
// count of zero or less gives an empty list.
static std::vector<std::string> numbered(const char* prefix, int count) {
  std::vector<std::string> names;
  for (int i = 1; i <= count; ++i) {
    names.push_back(prefix + std::to_string(i));
  }
  return names;
}

// Concatenates the lists in the order given, so each expected column list below reads in table
// order with the kStamps columns last.
static std::vector<std::string> joined(std::initializer_list<std::vector<std::string>> parts) {
  std::vector<std::string> all;
  for (const auto& part : parts) {
    all.insert(all.end(), part.begin(), part.end());
  }
  return all;
}

// The four stamp columns that every expected table below ends with, in this order.
static const std::vector<std::string> kStamps = {"ins_user_id", "ins_datetime", "upd_user_id",
                                                 "upd_datetime"};

// Each case gets its own connection to the shared test server; a missing environment variable
// fails the case in SetUp before any connection is made.
class SchemaTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string missing;
    if (!env_.load(&missing)) {
      FAIL() << testDbMissingMessage(missing);
    }
    // conn_ is set before the connect is checked, so TearDown still closes the handle when the
    // connect assertion fails.
    conn_ = myw_init();
    MywResult r = myw_connect(conn_, env_.name.c_str(), env_.hostPort().c_str(),
                              env_.user.c_str(), env_.password.c_str());
    ASSERT_EQ(r.code, 0) << r.message;
  }

  void TearDown() override { myw_close(conn_); }

  // The first column of every row of a query.
  std::vector<std::string> column(const std::string& sql) {
    // A failed query is reported with its SQL as a non-fatal failure, and the caller still gets
    // whatever rows holds, so its own comparison fails as well.
    MywRowSet rows;
    MywResult r = myw_select(conn_, sql.c_str(), &rows);
    EXPECT_EQ(r.code, 0) << sql << ": " << r.message;
    std::vector<std::string> values;
    for (const auto& row : rows.rows) {
      values.push_back(row.at(0));
    }
    return values;
  }

  // Returns the result rather than asserting, so a case can expect a failure, such as the
  // duplicate insert below.
  MywResult exec(const std::string& sql) { return myw_exec(conn_, sql.c_str()); }

  TestDbEnv env_;
  MywHandle conn_ = nullptr;
};

TEST_F(SchemaTest, TablesHaveTheRecordsColumnOrderAndKeys) {
  struct Table {
    const char* name;
    std::vector<std::string> columns;
    std::vector<std::string> key;
  } tables[] = {
      {"Account",
       joined({{"AccountID", "AccountName", "AccountType", "Balance", "Equity", "DayPL", "GrossPL",
                "UsedMargin", "UsableMargin", "UsableMarginInPercentage",
                "UsableMaintMarginInPercentage", "MarginRate", "Hedging", "Currency", "Broker",
                "Reserve"},
               kStamps}),
       {"AccountID"}},
      {"Offer",
       joined({{"OfferID", "Symbol", "SymbolType", "Bid", "Ask", "High", "Low", "PipCost",
                "PointSize", "Time", "Reserve"},
               kStamps}),
       {"OfferID"}},
      {"Order",
       joined({{"OrderID", "RequestID", "AccountID", "OfferID", "Symbol", "TradeID", "BS", "Stage",
                "OrderType", "OrderStatus", "Amount", "Rate", "Stop", "Limit", "Time", "Reserve"},
               kStamps}),
       {"OrderID", "AccountID"}},
      {"ImplPlan", joined({{"AccountID", "Symbol"}, numbered("IP", 20), kStamps}),
       {"AccountID", "Symbol"}},
      {"Trade",
       joined({{"TradeID", "AccountID", "OfferID", "Symbol", "Amount", "BS", "Open", "Close",
                "Stop", "Limit", "High", "Low", "PL", "GrossPL", "Commission", "Interest",
                "OpenTime", "CloseTime", "OpenOrderID", "CloseOrderID", "StopOrderID",
                "LimitOrderID", "MaxSumPL", "MaxSumPLCount", "MaxSumPLTime", "CurSumPL",
                "CurSumPLCount", "Reserve"},
               kStamps}),
       {"TradeID", "AccountID"}},
      {"PriceBar",
       joined({{"Symbol", "Period", "StartDate", "AskOpen", "AskHigh", "AskLow", "AskClose",
                "BidOpen", "BidHigh", "BidLow", "BidClose"},
               kStamps}),
       {"Symbol", "Period", "StartDate"}},
      {"RsPoint",
       joined({{"Symbol", "SrcKbn", "Time", "PivotPos", "R5", "R4", "R3", "R2", "R1", "Pivot",
                "S1", "S2", "S3", "S4", "S5"},
               kStamps}),
       {"Symbol", "SrcKbn", "Time"}},
      {"TsContext",
       joined({{"OrderID", "TradeID", "AccountID", "Class", "TitleSeq"}, numbered("C", 40),
               {"Note", "TradeMethodPeriod", "TradeMethodName", "TrailStopPeriod",
                "TrailStopName", "TrailMoveTsName"},
               kStamps}),
       {"OrderID", "AccountID", "Class"}},
      {"TsContextTitle", joined({{"TitleSeq", "TitleMd5"}, numbered("T", 40), kStamps}),
       {"TitleSeq"}},
  };
  // Each table is checked four ways through information_schema, limited to the current database:
  // its columns in ORDINAL_POSITION order must match the list exactly, so an added, dropped or
  // moved column fails; likewise its PRIMARY key columns in key order, its engine and collation,
  // and its time-named column types.
  for (const Table& t : tables) {
    const std::string where =
        " WHERE `TABLE_SCHEMA`=DATABASE() AND `TABLE_NAME`='" + std::string(t.name) + "'";
    EXPECT_EQ(column("SELECT `COLUMN_NAME` FROM information_schema.`COLUMNS`" + where +
                     " ORDER BY `ORDINAL_POSITION`"),
              t.columns)
        << t.name;
    EXPECT_EQ(column("SELECT `COLUMN_NAME` FROM information_schema.`KEY_COLUMN_USAGE`" + where +
                     " AND `CONSTRAINT_NAME`='PRIMARY' ORDER BY `ORDINAL_POSITION`"),
              t.key)
        << t.name;
    // The binary collation compares key text byte by byte, which is what the letter-case trade
    // insert in the next case relies on.
    EXPECT_EQ(column("SELECT CONCAT(`ENGINE`,' ',`TABLE_COLLATION`) FROM"
                     " information_schema.`TABLES`" +
                     where),
              std::vector<std::string>{"InnoDB utf8mb4_bin"})
        << t.name;
    // Every time column is a DATETIME.
    EXPECT_EQ(column("SELECT `COLUMN_NAME` FROM information_schema.`COLUMNS`" + where +
                     " AND (`COLUMN_NAME` LIKE '%Time' OR `COLUMN_NAME` LIKE '%Date'"
                     " OR `COLUMN_NAME` LIKE '%datetime') AND `DATA_TYPE`<>'datetime'"),
              std::vector<std::string>{})
        << t.name;
  }
}

// Runs inside a transaction that is rolled back, so the shared tables stay as they were.
TEST_F(SchemaTest, TitleSetsAreNumberedAndKeysCompareExactly) {
  // Every insert below runs inside this transaction, and the ROLLBACK at the end removes them all
  // again.
  ASSERT_EQ(exec("START TRANSACTION").code, 0);
  // Each key is a letter, the process id and 24 zeros, so it is unique to this run, and "a" sorts
  // before "b"; with pid 4321 the first key is "a4321" followed by the zeros.
  const std::string md5a = "a" + std::to_string(getpid()) + std::string(24, '0');
  const std::string md5b = "b" + std::to_string(getpid()) + std::string(24, '0');
  // A positional insert of 46 values: NULL for TitleSeq so the server numbers it, the key, 40
  // titles of which only T1 is non-empty, then the four stamps.
  auto insertTitle = [&](const std::string& md5) {
    std::string sql = "INSERT INTO `TsContextTitle` VALUES (NULL,'" + md5 + "'";
    for (int i = 0; i < 40; ++i) {
      sql += i == 0 ? ",'t\xF0\x9F\x98\x80'" : ",''";
    }
    return exec(sql + ",'u','2024/03/05 14:07:09','u','2024/03/05 14:07:09')");
  };
  EXPECT_EQ(insertTitle(md5a).code, 0);
  EXPECT_EQ(insertTitle(md5b).code, 0);
  // TitleSeq is left to the server, so the only value repeated here is TitleMd5; the wrapper must
  // report -1 together with the server's duplicate message.
  MywResult duplicate = insertTitle(md5a);
  EXPECT_EQ(duplicate.code, -1);
  EXPECT_NE(std::string(duplicate.message).find("Duplicate entry"), std::string::npos);

  // Ordered by key, seqs[0] belongs to md5a, so the numbers must be positive and must grow in
  // insert order.
  std::vector<std::string> seqs = column("SELECT `TitleSeq` FROM `TsContextTitle` WHERE `TitleMd5`"
                                         " IN ('" + md5a + "','" + md5b + "') ORDER BY `TitleMd5`");
  ASSERT_EQ(seqs.size(), 2u);
  EXPECT_GT(std::stoi(seqs[0]), 0);
  EXPECT_GT(std::stoi(seqs[1]), std::stoi(seqs[0]));
  // The escaped bytes of T1 must come back unchanged, and the slash-written stamp must come back
  // in the server's dash-separated DATETIME form.
  EXPECT_EQ(column("SELECT CONCAT(`T1`,'|',`ins_datetime`) FROM `TsContextTitle` WHERE `TitleMd5`='" +
                   md5a + "'"),
            std::vector<std::string>{"t\xF0\x9F\x98\x80|2024-03-05 14:07:09"});

  // Trade ids that differ only in letter case are two trades.
  for (const char* id : {"abc", "ABC"}) {
    // Only the two key columns are given, so every other Trade column must accept a default; the
    // second insert succeeds only because the key comparison is case-sensitive.
    MywResult r = exec(std::string("INSERT INTO `Trade` (`TradeID`,`AccountID`) VALUES ('") + id +
                       "','schema-test')");
    EXPECT_EQ(r.code, 0) << id << ": " << r.message;
  }
  EXPECT_EQ(exec("ROLLBACK").code, 0);
  // No row with this AccountID remains after the rollback, which shows the Trade inserts were
  // transactional.
  EXPECT_EQ(column("SELECT COUNT(*) FROM `Trade` WHERE `AccountID`='schema-test'"),
            std::vector<std::string>{"0"});
}
