// A fixture for the records' statements against the private test server: one connection per
// test, statements run with their error shown, keys unique to the test process.
#ifndef QUILLMAR_CORE_RECORDS_TESTS_RECORD_DB_TEST_H_
#define QUILLMAR_CORE_RECORDS_TESTS_RECORD_DB_TEST_H_

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "core/records/tests/test_support.h"
#include "mysql/myw.h"
#include "mysql/tests/test_db_env.h"

// Quotes, backslash, line breaks, Ctrl-Z and multibyte text in one value.
const char* const kNasty = "O'Br\\ien\" \r\n\x1a \xe5\x86\x86\xe2\x82\xac";

class RecordDbTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string missing;
    if (!env_.load(&missing)) FAIL() << testDbMissingMessage(missing);
    conn_ = myw_init();
    MywResult r = myw_connect(conn_, env_.name.c_str(), env_.hostPort().c_str(),
                              env_.user.c_str(), env_.password.c_str());
    ASSERT_EQ(0, r.code) << r.message;
  }

  void TearDown() override {
    if (conn_ != nullptr) myw_close(conn_);
  }

  // Runs a statement; a failure shows the server's message and the statement.
  void exec(const std::string& sql) {
    MywResult r = myw_exec(conn_, sql.c_str());
    EXPECT_EQ(0, r.code) << r.message << "\n" << sql;
  }

  // Runs a query and returns its rows.
  MywRowSet select(const std::string& sql) {
    MywRowSet rows;
    MywResult r = myw_select(conn_, sql.c_str(), &rows);
    EXPECT_EQ(0, r.code) << r.message << "\n" << sql;
    return rows;
  }

  // A key no other test process uses.
  std::string key(const char* base) { return base + std::to_string(getpid()); }

  ScopedTz tz_{"Asia/Tokyo"};
  TestDbEnv env_;
  MywHandle conn_ = nullptr;
};

#endif  // QUILLMAR_CORE_RECORDS_TESTS_RECORD_DB_TEST_H_
