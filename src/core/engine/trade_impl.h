// The trading engine: picks and drives the connector named by the configured trade api, runs
// the one thread on which strategies run (the live message loop or the back-test loop), keeps
// the price-bar histories current and carries out the order operations strategies ask for.
//
// Life: construction, login, loadTradeData, start (threads run), logout, destruction; all but
// the thread's work on the main thread. Strategies are reached only through CStrategyHost.
#ifndef QUILLMAR_CORE_ENGINE_TRADE_IMPL_H_
#define QUILLMAR_CORE_ENGINE_TRADE_IMPL_H_

#include <atomic>
#include <cstdint>
#include <ctime>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "common/date.h"
#include "common/win_event.h"

class CBaseTrade;
class CConfigFile;
class CFxData;
class CLogger;
class CStrategyHost;
class CTag;
class CTblOffer;
class CTblPriceBar;
class CTblTrade;
class CThread;

class CTradeImpl {
 public:
  // What the last back-test loop did: clock steps, bar-steps (clock steps times the
  // instruments the connector holds) and the seconds from the first clock step to the end.
  struct BackTestFigures {
    long steps = 0;
    long barSteps = 0;
    double seconds = 0;
  };

  // Reads trade api, bar source, order-info file name and script type; creates the (not
  // started) message-queue thread. Nothing is owned but the thread and, later, the connector.
  CTradeImpl(CConfigFile* config, CFxData* fxData);
  // No configuration; the thread object only. Nothing uses it.
  CTradeImpl();
  // Stops and joins a running thread, closes the order-info file, deletes the connector.
  ~CTradeImpl();

  CTradeImpl(const CTradeImpl&) = delete;
  CTradeImpl& operator=(const CTradeImpl&) = delete;

  // ---- Services ----
  CConfigFile* getConfigInfo() const { return m_pConfigFile; }
  CLogger* getLogger() const { return m_pLogger; }
  CFxData* getFxData() const { return m_pFxData; }
  CBaseTrade* getTradeObj() const { return m_pTradeObj; }
  std::string getScriptType() const { return m_sScriptType; }
  // Hands over the strategies (not owned); set before start. Null runs no strategy.
  void setStrategyHost(CStrategyHost* host) { m_pHost = host; }
  CStrategyHost* getStrategyHost() const { return m_pHost; }
  // The message-queue thread's finished event (auto-reset: one wait sees it).
  QUILLMAR_WIN_NAMESPACE::HANDLE getMqImplTerminateEvent() const;
  // True while the message-queue thread runs (started and not yet ended).
  bool isMqImplThreadRunning() const;
  // True once the engine's thread could not start its strategies (main then ends with 1).
  bool isFailed() const { return m_bFailed.load(); }

  // ---- Life (trade_impl.cc) ----
  // Makes the connector of the trade api from the connector table, initialises it and logs
  // in: the connector's login result, or -1 (unknown api, logged; failed initCore).
  int login();
  // The same with a connector made by the caller (the engine owns it from here on).
  int login(CBaseTrade* connector);
  // The connector's closeCore; nothing (an error logged) while the engine's thread or the
  // connector's event thread still runs, since either may be inside the connector.
  void logout();
  // Reads the order-info file, then the connector's load: its number of rows.
  int loadTradeData();
  // Server time, order-info file, diff-period interval, initial bars, both threads: 0 or -1.
  int start();
  // Ends the connector's event thread, then stops and joins the message-queue thread: 0.
  int end();
  // Starts the message-queue thread: 0 or -1.
  int startMqImplThread();
  // Stops the message-queue thread (exit event and trade-stop flag) and joins it: 0 or -1.
  int endMqImplThread();
  // The connector's active account.
  std::string getAccountId() const;
  // Appends one line of seven fields to the order-info file; nothing when it is not open.
  void saveOrderInfo(std::string orderId, std::string cls, std::string tradeMethodPeriod,
                     std::string tradeMethodName, std::string trailStopPeriod,
                     std::string trailStopName, std::string trailMoveName);
  // Reads the order-info file (no effect on the store) and logs the store's order count.
  void getOrderInfo();
  // The implementation parameters as the JavaScript runtime keys them (symbol + "placeorder",
  // symbol + group + name); nothing for other script types.
  void loadImplParam(std::map<std::string, std::string>& params) const;
  // The connector's tables and their columns as text; one table when the name is not empty.
  std::string getTradeTblInfo(std::string table) const;
  // The diff-period interval: bar periods the broker's newest bar may lag.
  int getDiffPeriodInterval() const { return m_nDiffPeriodInterval; }
  // The live loop's waits in milliseconds: the idle wait for the exit event when nothing is
  // queued (100) and the back-off when a lagging pair gets no bars (1000). Set before the
  // thread starts; tests lengthen them so that a wait taken in the wrong place shows.
  void setLoopWaits(int idleMs, int barBackOffMs) {
    m_nIdleWaitMs = idleMs;
    m_nBarBackOffMs = barBackOffMs;
  }
  // How long the start waits for the first bars of a shared price-bar block that exists but
  // holds none yet (a live daemon that has just started): 60000 ms. Tests shorten it.
  void setFirstBarsWait(long ms) { m_nFirstBarsWaitMs = ms; }
  // Asked while the start waits for bars: true ends the wait and fails the start. Unset: never.
  void setStopAsked(std::function<bool()> asked) { m_stopAsked = std::move(asked); }

  // ---- The engine's thread (trade_impl_mq.cc, trade_impl_back.cc) ----
  static void* threadFuncMqImpl(void* self);
  // The live loop: returns when the exit event is seen during an idle wait (what is queued
  // before is handled; the orders its strategies ask for are refused once the event is set).
  void threadFuncOrder2GoMqImpl();
  // One ping decision: 0 not due, 1 done, -1 failed, -2 failed for the twelfth time or more.
  int pingTradeServer(int& timerCount, int& failures, int interval);
  // The back-test loop: returns when the trade-stop flag ended the run.
  void threadFuncOrder2BackMqImpl();
  // The last back test's figures; read after the engine's thread has ended.
  BackTestFigures getBackTestFigures() const { return m_backTestFigures; }

  // ---- Price bars (trade_impl_price_bar.cc) ----
  // Loads n bars of every dealt instrument and base period: 0, or -1 when a pair got none.
  int initPriceBar(int n);
  // Brings the histories up to date; the instruments that got bars of implemented periods.
  // When some pair lags by over a minute and gets nothing, waits the back-off (1 s) once at
  // the end.
  int updPriceBarOnHistory(std::vector<std::string>& instruments);
  // Offer-driven update: reports nothing.
  int updPriceBarOnOffer(std::vector<std::string>& instruments);
  // The broker's bars from..to by the api's direction; the list's size.
  int getPriceBarFromHost(std::string instrument, std::string period, time_t from, time_t to,
                          bool first, std::vector<CTblPriceBar*>& bars);
  int getPriceBarFromHostFwd(std::string instrument, std::string period, time_t from, time_t to,
                             std::vector<CTblPriceBar*>& bars);
  int getPriceBarFromHostBwd(std::string instrument, std::string period, time_t from, time_t to,
                             bool first, std::vector<CTblPriceBar*>& bars);
  // The newest 30 shared-memory bars after the time (the lock only tried); the list's size.
  int getPriceBarFromLocal(std::string instrument, std::string period, time_t after, time_t to,
                           std::vector<CTblPriceBar*>& bars);
  // Thin forms over the connector's of the same shape, with their debug lines.
  int getPriceBarFromHost(std::string instrument, std::string period, CDate start, int count,
                          std::vector<CTblPriceBar*>& bars);
  int getPriceBarFromHost(std::string instrument, std::string period, CDate start, CDate end,
                          int count, std::vector<CTblPriceBar*>& bars);
  int getPriceBarFromHost(std::string instrument, std::string period, CDate end,
                          std::string dataType, bool flag, std::vector<CTblPriceBar*>& bars);
  int getPriceBarFromHost(std::string instrument, std::string period, double from, double to,
                          int count, std::vector<CTblPriceBar*>& bars);
  // The newest n bars fetched backwards from the standard time; the list's size.
  int getPriceBarFromHost(std::string instrument, std::string period, int n,
                          std::vector<CTblPriceBar*>& bars);
  // Builds the derived periods' histories from a first load; the number built.
  int mergePriceBarOnFirst(std::string instrument, std::string period,
                           std::vector<CTblPriceBar*>& bars);
  // Feeds new base bars into the derived periods; the number of derived bars completed.
  int mergePriceBarGoOn(std::string instrument, std::string period,
                        std::vector<CTblPriceBar*>& bars);
  // Raises the interval to 1 or 2 from how far the newest bar lags the standard time.
  void calcDiffPeriodInterval(std::string period, time_t newest);
  // Inserts the bars newer than the pair's newest database row.
  void savePriceBar(std::vector<CTblPriceBar*>& bars, std::string instrument,
                    std::string period);

  // ---- Dispatch (trade_impl_dispatch.cc) ----
  // "placeorder" of every implemented entry whose dealt symbol got bars (undealt: always).
  void exec_order_proc(std::vector<std::string>& instruments);
  // The tick procedure (JavaScript only).
  void exec_tick_proc(std::string instrument);
  // The trailing move of one trade; an empty id: every open trade (trade scripts only).
  void exec_trailmove_proc(std::string tradeId);
  // The trailing move of all trades in one call (JavaScript only).
  void exec_trailmove_ex_proc();
  // "addcontext" for a new trade without contexts (trade scripts only).
  void exec_addcontext_proc(CTblTrade* trade);

  // ---- Order operations (trade_impl_orders.cc) ----
  // The three opening forms refuse ("", nothing sent) once the store's exit event is set: a
  // stopping program opens no trade it could not record.
  // Trade-script market order: the order id, "" when the amount is not above 0.
  std::string openMarketOrder(std::string instrument, std::string bs, double amount, int kind,
                              double stop, double limit, int trailMove);
  // JavaScript market order: absolute stop and limit, no amount test.
  std::string openMarketOrder(std::string instrument, std::string bs, double amount,
                              double stop, double limit);
  // lots × base unit size as the amount; "" when that product is not finite.
  std::string openMarketOrderWithLot(std::string instrument, std::string bs, double lots,
                                     int kind, double stop, double limit, int trailMove);
  // Entry order: the order id, "" when the amount is not above 0.
  std::string openEntryOrder(std::string instrument, std::string bs, double amount, double rate,
                             int kind, double stop, double limit, int trailMove);
  std::string openEntryOrderWithLot(std::string instrument, std::string bs, double lots,
                                    double rate, int kind, double stop, double limit,
                                    int trailMove);
  // The connector's result; kind 1 absolute levels, otherwise pips (stop 3, limit 2).
  int changeEntryOrder(std::string instrument, std::string orderId, double amount, double rate,
                       int kind, double stop, double limit, int trailMove);
  int changeEntryOrderWithLot(std::string instrument, std::string orderId, double lots,
                              double rate, int kind, double stop, double limit, int trailMove);
  // Closes amount (truncated, any size) of the trade: 0, or -1 with an error line naming the
  // trade and the amount when the connector refuses it or it is not finite (nothing sent).
  int closeTrade(std::string instrument, std::string tradeId, double amount, double rate);
  int closeTradeWithLot(std::string instrument, std::string tradeId, double lots, double rate);
  // Closes the side ("B" buys, anything else sells) of the instrument.
  int CloseTradesByInstr(std::string instrument, std::string bs);
  // Closes the open trades of the trade-method period; the number closed.
  int closeTradeByPeriod(std::string period);
  // Closes every open trade but those whose trade-method name is spare; the number closed.
  int closeAllTrade(std::string spare);
  int changeTradeSL(std::string tradeId, double stop, double limit, int trailMove);
  int deleteTradeSL(std::string tradeId, int flag);
  int deleteEntryOrder(std::string orderId);
  int deleteEntryOrderSL(std::string orderId, int flag);
  // The connector's offer (the caller releases it), or null.
  CTblOffer* getOffer(std::string instrument);

 private:
  // The closing pair after JavaScript calls.
  void endJsCalls();
  // Whether the logger writes debug lines, so per-step lines are formatted only then.
  bool debugOn() const;
  // Implemented entries ("implparam" with "isimpl" exactly "1") in document order.
  std::vector<CTag*> implementedEntries() const;
  // The tag's first direct child of that name, or null.
  static CTag* childTag(CTag* tag, const char* name);
  // The text of the entry's "symbol" child; empty when none.
  static std::string entrySymbol(CTag* entry);
  // The periods bars are kept for, and those merged from them.
  const std::vector<std::string>& basePeriods() const;
  // Pass A of the back test: appends the bars completed since the last pass and runs
  // "placeorder".
  void backTestBars();
  // Appends to the store, oldest first, every bar of the pair that the connector completed
  // after the newest one the store holds; true when the store's newest bar ends at now.
  bool backTestAppendBars(const std::string& symbol, const std::string& period, long now);
  // Pass B's trailing moves and settlement of one clock step.
  void backTestTrailMoves();
  void backTestSettle();
  // Closes every open trade at rate 0 (end of a back test).
  void closeOpenTrades();
  // Reads the newest n bars of the pair's shared price-bar block. A block that exists but holds
  // none yet (its live daemon has just started) is read again until bars come, the stop is
  // asked or the start's wait ends (waitEnd: its monotonic end, 0 until the start first waits,
  // which is logged once). Empty bars with the reason when the wait gave up; else "".
  std::string readSharedBars(const std::string& instrument, const std::string& period, int n,
                             uint64_t& waitEnd, std::vector<CTblPriceBar*>& bars);
  // Why no bars came for the instrument, when the source itself does not say: "" or a text
  // that begins with a blank.
  std::string noBarsCause(const std::string& instrument, bool live) const;
  // The derived periods merged from the base period (same first letter).
  std::vector<std::string> derivedPeriods(const std::string& period) const;
  // Broker name for the interval: shared-memory source first, then the trade tool's broker.
  int diffPeriodIntervalOf(const std::string& broker) const;
  // True, with one warning per run, when the exit event is set: no new order goes out.
  bool refuseNewOrder(const std::string& instrument);
  // Amount from lots for the WithLot forms; false when the product is not a usable amount.
  bool lotAmount(const std::string& instrument, double lots, double* amount);
  // Bar lists: release every bar and empty the list.
  static void releaseBars(std::vector<CTblPriceBar*>& bars);
  // Live loop helpers.
  void handleMail(void* message);
  void handleNewTrade(void* trade);

  // Services, not owned.
  CConfigFile* m_pConfigFile;
  CLogger* m_pLogger;
  CFxData* m_pFxData;
  CStrategyHost* m_pHost;

  // The connector: owned, null until login.
  CBaseTrade* m_pTradeObj;

  // Read at construction.
  std::string m_sTradeApi;
  std::string m_sPriceBarSource;
  std::string m_sOrderInfoFileName;
  std::string m_sScriptType;
  bool m_bJs;

  // Written only on the engine's thread once it runs (saveOrderInfo); opened by start.
  std::ofstream m_ofsOrderInfo;

  // The message-queue thread: owned; m_bFailed is set on it when strategies cannot start or
  // the broker stops answering pings.
  CThread* m_pMqImplThread;
  std::atomic<bool> m_bFailed;
  // Set by the first order refused for the stop.
  std::atomic<bool> m_bOrderRefused;

  // Fixed by start, raised once on the engine's thread by calcDiffPeriodInterval.
  int m_nDiffPeriodInterval;

  // The live loop's waits; set before the thread starts.
  int m_nIdleWaitMs = 100;
  int m_nBarBackOffMs = 1000;

  // The start's wait for the first shared bars; set before start.
  long m_nFirstBarsWaitMs = 60000;
  std::function<bool()> m_stopAsked;

  // Written by the back-test loop on the engine's thread before it ends.
  BackTestFigures m_backTestFigures;
};

#endif  // QUILLMAR_CORE_ENGINE_TRADE_IMPL_H_
