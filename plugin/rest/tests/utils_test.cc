// Time and text helpers.
#include "rest/utils.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "common/tests/scoped_tz.h"

namespace {

// The fields are read as UTC through timegm, so the expected values do not depend on the test
// machine's zone.
time_t utc(int y, int mo, int d, int h, int mi, int s = 0) {
  tm cal{};
  cal.tm_year = y - 1900;
  cal.tm_mon = mo - 1;
  cal.tm_mday = d;
  cal.tm_hour = h;
  cal.tm_min = mi;
  cal.tm_sec = s;
  return timegm(&cal);
}

// Break: Friday from 22:00 on, since the hour must exceed 21, plus all of Sunday. Friday 22:30
// steps a minute at a time to Saturday 00:00, which lies outside these bounds. Sunday 20:00 steps
// to Monday 00:00. Saturday 10:00 and Monday 10:00 lie outside, so each gains an hour.
TEST(RestUtils, OverDayoffWithDefaults) {
  // 2024-03-01 is a Friday.
  struct Case {
    time_t in, out;
  } cases[] = {
      {utc(2024, 3, 1, 22, 30), utc(2024, 3, 2, 0, 0)},
      {utc(2024, 3, 2, 10, 0), utc(2024, 3, 2, 11, 0)},
      {utc(2024, 3, 3, 20, 0), utc(2024, 3, 4, 0, 0)},
      {utc(2024, 3, 4, 10, 0), utc(2024, 3, 4, 11, 0)},
  };
  for (const Case& c : cases) EXPECT_EQ(c.out, CUtils::overDayoff(c.in, 0, 19, 5, 21)) << c.in;
}

// The name is matched only at a line start and in any case, so "date:" counts and "X-Up-Date:"
// does not. A Date with no seconds fills too few fields and gives 0.
TEST(RestUtils, HttpDate) {
  struct Case {
    const char* headers;
    time_t want;
  } cases[] = {
      {"HTTP/1.1 200 OK\r\nDate: Tue, 05 Mar 2024 14:07:09 GMT\r\n", utc(2024, 3, 5, 14, 7, 9)},
      {"HTTP/2 200\r\ndate: Tue, 05 Mar 2024 14:07:09 GMT\r\n", utc(2024, 3, 5, 14, 7, 9)},
      {"HTTP/1.1 200 OK\r\nDate: Sun, 01 Dec 2024 00:00:01 GMT\r\n", utc(2024, 12, 1, 0, 0, 1)},
      {"HTTP/1.1 200 OK\r\nX-Up-Date: Tue, 05 Mar 2024 14:07:09 GMT\r\n", 0},
      {"HTTP/1.1 200 OK\r\nDate: Tue, 05 Mar 2024 14:07\r\n", 0},
      {"HTTP/1.1 200 OK\r\n", 0},
      {"", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(c.want, CUtils::HStr2Time(c.headers)) << c.headers;
}

TEST(RestUtils, TextToTime) {
  // Text after the seconds, such as ".000000Z", is ignored, because the read stops once six fields
  // are filled.
  EXPECT_EQ(utc(2024, 3, 5, 14, 7, 9), CUtils::str2Time("2024-03-05T14:07:09.000000Z"));
  EXPECT_EQ(utc(2024, 3, 5, 14, 7, 9), CUtils::str2Time("2024-03-05 14:07:09"));
  EXPECT_EQ(utc(2024, 3, 5, 14, 7, 9), CUtils::str2Time("2024/03/05 14:07:09"));
  // A date alone fills three fields, short of six, so it gives 0.
  EXPECT_EQ(0, CUtils::str2Time("2024-03-05"));
  EXPECT_EQ(0, CUtils::str2Time("soon"));
  EXPECT_EQ("2024-03-05T14:07:09", CUtils::strOfTimeWithRFC3339(utc(2024, 3, 5, 14, 7, 9)));
}

// Both readers take years 1970 to 9999 only; numbers beyond an int's range read as nothing
// rather than overflowing.
TEST(RestUtils, TimeReadersKeepToYears1970To9999) {
  // Each "%5d" reads at most five characters. "-2147483648" as a year reads "-2147", below 1970.
  // "2147483647" reads "21474", above 9999. "10000" is over the limit. A seconds field
  // "-2147483648" reads "-2", which is negative. Each of these gives 0.
  struct Case {
    const char* text;
    time_t want;
  } cases[] = {
      {"1970-01-01T00:00:00", 0},
      {"1970-01-01T00:00:01", 1},
      {"9999-12-31T23:59:59", utc(9999, 12, 31, 23, 59, 59)},
      {"2100-01-01 00:00:00", utc(2100, 1, 1, 0, 0)},
      {"1969-12-31T23:59:59", 0},
      {"10000-01-01T00:00:00", 0},
      {"-2147483648-01-01T00:00:00", 0},
      {"2147483647-01-01T00:00:00", 0},
      {"2024-01-01T00:00:-2147483648", 0},
      {"2024-13-01T00:00:00", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(c.want, CUtils::str2Time(c.text)) << c.text;
  struct HeaderCase {
    const char* headers;
    time_t want;
  } headers[] = {
      {"Date: Fri, 31 Dec 9999 23:59:59 GMT\r\n", utc(9999, 12, 31, 23, 59, 59)},
      {"Date: Fri, 01 Jan 2100 00:00:00 GMT\r\n", utc(2100, 1, 1, 0, 0)},
      {"Date: Wed, 31 Dec 1969 23:59:59 GMT\r\n", 0},
      {"Date: Sat, 01 Jan 10000 00:00:00 GMT\r\n", 0},
      {"Date: Sun, 01 Jan -2147483648 00:00:00 GMT\r\n", 0},
      {"Date: Sun, 01 Jan 2024 00:00:-2147483648 GMT\r\n", 0},
      {"Date: Sun, -2147483648 Jan 2024 00:00:00 GMT\r\n", 0},
  };
  for (const HeaderCase& c : headers) EXPECT_EQ(c.want, CUtils::HStr2Time(c.headers)) << c.headers;
}

// The search resumes after the inserted text, so "aa" with a replaced by aa gives "aaaa" and does
// not loop.
TEST(RestUtils, Replace) {
  std::string text = "EUR/USD/JPY";
  CUtils::replace(text, "/", "_");
  EXPECT_EQ("EUR_USD_JPY", text);
  text = "aa";
  CUtils::replace(text, "a", "aa");
  EXPECT_EQ("aaaa", text);
  CUtils::replace(text, "", "x");
  EXPECT_EQ("aaaa", text);
}

TEST(RestUtils, WeekFirstDateIsThisSundayMidnight) {
  // Tokyo keeps no daylight saving, so its offset is a steady 9 hours east. getTimeZone gives
  // seconds west, hence -9 * 3600.
  ScopedTz tz("Asia/Tokyo");
  time_t first = CUtils::getWeekFirstDate();
  time_t now = time(nullptr);
  tm local;
  localtime_r(&first, &local);
  EXPECT_EQ(0, local.tm_wday);
  EXPECT_EQ(0, local.tm_hour);
  EXPECT_EQ(0, local.tm_min);
  EXPECT_LE(first, now);
  // The week's start lies within the last seven days.
  EXPECT_GT(first + 7 * 86400, now);
  EXPECT_EQ(-9 * 3600, CUtils::getTimeZone());
}

}  // namespace
