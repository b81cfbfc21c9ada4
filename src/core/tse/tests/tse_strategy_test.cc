// A trade-script strategy driven by the trading engine in a back test: a moving-average
// crossover through the indicator call, a market order with absolute stop and limit, and its
// strategy context saved under the order with its trailing move, all through the trade-script strategy host.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/engine/tests/engine_env.h"
#include "core/records/tbl_trade.h"
#include "core/records/tbl_ts_context.h"
#include "core/tse/ta/ta.h"
#include "core/tse/ta/ta_impl.h"
#include "core/tse/tests/tse_test_support.h"
#include "core/tse/tse_strategy_host.h"

namespace {

// Monday 4 January 2021, 12:00 to 13:00 UTC (21:00 to 22:00 in Tokyo).
const char kStart[] = "2021/01/04 21:00:00";
const char kEnd[] = "2021/01/04 22:00:00";
const long kStartUtc = 1609761600;

const char kCross[] = R"(
fast = _taFASTMA("m5", "Ask", 3);
slow = _taSLOWMA("m5", "Ask");
f = fast.ma;
s = slow.ma;
n = f.count;
if (n > 10 && _IsHoldTrade() == 0) {
  a = f[n - 1]; b = s[n - 1]; pa = f[n - 2]; pb = s[n - 2];
  if (pa <= pb && a > b) {
    ask = _GetOffer("Ask");
    id = _OpenMarketOrder("B", 1000, 1, ask - 0.0050, ask + 0.0010, 0);
    if (id != "") {
      _SetTsContext("", "cross", "fast over slow", "fast,slow", a, b);
      _SetTsContextTrail(id, "cross", "m5", "cross", "", "", "trail");
    }
  }
}
)";

// The trailing move of the run's trade: records the trade it was given.
const char kTrail[] = R"(
t = _GetTradeObj();
if (t != 0) _SetTsShareAttr("trailed", t.id);
)";

// Order arguments the built-ins refuse before the engine sees them, tried once.
const char kRefused[] = R"(
if (_GetTsShareAttr("done") == "") {
  _SetTsShareAttr("done", "1");
  a = _OpenMarketOrder("b", 1000, 1, 1.0, 1.2, 0);
  b = _OpenMarketOrder("B", 1000, 4, 1.0, 1.2, 0);
  c = _OpenMarketOrder("S", 10 ^ 400, 1, 1.2, 1.0, 0);
  d = _OpenEntryOrder("B", 1000, _Sqrt(-1), 1, 1.0, 1.2, 0);
  e = _OpenMarketOrder("B", 0, 1, 1.0, 1.2, 0);
  _CloseTradeById("1", _Sqrt(-1));
  _SetTsShareAttr("ids", a + b + c + d + e);
}
)";

// An SMA definition: the period element, then the output element that names the series.
CTag* sma(const std::string& period) {
  CTag* def = new CTag("def");
  def->addTagAttr("name", "SMA");
  CTag* in = new CTag("timeperiod");
  in->addTagAttr("io", "in");
  in->m_sValue = period;
  in->m_pParent = def;
  def->addChildTag(in);
  CTag* out = new CTag("ma");
  out->addTagAttr("io", "out");
  out->addTagAttr("type", "double[]");
  out->m_sValue = "real1";
  out->m_pParent = def;
  def->addChildTag(out);
  return def;
}

// The error lines of the engine's log, for failure messages.
std::string errors(EngineEnv& env) {
  std::string all;
  for (const std::string& line : env.log().lines("[ERROR]")) all += line + "\n";
  return all;
}

class TseStrategyTest : public TseTest {
 protected:
  void SetUp() override {
    TseTest::SetUp();
    CTa::loadTaKbnInfo();
    defs_.emplace_back("FASTMA", sma("5"));
    defs_.emplace_back("SLOWMA", sma("8"));
    for (auto& d : defs_) CTaImpl::m_mapTaFunTag[d.first] = d.second;
  }
  void TearDown() override {
    for (auto& d : defs_) {
      CTaImpl::m_mapTaFunTag.erase(d.first);
      delete d.second;
    }
    TseTest::TearDown();
  }
  // Writes the bars, makes the engine with the scripts behind the trade-script host and runs
  // the back test to its end; the entry's "placeorder" is the script "cross".
  void runBackTest(EngineEnv& env, CTseStrategyHost& host,
                   const std::map<std::string, std::string>& scripts) {
    // Bids fall before the run and rise two points a minute through it; the strategy reads m5.
    BarFiles files = env.bars("EUR/USD");
    const long from = 1609286400;  // 2020-12-30 00:00:00 UTC, flat until the fall
    files.addRun("m1", from, static_cast<int>((kStartUtc - 300 * 60 - from) / 60), 1.1300, 0);
    files.addRun("m5", from, static_cast<int>((kStartUtc - 60 * 300 - from) / 300), 1.1300, 0);
    files.addRun("m1", kStartUtc - 300 * 60, 300, 1.1300, -0.0001);
    files.addRun("m1", kStartUtc, 120, 1.1000, 0.0002);
    files.addRun("m5", kStartUtc - 60 * 300, 60, 1.1300, -0.0005);
    files.addRun("m5", kStartUtc, 24, 1.1000, 0.0010);
    files.write();
    EngineSettings s;
    s.startDate = kStart;
    s.endDate = kEnd;
    s.periods = {{"m1", "1", ""}, {"m5", "1", ""}};
    s.entries = {{"EUR/USD", "1", "cross", ""}};
    s.orderInfo = "orderinfo.txt";
    env.make(s);

    CTse::initTse(env.config(), env.store(), env.engine());
    loadAll(scripts);
    env.engine()->setStrategyHost(&host);

    CTradeImpl* engine = env.engine();
    ASSERT_EQ(0, engine->login());
    ASSERT_GT(engine->loadTradeData(), 0) << errors(env);
    ASSERT_EQ(0, engine->start());
    ASSERT_EQ(QUILLMAR_WIN_NAMESPACE::WAIT_OBJECT_0,
              QUILLMAR_WIN_NAMESPACE::WaitForSingleObject(engine->getMqImplTerminateEvent(), 60000));
  }
  std::vector<std::pair<std::string, CTag*>> defs_;
};

TEST_F(TseStrategyTest, CrossoverOpensOneTradeWithItsContextInABackTest) {
  EngineEnv env("tse-strategy-cross");
  CTseStrategyHost host;
  runBackTest(env, host, {{"cross", kCross}, {"trail", kTrail}});

  // One crossing, one buy; its limit 10 points above the ask is reached on the way up.
  std::vector<CTblTrade*> closed;
  env.store()->getClosedTrades("", closed, true, true);
  ASSERT_EQ(1u, closed.size()) << errors(env);
  CTblTrade* trade = closed[0];
  EXPECT_EQ("B", trade->getBS());
  EXPECT_EQ(1000, trade->getAmount());
  EXPECT_NEAR(trade->getOpen() + 0.0010, trade->getLimit(), 1e-9);
  EXPECT_NEAR(trade->getOpen() - 0.0050, trade->getStop(), 1e-9);
  EXPECT_GT(trade->getClose(), trade->getOpen());
  EXPECT_EQ(0u, env.store()->getOpenTradeCount("", true));

  // The context went under the opening order with the two signal values.
  std::vector<CTblTsContext*>* contexts = env.store()->getTsContextList(trade->getOpenOrderID(), true);
  ASSERT_NE(nullptr, contexts);
  ASSERT_EQ(1u, contexts->size());
  _indicator& block = (*contexts)[0]->getIndicator();
  EXPECT_EQ("cross", block.Class);
  EXPECT_EQ("fast,slow", block.Title);
  ASSERT_EQ(2u, block.values.size());
  EXPECT_GT(block.values[0], block.values[1]);
  EXPECT_EQ("cross", env.store()->getTradeMethodName(trade->getOpenOrderID(), true));
  EXPECT_EQ("m5", env.store()->getTradeMethodPeriod(trade->getOpenOrderID(), true));
  EXPECT_EQ("trail", env.store()->getTrailMoveTsName(trade->getOpenOrderID(), true));
  // One line of the seven texts went to the order-info file.
  EXPECT_EQ(trade->getOpenOrderID() + ",cross,m5,cross,,,trail\n", env.read("orderinfo.txt"));
  // The trailing move ran through the host with the trade as the run's trade.
  EXPECT_EQ(trade->getTradeID(), CTse::getTsShareAttr("trailed"));
  for (CTblTrade* t : closed) delete t;
  EXPECT_EQ(0, env.logged("[ERROR]", "Tse execute error")) << errors(env);
  env.drop();
}

TEST_F(TseStrategyTest, RefusedOrderArgumentsReachNoBroker) {
  EngineEnv env("tse-strategy-refused");
  CTseStrategyHost host;
  runBackTest(env, host, {{"cross", kRefused}});
  EXPECT_EQ("1", CTse::getTsShareAttr("done"));
  EXPECT_EQ("", CTse::getTsShareAttr("ids"));
  std::vector<CTblTrade*> closed;
  env.store()->getClosedTrades("", closed, true, true);
  EXPECT_EQ(0u, closed.size());
  EXPECT_FALSE(env.store()->isHoldEntryOrder("EUR/USD", true));
  EXPECT_EQ(1, env.logged("[ERROR]", "_OpenMarketOrder refused: side"));
  EXPECT_EQ(1, env.logged("[ERROR]", "_OpenMarketOrder refused: stop/limit type"));
  EXPECT_EQ(1, env.logged("[ERROR]", "_OpenMarketOrder refused: amount"));
  EXPECT_EQ(1, env.logged("[ERROR]", "_OpenEntryOrder refused: amount, rate"));
  EXPECT_EQ(1, env.logged("[ERROR]", "_CloseTradeById refused"));
  EXPECT_EQ(0, env.logged("[ERROR]", "Tse execute error")) << errors(env);
  env.drop();
}

}  // namespace
