// The abstract connector: the one interface through which the trading engine reaches a broker
// (back test, virtual account, broker plugin, HTTP), plus the members and services that every
// connector shares: configuration, logger, store, shared-memory publisher, the standard time,
// the diff-period interval and the connector's event thread.
//
// A connector's constructor only records its arguments; all work that can fail belongs in
// initCore and login. Operations a connector does not support return 0, or an empty text
// where the result is an id. The virtual table order below is fixed: add, never reorder.
#ifndef QUILLMAR_CORE_CONNECTORS_BASE_TRADE_H_
#define QUILLMAR_CORE_CONNECTORS_BASE_TRADE_H_

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "common/date.h"
#include "common/win_event.h"

class CConfigFile;
class CFxData;
class CFxShare;
class CLogger;
class CThread;
class CTblOffer;
class CTblOrder;
class CTblPriceBar;
class CTblTrade;

class CBaseTrade {
 public:
  // Configuration, logger and store unset; no publisher, interval 0, standard time 0.
  CBaseTrade();
  // Keeps both and takes the logger from the store; no publisher, interval 0, time 0.
  CBaseTrade(CConfigFile* config, CFxData* fxData);
  // Frees nothing; each connector frees its own parts.
  virtual ~CBaseTrade();

  CBaseTrade(const CBaseTrade&) = delete;
  CBaseTrade& operator=(const CBaseTrade&) = delete;

  // ---- Life cycle ----
  // Prepares the connector: 0 ready, anything else fails the engine's login.
  virtual int initCore() = 0;
  // Logs in: 0 logged in; the engine passes the result on as its own.
  virtual int login() = 0;
  // Logs out (the engine's logout calls closeCore instead).
  virtual int logout() = 0;
  // Ends the connection to the broker; no result is used.
  virtual int closeCore() = 0;
  // Loads accounts, offers and trades into the store; below 1 is a failed load.
  virtual int loadTradeData() = 0;
  // Refreshes the account in the store and writes it to the log.
  virtual int getAccountInfo() = 0;
  // Starts the event thread: 0 started or already running, -1 not created.
  virtual int startTradeEventThread() = 0;
  // Cancels the event thread.
  virtual int endTradeEventThread() = 0;

  // ---- Time and tables ----
  // The server time, UTC seconds; the flag's meaning is the connector's.
  virtual long getServerTime(bool flag) = 0;
  // Advances a simulated clock by one step: -1 at its end, 1 when a bar of another dealt
  // period completed, else 0. Connectors without a clock call this base version: 0.
  virtual int fwdStdTime() = 0;
  // Column ids of a table into the list; the connector's count.
  virtual int getTableColsID(std::string table, std::vector<std::string>& cols) = 0;
  // Table ids into the list; every connector answers 0.
  virtual int getTablesID(std::vector<std::string>& tables) = 0;

  // ---- Price bars from the broker: the number appended, 0 none, below 0 failure ----
  // count bars from start on.
  virtual int getPriceBarFromHost(std::string instrument, std::string period, CDate& start,
                                  int count, std::vector<CTblPriceBar*>& bars) = 0;
  // Bars from..to, at most number.
  virtual int getPriceBarFromHost(std::string instrument, std::string period, CDate& from,
                                  CDate& to, int number, std::vector<CTblPriceBar*>& bars) = 0;
  // Bars from..to; first is true on the first load of a history, false on a refresh.
  virtual int getPriceBarFromHost(std::string instrument, std::string period, CDate& from,
                                  CDate& to, bool first, std::vector<CTblPriceBar*>& bars) = 0;
  // Unused form: every connector answers 0 and appends nothing.
  virtual int getPriceBarFromHost(std::string instrument, std::string period, double from,
                                  double to, int number, std::vector<CTblPriceBar*>& bars) = 0;
  // Unused form: every connector answers 0 and appends nothing.
  virtual int getPriceBarFromHost(std::string instrument, std::string period, CDate& end,
                                  std::string dataType, bool flag,
                                  std::vector<CTblPriceBar*>& bars) = 0;

  // ---- Instruments and account ----
  // The amount of one trading unit of the instrument.
  virtual int getBaseUnitSize(std::string instrument) = 0;
  // A new offer record the caller releases, or null.
  virtual CTblOffer* getOffer(std::string instrument) = 0;
  // The user id stamped into database rows.
  virtual std::string getLoginId() const = 0;
  // The account in use.
  virtual std::string getActiveAccountId() const = 0;

  // ---- Orders and trades ----
  // Id of the new entry order, empty on failure.
  virtual std::string openEntryOrder(CTblOrder& order) = 0;
  // Id of the new market order, empty on failure.
  virtual std::string openMarketOrder(CTblOrder& order, std::string text, int flag) = 0;
  virtual int changeEntryOrder(CTblOrder& order) = 0;
  virtual int deleteEntryOrderSL(std::string orderId, int flag) = 0;
  virtual int deleteEntryOrder(std::string orderId) = 0;
  // Changes a trade's stop and limit with a trailing move.
  virtual int changeTradeSL(std::string tradeId, double stop, double limit, int trailingMove) = 0;
  virtual int deleteTradeSL(std::string tradeId, int flag) = 0;
  virtual int openStopLossOrder(std::string tradeId, double rate) = 0;
  virtual int openTakeProfitOrder(std::string tradeId, double rate) = 0;
  // Moves the trade's stop-loss: 0 done, -1 unknown trade or failure.
  virtual int changeStopLoss(std::string tradeId, double stop) = 0;
  // Moves the trade's take-profit: 0 done, -1 unknown trade or failure.
  virtual int changeTakeProfit(std::string tradeId, double limit) = 0;
  // Closes amount units of the trade, any amount a double holds: 0 done, -1 failure.
  virtual int closeTrade(std::string tradeId, double amount, double rate, std::string text,
                         int flag) = 0;
  // Closes every open trade of the instrument: 0 when none failed, else -1.
  virtual int CloseTradesByInstr(std::string instrument, bool buy, double rate, std::string text,
                                 int flag) = 0;
  // The back test settles the trade against the current bar and returns it, or null; the
  // other connectors return null.
  virtual CTblTrade* settlePosition(CTblTrade* trade) = 0;

  // ---- Stop ----
  // Once the event thread has ended: handles on the caller's thread what the connector still
  // holds for it (queued events, a last poll of the broker), so that the store sees every
  // order the broker took during the stop. This version, for connectors without events, does
  // nothing.
  virtual void handleRemainingEvents();

  // ---- Shared services ----
  CConfigFile* getConfigInfo() const { return m_pConfigFile; }
  CLogger* getLogger() const { return m_pLogger; }
  CFxData* getFxData() const { return m_pFxData; }
  CFxShare* getFxShare() const { return m_pFxShare; }
  // Hands over the shared-memory publisher (null: none).
  void setFxShare(CFxShare* fxShare) { m_pFxShare = fxShare; }
  // The standard time, UTC seconds; safe from any thread.
  long getStdTime() const { return m_tStdTime.load(); }
  // Why the broker's time was refused ("The server time ... is more than a day from the local
  // clock ..."), or empty while none was; safe from any thread.
  std::string clockRefusal() const;
  // Stores the time; -1 (no time known) is ignored so a failed request keeps a good time.
  void setStdTime(long t);
  // Stores the time only when it is later than the current one; the previous value either way.
  long setStdTimeA(long t);
  // The event thread's finished event; null while there is no event thread.
  QUILLMAR_WIN_NAMESPACE::HANDLE getTradeTerminateEvent() const;
  // True while the event thread runs (started and not yet ended).
  bool isTradeEventThreadRunning() const;
  // Bar periods between the engine's dealt periods; 0 leaves the engine to work it out.
  int getDiffPeriodInterval() const { return m_nDiffPeriodInterval; }
  // Appends the instrument's bars of the period from start to end from the local data files;
  // the data file's read result.
  int getPriceBarFromLocal(std::string instrument, std::string period, const CDate& start,
                           const CDate& end, std::vector<CTblPriceBar*>& bars);
  // The dealt instrument converting the instrument's quote currency into the account's
  // currency; empty when they are equal or no such instrument is dealt.
  std::string getGrossInstrument(std::string instrument, std::string accountId);

 protected:
  // The broker's server time t as the standard time may take it: t, or -1 when t lies more
  // than a day from the local clock (warned once per connector). 0 and -1, no time, pass as
  // they are.
  long brokerTime(long t);

  // True for a trade closed after the current week's first local midnight (Sunday 00:00): the
  // store holds only those among its closed trades.
  static bool closedThisWeek(long closeTime);

  // Stamps the store's current open-trade profit sum and count on the trade as its starting
  // maximum and current values, with the standard time.
  void setSums(CTblTrade* trade);

  // Shared parts, set at construction (the publisher once, before threads start); not owned.
  CConfigFile* m_pConfigFile;
  CLogger* m_pLogger;
  CFxData* m_pFxData;
  CFxShare* m_pFxShare;

  // The time the engine runs on: the broker's server time or the simulated clock. Written by
  // one thread at a time, read by all.
  std::atomic<long> m_tStdTime;
  // Set once a broker time far from the local clock was refused and warned of.
  std::atomic<bool> m_bTimeWarned;
  // m_clockLock guards m_sClockRefusal, the first refusal's text, written once.
  mutable std::mutex m_clockLock;
  std::string m_sClockRefusal;

  // Set by the connector's initialisation, before its threads start.
  int m_nDiffPeriodInterval;
  CThread* m_pTradeEventThread;  // owned by the derived connector
};

#endif  // QUILLMAR_CORE_CONNECTORS_BASE_TRADE_H_
