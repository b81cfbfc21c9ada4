// The REST broker plugin: the broker operations of IBaseOrder sent as configured JSON REST
// requests, the answers turned into plugin records, and a polling thread that refreshes prices,
// the account and the trades. Its sources are split by concern: configuration and mappings,
// getters, orders, answers and records, polling.
#ifndef QUILLMAR_PLUGIN_REST_ORDER2REST_H_
#define QUILLMAR_PLUGIN_REST_ORDER2REST_H_

#include <SimpleIni.h>

#include <atomic>
#include <cstdint>
#include <ctime>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <shared_mutex>
#include <string>
#include <vector>

#include "common/thread.h"
#include "common/win_event.h"
#include "host/i_base_order.h"
#include "host/i_varnhold.h"
#include "rest/curl_impl.h"
#include "rest/json_value.h"

class COrder2Rest : public IBaseOrder {
 public:
  // The channels by index.
  enum Channel { kPrice = 0, kAccount, kOpenedTrades, kClosedTrades, kHistory, kChannels };

  // A plugin reporting to the registry (the host's, or a test's); registers nothing.
  explicit COrder2Rest(IVarnhold* registry);
  // Stops polling, frees the channels and the events.
  virtual ~COrder2Rest();

  COrder2Rest(const COrder2Rest&) = delete;
  COrder2Rest& operator=(const COrder2Rest&) = delete;

  int init(const char* configPath) override;
  int login() override;
  int close() override;
  long getServerTime() override;
  int getAccount(const char* accountId, TblAccount** account) override;
  int getPrice(const char** symbols, TblPrice*** prices) override;
  int getOpenedTrades(TblTrade*** trades) override;
  int getClosedTrades(TblTrade*** trades) override;
  int getHistoricalData(const char* symbol, const char* period, long from, long to, bool first,
                        TblCandle*** candles) override;
  int openMarketOrder(TblOrder* order) override;
  int changeStopLoss(TblTrade* trade) override;
  int changeTakeProfit(TblTrade* trade) override;
  int closeTrade(TblTrade* trade) override;

  // INI lookups by section: the value of key, or def.
  std::string getIni(const char* section, const char* key, const char* def = "") const;
  // The [Header] lines in ascending order of their keys.
  void getHeaders(std::vector<std::string>& lines) const;
  // True unless [Base] SslVerify is exactly "false".
  bool getSslVerify() const;
  // [Base] AdjustmentTimezone in seconds.
  long getAdjustmentTimezone() const;

  // Name mappings between the program's and the broker's forms.
  std::string transfSymbol(const char* symbol) const;
  std::string transfSymbols(const char** symbols) const;
  std::string symbolIn(const std::string& symbol) const;
  std::string transfSide(const std::string& side) const;
  static std::string transfSide(double amount);
  std::string transfPeriod(const char* period) const;
  // UTC time in the configured format, ":" kept (encoded where it is inserted).
  std::string transfTime(time_t t) const;

  // The polling thread's function.
  static void* tradeEventsProcess(void* plugin);
  // One polling pass over the due channels.
  void onTableListener();
  // The broker's time from the price channel's last answer, 0 unless status 200 with a Date.
  int64_t reqServerTime();
  // Starts the polling thread as login does.
  int startTradeEventThread();

  // Response listeners, run on the polling thread.
  static void onGetPrice(CCurlImpl* channel, void* plugin);
  static void onGetAccount(CCurlImpl* channel, void* plugin);
  static void onGetOpenTrades(CCurlImpl* channel, void* plugin);
  static void onGetClosedTrades(CCurlImpl* channel, void* plugin);

 private:
  int initCurl();
  void freeChannels();
  // A channel for an operation section, its path's placeholders taken from own before the
  // shared ones; null after reporting when it cannot be made or a placeholder of its path has
  // no value.
  std::unique_ptr<CCurlImpl> makeChannel(const char* section, bool setPath, bool keepHeaders,
                                         ResListener listener, const char* failText,
                                         const std::map<std::string, std::string>& own = {});
  void report(MsgLevel level, const std::string& text);
  // Runs the channel's request; false after reporting a transfer error or a status outside 2xx.
  bool performed(CCurlImpl* ch);
  // Whether a poll's transfer (libcurl's code rc) brought a 2xx answer; the first failure of a
  // run of them is reported.
  bool pollAnswered(CCurlImpl* ch, int rc);
  // Builds the request from the parameters; false after reporting a parameter that has no
  // value, so that the request is never sent with it.
  bool prepared(CCurlImpl* ch, std::vector<ReqParam>* params, std::initializer_list<const char*> needed);
  // Warns once per section and field that a mapped path of an answer reads nothing.
  void warnUnread(const CCurlImpl* ch, const char* field);
  void waitNextEvent();
  void pollSequential();
  void pollParallel();

  // Answers and records.
  bool parseJson(CCurlImpl* ch, picojson::value& root, picojson::object** top);
  bool parseJsonObject(CCurlImpl* ch, picojson::value& root, picojson::object** data);
  bool parseJsonArray(CCurlImpl* ch, picojson::value& root, picojson::array** data);
  TblAccount* makeAccount(CCurlImpl* ch, const picojson::object& o);
  // A price record, null when its Bid or Ask reads nothing.
  TblPrice* makePrice(CCurlImpl* ch, const picojson::object& o);
  TblOrder* makeOrder(CCurlImpl* ch, const picojson::object& o);
  TblTrade* makeTrade(CCurlImpl* ch, const picojson::object& o);
  TblCandle* makeCandle(CCurlImpl* ch, const picojson::object& o);
  void readAccount(CCurlImpl* ch, bool raise, TblAccount** out, int* result);
  int getTrades(int index, const char* section, bool closedOnly, TblTrade*** trades);
  // The answer's trades; an open list books each, a closed one drops those closed at or before
  // closedAfter (0: none).
  int readTrades(CCurlImpl* ch, bool closedOnly, time_t closedAfter, std::vector<TblTrade*>& out);
  int placeSideOrder(TblOrder* order, bool stop);
  // Remembers the amount and side of a trade the broker holds open; an amount of 0 forgets it.
  void bookTrade(const TblTrade& trade);
  // The amount and side of a remembered trade; false when the plugin never saw it open.
  bool bookedTrade(const std::string& id, double* amount, std::string* side);
  // Sends a prepared stop or limit order request and raises the broker's order (symbol
  // defaulting to the given one); null after a failure, which is reported.
  std::unique_ptr<TblOrder> sendSideOrder(CCurlImpl* ch, const char* symbol);
  int changeOrder(TblTrade* trade, bool stop);
  void setServerTime(int64_t t);

  // Configuration, loaded by init and read by every operation afterwards.
  CSimpleIniCaseA m_ini;
  std::string m_accountId;
  IVarnhold* m_registry;

  // The five channels and the multi handle, made by init, freed by close.
  CURLM* m_multi = nullptr;
  bool m_curlGlobal = false;
  CCurlImpl* m_channels[kChannels] = {};

  // Placeholders for paths ("$account_id", and "$symbol" of the last history page); an
  // operation on a trade or order passes that one's ids itself. Guarded by m_placeLock.
  std::mutex m_placeLock;
  std::map<std::string, std::string> m_placeholders;

  // Polling thread and the events between it and close.
  gwin::HANDLE m_stopEvent;
  gwin::HANDLE m_doneEvent;
  std::unique_ptr<CThread> m_thread;
  bool m_started = false;

  std::atomic<int64_t> m_serverTime{0};

  // Operations hold it shared while they use the channels; close takes it alone to free them,
  // so it waits for requests in flight. Set on close, m_closing ends a history walk.
  std::shared_mutex m_life;
  std::atomic<bool> m_closing{false};

  // Open trades as last seen (id to amount and side), so that a close of fewer units is
  // known as partial.
  struct Booked {
    double amount;
    std::string side;
  };
  std::mutex m_bookLock;
  std::map<std::string, Booked> m_book;

  // "section field" of mapped paths already warned about.
  std::mutex m_warnLock;
  std::set<std::string> m_warned;
};

#endif  // QUILLMAR_PLUGIN_REST_ORDER2REST_H_
