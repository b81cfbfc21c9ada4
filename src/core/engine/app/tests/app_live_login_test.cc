// A live start in-process with the test broker plugin standing for the broker: login, trade
// data, the database load, the engine's start, the main loop until a stop signal, and the save
// that follows; plus the starts that fail after login.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "common/tests/test_support.h"
#include "common/win_event.h"
#include "core/connectors/tests/order2plugin_rig.h"
#include "core/engine/app/fx_desk.h"
#include "core/engine/trade_impl.h"
#include "core/engine/app/tests/plugin_desk_env.h"
#include "core/records/tbl_account.h"
#include "core/store/fx_data.h"
#include "core/store/tests/db_test_support.h"

namespace {

using plugin_test::control;

class AppLiveLoginTest : public DbTest {
 protected:
  void SetUp() override {
    DbTest::SetUp();
    ASSERT_NE(nullptr, control()) << "the test broker plugin did not load";
    control()->reset();
    CFxDesk::sig_no = 0;
  }
  void TearDown() override { CFxDesk::sig_no = 0; }

  // The store's balance of the account; -1 when the store has no such account.
  static double balance(CFxDesk& desk, const std::string& account) {
    CTblAccount* copy = desk.getFxData()->getAccount(account.c_str(), true, true);
    if (copy == nullptr) return -1;
    const double value = copy->getBalance();
    delete copy;
    return value;
  }

  // Position of the first call of the operation in the broker's call log; -1 when never called.
  static int callIndex(const std::string& op) {
    const std::vector<TestPluginCall> calls = control()->calls();
    for (size_t i = 0; i < calls.size(); ++i) {
      if (calls[i].op == op) return static_cast<int>(i);
    }
    return -1;
  }
};

TEST_F(AppLiveLoginTest, RunsUntilAStopSignalThenSaves) {
  const int signals[] = {SIGTERM, SIGINT, SIGQUIT};
  for (int signo : signals) {
    SCOPED_TRACE(signo);
    const time_t noon = utcTime(2021, 1, 6, 12, 0);  // Wednesday
    FixedClock clock(static_cast<int64_t>(noon) * 1000000);
    ScratchDir dir("app-live");
    const std::string account = key("live") + "s" + std::to_string(signo);
    run("DELETE FROM `Account` WHERE `AccountID`='" + account + "'");
    PluginDeskSettings settings;
    settings.accountId = account;
    settings.database = true;
    writePluginConfiguration(dir.dir(), settings, env_);
    control()->reset();
    control()->accounts.push_back(plugin_test::plainAccount(account, 10000));
    control()->prices.push_back(
        plugin_test::plainPrice("5", "EUR/USD", 1.2, 1.2002, noon - 60, 0.0001));
    // The broker's clock and the last hour of bars, which the engine loads as it starts.
    control()->setAnswer("getServerTime", noon);
    control()->candles = m5Candles(m5Run(noon - 3600, noon - 300));
    CFxDesk::sig_no = 0;

    CFxDesk desk;
    ASSERT_EQ(0, desk.initDesk(dir.dir().c_str(), "Brennic.ini", "", false));
    ASSERT_EQ(0, desk.tradeLogin());
    ASSERT_EQ(0, desk.dbLogin());
    ASSERT_EQ(0, desk.loadTradeData());
    desk.loadDataFromDb();
    desk.accountSel2Ins();
    EXPECT_EQ(1u, countRows("Account", "`AccountID`='" + account + "' AND `Balance`=10000"));
    ASSERT_EQ(0, desk.startDesk(dir.dir().c_str())) << logsText(dir.dir());
    std::future<int> loop = std::async(std::launch::async, [&] {
      desk.beginMainLoop();
      return desk.stopDesk();
    });

    // The broker reports a new balance while the daemon runs.
    auto change = plugin_test::event(TestPluginEvent::ACCOUNT, TABLE_STATUS_CHANGED);
    change->account = plugin_test::plainAccount(account, 12345.5);
    control()->raiseFromThread(std::move(change));
    ASSERT_TRUE(control()->waitRaised(1, std::chrono::seconds(60)));
    EXPECT_TRUE(plugin_test::waitFor([&] { return balance(desk, account) == 12345.5; },
                                    std::chrono::seconds(60)));
    EXPECT_EQ(std::future_status::timeout, loop.wait_for(std::chrono::milliseconds(300)));

    raise(signo);
    ASSERT_EQ(std::future_status::ready, loop.wait_for(std::chrono::seconds(30)));
    EXPECT_EQ(0, loop.get());
    desk.closeDesk();

    EXPECT_EQ(1u, countRows("Account", "`AccountID`='" + account + "' AND `Balance`=12345.5"));
    // Login before the trade data, the trade data before the end, the end last.
    const int login = callIndex("login");
    ASSERT_GE(login, 0);
    EXPECT_LT(callIndex("init"), login);
    EXPECT_GT(callIndex("getAccount"), login);
    EXPECT_GT(callIndex("getPrice"), login);
    EXPECT_GT(callIndex("getOpenedTrades"), login);
    EXPECT_EQ(static_cast<int>(control()->calls().size()) - 1, callIndex("close"));
    run("DELETE FROM `Account` WHERE `AccountID`='" + account + "'");
  }
}

// A stop that gives up waiting for the engine's thread, which is inside a broker call, saves
// and ends without logging out: the logout would free what that call is using.
TEST_F(AppLiveLoginTest, AStopThatGivesUpOnAThreadNeverLogsOut) {
  const time_t noon = utcTime(2021, 1, 6, 12, 0);  // Wednesday
  FixedClock clock(static_cast<int64_t>(noon) * 1000000);
  ScratchDir dir("app-live-stuck");
  PluginDeskSettings settings;
  settings.accountId = key("stuck");
  writePluginConfiguration(dir.dir(), settings, env_);
  control()->accounts.push_back(plugin_test::plainAccount(settings.accountId, 10000));
  control()->prices.push_back(
      plugin_test::plainPrice("5", "EUR/USD", 1.2, 1.2002, noon - 60, 0.0001));
  control()->setAnswer("getServerTime", noon);
  control()->candles = m5Candles(m5Run(noon - 3600, noon - 300));

  CFxDesk desk;
  ASSERT_EQ(0, desk.initDesk(dir.dir().c_str(), "Brennic.ini", "", false));
  ASSERT_EQ(0, desk.tradeLogin());
  ASSERT_EQ(0, desk.loadTradeData());
  ASSERT_EQ(0, desk.startDesk(dir.dir().c_str())) << logsText(dir.dir());
  desk.setStopWaitMs(300);
  std::future<int> loop = std::async(std::launch::async, [&] {
    desk.beginMainLoop();
    return desk.stopDesk();
  });

  // A later price makes the engine fetch bars on its next timer; that call never answers.
  control()->hold("getHistoricalData");
  auto tick = plugin_test::event(TestPluginEvent::PRICE, TABLE_STATUS_CHANGED);
  tick->price = plugin_test::plainPrice("5", "EUR/USD", 1.2, 1.2002, noon + 900, 0.0001);
  control()->raiseFromThread(std::move(tick));
  ASSERT_TRUE(control()->waitHeld("getHistoricalData", std::chrono::seconds(60)))
      << logsText(dir.dir());

  raise(SIGTERM);
  ASSERT_EQ(std::future_status::ready, loop.wait_for(std::chrono::seconds(30)));
  EXPECT_EQ(-1, loop.get());
  desk.tradeLogout();
  EXPECT_EQ(-1, callIndex("close"));
  EXPECT_NE(std::string::npos,
            logsText(dir.dir()).find("The message queue thread is still running: not logged out."));

  // Once the call returns, the thread ends and the logout goes through.
  control()->release();
  EXPECT_EQ(0u, vwin::WaitForSingleObject(desk.getTradeImpl()->getMqImplTerminateEvent(), 60000));
  desk.tradeLogout();
  EXPECT_GE(callIndex("close"), 0);
  desk.closeDesk();
}

// A broker without an account gives no trade data: the start goes no further.
TEST_F(AppLiveLoginTest, NoAccountStopsTheStart) {
  ScratchDir dir("app-live-none");
  PluginDeskSettings settings;
  settings.accountId = key("none");
  writePluginConfiguration(dir.dir(), settings, env_);
  control()->prices.push_back(plugin_test::plainPrice("5", "EUR/USD", 1.2, 1.2002, 1, 0.0001));
  CFxDesk desk;
  ASSERT_EQ(0, desk.initDesk(dir.dir().c_str(), "Brennic.ini", "", false));
  ASSERT_EQ(0, desk.tradeLogin());
  EXPECT_EQ(-1, desk.loadTradeData());
  desk.tradeLogout();
  desk.closeDesk();
  EXPECT_EQ(-1, callIndex("getPrice"));
  EXPECT_EQ(-1, callIndex("getOpenedTrades"));
}

}  // namespace
