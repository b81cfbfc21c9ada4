// The calculator base and the calculators run directly: name services, defaults, parameter
// texts, the shared steps and their failures, unstable periods and the mended faults.
#include "core/tse/ta/ta.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/tse/ta/ta_adx.h"
#include "core/tse/ta/ta_atr.h"
#include "core/tse/ta/ta_bband.h"
#include "core/tse/ta/ta_candle_stick.h"
#include "core/tse/ta/ta_ht.h"
#include "core/tse/ta/ta_ma.h"
#include "core/tse/ta/ta_macd.h"
#include "core/tse/ta/ta_min_max.h"
#include "core/tse/ta/ta_mom.h"
#include "core/tse/ta/ta_po.h"
#include "core/tse/ta/ta_rsi.h"
#include "core/tse/ta/ta_sar.h"
#include "core/tse/ta/ta_stddev.h"
#include "core/tse/ta/ta_stoch.h"
#include "core/tse/ta/tests/ta_test_support.h"
#include "ta_libc.h"

namespace {

TEST(TaNames, LookupsBeforeAndAfterLoading) {
  // Both name tables are static and shared by every test in the process, so they are cleared first
  // to make the lookups below run against empty maps whatever ran earlier.
  CTa::m_mapTaKbn.clear();
  CTa::m_mapTaCSKbn.clear();
  EXPECT_EQ(CTa::TA_KBN_NONE, CTa::getTaKbn("RSI"));
  EXPECT_EQ(CTa::TA_CS_KBN_NONE, CTa::getTaCSKbn("CDLDOJI"));

  // Loading fills 39 indicator kinds and 61 candlestick patterns; the checks after it show that a
  // lookup needs the exact case, and that an empty name gives the NONE value.
  CTa::loadTaKbnInfo();
  EXPECT_EQ(39u, CTa::m_mapTaKbn.size());
  EXPECT_EQ(61u, CTa::m_mapTaCSKbn.size());
  EXPECT_EQ(CTa::RSI, CTa::getTaKbn("RSI"));
  EXPECT_EQ(14, CTa::getTaKbn("RSI"));
  EXPECT_EQ(CTa::TA_KBN_NONE, CTa::getTaKbn("rsi"));
  EXPECT_EQ(CTa::TA_KBN_NONE, CTa::getTaKbn(""));
  EXPECT_EQ(CTa::TRANGE, CTa::getTaKbn("TRANGE"));
  EXPECT_EQ(15, CTa::getTaCSKbn("CDLDOJI"));
  EXPECT_EQ(CTa::CDLHIKKAKEMOD, CTa::getTaCSKbn("CDLHIKKAKEMOD"));
  EXPECT_EQ(CTa::TA_CS_KBN_NONE, CTa::getTaCSKbn("cdldoji"));

  // An existing key keeps its value.
  CTa::m_mapTaKbn["RSI"] = CTa::CMO;
  CTa::loadTaKbnInfo();
  EXPECT_EQ(CTa::CMO, CTa::getTaKbn("RSI"));
  // The shared map gets RSI's loaded value back, so later tests that look up "RSI" are not handed
  // CMO.
  CTa::m_mapTaKbn["RSI"] = CTa::RSI;
}

// Each value is cast to both enum types and is also passed as a moving-average type, which tests
// the bounds of all three text tables at once. Kinds run 0..38, patterns 0..60 and MA types 0..8,
// so 39 gives an empty kind but still a pattern name, while 61, 100000 and any negative value give
// empty text everywhere.
TEST(TaNames, TextsOfValuesAndOutsideTheTables) {
  struct Case {
    int value;
    const char* kind;
    const char* pattern;
    const char* maType;
  };
  const Case cases[] = {
      {0, "MINUS_DM", "CDL2CROWS", "TA_MAType_SMA"},
      {1, "MINUS_DI", "CDL3BLACKCROWS", "TA_MAType_EMA"},
      {8, "EMA", "CDLADVANCEBLOCK", "TA_MAType_T3"},
      {38, "TRANGE", "CDLLONGLINE", ""},
      {60, "", "CDLXSIDEGAP3METHODS", ""},
      {-1, "", "", ""},
      {39, "", "CDLMARUBOZU", ""},
      {61, "", "", ""},
      {100000, "", "", ""},
      {-7, "", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    // The cast lets integers outside the enum's named values reach the text functions, which is
    // how their range checks are reached.
    EXPECT_EQ(c.kind, CTa::getTaKbnText(static_cast<CTa::TaKbn>(c.value)));
    EXPECT_EQ(c.pattern, CTa::getTaCSKbnText(static_cast<CTa::TaCSKbn>(c.value)));
    EXPECT_EQ(c.maType, CTa::getMATypeText(c.value));
  }
}

// Any name the table does not hold exactly, including an empty, unprefixed or lowercase one, maps
// to 1, the EMA value checked on the line after the SMA case.
TEST(TaNames, MovingAverageTypes) {
  EXPECT_EQ(0, CTa::getMAType("TA_MAType_SMA"));
  EXPECT_EQ(1, CTa::getMAType("TA_MAType_EMA"));
  EXPECT_EQ(8, CTa::getMAType("TA_MAType_T3"));
  EXPECT_EQ(TA_MAType_KAMA, CTa::getMAType("TA_MAType_KAMA"));
  EXPECT_EQ(1, CTa::getMAType(""));
  EXPECT_EQ(1, CTa::getMAType("SMA"));
  EXPECT_EQ(1, CTa::getMAType("ta_matype_sma"));
  // The text table carries a null entry just past its last type, at index kTaMATypeCount.
  EXPECT_EQ(nullptr, CTa::TaMATypeText[CTa::kTaMATypeCount]);
}

// Reads every parameter of a calculator.
std::vector<double> paramsOf(const CTa& ta) {
  return {static_cast<double>(ta.getUnstablePeriod()), static_cast<double>(ta.getInTimePeriod()),
          static_cast<double>(ta.getInFastPeriod()),   static_cast<double>(ta.getInSlowPeriod()),
          static_cast<double>(ta.getInSignalPeriod()), static_cast<double>(ta.getInFastKPeriod()),
          static_cast<double>(ta.getInFastDPeriod()),  static_cast<double>(ta.getInSlowKPeriod()),
          static_cast<double>(ta.getInSlowDPeriod()),  ta.getInAcceleration(),
          ta.getInMaximum(),                           ta.getInNbDevUp(),
          ta.getInNbDevDn()};
}

TEST(TaParams, FreshDefaultsAndReset) {
  const std::vector<double> defaults = {0, 14, 12, 26, 9, 5, 3, 4, 4, 0.02, 0.2, 2.0, 2.0};
  LogCapture log("ta_params");
  CTa plain;
  CTaRsi rsi(CTa::RSI, log.logger());
  CTaCandleStick cdl(CTa::CS, CTa::CDLDOJI, log.logger());
  // A bare base object, an RSI calculator and a candlestick calculator all start from the same
  // thirteen defaults, with begin index 0 and count 0 before any run.
  for (const CTa* ta : {static_cast<const CTa*>(&plain), static_cast<const CTa*>(&rsi),
                        static_cast<const CTa*>(&cdl)}) {
    EXPECT_EQ(defaults, paramsOf(*ta));
    EXPECT_EQ(0, ta->getOutBegIdx());
    EXPECT_EQ(0, ta->getOutNbElement());
  }
  EXPECT_EQ(CTa::TA_KBN_NONE, plain.getTaKbn());
  EXPECT_EQ(CTa::TA_CS_KBN_NONE, plain.getTaCSKbn());
  EXPECT_EQ(CTa::TA_CS_KBN_NONE, rsi.getTaCSKbn());
  // All seven MA types start as EMA: MACD with defaults shows the fast one.
  CTaMacd macd(CTa::MACD, nullptr);
  EXPECT_EQ("MACD-12-26-9-TA_MAType_EMA", macd.getParamText());

  CTaBBand band(CTa::BBAND, log.logger());
  band.setUnstablePeriod(3);
  band.setInTimePeriod(1);
  band.setInFastPeriod(2);
  band.setInSlowPeriod(3);
  band.setInSignalPeriod(4);
  band.setInFastKPeriod(5);
  band.setInFastDPeriod(6);
  band.setInSlowKPeriod(7);
  band.setInSlowDPeriod(8);
  band.setInAcceleration(0.5);
  band.setInMaximum(0.6);
  band.setInNbDevUp(0.7);
  band.setInNbDevDn(0.8);
  band.setInMAType(TA_MAType_T3);
  // Member-function pointers set the six other MA types to WMA. The BBAND text below shows only
  // the main MA type (T3), the time period and the two deviations, so none of these six appears in
  // it.
  for (auto set : {&CTa::setInFastMAType, &CTa::setInSlowMAType, &CTa::setInSignalMAType,
                   &CTa::setInFastDMAType, &CTa::setInSlowKMAType, &CTa::setInSlowDMAType}) {
    (band.*set)(TA_MAType_WMA);
  }
  // Each setter reaches its own getter: the values 1 to 8 and 0.5 to 0.8 come back in place, and a
  // swapped pair would show here.
  EXPECT_EQ((std::vector<double>{3, 1, 2, 3, 4, 5, 6, 7, 8, 0.5, 0.6, 0.7, 0.8}), paramsOf(band));
  EXPECT_EQ("BBAND-1-0.700000-0.800000-TA_MAType_T3", band.getParamText());
  // The reset puts all thirteen numbers back and returns the MA type to EMA, but it keeps the
  // kind, which stays BBAND.
  band.resetInParam();
  EXPECT_EQ(defaults, paramsOf(band));
  EXPECT_EQ("BBAND-14-2.000000-2.000000-TA_MAType_EMA", band.getParamText());
  EXPECT_EQ(CTa::BBAND, band.getTaKbn());
}

// A bare base object built with each kind chooses its text layout by kind group. Single-period
// kinds show only the time period. Candlesticks show the pattern name. The MACD kinds show fast,
// slow, signal and MA type. SAR shows two values to six decimals. The stochastics show four
// periods and one MA type, and the HT kinds show only their name. Unknown kinds give an empty
// string.
TEST(TaParams, ParameterTexts) {
  struct Case {
    int kind;
    int pattern;
    const char* text;
  };
  const Case cases[] = {
      {CTa::RSI, -1, "RSI-14"},
      {CTa::MINUS_DM, -1, "MINUS_DM-14"},
      {CTa::SMA, -1, "SMA-14"},
      {CTa::MAX, -1, "MAX-14"},
      {CTa::ROCR, -1, "ROCR-14"},
      {CTa::STDDEV, -1, "STDDEV-14"},  // no deviation shown
      {CTa::TRANGE, -1, "TRANGE-14"},  // the period shown although unused
      {CTa::ATR, -1, "ATR-14"},
      {CTa::CS, CTa::CDLDOJI, "CS-CDLDOJI"},
      {CTa::CS, -1, "CS-"},
      {CTa::CS, 61, "CS-"},
      {CTa::MACD, -1, "MACD-12-26-9-TA_MAType_EMA"},
      {CTa::MACD_FIX, -1, "MACD_FIX-12-26-9-TA_MAType_EMA"},
      {CTa::MACD_EXT, -1, "MACD_EXT-12-26-9-TA_MAType_EMA"},
      {CTa::SAR, -1, "SAR-0.020000-0.200000"},
      {CTa::STOCH, -1, "STOCH-5-3-4-4-TA_MAType_EMA"},
      {CTa::STOCHRSI, -1, "STOCHRSI-5-3-4-4-TA_MAType_EMA"},
      {CTa::BBAND, -1, "BBAND-14-2.000000-2.000000-TA_MAType_EMA"},
      {CTa::APO, -1, "APO-12-26-TA_MAType_EMA"},
      {CTa::PPO, -1, "PPO-12-26-TA_MAType_EMA"},
      {CTa::HT_DCPERIOD, -1, "HT_DCPERIOD"},
      {CTa::HT_TRENDMODE, -1, "HT_TRENDMODE"},
      {-1, -1, ""},
      {39, -1, ""},
      {-5, -1, ""},
  };
  for (const Case& c : cases) {
    // The base constructor takes kind, pattern and logger; a -1 pattern is passed for kinds that
    // are not candlesticks.
    CTa ta(static_cast<CTa::TaKbn>(c.kind), static_cast<CTa::TaCSKbn>(c.pattern), nullptr);
    EXPECT_EQ(c.text, ta.getParamText()) << c.kind;
  }
  CTaSar sar(CTa::SAR, nullptr);
  sar.setInAcceleration(0.035);
  // One third is printed with six decimals, as 0.333333, the same fixed format as the 0.020000
  // default.
  sar.setInMaximum(1.0 / 3);
  EXPECT_EQ("SAR-0.035000-0.333333", sar.getParamText());
  CTaStoch stoch(CTa::STOCHF, nullptr);
  stoch.setInFastKPeriod(9);
  stoch.setInFastDPeriod(8);
  stoch.setInSlowKPeriod(7);
  stoch.setInSlowDPeriod(6);
  stoch.setInFastDMAType(TA_MAType_SMA);
  stoch.setInSlowKMAType(TA_MAType_T3);
  // For STOCHF the text carries the fast D MA type (SMA) and not the slow K one (T3), although all
  // four periods appear.
  EXPECT_EQ("STOCHF-9-8-7-6-TA_MAType_SMA", stoch.getParamText());
}

// The fixture holds 80 bars and copies the four ask series out of them. m_bars is declared before
// the vectors, so it is already built when the initialisers read it; m_empty supplies the
// zero-length inputs.
class TaCalcTest : public ::testing::Test {
 protected:
  TaCalcTest()
      : m_open(m_bars.prices(CTblPriceBar::PK_ASK_OPEN)),
        m_high(m_bars.prices(CTblPriceBar::PK_ASK_HIGH)),
        m_low(m_bars.prices(CTblPriceBar::PK_ASK_LOW)),
        m_close(m_bars.prices(CTblPriceBar::PK_ASK_CLOSE)) {}

  // The library's doji pattern over the bars, computed directly, and the calculator's match.
  void expectLibraryDoji(const CTa& cdl) {
    // The output is sized for the whole range 0..79, and whatever lies past the count stays zero.
    // The vector comparison below therefore also requires the calculator's integer output to have
    // length 80, with zeros after its count.
    std::vector<int> doji(80);
    int beg = 0, nb = 0;
    // Initialising before the direct call and shutting down after it runs the pattern on the
    // library's default settings, the same state the calculator is expected to use.
    TA_Initialize();
    TA_CDLDOJI(0, 79, m_open.data(), m_high.data(), m_low.data(), m_close.data(), &beg, &nb,
               doji.data());
    TA_Shutdown();
    EXPECT_EQ(nb, cdl.getOutNbElement());
    EXPECT_EQ(beg, cdl.getOutBegIdx());
    EXPECT_EQ(doji, cdl.getOutInteger());
  }

  Bars m_bars{80};
  LogCapture m_log{"ta_calc"};
  std::vector<double> m_open, m_high, m_low, m_close;
  std::vector<double> m_empty;
};

TEST_F(TaCalcTest, BaseRunDoesNothing) {
  CTa ta(CTa::RSI, m_log.logger());
  // The base run returns success and produces no output; shifting that empty result afterwards
  // does not fail either.
  EXPECT_EQ(0, ta.doTa(&m_open, &m_high, &m_low, &m_close));
  EXPECT_EQ(0, ta.getOutNbElement());
  EXPECT_TRUE(ta.getOutReal1().empty());
  ta.shift();
}

TEST_F(TaCalcTest, EmptyOrShortSeries) {
  CTaRsi rsi(CTa::RSI, m_log.logger());
  // A missing close series fails with -1, and so does a set of null pointers; neither failure is
  // logged, which the check on the messages further down confirms.
  EXPECT_EQ(-1, rsi.doTa(&m_open, &m_high, &m_low, &m_empty));
  EXPECT_EQ(-1, rsi.doTa(nullptr, nullptr, nullptr, nullptr));
  CTaAdx adx(CTa::MINUS_DM, m_log.logger());
  // MINUS_DM reads no close but needs one.
  EXPECT_EQ(-1, adx.doTa(&m_empty, &m_high, &m_low, &m_empty));
  CTaAtr atr(CTa::TRANGE, m_log.logger());
  // With open and high both empty, TRANGE fails even though low and close are full.
  EXPECT_EQ(-1, atr.doTa(&m_empty, &m_empty, &m_low, &m_close));
  CTaCandleStick cdl(CTa::CS, CTa::CDLDOJI, m_log.logger());
  EXPECT_EQ(-1, cdl.doTa(&m_empty, &m_high, &m_low, &m_close));
  EXPECT_TRUE(m_log.messages().empty());

  // Shorter than the lookback: success without values.
  std::vector<double> few(m_close.begin(), m_close.begin() + 10);
  EXPECT_EQ(0, rsi.doTa(&m_open, &m_high, &m_low, &few));
  EXPECT_EQ(0, rsi.getOutNbElement());
  EXPECT_EQ(0, rsi.getOutBegIdx());
  EXPECT_EQ(std::vector<double>(10, 0.0), rsi.getOutReal1());
}

// HT_QUADRA returns success with count 0, and unlike the short RSI case every output, the integer
// one included, stays empty.
TEST_F(TaCalcTest, HtQuadraSucceedsWithNoValues) {
  CTaHt ht(CTa::HT_QUADRA, m_log.logger());
  ASSERT_EQ(0, ht.doTa(&m_open, &m_high, &m_low, &m_close));
  EXPECT_EQ(0, ht.getOutNbElement());
  EXPECT_TRUE(ht.getOutReal1().empty());
  EXPECT_TRUE(ht.getOutReal2().empty());
  EXPECT_TRUE(ht.getOutInteger().empty());
}

// A calculator given a kind that its class does not handle returns -1. The RSI, MOM and BBAND
// classes log nothing for this, while the directional class logs a line naming the kind it was
// given.
TEST_F(TaCalcTest, KindOutsideTheClassFails) {
  CTaRsi rsi(CTa::SMA, m_log.logger());
  EXPECT_EQ(-1, rsi.doTa(&m_open, &m_high, &m_low, &m_close));
  CTaMom mom(CTa::TA_KBN_NONE, m_log.logger());
  EXPECT_EQ(-1, mom.doTa(&m_close, 3));
  CTaBBand band(CTa::STDDEV, m_log.logger());
  EXPECT_EQ(-1, band.doTa(&m_open, &m_high, &m_low, &m_close));
  EXPECT_TRUE(m_log.messages().empty());
  // The directional family logs its failure line.
  CTaAdx adx(CTa::RSI, m_log.logger());
  EXPECT_EQ(-1, adx.doTa(&m_open, &m_high, &m_low, &m_close));
  EXPECT_EQ(std::vector<std::string>{"[ERROR] TA_RSI failed."}, m_log.messages());
}

// Each case passes one value that the run refuses: a zero period for RSI and WMA, slow MA type 12
// past the nine types, period 1 for BBAND, and a negative SAR acceleration. Each failure logs a
// line naming its kind.
TEST_F(TaCalcTest, LibraryRefusalsLogTheKindsLine) {
  struct Case {
    std::function<int(std::vector<double>*)> run;
    const char* line;
  };
  CLogger* logger = m_log.logger();
  const Case cases[] = {
      {[&](std::vector<double>* s) { return CTaRsi(CTa::RSI, logger).doTa(s, 0); },
       "[ERROR] TA_RSI failed."},
      {[&](std::vector<double>* s) { return CTaMa(CTa::WMA, logger).doTa(s, 0); },
       "[ERROR] TA_WMA failed."},
      {[&](std::vector<double>* s) {
         return CTaMacd(CTa::MACD_EXT, logger)
             .doTa(s, 12, 26, 9, TA_MAType_EMA, static_cast<TA_MAType>(12), TA_MAType_EMA);
       },
       "[ERROR] TA_MACD_EXT failed."},
      {[&](std::vector<double>* s) {
         return CTaBBand(CTa::BBAND, logger).doTa(s, 1, 2.0, 2.0, TA_MAType_SMA);
       },
       "[ERROR] TA_BBAND failed."},
      {[&](std::vector<double>* s) { return CTaSar(CTa::SAR, logger).doTa(s, s, -1.0, 0.2); },
       "[ERROR] TA_SAR failed."},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(-1, c.run(&m_close)) << c.line;
  }
  std::vector<std::string> lines;
  for (const Case& c : cases) lines.push_back(c.line);
  // The five lines differ, so each is logged in full and in order; none is folded into a repeat
  // count.
  EXPECT_EQ(lines, m_log.messages());
}

// Every calculator that reads several series compares their lengths and returns -1 when one of
// them is a value short, without logging. The same calculators succeed again at full length, so a
// failed run does not block the next one.
TEST_F(TaCalcTest, SeriesOfDifferentLengthsFail) {
  // One value short: never read past it.
  std::vector<double> shortLow(m_low.begin(), m_low.end() - 1);
  std::vector<double> shortClose(m_close.begin(), m_close.end() - 1);
  CTaAdx adx(CTa::ADX, m_log.logger());
  EXPECT_EQ(-1, adx.doTa(&m_high, &m_low, &shortClose, 14));
  CTaAdx minusDm(CTa::MINUS_DM, m_log.logger());
  EXPECT_EQ(-1, minusDm.doTa(&m_high, &shortLow, &m_close, 14));
  CTaSar sar(CTa::SAR, m_log.logger());
  EXPECT_EQ(-1, sar.doTa(&m_high, &shortLow, 0.02, 0.2));
  CTaStoch stoch(CTa::STOCH, m_log.logger());
  EXPECT_EQ(-1, stoch.doTa(&m_open, &m_high, &m_low, &shortClose));
  CTaAtr atr(CTa::ATR, m_log.logger());
  EXPECT_EQ(-1, atr.doTa(&m_open, &m_high, &shortLow, &m_close));
  CTaCandleStick cdl(CTa::CS, CTa::CDLENGULFING, m_log.logger());
  EXPECT_EQ(-1, cdl.doTa(&m_open, &m_high, &m_low, &shortClose));
  // A short open series fails as well, so the candlestick run compares the open series too, not
  // only the other three.
  EXPECT_EQ(-1, cdl.doTa(&shortLow, &m_high, &m_low, &m_close));
  EXPECT_TRUE(m_log.messages().empty());
  // The same series at full length succeed.
  EXPECT_EQ(0, adx.doTa(&m_high, &m_low, &m_close, 14));
  EXPECT_EQ(0, cdl.doTa(&m_open, &m_high, &m_low, &m_close));
}

TEST_F(TaCalcTest, CandlestickPatternOutsideTheTableIsRefused) {
  // The values -1, 61 and 4096 all lie outside the 61 patterns numbered 0 to 60.
  for (int pattern : {-1, 61, 4096}) {
    CTaCandleStick cdl(CTa::CS, static_cast<CTa::TaCSKbn>(pattern), m_log.logger());
    EXPECT_EQ(-1, cdl.doTa(&m_open, &m_high, &m_low, &m_close)) << pattern;
  }
  // Three refusals alike: logged once, then counted.
  EXPECT_EQ(std::vector<std::string>({"[ERROR] Can't get the function handle. ",
                                      "[ERROR] (last line repeated 2 times)"}),
            m_log.messages());
  // The typed run takes its pattern from its argument.
  CTaCandleStick cdl(CTa::CS, CTa::TA_CS_KBN_NONE, m_log.logger());
  // The pattern argument overrides the NONE pattern given at construction, and the result then
  // matches the library's own doji exactly.
  ASSERT_EQ(0, cdl.doTa(CTa::CDLDOJI, &m_open, &m_high, &m_low, &m_close));
  expectLibraryDoji(cdl);
}

// Begin index of a library run over the closes with one unstable period set beforehand.
int libraryBegin(const std::function<int(int*, int*)>& call, int unstableId, int period) {
  int beg = -1, nb = 0;
  TA_Initialize();
  if (unstableId >= 0) TA_SetUnstablePeriod(static_cast<TA_FuncUnstId>(unstableId), period);
  call(&beg, &nb);
  TA_Shutdown();
  return beg;
}

// For each kind, a calculator with unstable period 6 must begin where the library does when 6 is
// set on the listed identifier. That index must also differ from the run with nothing set, which
// proves the period took effect. ATR's calculator sets nothing, so its begin matches the plain
// library run.
TEST_F(TaCalcTest, UnstablePeriodsUseTheLibrarysIdentifiers) {
  struct Case {
    const char* name;
    std::function<std::unique_ptr<CTa>()> make;
    std::function<int(int*, int*)> library;
    int unstableId;  // -1: the kind sets none
  };
  // A single output buffer serves every library call, because only the begin indexes are compared.
  std::vector<double> out(80);
  const double* h = m_high.data();
  const double* l = m_low.data();
  const double* c = m_close.data();
  double* o = out.data();
  const Case cases[] = {
      {"RSI", [] { return std::make_unique<CTaRsi>(CTa::RSI, nullptr); },
       [&](int* b, int* n) { return TA_RSI(0, 79, c, 14, b, n, o); }, TA_FUNC_UNST_RSI},
      {"CMO", [] { return std::make_unique<CTaRsi>(CTa::CMO, nullptr); },
       [&](int* b, int* n) { return TA_CMO(0, 79, c, 14, b, n, o); }, TA_FUNC_UNST_CMO},
      {"EMA", [] { return std::make_unique<CTaMa>(CTa::EMA, nullptr); },
       [&](int* b, int* n) { return TA_EMA(0, 79, c, 14, b, n, o); }, TA_FUNC_UNST_EMA},
      {"PLUS_DM", [] { return std::make_unique<CTaAdx>(CTa::PLUS_DM, nullptr); },
       [&](int* b, int* n) { return TA_PLUS_DM(0, 79, h, l, 14, b, n, o); }, TA_FUNC_UNST_PLUS_DM},
      {"MINUS_DI", [] { return std::make_unique<CTaAdx>(CTa::MINUS_DI, nullptr); },
       [&](int* b, int* n) { return TA_MINUS_DI(0, 79, h, l, c, 14, b, n, o); },
       TA_FUNC_UNST_MINUS_DI},
      {"ADX", [] { return std::make_unique<CTaAdx>(CTa::ADX, nullptr); },
       [&](int* b, int* n) { return TA_ADX(0, 79, h, l, c, 14, b, n, o); }, TA_FUNC_UNST_ADX},
      // ADXR takes ADX's identifier.
      {"ADXR", [] { return std::make_unique<CTaAdx>(CTa::ADXR, nullptr); },
       [&](int* b, int* n) { return TA_ADXR(0, 79, h, l, c, 14, b, n, o); }, TA_FUNC_UNST_ADX},
      {"ATR", [] { return std::make_unique<CTaAtr>(CTa::ATR, nullptr); },
       [&](int* b, int* n) { return TA_ATR(0, 79, h, l, c, 14, b, n, o); }, -1},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    std::unique_ptr<CTa> ta = k.make();
    ta->setUnstablePeriod(6);
    ASSERT_EQ(0, ta->doTa(&m_open, &m_high, &m_low, &m_close));
    EXPECT_EQ(libraryBegin(k.library, k.unstableId, 6), ta->getOutBegIdx());
    if (k.unstableId >= 0) {
      EXPECT_NE(libraryBegin(k.library, -1, 0), ta->getOutBegIdx());
    } else {
      // ATR has an identifier of its own, which the calculator leaves alone.
      EXPECT_NE(libraryBegin(k.library, TA_FUNC_UNST_ATR, 6), ta->getOutBegIdx());
    }
    // The next run starts from no unstable periods.
    CTaRsi plain(CTa::RSI, nullptr);
    ASSERT_EQ(0, plain.doTa(&m_open, &m_high, &m_low, &m_close));
    // A fresh RSI begins at 14, the lookback at the default period, which shows that the 6 set for
    // the case before was not left in the library.
    EXPECT_EQ(14, plain.getOutBegIdx());
  }
}

// Each entry of leftovers sets up library state before a run, and the EMA results must still match
// the default run. The RSI unstable period must apply for that run only, and afterwards the
// library must report unstable period 0 and default compatibility.
TEST_F(TaCalcTest, PlainKindsSetTheLibraryStateTheyRead) {
  // The library's defaults, computed directly.
  std::vector<double> ema(80), rsi(80);
  int emaBeg = 0, emaNb = 0, rsiBeg = 0, rsiNb = 0;
  TA_Initialize();
  TA_EMA(0, 79, m_close.data(), 14, &emaBeg, &emaNb, ema.data());
  TA_RSI(0, 79, m_close.data(), 14, &rsiBeg, &rsiNb, rsi.data());
  TA_Shutdown();

  // State left behind by another user of the library: shut down, initialised with other
  // settings, or never touched since.
  const std::function<void()> leftovers[] = {
      [] {
        TA_Initialize();
        TA_Shutdown();
      },
      [] {
        TA_Initialize();
        // MetaStock compatibility and unstable period 7 on every function are left in place, with
        // no shutdown.
        TA_SetCompatibility(TA_COMPATIBILITY_METASTOCK);
        TA_SetUnstablePeriod(TA_FUNC_UNST_ALL, 7);
      },
      [] {},
  };
  for (const auto& leave : leftovers) {
    leave();
    CTaMa emaCalc(CTa::EMA, nullptr);
    ASSERT_EQ(0, emaCalc.doTa(&m_open, &m_high, &m_low, &m_close));
    EXPECT_EQ(emaBeg, emaCalc.getOutBegIdx());
    EXPECT_EQ(emaNb, emaCalc.getOutNbElement());
    EXPECT_EQ(ema, emaCalc.getOutReal1());
    // An unstable period of one calculation is not left for the next caller.
    CTaRsi rsiCalc(CTa::RSI, nullptr);
    rsiCalc.setUnstablePeriod(5);
    ASSERT_EQ(0, rsiCalc.doTa(&m_open, &m_high, &m_low, &m_close));
    // The period of 5 moves the begin index by exactly 5; with the 14 seen above, RSI begins at
    // 19.
    EXPECT_EQ(rsiBeg + 5, rsiCalc.getOutBegIdx());
    EXPECT_EQ(0u, TA_GetUnstablePeriod(TA_FUNC_UNST_RSI));
    EXPECT_EQ(TA_COMPATIBILITY_DEFAULT, TA_GetCompatibility());
    CTaRsi plain(CTa::RSI, nullptr);
    ASSERT_EQ(0, plain.doTa(&m_open, &m_high, &m_low, &m_close));
    EXPECT_EQ(rsi, plain.getOutReal1());
  }
  // A candlestick pattern after a shut-down still reads the library's candle settings.
  TA_Initialize();
  TA_Shutdown();
  CTaCandleStick cdl(CTa::CS, CTa::CDLDOJI, nullptr);
  ASSERT_EQ(0, cdl.doTa(&m_open, &m_high, &m_low, &m_close));
  expectLibraryDoji(cdl);
}

// The expected values are STOCHRSI over the highs, using the defaults of time period 14, fast K 5,
// fast D 3 and EMA. The result over the closes must differ from the calculator's output.
TEST_F(TaCalcTest, StochRsiReadsTheFirstSeries) {
  CTaStoch stoch(CTa::STOCHRSI, nullptr);
  ASSERT_EQ(0, stoch.doTa(&m_open, &m_high, &m_low, &m_close));
  std::vector<double> k(80), d(80), closeK(80), closeD(80);
  int beg = 0, nb = 0;
  TA_Initialize();
  TA_STOCHRSI(0, 79, m_high.data(), 14, 5, 3, TA_MAType_EMA, &beg, &nb, k.data(), d.data());
  TA_STOCHRSI(0, 79, m_close.data(), 14, 5, 3, TA_MAType_EMA, &beg, &nb, closeK.data(),
              closeD.data());
  TA_Shutdown();
  ASSERT_GT(nb, 0);
  EXPECT_EQ(k, stoch.getOutReal1());
  EXPECT_EQ(d, stoch.getOutReal2());
  EXPECT_NE(closeK, stoch.getOutReal1());
}

// MACD fills three real outputs, each sized to the 80 inputs, with count equal to 80 minus the
// begin index and zeros after the count, while the integer output stays empty. A second run on 40
// closes resizes the outputs to 40, so the first run's length is not kept.
TEST_F(TaCalcTest, OutputsAreSizedToTheSeriesAndZeroPastTheCount) {
  CTaMacd macd(CTa::MACD, nullptr);
  ASSERT_EQ(0, macd.doTa(&m_open, &m_high, &m_low, &m_close));
  const int nb = macd.getOutNbElement();
  ASSERT_GT(nb, 0);
  EXPECT_EQ(80 - macd.getOutBegIdx(), nb);
  for (const std::vector<double>* out :
       {&macd.getOutReal1(), &macd.getOutReal2(), &macd.getOutReal3()}) {
    ASSERT_EQ(80u, out->size());
    for (int i = nb; i < 80; ++i) EXPECT_EQ(0.0, (*out)[i]);
  }
  EXPECT_TRUE(macd.getOutInteger().empty());
  // A second run starts again.
  std::vector<double> few(m_close.begin(), m_close.begin() + 40);
  ASSERT_EQ(0, macd.doTa(&m_open, &m_high, &m_low, &few));
  EXPECT_EQ(40u, macd.getOutReal1().size());
  EXPECT_EQ(40 - macd.getOutBegIdx(), macd.getOutNbElement());
}

// init returns 0 and clears the count and the outputs left by the earlier run. end returns 0 the
// first time, and a second end fails with -1 and logs the library's shutdown failure.
TEST_F(TaCalcTest, InitAndEndOnTheirOwn) {
  CTaRsi rsi(CTa::RSI, m_log.logger());
  ASSERT_EQ(0, rsi.doTa(&m_open, &m_high, &m_low, &m_close));
  EXPECT_EQ(0, rsi.init());
  EXPECT_EQ(0, rsi.getOutNbElement());
  EXPECT_TRUE(rsi.getOutReal1().empty());
  EXPECT_EQ(0, rsi.end());
  // Shut down already: the library says so.
  EXPECT_EQ(-1, rsi.end());
  EXPECT_EQ(std::vector<std::string>{"[ERROR] TA_Shutdown failed."}, m_log.messages());
}

}  // namespace
