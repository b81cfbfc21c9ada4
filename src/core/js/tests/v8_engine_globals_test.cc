// The order, trade and context globals as a strategy calls them during a real back test: the
// engine runs the JavaScript host on its own thread over the back-test connector and data
// files, and the strategy's _main walks a table of calls in order.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "common/tests/test_support.h"
#include "common/win_event.h"
#include "core/connectors/tests/bar_files.h"
#include "core/engine/trade_impl.h"
#include "core/js/tests/js_test_support.h"
#include "core/js/v8_strategy_host.h"

namespace {

// The run: Monday 4 January 2021, 21:00 to 21:10 in Tokyo (12:00 to 12:10 UTC).
const long kStartUtc = 1609761600;

// One call of the strategy, in the order of the table; later rows see what earlier ones did.
// "id" holds the first market order's id, "entry" the entry order's.
struct Step {
  std::string expr;
  std::string expected;
};

class EngineGlobalsTest : private TokyoZone, public JsTest {
 protected:
  static void SetUpTestSuite() { loadRecordTables(); }

  // Writes the configuration, the data files and the strategy running the steps, then runs
  // the back test to its end. The strategy stores every result in _Params.
  void runBackTest(const std::vector<Step>& steps) {
    write("mst/rate.xml", "<rate><period><p target=\"1\" isimpl=\"1\">m1</p><p target=\"1\" isimpl=\"1\">m5</p>"
                          "</period></rate>");
    BarFiles files(base() + "data/", "EUR/USD", 0.0002);
    const long from = 1609286400;  // 2020-12-30 00:00:00 UTC
    const long to = kStartUtc + 2 * 3600;
    files.addRun("m1", from, static_cast<int>((to - from) / 60), 1.1, 0);
    files.addRun("m5", from, static_cast<int>((to - from) / 300), 1.1, 0);
    files.write();

    std::string body;
    for (size_t i = 0; i < steps.size(); ++i) {
      body += "  try { _Params['r" + std::to_string(i) + "'] = String(" + steps[i].expr +
              "); } catch (e) { _Params['r" + std::to_string(i) + "'] = 'threw: ' + e; }\n";
    }
    write("js/strategy.js",
          "var id = '', entry = '', ran = false;\n"
          "function _main(symbol) {\n  if (ran) return;\n  ran = true;\n" + body + "}\n"
          "function _tick(symbol) {}\nfunction _trailmove(id, name) {}\nfunction _trailmove_ex(ids, names) {}\n");
    ASSERT_NO_FATAL_FAILURE(configure(
        "<tradetool api=\"order2back\"><account><id>js-back</id></account>"
        "<option><orderinfo><filename>orderinfo.csv</filename></orderinfo></option>"
        "<order2back><tick>m1</tick><startdate>2021/01/04 21:00:00</startdate>"
        "<enddate>2021/01/04 21:10:00</enddate></order2back></tradetool>"
        "<script type=\"js\" path=\"js/\"><m>strategy.js</m></script>"
        "<dat><path>data/</path><extension>.dat</extension></dat>"));
    // The host makes the runner the engine's thread uses.
    m_runner.reset();
    m_engine.reset(new CTradeImpl(m_config.get(), m_fxData.get()));
    m_host.reset(new CV8StrategyHost(m_config.get(), m_fxData.get(), m_engine.get()));
    m_engine->setStrategyHost(m_host.get());
    clearLog();
    ASSERT_EQ(0, m_engine->login());
    ASSERT_GT(m_engine->loadTradeData(), 0);
    ASSERT_EQ(0, m_engine->start());
    ASSERT_EQ(QUILLMAR_WIN_NAMESPACE::WAIT_OBJECT_0,
              QUILLMAR_WIN_NAMESPACE::WaitForSingleObject(m_engine->getMqImplTerminateEvent(), 60000))
        << "the back test did not end by itself";
    ASSERT_NE(nullptr, m_host->runner()) << logText();
  }

  // The text a step left.
  std::string result(size_t i) const { return m_host->runner()->getParams("r" + std::to_string(i)); }

  void TearDown() override {
    if (m_engine != nullptr && m_engine->getTradeObj() != nullptr) {
      m_engine->endMqImplThread();
      m_engine->logout();
    }
    m_host.reset();
    m_engine.reset();
    CV8Runner::m_pTradeImpl = nullptr;
    // The tests after this one run scripts on this thread again.
    CV8Runner::useThisThreadStack();
  }

  std::unique_ptr<CTradeImpl> m_engine;
  std::unique_ptr<CV8StrategyHost> m_host;
};

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST_F(EngineGlobalsTest, OrdersOfAStrategyReachTheBackTestAndItsStore) {
  const std::vector<Step> steps = {
      {"id = _OpenMarketOrder('EUR/USD', 'B', 1000, 0, 0)", "1"},
      {"[_GetTrade(id).symbol, _GetTrade(id).amount, _GetTrade(id).isbuy, _GetTrade(id).open]", "EUR/USD,1000,true,1.1002"},
      {"_GetTrade(id).opentime === _GetStdTime() && _GetStdTime() >= " + std::to_string(kStartUtc), "true"},
      // "Now" is the simulated clock: the close of that week (Friday 8 January 2021, 21:01 UTC)
      // and a date text that does not read.
      {"[_GetMarketCloseTime(), _CDate('no date').time === _GetStdTime()]", "1610139660,true"},
      {"[_GetTradeCount('EUR/USD'), _IsHoldTrade('EUR/USD'), _GetTradeListBySymbol('EUR/USD').length]", "1,true,1"},
      {"_ChangeStopLoss(id, 1.05) + ',' + _GetTrade(id).stop", "0,1.05"},
      {"_ChangeTakeProfit(id, 1.15) + ',' + _GetTrade(id).limit", "0,1.15"},
      {"_ChangeTradeSL(id, 1.04, 1.16, 3) + ',' + _GetTrade(id).stop + ',' + _GetTrade(id).limit", "0,1.04,1.16"},
      // Non-finite levels are refused before the connector.
      {"_ChangeStopLoss(id, NaN)", "-1"},
      {"_ChangeTakeProfit(id, Infinity)", "-1"},
      {"_ChangeTradeSL(id, 'low', 1.2, 0)", "-1"},
      {"_ChangeTradeSL(id, 1.0, -Infinity, 0)", "-1"},
      {"[_GetTrade(id).stop, _GetTrade(id).limit]", "1.04,1.16"},
      // The connector's own answer for a trade it does not hold comes back as it is.
      {"_ChangeStopLoss('none', 1.0)", "-1"},
      {"'[' + _OpenMarketOrder('EUR/USD', 'S', NaN, 0, 0) + ']'", "[]"},
      {"'[' + _OpenMarketOrder('EUR/USD', 'S', 1000, Infinity, 0) + ']'", "[]"},
      {"'[' + _OpenEntryOrder('EUR/USD', 'S', 1000, NaN, 1, 0, 0, 0) + ']'", "[]"},
      {"_CloseTradeById(id, NaN)", "-1"},
      {"_GetTradeCount('')", "1"},
      {"_CloseTradeById(id, 1000)", "0"},
      {"typeof _GetTrade(id)", "undefined"},
      {"[_GetClosedTradeBySymbol('EUR/USD').id, _GetClosedTradeBySymbol('EUR/USD').closeOrderID, "
       "_GetClosedTradeListBySymbol('EUR/USD').length, _GetTradeCount('')]",
       "1,99999999,1,0"},
      {"_CloseTradeById('none', 1000)", "-1"},
      {"entry = _OpenEntryOrder('EUR/USD', 'B', 2000, 1.09, 1, 0, 0, 0)", "2"},
      {"_SetTsContext(id, 'cls', 'n', 't', 1, 2)", "undefined"},
      {"_SetTsContextTrail(id, 'cls', 'm5', 'cross', 'H1', 'stop1', 'move1')", "undefined"},
      {"[_GetTradeMethodPeriod(id), _GetTradeMethodName(id), _GetTrailStopPeriod(id), _GetTrailStopName(id), "
       "_GetTrailMoveTsName(id)]",
       "m5,cross,H1,stop1,move1"},
      // No context of that order: the order-info line is written all the same.
      {"_SetTsContextTrail('none', 'x', 'a', 'b', 'c', 'd', 'e')", "undefined"},
      {"[_OpenMarketOrder('EUR/USD', 'S', 3000, 0, 0), _OpenMarketOrder('EUR/USD', 'B', 500, 0, 0), "
       "_GetTradeCount('EUR/USD')]",
       "3,4,2"},
      {"_CloseTradesBySymbol('EUR/USD', 'S') + ',' + _GetTradeCount('EUR/USD') + ',' + _GetTradeBySymbol('EUR/USD').id",
       "0,1,4"},
      {"[_IsHoldOrder('EUR/USD'), _GetOffer('EUR/USD', 'Ask'), _GetOfferOnTrade('4'), _GetSpread('EUR/USD').toFixed(4)]",
       "true,1.1002,1.1,2.0000"},
      // Trade 4 becomes a manual trade, which closing all keeps (none closed); renamed, it goes.
      {"(_SetTsContext('4', 'c2', 'n', 't', 0), _SetTsContextTrail('4', 'c2', 'm5', 'Manual', '', '', ''),"
       " [_CloseAllTrade(), _GetTradeCount('')])",
       "0,1"},
      {"[_CloseTradeByPeriod('H4'), _GetTradeCount('')]", "0,1"},
      {"(_SetTradeMethodName('4', 'cross'), [_CloseAllTrade(), _GetTradeCount(''), "
       "_GetClosedTradeListBySymbol('').length])",
       "1,0,3"},
  };
  ASSERT_NO_FATAL_FAILURE(runBackTest(steps));
  for (size_t i = 0; i < steps.size(); ++i) EXPECT_EQ(steps[i].expected, result(i)) << steps[i].expr;

  // What the globals logged, in order: their debug lines and the refusals.
  std::vector<std::string> lines;
  for (const std::string& line : logLines()) {
    if (line.find("V8Runner::_") != std::string::npos || line.find("not a finite number") != std::string::npos) {
      lines.push_back(line);
    }
  }
  const std::vector<std::string> expected = {
      "[DEBUG] V8Runner::_OpenMarketOrder(EUR/USD, B, 1000.00, 0.0000, 0.0000)",
      "[ERROR] _ChangeStopLoss: a price or amount is not a finite number.",
      "[ERROR] _ChangeTakeProfit: a price or amount is not a finite number.",
      "[ERROR] _ChangeTradeSL: a price or amount is not a finite number.",
      "[ERROR] _ChangeTradeSL: a price or amount is not a finite number.",
      "[DEBUG] V8Runner::_OpenMarketOrder(EUR/USD, S, nan, 0.0000, 0.0000)",
      "[ERROR] _OpenMarketOrder: a price or amount is not a finite number.",
      "[DEBUG] V8Runner::_OpenMarketOrder(EUR/USD, S, 1000.00, inf, 0.0000)",
      "[ERROR] _OpenMarketOrder: a price or amount is not a finite number.",
      "[DEBUG] V8Runner::_OpenEntryOrder(EUR/USD, S, 1000.00, nan, 1, 0.0000, 0.0000, 0)",
      "[ERROR] _OpenEntryOrder: a price or amount is not a finite number.",
      "[DEBUG] V8Runner::_CloseTradeById(1, nan)",
      "[ERROR] _CloseTradeById: a price or amount is not a finite number.",
      "[DEBUG] V8Runner::_CloseTradeById(1, 1000.00)",
      "[DEBUG] V8Runner::_CloseTradeById(none, 1000.00)",
      "[DEBUG] V8Runner::_OpenEntryOrder(EUR/USD, B, 2000.00, 1.0900, 1, 0.0000, 0.0000, 0)",
      "[DEBUG] V8Runner::_SetTsContext(1, class, note, title, C1-CN)",
      "[DEBUG] V8Runner::_SetTsContextTrail(1, cls, m5, cross, H1, stop1, move1)",
      "[DEBUG] V8Runner::_SetTsContextTrail(none, x, a, b, c, d, e)",
      "[DEBUG] V8Runner::_OpenMarketOrder(EUR/USD, S, 3000.00, 0.0000, 0.0000)",
      "[DEBUG] V8Runner::_OpenMarketOrder(EUR/USD, B, 500.00, 0.0000, 0.0000)",
      "[DEBUG] V8Runner::_CloseTradesBySymbol(EUR/USD, S)",
      "[DEBUG] V8Runner::_SetTsContext(4, class, note, title, C1-CN)",
      "[DEBUG] V8Runner::_SetTsContextTrail(4, c2, m5, Manual, , , )",
      "[DEBUG] V8Runner::_CloseAllTrade()",
      "[DEBUG] V8Runner::_CloseTradeByPeriod(H4)",
      "[DEBUG] V8Runner::_SetTradeMethodName(4, cross)",
      "[DEBUG] V8Runner::_CloseAllTrade()",
  };
  EXPECT_EQ(expected, lines);
  EXPECT_EQ("1,cls,m5,cross,H1,stop1,move1\nnone,x,a,b,c,d,e\n4,c2,m5,Manual,,,\n", readFile(base() + "orderinfo.csv"));
}

}  // namespace
