// The back-test connector's configuration, loading and simulated clock over real data files:
// initCore and login settings, the bar histories loadTradeData builds, what each fwdStdTime
// step moves (positions, offers, results), gaps, missing months, the end of the data, the
// window of completed bars and the standard output of a run.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "core/connectors/tests/back_test_env.h"
#include "core/records/tbl_account.h"
#include "core/records/tbl_offer.h"
#include "core/records/tbl_order.h"

namespace {

time_t ut(int year, int month, int day, int hour, int minute) {
  return utcTime(year, month, day, hour, minute);
}

const double kM1Base = 1.2000;

// Steady market: m1 bars Mon 2021-01-04 00:00-02:59 UTC, the bid rising a point per bar; H1
// bars every hour from 2020-11-20 to 2021-01-04 05:00, across 2020/H1 and 2021/H1.
void writeSteady(BackTestEnv& env, const BackTestSettings& s) {
  BarFiles files = env.bars(s);
  files.addRun("m1", ut(2021, 1, 4, 0, 0), 180, kM1Base, 0.0001);
  files.addRun("H1", ut(2020, 11, 20, 0, 0), 45 * 24 + 6, 1.1000, 0.0001);
  files.write();
}

BackTestSettings steadySettings() {
  BackTestSettings s;
  s.startDate = "2021/01/04 10:00:00";  // 01:00 UTC
  s.endDate = "2021/01/04 13:00:00";    // 04:00 UTC
  return s;
}

// Start of the bar the connector calls current, or -1 when there is none.
time_t current(COrder2Back* back, const std::string& period) {
  CTblPriceBar* bar = back->getPriceBar("EUR/USD", period);
  return bar != nullptr ? bar->getStartDate() : -1;
}

void releaseAll(std::vector<CTblPriceBar*>& bars) {
  for (CTblPriceBar* bar : bars) bar->release();
  bars.clear();
}

// ---------------------------------------------------------------------------------------------
// initCore and login

struct InitCase {
  const char* name;
  const char* tick;
  const char* ticketNo;
  std::vector<std::string> periods;
  const char* symbol;
  int result;
  std::vector<std::string> periodsAfter;  // the configuration's dealt periods afterwards
  const char* debugLine;                  // part of a debug line, or ""
  const char* firstId;                    // id of a first entry order, or ""
};

void PrintTo(const InitCase& c, std::ostream* os) { *os << c.name; }

class Order2BackInitTest : public ::testing::TestWithParam<InitCase> {};

TEST_P(Order2BackInitTest, ReadsSettingsAndBuildsTheTables) {
  const InitCase& c = GetParam();
  BackTestEnv env(std::string("o2b-init-") + c.name);
  BackTestSettings s = steadySettings();
  s.tick = c.tick;
  s.ticketNo = c.ticketNo;
  s.periods = c.periods;
  s.symbol = c.symbol;
  env.make(s);

  EXPECT_EQ(c.result, env.back()->initCore());
  EXPECT_EQ(c.periodsAfter, env.config()->m_vecDealPeriod);
  if (c.debugLine[0] != '\0') {
    EXPECT_EQ(1, env.log().count(c.debugLine));
  }
  if (c.result != 0) {
    EXPECT_EQ(1u, env.log().lines("[ERROR]").size());
    return;
  }
  // Every dealt period of the symbol has a key; others have none.
  CDate now(ut(2021, 1, 4, 1, 0));
  std::vector<CTblPriceBar*> out;
  for (const std::string& period : c.periodsAfter) {
    EXPECT_EQ(0, env.back()->getPriceBarFromHost(c.symbol, period, now, 1, out)) << period;
  }
  EXPECT_EQ(-1, env.back()->getPriceBarFromHost(c.symbol, "D1", now, 1, out));
  EXPECT_EQ(-1, env.back()->getPriceBarFromHost("GBP/USD", c.tick, now, 1, out));

  ASSERT_EQ(0, env.back()->login());
  CTblOrder order;
  order.setInstrument(c.symbol);
  EXPECT_EQ(c.firstId, env.back()->openEntryOrder(order));
}

INSTANTIATE_TEST_SUITE_P(
    Settings, Order2BackInitTest,
    ::testing::Values(
        InitCase{"NoTicketNo", "m1", "", {"m1", "H1"}, "EUR/USD", 0, {"m1", "H1"},
                 "TickPeriod:m1 FwdStepPeriod:m1 FwdStepMulti:1", "1"},
        InitCase{"TicketNoZero", "m1", "0", {"m1", "H1"}, "EUR/USD", 0, {"m1", "H1"}, "", "1"},
        InitCase{"TicketNo100", "m1", "100", {"m1", "H1"}, "EUR/USD", 0, {"m1", "H1"}, "", "100"},
        InitCase{"NoDealtPeriods", "m1", "", {}, "EUR/USD", 0, {"m1"},
                 "TickPeriod:m1 FwdStepPeriod: FwdStepMulti:99999", "1"},
        InitCase{"TickInsertedFirst", "m5", "", {"H1", "m5"}, "EUR/USD", 0, {"m5", "H1", "m5"},
                 "TickPeriod:m5 FwdStepPeriod:H1 FwdStepMulti:12", "1"},
        InitCase{"UnknownTick", "x9", "", {"m1", "H1"}, "EUR/USD", -1, {"m1", "H1"},
                 "Tick period [x9] is not a known period.", ""},
        InitCase{"UnknownDealtPeriod", "m1", "", {"m1", "q7"}, "EUR/USD", -1, {"m1", "q7"},
                 "Dealt period [q7] is not a known period.", ""},
        InitCase{"DealtShorterThanTick", "m5", "", {"m1", "H1"}, "EUR/USD", -1, {"m1", "H1"},
                 "Dealt period [m1] is shorter than the tick period [m5].", ""},
        InitCase{"ShortSymbol", "m1", "", {"m1", "H1"}, "US30", 0, {"m1", "H1"}, "", "1"}),
    [](const ::testing::TestParamInfo<InitCase>& info) { return std::string(info.param.name); });

TEST(Order2BackLoginTest, SetsTheClockAndStoresABareAccount) {
  BackTestEnv env("o2b-login");
  BackTestSettings s = steadySettings();
  env.make(s);
  ASSERT_EQ(0, env.back()->initCore());
  ASSERT_EQ(0, env.back()->login());
  EXPECT_EQ(ut(2021, 1, 4, 1, 0), env.back()->getStdTime());
  EXPECT_EQ(ut(2021, 1, 4, 1, 0), env.back()->getServerTime(true));
  EXPECT_EQ("back", env.back()->getLoginId());
  EXPECT_EQ("back", env.back()->getActiveAccountId());
  CTblAccount* account = env.store()->getAccount("back", true, true);
  ASSERT_NE(nullptr, account);
  account->release();
  EXPECT_EQ(1, env.log().count("[login] Id:back StartDate(Local):2021/01/04 10:00:00 "
                               "EndDate(Local):2021/01/04 13:00:00"));
}

// Dates that would run the back test over some other span, or none, refuse the login with an
// error naming them; empty texts still stand for now.
TEST(Order2BackLoginTest, DatesThatDoNotReadOrRunBackwardsRefuseTheLogin) {
  struct Case {
    const char* name;
    const char* start;
    const char* end;
    int result;
    const char* error;  // "" for none
  };
  const Case cases[] = {
      {"start does not read", "15.01.2024", "2021/01/04 13:00:00", -1,
       "The back test's startdate [15.01.2024] is not a date"},
      {"end does not read", "2021/01/04 10:00:00", "soon", -1,
       "The back test's enddate [soon] is not a date"},
      // Fields out of range or followed by letters are not carried into another day.
      {"no such day", "2024/02/30", "2024/03/04", -1,
       "The back test's startdate [2024/02/30] is not a date"},
      {"no such month", "2024/01/04", "2024/13/01", -1,
       "The back test's enddate [2024/13/01] is not a date"},
      {"letters after the day", "2024/01/15x", "2024/03/04", -1,
       "The back test's startdate [2024/01/15x] is not a date"},
      // Years beyond an int are not wrapped into another year or the machine's clock.
      {"year wraps past 2^32", "4294969166/01/01 00:00:00", "2024/03/04", -1,
       "The back test's startdate [4294969166/01/01 00:00:00] is not a date"},
      {"year past an int", "2024/01/04", "2147483648/01/01 00:00:00", -1,
       "The back test's enddate [2147483648/01/01 00:00:00] is not a date"},
      {"end before start", "2021/01/04 10:00:00", "2021/01/03 10:00:00", -1,
       "enddate [2021/01/03 10:00:00] is before startdate [2021/01/04 10:00:00]"},
      {"empty end is now", "2021/01/04 10:00:00", "", 0, ""},
      {"start equal to end", "2021/01/04 10:00:00", "2021/01/04 10:00:00", 0, ""},
  };
  FixedClock clock(static_cast<int64_t>(ut(2021, 6, 1, 0, 0)) * 1000000);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BackTestEnv env("o2b-baddate");
    BackTestSettings s = steadySettings();
    s.startDate = c.start;
    s.endDate = c.end;
    env.make(s);
    ASSERT_EQ(0, env.back()->initCore());
    EXPECT_EQ(c.result, env.back()->login());
    if (c.error[0] != '\0') {
      EXPECT_EQ(1, env.logged("[ERROR]", c.error));
    } else {
      EXPECT_EQ(0, env.log().count("[ERROR]"));
      EXPECT_EQ(ut(2021, 1, 4, 1, 0), env.back()->getStdTime());
    }
  }
}

// ---------------------------------------------------------------------------------------------
// loadTradeData

TEST(Order2BackLoadTest, LoadsFromTheWindowBeforeTheStartAcrossYearFiles) {
  BackTestEnv env("o2b-load");
  BackTestSettings s = steadySettings();
  env.make(s);
  writeSteady(env, s);
  const time_t start = ut(2021, 1, 4, 1, 0);
  const time_t h1From = env.config()->getPriceBarStartUTCTime("H1", start, 540);
  ASSERT_LT(h1From, ut(2020, 12, 31, 0, 0));  // the window reaches into 2020/H1
  const int h1Bars = static_cast<int>((ut(2021, 1, 4, 5, 0) - h1From) / 3600) + 1;

  EXPECT_EQ(180 + h1Bars, env.start());
  EXPECT_EQ(ut(2021, 1, 4, 0, 59), current(env.back(), "m1"));
  EXPECT_EQ(ut(2021, 1, 4, 0, 0), current(env.back(), "H1"));

  // The H1 list starts at the window's first bar and runs on into 2021/H1.
  std::vector<CTblPriceBar*> out;
  CDate early(ut(2020, 1, 1, 0, 0));
  EXPECT_EQ(h1Bars - 5, env.back()->getPriceBarFromHost("EUR/USD", "H1", early, 0, out));
  ASSERT_FALSE(out.empty());
  EXPECT_EQ(h1From, out.front()->getStartDate());
  EXPECT_EQ(ut(2021, 1, 4, 0, 0), out.back()->getStartDate());
  releaseAll(out);

  // Offers from the configuration: id, point size, no prices yet, the clock as offer time.
  CTblOffer* offer = env.back()->getOffer("EUR/USD");
  ASSERT_NE(nullptr, offer);
  EXPECT_EQ("7", offer->getOfferID());
  EXPECT_DOUBLE_EQ(0.0001, offer->getPointSize());
  EXPECT_EQ(0.0, offer->getBid());
  offer->release();
  EXPECT_EQ(start, env.store()->getLastOfferTime());
  EXPECT_EQ(nullptr, env.back()->getOffer("GBP/USD"));
  EXPECT_TRUE(env.log().lines("[WARN]").empty());
}

TEST(Order2BackLoadTest, AMissingPointSizeBecomesOneWithAWarning) {
  BackTestEnv env("o2b-pointsize");
  BackTestSettings s = steadySettings();
  s.pointSize = "";
  env.make(s);
  writeSteady(env, s);
  EXPECT_GT(env.start(), 0);
  EXPECT_DOUBLE_EQ(1.0, env.store()->getOfferPointSize("EUR/USD", true));
  EXPECT_EQ(1, env.log().count("[loadTradeData] EUR/USD has no usable point size; 1.0 is used."));
}

struct LoadErrorCase {
  const char* name;
  const char* startDate;
  bool writeBars;
  const char* error;
};

void PrintTo(const LoadErrorCase& c, std::ostream* os) { *os << c.name; }

class Order2BackLoadErrorTest : public ::testing::TestWithParam<LoadErrorCase> {};

TEST_P(Order2BackLoadErrorTest, FailsWithTheMessage) {
  const LoadErrorCase& c = GetParam();
  BackTestEnv env(std::string("o2b-loaderr-") + c.name);
  BackTestSettings s = steadySettings();
  s.startDate = c.startDate;
  env.make(s);
  if (c.writeBars) writeSteady(env, s);
  EXPECT_EQ(-1, env.start());
  EXPECT_EQ(1, env.logged("[ERROR]", c.error)) << c.error;
}

INSTANTIATE_TEST_SUITE_P(
    Errors, Order2BackLoadErrorTest,
    ::testing::Values(
        LoadErrorCase{"NoFiles", "2021/01/04 10:00:00", false,
                      "[loadTradeData] EUR/USD-m1 get nothing from data file."},
        LoadErrorCase{"DataEndBeforeStart", "2021/01/04 13:00:00", true,
                      "[loadTradeData] EUR/USD-m1 StartDate[2021/01/04 13:00:00] is later than "
                      "BackDate[2021/01/04 11:59:00] of data file."},
        LoadErrorCase{"StartInFirstBar", "2021/01/04 09:00:30", true,
                      "[loadTradeData] EUR/USD m1 Please input from 2021/01/04 09:01:00"}),
    [](const ::testing::TestParamInfo<LoadErrorCase>& info) {
      return std::string(info.param.name);
    });

// ---------------------------------------------------------------------------------------------
// The clock

TEST(Order2BackClockTest, StepsMoveBarsAndOffersAndReportOtherPeriods) {
  BackTestEnv env("o2b-clock");
  BackTestSettings s = steadySettings();
  env.make(s);
  writeSteady(env, s);
  ASSERT_GT(env.start(), 0);
  COrder2Back* back = env.back();

  struct Step {
    int step;        // steps taken so far
    int result;      // of that step
    time_t m1;       // current m1 bar
    time_t h1;       // current H1 bar
  } steps[] = {
      {1, 0, ut(2021, 1, 4, 1, 0), ut(2021, 1, 4, 0, 0)},
      {59, 0, ut(2021, 1, 4, 1, 58), ut(2021, 1, 4, 0, 0)},
      {60, 1, ut(2021, 1, 4, 1, 59), ut(2021, 1, 4, 1, 0)},
      {61, 0, ut(2021, 1, 4, 2, 0), ut(2021, 1, 4, 1, 0)},
      {120, 1, ut(2021, 1, 4, 2, 59), ut(2021, 1, 4, 2, 0)},
  };
  int taken = 0;
  for (const Step& expect : steps) {
    int result = 0;
    while (taken < expect.step) {
      result = back->fwdStdTime();
      ++taken;
      if (taken < expect.step) {
        ASSERT_NE(1, result) << "step " << taken;
      }
    }
    const time_t clock = ut(2021, 1, 4, 1, 0) + 60 * taken;
    EXPECT_EQ(clock, back->getStdTime());
    EXPECT_EQ(expect.result, result) << "step " << taken;
    EXPECT_EQ(expect.m1, current(back, "m1")) << "step " << taken;
    EXPECT_EQ(expect.h1, current(back, "H1")) << "step " << taken;
    // The offer follows the tick bar that just completed.
    const int index = static_cast<int>((expect.m1 - ut(2021, 1, 4, 0, 0)) / 60);
    EXPECT_NEAR(kM1Base + (index + 1) * 0.0001, env.store()->getOfferBid("EUR/USD", true), 1e-9);
    EXPECT_NEAR(kM1Base + (index + 1) * 0.0001 + 0.0002, env.store()->getOfferAsk("EUR/USD", true),
                1e-9);
    EXPECT_EQ(clock, env.store()->getOfferTime("EUR/USD", true));
    EXPECT_EQ(clock, env.store()->getLastOfferTime());
    // High and Low: the bid range of the day's bars so far, those before the start included.
    EXPECT_NEAR(kM1Base + (index + 1) * 0.0001 + 0.0002, env.store()->getOfferHi("EUR/USD", true),
                1e-9);
    EXPECT_NEAR(kM1Base - 0.0002, env.store()->getOfferLow("EUR/USD", true), 1e-9);
  }
  EXPECT_EQ(0, env.store()->m_nTradeStop.load());
}

TEST(Order2BackClockTest, NothingMovesOverTheWeekend) {
  BackTestEnv env("o2b-weekend");
  BackTestSettings s;
  s.periods = {"m1"};
  s.startDate = "2021/01/09 06:55:00";  // Fri 21:55 UTC
  s.endDate = "2021/01/11 09:00:00";
  env.make(s);
  BarFiles files = env.bars(s);
  files.addRun("m1", ut(2021, 1, 8, 21, 50), 10, 1.2300, 0.0001);
  files.addRun("m1", ut(2021, 1, 10, 22, 0), 11, 1.2250, 0.0001);
  files.write();
  ASSERT_GT(env.start(), 0);
  COrder2Back* back = env.back();

  // Fri 22:00: the last Friday bar completes.
  for (int i = 0; i < 5; ++i) ASSERT_EQ(0, back->fwdStdTime());
  EXPECT_EQ(ut(2021, 1, 8, 21, 59), current(back, "m1"));
  const double fridayBid = env.store()->getOfferBid("EUR/USD", true);
  EXPECT_NEAR(1.2310, fridayBid, 1e-9);

  // Through to Sun 22:00 nothing moves, and the offer keeps Friday's close and time.
  while (back->getStdTime() < ut(2021, 1, 10, 22, 0)) ASSERT_EQ(0, back->fwdStdTime());
  EXPECT_EQ(ut(2021, 1, 8, 21, 59), current(back, "m1"));
  EXPECT_EQ(fridayBid, env.store()->getOfferBid("EUR/USD", true));
  EXPECT_EQ(ut(2021, 1, 8, 22, 0), env.store()->getOfferTime("EUR/USD", true));

  // Sun 22:01: the first Sunday bar, which opened below Friday's close.
  ASSERT_EQ(0, back->fwdStdTime());
  EXPECT_EQ(ut(2021, 1, 10, 22, 0), current(back, "m1"));
  EXPECT_NEAR(1.2251, env.store()->getOfferBid("EUR/USD", true), 1e-9);
  EXPECT_EQ(ut(2021, 1, 10, 22, 1), env.store()->getOfferTime("EUR/USD", true));
  // A new day's range starts with its first bar.
  EXPECT_NEAR(1.2253, env.store()->getOfferHi("EUR/USD", true), 1e-9);
  EXPECT_NEAR(1.2248, env.store()->getOfferLow("EUR/USD", true), 1e-9);
  // No file was looked for: the Sunday bars were in the same month's file.
  EXPECT_EQ(0, env.log().count("Cannot open"));
}

TEST(Order2BackClockTest, WhenTheDataRunOutTheClockRunsOnToTheEndDate) {
  BackTestEnv env("o2b-runout");
  BackTestSettings s = steadySettings();
  env.make(s);
  writeSteady(env, s);
  ASSERT_GT(env.start(), 0);
  // 180 steps to 04:00 UTC, the end date; the m1 data end at 02:59.
  testing::internal::CaptureStdout();
  for (int i = 1; i <= 180; ++i) {
    ASSERT_GE(env.back()->fwdStdTime(), 0) << "step " << i;
    ASSERT_EQ(0, env.store()->m_nTradeStop.load());
  }
  EXPECT_EQ(-1, env.back()->fwdStdTime());
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(1, env.store()->m_nTradeStop.load());
  EXPECT_EQ(ut(2021, 1, 4, 2, 59), current(env.back(), "m1"));
  EXPECT_NEAR(kM1Base + 0.0180, env.store()->getOfferBid("EUR/USD", true), 1e-9);
  EXPECT_EQ(ut(2021, 1, 4, 3, 0), env.store()->getOfferTime("EUR/USD", true));
  // February's file was looked for once, not at every step.
  EXPECT_EQ(1, env.log().count("Cannot open"));
  EXPECT_EQ(1, env.log().count("m1.02.dat] for input."));
}

TEST(Order2BackClockTest, AMissingMonthIsAGapAndBarsComeBackWithTheNextFile) {
  BackTestEnv env("o2b-missing");
  BackTestSettings s;
  s.periods = {"m1"};
  s.startDate = "2021/01/30 06:00:00";  // Fri 2021-01-29 21:00 UTC
  s.endDate = "2021/03/01 11:00:00";    // Mon 2021-03-01 02:00 UTC
  env.make(s);
  BarFiles files = env.bars(s);
  files.addRun("m1", ut(2021, 1, 29, 12, 0), 600, 1.2100, 0.0001);  // to 21:59
  files.addRun("m1", ut(2021, 3, 1, 0, 0), 60, 1.2500, 0.0001);
  files.write();
  ASSERT_GT(env.start(), 0);
  COrder2Back* back = env.back();
  env.log().logger()->setLoggerLevel(CLogger::INFO);  // a month of steps

  testing::internal::CaptureStdout();
  while (back->getStdTime() < ut(2021, 3, 1, 0, 0)) ASSERT_EQ(0, back->fwdStdTime());
  EXPECT_EQ(ut(2021, 1, 29, 21, 59), current(back, "m1"));
  // Once in January (reading February) and once in February: one warning per month.
  EXPECT_EQ(2, env.log().count("m1.02.dat] for input."));
  EXPECT_EQ(2, env.log().count("[WARN]"));

  ASSERT_EQ(0, back->fwdStdTime());
  EXPECT_EQ(ut(2021, 3, 1, 0, 0), current(back, "m1"));
  EXPECT_NEAR(1.2501, env.store()->getOfferBid("EUR/USD", true), 1e-9);
  while (back->getStdTime() < ut(2021, 3, 1, 1, 0)) ASSERT_EQ(0, back->fwdStdTime());
  EXPECT_EQ(ut(2021, 3, 1, 0, 59), current(back, "m1"));
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(2, env.log().count("[WARN]"));
}

TEST(Order2BackClockTest, ALongListIsCutTo540BarsWhenTheNextFileJoins) {
  BackTestEnv env("o2b-long");
  BackTestSettings s;
  s.periods = {"m1"};
  s.startDate = "2021/01/30 04:20:00";  // Fri 2021-01-29 19:20 UTC: the window starts 10:20
  s.endDate = "2021/02/01 12:00:00";
  env.make(s);
  BarFiles files = env.bars(s);
  files.addRun("m1", ut(2021, 1, 29, 8, 0), 840, 1.2100, 0.0001);  // to 21:59
  files.addRun("m1", ut(2021, 2, 1, 0, 0), 30, 1.2300, 0.0001);
  files.write();
  EXPECT_EQ(700, env.start());
  COrder2Back* back = env.back();

  testing::internal::CaptureStdout();
  while (back->getStdTime() < ut(2021, 1, 29, 22, 1)) ASSERT_EQ(0, back->fwdStdTime());
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(ut(2021, 1, 29, 21, 59), current(back, "m1"));
  EXPECT_EQ(1, env.log().count("[fwdStdTime] instrument:EUR/USD period:m1 delSize:160 nowPos:539"));

  // The 540 completed bars are all that is left before February.
  std::vector<CTblPriceBar*> out;
  CDate early(ut(2021, 1, 1, 0, 0));
  EXPECT_EQ(540, back->getPriceBarFromHost("EUR/USD", "m1", early, 0, out));
  ASSERT_EQ(540u, out.size());
  EXPECT_EQ(ut(2021, 1, 29, 13, 0), out.front()->getStartDate());
  releaseAll(out);
}

TEST(Order2BackClockTest, ThePriceBarWindowCountsCompletedBars) {
  BackTestEnv env("o2b-window");
  BackTestSettings s = steadySettings();
  env.make(s);
  writeSteady(env, s);
  ASSERT_GT(env.start(), 0);
  COrder2Back* back = env.back();
  for (int i = 0; i < 60; ++i) back->fwdStdTime();  // 02:00 UTC

  // Count 1 at the clock: the bar that ended exactly now, after what the caller had.
  CDate now(back->getStdTime());
  std::vector<CTblPriceBar*> out;
  CTblPriceBar* mine = new CTblPriceBar();
  out.push_back(mine);
  ASSERT_EQ(2, back->getPriceBarFromHost("EUR/USD", "H1", now, 1, out));
  EXPECT_EQ(ut(2021, 1, 4, 1, 0), out.back()->getStartDate());
  out.back()->release();
  mine->release();
  out.clear();

  // One step later no H1 bar ended at the clock.
  back->fwdStdTime();
  CDate later(back->getStdTime());
  EXPECT_EQ(0, back->getPriceBarFromHost("EUR/USD", "H1", later, 1, out));

  // Count 0 from a date: every completed bar from one period before it, none unfinished.
  CDate from(ut(2021, 1, 4, 1, 30));
  EXPECT_EQ(32, back->getPriceBarFromHost("EUR/USD", "m1", from, 0, out));
  EXPECT_EQ(ut(2021, 1, 4, 1, 29), out.front()->getStartDate());
  EXPECT_EQ(ut(2021, 1, 4, 2, 0), out.back()->getStartDate());
  // The bars are shared: the list still holds its own reference.
  releaseAll(out);
  EXPECT_EQ(ut(2021, 1, 4, 2, 0), current(back, "m1"));

  testing::internal::CaptureStdout();
  back->closeCore();
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(-1, back->getPriceBarFromHost("EUR/USD", "m1", from, 0, out));
  EXPECT_EQ(nullptr, back->getPriceBar("EUR/USD", "m1"));
}

TEST(Order2BackClockTest, LocatePricaBarSearchesBackwardOrForward) {
  BackTestEnv env("o2b-locate");
  env.make(steadySettings());
  ASSERT_EQ(0, env.back()->initCore());
  // Four m1 bars from 01:00; bar i has ended by 01:01 + i.
  std::vector<CTblPriceBar*> bars;
  for (int i = 0; i < 4; ++i) {
    CTblPriceBar* bar = new CTblPriceBar();
    bar->setInstrument("EUR/USD");
    bar->setStartDate(ut(2021, 1, 4, 1, i));
    bars.push_back(bar);
  }
  struct Case {
    int initPos;
    time_t time;
    int result;
  } cases[] = {
      {-1, ut(2021, 1, 4, 1, 3), 2},   // the newest bar ended by then
      {-1, ut(2021, 1, 4, 1, 0), -1},  // none has ended
      {-1, ut(2021, 1, 5, 0, 0), 3},
      {1, ut(2021, 1, 4, 1, 3), 1},    // the first from initPos on
      {3, ut(2021, 1, 4, 1, 3), -1},
      {4, ut(2021, 1, 5, 0, 0), -1},   // the list's length
      {6, ut(2021, 1, 5, 0, 0), 6},    // beyond it: unchanged
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.result, env.back()->locatePricaBar("m1", c.time, &bars, c.initPos))
        << c.initPos << " " << c.time;
  }
  EXPECT_EQ(1, env.log().count("[locatePriceBar] instrument:EUR/USD period:m1 "
                               "StdTime(UTC):2021/01/04 01:03:00 initPos:-1 retPos:2"));
  EXPECT_EQ(2, env.log().count("[Init] "));    // initPos 1 and 3
  EXPECT_EQ(3, env.log().count("[Locate] "));  // results 2, 3 and 1
  for (CTblPriceBar* bar : bars) bar->release();
}

TEST(Order2BackClockTest, StandardOutputShowsStartProgressAndEnd) {
  // A dot per percent and the percentage every ten, however many clock steps the range has:
  // a step may pass several percent.
  const struct Case {
    const char* endDate;
    int steps;
  } cases[] = {{"2021/01/04 11:40:00", 100}, {"2021/01/04 10:10:00", 10},
               {"2021/01/04 10:03:00", 3},   {"2021/01/04 13:20:00", 200}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.endDate);
    BackTestEnv env("o2b-stdout");
    FixedClock wall(static_cast<int64_t>(ut(2026, 12, 14, 2, 3)) * 1000000);
    BackTestSettings s = steadySettings();
    s.endDate = c.endDate;
    env.make(s);
    writeSteady(env, s);
    testing::internal::CaptureStdout();
    ASSERT_GT(env.start(), 0);
    int steps = 0;
    while (env.back()->fwdStdTime() >= 0) ++steps;
    env.back()->closeCore();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(c.steps, steps);

    std::string expected = "Start: 2026/12/14 11:03:00\n";
    for (int row = 1; row <= 10; ++row) expected += ".........." + std::to_string(row * 10) + "%\n";
    expected += "End:2026/12/14 11:03:00\n";
    EXPECT_EQ(expected, out);
  }
}

TEST(Order2BackClockTest, TheEventThreadLogsItsBeginAndEnd) {
  BackTestEnv env("o2b-thread");
  env.make(steadySettings());
  ASSERT_EQ(0, env.back()->startTradeEventThread());
  ASSERT_EQ(vwin::WAIT_OBJECT_0,
            vwin::WaitForSingleObject(env.back()->getTradeTerminateEvent(), 5000));
  EXPECT_EQ(1, env.log().count("[tradeEventsProcess] Order2Back event thread begin..."));
  EXPECT_EQ(1, env.log().count("[tradeEventsProcess] Order2Back event thread end."));
}

}  // namespace
