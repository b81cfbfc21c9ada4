// A wrapper connection to the test database for tests, through whatever address they choose.
#ifndef QUILLMAR_PLATFORM_MYSQL_TESTS_TEST_DB_CONNECTION_H_
#define QUILLMAR_PLATFORM_MYSQL_TESTS_TEST_DB_CONNECTION_H_

#include <gtest/gtest.h>

#include <string>

#include "mysql/myw.h"
#include "test_db_env.h"

// A new connection to env's database at host ("host:port"), or null with a test failure.
inline MywHandle connectTestDb(const TestDbEnv& env, const std::string& host) {
  MywHandle conn = myw_init();
  MywResult r = myw_connect(conn, env.name.c_str(), host.c_str(), env.user.c_str(),
                            env.password.c_str());
  if (r.code != 0) {
    ADD_FAILURE() << "connect to " << host << ": " << r.message;
    myw_close(conn);
    return nullptr;
  }
  return conn;
}

#endif  // QUILLMAR_PLATFORM_MYSQL_TESTS_TEST_DB_CONNECTION_H_
