// The bar periods ("t1" to "W1") with their lengths, and the calendar steps that move a date
// over the weekly market closure. The configuration and the price-bar records both read them.
#ifndef QUILLMAR_COMMON_BAR_PERIOD_H_
#define QUILLMAR_COMMON_BAR_PERIOD_H_

#include <ctime>
#include <map>
#include <string>

#include "common/date.h"

class CBarPeriod {
 public:
  // One row of the period table: a case-sensitive name and the seconds of one bar.
  struct PeriodTime {
    const char* name;
    time_t seconds;
  };

  // The twenty periods from "t1" to "W1", ended by a row with a null name.
  static const PeriodTime periodtime[];

  CBarPeriod() = delete;

  // Fills the period map from periodtime; names already there keep their entry.
  static void loadTimePeriod();
  // Seconds of one bar of the period; -1 for a name the period map does not hold.
  static time_t getTimetByPeriod(const char* period);
  // The date moved out of the weekly closure in 60-second steps (local weekday and hour);
  // when it was not in the closure, moved on by one bar step: 60 s for "t1", else 3600 s.
  static CDate overDayoff(CDate date, std::string period, int nOpenWday, int nOpenHour,
                          int nCloseWday, int nCloseHour);
  // The date moved on by 60 s for "t1", else 3600 s; the weekday and hour arguments are unused.
  static CDate overUTCDayoff(CDate date, std::string period, int nOpenWday, int nOpenHour,
                             int nCloseWday, int nCloseHour);

 private:
  // Period name to bar seconds; filled once at start-up, read-only afterwards.
  static std::map<std::string, time_t> m_mapTimePeriod;
};

#endif  // QUILLMAR_COMMON_BAR_PERIOD_H_
