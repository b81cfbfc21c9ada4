// Fixtures of the indicator tests: deterministic bars whose open, high, low, close and ask/bid
// all differ, and a logger whose lines the test reads back (definitions: ta_definition.h).
#ifndef QUILLMAR_CORE_TSE_TA_TESTS_TA_TEST_SUPPORT_H_
#define QUILLMAR_CORE_TSE_TA_TESTS_TA_TEST_SUPPORT_H_

#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "common/logger.h"
#include "common/tag.h"
#include "common/tests/test_support.h"
#include "core/records/tbl_price_bar.h"
#include "core/tse/ta/tests/ta_definition.h"

// Bars of "EUR/USD" "m5", one every 300 s from kFirstBar, owned for the fixture's lifetime.
class Bars {
 public:
  static constexpr long kFirstBar = 1700000100;

  explicit Bars(int count) {
    for (int i = 0; i < count; ++i) {
      const double base = 1.1 + 0.01 * std::sin(i * 0.3) + 0.004 * std::cos(i * 1.7) + 0.0001 * i;
      // Every seventh bar closes where it opened, so doji-like patterns have something to find.
      const double close = i % 7 == 0 ? base : base + 0.002 * std::sin(i * 0.9);
      const double high = std::max(base, close) + 0.001 + 0.0005 * std::fabs(std::sin(i * 0.5));
      const double low = std::min(base, close) - 0.001 - 0.0005 * std::fabs(std::cos(i * 0.7));
      const double spread = 0.0002 + 0.00005 * (i % 3);
      add(kFirstBar + 300L * i, base, high, low, close, spread);
    }
  }
  Bars(const Bars&) = delete;
  Bars& operator=(const Bars&) = delete;

  // Appends a bar with the ask prices given and the bid prices one spread below them.
  void add(long start, double open, double high, double low, double close, double spread) {
    std::unique_ptr<CTblPriceBar> bar(new CTblPriceBar());
    bar->setInstrument("EUR/USD");
    bar->setPeriod("m5");
    bar->setStartDate(start);
    bar->setAskOpen(open);
    bar->setAskHigh(high);
    bar->setAskLow(low);
    bar->setAskClose(close);
    bar->setBidOpen(open - spread);
    bar->setBidHigh(high - spread);
    bar->setBidLow(low - spread);
    bar->setBidClose(close - spread);
    m_list.push_back(bar.get());
    m_owned.push_back(std::move(bar));
  }

  std::vector<CTblPriceBar*>& list() { return m_list; }
  // One price of every bar.
  std::vector<double> prices(CTblPriceBar::PriceKbn kind) {
    std::vector<double> out;
    CTblPriceBar::getPriceList(m_list, kind, out);
    return out;
  }

 private:
  std::vector<std::unique_ptr<CTblPriceBar>> m_owned;
  std::vector<CTblPriceBar*> m_list;
};

// A logger writing into a scratch folder; messages() gives its lines as "[LEVEL] text".
class LogCapture {
 public:
  explicit LogCapture(const std::string& name) : m_dir(name), m_logger("debug") {
    m_logger.initLogger(m_dir.dir().c_str(), "ta", "daily", false);
  }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  CLogger* logger() { return &m_logger; }

  // Every line written so far, without its time stamp.
  std::vector<std::string> messages() const {
    m_logger.flush();  // a held run of repeats is written out first
    std::vector<std::string> out;
    for (const auto& entry : std::filesystem::directory_iterator(m_dir.dir())) {
      std::ifstream in(entry.path());
      std::string line;
      while (std::getline(in, line)) {
        // "[LEVEL] date time text"
        std::istringstream fields(line);
        std::string level, date, time, text;
        fields >> level >> date >> time;
        std::getline(fields >> std::ws, text);
        out.push_back(level + " " + text);
      }
    }
    return out;
  }

 private:
  ScratchDir m_dir;
  mutable CLogger m_logger;
};

#endif  // QUILLMAR_CORE_TSE_TA_TESTS_TA_TEST_SUPPORT_H_
