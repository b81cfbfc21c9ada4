// The virtual-account connector: an account that lives only in the store and the database,
// trading on the prices a live daemon publishes in shared memory. Market orders wait in the
// store until the event thread fills them; every pass revalues the open trades and closes
// those whose stop or limit was reached. Profit, balance and equity count points.
// Every change is written to the database when it happens (waiting orders, fills, moved stops
// and limits, part and whole closes, the balance), so a killed daemon loses none of them.
//
// Two threads work here: the engine's (orders, stops, closes, reads) and the event thread (the
// passes). Every read-modify-write of one open trade or of the account runs under the
// connector's lock, taken before any store lock and never while one is held, so that a trade
// closes once and no change made by one thread is written over by the other.
#ifndef QUILLMAR_CORE_CONNECTORS_ORDER2DEMO_H_
#define QUILLMAR_CORE_CONNECTORS_ORDER2DEMO_H_

#include <cstdint>
#include <string>
#include <vector>

#include "common/critical_section.h"
#include "common/date.h"
#include "core/connectors/base_trade.h"
#include "core/connectors/offer_watch.h"

class CConfigFile;
class CFxData;
class CTblAccount;
class CTblOffer;
class CTblOrder;
class CTblPriceBar;
class CTblTrade;

class COrder2Demo : public CBaseTrade {
 public:
  // Records both arguments, sets the counter to 21090000 and creates the (not started) event
  // thread.
  COrder2Demo(CConfigFile* config, CFxData* fxData);
  // The same on an empty base; nothing uses it.
  COrder2Demo();
  // Deletes the event thread (waiting for a running one).
  ~COrder2Demo() override;

  COrder2Demo(const COrder2Demo&) = delete;
  COrder2Demo& operator=(const COrder2Demo&) = delete;

  // Logged out, counter 21090000, a new (not started) event thread; nothing uses it.
  void init();

  // ---- Life cycle ----
  // Logs its begin; 0.
  int initCore() override;
  // Logs its begin and sets the logged-in flag; 0.
  int login() override;
  // Clears the flag and logs it; 0.
  int logout() override;
  // logout through the interface.
  int closeCore() override;
  // Loads offers, the account, open and this week's closed trades and the orders still waiting
  // for a fill, and sets the counter: the offers + 1 + the open trades + the closed trades.
  int loadTradeData() override;
  // Reloads the account; 1.
  int getAccountInfo() override;
  // 0 started or already running, -1 not created.
  int startTradeEventThread() override;
  // Cancels the event thread at once.
  int endTradeEventThread() override;
  // Whether login ran and logout did not since.
  bool isLoggedIn() const { return m_bLogin; }

  // ---- Time and tables ----
  // true: the machine's time; false: the published server time, 0 when unreadable.
  long getServerTime(bool flag) override;
  // 0.
  int fwdStdTime() override;
  // The number of entries of the list.
  int getTableColsID(std::string table, std::vector<std::string>& cols) override;
  // 0.
  int getTablesID(std::vector<std::string>& tables) override;

  // ---- Price bars ----
  // Appends the newest count published bars, oldest first; the reader's result (0 without
  // shared memory). start is not used.
  int getPriceBarFromHost(std::string instrument, std::string period, CDate& start, int count,
                          std::vector<CTblPriceBar*>& bars) override;
  // The other forms: 0, nothing read.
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
  // A new offer read from shared memory (the caller releases it), or null.
  CTblOffer* getOffer(std::string instrument) override;
  // The store's active account id.
  std::string getLoginId() const override;
  std::string getActiveAccountId() const override;

  // ---- Orders and trades (order2demo.cc) ----
  // The empty text: there are no entry orders.
  std::string openEntryOrder(CTblOrder& order) override;
  // Stores and inserts a living order under a new ticket, which it also sets on the caller's
  // order, its row carrying the stop and limit kinds and the step; the order id.
  std::string openMarketOrder(CTblOrder& order, std::string text, int flag) override;
  // 0, nothing changed.
  int changeEntryOrder(CTblOrder& order) override;
  int deleteEntryOrderSL(std::string orderId, int flag) override;
  int deleteEntryOrder(std::string orderId) override;
  int deleteTradeSL(std::string tradeId, int flag) override;
  // Sets stop and limit where above 0 and always the step, and writes stop and limit to the
  // trade's row (it has no column for the step); 0, or -1 when the trade is not open.
  int changeTradeSL(std::string tradeId, double stop, double limit, int trailingMove) override;
  // Sets the stop (limit) to the price whatever it is (the store keeps its own for 0) and
  // writes it to the row; 0, or -1 when the trade is not open.
  int openStopLossOrder(std::string tradeId, double rate) override;
  int openTakeProfitOrder(std::string tradeId, double rate) override;
  // openStopLossOrder (openTakeProfitOrder) through the interface.
  int changeStopLoss(std::string tradeId, double stop) override;
  int changeTakeProfit(std::string tradeId, double limit) override;
  // Closes the amount of the open trade at its last valuation: its whole units close all of it,
  // fewer close that part under a new trade id while the rest stays open under its own; 0, or
  // -1 (with an error line) when it is not open, its instrument has no offer or the amount is
  // not above 0 and below what it holds.
  int closeTrade(std::string tradeId, double amount, double rate, std::string text,
                 int flag) override;
  // Closes the instrument's (all, for empty) open buys (true) or sells (false); 0.
  int CloseTradesByInstr(std::string instrument, bool buy, double rate, std::string text,
                         int flag) override;
  // 0.
  CTblTrade* settlePosition(CTblTrade* trade) override;

  // ---- Own operations ----
  // A new living order (one reference, the caller's) from the request.
  CTblOrder* makeOrder(CTblOrder& order);
  // A new open trade filling the living order at its instrument's offer (one reference, the
  // caller's); null when there is no offer or it has no price.
  CTblTrade* makeTrade(CTblOrder& order);
  // Closes the caller's copy of an open trade. With flag set it first sums, marks and removes
  // the trade; the rest happens only when the store held it. 0 closed, -1 not open.
  int closeTrade(CTblTrade* trade, CTblOffer* offer, bool flag);
  // The empty text; nothing uses these.
  std::string getOrderID(std::string instrument, std::string bs);
  std::string getLimitOrderID(std::string tradeId);
  std::string getStopOrderID(std::string tradeId);
  // Sets a point size of 0 or less to 1.0.
  void validOffer(CTblOffer* offer);
  // Sets the counter from the greatest numeric id any order or trade row of the account names
  // (its own id, its trade's, its orders'), or moves it on by 1000..1900 when that is not above
  // it.
  void getLastTicketNo();
  // The counter's current value.
  uint32_t getTicketNo();

  // ---- Loading and passes (order2demo_events.cc) ----
  int getOffers();
  int getAccounts();
  int getOpenTrades();
  int getClosedTrades();
  // Stores the account's orders that never filled (rows this connector wrote, without a trade
  // id and without a trade opened by them) as living orders: the number stored.
  int getWaitingOrders();
  // Event thread entry (argument: the connector): a pass every 500 ms until the store's exit
  // event.
  static void* tradeEventsProcess(void* arg);
  // The thread's loop without its log lines; the last wait's result.
  unsigned long waitNextEvent();
  // The three passes once; the open-trade pass's result.
  int onTableListener();
  // Takes the published offers into the store: the number of dealt offers.
  int onGetOffers();
  // Fills the living orders: the number filled.
  int onGetOrders();
  // Revalues and closes the open trades, then the account's equity: the number revalued.
  int onGetOpenTrades();

 private:
  // The next ticket as a decimal text.
  std::string takeTicket();
  // Reads the open trade again and hands it to change under the connector's lock, then
  // stores and publishes it; 0, or -1 (with the operation's error line) when not open.
  template <typename Change>
  int changeOpenTrade(const char* op, const std::string& tradeId, Change change);
  // closeTrade by id for an amount of any size: the trade's whole units close all of it, fewer
  // close that part; 0, or -1 with an error line as closeTrade says.
  int closeAmount(const std::string& tradeId, double amount);
  // Closes the amount (above 0, below what the open trade holds) of the caller's copy: the
  // part is booked as a closed trade of a new id and row, the rest stays open under the
  // trade's id with its row's amount written. 0, or -1 when the store no longer holds it.
  int closePart(CTblTrade* trade, double amount);
  // The steps every close shares: the closed trades, the row (the columns written, or the
  // whole row inserted for none), contexts, mail and the balance.
  void bookClose(CTblTrade* trade, const std::vector<std::string>& columns);
  // The store removes the closed trade (status 9) and queues its removal for the publisher in
  // the same hold; true when the store held it.
  bool removeOpenTrade(CTblTrade* trade);
  // Revalues one open trade and closes it at a level; false when it is gone or unpriced.
  bool passOneTrade(const std::string& tradeId);
  // Adds the points to the account's balance, or sets its equity from the open trades
  // (balance false); stores and publishes it. Nothing without an account.
  void updateAccount(bool balance, double points);
  // Queues the trade's mail with the order's contexts (or none) when the notice is "1".
  void queueMail(const CTblTrade& trade, const std::string& notice, const std::string& orderId);
  // Publishes the record when there is a publisher.
  void publish(int type, void* record);
  // Queues a statement on the store's write queue; returns at once.
  void execSql(const std::string& sql);
  // Queues the write of the account's row, inserting it the first time; returns at once.
  void writeAccount(const CTblAccount& account);
  void logDebug(const std::string& text) const;
  void logInfo(const std::string& text) const;
  void logError(const std::string& text) const;

  // Logs the stopped-feed warning and its all-clear for one offer pass's dealt offers.
  void watchOffers(const std::vector<CTblOffer*>& dealt);

  // Set by login and logout on the engine's thread.
  bool m_bLogin;

  // Used by the event thread's offer pass only.
  COfferWatch m_offerWatch;

  // m_csTicket guards the counter and, held across them, each read-modify-write of one open
  // trade or of the account. Recursive: a close by id runs the close inside its hold.
  uint32_t m_nTicketNo;
  CCriticalSection m_csTicket;
};

#endif  // QUILLMAR_CORE_CONNECTORS_ORDER2DEMO_H_
