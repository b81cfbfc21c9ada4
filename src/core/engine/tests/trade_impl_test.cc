// The engine's life on the main thread: connector choice, login, start and its failures, the
// order-info file, the diff-period interval, the table listing and the parameter export.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "core/engine/tests/engine_env.h"
#include "core/engine/tests/scripted_trade.h"

namespace {

const long kNow = 1609761600;  // Monday 2021-01-04 12:00:00 UTC

// A live engine over a scripted broker holding 30 m1 bars up to two minutes before now.
ScriptedTrade* liveConnector(EngineEnv& env) {
  ScriptedTrade* broker = new ScriptedTrade(env.config(), env.store());
  // start() reads the server time and stores it as the standard time, so this value becomes the
  // engine's clock, kNow.
  broker->serverTime = kNow;
  // The loop runs i from 30 down to 2, so bars are added oldest first: the first starts at kNow −
  // 1800 and the last at kNow − 120, and no bar starts in the final two minutes before kNow.
  for (int i = 30; i >= 2; --i) broker->addBar("EUR/USD", "m1", kNow - 60 * i, 1.1);
  return broker;
}

// Settings for a live connector whose bars come from the broker (source "h"). Tests copy the
// result and change single fields.
EngineSettings liveSettings() {
  EngineSettings s;
  s.api = "order2go";
  s.barSource = "h";
  return s;
}

// login is the expected result of login(); connector says whether a connector should be left in
// place afterwards.
struct ApiCase {
  const char* name;
  std::string api;
  int login;
  bool connector;
};

class ConnectorChoice : public ::testing::TestWithParam<ApiCase> {};

// login() with no argument builds the connector from the api name. An unknown name logs exactly
// one error and leaves no connector.
TEST_P(ConnectorChoice, TheTableMakesTheConnectorOrLogsTheUnknownApi) {
  const ApiCase& c = GetParam();
  EngineEnv env(std::string("engine-api-") + c.name);
  EngineSettings s;
  s.api = c.api;
  env.make(s);
  EXPECT_EQ(c.login, env.engine()->login());
  EXPECT_EQ(c.connector, env.engine()->getTradeObj() != nullptr);
  EXPECT_EQ(c.connector ? 0 : 1,
            env.logged("[ERROR]", "[login] Unknown trade api [" + c.api + "]."));
}

// Only "order2back" builds a connector. The "case" row shows that the name is matched exactly, so
// a different letter case fails just as an empty or unlisted name does.
INSTANTIATE_TEST_SUITE_P(Apis, ConnectorChoice,
                         ::testing::Values(ApiCase{"back", "order2back", 0, true},
                                           ApiCase{"rest", "order2rest", -1, false},
                                           ApiCase{"empty", "", -1, false},
                                           ApiCase{"case", "Order2Back", -1, false}),
                         [](const ::testing::TestParamInfo<ApiCase>& info) {
                           return info.param.name;
                         });

TEST(TradeImplLogin, FailedInitCoreKeepsTheConnectorAndLoginPassesItsResult) {
  EngineEnv env("engine-login");
  env.make(liveSettings());
  ScriptedTrade* failing = new ScriptedTrade(env.config(), env.store());
  failing->initResult = 3;
  failing->loginResult = 0;
  // initCore returns 3, so login gives -1. The connector was stored before initCore ran, so
  // getTradeObj still returns it.
  EXPECT_EQ(-1, env.engine()->login(failing));
  EXPECT_EQ(failing, env.engine()->getTradeObj());

  ScriptedTrade* broker = new ScriptedTrade(env.config(), env.store());
  broker->loginResult = 7;
  // The second login deletes the first connector. With initCore succeeding, it returns the
  // connector's own login result (7) unchanged.
  EXPECT_EQ(7, env.engine()->login(broker));
  EXPECT_EQ("acct", env.engine()->getAccountId());
}

TEST(TradeImplStart, FailedEventThreadStartJoinsTheQueueThread) {
  EngineEnv env("engine-start-event");
  env.make(liveSettings());
  ScriptedTrade* broker = liveConnector(env);
  // The queue thread starts before the trade event thread. A failing event thread therefore has to
  // end a queue thread that is already running.
  broker->eventThreadResult = -1;
  ASSERT_EQ(0, env.engine()->login(broker));
  EXPECT_EQ(-1, env.engine()->start());
  // The thread was stopped and joined, not cancelled: its function returned.
  EXPECT_EQ(QUILLMAR_WIN_NAMESPACE::WAIT_OBJECT_0,
            QUILLMAR_WIN_NAMESPACE::WaitForSingleObject(env.engine()->getMqImplTerminateEvent(), 0));
  // The thread's own end line proves that its function ran to completion.
  EXPECT_EQ(1, env.logged("[DEBUG]", "implement thread end."));
}

TEST(TradeImplStart, StartStoresTheServerTimeAndLoadsTheBars) {
  EngineEnv env("engine-start");
  env.make(liveSettings());
  ASSERT_EQ(0, env.engine()->login(liveConnector(env)));
  ASSERT_EQ(0, env.engine()->start());
  EXPECT_EQ(kNow, env.engine()->getTradeObj()->getStdTime());
  // The time string is built from the stored standard time in UTC, so it shows kNow.
  EXPECT_EQ(1, env.logged("[DEBUG]", "[start] Server Time (UTC): 2021/01/04 12:00:00"));
  std::vector<CTblPriceBar*>* m1 = env.store()->getPriceBar("EUR/USD", "m1", true);
  ASSERT_NE(nullptr, m1);
  // The newest complete bar: the one that started two minutes ago.
  EXPECT_EQ(kNow - 120, m1->back()->getStartDate());
}

TEST(TradeImplOrderInfo, LinesOfSevenFieldsJoinTheBaseDirectory) {
  EngineEnv env("engine-orderinfo");
  EngineSettings s = liveSettings();
  s.orderInfo = "orderinfo.txt";
  env.make(s);
  ASSERT_EQ(0, env.engine()->login(liveConnector(env)));
  ASSERT_EQ(0, env.engine()->start());
  env.engine()->saveOrderInfo("O1", "ctx", "m5", "Cross,Over", "H1", "trail\r\nstop", "tm");
  env.engine()->saveOrderInfo("O2", "", "", "", "", "", "");
  // "Cross,Over" keeps its place as one field because the comma becomes a blank. "\r\n" becomes
  // two blanks. An order with all fields empty still writes six commas.
  EXPECT_EQ("O1,ctx,m5,Cross Over,H1,trail  stop,tm\nO2,,,,,,\n", env.read("orderinfo.txt"));
}

TEST(TradeImplOrderInfo, AnEmptyNameWritesNothingAndAnUnopenableFileFailsStart) {
  EngineEnv env("engine-orderinfo-fail");
  EngineSettings s = liveSettings();
  env.make(s);
  ASSERT_EQ(0, env.engine()->login(liveConnector(env)));
  // With no order-info name the file is never opened, so saveOrderInfo returns before writing.
  env.engine()->saveOrderInfo("O1", "a", "b", "c", "d", "e", "f");  // not open: dropped

  EngineEnv bad("engine-orderinfo-bad");
  // Opening in a directory that does not exist fails, and start() stops with -1 before any bars
  // are loaded.
  s.orderInfo = "missing/folder/orderinfo.txt";
  bad.make(s);
  ASSERT_EQ(0, bad.engine()->login(liveConnector(bad)));
  EXPECT_EQ(-1, bad.engine()->start());
  EXPECT_EQ(1, bad.logged("[ERROR]", "[start] Cannot open order info file ["));
}

TEST(TradeImplOrderInfo, ReadingPassesEveryLineOverAndReportsTheStoresOrders) {
  EngineEnv env("engine-orderinfo-read");
  EngineSettings s = liveSettings();
  s.orderInfo = "orderinfo.txt";
  env.make(s);
  ASSERT_EQ(0, env.engine()->login(liveConnector(env)));
  // The name is set but the file does not exist yet, so getOrderInfo warns and returns.
  env.engine()->getOrderInfo();
  EXPECT_EQ(1, env.logged("[WARN]", "[getOrderInfo] Did not find OrderInfo "));

  // The first line has six fields and is skipped. The second has seven and is read, but nothing
  // from it is applied, so the count reported is the store's zero orders.
  env.write("orderinfo.txt", "O1,a,b,c,d,e\nO2,a,b,c,d,e,f\n");
  // loadTradeData reads the order-info file first and then returns the connector's loadTradeData
  // result.
  EXPECT_EQ(1, env.engine()->loadTradeData());
  EXPECT_EQ(1, env.logged("[WARN]", "[getOrderInfo] Got 0 order info from file."));
  EXPECT_EQ(0, env.store()->getOrdersSize(true));
}

// connectorInterval is the value the connector reports for itself. interval is what start() should
// store.
struct IntervalCase {
  const char* name;
  std::string shmSource;
  std::string broker;
  std::string diffBroker;
  int connectorInterval;
  int interval;
};

class DiffPeriodInterval : public ::testing::TestWithParam<IntervalCase> {};

// start() takes the shared-memory source's broker name first and the configured broker second,
// then maps that name to an interval.
TEST_P(DiffPeriodInterval, StartFixesItByBrokerName) {
  const IntervalCase& c = GetParam();
  EngineEnv env(std::string("engine-interval-") + c.name);
  EngineSettings s = liveSettings();
  s.shmSource = c.shmSource;
  s.broker = c.broker;
  s.diffBroker = c.diffBroker;
  env.make(s);
  ScriptedTrade* broker = liveConnector(env);
  broker->setDiffPeriodInterval(c.connectorInterval);
  ASSERT_EQ(0, env.engine()->login(broker));
  ASSERT_EQ(0, env.engine()->start());
  EXPECT_EQ(c.interval, env.engine()->getDiffPeriodInterval());
}

// In shmFirst, "ib" from the shared-memory source wins over broker fxcm, giving 1. In further,
// acme matches the configured extra broker, giving 2. In furtherUnset and own, no rule matches, so
// the connector's 3 is kept.
INSTANTIATE_TEST_SUITE_P(
    Brokers, DiffPeriodInterval,
    ::testing::Values(IntervalCase{"fxcm", "", "fxcm", "", 0, 2},
                      IntervalCase{"shmFirst", "ib", "fxcm", "", 0, 1},
                      IntervalCase{"further", "", "acme", "acme", 0, 2},
                      IntervalCase{"furtherUnset", "", "acme", "", 3, 3},
                      IntervalCase{"own", "", "", "", 3, 3},
                      // Left at 0 for the first load to work out: its newest bar started two
                      // periods ago, k = 3 is above 2, and the interval stays 0.
                      IntervalCase{"tooOld", "", "", "", 0, 0}),
    [](const ::testing::TestParamInfo<IntervalCase>& info) { return info.param.name; });

TEST(TradeImplTables, ListingNamesEachTableAndItsColumns) {
  EngineEnv env("engine-tables");
  env.make(liveSettings());
  ScriptedTrade* broker = new ScriptedTrade(env.config(), env.store());
  ASSERT_EQ(0, env.engine()->login(broker));
  // An empty argument lists the connector's own tables. With none, the text is empty.
  EXPECT_EQ("", env.engine()->getTradeTblInfo(""));
  broker->tables["Trade"] = {"TradeID", "Amount"};
  // Each table opens with "\nTable: name", and each column is appended after "  \n".
  EXPECT_EQ("\nTable: Trade  \nTradeID  \nAmount", env.engine()->getTradeTblInfo(""));
  // A named table with no columns reports "Not found." instead of a column list.
  EXPECT_EQ("\nTable: Offer  \nNot found.", env.engine()->getTradeTblInfo("Offer"));
}

TEST(TradeImplParams, JavaScriptGetsThePlacingStrategyAndItsParameters) {
  EngineEnv env("engine-params");
  EngineSettings s = liveSettings();
  s.scriptType = "js";
  env.make(s);
  env.write("mst/implparam.xml",
            "<implparams><implparam isimpl=\"1\"><symbol>EUR/USD</symbol>"
            "<placeorder name=\"cross\"><g name=\"ma\"><p name=\"fast\" value=\"5\"/>"
            "<p name=\"slow\" value=\"20\"/></g></placeorder></implparam></implparams>");
  // A new config is initialized after the XML is written, and a second engine is built over it.
  // loadImplParam reads the implparam tags from the config its engine was built with.
  CConfigFile config(env.base().c_str());
  std::string err;
  ASSERT_EQ(0, config.init("Brennic.ini", err, "", false)) << err;
  CTradeImpl engine(&config, env.store());
  std::map<std::string, std::string> params;
  engine.loadImplParam(params);
  const std::map<std::string, std::string> expected = {{"EUR/USDplaceorder", "cross"},
                                                       {"EUR/USDmafast", "5"},
                                                       {"EUR/USDmaslow", "20"}};
  // Keys are the symbol followed by "placeorder", or the symbol followed by the group name and the
  // parameter name.
  EXPECT_EQ(expected, params);
}

}  // namespace
