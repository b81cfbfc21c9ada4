// The getters: account, prices, open and closed trades, historical bars.
#include <cstdlib>
#include <ctime>
#include <exception>

#include "rest/order2rest.h"
#include "rest/utils.h"

namespace {

// Seconds of the program's period names.
long periodSeconds(const std::string& period) {
  // Lookup is case-sensitive, so "h1" gives 0, which getHistoricalData refuses.
  static const std::map<std::string, long> kPeriods = {
      {"m1", 60},     {"m5", 300},    {"m15", 900},    {"m30", 1800},
      {"H1", 3600},   {"H2", 7200},   {"H3", 10800},   {"H4", 14400},
      {"H6", 21600},  {"H8", 28800},  {"D1", 86400},   {"W1", 604800}};
  auto it = kPeriods.find(period);
  return it == kPeriods.end() ? 0 : it->second;
}

// Holds a channel's lock for a scope.
class ChannelLock {
 public:
  // Serialises each shared channel, since a channel holds one set of parameters and one response.
  // The destructor unlocks on exceptions too.
  explicit ChannelLock(CCurlImpl* ch) : m_ch(ch) { m_ch->lock().lock(); }
  ~ChannelLock() { m_ch->lock().unlock(); }
  ChannelLock(const ChannelLock&) = delete;
  ChannelLock& operator=(const ChannelLock&) = delete;

 private:
  CCurlImpl* m_ch;
};

// Non-numeric text gives 0, and "30s" gives 30.
long refreshOf(const std::string& text) { return strtol(text.c_str(), nullptr, 10); }

}  // namespace

// The atomic value is shared between the poll thread and the callers.
void COrder2Rest::setServerTime(int64_t t) { m_serverTime.store(t); }

long COrder2Rest::getServerTime() { return static_cast<long>(m_serverTime.load()); }

// Uses only the price channel's last response, and only when its status was 200; otherwise the
// result is 0.
int64_t COrder2Rest::reqServerTime() {
  CCurlImpl* ch = m_channels[kPrice];
  if (ch == nullptr || ch->getResponseCode() != 200) return 0;
  return CUtils::HStr2Time(ch->getResHeader());
}

// result stays 0 when the body isn't a JSON object. With raise, the registry hears of the account
// only if its id matches [Base] AccountID, and the row is freed here; without raise, ownership
// passes to *out.
void COrder2Rest::readAccount(CCurlImpl* ch, bool raise, TblAccount** out, int* result) {
  picojson::value root;
  picojson::object* data = nullptr;
  *result = 0;
  if (!parseJsonObject(ch, root, &data)) return;
  std::unique_ptr<TblAccount> account(makeAccount(ch, *data));
  *result = 1;
  if (raise) {
    if (m_accountId == account->AccountID) m_registry->onAccount(TABLE_STATUS_CHANGED, account.get());
  } else {
    *out = account.release();
  }
}

// The refresh interval is updated only after an account was read.
int COrder2Rest::getAccount(const char*, TblAccount** account) {
  try {
    std::shared_lock<std::shared_mutex> life(m_life);
    CCurlImpl* ch = m_channels[kAccount];
    if (ch == nullptr || account == nullptr) return -1;
    ChannelLock hold(ch);
    if (!performed(ch)) return -1;
    int result = 0;
    readAccount(ch, false, account, &result);
    if (result == 1) ch->setRefreshInterval(refreshOf(getIni("GetAccount", "Refresh")));
    return result;
  } catch (const std::exception& e) {
    report(MSG_LEVEL_ERROR, std::string("getAccount: ") + e.what());
    return -1;
  }
}

int COrder2Rest::getPrice(const char** symbols, TblPrice*** prices) {
  try {
    std::shared_lock<std::shared_mutex> life(m_life);
    CCurlImpl* ch = m_channels[kPrice];
    if (ch == nullptr || prices == nullptr) return -1;
    ChannelLock hold(ch);
    // Each symbol is encoded on its own so that the delimiter goes in as written.
    std::string joined;
    std::string delimiter = getIni("Symbol", "Delimiter");
    for (int i = 0; symbols != nullptr && symbols[i] != nullptr; ++i) {
      if (i > 0) joined += delimiter;
      joined += ch->encodeValue(transfSymbol(symbols[i]));
    }
    // Placed after the symbols are encoded, so the channel sends this one text for $symbols.
    std::vector<ReqParam> params = {{"$symbols", joined, true}};
    ch->setEasyPerform(&params);
    if (!performed(ch)) {
      // A refused answer leaves the broker's clock unknown, as any but 200 always did.
      if (ch->getResponseCode() != 0) setServerTime(0);
      return -1;
    }
    picojson::value root;
    picojson::array* data = nullptr;
    // A body that isn't an array returns 0, not -1.
    if (!parseJsonArray(ch, root, &data)) return 0;
    std::vector<TblPrice*> list;
    for (const picojson::value& item : *data) {
      if (!item.is<picojson::object>()) continue;
      TblPrice* price = makePrice(ch, item.get<picojson::object>());
      if (price != nullptr) list.push_back(price);
    }
    // Returning 0 leaves *prices untouched, and the clock and refresh interval unchanged.
    if (list.empty()) return 0;
    setServerTime(reqServerTime());
    ch->setRefreshInterval(refreshOf(getIni("GetPrice", "Refresh")));
    *prices = new TblPrice*[list.size()];
    for (size_t i = 0; i < list.size(); ++i) (*prices)[i] = list[i];
    return static_cast<int>(list.size());
  } catch (const std::exception& e) {
    report(MSG_LEVEL_ERROR, std::string("getPrice: ") + e.what());
    return -1;
  }
}

// Each trade gets the configured account id. Open trades are booked with their amount, which lets
// closeTrade detect a partial close. The result counts everything in out, including any entries it
// held before.
int COrder2Rest::readTrades(CCurlImpl* ch, bool closedOnly, time_t closedAfter,
                            std::vector<TblTrade*>& out) {
  picojson::value root;
  picojson::array* data = nullptr;
  if (!parseJsonArray(ch, root, &data)) return 0;
  for (const picojson::value& item : *data) {
    if (!item.is<picojson::object>()) continue;
    std::unique_ptr<TblTrade> trade(makeTrade(ch, item.get<picojson::object>()));
    copyField(trade->AccountID, sizeof trade->AccountID, m_accountId);
    if (!closedOnly) bookTrade(*trade);
    if (closedOnly && trade->CloseTime <= closedAfter) continue;
    out.push_back(trade.release());
  }
  return static_cast<int>(out.size());
}

int COrder2Rest::getOpenedTrades(TblTrade*** trades) {
  return getTrades(kOpenedTrades, "GetOpenedTrades", false, trades);
}

int COrder2Rest::getClosedTrades(TblTrade*** trades) {
  return getTrades(kClosedTrades, "GetClosedTrades", true, trades);
}

// Unlike getPrice, the refresh interval is updated even when no trade came back.
int COrder2Rest::getTrades(int index, const char* section, bool closedOnly, TblTrade*** trades) {
  try {
    std::shared_lock<std::shared_mutex> life(m_life);
    CCurlImpl* ch = m_channels[index];
    if (ch == nullptr || trades == nullptr) return -1;
    ChannelLock hold(ch);
    if (!performed(ch)) return -1;
    std::vector<TblTrade*> list;
    // The program's check of its trade rows needs every closed trade, of any date.
    readTrades(ch, closedOnly, 0, list);
    ch->setRefreshInterval(refreshOf(getIni(section, "Refresh")));
    if (list.empty()) return 0;
    *trades = new TblTrade*[list.size()];
    for (size_t i = 0; i < list.size(); ++i) (*trades)[i] = list[i];
    return static_cast<int>(list.size());
  } catch (const std::exception& e) {
    report(MSG_LEVEL_ERROR, std::string(section) + ": " + e.what());
    return -1;
  }
}

// Walks the range page by page with one channel. Each page spans at most 2000 periods and starts
// one period before the last kept bar, and a bar is kept only if it is later than every bar kept
// before. This way overlaps are dropped and bars stay in order.
int COrder2Rest::getHistoricalData(const char* symbol, const char* period, long from, long to,
                                   bool, TblCandle*** candles) {
  std::vector<TblCandle*> kept;
  auto dropAll = [&kept]() {
    for (TblCandle* c : kept) delete c;
    kept.clear();
  };
  try {
    std::shared_lock<std::shared_mutex> life(m_life);
    CCurlImpl* ch = m_channels[kHistory];
    if (ch == nullptr || candles == nullptr || symbol == nullptr || period == nullptr) return -1;
    // The defaults 0, 19, 5 and 21 apply when [Market] lacks the key; they are passed only to
    // CUtils::overDayoff.
    int openWday = atoi(getIni("Market", "OpenWday", "0").c_str());
    int openHour = atoi(getIni("Market", "OpenHour", "19").c_str());
    int closeWday = atoi(getIni("Market", "CloseWday", "5").c_str());
    int closeHour = atoi(getIni("Market", "CloseHour", "21").c_str());
    long p = periodSeconds(period);
    if (p == 0) {
      // With no period length the walk would advance an hour per request over the whole range.
      report(MSG_LEVEL_ERROR, std::string("[GetHistoricalData] Unknown period ") + period);
      return -1;
    }
    long adjust = getAdjustmentTimezone();
    std::string brokerSymbol = transfSymbol(symbol);
    std::string brokerPeriod = transfPeriod(period);
    const char* kShown = "%Y-%m-%d %H:%M:%S";
    // Taken after the INI reads and held for the whole walk, so other users of this channel wait
    // for the full download.
    ChannelLock hold(ch);
    // Bars lie in the past: a far or mistaken end is never walked beyond now and one period.
    const long horizon = static_cast<long>(time(nullptr)) + p;
    long start = from - p;
    bool answered = true;
    while (start <= to && start <= horizon) {
      // Checked between pages; a page already in flight is aborted through the flag set in
      // makeChannel.
      if (m_closing.load()) break;
      long end = start + 2000 * p;
      int64_t server = m_serverTime.load();
      // When known, the broker's clock caps the page end.
      if (server > 0 && server < end) end = static_cast<long>(server);
      if (end > horizon) end = horizon;
      // Reached when the broker's clock lies behind start.
      if (end < start) break;
      {
        std::lock_guard<std::mutex> place(m_placeLock);
        // $symbol stays in the shared map afterwards, so channels that makeChannel builds later
        // see it.
        m_placeholders["$symbol"] = brokerSymbol;
        ch->setPath(getIni("GetHistoricalData", "Path").c_str(), m_placeholders);
      }
      // Only the times sent are shifted by adjust; bars are compared unshifted. For example,
      // adjust 10800 and start 1000 send transfTime(11800).
      std::vector<ReqParam> params = {{"$symbol", brokerSymbol},
                                      {"$period", brokerPeriod},
                                      {"$start", transfTime(start + adjust)},
                                      {"$end", transfTime(end + adjust)}};
      ch->setEasyPerform(&params);
      if (!performed(ch)) {
        answered = false;
        break;
      }
      std::vector<TblCandle*> page;
      picojson::value root;
      picojson::array* data = nullptr;
      // A body that isn't an array yields an empty page, which counts as no progress.
      if (parseJsonArray(ch, root, &data)) {
        for (const picojson::value& item : *data) {
          if (!item.is<picojson::object>()) continue;
          TblCandle* c = makeCandle(ch, item.get<picojson::object>());
          copyField(c->Symbol, sizeof c->Symbol, symbol);
          copyField(c->Period, sizeof c->Period, period);
          page.push_back(c);
        }
      }
      char line[256];
      snprintf(line, sizeof line,
               "[GetHistoricalData] Count:%d StartDate:%s EndDate:%s OutStartDate:%s OutEndDate:%s",
               static_cast<int>(page.size()), CUtils::strOfTime(start, kShown).c_str(),
               CUtils::strOfTime(end, kShown).c_str(),
               page.empty() ? "" : CUtils::strOfTime(page.front()->StartDate, kShown).c_str(),
               page.empty() ? "" : CUtils::strOfTime(page.back()->StartDate, kShown).c_str());
      report(MSG_LEVEL_DEBUG, line);
      // last starts at from, so a bar starting exactly at from is never kept.
      int64_t last = kept.empty() ? from : kept.back()->StartDate;
      size_t before = kept.size();
      for (TblCandle* c : page) {
        // A bar must end by to. For example, with p 60 and to 1200, a bar at 1140 is kept and one
        // at 1200 is dropped.
        if (last < c->StartDate && c->StartDate <= to - p) {
          kept.push_back(c);
          last = c->StartDate;
        } else {
          delete c;
        }
      }
      if (kept.size() > before) {
        // Starting one period before the last kept bar makes each page overlap the previous one by
        // a bar, which the test above drops.
        start = static_cast<long>(kept.back()->StartDate) - p;
      } else {
        // With no new bar, start moves to what CUtils::overDayoff returns for it and the market
        // hours.
        start = static_cast<long>(CUtils::overDayoff(start, openWday, openHour, closeWday, closeHour));
      }
    }
    // A failed page, or close (which aborts a page in flight), drops what was gathered.
    if (m_closing.load()) report(MSG_LEVEL_INFO, "[GetHistoricalData] The plugin closes; the download ends.");
    if (m_closing.load() || !answered) {
      dropAll();
      return -1;
    }
    if (kept.empty()) return 0;
    *candles = new TblCandle*[kept.size()];
    for (size_t i = 0; i < kept.size(); ++i) (*candles)[i] = kept[i];
    return static_cast<int>(kept.size());
  } catch (const std::exception& e) {
    dropAll();
    report(MSG_LEVEL_ERROR, std::string("getHistoricalData: ") + e.what());
    return -1;
  }
}
