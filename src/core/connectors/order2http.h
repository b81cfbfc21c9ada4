// The HTTP connector: trades through a broker's HTTP API that answers in JSON. Nothing about
// the broker is built in; one element of the API master file describes the base address, the
// header lines and, per operation, the path, method, fields and the answer's member map.
//
// Channels 0-3 (offers, account, open trades, closed trades) are polled by the event thread
// once the engine has loaded through them; every engine-thread request after that (a single
// offer, the account, orders) builds a transfer object of its own, so no transfer object is
// ever used by two threads.
#ifndef QUILLMAR_CORE_CONNECTORS_ORDER2HTTP_H_
#define QUILLMAR_CORE_CONNECTORS_ORDER2HTTP_H_

#include <curl/curl.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/curl.h"
#include "core/connectors/base_trade.h"
#include "core/records/json_value.h"

class CTag;
class CTblTrade;

class COrder2Http : public CBaseTrade {
 public:
  // Channel indexes in m_vCurl.
  enum { kOffers = 0, kAccount = 1, kOpenTrades = 2, kClosedTrades = 3, kPriceBars = 4 };

  // Records both, reads the login host and the bar source and creates the event thread (not
  // started). No description is read before initCore.
  COrder2Http(CConfigFile* config, CFxData* fxData);
  // Waits for the event thread and frees the channels closeCore left.
  ~COrder2Http() override;

  COrder2Http(const COrder2Http&) = delete;
  COrder2Http& operator=(const COrder2Http&) = delete;

  // ---- Life cycle ----
  // Finds the broker description, starts libcurl and builds the channels: 0 or -1.
  int initCore() override;
  // Nothing to contact: 0.
  int login() override;
  // 0.
  int logout() override;
  // Releases the multi handle and the channels, ends libcurl; logout's result.
  int closeCore() override;
  // Offers, account, open and closed trades: the running sum, stopping below 1.
  int loadTradeData() override;
  // Reloads the account through a transfer object of its own: 1 stored, else 0.
  int getAccountInfo() override;
  // Starts the polling thread: 0 or -1.
  int startTradeEventThread() override;
  // Cancels the polling thread.
  int endTradeEventThread() override;

  // ---- Time and tables ----
  // The standard time; the flag is not used.
  long getServerTime(bool flag) override;
  int fwdStdTime() override { return 0; }
  // The number of entries already in the list; nothing added.
  int getTableColsID(std::string table, std::vector<std::string>& cols) override;
  int getTablesID(std::vector<std::string>& tables) override;

  // ---- Price bars ----
  // Bars from start over count bar lengths (calendar months for monthly bars).
  int getPriceBarFromHost(std::string instrument, std::string period, CDate& start, int count,
                          std::vector<CTblPriceBar*>& bars) override;
  // Bars from..to from the broker, appended: the list's size, 0 on a failed transfer, an
  // unreadable answer or an unknown period, -1 when the broker rejected the request or
  // answered an error status.
  int getPriceBarFromHost(std::string instrument, std::string period, CDate& from, CDate& to,
                          int number, std::vector<CTblPriceBar*>& bars) override;
  // The other forms: 0.
  int getPriceBarFromHost(std::string instrument, std::string period, CDate& from, CDate& to,
                          bool first, std::vector<CTblPriceBar*>& bars) override;
  int getPriceBarFromHost(std::string instrument, std::string period, double from, double to,
                          int number, std::vector<CTblPriceBar*>& bars) override;
  int getPriceBarFromHost(std::string instrument, std::string period, CDate& end,
                          std::string dataType, bool flag,
                          std::vector<CTblPriceBar*>& bars) override;

  // ---- Instruments and account ----
  int getBaseUnitSize(std::string instrument) override;
  // The broker's current offer of the instrument (caller owns), or null. Stores nothing.
  CTblOffer* getOffer(std::string instrument) override;
  std::string getLoginId() const override;
  std::string getActiveAccountId() const override;

  // ---- Orders and trades ----
  // The broker's order id of a new market order (stored and inserted), empty on failure.
  std::string openMarketOrder(CTblOrder& order, std::string text, int flag) override;
  // Sends the non-zero levels of the trade: 0 or -1.
  int changeTradeSL(std::string tradeId, double stop, double limit, int trailingMove) override;
  // Closes the trade by its path: 0 or -1.
  int closeTrade(std::string tradeId, double amount, double rate, std::string text,
                 int flag) override;
  // Not offered by this connector: answered without a request.
  std::string openEntryOrder(CTblOrder& order) override;
  int changeEntryOrder(CTblOrder& order) override;
  int deleteEntryOrderSL(std::string orderId, int flag) override;
  int deleteEntryOrder(std::string orderId) override;
  int deleteTradeSL(std::string tradeId, int flag) override;
  int CloseTradesByInstr(std::string instrument, bool buy, double rate, std::string text,
                         int flag) override;
  int openStopLossOrder(std::string tradeId, double rate) override;
  int openTakeProfitOrder(std::string tradeId, double rate) override;
  int changeStopLoss(std::string tradeId, double stop) override;
  int changeTakeProfit(std::string tradeId, double limit) override;
  CTblTrade* settlePosition(CTblTrade* trade) override;
  // One last pass over every channel, due or not, so that trades opened during the stop are
  // stored; nothing while the event thread runs.
  void handleRemainingEvents() override;
  // Unused lookups: empty texts.
  std::string getOrderID(std::string a, std::string b);
  std::string getLimitOrderID(std::string a);
  std::string getStopOrderID(std::string a);

  // ---- Requests and answers ----
  // Builds the channels from the description: 0 or -1.
  int initCurl();
  // The error test of an answer object: -1 (logged) when it holds the configured error
  // member, else 0.
  int onJsonError(picojson::object& obj);
  // UTC seconds of the latest offers answer's date header when its status was 200, else -1.
  long reqServerTime();
  // Connect and total limits of every transfer built from now on (tests shorten them).
  void setTimeouts(long connectMs, long totalMs);
  // One channel, or null.
  CCurl* getChannel(size_t index) { return index < m_vCurl.size() ? m_vCurl[index] : nullptr; }

  // ---- Event thread ----
  // Body of the event thread: polls until the store's exit event is set.
  static void* tradeEventsProcess(void* self);
  // One pass over the due channels (over every channel with all).
  void onTableListener(bool all = false);
  // The event thread's wait loop without its log lines: 0 when the exit event was set.
  int waitNextEvent();
  // Answer listeners of channels 0-3 (channel, connector).
  static void onGetOffers(void* curl, void* self);
  static void onGetAccount(void* curl, void* self);
  static void onGetOpenTrades(void* curl, void* self);
  static void onGetClosedTrades(void* curl, void* self);

 private:
  // What reading an answer came to.
  enum AnswerResult {
    kAnswerRead,
    kAnswerStatus,
    kAnswerNoResponse,
    kAnswerNotJson,
    kAnswerUnreadable,
    kAnswerRejected,
    kAnswerNoList,
  };
  // A read answer: the parsed body, its top-level object and (list answers) its array.
  struct Answer {
    picojson::value root;
    picojson::object* object = nullptr;
    picojson::array* list = nullptr;
    CTag* response = nullptr;
  };

  // Reads the channel's answer, logging each failure after the prefix; an HTTP status outside
  // 2xx fails it first. operation names the element in the missing-response message (null:
  // say nothing); list asks for the array. Answers reach the log as bounded excerpts.
  AnswerResult readAnswer(CCurl* curl, const std::string& prefix, const char* operation,
                          bool list, Answer* out);
  // A transfer object for the operation element (header lines, path, limits, set up); null
  // when the handle cannot be created.
  CCurl* makeCurl(CTag* operation, bool getHeader, CCurl::ResListener listener);
  // Performs a load's transfer; false (logged with the label) when it failed.
  bool performLoad(CCurl* curl, const char* label);
  // The instrument with each "/" replaced by the broker's separator.
  static std::string combined(std::string instrument, const std::string& comb);
  // The server time of a finished offers transfer (see reqServerTime).
  static long serverTimeOf(CCurl* curl);
  // The loads; each performs the given transfer object and reads its answer.
  int getOffers(CCurl* curl);
  int getAccounts(CCurl* curl);
  int getOpenTrades(CCurl* curl);
  // The closed-trade load: this week's go to the store, the older ones (new references) into
  // *older, for the start-up check of the Trade rows alone.
  int getClosedTrades(CCurl* curl, std::vector<CTblTrade*>* older);
  // The parallel form of a pass.
  void performParallel(std::vector<CCurl*>& due);
  // Listener bodies.
  void handleOffers(CCurl* curl);
  void handleAccount(CCurl* curl);
  void handleOpenTrades(CCurl* curl);
  void handleClosedTrades(CCurl* curl);
  // Queues the open-trade mail of a new trade.
  void queueOpenNotice(CTblTrade* trade);
  // True when the closed-trades element's "type" is accepted by the types text.
  static bool typeAccepted(picojson::object& obj, const std::string& types);
  // Queues a statement on the store's write queue; returns at once.
  void execSql(const std::string& sql);
  // The rate rounded half up to a multiple of the point size (unchanged for size 0).
  static double roundToPoint(double rate, double pointSize);
  // The operation element below the description, or null.
  CTag* operationTag(const char* name) const;
  // One order request from the filled operation element: performed and its answer read
  // into *answer (whose texts *curl keeps alive). 0, or -1 logged.
  int sendOrder(CTag* operation, const char* op, const std::string& prefix,
                const char* initName, Answer* answer, std::unique_ptr<CCurl>* curl);
  // Frees the multi handle and every channel.
  void freeChannels();

  // The description and what initCore derived from it; set before the event thread starts.
  CTag* m_pBrokerTag;  // belongs to the configuration
  std::string m_sHost;
  std::string m_sPriceBarSource;
  bool m_bSslVerify;
  long m_nConnectTimeoutMs;
  long m_nTotalTimeoutMs;
  bool m_bCurlGlobal;

  // Path placeholders; "$trade_id" is changed only by the engine's thread.
  std::map<std::string, std::string> m_mapReqParam;

  // The channels (owned) and, in parallel mode, the multi handle; the event thread performs
  // 0-3 once started, the engine's thread only 4.
  CURLM* m_pMultiCurl;
  std::vector<CCurl*> m_vCurl;
};

#endif  // QUILLMAR_CORE_CONNECTORS_ORDER2HTTP_H_
