// Price-bar and indicator built-ins over a store with twelve H1 bars of EUR/USD, an unfinished
// H1 bar and two D1 bars: the bar log line, the push/pop pair, and the members of an indicator
// result, checked against the indicator service called directly on the same bars.
#include <cmath>
#include <memory>

#include "common/tag.h"
#include "core/records/tbl_price_bar.h"
#include "core/tse/ta/ta.h"
#include "core/tse/ta/ta_impl.h"
#include "core/tse/tests/tse_test_support.h"

namespace {

const long kFirst = 1700000000L;

// Pushes the type name of an object argument as a text, the empty text for anything else.
void typeOf(std::string&, std::vector<_dat>& args, CTseMeta* meta) {
  bool object = args.size() == 1 && args[0].kind == 1 && args[0].sym->symType == SYM_OBJECT;
  CTse::pushText(meta, object ? args[0].sym->typeName : std::string());
}

// A child element of a definition.
void child(CTag* def, const char* name, const char* io, const char* type, const char* text) {
  CTag* c = new CTag(name);
  if (io[0] != '\0') c->addTagAttr("io", io);
  if (type[0] != '\0') c->addTagAttr("type", type);
  c->m_sValue = text;
  c->m_pParent = def;
  def->addChildTag(c);
}

class TsePriceBarTest : public TseTest {
 protected:
  void SetUp() override {
    TseTest::SetUp();
    CTa::loadTaKbnInfo();
    CTblPriceBar::loadTimePeriod();
    CTblPriceBar::loadPriceKbnText();
    auto* bars = new std::vector<CTblPriceBar*>;
    for (int i = 0; i < 12; ++i) bars->push_back(bar("H1", kFirst + 3600L * i, 1.1 + 0.01 * std::sin(i)));
    store_->setPriceBar("EUR/USD", "H1", bars, true);
    store_->addMergePriceBar("EUR/USD", "H1", bar("H1", kFirst + 3600L * 12, 2.5), true);
    auto* days = new std::vector<CTblPriceBar*>{bar("D1", kFirst, 1.3), bar("D1", kFirst + 86400, 1.4)};
    store_->setPriceBar("EUR/USD", "D1", days, true);

    // An RSI whose definition also holds an output typed as times, an element without "io" and
    // one of another "io"; and one whose input element is named "count".
    rsi_.reset(new CTag("def"));
    rsi_->addTagAttr("name", "RSI");
    child(rsi_.get(), "timeperiod", "in", "", "3");
    child(rsi_.get(), "rsi", "out", "double[]", "real1");
    child(rsi_.get(), "odd", "out", "time_t[]", "real1");
    child(rsi_.get(), "plain", "", "", "x");
    child(rsi_.get(), "other", "both", "", "x");
    counted_.reset(new CTag("def"));
    counted_->addTagAttr("name", "RSI");
    child(counted_.get(), "timeperiod", "in", "", "3");
    child(counted_.get(), "count", "in", "", "9");
    child(counted_.get(), "rsi", "out", "double[]", "real1");
    CTaImpl::m_mapTaFunTag["T"] = rsi_.get();
    CTaImpl::m_mapTaFunTag["C"] = counted_.get();
    CTse::m_mapPredComFun["_TypeOf"] = typeOf;
  }
  void TearDown() override {
    CTse::m_mapPredComFun.erase("_TypeOf");
    CTaImpl::m_mapTaFunTag.erase("T");
    CTaImpl::m_mapTaFunTag.erase("C");
    TseTest::TearDown();
  }

  static CTblPriceBar* bar(const char* period, long start, double close) {
    auto* b = new CTblPriceBar();
    b->setInstrument("EUR/USD");
    b->setPeriod(period);
    b->setStartDate(start);
    b->setAskOpen(close - 0.001);
    b->setAskHigh(close + 0.002);
    b->setAskLow(close - 0.002);
    b->setAskClose(close);
    return b;
  }

  // Element i of the RSI's output over the stored H1 bars with the period, computed directly.
  double directRsi(const char* period, size_t i) {
    CTag copy(*rsi_);
    copy.getTagByName("timeperiod")->m_sValue = period;
    CTaImpl impl(&logger_, &copy);
    EXPECT_EQ(0, impl.calTaData(*store_->getPriceBar("EUR/USD", "H1", true), "AskClose"));
    std::vector<double> values;
    impl.getTaData("real1", values);
    return i < values.size() ? values[i] : std::nan("");
  }
  int directCount() {
    CTaImpl impl(&logger_, rsi_.get());
    EXPECT_EQ(0, impl.calTaData(*store_->getPriceBar("EUR/USD", "H1", true), "AskClose"));
    return impl.getIndicatorCount();
  }

  int run(const std::string& source) { return runAlone(source, "EUR/USD"); }

  std::unique_ptr<CTag> rsi_;
  std::unique_ptr<CTag> counted_;
};

struct BarCase {
  const char* source;
  double x;
};

TEST_F(TsePriceBarTest, BarsByPositionAndTime) {
  const double last = 1.1 + 0.01 * std::sin(11);
  const BarCase cases[] = {
      {"b = _GetPriceBarByPos(\"H1\", -1); x = b.askclose;", last},
      {"b = _GetPriceBarByPos(\"H1\", 11); x = b.askclose;", last},
      {"b = _GetPriceBarByPos(\"H1\", 12); x = b == 0;", 1},
      {"b = _GetPriceBarByPos(\"H1\", -2); x = b == 0;", 1},
      {"b = _GetPriceBarByPos(\"H1\", 0); x = b.askopen + b.bidclose;", 1.1 - 0.001},
      {"b = _GetPriceBarByPos(\"H9\", -1); x = b == 0;", 1},
      {"b = _GetPriceBarByTime(\"H1\", -1); x = b.askclose;", last},
      {"b = _GetPriceBarByTime(\"H1\", 1700039600); x = b.askhigh;", 1.1 + 0.01 * std::sin(11) + 0.002},
      {"b = _GetPriceBarByTime(\"H1\", 1700001800); x = b == 0;", 1},
      {"b = _GetPriceBarByTime(\"H1\", 1700043200); x = b == 0;", 1},
      {"p = _GetPriceArray(\"H1\", \"AskLow\"); x = p.count + p.first;", 12 + 1.1 - 0.002},
      {"p = _GetPriceArray(\"H1\", \"Nope\"); x = p.count;", 0},
      {"p = _GetPriceArray(\"H9\", \"AskLow\"); x = p == 0;", 1},
      {"x = _GetOpenPriceOnDay();", 1.4},
      {"x = _GetBarCount(\"D1\") + _GetBarCount(\"H4\");", 2},
      // The unfinished bar joins the list for the computation and leaves it again; a pop
      // without an unfinished bar of the key takes nothing.
      {"_PushUnPriceBar(\"EUR/USD\", \"H1\"); b = _GetPriceBarByPos(\"H1\", -1); "
       "x = _GetBarCount(\"H1\") * 10 + b.askclose; _PopUnPriceBar(\"EUR/USD\", \"H1\"); "
       "_PopUnPriceBar(\"EUR/USD\", \"D1\"); _PushUnPriceBar(\"EUR/USD\", \"D1\");",
       13 * 10 + 2.5},
      {"_PushUnPriceBar(\"USD/JPY\", \"H1\"); _PopUnPriceBar(\"USD/JPY\", \"H1\"); x = _GetBarCount(\"H1\");", 12},
  };
  for (const BarCase& c : cases) {
    ASSERT_EQ(0, run(c.source)) << c.source << "\n" << logText();
    EXPECT_NEAR(c.x, num("t", "x"), 1e-9) << c.source;
    ASSERT_EQ(12u, store_->getPriceBar("EUR/USD", "H1", true)->size()) << c.source;
    ASSERT_EQ(2u, store_->getPriceBar("EUR/USD", "D1", true)->size()) << c.source;
  }
}

// Every member of a bar object, over a bar whose prices all differ.
TEST_F(TsePriceBarTest, BarMembers) {
  CTblPriceBar* b = bar("H4", kFirst, 1.20);
  b->setBidOpen(1.09);
  b->setBidHigh(1.13);
  b->setBidLow(1.05);
  b->setBidClose(1.11);
  store_->setPriceBar("EUR/USD", "H4", new std::vector<CTblPriceBar*>{b}, true);
  const std::pair<const char*, double> members[] = {
      {"askclose", 1.20},
      {"askhigh", 1.202},
      {"asklow", 1.198},
      {"askopen", 1.199},
      {"askmedian", (1.202 + 1.198) / 2},
      {"asktypical", (1.202 + 1.198 + 1.20) / 3},
      {"askweighted", (1.202 + 1.198 + 2 * 1.20) / 4},
      {"bidclose", 1.11},
      {"bidhigh", 1.13},
      {"bidlow", 1.05},
      {"bidopen", 1.09},
      {"bidmedian", (1.13 + 1.05) / 2},
      {"bidtypical", (1.13 + 1.05 + 1.11) / 3},
      {"bidweighted", (1.13 + 1.05 + 2 * 1.11) / 4},
  };
  for (const auto& m : members) {
    std::string source = std::string("b = _GetPriceBarByPos(\"H4\", 0); x = b.") + m.first + ";";
    ASSERT_EQ(0, run(source)) << source << "\n" << logText();
    EXPECT_NEAR(m.second, num("t", "x"), 1e-12) << source;
  }
  clearLog();
  EXPECT_EQ(-1, run("b = _GetPriceBarByPos(\"H4\", 0); x = b.AskClose;"));
  EXPECT_NE(std::string::npos, logText().find("b has no member AskClose.")) << logText();
}

TEST_F(TsePriceBarTest, OutPriceBarLogsOneLineWithEveryBar) {
  clearLog();
  ASSERT_EQ(0, run("_OutPriceBar(\"EUR/USD\", \"D1\"); _OutPriceBar(\"EUR/USD\", \"H9\"); "
                   "_OutPriceBar(\"\", \"D1\");"));
  std::vector<CTblPriceBar*>* days = store_->getPriceBar("EUR/USD", "D1", true);
  std::string expected = "[PriceBar] EUR/USD D1 count:2\n" + (*days)[0]->toString(CDate::UTC) + "\n" +
                         (*days)[1]->toString(CDate::UTC);
  std::string log = logText();
  EXPECT_NE(std::string::npos, log.find(expected)) << log;
  EXPECT_EQ(log.find("[PriceBar]"), log.rfind("[PriceBar]")) << log;
}

TEST_F(TsePriceBarTest, IndicatorResultMembers) {
  const char kCall[] = "r = _taT(\"H1\", \"AskClose\"); ";
  const BarCase cases[] = {
      // Input elements are handed out as the definition's element.
      {"x = _TypeOf(r.timeperiod) == \"CTag\";", 1},
      {"v = r.rsi; x = v.count;", 12},
      {"v = r.rsi; x = v[11];", directRsi("3", 11)},
      // An output is a list of numbers whatever its "type" says.
      {"x = _TypeOf(r.odd) == \"double[]\";", 1},
      {"v = r.odd; w = r.rsi; x = v[11] == w[11];", 1},
      {"x = r.plain + r.other + r.def;", 0},
      {"x = r.count;", static_cast<double>(directCount())},
      {"s = r.startdatetxt; x = (_TypeOf(r.startdatetxt) == \"string[]\") + s.count;", 13},
      {"t = r.startdate; x = (_TypeOf(r.startdate) == \"time_t[]\") + t[11] - 1700039600;", 1},
      {"t = r.startdate; x = t.count;", -1},  // no members of its own
      {"x = r.nope;", -1},
  };
  for (const BarCase& c : cases) {
    std::string source = kCall + std::string(c.source);
    clearLog();
    if (c.x == -1) {
      EXPECT_EQ(-1, run(source)) << source;
      continue;
    }
    ASSERT_EQ(0, run(source)) << source << "\n" << logText();
    EXPECT_NEAR(c.x, num("t", "x"), 1e-9) << source;
  }
  EXPECT_NE(std::string::npos, logText().find("r has no member nope.")) << logText();
  // A definition element named "count" comes before the member "count".
  ASSERT_EQ(0, run("r = _taC(\"H1\", \"AskClose\"); x = _TypeOf(r.count) == \"CTag\";")) << logText();
  EXPECT_EQ(1, num("t", "x"));
}

TEST_F(TsePriceBarTest, IndicatorParametersReplaceACopy) {
  const double five = directRsi("5", 11);
  ASSERT_NE(directRsi("3", 11), five);
  ASSERT_EQ(0, run("r = _taT(\"H1\", \"AskClose\", 5); v = r.rsi; x = v[11];")) << logText();
  EXPECT_NEAR(five, num("t", "x"), 1e-12);
  EXPECT_EQ("3", rsi_->getTagByName("timeperiod")->m_sValue);
  // A number argument is converted to its text.
  ASSERT_EQ(0, run("p = 5; r = _taT(\"H1\", \"AskClose\", p); v = r.rsi; x = v[11];")) << logText();
  EXPECT_NEAR(five, num("t", "x"), 1e-12);
  // An argument that replaces an output's text names the series that output reads (none: a row
  // of zeros); the other output keeps its own.
  ASSERT_EQ(0, run("r = _taT(\"H1\", \"AskClose\", 5, \"nothing\"); v = r.rsi; w = r.odd; "
                   "x = v[11]; y = w[11]; z = _TypeOf(r.timeperiod) == \"CTag\";"))
      << logText();
  EXPECT_EQ(0, num("t", "x"));
  EXPECT_NEAR(five, num("t", "y"), 1e-12);
  EXPECT_EQ(1, num("t", "z"));
  // Without a list nothing is computed: the result has no rows.
  ASSERT_EQ(0, run("r = _taT(\"H9\", \"AskClose\"); v = r.rsi; x = v.count + r.count;")) << logText();
  EXPECT_EQ(0, num("t", "x"));
  const std::pair<const char*, const char*> errors[] = {
      {"r = _taT(\"H1\");", "T argument error."},
      {"r = _taT(1, \"AskClose\");", "T argument error."},
      {"r = _taNone(\"H1\", \"AskClose\");", "None is not exist."},
      {"r = _taT(\"H1\", \"Nope\");", "T execute error."},
  };
  for (const auto& e : errors) {
    clearLog();
    EXPECT_EQ(-1, run(e.first)) << e.first;
    EXPECT_NE(std::string::npos, logText().find(e.second)) << e.first << "\n" << logText();
  }
}

}  // namespace
