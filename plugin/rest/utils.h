// Time and text helpers of the REST broker plugin: UTC calendars, the weekly market break,
// the broker's clock from an HTTP Date header. No state.
#ifndef QUILLMAR_PLUGIN_REST_UTILS_H_
#define QUILLMAR_PLUGIN_REST_UTILS_H_

#include <sys/time.h>

#include <ctime>
#include <string>

class CUtils {
 public:
  CUtils() = delete;

  // Offset of the local zone west of UTC, in seconds, now.
  static long getTimeZone();
  // UTC calendar fields of t.
  static tm getUTCCal(time_t t);
  // The calendar fields read as UTC.
  static time_t getUTCTime(tm* cal);
  // The first time after the weekly market break at or after t; t + 3600 when t lies outside it.
  static time_t overDayoff(time_t t, int openWday, int openHour, int closeWday, int closeHour);
  // The calendar formatted with the strftime format (at most 255 characters).
  static std::string strOfTime(const tm* cal, const char* format);
  // The UTC calendar of t formatted with the strftime format.
  static std::string strOfTime(time_t t, const char* format);
  // "%Y-%m-%dT%H:%M:%S" of t in UTC, without zone.
  static std::string strOfTimeWithRFC3339(time_t t);
  // UTC time of "Y-M-DTh:m:s", "Y-M-D h:m:s" or "Y/M/D h:m:s" with a year of 1970 to 9999;
  // 0 for anything else.
  static time_t str2Time(const char* text);
  // Time of the "Date" header line (name in any case) in the header text; 0 when none parses
  // or its year lies outside 1970 to 9999.
  static time_t HStr2Time(const char* headers);
  // Local midnight of today less the weekday (0 Sunday) in days.
  static time_t getWeekFirstDate();
  // The system's time of day.
  static int getTimeOfDay(timeval* tv, struct timezone* tz);
  // Replaces every occurrence of from by to, scanning forward; an empty from changes nothing.
  static void replace(std::string& text, const char* from, const char* to);
  // A broker answer for the log: at most its first kExcerptBytes bytes, then its total length.
  static std::string excerpt(const std::string& text);
  // A text the broker gave for the log line that ends with it: whole when it fits, else cut
  // as excerpt cuts it.
  static std::string reason(const std::string& text);
  static const size_t kExcerptBytes = 512;
};

#endif  // QUILLMAR_PLUGIN_REST_UTILS_H_
