// A live broker cannot run here, so this connector plays one from a script: server times
// (0 is a failed ping), bars served by start time, and every order call recorded with its
// arguments.
#ifndef QUILLMAR_CORE_ENGINE_TESTS_SCRIPTED_TRADE_H_
#define QUILLMAR_CORE_ENGINE_TESTS_SCRIPTED_TRADE_H_

#include <atomic>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "common/ext_fun.h"
#include "core/connectors/base_trade.h"
#include "core/records/tbl_order.h"
#include "core/records/tbl_price_bar.h"

// Each scripted call answers from the public script fields and appends what it was asked to calls,
// so a test sets the fields before the engine runs and reads calls, pings and fetches afterwards.
class ScriptedTrade : public CBaseTrade {
 public:
  ScriptedTrade(CConfigFile* config, CFxData* fxData) : CBaseTrade(config, fxData) {}
  // Releases the one reference the map holds on each bar made by addBar; bars handed out by
  // getPriceBarFromHost carry their own added reference, which the caller releases.
  ~ScriptedTrade() override {
    for (auto& entry : bars) {
      for (CTblPriceBar* bar : entry.second) bar->release();
    }
  }

  int initCore() override { return initResult; }
  int login() override { return loginResult; }
  int logout() override { return 0; }
  int closeCore() override { return 0; }
  int loadTradeData() override { return 1; }
  int getAccountInfo() override { return 0; }
  int startTradeEventThread() override { return eventThreadResult; }
  int endTradeEventThread() override { return 0; }

  // The next scripted server time; the last one repeats (none: serverTime).
  long getServerTime(bool) override {
    // The lock serialises reads and pops of serverTimes; with {5, 0} queued, the calls return 5,
    // then 0 on every call after that.
    std::lock_guard<std::mutex> hold(m_lock);
    ++pings;
    if (serverTimes.empty()) return serverTime;
    const long t = serverTimes.front();
    if (serverTimes.size() > 1) serverTimes.pop_front();
    return t;
  }
  int fwdStdTime() override { return 0; }
  // Takes t as the broker's server time, as a connector does with each answer.
  void answerTime(long t) { setStdTime(brokerTime(t)); }
  int getTableColsID(std::string table, std::vector<std::string>& cols) override {
    auto found = tables.find(table);
    // An unknown table returns 0 and leaves cols as it was.
    if (found == tables.end()) return 0;
    cols = found->second;
    return static_cast<int>(cols.size());
  }
  int getTablesID(std::vector<std::string>& ids) override {
    // Appends to ids without clearing it, and returns 0 whatever the count.
    for (const auto& entry : tables) ids.push_back(entry.first);
    return 0;
  }

  // Up to count of the pair's bars starting at or after start (one reference each).
  int getPriceBarFromHost(std::string instrument, std::string period, CDate& start, int count,
                          std::vector<CTblPriceBar*>& out) override {
    ++fetches;
    int n = 0;
    // Bars are visited in the order they were added, not by time. The loop keeps scanning after
    // count is reached but adds no more: with bars at 100, 160 and 220, start 150 and count 1,
    // only the bar at 160 is returned.
    for (CTblPriceBar* bar : bars[instrument + period]) {
      if (bar->getStartDate() < start.getTime() || n >= count) continue;
      bar->addRef();
      out.push_back(bar);
      ++n;
    }
    return n;
  }
  // The range and rate overloads serve nothing and leave out untouched.
  int getPriceBarFromHost(std::string, std::string, CDate&, CDate&, int,
                          std::vector<CTblPriceBar*>&) override {
    return 0;
  }
  int getPriceBarFromHost(std::string, std::string, CDate&, CDate&, bool,
                          std::vector<CTblPriceBar*>&) override {
    return 0;
  }
  int getPriceBarFromHost(std::string, std::string, double, double, int,
                          std::vector<CTblPriceBar*>&) override {
    return 0;
  }
  // The pair's bars that start at or before the end (one reference each).
  int getPriceBarFromHost(std::string instrument, std::string period, CDate& end, std::string,
                          bool, std::vector<CTblPriceBar*>& out) override {
    ++fetches;
    int n = 0;
    for (CTblPriceBar* bar : bars[instrument + period]) {
      // A bar that starts exactly at end is included, and there is no count limit; the string and
      // bool arguments are ignored.
      if (bar->getStartDate() > end.getTime()) continue;
      bar->addRef();
      out.push_back(bar);
      ++n;
    }
    return n;
  }

  int getBaseUnitSize(std::string) override { return baseUnit; }
  CTblOffer* getOffer(std::string) override { return nullptr; }
  std::string getLoginId() const override { return "scripted"; }
  std::string getActiveAccountId() const override { return "acct"; }

  std::string openEntryOrder(CTblOrder& order) override {
    record("entry", order);
    return "E1";
  }
  std::string openMarketOrder(CTblOrder& order, std::string text, int flag) override {
    // The text and flag are added to the same entry that record just pushed.
    record("market", order);
    calls.back() += " text=" + text + " flag=" + std::to_string(flag);
    return "M1";
  }
  int changeEntryOrder(CTblOrder& order) override {
    // The order id goes into the label so that several changes can be told apart in calls.
    record("change " + order.getOrderID(), order);
    return 0;
  }
  int deleteEntryOrderSL(std::string id, int flag) override {
    calls.push_back("deleteSL " + id + " " + std::to_string(flag));
    return 0;
  }
  int deleteEntryOrder(std::string id) override {
    calls.push_back("delete " + id);
    return 0;
  }
  int changeTradeSL(std::string id, double stop, double limit, int move) override {
    calls.push_back("tradeSL " + id + " " + CExtFun::dblToStr(stop) + " " +
                    CExtFun::dblToStr(limit) + " " + std::to_string(move));
    return 0;
  }
  int deleteTradeSL(std::string id, int flag) override {
    calls.push_back("deleteTradeSL " + id + " " + std::to_string(flag));
    return 0;
  }
  int openStopLossOrder(std::string, double) override { return 0; }
  int openTakeProfitOrder(std::string, double) override { return 0; }
  int changeStopLoss(std::string, double) override { return 0; }
  int changeTakeProfit(std::string, double) override { return 0; }
  // Recorded even when refused (ids in refusedCloses: -1).
  int closeTrade(std::string id, double amount, double rate, std::string text, int flag) override {
    char units[400];
    // %.17g keeps every digit of amount, so 2147483648 is recorded as "2147483648" rather than in
    // a rounded or exponent form.
    snprintf(units, sizeof units, "%.17g", amount);
    calls.push_back("close " + id + " " + units + " " +
                    CExtFun::dblToStr(rate) + " text=" + text + " flag=" + std::to_string(flag));
    // The call is recorded before the answer is chosen, so a refused close still appears in calls.
    return refusedCloses.count(id) != 0 ? -1 : 0;
  }
  int CloseTradesByInstr(std::string instrument, bool buy, double rate, std::string text,
                         int flag) override {
    calls.push_back("closeByInstr " + instrument + " " + (buy ? "buy" : "sell") + " " +
                    CExtFun::dblToStr(rate) + " text=" + text + " flag=" + std::to_string(flag));
    return 0;
  }
  CTblTrade* settlePosition(CTblTrade*) override { return nullptr; }

  // Adds a bar of the pair.
  void addBar(const std::string& instrument, const std::string& period, long start,
              double close) {
    // The map takes ownership of the new bar's reference; the destructor releases it.
    bars[instrument + period].push_back(makeBar(instrument, period, start, close));
  }
  // A new bar closing at close (bid; ask 2 points above), 5 points high and low.
  static CTblPriceBar* makeBar(const std::string& instrument, const std::string& period,
                               long start, double close) {
    // The caller owns the returned bar. For close 1.1000 the bid is open 1.1000, high 1.1005, low
    // 1.0995 and close 1.1000, and the ask is open 1.1002, high 1.1007, low 1.0997 and close
    // 1.1002.
    CTblPriceBar* bar = new CTblPriceBar();
    bar->setInstrument(instrument.c_str());
    bar->setPeriod(period.c_str());
    bar->setStartDate(start);
    bar->setBidOpen(close);
    bar->setBidHigh(close + 0.0005);
    bar->setBidLow(close - 0.0005);
    bar->setBidClose(close);
    bar->setAskOpen(close + 0.0002);
    bar->setAskHigh(close + 0.0007);
    bar->setAskLow(close - 0.0003);
    bar->setAskClose(close + 0.0002);
    return bar;
  }
  void setDiffPeriodInterval(int n) { m_nDiffPeriodInterval = n; }

  // Script.
  int initResult = 0;
  int loginResult = 0;
  int eventThreadResult = 0;
  int baseUnit = 1000;
  // Used only when serverTimes is empty; it is the same second as kStartUtc in the back-test
  // tests, 2021-01-04 12:00:00 UTC.
  long serverTime = 1609761600;
  std::deque<long> serverTimes;
  // The key is the two strings joined with nothing between them, as in "EUR/USDm1".
  std::map<std::string, std::vector<CTblPriceBar*>> bars;  // key: instrument + period
  std::map<std::string, std::vector<std::string>> tables;
  // Trade ids whose closeTrade returns -1.
  std::set<std::string> refusedCloses;

  // What happened.
  std::atomic<int> pings{0};
  std::atomic<int> fetches{0};
  // One string per order call, in call order, built from the call's name and its arguments.
  std::vector<std::string> calls;

 private:
  void record(const std::string& what, CTblOrder& order) {
    calls.push_back(what + " " + order.getInstrument() + " " + order.getBS() + " amount=" +
                    CExtFun::dblToStr(order.getAmount()) + " rate=" +
                    CExtFun::dblToStr(order.getRate()) + " typeStop=" +
                    std::to_string(order.getTypeStop()) + " typeLimit=" +
                    std::to_string(order.getTypeLimit()) + " stop=" +
                    CExtFun::dblToStr(order.getStop()) + " limit=" +
                    CExtFun::dblToStr(order.getLimit()) + " move=" +
                    std::to_string(order.getTrlMinMove()));
  }

  // Held only by getServerTime.
  std::mutex m_lock;
};

#endif  // QUILLMAR_CORE_ENGINE_TESTS_SCRIPTED_TRADE_H_
