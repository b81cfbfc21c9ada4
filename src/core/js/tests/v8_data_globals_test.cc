// Globals over data outside the store: bars of the local data files, the method elements of the
// implementation parameters, and the account's implementation plan in the test database.
#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "common/tests/test_support.h"
#include "core/connectors/tests/bar_files.h"
#include "core/engine/trade_impl.h"
#include "core/js/tests/js_test_support.h"
#include "core/records/text_escape.h"
#include "core/store/mysql.h"
#include "mysql/tests/test_db_env.h"

namespace {

const char kDat[] = "<dat><path>data/</path><extension>.dat</extension></dat>";

// Ten m1 bars of EUR/USD from 2020-12-31 23:55 UTC (08:55 on 1 January in Tokyo), so that the
// first five lie in December's file of 2020 and the rest in January's of 2021; the bid closes
// at 1.1001, 1.1002, ...
class LocalBarsTest : private TokyoZone, public JsTest {
 protected:
  static void SetUpTestSuite() { loadRecordTables(); }

  void SetUp() override {
    BarFiles files(base() + "data/", "EUR/USD", 0.0002);
    files.addRun("m1", utcTime(2020, 12, 31, 23, 55), 10, 1.1, 0.0001);
    files.write();
    ASSERT_NO_FATAL_FAILURE(configure(std::string("<script/>") + kDat));
    ASSERT_EQ(0, start());
  }

};

// The start times of a result as "hh:mm" in Tokyo, joined; or what the result is otherwise.
const char kTimes[] =
    "function times(bars) {\n"
    "  if (!Array.isArray(bars)) return typeof bars;\n"
    "  return bars.map(function (b) { var d = new Date((b.startdate + 9 * 3600) * 1000);\n"
    "    return ('0' + d.getUTCHours()).slice(-2) + ':' + ('0' + d.getUTCMinutes()).slice(-2); }).join() || '[]';\n"
    "}\n";

TEST_F(LocalBarsTest, BothFormsReadAcrossMonthFiles) {
  const std::vector<JsCase> cases = {
      // From and to, both included.
      {"_GetPriceBarFromLocal('EUR/USD', 'm1', '2021/01/01 08:57:00', '2021/01/01 09:01:00')",
       "08:57,08:58,08:59,09:00,09:01"},
      {"_GetPriceBarFromLocal('EUR/USD', 'm1', '2021/01/01 09:03:00', '2021/01/01 09:03:00')", "09:03"},
      {"_GetPriceBarFromLocal('EUR/USD', 'm1', '2021/01/01 09:03:00', '2021/01/01 08:00:00')", "[]"},
      {"_GetPriceBarFromLocal('EUR/USD', 'm1', '2021/01/02 00:00:00', '2021/01/03 00:00:00')", "[]"},
      // The newest count bars up to a date.
      {"_GetPriceBarFromLocal('EUR/USD', 'm1', '2021/01/01 09:02:00', 4)", "08:59,09:00,09:01,09:02"},
      {"_GetPriceBarFromLocal('EUR/USD', 'm1', '2021/01/01 09:02:00', 8)",
       "08:55,08:56,08:57,08:58,08:59,09:00,09:01,09:02"},
      {"_GetPriceBarFromLocal('EUR/USD', 'm1', '2021/01/01 09:02:00', 9)", "undefined"},
      {"_GetPriceBarFromLocal('EUR/USD', 'm1', '2021/01/01 09:02:00', 0)", "[]"},
      // count bars from a date on.
      {"_GetLaterPriceBarFromLocal('EUR/USD', 'm1', '2021/01/01 08:58:00', 3)", "08:58,08:59,09:00"},
      {"_GetLaterPriceBarFromLocal('EUR/USD', 'm1', '2021/01/01 08:58:00', 7)",
       "08:58,08:59,09:00,09:01,09:02,09:03,09:04"},
      {"_GetLaterPriceBarFromLocal('EUR/USD', 'm1', '2021/01/01 08:58:00', 8)", "undefined"},
      {"_GetLaterPriceBarFromLocal('EUR/USD', 'm1', '2021/01/01 08:58:30', 1)", "08:59"},
      // Nothing held: no folder, an unknown period, a folder name that would climb out.
      {"_GetPriceBarFromLocal('GBP/USD', 'm1', '2021/01/01 09:02:00', 1)", "undefined"},
      {"_GetPriceBarFromLocal('EUR/USD', 'q7', '2021/01/01 09:02:00', 1)", "undefined"},
      {"_GetPriceBarFromLocal('..', 'm1', '2021/01/01 09:02:00', 1)", "undefined"},
      {"_GetPriceBarFromLocal('..', 'm1', '2021/01/01 08:00:00', '2021/01/01 10:00:00')", "[]"},
      {"_GetLaterPriceBarFromLocal('..', 'm1', '2021/01/01 08:00:00', 1)", "undefined"},
  };
  for (const JsCase& c : cases) {
    EXPECT_EQ(c.expected, eval(kTimes + std::string("return times(") + c.body + ");")) << c.body;
  }
  CV8Runner::idleNotification();
}

TEST_F(LocalBarsTest, BarsCarryTheFileValuesAndTheReadIsLogged) {
  clearLog();
  check({
      {"var b = _GetPriceBarFromLocal('EUR/USD', 'm1', '2021/01/01 09:00:00', 1)[0];"
       " return [b.symbol, b.period, b.bidOpen.toFixed(4), b.bidClose.toFixed(4), b.askClose.toFixed(4)].join();",
       "EUR-USD,m1,1.1005,1.1006,1.1008"},
      {"var b = _GetLaterPriceBarFromLocal('EUR/USD', 'm1', '2021/01/01 08:55:00', 1)[0];"
       " return [b.startdate, b.bidClose.toFixed(4)].join();",
       std::to_string(utcTime(2020, 12, 31, 23, 55)) + ",1.1001"},
  });
  std::vector<std::string> lines;
  for (const std::string& line : logLines()) {
    if (line.find("_GetPriceBarFromLocal") != std::string::npos) lines.push_back(line);
  }
  EXPECT_EQ(std::vector<std::string>({"[DEBUG] _GetPriceBarFromLocal begin", "[DEBUG] _GetPriceBarFromLocal end"}),
            lines);
  // The ".." folder is refused by the reader, not opened.
  eval("return _GetPriceBarFromLocal('..', 'm1', '2021/01/01 09:02:00', 1);");
  EXPECT_NE(std::string::npos, logText().find("Refused data file of folder [" + base() + "data/..] period [m1]"))
      << logText();
}

// Method elements of an entry, inside "placeorder" or beside it, nested ones included, in
// document order.
class MethodsTest : public JsTest {
 protected:
  void SetUp() override {
    write("mst/implparam.xml",
          "<implparams>"
          "<implparam isimpl=\"1\"><symbol>EUR/USD</symbol><placeorder name=\"p1\">"
          "<method name=\"cross\"><fast>12</fast></method><group><method name=\"deep\"/></group>"
          "<method name=\"band\"/></placeorder></implparam>"
          "<implparam isimpl=\"1\"><symbol>GBP/USD</symbol><placeorder name=\"p2\"><note/></placeorder></implparam>"
          "<implparam isimpl=\"1\"><symbol>USD/JPY</symbol><strategy/></implparam>"
          "<implparam isimpl=\"1\"><symbol>EUR/GBP</symbol><placeorder name=\"p3\"/>"
          "<method name=\"entry\"><property name=\"stop\" value=\"30\"/></method></implparam>"
          "<implparam isimpl=\"0\"><symbol>AUD/USD</symbol><placeorder><method name=\"off\"/></placeorder>"
          "</implparam></implparams>");
    ASSERT_NO_FATAL_FAILURE(configure("<script/>"));
    ASSERT_EQ(0, start());
  }
};

TEST_F(MethodsTest, MethodsOfTheEntry) {
  const std::vector<JsCase> cases = {
      {"return _GetMethods('EUR/USD').map(function (m) { return m.name + ':' + m.getAttr('name'); }).join();",
       "method:cross,method:deep,method:band"},
      {"return _GetMethods('EUR/USD')[0].getTagByNames('fast').value;", "12"},
      {"return _GetMethod('EUR/USD', 'band').getAttr('name') + ',' + _GetMethod('EUR/USD', 'deep').getAttr('name');",
       "band,deep"},
      {"return typeof _GetMethod('EUR/USD', 'none') + ',' + typeof _GetMethod('GBP/USD', 'cross');",
       "undefined,undefined"},
      {"return JSON.stringify(_GetMethods('GBP/USD')) + JSON.stringify(_GetMethods('USD/JPY'));", "[][]"},
      {"return typeof _GetMethods('AUD/USD') + ',' + typeof _GetMethods('');", "undefined,undefined"},
      // Beside "placeorder": its properties are attributes, as for a trade script's method.
      {"return _GetMethod('EUR/GBP', 'entry').getAttr('stop') + ',' + _GetMethods('EUR/GBP').length;", "30,1"},
      {"return _GetImplParam('GBP/USD').getAttr('name') + ',' + typeof _GetImplParam('USD/JPY');", "p2,undefined"},
  };
  check(cases);
  // The elements stay the configuration's: a second round after the objects died reads the same.
  check(cases);
}

// The account's plans from the test database into the script parameters. The account id holds
// a quote and a backslash, which must reach the server as data.
class ImplPlanTest : public JsTest {
 protected:
  void SetUp() override {
    std::string missing;
    if (!m_db.load(&missing)) FAIL() << testDbMissingMessage(missing);
    m_mysql.reset(new CMysql(&m_logger, std::string(QUILLMAR_BINARY_DIR) + "/"));
    ASSERT_EQ(0, m_mysql->connect(m_db.name.c_str(), m_db.hostPort().c_str(), m_db.user.c_str(),
                                  m_db.password.c_str()));
    m_fxData.reset(new CFxData(&m_logger, m_mysql.get()));
    m_account = "js'pl\\an" + std::to_string(getpid());
    m_other = "js-other" + std::to_string(getpid());
    removeRows();
    ASSERT_NO_FATAL_FAILURE(configure("<script/><tradetool api=\"order2back\"><account><id>" + m_account +
                                      "</id></account><order2back><tick>m1</tick></order2back></tradetool>"));
    // The back-test connector's login reads the period lengths.
    loadRecordTables();
    m_engine.reset(new CTradeImpl(m_config.get(), m_fxData.get()));
    ASSERT_EQ(0, m_engine->login());
    ASSERT_EQ(m_account, m_engine->getAccountId());
    CV8Runner::m_pTradeImpl = m_engine.get();
    ASSERT_EQ(0, start());
  }

  // The engine, the runner and the store go before the connection they use.
  void TearDown() override {
    CV8Runner::m_pTradeImpl = nullptr;
    if (m_mysql != nullptr) removeRows();
    if (m_engine != nullptr) m_engine->logout();
    m_engine.reset();
    CV8Runner::clearDump();
    m_context.Reset();
    m_runner.reset();
    m_fxData.reset();
    m_mysql.reset();
  }

  void removeRows() {
    for (const std::string& id : {m_account, m_other}) {
      const std::string sql = "DELETE FROM `ImplPlan` WHERE `AccountID` = " + CTextEscape::sqlQuoted(id);
      EXPECT_EQ(0, m_mysql->exec(sql.c_str(), false, true)) << sql;
    }
  }

  // A plan row: the account, the symbol and the first parameters (the rest stay empty).
  void addPlan(const std::string& account, const std::string& symbol, const std::vector<std::string>& params) {
    std::string columns = "`AccountID`, `Symbol`";
    std::string values = CTextEscape::sqlQuoted(account) + ", " + CTextEscape::sqlQuoted(symbol);
    for (size_t i = 0; i < params.size(); ++i) {
      columns += ", `IP" + std::to_string(i + 1) + "`";
      values += ", " + CTextEscape::sqlQuoted(params[i]);
    }
    const std::string sql = "INSERT INTO `ImplPlan` (" + columns + ") VALUES (" + values + ")";
    ASSERT_EQ(0, m_mysql->exec(sql.c_str(), false, true)) << sql;
  }

  TestDbEnv m_db;
  std::unique_ptr<CMysql> m_mysql;
  std::unique_ptr<CTradeImpl> m_engine;
  std::string m_account;
  std::string m_other;
};

TEST_F(ImplPlanTest, PlansOfTheAccountBecomeParameters) {
  std::vector<std::string> twenty;
  for (int i = 1; i <= 20; ++i) twenty.push_back("v" + std::to_string(i));
  ASSERT_NO_FATAL_FAILURE(addPlan(m_account, "EUR/USD", {"5", "x"}));
  ASSERT_NO_FATAL_FAILURE(addPlan(m_account, "GBP/USD", twenty));
  ASSERT_NO_FATAL_FAILURE(addPlan(m_other, "EUR/USD", {"99"}));
  m_runner->setParams("EUR/USDTP", "old");
  std::string many = "'TP'";
  for (int i = 2; i <= 21; ++i) many += ", 'k" + std::to_string(i) + "'";
  check({
      {"return _LoadImplPlan('TP');", "undefined"},
      {"return [_Params['EUR/USDTP'], _Params['GBP/USDTP']].join();", "5,v1"},
      {"_LoadImplPlan(" + many + "); return [_Params['EUR/USDk2'], _Params['EUR/USDk3'], _Params['GBP/USDk20'],"
       " typeof _Params['GBP/USDk21']].join();",
       "x,,v20,undefined"},
  });
}

}  // namespace
