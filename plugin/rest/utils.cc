// Time and text helpers of the REST broker plugin.
#include "rest/utils.h"

#include <strings.h>

#include <cstdio>
#include <cstring>

// tm_gmtoff is seconds east of UTC, so negating it gives seconds west: Tokyo's +32400 becomes
// -32400.
long CUtils::getTimeZone() {
  time_t now = time(nullptr);
  tm local;
  localtime_r(&now, &local);
  return -local.tm_gmtoff;
}

tm CUtils::getUTCCal(time_t t) {
  tm cal;
  gmtime_r(&t, &cal);
  return cal;
}

time_t CUtils::getUTCTime(tm* cal) { return timegm(cal); }

// In the break: after closeHour on closeWday, before openHour on openWday, and on Sunday whatever
// the arguments. Outside it the answer is t + 3600. Inside, t moves forward 60 seconds at a time
// until it leaves, so any seconds t carries are kept.
time_t CUtils::overDayoff(time_t t, int openWday, int openHour, int closeWday, int closeHour) {
  auto inBreak = [&](time_t x) {
    tm cal = getUTCCal(x);
    return (cal.tm_wday == closeWday && cal.tm_hour > closeHour) || cal.tm_wday == 0 ||
           (cal.tm_wday == openWday && cal.tm_hour < openHour);
  };
  if (!inBreak(t)) return t + 3600;
  while (inBreak(t)) t += 60;
  return t;
}

std::string CUtils::strOfTime(const tm* cal, const char* format) {
  char text[256];
  // strftime gives 0 when the text does not fit 256 bytes, so an overlong result comes back empty.
  size_t n = strftime(text, sizeof text, format, cal);
  return std::string(text, n);
}

std::string CUtils::strOfTime(time_t t, const char* format) {
  tm cal = getUTCCal(t);
  return strOfTime(&cal, format);
}

std::string CUtils::strOfTimeWithRFC3339(time_t t) { return strOfTime(t, "%Y-%m-%dT%H:%M:%S"); }

namespace {

// The calendar read as UTC, the year and month given as written; 0 unless every field lies
// in its range (years 1970 to 9999).
time_t utcOfFields(int year, int month, int day, int hour, int minute, int second) {
  // Day is checked only against 1 to 31 in every month, and second may be 60. timegm carries such
  // fields into the next unit, so February 31 lands in March.
  if (year < 1970 || year > 9999 || month < 1 || month > 12 || day < 1 || day > 31 || hour < 0 ||
      hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 60) {
    return 0;
  }
  tm cal{};
  cal.tm_year = year - 1900;
  cal.tm_mon = month - 1;
  cal.tm_mday = day;
  cal.tm_hour = hour;
  cal.tm_min = minute;
  cal.tm_sec = second;
  return timegm(&cal);
}

}  // namespace

// The forms are tried in order, and the first to fill all six fields decides. Its range check
// gives the answer, without trying the later forms.
time_t CUtils::str2Time(const char* text) {
  if (text == nullptr) return 0;
  // Field widths keep every number inside an int; a wider one fails the pattern.
  static const char* const kForms[] = {"%5d-%2d-%2dT%2d:%2d:%2d", "%5d-%2d-%2d %2d:%2d:%2d",
                                       "%5d/%2d/%2d %2d:%2d:%2d"};
  for (const char* form : kForms) {
    int f[6];
    if (sscanf(text, form, &f[0], &f[1], &f[2], &f[3], &f[4], &f[5]) == 6) {
      return utcOfFields(f[0], f[1], f[2], f[3], f[4], f[5]);
    }
  }
  return 0;
}

// Only line starts are compared with "Date:", and the first match found is read.
time_t CUtils::HStr2Time(const char* headers) {
  if (headers == nullptr) return 0;
  // HTTP/2 delivers header names in lower case, so the name is matched in any case.
  const char* line = headers;
  const char* found = nullptr;
  while (line != nullptr && *line != '\0') {
    if (strncasecmp(line, "Date:", 5) == 0) {
      found = line + 5;
      break;
    }
    line = strchr(line, '\n');
    if (line != nullptr) ++line;
  }
  if (found == nullptr) return 0;
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  char weekday[32], month[32];
  int day = 0, year = 0, hour = 0, minute = 0, second = 0;
  // The widths keep numbers within an int and strings within the 32-byte buffers. A shortfall in
  // any of the seven fields gives 0.
  if (sscanf(found, " %31s %2d %31s %5d %2d:%2d:%2d", weekday, &day, month, &year, &hour,
             &minute, &second) < 7) {
    return 0;
  }
  int mon = 0;
  for (int i = 0; i < 12; ++i) {
    // The month name is matched exactly, case included, to its index.
    if (strcmp(month, kMonths[i]) == 0) mon = i;
  }
  return utcOfFields(year, mon + 1, day, hour, minute, second);
}

time_t CUtils::getWeekFirstDate() {
  time_t now = time(nullptr);
  tm local;
  localtime_r(&now, &local);
  // tm_isdst = -1 lets mktime decide whether daylight saving applies at today's midnight. The
  // weekday count of whole days is then taken off, giving Sunday: on a Wednesday, 3 * 86400.
  local.tm_hour = local.tm_min = local.tm_sec = 0;
  local.tm_isdst = -1;
  return mktime(&local) - local.tm_wday * 86400L;
}

int CUtils::getTimeOfDay(timeval* tv, struct timezone* tz) { return gettimeofday(tv, tz); }

void CUtils::replace(std::string& text, const char* from, const char* to) {
  size_t fromLen = strlen(from);
  if (fromLen == 0) return;
  size_t toLen = strlen(to);
  // The search resumes past the inserted text. With "aa", a → aa matches at 0 and then at 2,
  // giving "aaaa", and then finds none from 4.
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + toLen)) {
    text.replace(at, fromLen, to);
  }
}

// A 600-byte answer gives its first 512 bytes, "..." and " (600 bytes)". A shorter one is kept
// whole, followed by its length.
std::string CUtils::excerpt(const std::string& text) {
  std::string out = text.substr(0, kExcerptBytes);
  if (text.size() > kExcerptBytes) out += "...";
  return out + " (" + std::to_string(text.size()) + " bytes)";
}

// For a reason of up to 512 bytes, no length is appended.
std::string CUtils::reason(const std::string& text) {
  // A length after a whole reason would read as part of it.
  return text.size() <= kExcerptBytes ? text : excerpt(text);
}
