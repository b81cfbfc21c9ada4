// The back-test connector: stands in for a broker by replaying the local price-bar data files
// on a simulated clock (the standard time), filling market orders at the current tick bar,
// revaluing open trades every step and settling them at their stop or limit.
//
// Everything runs on the engine's thread (start-up and the end on the main thread, the loop on
// the message-queue thread, never both at once), so the store is used without its locks.
#ifndef QUILLMAR_CORE_CONNECTORS_ORDER2BACK_H_
#define QUILLMAR_CORE_CONNECTORS_ORDER2BACK_H_

#include <cstdint>
#include <ctime>
#include <map>
#include <string>
#include <vector>

#include "common/date.h"
#include "core/connectors/base_trade.h"

class CConfigFile;
class CFxData;
class CTblOffer;
class CTblOrder;
class CTblPriceBar;
class CTblTrade;

class COrder2Back : public CBaseTrade {
 public:
  // Records both arguments and creates the (not started) event thread; all work that can fail
  // waits for initCore and login.
  COrder2Back(CConfigFile* config, CFxData* fxData);
  // The same object without configuration, store or event thread; nothing uses it.
  COrder2Back();
  // Deletes the event thread, frees whatever bar lists closeCore has not freed and gives "now"
  // back to the system clock.
  ~COrder2Back() override;

  COrder2Back(const COrder2Back&) = delete;
  COrder2Back& operator=(const COrder2Back&) = delete;

  // ---- Life cycle ----
  // Prints "Start: ", reads the tick and ticket settings and builds one empty bar list per
  // dealt instrument and period. 0, or -1 for a period the period table does not know or a
  // dealt period shorter than the tick.
  int initCore() override;
  // Reads the account id and the date range, sets the clock to the start date (and makes it
  // every date's "now", CDate::setSimulatedNow) and stores a bare account record: 0; -1
  // (logged, naming the text) when a date is not a calendar date or the end comes before the
  // start.
  int login() override;
  // 0, nothing done.
  int logout() override;
  // Gives "now" back to the system clock, frees every bar list and prints "End:" once the clock
  // has stepped (a start that failed before the run prints none). Always 0.
  int closeCore() override;
  // Text added to the "End:" line (the engine's count of failed strategy runs); empty: none.
  void setEndNote(const std::string& note) { m_sEndNote = note; }
  // Loads the account, the offers and the bar histories: the total number of bars, or -1.
  int loadTradeData() override;
  // 0, nothing done.
  int getAccountInfo() override;
  // The event thread's start result: 0 started or already running, -1 not created.
  int startTradeEventThread() override;
  // Cancels the event thread: the cancellation's result.
  int endTradeEventThread() override;

  // ---- Clock and tables ----
  // The simulated clock; the flag is not used.
  long getServerTime(bool flag) override;
  // Advances the clock (and every date's "now") by one tick: -1 once it has passed the end
  // date (and sets the store's trade-stop flag), 1 when a bar of a period other than the tick
  // completed, else 0.
  int fwdStdTime() override;
  // 0, nothing added.
  int getTableColsID(std::string table, std::vector<std::string>& cols) override;
  int getTablesID(std::vector<std::string>& tables) override;

  // ---- Price bars ----
  // Appends up to count completed bars of the key from start on (count 0 or below: no limit),
  // each with a reference of its own; the list's size afterwards, -1 for an unknown key.
  int getPriceBarFromHost(std::string instrument, std::string period, CDate& start, int count,
                          std::vector<CTblPriceBar*>& bars) override;
  // The other forms: 0, nothing appended.
  int getPriceBarFromHost(std::string instrument, std::string period, CDate& from, CDate& to,
                          int number, std::vector<CTblPriceBar*>& bars) override;
  int getPriceBarFromHost(std::string instrument, std::string period, CDate& from, CDate& to,
                          bool first, std::vector<CTblPriceBar*>& bars) override;
  int getPriceBarFromHost(std::string instrument, std::string period, double from, double to,
                          int number, std::vector<CTblPriceBar*>& bars) override;
  int getPriceBarFromHost(std::string instrument, std::string period, CDate& end,
                          std::string dataType, bool flag,
                          std::vector<CTblPriceBar*>& bars) override;

  // ---- Instruments and account ----
  // 1.
  int getBaseUnitSize(std::string instrument) override;
  // A new copy of the store's offer of the instrument (the caller releases it), or null.
  CTblOffer* getOffer(std::string instrument) override;
  // The configured account id.
  std::string getLoginId() const override;
  std::string getActiveAccountId() const override;

  // ---- Orders and trades (order2back_orders.cc) ----
  // Stores a new entry order under the next ticket number; its id.
  std::string openEntryOrder(CTblOrder& order) override;
  // Fills a market order at the instrument's current tick bar: stores and inserts the order
  // (when it has no id yet) and the trade; the order id, empty when there is no current bar.
  std::string openMarketOrder(CTblOrder& order, std::string text, int flag) override;
  // 0, nothing done.
  int changeEntryOrder(CTblOrder& order) override;
  int deleteEntryOrderSL(std::string orderId, int flag) override;
  int deleteEntryOrder(std::string orderId) override;
  // Sets the open trade's stop (with the trailing unit) and limit where not 0; -1 when unknown.
  int changeTradeSL(std::string tradeId, double stop, double limit, int trailingMove) override;
  // 0, nothing done.
  int deleteTradeSL(std::string tradeId, int flag) override;
  // Sets the open trade's stop (limit) to the rate: 0, or -1 when the trade is not open.
  int openStopLossOrder(std::string tradeId, double rate) override;
  int openTakeProfitOrder(std::string tradeId, double rate) override;
  // openStopLossOrder (openTakeProfitOrder) through the connector interface.
  int changeStopLoss(std::string tradeId, double stop) override;
  int changeTakeProfit(std::string tradeId, double limit) override;
  // Closes the open trade at its last valuation: the close columns go to its row, the trade to
  // the closed trades. 0, or -1 when the trade is not open.
  int closeTrade(std::string tradeId, double amount, double rate, std::string text,
                 int flag) override;
  // Closes the instrument's (all, for empty) open buys (true) or sells (false). Always 0.
  int CloseTradesByInstr(std::string instrument, bool buy, double rate, std::string text,
                         int flag) override;
  // Revalues the store's open trade on its instrument's current tick bar; the trade when its
  // stop or limit was reached (its Close then holds the fill), else null.
  CTblTrade* settlePosition(CTblTrade* trade) override;

  // ---- Own operations ----
  // The key's current bar: the list's own record (no reference added), or null.
  CTblPriceBar* getPriceBar(const std::string& instrument, const std::string& period) const;
  // The bar-table key: the symbol alone for the tick period, else the symbol and the period.
  std::string getMapKey(const std::string& instrument, const std::string& period) const;
  // With initPos -1 the last index whose bar has ended by time, searching from the end;
  // otherwise the first such index from initPos on. -1 when none qualifies.
  int locatePricaBar(const std::string& period, long time, std::vector<CTblPriceBar*>* bars,
                     int initPos) const;
  // The event thread's function: logs its begin and end and returns.
  static void* tradeEventsProcess(void* arg);
  // A new order (one reference, the caller's) built from the requested one under the current
  // ticket number.
  CTblOrder* makeOrder(CTblOrder& order);
  // A new open trade (one reference, the caller's) filled from the requested order at the
  // instrument's current tick bar; takes the next ticket number.
  CTblTrade* makeTrade(CTblOrder& order);

 private:
  // One key of the bar table: what the key stands for and where the replay stands.
  struct BarSeries {
    std::string instrument;
    std::string period;
    time_t length;                      // seconds of one bar of the period
    std::vector<CTblPriceBar*>* bars;   // ascending start times; one reference per bar
    uint32_t pos;                       // the current (newest completed) bar
    int failedMonth;                    // UTC year * 12 + month of a read that found nothing, or -1
    long day;                           // UTC day (start / 86400) of the range below, or -1
    double dayHigh;                     // the highest bid high and lowest bid low of that day's
    double dayLow;                      // bars up to the current one
  };

  // loadTradeData's steps.
  void loadAccount();
  void loadOffers();
  void raiseTicketNo();
  int loadSeries(BarSeries& series);
  // Reads the series' data file holding from (one month or year file) into the reload buffer.
  void readFile(const BarSeries& series, time_t from);
  // Moves the reload buffer's bars to the end of the series' list.
  void appendReloaded(BarSeries& series);
  // When the series stands on its last bar, reads on from the next file (fwdStdTime).
  void extendSeries(BarSeries& series, time_t clock);
  // Makes the offer's High and Low the bid range of the current bar's UTC day so far (the
  // tick series, after its bar advanced).
  void setDayRange(BarSeries& series);
  // The series' current bar, or null.
  static CTblPriceBar* currentBar(const BarSeries& series);
  // One dot per whole percent of the date range the clock has passed, the percentage after
  // every ten.
  void printProgress(time_t clock);
  // A date text of the configuration read as local time into date (an empty text gives now):
  // true, or false (logged, naming the text) when it is not a calendar date.
  bool readDate(const char* what, const std::string& text, CDate& date);
  // Writes the line at debug level with the operation's prefix; callers on the step path test
  // debugOn first so that nothing is formatted otherwise.
  bool debugOn() const;
  void logDebug(const char* op, const std::string& text) const;
  void logInfo(const char* op, const std::string& text) const;
  void logWarn(const char* op, const std::string& text) const;
  void logError(const char* op, const std::string& text) const;
  // The next ticket number as a text; advance moves the counter on.
  std::string ticketText(bool advance);
  // The store's open trade with the id (its own record), or null.
  CTblTrade* findOpenTrade(const std::string& tradeId) const;

  // Settings read by initCore and login.
  std::string m_sAccountId;
  uint32_t m_nTicketNo;
  std::string m_sTickPeriod;
  time_t m_tTickLength;
  std::string m_sFwdStepPeriod;
  int32_t m_nFwdStepMulti;
  CDate m_dtStartDate;
  CDate m_dtEndDate;

  // The bar table, keyed by getMapKey, and the buffer each file is read into before it joins a
  // list (empty between calls).
  std::map<std::string, BarSeries> m_mapSeries;
  std::vector<CTblPriceBar*> m_vecReload;
  std::string m_sEndNote;

  // Progress output: the next percentage that earns a dot.
  int32_t m_nProcRatio;
  // Set by the first clock step: only a run that began has an end to print.
  std::atomic<bool> m_bStepped{false};
};

#endif  // QUILLMAR_CORE_CONNECTORS_ORDER2BACK_H_
