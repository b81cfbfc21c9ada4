// Writes price-bar data files as text, laid out as the history download leaves them:
// <data>/<EUR-USD>/<year>/<m1.01>.dat, a title line, then one "%f" line per bar in time order.
#ifndef QUILLMAR_CORE_CONNECTORS_TESTS_BAR_FILES_H_
#define QUILLMAR_CORE_CONNECTORS_TESTS_BAR_FILES_H_

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "common/date.h"
#include "core/records/tbl_price_bar.h"
#include "core/store/fx_file.h"

class BarFiles {
 public:
  // Bars of the symbol under the data folder; every ask is the bid plus the spread.
  BarFiles(std::string dataDir, std::string symbol, double spread)
      : m_dataDir(std::move(dataDir)), m_symbol(std::move(symbol)), m_spread(spread) {}

  // One bar of the period from its bid prices.
  void add(const std::string& period, time_t start, double open, double high, double low,
           double close) {
    CTblPriceBar bar;
    bar.setStartDate(start);
    bar.setBidOpen(open);
    bar.setBidHigh(high);
    bar.setBidLow(low);
    bar.setBidClose(close);
    bar.setAskOpen(open + m_spread);
    bar.setAskHigh(high + m_spread);
    bar.setAskLow(low + m_spread);
    bar.setAskClose(close + m_spread);
    const CDate date(static_cast<long>(start));
    const std::string file = std::to_string(date.getUTCCal().tm_year + 1900) + "/" +
                             CFxFile::getFileName(period, date, "");
    m_files[file].push_back(bar.toString(CDate::UTC));
  }

  // count bars of the period from start on, one bar length apart, each opening at the previous
  // close: the bid closes step by step (a point = 0.0001), high and low 2 points outside.
  void addRun(const std::string& period, time_t start, int count, double price, double step) {
    const time_t length = CTblPriceBar::getTimetByPeriod(period.c_str());
    for (int i = 0; i < count; ++i) {
      const double open = price;
      const double close = price + step;
      add(period, start + i * length, open, std::max(open, close) + 0.0002,
          std::min(open, close) - 0.0002, close);
      price = close;
    }
  }

  // Writes every file (title line first), replacing what was there.
  void write() const {
    std::string folder = m_symbol;
    for (char& c : folder) c = c == '/' ? '-' : c;
    for (const auto& entry : m_files) {
      const std::filesystem::path path =
          std::filesystem::path(m_dataDir) / folder / (entry.first + ".dat");
      std::filesystem::create_directories(path.parent_path());
      std::ofstream out(path, std::ios::binary | std::ios::trunc);
      out << CTblPriceBar::outTitle() << "\n";
      for (const std::string& line : entry.second) out << line << "\n";
    }
  }

 private:
  std::string m_dataDir;
  std::string m_symbol;
  double m_spread;
  // Lines per file ("2021/m1.01"), in the order added.
  std::map<std::string, std::vector<std::string>> m_files;
};

#endif  // QUILLMAR_CORE_CONNECTORS_TESTS_BAR_FILES_H_
