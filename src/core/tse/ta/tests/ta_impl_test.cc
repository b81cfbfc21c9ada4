// The indicator service over bars: rows per bar, parameters from the definition, the price
// kinds, the failure rules and the result readers.
#include "core/tse/ta/ta_impl.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <functional>
#include <set>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "common/config_file.h"
#include "core/records/tbl_ta_data.h"
#include "core/tse/ta/tests/ta_test_support.h"
#include "ta_libc.h"

namespace {

// Each run builds a fresh definition and a fresh CTaImpl over the same 100 generated bars. Both
// are kept in members, so a test can inspect the rows, rerun on the same service, or change the
// definition after run returns.
class TaImplTest : public ::testing::Test {
 protected:
  // Loads the kind table and the price-kind texts once for the whole suite. The name lookups for
  // kinds, patterns and price kinds in these tests depend on both.
  static void SetUpTestSuite() {
    CTa::loadTaKbnInfo();
    CTblPriceBar::loadPriceKbnText();
  }

  // Runs a definition over the bars; the service is kept for the checks.
  int run(const std::string& name, const std::vector<std::pair<std::string, std::string>>& params,
          const std::string& priceKbn = "Ask") {
    // m_def is replaced first and the service is rebuilt right after, so the new service reads the
    // new definition.
    m_def = makeDefinition(name, params);
    m_impl.reset(new CTaImpl(m_log.logger(), m_def.get()));
    // "Ask" by default: kinds over open, high, low and close take the ask side of each bar.
    return m_impl->calTaData(m_bars.list(), priceKbn);
  }

  // Positions that hold a row.
  std::vector<size_t> filled() const {
    // Position i is bar i. A null entry marks a bar that has no row, either before the kind's
    // lookback or beyond its output count.
    std::vector<size_t> out;
    for (size_t i = 0; i < m_impl->m_vecTaData.size(); ++i) {
      if (m_impl->m_vecTaData[i] != nullptr) out.push_back(i);
    }
    return out;
  }

  // 100 bars. Tests below rely on this size in their 100u checks, in the endIdx 99 of direct
  // calls, and in the 100 - lookback counts.
  Bars m_bars{100};
  // Captures what the service logs, so tests can compare exact "[ERROR] ..." lines and check when
  // nothing was logged.
  LogCapture m_log{"ta_impl"};
  std::unique_ptr<CTag> m_def;
  std::unique_ptr<CTaImpl> m_impl;
};

// With period 14 the library's RSI lookback is 14, so bars 0 to 13 have no row and 100 - 14 = 86
// bars hold values. The parameter text is the kind name joined to its period by "-".
TEST_F(TaImplTest, RsiOverAskBarsFillsRowsFromTheLookbackOn) {
  ASSERT_EQ(0, run("RSI", {{"timeperiod", "14"}}));
  ASSERT_EQ(100u, m_impl->m_vecTaData.size());
  EXPECT_EQ(86, m_impl->getIndicatorCount());
  EXPECT_EQ("RSI-14", m_impl->m_sTaParamText);
  for (size_t i = 0; i < 100; ++i) {
    CTblTaData* row = m_impl->m_vecTaData[i];
    if (i < 14) {
      EXPECT_EQ(nullptr, row) << i;
      continue;
    }
    ASSERT_NE(nullptr, row) << i;
    EXPECT_EQ(CTa::RSI, row->getTaKbn());
    EXPECT_EQ(CTa::TA_CS_KBN_NONE, row->getTaCSKbn());
    EXPECT_EQ("EUR/USD", row->getInstrument());
    EXPECT_EQ("m5", row->getPeriod());
    // Bars are 300 seconds apart, so the row for bar i starts at kFirstBar + 300 * i. For example,
    // bar 14 starts at kFirstBar + 4200.
    EXPECT_EQ(Bars::kFirstBar + 300L * static_cast<long>(i), row->getStartDate());
  }

  // The values are the library's RSI over the ask closes.
  std::vector<double> close = m_bars.prices(CTblPriceBar::PK_ASK_CLOSE);
  std::vector<double> expected(100);
  int beg = 0, nb = 0;
  // The direct call is wrapped in Initialize and Shutdown of the library's process-wide state.
  TA_Initialize();
  ASSERT_EQ(TA_SUCCESS, TA_RSI(0, 99, close.data(), 14, &beg, &nb, expected.data()));
  TA_Shutdown();
  ASSERT_EQ(14, beg);
  // Output k of the direct call belongs to bar beg + k, so the first RSI value is compared with
  // the row at bar 14.
  for (int k = 0; k < nb; ++k) EXPECT_EQ(expected[k], m_impl->m_vecTaData[beg + k]->getReal1());
}

// A failed rerun on the same service keeps the earlier row objects and count, yet still rewrites
// the parameter text from the new, failing parameters.
TEST_F(TaImplTest, MissingTimePeriodFailsAndKeepsTheEarlierRows) {
  ASSERT_EQ(0, run("RSI", {{"timeperiod", "14"}}));
  const std::vector<CTblTaData*> before = m_impl->m_vecTaData;
  // The definition loses its period: 0 replaces the default and the library refuses it.
  for (CTag* child : m_def->m_vecChildTag) delete child;
  m_def->m_vecChildTag.clear();
  EXPECT_EQ(-1, m_impl->calTaData(m_bars.list(), "Ask"));
  const std::string line = "TA_RSI failed: timeperiod 0 is outside 2 to 100000.";
  // Exactly one error line is logged. failure() returns the same text without the "[ERROR] "
  // prefix.
  EXPECT_EQ(std::vector<std::string>{"[ERROR] " + line}, m_log.messages());
  EXPECT_EQ(line, m_impl->failure());
  // The vectors are compared as pointers, so the same row objects must survive the failed run, not
  // just equal values.
  EXPECT_EQ(before, m_impl->m_vecTaData);
  EXPECT_EQ(86, m_impl->getIndicatorCount());
  // The text holds the 0 period even though the run was refused.
  EXPECT_EQ("RSI-0", m_impl->m_sTaParamText);
}

// The series of one price side, as the library's direct calls take them.
struct Series {
  // The four series of one price side, aligned with the bars by index.
  std::vector<double> open, high, low, close;
  // endIdx for direct library calls: 99 for 100 bars.
  int last() const { return static_cast<int>(close.size()) - 1; }
};

// What a direct library call gave.
struct Out {
  // Every buffer is sized n and zero-filled, so any kind can write up to n outputs. Outputs a kind
  // does not write stay 0.
  explicit Out(size_t n) : r1(n), r2(n), r3(n), integer(n) {}
  int beg = 0;
  int nb = 0;
  std::vector<double> r1, r2, r3;
  std::vector<int> integer;
};

// One definition and the direct call that must give the same values.
struct KindCase {
  const char* name;  // the definition's name attribute
  std::vector<std::pair<std::string, std::string>> params;
  CTa::TaKbn kind;
  std::function<int(const Series&, Out&)> reference;  // null: no values (HT_QUADRA)
};

// Runs a candlestick pattern through its direct function.
using PatternFn = TA_RetCode (*)(int, int, const double[], const double[], const double[],
                                 const double[], int*, int*, int[]);
// Adapts any candlestick function of this shared signature into a reference call. The call reads
// all four series and writes the pattern result into the integer output.
std::function<int(const Series&, Out&)> pattern(PatternFn fn) {
  return [fn](const Series& s, Out& o) {
    return fn(0, s.last(), s.open.data(), s.high.data(), s.low.data(), s.close.data(), &o.beg,
              &o.nb, o.integer.data());
  };
}

// Built once on first use. The test that reads this table requires the set of covered kinds to
// equal kTaKbnCount, so every kind in the enum needs a case here. Several definitions carry
// parameters their kind ignores, and the reference call shows which of them the service must
// actually pass on.
const std::vector<KindCase>& kindCases() {
  static const std::vector<KindCase> cases = {
      {"MINUS_DM", {{"timeperiod", "9"}}, CTa::MINUS_DM,
       [](const Series& s, Out& o) {
         // Directional movement reads only high and low. Its period 9 is taken from the
         // definition.
         return TA_MINUS_DM(0, s.last(), s.high.data(), s.low.data(), 9, &o.beg, &o.nb,
                         o.r1.data());
       }},
      {"MINUS_DI", {{"timeperiod", "10"}}, CTa::MINUS_DI,
       [](const Series& s, Out& o) {
         return TA_MINUS_DI(0, s.last(), s.high.data(), s.low.data(), s.close.data(), 10, &o.beg,
                            &o.nb, o.r1.data());
       }},
      {"PLUS_DM", {{"timeperiod", "11"}}, CTa::PLUS_DM,
       [](const Series& s, Out& o) {
         return TA_PLUS_DM(0, s.last(), s.high.data(), s.low.data(), 11, &o.beg, &o.nb,
                         o.r1.data());
       }},
      {"PLUS_DI", {{"timeperiod", "12"}}, CTa::PLUS_DI,
       [](const Series& s, Out& o) {
         return TA_PLUS_DI(0, s.last(), s.high.data(), s.low.data(), s.close.data(), 12, &o.beg,
                           &o.nb, o.r1.data());
       }},
      {"DX", {{"timeperiod", "8"}}, CTa::DX,
       [](const Series& s, Out& o) {
         return TA_DX(0, s.last(), s.high.data(), s.low.data(), s.close.data(), 8, &o.beg, &o.nb,
                      o.r1.data());
       }},
      {"ADX", {{"timeperiod", "7"}}, CTa::ADX,
       [](const Series& s, Out& o) {
         return TA_ADX(0, s.last(), s.high.data(), s.low.data(), s.close.data(), 7, &o.beg, &o.nb,
                       o.r1.data());
       }},
      {"ADXR", {{"timeperiod", "6"}}, CTa::ADXR,
       [](const Series& s, Out& o) {
         return TA_ADXR(0, s.last(), s.high.data(), s.low.data(), s.close.data(), 6, &o.beg, &o.nb,
                        o.r1.data());
       }},
      {"cdl-doji", {{"name", "CDLDOJI"}}, CTa::CS, pattern(&TA_CDLDOJI)},
      {"cdl-engulfing", {{"name", "CDLENGULFING"}}, CTa::CS, pattern(&TA_CDLENGULFING)},
      {"cdl-spinningtop", {{"name", "CDLSPINNINGTOP"}}, CTa::CS, pattern(&TA_CDLSPINNINGTOP)},
      {"cdl-hikkakemod", {{"name", "CDLHIKKAKEMOD"}}, CTa::CS, pattern(&TA_CDLHIKKAKEMOD)},
      {"cdl-highwave", {{"name", "CDLHIGHWAVE"}}, CTa::CS, pattern(&TA_CDLHIGHWAVE)},
      {"EMA", {{"timeperiod", "10"}}, CTa::EMA,
       [](const Series& s, Out& o) {
         // EMA, SMA and WMA all go through TA_MA with the matching type. Their definitions carry
         // no matype element, so the kind alone fixes the average.
         return TA_MA(0, s.last(), s.close.data(), 10, TA_MAType_EMA, &o.beg, &o.nb, o.r1.data());
       }},
      {"SMA", {{"timeperiod", "11"}}, CTa::SMA,
       [](const Series& s, Out& o) {
         return TA_MA(0, s.last(), s.close.data(), 11, TA_MAType_SMA, &o.beg, &o.nb, o.r1.data());
       }},
      {"WMA", {{"timeperiod", "12"}}, CTa::WMA,
       [](const Series& s, Out& o) {
         return TA_MA(0, s.last(), s.close.data(), 12, TA_MAType_WMA, &o.beg, &o.nb, o.r1.data());
       }},
      {"MACD",
       {{"fastperiod", "8"}, {"slowperiod", "21"}, {"signalperiod", "5"},
        {"fastmatype", "TA_MAType_SMA"}},
       CTa::MACD,
       [](const Series& s, Out& o) {
         // TA_MACD takes no MA types, so the definition's fastmatype has no effect on the values,
         // and the reference passes periods 8, 21 and 5 only.
         return TA_MACD(0, s.last(), s.close.data(), 8, 21, 5, &o.beg, &o.nb, o.r1.data(),
                        o.r2.data(), o.r3.data());
       }},
      {"MACD_FIX", {{"fastperiod", "8"}, {"slowperiod", "21"}, {"signalperiod", "6"}},
       CTa::MACD_FIX,
       [](const Series& s, Out& o) {
         // TA_MACDFIX takes only the signal period. The fast 8 and slow 21 in the definition must
         // not reach the calculation.
         return TA_MACDFIX(0, s.last(), s.close.data(), 6, &o.beg, &o.nb, o.r1.data(),
                           o.r2.data(), o.r3.data());
       }},
      {"MACD_EXT",
       {{"fastperiod", "7"}, {"fastmatype", "TA_MAType_SMA"}, {"slowperiod", "19"},
        {"slowmatype", "TA_MAType_WMA"}, {"signalperiod", "4"}, {"signalmatype", "TA_MAType_DEMA"}},
       CTa::MACD_EXT,
       [](const Series& s, Out& o) {
         // MACD_EXT passes each period with its own MA type, in the library's order fast, slow,
         // signal.
         return TA_MACDEXT(0, s.last(), s.close.data(), 7, TA_MAType_SMA, 19, TA_MAType_WMA, 4,
                           TA_MAType_DEMA, &o.beg, &o.nb, o.r1.data(), o.r2.data(), o.r3.data());
       }},
      {"RSI", {{"timeperiod", "9"}}, CTa::RSI,
       [](const Series& s, Out& o) {
         return TA_RSI(0, s.last(), s.close.data(), 9, &o.beg, &o.nb, o.r1.data());
       }},
      {"CMO", {{"timeperiod", "10"}}, CTa::CMO,
       [](const Series& s, Out& o) {
         return TA_CMO(0, s.last(), s.close.data(), 10, &o.beg, &o.nb, o.r1.data());
       }},
      {"SAR", {{"acceleration", "0.03"}, {"maximum", "0.25"}}, CTa::SAR,
       [](const Series& s, Out& o) {
         // Acceleration 0.03 and maximum 0.25 are read from the definition's text as doubles.
         return TA_SAR(0, s.last(), s.high.data(), s.low.data(), 0.03, 0.25, &o.beg, &o.nb,
                       o.r1.data());
       }},
      {"STOCH",
       {{"timeperiod", "9"}, {"fastkperiod", "7"}, {"fastdperiod", "2"}, {"slowkperiod", "4"},
        {"slowdperiod", "2"}, {"fastdmatype", "TA_MAType_TEMA"}, {"slowkmatype", "TA_MAType_SMA"},
        {"slowdmatype", "TA_MAType_WMA"}},
       CTa::STOCH,
       [](const Series& s, Out& o) {
         // Of the eight STOCH parameters, the reference uses fastk 7, slowk 4 with SMA and slowd 2
         // with WMA. Timeperiod 9, fastdperiod and fastdmatype do not take part.
         return TA_STOCH(0, s.last(), s.high.data(), s.low.data(), s.close.data(), 7, 4,
                         TA_MAType_SMA, 2, TA_MAType_WMA, &o.beg, &o.nb, o.r1.data(), o.r2.data());
       }},
      {"STOCHF",
       {{"fastkperiod", "6"}, {"fastdperiod", "4"}, {"fastdmatype", "TA_MAType_SMA"},
        {"slowkperiod", "9"}, {"slowdperiod", "9"}},
       CTa::STOCHF,
       [](const Series& s, Out& o) {
         // STOCHF uses fastk 6, fastd 4 and SMA. The slow periods of 9 in the definition are
         // ignored.
         return TA_STOCHF(0, s.last(), s.high.data(), s.low.data(), s.close.data(), 6, 4,
                          TA_MAType_SMA, &o.beg, &o.nb, o.r1.data(), o.r2.data());
       }},
      // Over the high series, as stored figures were made.
      {"STOCHRSI",
       {{"timeperiod", "10"}, {"fastkperiod", "6"}, {"fastdperiod", "3"},
        {"fastdmatype", "TA_MAType_WMA"}, {"slowkperiod", "2"}, {"slowdperiod", "2"}},
       CTa::STOCHRSI,
       [](const Series& s, Out& o) {
         // Uses timeperiod 10, fastk 6, fastd 3 and WMA. The slow periods are ignored.
         return TA_STOCHRSI(0, s.last(), s.high.data(), 10, 6, 3, TA_MAType_WMA, &o.beg, &o.nb,
                            o.r1.data(), o.r2.data());
       }},
      {"HT_DCPERIOD", {}, CTa::HT_DCPERIOD,
       [](const Series& s, Out& o) {
         return TA_HT_DCPERIOD(0, s.last(), s.close.data(), &o.beg, &o.nb, o.r1.data());
       }},
      {"HT_DCPHASE", {}, CTa::HT_DCPHASE,
       [](const Series& s, Out& o) {
         return TA_HT_DCPHASE(0, s.last(), s.close.data(), &o.beg, &o.nb, o.r1.data());
       }},
      {"HT_PHASOR", {}, CTa::HT_PHASOR,
       [](const Series& s, Out& o) {
         // HT_PHASOR fills two reals, and HT_SINE below does the same.
         return TA_HT_PHASOR(0, s.last(), s.close.data(), &o.beg, &o.nb, o.r1.data(), o.r2.data());
       }},
      {"HT_QUADRA", {}, CTa::HT_QUADRA, nullptr},
      {"HT_SINE", {}, CTa::HT_SINE,
       [](const Series& s, Out& o) {
         return TA_HT_SINE(0, s.last(), s.close.data(), &o.beg, &o.nb, o.r1.data(), o.r2.data());
       }},
      {"HT_TRENDLINE", {}, CTa::HT_TRENDLINE,
       [](const Series& s, Out& o) {
         return TA_HT_TRENDLINE(0, s.last(), s.close.data(), &o.beg, &o.nb, o.r1.data());
       }},
      {"HT_TRENDMODE", {}, CTa::HT_TRENDMODE,
       [](const Series& s, Out& o) {
         // HT_TRENDMODE writes the integer output, not a real one.
         return TA_HT_TRENDMODE(0, s.last(), s.close.data(), &o.beg, &o.nb, o.integer.data());
       }},
      {"BBAND",
       {{"timeperiod", "12"}, {"nbdevup", "1.5"}, {"nbdevdn", "2.5"}, {"matype", "TA_MAType_SMA"}},
       CTa::BBAND,
       [](const Series& s, Out& o) {
         // Upper deviation 1.5 and lower deviation 2.5 are kept apart, and the three bands land in
         // r1, r2 and r3.
         return TA_BBANDS(0, s.last(), s.close.data(), 12, 1.5, 2.5, TA_MAType_SMA, &o.beg, &o.nb,
                          o.r1.data(), o.r2.data(), o.r3.data());
       }},
      {"MIN", {{"timeperiod", "6"}}, CTa::MIN,
       [](const Series& s, Out& o) {
         return TA_MIN(0, s.last(), s.close.data(), 6, &o.beg, &o.nb, o.r1.data());
       }},
      {"MAX", {{"timeperiod", "7"}}, CTa::MAX,
       [](const Series& s, Out& o) {
         return TA_MAX(0, s.last(), s.close.data(), 7, &o.beg, &o.nb, o.r1.data());
       }},
      {"MOM", {{"timeperiod", "5"}}, CTa::MOM,
       [](const Series& s, Out& o) {
         return TA_MOM(0, s.last(), s.close.data(), 5, &o.beg, &o.nb, o.r1.data());
       }},
      {"ROC", {{"timeperiod", "6"}}, CTa::ROC,
       [](const Series& s, Out& o) {
         return TA_ROC(0, s.last(), s.close.data(), 6, &o.beg, &o.nb, o.r1.data());
       }},
      {"ROCP", {{"timeperiod", "7"}}, CTa::ROCP,
       [](const Series& s, Out& o) {
         return TA_ROCP(0, s.last(), s.close.data(), 7, &o.beg, &o.nb, o.r1.data());
       }},
      {"ROCR", {{"timeperiod", "8"}}, CTa::ROCR,
       [](const Series& s, Out& o) {
         return TA_ROCR(0, s.last(), s.close.data(), 8, &o.beg, &o.nb, o.r1.data());
       }},
      {"APO", {{"fastperiod", "5"}, {"slowperiod", "13"}, {"matype", "TA_MAType_SMA"}}, CTa::APO,
       [](const Series& s, Out& o) {
         return TA_APO(0, s.last(), s.close.data(), 5, 13, TA_MAType_SMA, &o.beg, &o.nb,
                       o.r1.data());
       }},
      {"PPO", {{"fastperiod", "6"}, {"slowperiod", "15"}, {"matype", "TA_MAType_WMA"}}, CTa::PPO,
       [](const Series& s, Out& o) {
         return TA_PPO(0, s.last(), s.close.data(), 6, 15, TA_MAType_WMA, &o.beg, &o.nb,
                       o.r1.data());
       }},
      // "nbdev" is the deviation count; "nbdevup" does not count here.
      {"STDDEV", {{"timeperiod", "9"}, {"nbdevup", "3.0"}, {"nbdev", "1.7"}}, CTa::STDDEV,
       [](const Series& s, Out& o) {
         // The reference takes 1.7 from nbdev and never uses the 3.0 given as nbdevup.
         return TA_STDDEV(0, s.last(), s.close.data(), 9, 1.7, &o.beg, &o.nb, o.r1.data());
       }},
      {"ATR", {{"timeperiod", "9"}}, CTa::ATR,
       [](const Series& s, Out& o) {
         return TA_ATR(0, s.last(), s.high.data(), s.low.data(), s.close.data(), 9, &o.beg, &o.nb,
                       o.r1.data());
       }},
      {"TRANGE", {{"timeperiod", "5"}}, CTa::TRANGE,
       [](const Series& s, Out& o) {
         // TRANGE takes no period, so the timeperiod 5 in its definition is ignored.
         return TA_TRANGE(0, s.last(), s.high.data(), s.low.data(), s.close.data(), &o.beg, &o.nb,
                          o.r1.data());
       }},
  };
  // Returned by reference to the same static table on every call.
  return cases;
}

// For each side and each kind, the service's rows are compared bar by bar with a direct library
// call over that side's series, and then the four vector readers are checked against the rows.
TEST_F(TaImplTest, EveryKindMatchesTheLibraryOverItsSeriesAndParameters) {
  std::set<int> kinds;
  for (const char* side : {"Ask", "Bid"}) {
    const bool ask = std::string(side) == "Ask";
    // Order follows Series' members: open, high, low, close.
    Series series{m_bars.prices(ask ? CTblPriceBar::PK_ASK_OPEN : CTblPriceBar::PK_BID_OPEN),
                  m_bars.prices(ask ? CTblPriceBar::PK_ASK_HIGH : CTblPriceBar::PK_BID_HIGH),
                  m_bars.prices(ask ? CTblPriceBar::PK_ASK_LOW : CTblPriceBar::PK_BID_LOW),
                  m_bars.prices(ask ? CTblPriceBar::PK_ASK_CLOSE : CTblPriceBar::PK_BID_CLOSE)};
    for (const KindCase& c : kindCases()) {
      SCOPED_TRACE(std::string(c.name) + " " + side);
      kinds.insert(c.kind);
      // run replaces the fixture's definition and service, so rows below belong to this case only.
      ASSERT_EQ(0, run(c.name, c.params, side));
      const std::vector<CTblTaData*>& rows = m_impl->m_vecTaData;
      ASSERT_EQ(100u, rows.size());

      Out expected(100);
      if (c.reference) {
        // HT_QUADRA has no reference, so expected keeps beg 0, nb 0 and all-zero buffers, and
        // every bar must be without a row.
        TA_Initialize();
        ASSERT_EQ(TA_SUCCESS, c.reference(series, expected));
        TA_Shutdown();
      }
      // A kind with a reference must give at least one output. With no reference the bound is -1,
      // so nb 0 passes.
      ASSERT_GT(expected.nb, c.reference ? 0 : -1);
      EXPECT_EQ(expected.nb, m_impl->getIndicatorCount());
      for (int i = 0; i < 100; ++i) {
        // k is the output index for bar i. For example, RSI with period 9 has beg 9, so bar 9 is k
        // 0 and bars 0 to 8 get negative k and must hold no row.
        const int k = i - expected.beg;
        CTblTaData* row = rows[i];
        if (k < 0 || k >= expected.nb) {
          EXPECT_EQ(nullptr, row) << i;
          continue;
        }
        ASSERT_NE(nullptr, row) << i;
        ASSERT_EQ(c.kind, row->getTaKbn());
        // Outputs the kind does not fill stay 0 in the row.
        CTblTaData mask(c.kind);
        // The mask is a row of the same kind fed all four expected outputs. Whatever setTaData
        // keeps or drops for that kind applies to both sides of the comparison.
        mask.setTaData(expected.r1[k], expected.r2[k], expected.r3[k], expected.integer[k]);
        EXPECT_EQ(mask.getReal1(), row->getReal1()) << i;
        EXPECT_EQ(mask.getReal2(), row->getReal2()) << i;
        EXPECT_EQ(mask.getReal3(), row->getReal3()) << i;
        EXPECT_EQ(mask.getInteger(), row->getInteger()) << i;
      }
      // The vector readers give what the rows hold, 0 where there is no row.
      const std::pair<const char*, std::function<double(const CTblTaData&)>> outputs[] = {
          {"real1", [](const CTblTaData& r) { return r.getReal1(); }},
          {"real2", [](const CTblTaData& r) { return r.getReal2(); }},
          {"real3", [](const CTblTaData& r) { return r.getReal3(); }},
          {"integer", [](const CTblTaData& r) { return static_cast<double>(r.getInteger()); }}};
      for (const auto& output : outputs) {
        // Starts with 7 entries of 9.0. The size and zero checks then show that the reader
        // replaces the vector, neither appending nor leaving stale values.
        std::vector<double> values(7, 9.0);
        m_impl->getTaData(output.first, values);
        ASSERT_EQ(100u, values.size()) << output.first;
        for (int i = 0; i < 100; ++i) {
          EXPECT_EQ(rows[i] != nullptr ? output.second(*rows[i]) : 0.0, values[i])
              << output.first << " " << i;
        }
      }
    }
  }
  // The set collects kinds across both sides and every case, so duplicates count once. Its size
  // must match the enum's count.
  EXPECT_EQ(static_cast<size_t>(CTa::kTaKbnCount), kinds.size());
}

// Six hand-made bars whose results can be worked out by hand check the service's arithmetic
// without a library reference.
TEST(TaImplHandValues, SmaMinMaxMomAndTrueRangeOverSixBars) {
  CTa::loadTaKbnInfo();
  // Starts with no bars. Each add below appends one bar, 60 seconds after the previous one.
  Bars bars(0);
  const double ohlc[6][4] = {{10, 12, 9, 11},  {11, 14, 10, 13}, {13, 13.5, 11, 12},
                             {12, 15, 12, 14}, {14, 16, 13, 15}, {15, 15.5, 10, 11}};
  for (int i = 0; i < 6; ++i) {
    bars.add(Bars::kFirstBar + 60L * i, ohlc[i][0], ohlc[i][1], ohlc[i][2], ohlc[i][3], 0.5);
  }
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> params;
    std::vector<double> values;  // 0 stands for "no row"
    int first;                   // first position with a row
  };
  // Closes are 11, 13, 12, 14, 15, 11. SMA 3 at bar 2 is (11+13+12)/3 = 12, and at bar 4 it is
  // 41/3. MOM 2 at bar 5 is 11 - 14 = -3. TRANGE at bar 1 is max(14-10, |14-11|, |10-11|) = 4, and
  // at bar 5 it is max(5.5, |15.5-15|, |10-15|) = 5.5.
  const Case cases[] = {
      {"SMA", {{"timeperiod", "3"}}, {12, 13, 41.0 / 3, 40.0 / 3}, 2},
      {"MIN", {{"timeperiod", "3"}}, {11, 12, 12, 11}, 2},
      {"MAX", {{"timeperiod", "3"}}, {13, 14, 15, 15}, 2},
      {"MOM", {{"timeperiod", "2"}}, {1, 1, 3, -3}, 2},
      {"TRANGE", {}, {4, 2.5, 3, 3, 5.5}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<CTag> def = makeDefinition(c.name, c.params);
    CTaImpl impl(nullptr, def.get());
    ASSERT_EQ(0, impl.calTaData(bars.list(), "Ask"));
    // The row count equals the listed values: 6 bars minus lookback 2 gives 4 rows, and TRANGE,
    // with lookback 1, gives 5.
    ASSERT_EQ(static_cast<int>(c.values.size()), impl.getIndicatorCount());
    for (int i = 0; i < c.first; ++i) EXPECT_EQ(nullptr, impl.m_vecTaData[i]);
    for (size_t k = 0; k < c.values.size(); ++k) {
      ASSERT_NE(nullptr, impl.m_vecTaData[c.first + k]);
      EXPECT_NEAR(c.values[k], impl.m_vecTaData[c.first + k]->getReal1(), 1e-12) << k;
    }
  }
}

// The library sums the lookbacks of its inner averages; where an inner one would be -1 for a
// period the outer function accepts, its values land early and it reads before its buffer.
TEST_F(TaImplTest, SignalPeriodsBelowTwoAreRefusedBeforeTheLibraryRuns) {
  struct Case {
    const char* name;
    const char* signal;
    int bars;
  };
  // The 2-bar cases are refused with the same message as the 100-bar ones, so the signal check
  // does not depend on how many bars there are. Zero and negative signals are refused the same
  // way.
  const Case refused[] = {{"MACD", "1", 100}, {"MACD_FIX", "1", 100}, {"MACD", "1", 2},
                          {"MACD_FIX", "1", 2}, {"MACD", "0", 100}, {"MACD_FIX", "-5", 100}};
  for (const Case& c : refused) {
    SCOPED_TRACE(std::string(c.name) + " signal " + c.signal + " over " +
                 std::to_string(c.bars));
    LogCapture log("ta_impl_signal");
    Bars bars(c.bars);
    std::unique_ptr<CTag> def = makeDefinition(
        c.name, {{"fastperiod", "12"}, {"slowperiod", "26"}, {"signalperiod", c.signal}});
    CTaImpl impl(log.logger(), def.get());
    EXPECT_EQ(-1, impl.calTaData(bars.list(), "Ask"));
    // Refused on a new service before any row vector is filled.
    EXPECT_TRUE(impl.m_vecTaData.empty());
    // The message names the integer atoi gives for the text, so "-5" reads as -5 and "0" as 0.
    const std::string line = "TA_" + std::string(c.name) + " failed: signalperiod " +
                             std::to_string(std::atoi(c.signal)) + " is below 2.";
    EXPECT_EQ(std::vector<std::string>{"[ERROR] " + line}, log.messages());
    EXPECT_EQ(line, impl.failure());
  }

  // The lowest periods each kind accepts otherwise: rows start at the library's own lookback.
  struct Lowest {
    const char* name;
    std::vector<std::pair<std::string, std::string>> params;
    std::function<int()> lookback;
  };
  // The smallest settings each kind must still accept: signal 2 for MACD and MACD_FIX, signal 1
  // for MACD_EXT, which the refusal above does not cover, and period 1 wherever the kind allows
  // it. The expected lookbacks are computed with EMA types.
  const Lowest lowest[] = {
      {"MACD", {{"fastperiod", "2"}, {"slowperiod", "3"}, {"signalperiod", "2"}},
       [] { return TA_MACD_Lookback(2, 3, 2); }},
      {"MACD_FIX", {{"signalperiod", "2"}}, [] { return TA_MACDFIX_Lookback(2); }},
      {"MACD_EXT", {{"fastperiod", "2"}, {"slowperiod", "2"}, {"signalperiod", "1"}},
       [] {
         return TA_MACDEXT_Lookback(2, TA_MAType_EMA, 2, TA_MAType_EMA, 1, TA_MAType_EMA);
       }},
      {"STOCH", {{"fastkperiod", "1"}, {"slowkperiod", "1"}, {"slowdperiod", "1"}},
       [] { return TA_STOCH_Lookback(1, 1, TA_MAType_EMA, 1, TA_MAType_EMA); }},
      {"STOCHF", {{"fastkperiod", "1"}, {"fastdperiod", "1"}},
       [] { return TA_STOCHF_Lookback(1, 1, TA_MAType_EMA); }},
      {"STOCHRSI", {{"timeperiod", "2"}, {"fastkperiod", "1"}, {"fastdperiod", "1"}},
       [] { return TA_STOCHRSI_Lookback(2, 1, 1, TA_MAType_EMA); }},
      {"APO", {{"fastperiod", "2"}, {"slowperiod", "2"}},
       [] { return TA_APO_Lookback(2, 2, TA_MAType_EMA); }},
      {"BBAND", {{"timeperiod", "2"}, {"nbdevup", "1"}, {"nbdevdn", "1"}},
       [] { return TA_BBANDS_Lookback(2, 1, 1, TA_MAType_EMA); }},
      {"ADXR", {{"timeperiod", "2"}}, [] { return TA_ADXR_Lookback(2); }},
      {"MINUS_DI", {{"timeperiod", "1"}}, [] { return TA_MINUS_DI_Lookback(1); }},
      {"PLUS_DM", {{"timeperiod", "1"}}, [] { return TA_PLUS_DM_Lookback(1); }},
      {"ROC", {{"timeperiod", "1"}}, [] { return TA_ROC_Lookback(1); }},
      {"ATR", {{"timeperiod", "1"}}, [] { return TA_ATR_Lookback(1); }},
  };
  for (const Lowest& c : lowest) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(0, run(c.name, c.params));
    // The first bar with a row equals the library's lookback, and 100 - lookback rows mean the
    // rows run to the last bar with no gaps.
    const int first = c.lookback();
    ASSERT_GE(first, 0);
    ASSERT_FALSE(filled().empty());
    EXPECT_EQ(static_cast<size_t>(first), filled().front());
    EXPECT_EQ(100u - first, filled().size());
  }
}

TEST_F(TaImplTest, PriceKindsFeedTheSeries) {
  // A price-kind name feeds the single series: the ask medians.
  ASSERT_EQ(0, run("RSI", {{"timeperiod", "14"}}, "AskMedian"));
  std::vector<double> median = m_bars.prices(CTblPriceBar::PK_ASK_MEDIAN);
  std::vector<double> high = m_bars.prices(CTblPriceBar::PK_ASK_HIGH);
  std::vector<double> low = m_bars.prices(CTblPriceBar::PK_ASK_LOW);
  EXPECT_DOUBLE_EQ((high[3] + low[3]) / 2, median[3]);
  Out expected(100);
  TA_Initialize();
  ASSERT_EQ(TA_SUCCESS, TA_RSI(0, 99, median.data(), 14, &expected.beg, &expected.nb,
                               expected.r1.data()));
  TA_Shutdown();
  ASSERT_EQ(expected.nb, m_impl->getIndicatorCount());
  for (int k = 0; k < expected.nb; ++k) {
    EXPECT_EQ(expected.r1[k], m_impl->m_vecTaData[expected.beg + k]->getReal1());
  }

  // A single-series kind names the price kind it was given and those it takes.
  const std::string kinds =
      " is not Ask, Bid or one of AskClose, AskHigh, AskLow, AskOpen, BidClose, BidHigh, BidLow, "
      "BidOpen, AskDrop, AskMedian, AskTypical, AskWeighted, BidDrop, BidMedian, BidTypical, "
      "BidWeighted.";
  struct Case {
    const char* name;
    const char* priceKbn;
    int rc;
    std::string failure;  // the whole failure text; "" where it is not checked
  };
  // Names must match exactly, case included, and the empty name is refused. Single-series kinds
  // take any listed kind, while kinds over open, high, low and close take only "Ask" or "Bid".
  const Case cases[] = {
      {"RSI", "Nothing", -1, "TA_RSI failed: price kind Nothing" + kinds},
      {"RSI", "askclose", -1, "TA_RSI failed: price kind askclose" + kinds},  // names are exact
      {"RSI", "ask", -1, "TA_RSI failed: price kind ask" + kinds},
      {"SMA", "", -1, "TA_SMA failed: price kind " + kinds},
      {"RSI", "BidTypical", 0, ""},
      // Kinds over open, high, low or close need "Ask" or "Bid", not zeros.
      {"ADX", "Nothing", -1, "TA_ADX failed: price kind Nothing is not Ask or Bid."},
      {"ADX", "AskClose", -1, ""}, {"SAR", "BidHigh", -1, ""},
      {"STOCH", "AskMedian", -1, ""}, {"ATR", "", -1, ""}, {"TRANGE", "BidClose", -1, ""},
      {"ADX", "Bid", 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + c.priceKbn);
    // One parameter set serves every kind in the table, and each kind reads only what it needs.
    EXPECT_EQ(c.rc, run(c.name, {{"timeperiod", "14"}, {"acceleration", "0.02"},
                                 {"maximum", "0.2"}, {"fastkperiod", "5"}, {"slowkperiod", "3"},
                                 {"slowdperiod", "3"}},
                        c.priceKbn));
    if (!c.failure.empty()) {
      EXPECT_EQ(c.failure, m_impl->failure());
    }
  }
  // A candlestick given a single price kind is refused without rows. Because the log is checked
  // empty only after this point, none of the price-kind refusals above logged anything either.
  std::unique_ptr<CTag> cdl = makeDefinition("cdl", {{"name", "CDLDOJI"}});
  CTaImpl impl(m_log.logger(), cdl.get());
  EXPECT_EQ(-1, impl.calTaData(m_bars.list(), "AskClose"));
  EXPECT_TRUE(impl.m_vecTaData.empty());
  EXPECT_TRUE(m_log.messages().empty());
}

// Each vector reader gives one entry per bar, with 0 where there is no row. Output names are case
// sensitive, and "REAL1" gives all zeros. RSI fills only real1, so real2 and the integer output
// are all zeros.
TEST_F(TaImplTest, ResultReaders) {
  ASSERT_EQ(0, run("RSI", {{"timeperiod", "14"}}));
  std::vector<double> real1, real2, integer, other;
  m_impl->getTaData("real1", real1);
  m_impl->getTaData("real2", real2);
  m_impl->getTaData("integer", integer);
  m_impl->getTaData("REAL1", other);
  ASSERT_EQ(100u, real1.size());
  EXPECT_EQ(std::vector<double>(100, 0.0), real2);
  EXPECT_EQ(std::vector<double>(100, 0.0), integer);
  EXPECT_EQ(std::vector<double>(100, 0.0), other);
  EXPECT_EQ(0.0, real1[13]);
  EXPECT_EQ(m_impl->m_vecTaData[14]->getReal1(), real1[14]);
  EXPECT_EQ(m_impl->m_vecTaData[99]->getReal1(), real1[99]);
  // The single-value form returns the last bar's value, here bar 99.
  EXPECT_EQ(real1[99], m_impl->getTaData("real1"));
  EXPECT_EQ(0.0, m_impl->getTaData("real3"));

  std::vector<long> dates;
  // startdate fills a long vector, with 0 for bars without a row.
  m_impl->getTaData("startdate", dates);
  ASSERT_EQ(100u, dates.size());
  EXPECT_EQ(0, dates[13]);
  EXPECT_EQ(Bars::kFirstBar + 300L * 14, dates[14]);
  // A vector that held something is replaced whole, whatever its size.
  for (size_t held : {0, 3, 300}) {
    std::vector<double> reusedReal(held, 9.0), reusedOther(held, 9.0);
    std::vector<long> reusedDates(held, 9);
    m_impl->getTaData("real1", reusedReal);
    m_impl->getTaData("real2", reusedOther);
    m_impl->getTaData("startdate", reusedDates);
    EXPECT_EQ(real1, reusedReal);
    EXPECT_EQ(real2, reusedOther);
    EXPECT_EQ(dates, reusedDates);
  }
  // A name of the wrong type leaves the vector untouched: startdatetxt does not fill longs, and
  // startdate does not fill strings.
  std::vector<long> untouchedLong = {7};
  m_impl->getTaData("startdatetxt", untouchedLong);
  EXPECT_EQ(std::vector<long>{7}, untouchedLong);

  std::vector<std::string> texts;
  m_impl->getTaData("startdatetxt", texts);
  ASSERT_EQ(100u, texts.size());
  // No row gives an empty text.
  EXPECT_EQ("", texts[0]);
  EXPECT_EQ("2023/11/14 23:25:00", texts[14]);  // kFirstBar + 14 bars, UTC
  std::vector<std::string> untouchedText = {"x"};
  m_impl->getTaData("startdate", untouchedText);
  EXPECT_EQ(std::vector<std::string>{"x"}, untouchedText);

  // Without rows every vector form leaves its vector alone; the value form gives 0.
  CTaImpl empty;
  std::vector<double> keepDouble = {1.5};
  std::vector<long> keepLong = {3};
  std::vector<std::string> keepText = {"y"};
  empty.getTaData("real1", keepDouble);
  empty.getTaData("startdate", keepLong);
  empty.getTaData("startdatetxt", keepText);
  EXPECT_EQ(std::vector<double>{1.5}, keepDouble);
  EXPECT_EQ(std::vector<long>{3}, keepLong);
  EXPECT_EQ(std::vector<std::string>{"y"}, keepText);
  EXPECT_EQ(0.0, empty.getTaData("real1"));
  EXPECT_EQ(0, empty.getIndicatorCount());
  EXPECT_EQ("", empty.m_sTaParamText);
  EXPECT_EQ(nullptr, empty.getTaTag());
}

// HT_QUADRA reports success but writes no row at all. The parameter text is the bare name because
// the kind takes no parameters.
TEST_F(TaImplTest, HtQuadraSucceedsWithNullRows) {
  ASSERT_EQ(0, run("HT_QUADRA", {}));
  EXPECT_EQ(0, m_impl->getIndicatorCount());
  EXPECT_EQ(std::vector<CTblTaData*>(100, nullptr), m_impl->m_vecTaData);
  EXPECT_EQ("HT_QUADRA", m_impl->m_sTaParamText);
}

// A definition with a "name" child is a candlestick whatever the definition itself is called. The
// text is "CS-" followed by the pattern, and each row holds kind CS with the pattern kind.
TEST_F(TaImplTest, CandlestickDefinitionsAndRefusedRequests) {
  ASSERT_EQ(0, run("mydoji", {{"name", "CDLDOJI"}}));
  EXPECT_EQ("CS-CDLDOJI", m_impl->m_sTaParamText);
  ASSERT_FALSE(filled().empty());
  EXPECT_EQ(CTa::CDLDOJI, m_impl->m_vecTaData[filled().front()]->getTaCSKbn());
  EXPECT_EQ(CTa::CS, m_impl->m_vecTaData[filled().front()]->getTaKbn());
  const std::vector<CTblTaData*> rows = m_impl->m_vecTaData;

  // Refused before a calculator is built: the earlier rows stay, the parameter text empties.
  EXPECT_EQ(-1, m_impl->calTaData(m_bars.list(), CTa::CS, CTa::TA_CS_KBN_NONE, "Ask"));
  EXPECT_EQ("", m_impl->m_sTaParamText);
  EXPECT_EQ(rows, m_impl->m_vecTaData);
  // Set to "kept" before the unknown-pattern calls. Those calls check only the return value and
  // keep the rows unchanged.
  m_impl->m_sTaParamText = "kept";
  for (int pattern : {61, 1000, -2}) {
    EXPECT_EQ(-1, m_impl->calTaData(m_bars.list(), CTa::CS, static_cast<CTa::TaCSKbn>(pattern),
                                    "Ask"));
  }
  // Kind numbers outside the table are refused, and each refusal empties the parameter text.
  for (int kind : {39, -1, 500}) {
    m_impl->m_sTaParamText = "kept";
    EXPECT_EQ(-1, m_impl->calTaData(m_bars.list(), static_cast<CTa::TaKbn>(kind),
                                    CTa::TA_CS_KBN_NONE, "Ask"));
    EXPECT_EQ("", m_impl->m_sTaParamText);
  }
  EXPECT_EQ(rows, m_impl->m_vecTaData);
  // By name: CS with an empty or unknown pattern, or an unknown kind name, is refused. The rows
  // stay and nothing is logged.
  EXPECT_EQ(-1, m_impl->calTaData(m_bars.list(), "CS", "", "Ask"));
  EXPECT_EQ(-1, m_impl->calTaData(m_bars.list(), "CS", "CDLNOTHING", "Ask"));
  EXPECT_EQ(-1, m_impl->calTaData(m_bars.list(), "NOTHING", "CDLDOJI", "Ask"));
  EXPECT_EQ(rows, m_impl->m_vecTaData);
  EXPECT_TRUE(m_log.messages().empty());

  // By names: a kind, and the candlestick kind with its pattern.
  EXPECT_EQ(0, m_impl->calTaData(m_bars.list(), "CS", "CDLENGULFING", "Ask"));
  EXPECT_EQ("CS-CDLENGULFING", m_impl->m_sTaParamText);
  // For a kind other than CS the pattern name is ignored, and TRANGE runs on the bid side.
  EXPECT_EQ(0, m_impl->calTaData(m_bars.list(), "TRANGE", "CDLDOJI", "Bid"));
  EXPECT_EQ(CTa::TRANGE, m_impl->m_vecTaData.back()->getTaKbn());
  // The definition has no "timeperiod": CMO gets 0, which the library refuses.
  EXPECT_EQ(-1, m_impl->calTaData(m_bars.list(), "CMO", "", "Bid"));
  // The text records the period of 0 even though the run failed.
  EXPECT_EQ("CMO-0", m_impl->m_sTaParamText);
  EXPECT_EQ(std::vector<std::string>{"[ERROR] TA_CMO failed: timeperiod 0 is outside 2 to 100000."},
            m_log.messages());

  // A definition named "CS" carries no pattern; one whose pattern is unknown names none.
  EXPECT_EQ(-1, run("CS", {{"name", "CDLDOJI"}}));
  // Both an unknown pattern and a definition without children are refused. The final run leaves
  // the fresh service with no rows.
  EXPECT_EQ(-1, run("mine", {{"name", "CDLNOTHING"}}));
  EXPECT_EQ(-1, run("mine", {}));
  EXPECT_TRUE(m_impl->m_vecTaData.empty());
}

TEST_F(TaImplTest, ParametersAreReadFromTheDefinition) {
  // Integers are read in base 10 from the leading digits after spaces: "12abc" gives 12, " 7"
  // gives 7, "0x10" gives 0 and "010" gives 10. Doubles accept an exponent, so "0.5e-1" gives
  // 0.05, and "x" gives 0. A missing element gives 0, or "" for an MA type.
  m_def = makeDefinition("any", {{"timeperiod", "12abc"}, {"fastperiod", " 7"},
                                 {"slowperiod", "0x10"}, {"signalperiod", "010"},
                                 {"fastkperiod", "-3"}, {"acceleration", "0.5e-1"},
                                 {"maximum", "x"}, {"nbdevup", "1.25"}, {"nbdev", "3"},
                                 {"matype", "TA_MAType_KAMA"}});
  // Found anywhere below the definition, the first in document order.
  CTag* group = new CTag("group");
  // The nested slowdperiod sits under a group element and is still found, because the search
  // covers every depth below the definition.
  group->m_pParent = m_def.get();
  m_def->addChildTag(group);
  CTag* nested = new CTag("slowdperiod");
  nested->m_sValue = "21";
  nested->m_pParent = group;
  group->addChildTag(nested);
  // The definition's name "any" is not a kind, yet construction still reads every parameter.
  CTaImpl impl(nullptr, m_def.get());
  EXPECT_EQ(m_def.get(), impl.getTaTag());
  EXPECT_EQ(12, impl.getTimePeriod());
  EXPECT_EQ(7, impl.getFastPeriod());
  EXPECT_EQ(0, impl.getSlowPeriod());  // base 10 only
  EXPECT_EQ(10, impl.getSignalPeriod());
  EXPECT_EQ(-3, impl.getFastKPeriod());
  EXPECT_EQ(0, impl.getFastDPeriod());
  EXPECT_EQ(0, impl.getSlowKPeriod());
  EXPECT_EQ(21, impl.getSlowDPeriod());
  EXPECT_DOUBLE_EQ(0.05, impl.getAcceleration());
  // A text that is not a number, "x", gives 0.
  EXPECT_EQ(0.0, impl.getMaximum());
  EXPECT_EQ(1.25, impl.getInNbDevUp());
  // nbdevdn is absent here, and nbdev is read as its own value apart from nbdevup.
  EXPECT_EQ(0.0, impl.getInNbDevDn());
  EXPECT_EQ(3.0, impl.getInNbDev());
  EXPECT_EQ("TA_MAType_KAMA", impl.getMAType());
  EXPECT_EQ("", impl.getFastMAType());
  EXPECT_EQ("", impl.getSlowMAType());
  EXPECT_EQ("", impl.getSignalMAType());
  EXPECT_EQ("", impl.getFastDMAType());
  EXPECT_EQ("", impl.getSlowKMAType());
  EXPECT_EQ("", impl.getSlowDMAType());
}

TEST_F(TaImplTest, ArgumentTextsStandForTheChildrenTheDefinitionStaysAsItIs) {
  // Argument texts handed to the constructor stand in for the children's values by position. The
  // definition must come out unchanged, which the t_toString comparisons check.
  m_def = makeDefinition("BBAND", {{"timeperiod", "5"}, {"nbdevup", "1"}, {"nbdevdn", "1"},
                                   {"real", "real1"}, {"matype", "TA_MAType_SMA"}});
  // A null child is not counted, and a nested element keeps its own text.
  m_def->m_vecChildTag.insert(m_def->m_vecChildTag.begin() + 1, nullptr);
  CTag* nested = new CTag("middle");
  nested->m_sValue = "real2";
  nested->m_pParent = m_def->m_vecChildTag[4];
  m_def->m_vecChildTag[4]->addChildTag(nested);
  const std::string before = m_def->t_toString();

  // The same calculation over a definition that holds the texts itself.
  const std::vector<std::string> texts = {"9", "2.5", "1.5", "real3", "TA_MAType_EMA", "extra"};
  std::unique_ptr<CTag> holding = makeDefinition(
      "BBAND", {{"timeperiod", "9"}, {"nbdevup", "2.5"}, {"nbdevdn", "1.5"}, {"real", "real3"},
                {"matype", "TA_MAType_EMA"}});
  CTaImpl expected(nullptr, holding.get());
  ASSERT_EQ(0, expected.calTaData(m_bars.list(), "Ask"));

  CTaImpl impl(nullptr, m_def.get(), texts);
  ASSERT_EQ(0, impl.calTaData(m_bars.list(), "Ask"));
  EXPECT_EQ(expected.m_sTaParamText, impl.m_sTaParamText);
  // Doubles appear in the text with six decimals, such as 2.500000, while integers and MA type
  // names appear as given.
  EXPECT_EQ("BBAND-9-2.500000-1.500000-TA_MAType_EMA", impl.m_sTaParamText);
  for (const char* output : {"real1", "real2", "real3"}) {
    std::vector<double> want, got;
    expected.getTaData(output, want);
    impl.getTaData(output, got);
    EXPECT_EQ(want, got) << output;
  }
  EXPECT_EQ(9, impl.getTimePeriod());
  EXPECT_EQ("TA_MAType_EMA", impl.getMAType());

  // Elements are the definition's own, with the texts as computed.
  std::string text;
  // findElement returns the definition's own element but reports the text as computed, real3
  // rather than real1.
  EXPECT_EQ(m_def->m_vecChildTag[4], impl.findElement("real", text));
  EXPECT_EQ("real3", text);
  EXPECT_EQ(nested, impl.findElement("middle", text));
  EXPECT_EQ("real2", text);
  // The root element matches its own name "def" and has empty text.
  EXPECT_EQ(m_def.get(), impl.findElement("def", text));
  EXPECT_EQ("", text);
  text = "kept";
  // A miss returns nullptr and leaves the caller's text as it was.
  EXPECT_EQ(nullptr, impl.findElement("nope", text));
  EXPECT_EQ("kept", text);
  EXPECT_EQ(before, m_def->t_toString());
  EXPECT_EQ("5", m_def->getTagByName("timeperiod")->m_sValue);

  // The definition as computed: a copy with the texts, made once, and the definition untouched.
  CTag* computed = impl.getTaTag();
  ASSERT_NE(nullptr, computed);
  EXPECT_NE(m_def.get(), computed);
  EXPECT_EQ(computed, impl.getTaTag());
  EXPECT_EQ(nullptr, computed->m_pParent);
  EXPECT_EQ("BBAND", computed->getTagAttr("name", ""));
  ASSERT_EQ(5u, computed->m_vecChildTag.size());
  const char* values[] = {"9", "2.5", "1.5", "real3", "TA_MAType_EMA"};
  for (size_t k = 0; k < 5; ++k) EXPECT_EQ(values[k], computed->m_vecChildTag[k]->m_sValue);
  EXPECT_EQ("real2", computed->getTagByName("middle")->m_sValue);
  // The copy keeps the nesting: middle's parent is the copied real element.
  EXPECT_EQ(computed->m_vecChildTag[3], computed->getTagByName("middle")->m_pParent);
  EXPECT_EQ(before, m_def->t_toString());

  // Texts equal to the children's own, or fewer of them: the definition itself.
  CTaImpl same(nullptr, m_def.get(), {"5", "1"});
  // {"5", "1"} matches timeperiod and nbdevup as they stand, so no copy is made.
  EXPECT_EQ(m_def.get(), same.getTaTag());
  EXPECT_EQ(5, same.getTimePeriod());
  CTaImpl none(nullptr, m_def.get(), {});
  EXPECT_EQ(m_def.get(), none.getTaTag());
  // With no definition there is no tag and no element, and the calculation fails.
  CTaImpl noDefinition(nullptr, nullptr, {"1"});
  EXPECT_EQ(nullptr, noDefinition.getTaTag());
  EXPECT_EQ(nullptr, noDefinition.findElement("real", text));
  EXPECT_EQ(-1, noDefinition.calTaData(m_bars.list(), "Ask"));
}

TEST_F(TaImplTest, HugePeriodsAreClampedNotWrapped) {
  // 2^32 + 14 would wrap into 14, a valid period; the library reads INT_MIN as "its default".
  struct Case {
    const char* text;
    int value;
  };
  // Values beyond int are clamped, not wrapped. INT_MIN itself becomes -INT_MAX, as do all values
  // below it.
  const Case cases[] = {{"4294967310", INT_MAX},
                        {"1000000000000", INT_MAX},
                        {"-4294967310", -INT_MAX},
                        {"-2147483648", -INT_MAX},
                        {"99999999999999999999999", INT_MAX}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(-1, run("RSI", {{"timeperiod", c.text}}));
    EXPECT_EQ(c.value, m_impl->getTimePeriod());
  }
  // Each refusal names the clamped value (a single repeat is logged as the line again).
  const std::string above = "[ERROR] TA_RSI failed: timeperiod 2147483647 is outside 2 to 100000.";
  const std::string below = "[ERROR] TA_RSI failed: timeperiod -2147483647 is outside 2 to 100000.";
  // One line per case in case order: the three values clamped up log "above", and the two clamped
  // down log "below".
  EXPECT_EQ((std::vector<std::string>{above, above, below, below, above}), m_log.messages());
}

TEST(TaImplLoad, DefinitionsComeFromTheConfiguredMasterFirstOneWins) {
  ScratchDir base("ta_impl_config");
  std::filesystem::create_directories(base.file("mst"));
  auto write = [&](const std::string& name, const std::string& text) {
    std::ofstream(base.file(name), std::ios::binary | std::ios::trunc) << text;
  };
  // The configuration points the master folder at ./mst/ with ta.xml as the indicator file. The
  // other master files are written only so that init succeeds.
  write("Brennic.ini",
        "<config><tradetool api=\"order2plugin\"/><mst path=\"./mst/\">"
        "<instrument>instrument.xml</instrument><rate>rate.xml</rate><ta>ta.xml</ta>"
        "<implparam>implparam.xml</implparam></mst></config>");
  write("mst/instrument.xml",
        "<instruments><instrument target=\"1\">EUR/USD</instrument></instruments>");
  write("mst/rate.xml", "<rate><period><p target=\"1\">m5</p></period></rate>");
  write("mst/implparam.xml", "<implparams><implparam isimpl=\"0\"/></implparams>");
  // Four ind elements: RSI twice, with 9 and then 30, one named fastrsi, and one with no name
  // attribute.
  write("mst/ta.xml",
        "<ta><ind name=\"RSI\"><timeperiod>9</timeperiod></ind>"
        "<ind name=\"fastrsi\"><timeperiod>5</timeperiod></ind>"
        "<ind name=\"RSI\"><timeperiod>30</timeperiod></ind>"
        "<ind><timeperiod>3</timeperiod></ind></ta>");
  CConfigFile config(base.dir().c_str());
  std::string err;
  ASSERT_EQ(0, config.init("Brennic.ini", err, "", false)) << err;

  // The map is static and shared by all services, so it is cleared before the load and again at
  // the end of the test.
  CTaImpl::m_mapTaFunTag.clear();
  CTaImpl::loadTaFunInfo(&config);
  // Three entries from four elements: the second RSI does not replace the first.
  ASSERT_EQ(3u, CTaImpl::m_mapTaFunTag.size());
  EXPECT_EQ(9, CTaImpl(nullptr, CTaImpl::m_mapTaFunTag.at("RSI")).getTimePeriod());
  EXPECT_EQ(5, CTaImpl(nullptr, CTaImpl::m_mapTaFunTag.at("fastrsi")).getTimePeriod());
  // An ind element without a name attribute is registered under the empty key.
  EXPECT_EQ(3, CTaImpl(nullptr, CTaImpl::m_mapTaFunTag.at("")).getTimePeriod());

  // Loading again keeps the first registrations; no configuration registers nothing.
  CTag* first = CTaImpl::m_mapTaFunTag.at("RSI");
  CTaImpl::loadTaFunInfo(&config);
  // A null configuration registers nothing and leaves the map as it was.
  CTaImpl::loadTaFunInfo(nullptr);
  EXPECT_EQ(first, CTaImpl::m_mapTaFunTag.at("RSI"));
  EXPECT_EQ(3u, CTaImpl::m_mapTaFunTag.size());
  CTaImpl::m_mapTaFunTag.clear();
}

}  // namespace
