// The period table and the bar calendar's steps over the weekly market closure.
#include "common/bar_period.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "common/tests/test_support.h"

namespace {

class BarPeriodTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { CBarPeriod::loadTimePeriod(); }
};

// Runs in a fresh process (threadsafe style re-executes the binary), so the map is still empty.
TEST(BarPeriodDeathTest, LookupsFindNothingBeforeLoading) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        bool empty = CBarPeriod::getTimetByPeriod("m1") == -1 &&
                     CBarPeriod::getTimetByPeriod("W1") == -1;
        exit(empty ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(BarPeriodTest, PeriodTable) {
  struct Row {
    const char* name;
    time_t seconds;
  } rows[] = {
      {"t1", 1},     {"m1", 60},     {"m12", 720},   {"m30", 1800}, {"H1", 3600},
      {"H8", 28800}, {"D1", 86400},  {"W1", 604800}, {"h1", -1},    {"w1", -1},
      {"", -1},      {"m7", -1},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(row.seconds, CBarPeriod::getTimetByPeriod(row.name)) << row.name;
  }
  EXPECT_EQ(-1, CBarPeriod::getTimetByPeriod(nullptr));

  // Every row of the table is in the map with its own length, and the table has twenty rows.
  int count = 0;
  for (const CBarPeriod::PeriodTime* p = CBarPeriod::periodtime; p->name != nullptr; ++p) {
    EXPECT_EQ(p->seconds, CBarPeriod::getTimetByPeriod(p->name)) << p->name;
    ++count;
  }
  EXPECT_EQ(20, count);

  // Loading again keeps the entries as they are.
  CBarPeriod::loadTimePeriod();
  EXPECT_EQ(720, CBarPeriod::getTimetByPeriod("m12"));
}

TEST_F(BarPeriodTest, OverDayoffLeavesTheClosure) {
  ScopedTz tz("Asia/Tokyo");
  // 2024-03-10 is a Sunday, 2024-03-11 a Monday, 2024-03-08 a Friday.
  struct Row {
    const char* period;
    time_t date;
    int openWday, openHour, closeWday, closeHour;
    time_t expected;
  } rows[] = {
      {"m1", localTime(2024, 3, 10, 10, 30), 0, 19, 5, 21, localTime(2024, 3, 11, 0, 0)},
      {"m1", localTime(2024, 3, 10, 10, 30), 1, 7, 5, 21, localTime(2024, 3, 11, 7, 0)},
      {"m1", localTime(2024, 3, 8, 22, 15), 0, 19, 5, 21, localTime(2024, 3, 9, 0, 0)},
      {"m1", localTime(2024, 3, 12, 10, 30), 0, 19, 5, 21, localTime(2024, 3, 12, 11, 30)},
      {"D1", localTime(2024, 3, 12, 10, 30), 0, 19, 5, 21, localTime(2024, 3, 12, 11, 30)},
      {"t1", localTime(2024, 3, 12, 10, 30), 0, 19, 5, 21, localTime(2024, 3, 12, 10, 31)},
  };
  for (const Row& row : rows) {
    CDate result = CBarPeriod::overDayoff(CDate(static_cast<long>(row.date)), row.period,
                                          row.openWday, row.openHour, row.closeWday,
                                          row.closeHour);
    EXPECT_EQ(row.expected, result.getTime()) << row.period << " " << row.date;
  }
}

TEST_F(BarPeriodTest, OverUTCDayoffStepsOnly) {
  const long sunday = utcTime(2024, 3, 10, 10, 30);
  struct Row {
    const char* period;
    int openWday, openHour, closeWday, closeHour;
    long step;
  } rows[] = {
      {"t1", 0, 19, 5, 21, 60},
      {"m1", 0, 19, 5, 21, 3600},
      {"D1", 1, 23, 6, 0, 3600},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(sunday + row.step,
              CBarPeriod::overUTCDayoff(CDate(sunday), row.period, row.openWday, row.openHour,
                                        row.closeWday, row.closeHour)
                  .getTime())
        << row.period;
  }
}

}  // namespace
