// Price kinds, derived prices and the bar calendar of CTblPriceBar, and its names for the
// period table and calendar steps that live in CBarPeriod.
#include "core/records/tbl_price_bar.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "common/bar_period.h"
#include "core/records/tests/test_support.h"

namespace {

// Only the period and start time are set, which is all the calendar tests need.
CTblPriceBar makeBar(const char* period, time_t start) {
  CTblPriceBar bar;
  bar.setPeriod(period);
  bar.setStartDate(start);
  return bar;
}

class PriceBarCalendarTest : public ::testing::Test {
 protected:
  // Both name tables are loaded once for the suite. The death tests use plain TEST in a fresh
  // process, so they still see the tables unloaded.
  static void SetUpTestSuite() {
    CTblPriceBar::loadPriceKbnText();
    CTblPriceBar::loadTimePeriod();
  }
};

// Runs in a fresh process (threadsafe style re-executes the binary), so the maps are still empty.
TEST(PriceBarCalendarDeathTest, LookupsFindNothingBeforeLoading) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        std::string name = "AskClose";
        bool empty = CTblPriceBar::getPriceKbn(name) == -1;
        exit(empty ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// The record's names for the period table and the calendar steps are CBarPeriod's.
TEST_F(PriceBarCalendarTest, PeriodNamesForwardToBarPeriod) {
  // The period table and each lookup agree through either class, including for lowercase, unknown
  // and empty names.
  EXPECT_EQ(CBarPeriod::periodtime, CTblPriceBar::periodtime);
  for (const char* name : {"t1", "m5", "H4", "W1", "h1", ""}) {
    EXPECT_EQ(CBarPeriod::getTimetByPeriod(name), CTblPriceBar::getTimetByPeriod(name)) << name;
  }
  // A Sunday and a Tuesday, each with tick and one-minute periods, check that the two classes give
  // the same day-off steps, both local and UTC.
  ScopedTz tz("Asia/Tokyo");
  for (time_t date : {localTime(2024, 3, 10, 10, 30), localTime(2024, 3, 12, 10, 30)}) {
    for (const char* period : {"t1", "m1"}) {
      EXPECT_EQ(CBarPeriod::overDayoff(CDate(static_cast<long>(date)), period, 0, 19, 5, 21)
                    .getTime(),
                CTblPriceBar::overDayoff(CDate(static_cast<long>(date)), period, 0, 19, 5, 21)
                    .getTime())
          << period << " " << date;
      EXPECT_EQ(CBarPeriod::overUTCDayoff(CDate(static_cast<long>(date)), period, 0, 19, 5, 21)
                    .getTime(),
                CTblPriceBar::overUTCDayoff(CDate(static_cast<long>(date)), period, 0, 19, 5, 21)
                    .getTime())
          << period << " " << date;
    }
  }
}

// Loading through the record fills CBarPeriod's map (a fresh process: nothing loaded before).
TEST(PriceBarCalendarDeathTest, LoadingThroughTheRecordFillsThePeriodMap) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        CTblPriceBar::loadTimePeriod();
        exit(CBarPeriod::getTimetByPeriod("m5") == 300 ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(PriceBarCalendarTest, PriceKindNames) {
  // Each of the 16 names maps back to its own index, and the table ends with a null entry.
  for (int i = 0; i < 16; ++i) {
    std::string name = CTblPriceBar::PriceKbnText[i];
    EXPECT_EQ(i, CTblPriceBar::getPriceKbn(name)) << name;
  }
  EXPECT_EQ(nullptr, CTblPriceBar::PriceKbnText[16]);
  std::string unknown = "askclose";
  // Lookup is case-sensitive, so a lowercase name is unknown.
  EXPECT_EQ(-1, CTblPriceBar::getPriceKbn(unknown));
  // The title is the start-date column followed by the price name.
  EXPECT_EQ("StartDate,BidTypical", CTblPriceBar::outTitle(CTblPriceBar::PK_BID_TYPICAL));
}

TEST_F(PriceBarCalendarTest, StoredAndDerivedPrices) {
  CTblPriceBar bar;
  bar.setAskClose(1.1);
  bar.setAskHigh(1.2);
  bar.setAskLow(1.0);
  bar.setAskOpen(1.05);
  bar.setBidClose(1.1);
  bar.setBidHigh(1.2);
  bar.setBidLow(1.0);
  bar.setBidOpen(1.04);

  // Drop is high minus low, median is (H+L)/2, typical is (H+L+C)/3, and weighted is (H+L+2C)/4.
  // With high 1.2, low 1.0 and close 1.1, the last three are each about 1.1. Kinds outside 0 to 15
  // give 0.
  struct Row {
    CTblPriceBar::PriceKbn kind;
    double expected;
  } rows[] = {
      {CTblPriceBar::PK_ASK_CLOSE, 1.1},   {CTblPriceBar::PK_ASK_HIGH, 1.2},
      {CTblPriceBar::PK_ASK_LOW, 1.0},     {CTblPriceBar::PK_ASK_OPEN, 1.05},
      {CTblPriceBar::PK_BID_CLOSE, 1.1},   {CTblPriceBar::PK_BID_HIGH, 1.2},
      {CTblPriceBar::PK_BID_LOW, 1.0},     {CTblPriceBar::PK_BID_OPEN, 1.04},
      {CTblPriceBar::PK_ASK_DROP, 1.2 - 1.0},
      {CTblPriceBar::PK_BID_DROP, 1.2 - 1.0},
      {CTblPriceBar::PK_ASK_MEDIAN, (1.2 + 1.0) * 0.5},
      {CTblPriceBar::PK_BID_MEDIAN, (1.2 + 1.0) * 0.5},
      {CTblPriceBar::PK_ASK_TYPICAL, ((1.2 + 1.0) + 1.1) / 3},
      {CTblPriceBar::PK_BID_TYPICAL, ((1.2 + 1.0) + 1.1) / 3},
      {CTblPriceBar::PK_ASK_WEIGHTED, ((1.2 + 1.0) + (1.1 + 1.1)) * 0.25},
      {CTblPriceBar::PK_BID_WEIGHTED, ((1.2 + 1.0) + (1.1 + 1.1)) * 0.25},
      {static_cast<CTblPriceBar::PriceKbn>(16), 0},
      {static_cast<CTblPriceBar::PriceKbn>(-1), 0},
  };
  for (const Row& row : rows) {
    // Exact equality: the formulas must group the sums as given.
    EXPECT_EQ(row.expected, bar.getPrice(row.kind)) << row.kind;
    // Names exist only for kinds 0 to 15, so the out-of-range rows skip the lookup by name.
    if (row.kind >= 0 && row.kind < 16) {
      std::string name = CTblPriceBar::PriceKbnText[row.kind];
      EXPECT_EQ(row.expected, bar.getPrice(name)) << name;
    }
  }
  EXPECT_NEAR(1.1, bar.getAskMedian(), 1e-12);
  EXPECT_NEAR(1.1, bar.getBidTypical(), 1e-12);
  EXPECT_NEAR(1.1, bar.getAskWeighted(), 1e-12);
  std::string unknown = "Close";
  // An unknown name gives 0, the same as an out-of-range kind.
  EXPECT_EQ(0, bar.getPrice(unknown));
}

TEST_F(PriceBarCalendarTest, PriceListReplacesOrKeepsOutput) {
  CTblPriceBar a, b, c;
  a.setAskOpen(1.5);
  b.setAskOpen(2.5);
  c.setAskOpen(3.5);
  std::vector<CTblPriceBar*> bars = {&a, &b, &c};

  // The output is replaced, not appended to, so five 9s become the three open prices.
  std::vector<double> out = {9, 9, 9, 9, 9};
  CTblPriceBar::getPriceList(bars, CTblPriceBar::PK_ASK_OPEN, out);
  EXPECT_EQ((std::vector<double>{1.5, 2.5, 3.5}), out);

  out = {9, 9, 9, 9, 9};
  // An unknown name leaves the output untouched.
  CTblPriceBar::getPriceList(bars, std::string("NoSuchPrice"), out);
  EXPECT_EQ((std::vector<double>{9, 9, 9, 9, 9}), out);

  CTblPriceBar::getPriceList(bars, std::string("AskOpen"), out);
  EXPECT_EQ((std::vector<double>{1.5, 2.5, 3.5}), out);

  // An out-of-range kind still replaces the output, with a 0 for each bar.
  CTblPriceBar::getPriceList(bars, static_cast<CTblPriceBar::PriceKbn>(99), out);
  EXPECT_EQ((std::vector<double>{0, 0, 0}), out);
}

TEST_F(PriceBarCalendarTest, DatedPriceText) {
  CTblPriceBar bar = makeBar("H1", utcTime(2024, 3, 5, 14, 7) + 9);
  bar.setAskOpen(1.23456789);
  // Prices print with six decimals, so 1.23456789 becomes 1.234568. With the date flag set, the
  // start time comes first, followed by a comma.
  EXPECT_EQ("2024/03/05 14:07:09,1.234568", bar.toString(CTblPriceBar::PK_ASK_OPEN, true));
  EXPECT_EQ("1.234568", bar.toString(CTblPriceBar::PK_ASK_OPEN, false));
  EXPECT_EQ("1.234568", bar.toString(std::string("AskOpen"), false));
  // An unknown name prints 0 instead of failing.
  EXPECT_EQ("2024/03/05 14:07:09,0.000000", bar.toString(std::string("Open"), true));
}

TEST_F(PriceBarCalendarTest, PlaceOnMerge) {
  struct Row {
    const char* own;
    int hour;
    int minute;
    const char* target;
    int expected;
  } rows[] = {
      {"m1", 10, 4, "m5", 2},  {"m1", 10, 5, "m5", 0},  {"m1", 10, 7, "m5", 1},
      {"H1", 8, 0, "H4", 0},   {"H1", 11, 0, "H4", 2},  {"H1", 9, 0, "H4", 1},
      {"H1", 0, 0, "D1", 1},   {"H1", 23, 0, "D1", 1},  {"H1", 8, 0, "W1", 1},
      {"H4", 8, 0, "H1", -1},  {"m5", 10, 5, "m5", 0},  {"H1", 8, 0, "H1", 0},
      {"m1", 10, 0, "x9", -1}, {"x9", 10, 0, "H1", -1}, {"H1", 8, 30, "H4", 1},
      // The target's unit is longer than the bar: no division by zero, no place.
      {"t1", 10, 4, "m1", -1}, {"t1", 10, 0, "H1", -1}, {"m30", 10, 0, "H1", -1},
  };
  for (const Row& row : rows) {
    CTblPriceBar bar = makeBar(row.own, utcTime(2024, 3, 5, row.hour, row.minute));
    EXPECT_EQ(row.expected, bar.getPlaceOnMerge(row.target))
        << row.own << " " << row.hour << ":" << row.minute << " into " << row.target;
  }
}

TEST_F(PriceBarCalendarTest, NextStartSkipsWeekends) {
  // The times are built in Tokyo local time, so weekday boundaries fall on Tokyo dates.
  ScopedTz tz("Asia/Tokyo");
  // 2024-03-08 is a Friday, 2024-03-09 a Saturday, 2024-03-11 a Monday.
  struct Row {
    const char* period;
    time_t start;
    int n;
    time_t expected;
  } rows[] = {
      {"H1", localTime(2024, 3, 8, 23, 0), 1, localTime(2024, 3, 11, 0, 0)},
      {"H1", localTime(2024, 3, 8, 10, 0), 1, localTime(2024, 3, 8, 11, 0)},
      {"H1", localTime(2024, 3, 8, 10, 0), 3, localTime(2024, 3, 8, 13, 0)},
      {"D1", localTime(2024, 3, 8, 0, 0), 1, localTime(2024, 3, 11, 0, 0)},
      // A week's step from a weekend lands on the weekend again: Monday follows.
      {"W1", localTime(2024, 3, 9, 10, 0), 1, localTime(2024, 3, 18, 0, 0)},
      {"W1", localTime(2024, 3, 10, 0, 0), 2, localTime(2024, 3, 25, 0, 0)},
      {"D1", localTime(2024, 3, 9, 0, 0), 7, localTime(2024, 3, 18, 0, 0)},
      {"W1", localTime(2024, 3, 11, 0, 0), 1, localTime(2024, 3, 18, 0, 0)},
      // No forward step: the start comes back.
      {"H1", localTime(2024, 3, 9, 10, 0), 0, localTime(2024, 3, 9, 10, 0)},
      {"H1", localTime(2024, 3, 9, 10, 0), -2, localTime(2024, 3, 9, 10, 0)},
      {"x1", localTime(2024, 3, 9, 10, 0), 1, localTime(2024, 3, 9, 10, 0)},
  };
  // A step count of 0 or less, or an unknown period, returns the start unchanged.
  for (const Row& row : rows) {
    CTblPriceBar bar = makeBar(row.period, row.start);
    EXPECT_EQ(row.expected, bar.getNextStartDate(row.n)) << row.period << " n=" << row.n;
  }
}

}  // namespace
