// CDate: UTC seconds with a calendar. Local fields are converted by the zone's rules alone (the
// first instant the clock shows them), UTC fields with timegm, so results hold in zones with
// daylight saving as well as without, whatever was converted before.
#include "common/date.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

const char* const kDefaultFormat = "%Y/%m/%d %H:%M:%S";

std::atomic<CDate::NowSource> g_nowSource{nullptr};
// The simulated clock's seconds, or -1 when none is set.
std::atomic<long> g_simulatedNow{-1};

long systemSeconds() {
  timeval tv;
  CDate::getTimeOfDay(&tv, nullptr);
  return static_cast<long>(tv.tv_sec);
}

// Splits text at any of the separator characters; consecutive separators give empty
// fields and an empty text gives none.
std::vector<std::string> splitFields(const std::string& text, const char* separators) {
  std::vector<std::string> fields;
  if (text.empty()) return fields;
  std::string::size_type start = 0;
  for (;;) {
    const std::string::size_type at = text.find_first_of(separators, start);
    if (at == std::string::npos) {
      fields.push_back(text.substr(start));
      return fields;
    }
    fields.push_back(text.substr(start, at - start));
    start = at + 1;
  }
}

long toLong(const std::string& field) { return std::strtol(field.c_str(), nullptr, 10); }

tm localCal(time_t t) {
  tm c;
  localtime_r(&t, &c);
  return c;
}

tm utcCal(time_t t) {
  tm c;
  gmtime_r(&t, &c);
  return c;
}

// The zone's UTC offset at t; false where the system cannot convert t.
bool offsetAt(long t, long* offset) {
  const time_t at = static_cast<time_t>(t);
  tm c;
  if (localtime_r(&at, &c) == nullptr) return false;
  *offset = c.tm_gmtoff;
  return true;
}

// Seconds of local calendar fields (normalised): the first instant at which the local clock
// shows them. So a time shown twice (clocks going back) is its earlier instant, and a time the
// clocks skip is the instant they skip to. The zone's rules alone decide: mktime would let the
// offset guessed by an earlier call pick between the two, so it is not used. -1 where the
// system cannot convert the fields.
long fromLocalFields(tm c) {
  const long wall = static_cast<long>(timegm(&c));
  // The offsets an instant shown as wall can have: those in force a day either side and at it
  // (a reading lies within a day of its instants), and those at the instants they point to.
  long offsets[8];
  int count = 0;
  for (const long probe : {wall - 86400, wall, wall + 86400}) {
    long offset = 0;
    if (!offsetAt(probe, &offset)) return -1;
    if (std::find(offsets, offsets + count, offset) == offsets + count) offsets[count++] = offset;
  }
  long first = LONG_MAX;   // the earliest instant shown as wall
  long below = LONG_MIN;   // the latest instant tried that shows less
  long above = LONG_MAX;   // the earliest instant tried that shows more
  for (int i = 0; i < count; ++i) {
    const long t = wall - offsets[i];
    long offset = 0;
    if (!offsetAt(t, &offset)) return -1;
    if (offset == offsets[i]) {
      first = std::min(first, t);
    } else if (t + offset < wall) {
      below = std::max(below, t);
    } else {
      above = std::min(above, t);
    }
    const bool known = std::find(offsets, offsets + count, offset) != offsets + count;
    if (!known && count < 8) offsets[count++] = offset;
  }
  if (first != LONG_MAX) return first;
  if (below == LONG_MIN || above == LONG_MAX || below > above) return -1;
  // Skipped: the clocks jumped over wall between the two instants tried; find the jump.
  while (above - below > 1) {
    const long mid = below + (above - below) / 2;
    long offset = 0;
    if (!offsetAt(mid, &offset)) return -1;
    if (mid + offset < wall) {
      below = mid;
    } else {
      above = mid;
    }
  }
  return above;
}

long fromUtcFields(tm c) { return static_cast<long>(timegm(&c)); }

long fromFields(const tm& c, CDate::TimeKbn kind) {
  return kind == CDate::UTC ? fromUtcFields(c) : fromLocalFields(c);
}

std::string format(const tm& c, const char* fmt) {
  char buf[128];
  const size_t n = strftime(buf, sizeof(buf), fmt, &c);
  return std::string(buf, n);
}

const char* formatOrDefault(const char* fmt) {
  return (fmt == nullptr || fmt[0] == '\0') ? kDefaultFormat : fmt;
}

// Applies "h[:m[:s]]" to the calendar; false when the text gives no field.
bool applyTimeOfDay(const char* text, tm* c) {
  const std::vector<std::string> f = splitFields(text != nullptr ? text : "", ":");
  if (f.empty()) return false;
  c->tm_hour = static_cast<int>(toLong(f[0]) % 24);
  if (f.size() >= 2) c->tm_min = static_cast<int>(toLong(f[1]) % 60);
  if (f.size() >= 3) c->tm_sec = static_cast<int>(toLong(f[2]) % 60);
  return true;
}

}  // namespace

const char* const CDate::MONTHS[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
const char* const CDate::WEEKS[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};

// --- Construction ---

CDate::CDate() { assign(-1); }

CDate::CDate(long t) { assign(t); }

CDate::CDate(long t, TimeKbn kind) { init(t, kind); }

CDate::CDate(const std::string& text) { init(text.c_str(), LOCAL); }

CDate::CDate(const char* text) { init(text, LOCAL); }

CDate::CDate(const char* text, TimeKbn kind) { init(text, kind); }

CDate::CDate(const std::string& text, TimeKbn kind) { init(text.c_str(), kind); }

CDate::CDate(double) { assign(-1); }

CDate::CDate(double, TimeKbn) { assign(-1); }

CDate::CDate(TimeKbn) { assign(-1); }

void CDate::assign(long t) {
  m_tTime = t < 0 ? getNowTime() : t;
  m_tmCal = localCal(m_tTime);
}

// --- Static helpers ---

long CDate::getNowTime() {
  const long simulated = g_simulatedNow.load();
  return simulated >= 0 ? simulated : systemSeconds();
}

int CDate::getTimeOfDay(timeval* tv, struct timezone* tz) {
  const NowSource source = g_nowSource.load();
  if (source == nullptr) return gettimeofday(tv, tz);
  if (tz != nullptr) {
    timeval ignored;
    gettimeofday(&ignored, tz);
  }
  source(tv);
  return 0;
}

void CDate::setNowSource(NowSource source) { g_nowSource.store(source); }

void CDate::setSimulatedNow(long t) { g_simulatedNow.store(t < 0 ? -1 : t); }

long CDate::getTimeZone() { return -localCal(getNowTime()).tm_gmtoff; }

std::string CDate::getLocalTimeText(const char* fmt) {
  // Wall-clock texts (the terminal's Start and End, the rows' update times) stay real.
  return getTimeString(systemSeconds(), LOCAL, fmt);
}

std::string CDate::getTimeString(long t, CalKbn cal, const char* fmt) {
  const tm c = cal == UTC ? utcCal(t) : localCal(t);
  return format(c, formatOrDefault(fmt));
}

long CDate::getWeekFirstDate(long t) {
  const tm c = localCal(t < 0 ? getNowTime() : t);
  return localMidnight(c.tm_year, c.tm_mon, c.tm_mday - c.tm_wday);
}

CDate::TimeKbn CDate::getTimeKbn(const std::string& text) { return text == "LOCAL" ? LOCAL : UTC; }

CDate::CalKbn CDate::getCalKbn(const std::string& text) { return getTimeKbn(text); }

int CDate::str2Tm(const std::string& text, tm* cal) {
  const std::vector<std::string> f = splitFields(text, "-/: T.");
  if (f.empty() || f.size() > 7) return -1;
  tm c;
  initTm(&c);
  // Unknown until converted: the zone's rules decide for the date read.
  c.tm_isdst = -1;
  // A field beyond an int would wrap into another value (year 4294969166 into 1870), which
  // the calendar check then takes for a real date.
  long v[6] = {0, 1, 1, 0, 0, 0};
  for (size_t i = 0; i < f.size() && i < 6; ++i) {
    v[i] = toLong(f[i]);
    if (v[i] > INT_MAX || v[i] < INT_MIN) return -1;
  }
  if (v[0] < 1970) return -1;
  c.tm_year = static_cast<int>(v[0] - 1900);
  c.tm_mon = static_cast<int>(v[1] - 1);
  c.tm_mday = static_cast<int>(v[2]);
  c.tm_hour = static_cast<int>(v[3]);
  c.tm_min = static_cast<int>(v[4]);
  c.tm_sec = static_cast<int>(v[5]);
  *cal = c;
  return 0;
}

bool CDate::isCalendarText(const std::string& text) {
  tm c;
  if (str2Tm(text, &c) != 0) return false;
  for (const std::string& field : splitFields(text, "-/: T.")) {
    if (field.empty() || field.find_first_not_of("0123456789") != std::string::npos) return false;
  }
  static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const int year = c.tm_year + 1900;
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  if (c.tm_mon < 0 || c.tm_mon > 11) return false;
  const int days = kDays[c.tm_mon] + (c.tm_mon == 1 && leap ? 1 : 0);
  return c.tm_mday >= 1 && c.tm_mday <= days && c.tm_hour >= 0 && c.tm_hour <= 23 &&
         c.tm_min >= 0 && c.tm_min <= 59 && c.tm_sec >= 0 && c.tm_sec <= 59;
}

long CDate::str2Time(const std::string& text, TimeKbn kind) {
  tm c;
  if (str2Tm(text, &c) != 0) return -1;
  return fromFields(c, kind);
}

long CDate::dstr2Time(const char* text, TimeKbn kind) {
  if (text == nullptr) return -1;
  const char* from = std::strstr(text, "Date: ");
  if (from == nullptr) return -1;
  char weekday[256];
  char month[256];
  char year[16];
  int day = 0, hour = 0, min = 0, sec = 0;
  // The widths keep every number a server sends inside an int.
  if (std::sscanf(from, "Date: %255s %2d %255s %15s %2d:%2d:%2d", weekday, &day, month, year,
                  &hour, &min, &sec) != 7) {
    return -1;
  }
  // Four digits from 1970 on; anything else is as unreadable as a missing header.
  if (std::strlen(year) != 4 || std::strspn(year, "0123456789") != 4) return -1;
  const int yearValue = std::atoi(year);
  if (yearValue < 1970) return -1;
  tm c;
  initTm(&c);
  for (int i = 0; i < 12; ++i) {
    if (std::strcmp(month, MONTHS[i]) == 0) c.tm_mon = i;
  }
  c.tm_year = yearValue - 1900;
  c.tm_mday = day;
  c.tm_hour = hour;
  c.tm_min = min;
  c.tm_sec = sec;
  return fromFields(c, kind);
}

void CDate::initTm(tm* cal) {
  std::memset(cal, 0, sizeof(*cal));
  cal->tm_year = 70;
  cal->tm_mday = 1;
  cal->tm_isdst = 0;
}

CDate CDate::valueOfTime(const char* timeOfDay, long base) {
  if (base < 0) base = getNowTime();
  tm c = localCal(base);
  if (!applyTimeOfDay(timeOfDay, &c)) return CDate(base);
  return CDate(fromLocalFields(c));
}

CDate CDate::valueOfUTCTime(const char* timeOfDay, long base) {
  if (base < 0) base = getNowTime();
  tm c = utcCal(base);
  if (!applyTimeOfDay(timeOfDay, &c)) return CDate(base);
  return CDate(fromUtcFields(c));
}

CDate CDate::valueOfWdayTime(int wday, const char* timeOfDay, long base) {
  const CDate v = valueOfTime(timeOfDay, base);
  // Moved by calendar days, so a daylight-saving change in the week keeps the time of day.
  tm c = v.m_tmCal;
  const long days = static_cast<long>(wday) - c.tm_wday;
  // A configured weekday far outside 0..6 would overflow the day field: move by seconds then.
  if (days > INT_MAX - c.tm_mday || days < INT_MIN + c.tm_mday) {
    return CDate(v.m_tTime + days * 86400L);
  }
  c.tm_mday += static_cast<int>(days);
  return CDate(fromLocalFields(c));
}

CDate CDate::valueOfWdayUTCTime(int wday, const char* timeOfDay, long base) {
  const CDate v = valueOfUTCTime(timeOfDay, base);
  const tm c = v.getUTCCal();
  return CDate(v.m_tTime + (static_cast<long>(wday) - c.tm_wday) * 86400L);
}

long CDate::localMidnight(int year, int mon, int mday) {
  tm c;
  std::memset(&c, 0, sizeof(c));
  c.tm_year = year;
  c.tm_mon = mon;
  c.tm_mday = mday;
  return fromLocalFields(c);
}

// --- Value and calendar ---

long CDate::getTime(TimeKbn kind) const {
  if (kind == UTC) return m_tTime;
  return m_tTime + localCal(m_tTime).tm_gmtoff;
}

long CDate::getTime(const std::string& kind) const { return getTime(getTimeKbn(kind)); }

void CDate::setTime(long t, TimeKbn kind) { init(t, kind); }

void CDate::setTime(long t, const std::string& kind) { init(t, getTimeKbn(kind)); }

void CDate::init(long t, TimeKbn kind) {
  if (t < 0 || kind == UTC) {
    assign(t);
    return;
  }
  // Local wall-clock seconds: read them back as local fields.
  assign(fromLocalFields(utcCal(t)));
}

void CDate::init(const char* text, TimeKbn kind) {
  tm c;
  if (text == nullptr || str2Tm(text, &c) != 0) {
    assign(-1);
    return;
  }
  assign(fromFields(c, kind));
}

void CDate::init(double, TimeKbn) { assign(-1); }

double CDate::getDblTime() const { return 0.0; }

tm* CDate::getCal() { return &m_tmCal; }

tm CDate::getUTCCal() const { return utcCal(m_tTime); }

void CDate::setCal(CalKbn cal) { m_tmCal = cal == UTC ? utcCal(m_tTime) : localCal(m_tTime); }

int CDate::getYear() const { return m_tmCal.tm_year + 1900; }
int CDate::getMonth() const { return m_tmCal.tm_mon + 1; }
int CDate::getDay() const { return m_tmCal.tm_mday; }
int CDate::getWeek() const { return m_tmCal.tm_wday; }
int CDate::getHour() const { return m_tmCal.tm_hour; }
int CDate::getMin() const { return m_tmCal.tm_min; }
int CDate::getSec() const { return m_tmCal.tm_sec; }

bool CDate::isMonthFirstDay() const {
  return m_tmCal.tm_mday == 1 && m_tmCal.tm_hour == 0 && m_tmCal.tm_min == 0 &&
         m_tmCal.tm_sec == 0;
}

long CDate::getSecOfDay(CalKbn cal) const {
  const tm c = cal == UTC ? utcCal(m_tTime) : m_tmCal;
  return c.tm_hour * 3600L + c.tm_min * 60L + c.tm_sec;
}

// --- Boundaries ---

CDate CDate::getMidNight() const {
  return CDate(localMidnight(m_tmCal.tm_year, m_tmCal.tm_mon, m_tmCal.tm_mday));
}

CDate CDate::getWeekFirstDate() const {
  return CDate(localMidnight(m_tmCal.tm_year, m_tmCal.tm_mon, m_tmCal.tm_mday - m_tmCal.tm_wday));
}

CDate CDate::getWeekLastDateTime() const {
  return CDate(
      localMidnight(m_tmCal.tm_year, m_tmCal.tm_mon, m_tmCal.tm_mday + 6 - m_tmCal.tm_wday));
}

CDate CDate::getMonthFirstDate() const {
  return CDate(localMidnight(m_tmCal.tm_year, m_tmCal.tm_mon, 1));
}

CDate CDate::getMonthEndDate() const {
  return CDate(localMidnight(m_tmCal.tm_year, m_tmCal.tm_mon + 1, 1) - 1);
}

CDate CDate::getNextMonthFirstDate() const {
  return CDate(localMidnight(m_tmCal.tm_year, m_tmCal.tm_mon + 1, 1));
}

CDate CDate::getNextMonthFirstDate(long step, CalKbn cal) const {
  // A step that does not move forward would never leave the month.
  if (step < 1) return *this;
  const int month = cal == UTC ? utcCal(m_tTime).tm_mon : m_tmCal.tm_mon;
  long t = m_tTime + step;
  while ((cal == UTC ? utcCal(t) : localCal(t)).tm_mon == month) t += step;
  return CDate(t);
}

CDate CDate::getYearEndDate() const {
  return CDate(localMidnight(m_tmCal.tm_year + 1, 0, 1) - 1);
}

CDate CDate::getNextYearFirstDate() const {
  return CDate(localMidnight(m_tmCal.tm_year + 1, 0, 1));
}

// --- Arithmetic ---

CDate& CDate::addMonths(int n) {
  tm c = m_tmCal;
  const int months = c.tm_mon + n;
  int years = months / 12;
  int mon = months % 12;
  if (mon < 0) {
    mon += 12;
    years -= 1;
  }
  c.tm_year += years;
  c.tm_mon = mon;
  assign(fromLocalFields(c));
  return *this;
}

CDate& CDate::addYears(int n) {
  tm c = m_tmCal;
  c.tm_year += n;
  assign(fromLocalFields(c));
  return *this;
}

int CDate::getDiffDays(long t) const { return static_cast<int>((t - m_tTime) / 86400); }

int CDate::getDiffWeekDays(long t) const {
  CDate c(*this);
  if (c.getWeek() == 0) c += 86400;
  int count = 0;
  while (!(c > t)) {
    if (c.getWeek() == 0) ++count;
    c += 86400;
  }
  return count;
}

CDate CDate::operator=(long t) {
  assign(t);
  return *this;
}

CDate CDate::operator+(long t) const { return CDate(m_tTime + t); }
CDate CDate::operator-(long t) const { return CDate(m_tTime - t); }

CDate& CDate::operator+=(long t) {
  assign(m_tTime + t);
  return *this;
}

CDate& CDate::operator-=(long t) {
  assign(m_tTime - t);
  return *this;
}

CDate CDate::operator+(const CDate& d) const { return *this + static_cast<long>(d.m_tTime); }
CDate CDate::operator-(const CDate& d) const { return *this - static_cast<long>(d.m_tTime); }
CDate& CDate::operator+=(const CDate& d) { return *this += static_cast<long>(d.m_tTime); }
CDate& CDate::operator-=(const CDate& d) { return *this -= static_cast<long>(d.m_tTime); }

// --- Formatting ---

std::string CDate::toString(CalKbn cal, const char* fmt) const {
  const tm c = cal == UTC ? utcCal(m_tTime) : m_tmCal;
  return format(c, fmt != nullptr ? fmt : kDefaultFormat);
}

std::string CDate::toString(const std::string& cal, const char* fmt) const {
  return toString(getCalKbn(cal), fmt);
}

std::string CDate::toString_RFC3339(CalKbn cal) const {
  const std::string text = toString(cal, kDefaultFormat);
  std::string out;
  for (char ch : text) {
    if (ch == '/') {
      out += '-';
    } else if (ch == ' ') {
      out += 'T';
    } else if (ch == ':') {
      out += "%3A";
    } else {
      out += ch;
    }
  }
  return out;
}
