// Tests of CDate: parsing, conversions in zones with and without daylight saving,
// boundaries, arithmetic and formatting.
#include "common/date.h"

#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <string>

#include "test_support.h"

namespace {

// Output format for local() and most toString checks. It uses the same slash layout that str2Tm
// reads, so expected texts can be read back as inputs.
const char* const kFmt = "%Y/%m/%d %H:%M:%S";
// 2024-03-05 14:07:09 UTC.
const long kMar5Utc = 1709647629;

// Renders a date in the process's local zone. The result therefore depends on the ScopedTz that
// the fixture or test holds.
std::string local(const CDate& d) { return d.toString(CDate::LOCAL, kFmt); }

// Each test holds Tokyo as the zone for its whole body. The expected values treat that zone as a
// constant nine hours ahead of UTC.
class DateTokyo : public ::testing::Test {
 protected:
  // As a member, it is set up before the test body runs and lasts until the fixture is destroyed.
  ScopedTz tz_{"Asia/Tokyo"};
};

// Berlin gives a zone whose offset is one hour in winter and two in summer.
class DateBerlin : public ::testing::Test {
 protected:
  ScopedTz tz_{"Europe/Berlin"};
};

// Year is checked as an offset from 1900 and month from zero, so "2024/03/05" must give tm_year
// 124 and tm_mon 2. Missing month and day default to January 1st.
TEST(DateParse, Str2TmReadsFieldsAndRejectsBadTexts) {
  struct Case {
    const char* text;
    int rc;
    int year, mon, mday, hour, min, sec;
    bool calendar = true;  // isCalendarText: every field digits and in range
  };
  // Rows cover a range of cases. Accepted separators are slash, dash, T and a blank. Trailing
  // fractions and letters are ignored. Out-of-range values are read as they stand. Rejection (-1)
  // comes from empty text, more than six fields, a year before 1970, any field too large for an
  // int, and text without digits.
  const Case cases[] = {
      {"2024/03/05 14:07:09", 0, 124, 2, 5, 14, 7, 9},
      {"2024/02/29 23:59:59", 0, 124, 1, 29, 23, 59, 59},
      // Read, but carried into another day by the calendar: not calendar dates.
      {"2023/02/29", 0, 123, 1, 29, 0, 0, 0, false},
      {"2024/13/01", 0, 124, 12, 1, 0, 0, 0, false},
      {"2024/01/15x", 0, 124, 0, 15, 0, 0, 0, false},
      {"2024/01/15 24:00:00", 0, 124, 0, 15, 24, 0, 0, false},
      {"2024/01/00", 0, 124, 0, 0, 0, 0, 0, false},
      {"2024-03-05T14:07:09", 0, 124, 2, 5, 14, 7, 9},
      {"2024-03-05 14:07:09.250", 0, 124, 2, 5, 14, 7, 9},
      {"2024-03", 0, 124, 2, 1, 0, 0, 0},
      {"2024", 0, 124, 0, 1, 0, 0, 0},
      // Two blanks make an empty field: hour 0, minute 14, second 7.
      {"2024-03-05  14:07:09", 0, 124, 2, 5, 0, 14, 7, false},
      {"", -1, 0, 0, 0, 0, 0, 0},
      {"1/2/3/4/5/6/7/8", -1, 0, 0, 0, 0, 0, 0},
      {"1969/12/31 23:59:59", -1, 0, 0, 0, 0, 0, 0},
      // A field beyond an int is refused, not wrapped into another value.
      {"4294969166/01/01 00:00:00", -1, 0, 0, 0, 0, 0, 0},
      {"2147483648/01/01 00:00:00", -1, 0, 0, 0, 0, 0, 0},
      {"2024/4294967297/01", -1, 0, 0, 0, 0, 0, 0},
      {"2024/01/01 4294967296:00:00", -1, 0, 0, 0, 0, 0, 0},
      {"2147483647/12/31 23:59:59", 0, 2147483647 - 1900, 11, 31, 23, 59, 59},
      {"9999/12/31 23:59:59", 0, 9999 - 1900, 11, 31, 23, 59, 59},
      {"no digits", -1, 0, 0, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Left uninitialised on purpose. Fields are only compared after a 0 return, so a successful
    // str2Tm must fill all six.
    tm t;
    // ASSERT stops the row before fields of a possibly unwritten tm are read.
    ASSERT_EQ(c.rc, CDate::str2Tm(c.text, &t));
    // isCalendarText must agree with str2Tm on every rejection and may be true only for rows
    // marked as calendar dates.
    EXPECT_EQ(c.rc == 0 && c.calendar, CDate::isCalendarText(c.text));
    if (c.rc != 0) continue;
    EXPECT_EQ(c.year, t.tm_year);
    EXPECT_EQ(c.mon, t.tm_mon);
    EXPECT_EQ(c.mday, t.tm_mday);
    EXPECT_EQ(c.hour, t.tm_hour);
    EXPECT_EQ(c.min, t.tm_min);
    EXPECT_EQ(c.sec, t.tm_sec);
  }
}

TEST(DateParse, KindTexts) {
  EXPECT_EQ(CDate::UTC, CDate::getTimeKbn("UTC"));
  EXPECT_EQ(CDate::UTC, CDate::getTimeKbn("utc"));
  EXPECT_EQ(CDate::UTC, CDate::getTimeKbn("local"));
  EXPECT_EQ(CDate::LOCAL, CDate::getTimeKbn("LOCAL"));
  EXPECT_EQ(CDate::LOCAL, CDate::getCalKbn("LOCAL"));
}

// The same texts in a zone without daylight saving and in one with it, summer and winter.
TEST(DateConvert, Str2TimeInBothZones) {
  struct Case {
    const char* zone;
    const char* text;
    CDate::TimeKbn kind;
    long expected;
  };
  // Worked offsets: Tokyo midnight of 1 January is 9 h before UTC midnight. In Berlin, 12:00 on 15
  // January is 11:00 UTC (offset 1 h), while 12:00 on 1 July is 10:00 UTC (offset 2 h). A year
  // beyond an int and any year before 1970 give -1 in either kind.
  const Case cases[] = {
      {"Asia/Tokyo", "2024/01/01", CDate::UTC, 1704067200},
      {"Asia/Tokyo", "2024/01/01", CDate::LOCAL, 1704067200 - 9 * 3600},
      {"Europe/Berlin", "2024/01/15 12:00:00", CDate::LOCAL, 1705276800 + 11 * 3600},
      {"Europe/Berlin", "2024/07/01 12:00:00", CDate::LOCAL, 1719792000 + 10 * 3600},
      {"Europe/Berlin", "2024/07/01 12:00:00", CDate::UTC, 1719792000 + 12 * 3600},
      {"Europe/Berlin", "1969/12/31 23:59:59", CDate::UTC, -1},
      {"Asia/Tokyo", "4294969166/01/01 00:00:00", CDate::UTC, -1},
      {"Asia/Tokyo", "2147483648/01/01 00:00:00", CDate::LOCAL, -1},
      {"Asia/Tokyo", "9999/12/31 23:59:59", CDate::UTC, 253402300799},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.zone) + " " + c.text);
    // Set per row, so each conversion sees only its own row's zone.
    ScopedTz tz(c.zone);
    EXPECT_EQ(c.expected, CDate::str2Time(c.text, c.kind));
    // The constructor is only compared for accepted texts. A rejected text makes CDate take the
    // current time, not -1.
    if (c.expected >= 0) {
      EXPECT_EQ(c.expected, CDate(c.text, c.kind).getTime());
    }
  }
}

// CDate(seconds, LOCAL) reads local wall-clock seconds, meaning the UTC instant plus the zone's
// offset. For example, 1705316400 plus 3600 is 12:00 local on 15 January, and getTime() must give
// back the UTC value. getTime(LOCAL) adds the offset again. The summer row checks that the offset
// used is 7200, not the winter 3600.
TEST_F(DateBerlin, LocalSecondsRoundTripAcrossDaylightSaving) {
  struct Case {
    long utc;
    long offset;
  };
  const Case cases[] = {{1705316400, 3600}, {1719828000, 7200}};
  for (const Case& c : cases) {
    const CDate fromLocal(c.utc + c.offset, CDate::LOCAL);
    EXPECT_EQ(c.utc, fromLocal.getTime());
    EXPECT_EQ(c.utc + c.offset, fromLocal.getTime(CDate::LOCAL));
    EXPECT_EQ(c.utc + c.offset, fromLocal.getTime(std::string("LOCAL")));
    // Lower-case "local" selects UTC, so here the plain instant comes back.
    EXPECT_EQ(c.utc, fromLocal.getTime(std::string("local")));
  }
}

// The header may sit anywhere in a response, including after a status line and CRLF-separated
// headers. Read as LOCAL, the header's fields are taken as Tokyo wall-clock time, so the result is
// 9 h earlier than the UTC reading.
TEST_F(DateTokyo, HttpDateHeader) {
  EXPECT_EQ(kMar5Utc, CDate::dstr2Time("Date: Tue, 05 Mar 2024 14:07:09 GMT", CDate::UTC));
  EXPECT_EQ(kMar5Utc - 9 * 3600,
            CDate::dstr2Time("Date: Tue, 05 Mar 2024 14:07:09 GMT", CDate::LOCAL));
  EXPECT_EQ(kMar5Utc, CDate::dstr2Time("HTTP/1.1 200 OK\r\nServer: x\r\nDate: Tue, 05 Mar 2024 "
                                       "14:07:09 GMT\r\n",
                                       CDate::UTC));
  // An unknown month word leaves January.
  EXPECT_EQ(CDate::str2Time("2024/01/05 14:07:09", CDate::UTC),
            CDate::dstr2Time("Date: Tue, 05 Mrz 2024 14:07:09 GMT", CDate::UTC));
  // Without the "Date: " label, without a time, or with a null pointer, the result is -1.
  EXPECT_EQ(-1, CDate::dstr2Time("Tue, 05 Mar 2024 14:07:09 GMT", CDate::UTC));
  EXPECT_EQ(-1, CDate::dstr2Time("Date: Tue, 05 Mar 2024", CDate::UTC));
  EXPECT_EQ(-1, CDate::dstr2Time(nullptr, CDate::UTC));
}

// A server's year is read as four digits from 1970 to 9999; anything else is -1, never a
// calendar computed from an arbitrary integer.
TEST_F(DateTokyo, HttpDateYears) {
  struct Case {
    const char* year;
    long expected;
  };
  const Case cases[] = {
      {"-2147483648", -1},       {"0", -1},     {"1969", -1},
      {"10000", -1},             {"+2024", -1}, {"99999999999", -1},
      {"1970", 31535999L},       // 1970/12/31 23:59:59 UTC
      {"9999", 253402300799L},   // 9999/12/31 23:59:59 UTC
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.year);
    // Each year is placed in the last second of a year, so accepted rows check the top of their
    // range.
    const std::string header = std::string("Date: Fri, 31 Dec ") + c.year + " 23:59:59 GMT";
    EXPECT_EQ(c.expected, CDate::dstr2Time(header.c_str(), CDate::UTC));
  }
}

// A configured weekday far outside 0..6 moves the time of day by whole days, computed without
// overflow in both forms (a time before 1970 becomes now, as every negative time does).
TEST_F(DateTokyo, WeekdayFarOutsideTheWeek) {
  // Tuesday has wday 2. The expected value moves the base day's 09:00 by wday-2 whole days. For
  // example, 7 gives five days later, the next Sunday, and -1 gives three days earlier.
  const long base = CDate("2024/03/05 14:07:45").getTime();  // a Tuesday
  const long nineUtc = CDate::valueOfUTCTime("9:00", base).getTime();
  const long nineLocal = CDate::valueOfTime("9:00", base).getTime();
  for (int wday : {INT_MAX, 7, -1, INT_MIN}) {
    SCOPED_TRACE(wday);
    // Widened before subtracting so that INT_MIN minus 2 cannot overflow an int.
    const long days = static_cast<long>(wday) - 2;
    const long utc = CDate::valueOfWdayUTCTime(wday, "9:00", base).getTime();
    const long inLocal = CDate::valueOfWdayTime(wday, "9:00", base).getTime();
    // For INT_MIN only the calls themselves are exercised. The result lies before 1970 and is
    // replaced by the current time, so there is no day count to compare.
    if (wday == INT_MIN) continue;
    // For INT_MAX the product is about 1.9e14 seconds, which needs a 64-bit long.
    EXPECT_EQ(nineUtc + days * 86400L, utc);
    EXPECT_EQ(nineLocal + days * 86400L, inLocal);
  }
}

TEST_F(DateTokyo, InvalidOrNegativeValuesBecomeNow) {
  // FixedClock takes microseconds, hence the factor of one million. Every replacement value below
  // is therefore kMar5Utc.
  FixedClock clock(static_cast<int64_t>(kMar5Utc) * 1000000);
  EXPECT_EQ(kMar5Utc, CDate("no digits").getTime());
  EXPECT_EQ(kMar5Utc, CDate(std::string("1969/01/01"), CDate::UTC).getTime());
  EXPECT_EQ(kMar5Utc, CDate(-5L).getTime());
  EXPECT_EQ(kMar5Utc, CDate(-5L, CDate::LOCAL).getTime());
  EXPECT_EQ(kMar5Utc, CDate().getTime());
  EXPECT_EQ(kMar5Utc, CDate(1.5).getTime());
  const CDate d(kMar5Utc - 1000);
  // Subtracting 100 years gives a negative time, which also becomes now.
  EXPECT_EQ(kMar5Utc, (d - 100L * 365 * 86400).getTime());
  CDate e(1000L);
  // 1000 - 2000 = -1000, so the compound form replaces it with now as well.
  e -= 2000L;
  EXPECT_EQ(kMar5Utc, e.getTime());
  EXPECT_EQ(kMar5Utc, CDate::getNowTime());
}

// A simulated clock is now for every date value; wall-clock texts keep the system clock.
TEST_F(DateTokyo, ASimulatedClockIsNowForDatesOnly) {
  FixedClock clock(static_cast<int64_t>(kMar5Utc) * 1000000);
  const long simulated = 1609761600;  // Monday 2021-01-04 12:00 UTC
  CDate::setSimulatedNow(simulated);
  EXPECT_EQ(simulated, CDate::getNowTime());
  EXPECT_EQ(simulated, CDate().getTime());
  EXPECT_EQ(simulated, CDate("no digits").getTime());
  EXPECT_EQ(simulated, CDate(-5L).getTime());
  // Base -1 means now, the simulated Monday 2021-01-04 12:00 UTC. Friday (5) of that week at
  // 21:01:00 UTC is four days later: 1609761600 + 4·86400 + 9·3600 + 60 = 1610139660.
  EXPECT_EQ(1610139660, CDate::valueOfWdayUTCTime(5, "21:01:00", -1).getTime());
  // A wall-clock text ignores the simulation and formats the fixed clock in Tokyo: 14:07:09 UTC
  // becomes 23:07:09.
  EXPECT_EQ("2024/03/05 23:07:09", CDate::getLocalTimeText(""));
  // -1 ends the simulation, so later dates fall back to the fixed clock.
  CDate::setSimulatedNow(-1);
  EXPECT_EQ(kMar5Utc, CDate().getTime());
}

// Field getters read the local calendar by default, so 14:07 UTC appears as 23:07 in Tokyo.
// getWeek counts from Sunday as 0, so Tuesday is 2.
TEST_F(DateTokyo, FieldsCalendarsAndFormats) {
  CDate d(kMar5Utc);
  EXPECT_EQ(2024, d.getYear());
  EXPECT_EQ(3, d.getMonth());
  EXPECT_EQ(5, d.getDay());
  EXPECT_EQ(2, d.getWeek());
  EXPECT_EQ(23, d.getHour());
  EXPECT_EQ(7, d.getMin());
  EXPECT_EQ(9, d.getSec());
  EXPECT_EQ(23 * 3600 + 7 * 60 + 9, d.getSecOfDay(CDate::LOCAL));
  EXPECT_EQ(14 * 3600 + 7 * 60 + 9, d.getSecOfDay(CDate::UTC));
  EXPECT_EQ("2024/03/05 23:07:09", d.toString(CDate::LOCAL, kFmt));
  EXPECT_EQ("2024/03/05 14:07:09", d.toString(CDate::UTC, kFmt));
  EXPECT_EQ("2024/03/05 14:07:09", d.toString(std::string("utc"), kFmt));
  // The RFC 3339 form percent-encodes its colons.
  EXPECT_EQ("2024-03-05T14%3A07%3A09", d.toString_RFC3339(CDate::UTC));
  // An empty format selects the slash layout of kFmt.
  EXPECT_EQ("2024/03/05 14:07:09", CDate::getTimeString(kMar5Utc, CDate::UTC, ""));
  EXPECT_EQ("05.03.2024", CDate::getTimeString(kMar5Utc, CDate::LOCAL, "%d.%m.%Y"));
  // The offset is returned as seconds west of UTC, so Tokyo's nine hours east is negative.
  EXPECT_EQ(-9 * 3600, CDate::getTimeZone());
  EXPECT_EQ(14, d.getUTCCal().tm_hour);

  // The calendar chosen by setCal wins over the kind passed to toString. After setting UTC, even
  // toString(LOCAL, ...) shows 14:07:09.
  d.setCal(CDate::UTC);
  EXPECT_EQ(14, d.getHour());
  EXPECT_EQ("2024/03/05 14:07:09", d.toString(CDate::LOCAL, kFmt));
  d.setCal(CDate::LOCAL);
  EXPECT_EQ(23, d.getHour());

  // A result that does not fit 127 characters is empty.
  const std::string longFormat(130, 'x');
  // 130 characters do not fit, while 127 fit exactly, which pins the limit from both sides.
  EXPECT_EQ("", d.toString(CDate::UTC, longFormat.c_str()));
  EXPECT_EQ(std::string(127, 'x'), d.toString(CDate::UTC, std::string(127, 'x').c_str()));
  EXPECT_FALSE(d.isMonthFirstDay());
  EXPECT_TRUE(CDate("2024/03/01 00:00:00").isMonthFirstDay());
}

// Boundaries as local dates; Berlin makes the daylight-saving change on 31 March 2024.
TEST_F(DateBerlin, Boundaries) {
  typedef CDate (CDate::*Boundary)() const;
  struct Case {
    const char* from;
    Boundary op;
    const char* expected;
  };
  // Month ends are 23:59:59, including leap February. Weeks start on Sunday 00:00. The week's last
  // date-time is Saturday 00:00, not its last second. Rows on and around 31 March cross Berlin's
  // switch to summer time and must still land on local midnight.
  const Case cases[] = {
      {"2024/02/10 12:00:00", &CDate::getMonthEndDate, "2024/02/29 23:59:59"},
      {"2024/02/29 23:59:59", &CDate::getMonthEndDate, "2024/02/29 23:59:59"},
      {"2024/03/15 12:00:00", &CDate::getMonthEndDate, "2024/03/31 23:59:59"},
      {"2024/12/15 12:00:00", &CDate::getNextMonthFirstDate, "2025/01/01 00:00:00"},
      {"2024/03/31 15:00:00", &CDate::getMidNight, "2024/03/31 00:00:00"},
      {"2024/03/31 15:00:00", &CDate::getMonthFirstDate, "2024/03/01 00:00:00"},
      {"2024/03/10 10:00:00", &CDate::getWeekFirstDate, "2024/03/10 00:00:00"},
      {"2024/03/16 10:00:00", &CDate::getWeekFirstDate, "2024/03/10 00:00:00"},
      {"2024/04/06 10:00:00", &CDate::getWeekFirstDate, "2024/03/31 00:00:00"},
      {"2024/03/27 10:00:00", &CDate::getWeekLastDateTime, "2024/03/30 00:00:00"},
      {"2024/03/31 10:00:00", &CDate::getWeekLastDateTime, "2024/04/06 00:00:00"},
      {"2024/06/15 10:00:00", &CDate::getYearEndDate, "2024/12/31 23:59:59"},
      {"2024/06/15 10:00:00", &CDate::getNextYearFirstDate, "2025/01/01 00:00:00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.from);
    const CDate d(c.from);
    EXPECT_EQ(c.expected, local((d.*c.op)()));
    EXPECT_EQ(c.from, local(d)) << "the value itself must not change";
  }
  // The static form taking seconds must match the member form for a week spanning the change.
  EXPECT_EQ(CDate("2024/03/31 00:00:00").getTime(),
            CDate::getWeekFirstDate(CDate("2024/04/06 10:00:00").getTime()));
}

TEST_F(DateBerlin, AddMonthsAndYears) {
  struct Case {
    const char* from;
    int months;
    int years;
    const char* expected;
  };
  // Day-of-month is kept and overflow carries forward. For example, 31 January plus one month is
  // "31 February", which becomes 2 March in 2024. Likewise, 29 February plus one year becomes 1
  // March 2025. Local time of day survives across the March and October changes.
  const Case cases[] = {
      {"2024/01/15 10:00:00", -1, 0, "2023/12/15 10:00:00"},
      {"2024/01/31 10:00:00", 1, 0, "2024/03/02 10:00:00"},
      {"2024/03/15 12:00:00", 1, 0, "2024/04/15 12:00:00"},
      {"2024/10/15 12:00:00", 1, 0, "2024/11/15 12:00:00"},
      {"2024/05/15 12:00:00", -17, 0, "2022/12/15 12:00:00"},
      {"2024/02/29 12:00:00", 0, 1, "2025/03/01 12:00:00"},
      {"2024/01/15 12:00:00", 0, -1, "2023/01/15 12:00:00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.from);
    CDate d(c.from);
    // Months are applied before years whenever a row gives both.
    if (c.months != 0) d.addMonths(c.months);
    if (c.years != 0) d.addYears(c.years);
    EXPECT_EQ(c.expected, local(d));
  }
}

TEST_F(DateTokyo, NextMonthByStep) {
  // A step of 3600 seconds from 22:00 on 31 January reaches 00:00 on 1 February in the UTC
  // calendar.
  const CDate d("2024/01/31 22:00:00", CDate::UTC);
  EXPECT_EQ("2024/02/01 00:00:00", d.getNextMonthFirstDate(3600, CDate::UTC).toString(CDate::UTC, kFmt));
  // In Tokyo, 1 February begins at 15:00 UTC on 31 January.
  const CDate e("2024/01/31 14:00:00", CDate::UTC);
  EXPECT_EQ("2024/01/31 15:00:00", e.getNextMonthFirstDate(3600, CDate::LOCAL).toString(CDate::UTC, kFmt));
  // A step that does not move forward gives the value itself instead of looping.
  EXPECT_EQ(d.getTime(), d.getNextMonthFirstDate(0, CDate::UTC).getTime());
  EXPECT_EQ(d.getTime(), d.getNextMonthFirstDate(-60, CDate::LOCAL).getTime());
}

TEST_F(DateBerlin, DiffDaysAndWeekStarts) {
  // getDiffWeekDays counts whole weeks elapsed. One minute short of seven days gives 0, and an
  // earlier target gives 0, not -1. getDiffDays truncates toward zero in both directions: +86405 s
  // gives 1, -86405 s gives -1, and -86399 s gives 0.
  const CDate sunday("2024/03/10 10:00:00");
  EXPECT_EQ(0, sunday.getDiffWeekDays(CDate("2024/03/17 09:59:00").getTime()));
  EXPECT_EQ(1, sunday.getDiffWeekDays(CDate("2024/03/17 10:00:00").getTime()));
  EXPECT_EQ(0, sunday.getDiffWeekDays(sunday.getTime() - 86400));
  const CDate wednesday("2024/03/13 08:00:00");
  EXPECT_EQ(2, wednesday.getDiffWeekDays(CDate("2024/03/27 08:00:00").getTime()));
  EXPECT_EQ(1, sunday.getDiffDays(sunday.getTime() + 86400 + 5));
  EXPECT_EQ(-1, sunday.getDiffDays(sunday.getTime() - 86400 - 5));
  EXPECT_EQ(0, sunday.getDiffDays(sunday.getTime() - 86399));
}

TEST_F(DateTokyo, TimeOfDayOnABaseDay) {
  const long base = CDate("2024/03/05 14:07:45").getTime();  // a Tuesday
  struct Case {
    const char* text;
    const char* expected;
  };
  // Fields left out keep the base's values, so "9" keeps minute 07 and second 45. Oversized fields
  // wrap on the same day rather than carrying: 25:61:70 becomes 01:01:10. Empty text returns the
  // base unchanged.
  const Case cases[] = {
      {"9:30", "2024/03/05 09:30:45"},
      {"9", "2024/03/05 09:07:45"},
      {"25:61:70", "2024/03/05 01:01:10"},
      {"", "2024/03/05 14:07:45"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.expected, local(CDate::valueOfTime(c.text, base)));
  }
  // 14:07:45 JST is 05:07:45 UTC; 09:30 UTC is 18:30 JST.
  EXPECT_EQ("2024/03/05 18:30:45", local(CDate::valueOfUTCTime("9:30", base)));
  // The weekday is taken within the Sunday-started week containing the base, so Monday is the 4th
  // and Saturday the 9th, both around Tuesday the 5th.
  EXPECT_EQ("2024/03/04 09:00:45", local(CDate::valueOfWdayTime(1, "9:00", base)));
  EXPECT_EQ("2024/03/09 09:00:45", local(CDate::valueOfWdayTime(6, "9:00", base)));
  // The UTC form uses the UTC week: 05:07:45 UTC Tuesday maps to Sunday 3 March at 09:30:45 UTC.
  EXPECT_EQ("2024/03/03 09:30:45", CDate::valueOfWdayUTCTime(0, "9:30", base).toString(CDate::UTC, kFmt));
}

// Sunday 31 March is Berlin's change day. Both 01:00, before the jump, and 12:00, after it, must
// come out at the stated wall-clock time, not shifted by the hour gained.
TEST_F(DateBerlin, WeekdayTimeKeepsTimeOfDayAcrossDaylightSaving) {
  const long tuesday = CDate("2024/04/02 12:00:00").getTime();
  EXPECT_EQ("2024/03/31 01:00:00", local(CDate::valueOfWdayTime(0, "1:00:00", tuesday)));
  EXPECT_EQ("2024/03/31 12:00:00", local(CDate::valueOfWdayTime(0, "12", tuesday)));
}

TEST_F(DateTokyo, ArithmeticAndComparison) {
  CDate d(kMar5Utc);
  const CDate later = d + 60L;
  EXPECT_EQ(kMar5Utc + 60, later.getTime());
  EXPECT_EQ(kMar5Utc - 60, (d - 60L).getTime());
  // Adding two CDates adds their raw seconds.
  EXPECT_EQ(kMar5Utc + 60 + kMar5Utc, (later + d).getTime());
  EXPECT_TRUE(later > d);
  EXPECT_TRUE(later >= d);
  EXPECT_TRUE(d < later);
  EXPECT_TRUE(d <= kMar5Utc);
  EXPECT_TRUE(d == kMar5Utc);
  EXPECT_FALSE(d == later);
  d += 3600L;
  // Adding an hour to 23:07:09 local rolls over to 00:07:09 on the 6th.
  EXPECT_EQ(0, d.getHour());
  EXPECT_EQ(6, d.getDay());
  d -= later;
  // (kMar5Utc+3600) - (kMar5Utc+60) = 3540. The result is positive, so it is kept rather than
  // replaced by now.
  EXPECT_EQ(3600 - 60, d.getTime());
  const CDate assigned = (d = 100L);
  EXPECT_EQ(100, assigned.getTime());
  EXPECT_EQ(100, d.getTime());
  // The string kind "LOCAL" reads the seconds as Tokyo wall-clock time, so subtracting nine hours
  // returns kMar5Utc.
  d.setTime(kMar5Utc + 9 * 3600, std::string("LOCAL"));
  EXPECT_EQ(kMar5Utc, d.getTime());
  d.init("2024/03/05 14:07:09", CDate::UTC);
  EXPECT_EQ(kMar5Utc, d.getTime());
  EXPECT_EQ(0.0, d.getDblTime());
}

// Zones whose clocks change at midnight (Havana; St John's at 00:01, back to Saturday 23:01),
// by half an hour (Lord Howe), at night (Berlin) or never (Tokyo). Each check runs once after a
// winter date and once after a summer date was read: what was converted last must not decide.
void afterWinterAndSummer(const char* year, const std::function<void()>& check) {
  // The date read first is discarded; only what the local conversion leaves behind matters before
  // check() runs.
  for (const char* month : {"/01/15 12:00:00", "/07/15 12:00:00"}) {
    SCOPED_TRACE(std::string("after ") + year + month);
    CDate::str2Time(std::string(year) + month, CDate::LOCAL);
    check();
  }
}

// Reads fixed UTC texts so that expected instants do not depend on the current zone.
long utc(const char* text) { return CDate::str2Time(text, CDate::UTC); }

// Weekday from localtime_r in the current zone, with Sunday as 0. It checks table rows with the C
// library rather than with CDate.
int localWeekday(long t) {
  const time_t at = t;
  tm c;
  localtime_r(&at, &c);
  return c.tm_wday;
}

TEST(DateZones, WeekStartsAtTheFirstInstantOfTheLocalSunday) {
  struct Case {
    const char* zone;
    const char* tuesdayUtc;
    const char* sundayStartUtc;
  };
  const Case cases[] = {
      // 00:00 comes twice: the first, in daylight time.
      {"America/Havana", "2007/10/30 12:00:00", "2007/10/28 04:00:00"},
      // 00:00 is skipped: the instant the clocks jump to 01:00.
      {"America/Havana", "2007/03/13 12:00:00", "2007/03/11 05:00:00"},
      // Sunday 00:00 daylight time, a minute before the clocks go back into Saturday.
      {"America/St_Johns", "2007/11/06 12:00:00", "2007/11/04 02:30:00"},
      {"America/St_Johns", "2007/03/13 12:00:00", "2007/03/11 03:30:00"},
      {"Australia/Lord_Howe", "2007/03/27 12:00:00", "2007/03/24 13:00:00"},
      {"Australia/Lord_Howe", "2007/10/30 12:00:00", "2007/10/27 13:30:00"},
      {"Europe/Berlin", "2024/10/29 12:00:00", "2024/10/26 22:00:00"},
      {"Europe/Berlin", "2024/04/02 12:00:00", "2024/03/30 23:00:00"},
      {"Asia/Tokyo", "2024/03/05 12:00:00", "2024/03/02 15:00:00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.zone) + " " + c.tuesdayUtc);
    ScopedTz tz(c.zone);
    const long tuesday = utc(c.tuesdayUtc);
    const long expected = utc(c.sundayStartUtc);
    // Sunday at expected and Saturday one second earlier proves the row names the very first
    // instant of the local Sunday.
    ASSERT_EQ(0, localWeekday(expected));
    ASSERT_EQ(6, localWeekday(expected - 1));
    // The first four characters of the text give the year used for the warm-up dates.
    const std::string year(c.tuesdayUtc, 4);
    afterWinterAndSummer(year.c_str(), [&] {
      EXPECT_EQ(expected, CDate::getWeekFirstDate(tuesday));
      EXPECT_EQ(expected, CDate(tuesday).getWeekFirstDate().getTime());
    });
  }
}

// A local time shown twice reads as the first of its instants, one the clocks skip as the instant
// they skip to, whichever reader takes it: a date text, local wall-clock seconds or a time of day.
TEST(DateZones, RepeatedAndSkippedLocalTimesReadAsOneInstant) {
  struct Case {
    const char* zone;
    const char* text;
    const char* expectedUtc;
  };
  // Repeated times take the earlier instant. For example, Berlin 02:30 on 27 October 2024 is 00:30
  // UTC, still in summer time. Skipped times take the jump target: Berlin 02:30 on 31 March is
  // 01:00 UTC, which is 03:00 local. Tokyo has neither, so 02:30 is simply 17:30 UTC the day
  // before.
  const Case cases[] = {
      {"America/Havana", "2007/10/28 00:30:00", "2007/10/28 04:30:00"},
      {"America/St_Johns", "2007/11/03 23:30:00", "2007/11/04 02:00:00"},
      {"Australia/Lord_Howe", "2007/03/25 01:45:00", "2007/03/24 14:45:00"},
      {"Europe/Berlin", "2024/10/27 02:30:00", "2024/10/27 00:30:00"},
      {"America/Havana", "2007/03/11 00:30:00", "2007/03/11 05:00:00"},
      {"Australia/Lord_Howe", "2007/10/28 02:15:00", "2007/10/27 15:30:00"},
      {"Europe/Berlin", "2024/03/31 02:30:00", "2024/03/31 01:00:00"},
      {"Asia/Tokyo", "2024/03/31 02:30:00", "2024/03/30 17:30:00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.zone) + " " + c.text);
    ScopedTz tz(c.zone);
    const long expected = utc(c.expectedUtc);
    const std::string year(c.text, 4);
    // Skipping 11 characters leaves the time of day. This relies on every text using the
    // "YYYY/MM/DD " layout.
    const char* timeOfDay = c.text + 11;
    afterWinterAndSummer(year.c_str(), [&] {
      EXPECT_EQ(expected, CDate::str2Time(c.text, CDate::LOCAL));
      EXPECT_EQ(expected, CDate(c.text).getTime());
      // The same wall clock read as UTC seconds and then reinterpreted as local seconds gives a
      // third reader.
      EXPECT_EQ(expected, CDate(utc(c.text), CDate::LOCAL).getTime());
      // The base is the expected instant itself, so only the time-of-day reading on that day is
      // under test.
      EXPECT_EQ(expected, CDate::valueOfTime(timeOfDay, expected).getTime());
    });
  }
}

TEST(DateStatics, InitTmAndTables) {
  tm t;
  CDate::initTm(&t);
  // initTm must produce the fields of the epoch, which timegm turns into 0.
  EXPECT_EQ(0, timegm(&t));
  EXPECT_STREQ("Dec", CDate::MONTHS[11]);
  // Index 6 being Saturday matches getWeek's Sunday-as-0 numbering.
  EXPECT_STREQ("Sat", CDate::WEEKS[6]);
}

}  // namespace
