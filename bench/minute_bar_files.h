// Data files of weekday bars (m1 unless a period of whole minutes is asked for) for the
// benchmarks, and the plain reference parse of them:
// std::getline per line, the time read with sscanf and timegm, the prices with strtod.
#ifndef QUILLMAR_BENCH_MINUTE_BAR_FILES_H_
#define QUILLMAR_BENCH_MINUTE_BAR_FILES_H_

#include <stdlib.h>
#include <time.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "common/date.h"
#include "core/records/tbl_price_bar.h"

namespace minute_bars {

// UTC seconds of the first instant of a month (month 12 + 1 rolls into the next year).
inline long monthStart(int year, int month) {
  tm cal{};
  cal.tm_year = year - 1900 + (month - 1) / 12;
  cal.tm_mon = (month - 1) % 12;
  cal.tm_mday = 1;
  return timegm(&cal);
}

// The path of one month's file of the period below the symbol folder.
inline std::string monthFile(const std::string& symbolDir, int year, int month,
                             const std::string& period = "m1") {
  char name[48];
  snprintf(name, sizeof(name), "/%d/%s.%02d.dat", year, period.c_str(), month);
  return symbolDir + name;
}

// One file per month from firstMonth on, with the title and a bar for every weekday period
// (minutes bars of the period, 1 for m1); the number of bar lines written.
inline long write(const std::string& symbolDir, int year, int firstMonth, int months,
                  const std::string& period = "m1", int minutes = 1) {
  std::filesystem::create_directories(symbolDir + "/" + std::to_string(year));
  CTblPriceBar bar;
  long lines = 0;
  for (int month = firstMonth; month < firstMonth + months; ++month) {
    std::ofstream out(monthFile(symbolDir, year, month, period), std::ios::binary);
    out << CTblPriceBar::outTitle() << "\n";
    for (long t = monthStart(year, month); t < monthStart(year, month + 1); t += 60L * minutes) {
      tm cal;
      time_t tt = t;
      gmtime_r(&tt, &cal);
      if (cal.tm_wday == 0 || cal.tm_wday == 6) continue;
      double p = 1.1 + (t % 7919) * 1e-5;
      bar.setStartDate(t);
      bar.setAskOpen(p);
      bar.setAskHigh(p + 0.0004);
      bar.setAskLow(p - 0.0003);
      bar.setAskClose(p + 0.0001);
      bar.setBidOpen(p - 0.0002);
      bar.setBidHigh(p + 0.0002);
      bar.setBidLow(p - 0.0005);
      bar.setBidClose(p - 0.0001);
      out << bar.toString(CDate::UTC) << "\n";
      ++lines;
    }
  }
  return lines;
}

// Parses the same files by hand; the number of bar lines read, their values summed into *sum.
inline long parse(const std::string& symbolDir, int year, int firstMonth, int months,
                  double* sum) {
  long lines = 0;
  for (int month = firstMonth; month < firstMonth + months; ++month) {
    std::ifstream in(monthFile(symbolDir, year, month), std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
      tm cal{};
      if (sscanf(line.c_str(), "%d/%d/%d %d:%d:%d", &cal.tm_year, &cal.tm_mon, &cal.tm_mday,
                 &cal.tm_hour, &cal.tm_min, &cal.tm_sec) != 6) {
        continue;
      }
      cal.tm_year -= 1900;
      cal.tm_mon -= 1;
      *sum += static_cast<double>(timegm(&cal));
      const char* p = line.c_str() + line.find(',');
      for (int i = 0; i < 8 && *p == ','; ++i) {
        char* end = nullptr;
        *sum += strtod(p + 1, &end);
        p = end;
      }
      ++lines;
    }
  }
  return lines;
}

}  // namespace minute_bars

#endif  // QUILLMAR_BENCH_MINUTE_BAR_FILES_H_
