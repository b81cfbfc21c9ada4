// Helpers for the store's tests: record builders and a logger whose entries can be read back.
#ifndef QUILLMAR_CORE_STORE_TESTS_STORE_TEST_SUPPORT_H_
#define QUILLMAR_CORE_STORE_TESTS_STORE_TEST_SUPPORT_H_

#include <dirent.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/logger.h"
#include "core/records/tbl_account.h"
#include "core/records/tbl_offer.h"
#include "core/records/tbl_order.h"
#include "core/records/tbl_price_bar.h"
#include "core/records/tbl_trade.h"
#include "core/records/tbl_ts_context.h"

namespace store_test {

// The number of references a record holds, read without changing it.
inline int64_t refCount(CTblBase* record) {
  record->addRef();
  return record->subRef();
}

inline CTblAccount* makeAccount(const char* id, double balance) {
  CTblAccount* account = new CTblAccount();
  account->setAccountID(id);
  account->setBalance(balance);
  return account;
}

inline CTblOffer* makeOffer(const char* instrument, double ask, double bid, long time) {
  return new CTblOffer("id", instrument, ask, bid, time, 0.0001);
}

inline CTblOrder* makeOrder(const char* id, const char* instrument, int status) {
  CTblOrder* order = new CTblOrder();
  order->setOrderID(id);
  order->setInstrument(instrument);
  order->setStatusKbn(status);
  return order;
}

inline CTblTrade* makeTrade(const char* id, const char* instrument, int status) {
  CTblTrade* trade = new CTblTrade();
  trade->setTradeID(id);
  trade->setInstrument(instrument);
  trade->setStatusKbn(status);
  return trade;
}

// A bar with one ask and one bid range; close at the given prices.
inline CTblPriceBar* makeBar(const char* instrument, const char* period, long start, double high,
                             double low, double close) {
  CTblPriceBar* bar = new CTblPriceBar();
  bar->setInstrument(instrument);
  bar->setPeriod(period);
  bar->setStartDate(start);
  bar->setAskOpen(close);
  bar->setAskHigh(high);
  bar->setAskLow(low);
  bar->setAskClose(close);
  bar->setBidOpen(close - 0.0002);
  bar->setBidHigh(high - 0.0002);
  bar->setBidLow(low - 0.0002);
  bar->setBidClose(close - 0.0002);
  return bar;
}

inline CTblTsContext* makeContext(const char* orderId, const char* cls, const char* period) {
  CTblTsContext* context = new CTblTsContext();
  context->setOrderID(orderId);
  context->getIndicator().Class = cls;
  context->setTradeMethodPeriod(period);
  return context;
}

// Releases every record of a vector the test owns.
template <typename T>
void releaseAll(std::vector<T*>& records) {
  for (T* record : records) record->release();
  records.clear();
}

// A debug-level logger writing into a private folder; entries() reads what was logged.
class LogCapture {
 public:
  LogCapture() {
    char pattern[] = "/tmp/quillmar-store-XXXXXX";
    m_dir = mkdtemp(pattern);
    m_logger.setLoggerLevel(CLogger::DEBUG);
    m_logger.initLogger((m_dir + "/").c_str(), "store", "daily", false);
  }
  ~LogCapture() {
    m_logger.closeLogger();
    DIR* dir = opendir(m_dir.c_str());
    if (dir != nullptr) {
      while (dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") unlink((m_dir + "/" + name).c_str());
      }
      closedir(dir);
    }
    rmdir(m_dir.c_str());
  }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  CLogger* logger() { return &m_logger; }

  // Where the entry text starts when a line header ("[DEBUG] 2024-01-02 03:04:05.678 ")
  // begins at pos; npos otherwise.
  static size_t headerEnd(const std::string& all, size_t pos) {
    static const char* const tags[] = {"[ERROR] ", "[WARN] ", "[INFO] ", "[DEBUG] "};
    for (const char* tag : tags) {
      const std::string t = tag;
      if (all.compare(pos, t.size(), t) != 0) continue;
      const size_t stamp = pos + t.size();
      const std::string shape = "0000-00-00 00:00:00.000 ";
      if (all.size() < stamp + shape.size()) return std::string::npos;
      for (size_t i = 0; i < shape.size(); ++i) {
        const char c = all[stamp + i];
        if (shape[i] == '0' ? (c < '0' || c > '9') : c != shape[i]) return std::string::npos;
      }
      return stamp + shape.size();
    }
    return std::string::npos;
  }

  // Everything logged so far, as written: every file of the folder together.
  std::string rawText() {
    m_logger.flush();  // a held run of repeats is written out first
    std::string all;
    DIR* dir = opendir(m_dir.c_str());
    while (dir != nullptr) {
      dirent* entry = readdir(dir);
      if (entry == nullptr) break;
      const std::string name = entry->d_name;
      if (name == "." || name == "..") continue;
      std::ifstream in(m_dir + "/" + name);
      std::stringstream text;
      text << in.rdbuf();
      all += text.str();
    }
    if (dir != nullptr) closedir(dir);
    return all;
  }

  // The texts of the logged entries in order, without level tag, time stamp and line end.
  std::vector<std::string> entries() {
    const std::string all = rawText();
    std::vector<std::string> out;
    size_t at = 0;
    while (at < all.size()) {
      size_t body = headerEnd(all, at);
      if (body == std::string::npos) break;  // not a log line: stop reading
      size_t stop = body;
      for (;;) {
        stop = all.find('\n', stop);
        if (stop == std::string::npos) {
          stop = all.size();
          break;
        }
        ++stop;
        if (stop >= all.size() || headerEnd(all, stop) != std::string::npos) break;
      }
      std::string text = all.substr(body, stop - body);
      if (!text.empty() && text.back() == '\n') text.pop_back();
      out.push_back(text);
      at = stop;
    }
    return out;
  }

 private:
  std::string m_dir;  // removed with its files by the destructor
  CLogger m_logger;
};

}  // namespace store_test

#endif  // QUILLMAR_CORE_STORE_TESTS_STORE_TEST_SUPPORT_H_
