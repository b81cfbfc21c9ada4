// The period table and the weekly-closure calendar steps.
#include "common/bar_period.h"

// Scanned until the row with the null name, so a new period must go before that row. The seconds
// are what getTimetByPeriod returns: "H4" gives 4 × 3600 = 14400.
const CBarPeriod::PeriodTime CBarPeriod::periodtime[] = {
    {"t1", 1},       {"m1", 60},      {"m2", 120},     {"m3", 180},      {"m4", 240},
    {"m5", 300},     {"m6", 360},     {"m10", 600},    {"m12", 720},     {"m15", 900},
    {"m20", 1200},   {"m30", 1800},   {"H1", 3600},    {"H2", 7200},     {"H3", 10800},
    {"H4", 14400},   {"H6", 21600},   {"H8", 28800},   {"D1", 86400},    {"W1", 604800},
    {nullptr, 0},
};

// Empty until loadTimePeriod runs, so until then getTimetByPeriod returns -1 for every name.
std::map<std::string, time_t> CBarPeriod::m_mapTimePeriod;

void CBarPeriod::loadTimePeriod() {
  for (int i = 0; periodtime[i].name != nullptr; ++i) {
    m_mapTimePeriod.insert(std::make_pair(std::string(periodtime[i].name), periodtime[i].seconds));
  }
}

time_t CBarPeriod::getTimetByPeriod(const char* period) {
  if (period == nullptr) return -1;
  auto it = m_mapTimePeriod.find(period);
  return it == m_mapTimePeriod.end() ? -1 : it->second;
}

CDate CBarPeriod::overDayoff(CDate date, std::string period, int nOpenWday, int nOpenHour,
                             int nCloseWday, int nCloseHour) {
  bool stepped = false;
  // Walks forward one minute at a time while the date is closed: any hour of weekday 0, the
  // opening weekday before nOpenHour, or the closing weekday after nCloseHour. For example, minute
  // 0 of hour nOpenHour - 2 on nOpenWday takes 120 steps.
  while (true) {
    int wday = date.getWeek();
    int hour = date.getHour();
    bool closed = wday == 0 || (wday == nOpenWday && hour < nOpenHour) ||
                  (wday == nCloseWday && hour > nCloseHour);
    if (!closed) break;
    date += 60;
    stepped = true;
  }
  // Only a date that was open from the start is moved by a bar step; a date moved out of the
  // closure stays at its first open minute.
  if (!stepped) date += (period == "t1") ? 60 : 3600;
  return date;
}

CDate CBarPeriod::overUTCDayoff(CDate date, std::string period, int /*nOpenWday*/,
                                int /*nOpenHour*/, int /*nCloseWday*/, int /*nCloseHour*/) {
  date += (period == "t1") ? 60 : 3600;
  return date;
}
