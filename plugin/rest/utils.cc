// Time and text helpers of the REST broker plugin.
#include "rest/utils.h"

#include <strings.h>

#include <cstdio>
#include <cstring>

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
  size_t n = strftime(text, sizeof text, format, cal);
  return std::string(text, n);
}

std::string CUtils::strOfTime(time_t t, const char* format) {
  tm cal = getUTCCal(t);
  return strOfTime(&cal, format);
}

std::string CUtils::strOfTimeWithRFC3339(time_t t) { return strOfTime(t, "%Y-%m-%dT%H:%M:%S"); }

time_t CUtils::str2Time(const char* text) {
  if (text == nullptr) return 0;
  static const char* const kForms[] = {"%d-%d-%dT%d:%d:%d", "%d-%d-%d %d:%d:%d",
                                       "%d/%d/%d %d:%d:%d"};
  for (const char* form : kForms) {
    tm cal{};
    if (sscanf(text, form, &cal.tm_year, &cal.tm_mon, &cal.tm_mday, &cal.tm_hour, &cal.tm_min,
               &cal.tm_sec) == 6) {
      cal.tm_year -= 1900;
      cal.tm_mon -= 1;
      return timegm(&cal);
    }
  }
  return 0;
}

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
  tm cal{};
  if (sscanf(found, " %31s %d %31s %d %d:%d:%d", weekday, &cal.tm_mday, month, &cal.tm_year,
             &cal.tm_hour, &cal.tm_min, &cal.tm_sec) < 7) {
    return 0;
  }
  for (int i = 0; i < 12; ++i) {
    if (strcmp(month, kMonths[i]) == 0) cal.tm_mon = i;
  }
  cal.tm_year -= 1900;
  return timegm(&cal);
}

time_t CUtils::getWeekFirstDate() {
  time_t now = time(nullptr);
  tm local;
  localtime_r(&now, &local);
  local.tm_hour = local.tm_min = local.tm_sec = 0;
  local.tm_isdst = -1;
  return mktime(&local) - local.tm_wday * 86400L;
}

int CUtils::getTimeOfDay(timeval* tv, struct timezone* tz) { return gettimeofday(tv, tz); }

void CUtils::replace(std::string& text, const char* from, const char* to) {
  size_t fromLen = strlen(from);
  if (fromLen == 0) return;
  size_t toLen = strlen(to);
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + toLen)) {
    text.replace(at, fromLen, to);
  }
}
