// The daemon's time value: UTC seconds with a broken-down calendar, plus the date-text
// readers and writers every record uses. "Now" comes from one seam that tests can replace, and a
// back test's simulated clock stands in for it in every date value.
#ifndef QUILLMAR_COMMON_DATE_H_
#define QUILLMAR_COMMON_DATE_H_

#include <sys/time.h>
#include <time.h>

#include <string>

class CDate {
 public:
  // What a seconds value means, and which calendar a field access or format uses.
  enum TimeKbn { UTC = 0, LOCAL = 1 };
  typedef TimeKbn CalKbn;

  // Source of the current time; fills seconds and microseconds.
  typedef void (*NowSource)(timeval* tv);

  static const char* const MONTHS[12];
  static const char* const WEEKS[7];

  // Now.
  CDate();
  // UTC seconds; negative means now.
  CDate(long t);
  CDate(int t) : CDate(static_cast<long>(t)) {}
  // UTC seconds, or local wall-clock seconds for LOCAL; negative means now.
  CDate(long t, TimeKbn kind);
  CDate(const CDate& other) = default;
  // A date-time text read as local time; a text that does not parse gives now.
  CDate(const std::string& text);
  CDate(const char* text);
  // A date-time text read as UTC or local fields; a text that does not parse gives now.
  CDate(const char* text, TimeKbn kind);
  CDate(const std::string& text, TimeKbn kind);
  // Now; the arguments are not used.
  CDate(double t);
  CDate(double t, TimeKbn kind);
  CDate(TimeKbn kind);
  ~CDate() = default;

  CDate& operator=(const CDate& other) = default;

  // --- Static helpers ---

  // Current UTC seconds: the simulated clock while one is set, else the system clock.
  static long getNowTime();
  // The system clock's time with microseconds (never the simulated clock); the zone argument
  // is filled by the system when given.
  static int getTimeOfDay(timeval* tv, struct timezone* tz);
  // Replaces the source of the system clock (null restores the real one). For tests.
  static void setNowSource(NowSource source);
  // Makes t (UTC seconds) "now" for every date value, process-wide, as a back test's simulated
  // clock does; negative restores the system clock. Log stamps and getLocalTimeText keep the
  // system clock.
  static void setSimulatedNow(long t);
  // Minus the current UTC offset in seconds.
  static long getTimeZone();
  // The system clock's local time formatted; empty format means "%Y/%m/%d %H:%M:%S".
  static std::string getLocalTimeText(const char* format);
  // Seconds formatted in the UTC or local calendar; empty format means the default.
  static std::string getTimeString(long t, CalKbn cal, const char* format);
  // Seconds of the first instant of the local Sunday beginning the week of t (negative: now):
  // the first 00:00 where it comes twice, the clocks' jump where 00:00 is skipped.
  static long getWeekFirstDate(long t);
  // 1 for "LOCAL", 0 for any other text.
  static TimeKbn getTimeKbn(const std::string& text);
  static CalKbn getCalKbn(const std::string& text);
  // Fills calendar fields from a date-time text; 0, or -1 when it does not parse.
  static int str2Tm(const std::string& text, tm* cal);
  // True when the text is a date-time str2Tm reads whose every field is decimal digits and in
  // range (month 1-12, a day the month has, hour 0-23, minute and second 0-59), so that no
  // field is carried into another day.
  static bool isCalendarText(const std::string& text);
  // UTC seconds of a date-time text read as UTC or local fields, or -1. Local fields the clocks
  // show twice give the earlier instant, skipped ones the instant the clocks skip to; every
  // reader of local fields below does the same.
  static long str2Time(const std::string& text, TimeKbn kind);
  // UTC seconds of an HTTP "Date: " header, or -1.
  static long dstr2Time(const char* text, TimeKbn kind);
  // 1 January 1970 00:00:00, daylight saving off.
  static void initTm(tm* cal);
  // The base's local day at the given local "h[:m[:s]]" (base negative: now).
  static CDate valueOfTime(const char* timeOfDay, long base);
  // The base's UTC day at the given UTC "h[:m[:s]]".
  static CDate valueOfUTCTime(const char* timeOfDay, long base);
  // The given weekday (0 Sunday) of the base's local week at the local time of day.
  static CDate valueOfWdayTime(int wday, const char* timeOfDay, long base);
  // The given weekday of the base's UTC week at the UTC time of day.
  static CDate valueOfWdayUTCTime(int wday, const char* timeOfDay, long base);

  // --- Value and calendar ---

  // UTC seconds, or local wall-clock seconds for LOCAL.
  long getTime(TimeKbn kind = UTC) const;
  long getTime(const std::string& kind) const;
  // As the constructor with the same arguments.
  void setTime(long t, TimeKbn kind = UTC);
  void setTime(long t, const std::string& kind);
  void init(long t, TimeKbn kind = UTC);
  void init(const char* text, TimeKbn kind = LOCAL);
  // Sets now; the arguments are not used.
  void init(double t, TimeKbn kind);
  // Always 0.0.
  double getDblTime() const;
  // The broken-down calendar held.
  tm* getCal();
  // The UTC calendar of the value.
  tm getUTCCal() const;
  // Recomputes the calendar held as the UTC or the local calendar.
  void setCal(CalKbn cal);
  // Fields of the calendar held: four-digit year, month 1-12, day, weekday 0-6, h, m, s.
  int getYear() const;
  int getMonth() const;
  int getDay() const;
  int getWeek() const;
  int getHour() const;
  int getMin() const;
  int getSec() const;
  // Day 1 at 00:00:00 in the calendar held.
  bool isMonthFirstDay() const;
  // Seconds since midnight in the calendar held (LOCAL) or the UTC calendar.
  long getSecOfDay(CalKbn cal = LOCAL) const;

  // --- Boundaries (new values; day, month and year from the calendar held) ---

  CDate getMidNight() const;
  // Local midnight of the week's Sunday.
  CDate getWeekFirstDate() const;
  // Local 00:00:00 of the week's Saturday.
  CDate getWeekLastDateTime() const;
  CDate getMonthFirstDate() const;
  // 23:59:59 of the month's last day.
  CDate getMonthEndDate() const;
  CDate getNextMonthFirstDate() const;
  // The first of value + 1, 2, 3... steps whose month in the given calendar differs from the
  // value's. A step below 1 second gives the value itself.
  CDate getNextMonthFirstDate(long step, CalKbn cal) const;
  // 23:59:59 of 31 December.
  CDate getYearEndDate() const;
  CDate getNextYearFirstDate() const;

  // --- Arithmetic and comparison ---

  // Adds months to the calendar fields (normalised: 31 January + 1 gives 2 or 3 March).
  CDate& addMonths(int n);
  CDate& addYears(int n);
  // (t - value) / 86400, truncated.
  int getDiffDays(long t) const;
  // Sundays after the value's own day whose time of day (the value's) is not after t.
  int getDiffWeekDays(long t) const;

  CDate operator=(long t);
  CDate operator+(long t) const;
  CDate operator-(long t) const;
  CDate& operator+=(long t);
  CDate& operator-=(long t);
  CDate operator+(const CDate& d) const;
  CDate operator-(const CDate& d) const;
  CDate& operator+=(const CDate& d);
  CDate& operator-=(const CDate& d);
  bool operator>(long t) const { return m_tTime > t; }
  bool operator>=(long t) const { return m_tTime >= t; }
  bool operator==(long t) const { return m_tTime == t; }
  bool operator<(long t) const { return m_tTime < t; }
  bool operator<=(long t) const { return m_tTime <= t; }
  bool operator>(const CDate& d) const { return m_tTime > d.m_tTime; }
  bool operator>=(const CDate& d) const { return m_tTime >= d.m_tTime; }
  bool operator==(const CDate& d) const { return m_tTime == d.m_tTime; }
  bool operator<(const CDate& d) const { return m_tTime < d.m_tTime; }
  bool operator<=(const CDate& d) const { return m_tTime <= d.m_tTime; }

  // --- Formatting (strftime into 128 bytes; a longer result is empty) ---

  // LOCAL formats the calendar held, UTC the UTC calendar.
  std::string toString(CalKbn cal, const char* format) const;
  std::string toString(const std::string& cal, const char* format) const;
  // "%Y-%m-%dT%H%3A%M%3A%S" in the chosen calendar, ready for a URL query.
  std::string toString_RFC3339(CalKbn cal) const;

 private:
  // Stores t (negative: now) and recomputes the local calendar.
  void assign(long t);
  // Seconds of the first instant of the given local calendar day (fields normalised).
  static long localMidnight(int year, int mon, int mday);

  // The value: UTC seconds (never negative) and its broken-down calendar.
  time_t m_tTime;
  tm m_tmCal;
};

#endif  // QUILLMAR_COMMON_DATE_H_
