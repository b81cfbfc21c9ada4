// The indicator call from scripts: a definition called with "_ta" before its name, computed over
// the run instrument's bars in a real store, its parameters taken from the call.
#include <cmath>

#include "common/tag.h"
#include "core/records/tbl_price_bar.h"
#include "core/tse/ta/ta_impl.h"
#include "core/tse/tests/tse_test_support.h"

namespace {

// What a script handed over as an indicator result.
struct Result {
  static std::string typeName;
  static int count;
  static std::string params;
  static std::vector<double> values;
  static void handler(std::string&, std::vector<_dat>& args, CTseMeta* meta) {
    typeName = args.size() == 1 && args[0].kind == 1 ? args[0].sym->typeName : "";
    if (typeName == "CTaImpl") {
      auto* impl = static_cast<CTaImpl*>(args[0].sym->value.obj);
      count = impl->getIndicatorCount();
      params = impl->m_sTaParamText;
      values.clear();
      impl->getTaData("real1", values);
    }
    meta->push(1.0);
  }
};
std::string Result::typeName;
int Result::count = 0;
std::string Result::params;
std::vector<double> Result::values;

// A definition element named "def" with the kind and one child per parameter.
CTag* definition(const std::string& kind, const std::vector<std::pair<std::string, std::string>>& children) {
  CTag* def = new CTag("def");
  def->addTagAttr("name", kind);
  for (const auto& c : children) {
    CTag* child = new CTag(c.first);
    child->m_sValue = c.second;
    child->m_pParent = def;
    def->addChildTag(child);
  }
  return def;
}

class TseTaTest : public TseTest {
 protected:
  void SetUp() override {
    TseTest::SetUp();
    CTa::loadTaKbnInfo();
    auto* bars = new std::vector<CTblPriceBar*>;
    for (int i = 0; i < 60; ++i) {
      auto* bar = new CTblPriceBar();
      double close = 1.1 + 0.01 * std::sin(i * 0.4) + 0.0002 * i;
      bar->setInstrument("EUR/USD");
      bar->setPeriod("H1");
      bar->setStartDate(1700000000L + 3600L * i);
      bar->setAskOpen(close - 0.001);
      bar->setAskHigh(close + 0.002);
      bar->setAskLow(close - 0.002);
      bar->setAskClose(close);
      bars->push_back(bar);
    }
    store_->setPriceBar("EUR/USD", "H1", bars, true);
    // The last child stands for the output elements that close a real definition.
    defs_["RSI"] = definition("RSI", {{"timeperiod", "5"}, {"real1", ""}});
    defs_["ONE"] = definition("RSI", {{"timeperiod", "5"}});
    defs_["BAD"] = definition("RSI", {});
    for (auto& d : defs_) CTaImpl::m_mapTaFunTag[d.first] = d.second;
    CTse::m_mapPredComFun["_Result"] = Result::handler;
    Result::typeName.clear();
  }
  void TearDown() override {
    CTse::m_mapPredComFun.erase("_Result");
    for (auto& d : defs_) {
      CTaImpl::m_mapTaFunTag.erase(d.first);
      delete d.second;
    }
    TseTest::TearDown();
  }

  std::map<std::string, CTag*> defs_;
};

TEST_F(TseTaTest, RsiOverTheRunInstrumentsBars) {
  loadAll({{"t", "rsi = _taRSI(\"H1\", \"Ask\", 14); _Result(rsi); r = rsi > 0;"}});
  CTse::setInstrument("EUR/USD");
  ASSERT_EQ(0, CTse::ts_exec("t")) << logText();
  EXPECT_EQ("CTaImpl", Result::typeName);
  EXPECT_EQ("RSI-14", Result::params);

  // The same as the indicator service computes directly.
  std::unique_ptr<CTag> direct(definition("RSI", {{"timeperiod", "14"}}));
  CTaImpl impl(&logger_, direct.get());
  ASSERT_EQ(0, impl.calTaData(*store_->getPriceBar("EUR/USD", "H1", true), "Ask"));
  std::vector<double> expected;
  impl.getTaData("real1", expected);
  EXPECT_EQ(impl.getIndicatorCount(), Result::count);
  EXPECT_GT(Result::count, 0);
  EXPECT_EQ(expected, Result::values);

  // The configuration's definition keeps its text; the result was a temporary of the run.
  EXPECT_EQ("5", defs_["RSI"]->m_vecChildTag[0]->m_sValue);
  EXPECT_EQ(1, num("t", "r"));
  EXPECT_EQ(0, num("t", "rsi"));
  EXPECT_EQ("", sym("t", "rsi")->typeName);
}

TEST_F(TseTaTest, ParametersAndMissingBars) {
  struct Row {
    const char* call;
    const char* params;
    int count;  // -1: some
  } rows[] = {
      {"_taRSI(\"H1\", \"Ask\")", "RSI-5", -1},          // two arguments: the configured text
      {"_taONE(\"H1\", \"Ask\", 9)", "RSI-5", -1},        // a single child keeps its text
      {"_taRSI(\"H1\", \"Ask\", 9, 99, 999)", "RSI-9", -1},  // extra values are dropped
      {"_taRSI(\"D1\", \"Ask\", 9)", "", 0},              // no bars: nothing computed
  };
  for (const Row& row : rows) {
    ASSERT_EQ(0, runAlone(std::string("x = ") + row.call + "; _Result(x);", "EUR/USD"))
        << row.call << logText();
    EXPECT_EQ("CTaImpl", Result::typeName) << row.call;
    EXPECT_EQ(row.params, Result::params) << row.call;
    if (row.count < 0) {
      EXPECT_GT(Result::count, 0) << row.call;
    } else {
      EXPECT_EQ(row.count, Result::count) << row.call;
    }
  }
}

TEST_F(TseTaTest, PeriodWithoutBarsWarnsOnce) {
  clearLog();
  ASSERT_EQ(0, runAlone("x = _taRSI(\"W1\", \"Ask\", 9); y = _taRSI(\"W1\", \"Ask\", 9);",
                        "EUR/USD"))
      << logText();
  const std::string log = logText();
  EXPECT_NE(std::string::npos, log.find("Indicator RSI asks for EUR/USD W1 bars, which are not kept"))
      << log;
  EXPECT_EQ(log.find("asks for"), log.rfind("asks for")) << log;
}

TEST_F(TseTaTest, IndicatorCallErrors) {
  const std::pair<const char*, const char*> rows[] = {
      {"x = _taRSI(\"H1\");", "RSI argument error."},
      {"x = _taRSI(1, \"Ask\");", "RSI argument error."},
      {"x = _taRSI(\"H1\", 2);", "RSI argument error."},
      {"x = _taNONE(\"H1\", \"Ask\");", "NONE is not exist."},
      // The parameter the library refuses is named in the run's one error line.
      {"x = _taBAD(\"H1\", \"Ask\");",
       "BAD execute error. TA_RSI failed: timeperiod 0 is outside 2 to 100000."},
      {"x = _taRSI(\"H1\", \"Bid\", 0);",
       "RSI execute error. TA_RSI failed: timeperiod 0 is outside 2 to 100000."},
      {"x = _taRSI(\"H1\", \"Bid\", 100001);",
       "RSI execute error. TA_RSI failed: timeperiod 100001 is outside 2 to 100000."},
  };
  for (const auto& row : rows) {
    clearLog();
    EXPECT_EQ(-1, runAlone(row.first, "EUR/USD")) << row.first;
    const std::string log = logText();
    EXPECT_NE(std::string::npos, log.find(std::string("Tse execute error in [t]. ") + row.second))
        << row.first << "\n" << log;
    EXPECT_EQ(log.find("failed"), log.rfind("failed")) << row.first << "\n" << log;
  }
}

}  // namespace
