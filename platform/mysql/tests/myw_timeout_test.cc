// The time-outs every connection sets, seen by standing in front of the client library's
// mysql_options: the wrapper's calls reach this definition first (the test program exports
// it), which records them and hands them on unchanged.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <mysql.h>

#include <map>
#include <mutex>

#include "mysql/myw.h"
#include "test_db_env.h"

namespace {

std::mutex g_optionsMutex;
std::map<int, unsigned> g_timeouts;  // option -> seconds of its latest setting; g_optionsMutex

unsigned timeoutOf(mysql_option option) {
  std::lock_guard<std::mutex> hold(g_optionsMutex);
  auto it = g_timeouts.find(option);
  return it == g_timeouts.end() ? 0 : it->second;
}

}  // namespace

extern "C" int STDCALL mysql_options(MYSQL* mysql, enum mysql_option option, const void* arg) {
  using Real = int (*)(MYSQL*, enum mysql_option, const void*);
  static const Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "mysql_options"));
  if (arg != nullptr && (option == MYSQL_OPT_CONNECT_TIMEOUT || option == MYSQL_OPT_READ_TIMEOUT ||
                         option == MYSQL_OPT_WRITE_TIMEOUT)) {
    std::lock_guard<std::mutex> hold(g_optionsMutex);
    g_timeouts[option] = *static_cast<const unsigned*>(arg);
  }
  return real != nullptr ? real(mysql, option, arg) : 1;
}

// A stalled server fails a statement after a minute rather than blocking it for ever: reads
// and writes carry time-outs as well as the connect.
TEST(MywTimeouts, ConnectionSetsConnectReadAndWriteTimeouts) {
  TestDbEnv env;
  std::string missing;
  ASSERT_TRUE(env.load(&missing)) << testDbMissingMessage(missing);
  MywHandle conn = myw_init();
  ASSERT_NE(conn, nullptr);
  MywResult r = myw_connect(conn, env.name.c_str(), env.hostPort().c_str(), env.user.c_str(),
                            env.password.c_str());
  EXPECT_EQ(r.code, 0) << r.message;
  EXPECT_EQ(timeoutOf(MYSQL_OPT_CONNECT_TIMEOUT), 10u);
  EXPECT_EQ(timeoutOf(MYSQL_OPT_READ_TIMEOUT), 60u);
  EXPECT_EQ(timeoutOf(MYSQL_OPT_WRITE_TIMEOUT), 60u);
  MywRowSet rows;
  EXPECT_EQ(myw_select(conn, "SELECT 1", &rows).code, 0);
  myw_close(conn);
}
