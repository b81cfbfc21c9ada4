// The connector for a broker plugin: loads the plugin through the process-wide plugin host,
// turns the engine's calls into plugin calls, fills the store at start, and turns the events
// the listener queued into store, database, shared-memory and engine-queue changes on its
// event thread (order2plugin_events.cc).
//
// An order call changes nothing in the store: what the broker reports for it arrives as an
// event. Locks: the connector has none of its own; it holds at most one store container lock
// at a time and never across a call into the host (a plugin call may wait on the network).
#ifndef QUILLMAR_CORE_CONNECTORS_ORDER2PLUGIN_H_
#define QUILLMAR_CORE_CONNECTORS_ORDER2PLUGIN_H_

#include <string>
#include <vector>

#include "common/logger.h"
#include "core/connectors/base_trade.h"
#include "core/connectors/plugin_listener.h"

class IPluginApp;

class COrder2Plugin : public CBaseTrade {
 public:
  // Keeps the configuration and the store; no host, listener or event thread yet.
  COrder2Plugin(CConfigFile* config, CFxData* fxData);
  // Unsubscribes the listener, then deletes the event thread (waiting for it) and the
  // listener with what it still queues. The host and the plugin stay loaded.
  ~COrder2Plugin() override;

  COrder2Plugin(const COrder2Plugin&) = delete;
  COrder2Plugin& operator=(const COrder2Plugin&) = delete;

  // ---- Life cycle ----
  // Loads the configured plugin, subscribes the listener, makes the event thread and runs the
  // plugin's init: its result, or -1 when no plugin library is loaded.
  int initCore() override;
  // The plugin's login: 0, or -1 when it fails.
  int login() override;
  // Does nothing: 0.
  int logout() override;
  // The plugin's close; the result is logged, 0 returned.
  int closeCore() override;
  // Account, offers, open and closed trades into the store: the running sum of the loaders'
  // results, stopping as soon as it is below 1.
  int loadTradeData() override;
  // The account loader: 1 when an account was stored, else 0.
  int getAccountInfo() override;
  // Starts the event thread: 0 running, -1 not made or refused.
  int startTradeEventThread() override;
  // Cancels the event thread.
  int endTradeEventThread() override;

  // ---- Time and tables ----
  // The plugin's server time, or -1 when it lies more than a day from the local clock; the
  // flag is not used.
  long getServerTime(bool flag) override;
  // No simulated clock: 0.
  int fwdStdTime() override;
  // Adds nothing: the number of columns already in the list.
  int getTableColsID(std::string table, std::vector<std::string>& cols) override;
  // 0.
  int getTablesID(std::vector<std::string>& tables) override;

  // ---- Price bars ----
  // count bars from start on: the plugin's count, its bars appended in its order.
  int getPriceBarFromHost(std::string instrument, std::string period, CDate& start, int count,
                          std::vector<CTblPriceBar*>& bars) override;
  // Unused form: 0.
  int getPriceBarFromHost(std::string instrument, std::string period, CDate& from, CDate& to,
                          int number, std::vector<CTblPriceBar*>& bars) override;
  // Bars from..to with the flag: the plugin's count, its bars appended in its order.
  int getPriceBarFromHost(std::string instrument, std::string period, CDate& from, CDate& to,
                          bool first, std::vector<CTblPriceBar*>& bars) override;
  // Unused form: 0.
  int getPriceBarFromHost(std::string instrument, std::string period, double from, double to,
                          int number, std::vector<CTblPriceBar*>& bars) override;
  // Unused form: 0.
  int getPriceBarFromHost(std::string instrument, std::string period, CDate& end,
                          std::string dataType, bool flag,
                          std::vector<CTblPriceBar*>& bars) override;

  // ---- Instruments and account ----
  // Not known for a plugin broker: 0.
  int getBaseUnitSize(std::string instrument) override;
  // A new offer from the plugin's first priced record of the instrument (caller releases), or
  // null; nothing is stored.
  CTblOffer* getOffer(std::string instrument) override;
  // The configured login id, else the active account id.
  std::string getLoginId() const override;
  // The store's active account id.
  std::string getActiveAccountId() const override;

  // ---- Orders and trades ----
  // Empty text: entry orders are not supported.
  std::string openEntryOrder(CTblOrder& order) override;
  // The plugin's order id, or an empty text when it refused or the account or offer id does
  // not fit the plain record (then the plugin is not called).
  std::string openMarketOrder(CTblOrder& order, std::string text, int flag) override;
  // Unsupported operations: 0.
  int changeEntryOrder(CTblOrder& order) override;
  int deleteEntryOrderSL(std::string orderId, int flag) override;
  int deleteEntryOrder(std::string orderId) override;
  int changeTradeSL(std::string tradeId, double stop, double limit, int trailingMove) override;
  int deleteTradeSL(std::string tradeId, int flag) override;
  int openStopLossOrder(std::string tradeId, double rate) override;
  int openTakeProfitOrder(std::string tradeId, double rate) override;
  // The plugin's result for the stored trade with the new stop; -1 for an unknown trade.
  int changeStopLoss(std::string tradeId, double stop) override;
  // The plugin's result for the stored trade with the new limit; -1 for an unknown trade.
  int changeTakeProfit(std::string tradeId, double limit) override;
  // The plugin's result for closing amount of the stored trade; -1 for an unknown trade.
  int closeTrade(std::string tradeId, double amount, double rate, std::string text,
                 int flag) override;
  // Closes every stored open trade of that side of the instrument, each of its whole units: 0,
  // or -1 when any close failed.
  int CloseTradesByInstr(std::string instrument, bool buy, double rate, std::string text,
                         int flag) override;
  // Null: the broker settles.
  CTblTrade* settlePosition(CTblTrade* trade) override;
  // Handles what the listener still queues (the events of orders sent during the stop among
  // them), then asks the plugin for its open and closed trades once more and books what
  // changed; nothing while the event thread runs.
  void handleRemainingEvents() override;

  // Unused by the engine: 0, and nothing.
  int getOrders();
  int getSummary();
  void onConnected();

  // ---- Event processing (order2plugin_events.cc) ----
  // The event thread's function; the argument is the connector. Drains the listener every
  // 100 ms until the store's exit event is set; handleRemainingEvents takes what is left.
  static void* tradeEventsProcess(void* self);
  // Takes and handles every queued event until the queue is empty.
  void onResponse();
  // The event loop without its log lines: 0 once the exit event is set.
  int waitNextEvent();

 private:
  // Loads the plugin of the first child of tradetool/plugin with "load" "1", subscribes a new
  // listener and makes the event thread.
  void init();
  // The loaders of loadTradeData; each answers the count it handled, below 0 for failure.
  int getAccounts();
  int getOffers();
  int getOpenTrades();
  // This week's closed trades go to the store, the older ones (new references) into *older,
  // for the start-up check of the Trade rows alone.
  int getClosedTrades(std::vector<CTblTrade*>* older);
  // Queues the plugin's open trades, and its closed trades of this week, as changed: what the
  // broker did since the last poll is booked like a polled change.
  void queueBrokerTrades();
  // Completes a trade from the plugin: instrument, the account when asked, profit, login id.
  void completeTrade(CTblTrade* trade, bool account);
  // Sets the offer's point size from the dealt-instrument table when the plugin gave none.
  void fillPointSize(CTblOffer* offer);
  // Values a trade without a profit figure on the stored offer of its instrument.
  void valueTrade(CTblTrade* trade);
  // Bars from..to through the plugin, appended to the list; the plugin's count.
  int fetchBars(const std::string& instrument, const std::string& period, long from, long to,
                bool first, std::vector<CTblPriceBar*>& bars);
  // A copy of the stored open trade as a new plain record with one field changed by edit,
  // sent with call; -1 when the trade is not stored.
  template <typename Edit, typename Call>
  int tradeRequest(const std::string& tradeId, Edit edit, Call call);
  // Writes a message to the log at the level when there is a logger.
  void logLine(CLogger::LoggerLevel level, const std::string& text);

  // The event handlers, one per kind; each owns the element's record until it hands it on
  // and leaves the element's data null once it no longer holds the reference.
  void onPriceEvent(MsgElement<ResType>& element);
  void onAccountEvent(MsgElement<ResType>& element);
  void onOrderEvent(MsgElement<ResType>& element);
  void onOpenedTradeEvent(MsgElement<ResType>& element);
  void onClosedTradeEvent(MsgElement<ResType>& element);
  void onDisconnectedEvent();
  // Queues one statement on the store's write queue; returns at once.
  void execSql(const std::string& sql);
  // Queues a trade mail with the configured addresses; contexts may be null.
  void addTradeMail(const CTblTrade& trade, const std::string& openOrderId, bool withContexts);

  // Set by init on the main thread before the event thread starts; the host is never deleted,
  // the listener is owned.
  IPluginApp* m_pPluginApp;
  CPluginListener* m_pPluginListener;
  std::string m_sPluginConfigFile;

  // The configured login id, read once at construction: every event stamps it.
  std::string m_sLoginId;
};

#endif  // QUILLMAR_CORE_CONNECTORS_ORDER2PLUGIN_H_
