// The daemon's central in-memory store: accounts, offers, orders, open and closed trades,
// summaries, messages, support/resistance points, price-bar histories and strategy contexts,
// plus the message queue to the trading engine, the exit event and the trade-stop flag.
//
// Conventions shared by nearly every operation:
// - Lock flag (trailing bool): true takes the container's own recursive lock for the whole
//   operation; false takes none, for callers that already hold it (lockXxx/unlockXxx).
// - Copy flag (bool before the lock flag): true returns a new copy the caller releases; false
//   returns the stored pointer, valid only while the caller holds the container's lock.
// - Updates answer 0 (refused or nothing stored), 1 (inserted), 2 (replaced), 9 (removed).
// - Accounts, offers, points, messages, bars and contexts handed in pass the caller's
//   reference to the store; orders, trades and summaries are shared (the store adds its own).
//
// Lock order. A thread that needs several locks takes them in this order and never the other
// way round: one store container lock (no store operation holds two at once), then the message
// queue's locks (CMsgQueue), then the database connection's lock, then a shared-memory
// semaphore. No store operation holds a container lock across a database call or a semaphore
// wait; code that writes store data to the database or shared memory copies it under the
// container lock (copy_container) and works on the copy after releasing the lock.
#ifndef QUILLMAR_CORE_STORE_FX_DATA_H_
#define QUILLMAR_CORE_STORE_FX_DATA_H_

#include <time.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "common/critical_section.h"
#include "common/logger.h"
#include "common/msg_queue_type.h"
#include "common/win_event.h"
#include "core/records/tbl_point.h"
#include "core/store/known_rows.h"
#include "core/store/msg_element.h"
#include "core/store/msg_queue.h"
#include "core/store/trade_rows.h"
#include "core/store/write_queue.h"

class CJobBytesReader;
class CMysql;
class CTblAccount;
class CTblOffer;
class CTblOrder;
class CTblTrade;
class CTblSummary;
class CTblMessage;
class CTblPriceBar;
class CTblTsContext;
class CUnwrittenTrades;

class CFxData {
  // The publisher fills its blocks from the containers at start-up, before other threads run.
  friend class CFxShare;

 public:
  // Longest history that grows one bar at a time; the shared-memory bar block has as many slots.
  static const size_t MAX_PRICE_BARS = 540;

  // Locks and empty containers only, null logger and database; time -1, flag 0, a new exit event.
  CFxData();
  // The store of the daemon: keeps the two pointers (not owned) and creates the exit event.
  CFxData(CLogger* logger, CMysql* mysql);
  // Releases every stored record, frees queued elements by their kind, closes the exit event.
  ~CFxData();

  CFxData(const CFxData&) = delete;
  CFxData& operator=(const CFxData&) = delete;

  // The shared logger given at construction.
  CLogger* getLogger() { return m_pLogger; }
  // The shared database connection given at construction.
  CMysql* getMysql() const { return m_pMysql; }
  // The writer of Trade rows over that connection, which keeps writes lost with the connection.
  CTradeRows* getTradeRows() { return &m_tradeRows; }
  // The queue every database write of the store and its connectors goes through.
  CWriteQueue* getWriteQueue() { return &m_writeQueue; }

  // ---- Container locks (recursive; each guards one container) ----
  void lockAccounts() { m_csAccounts.lock(); }
  void unlockAccounts() { m_csAccounts.unlock(); }
  void lockOffers() { m_csOffers.lock(); }
  void unlockOffers() { m_csOffers.unlock(); }
  void lockOrders() { m_csOrders.lock(); }
  void unlockOrders() { m_csOrders.unlock(); }
  void lockOpenTrades() { m_csOpenTrades.lock(); }
  void unlockOpenTrades() { m_csOpenTrades.unlock(); }
  void lockLastClosedTrades() { m_csLastClosedTrades.lock(); }
  void unlockLastClosedTrades() { m_csLastClosedTrades.unlock(); }
  void lockClosedTrades() { m_csClosedTrades.lock(); }
  void unlockClosedTrades() { m_csClosedTrades.unlock(); }
  void lockSummary() { m_csSummary.lock(); }
  void unlockSummary() { m_csSummary.unlock(); }
  void lockMessages() { m_csMessages.lock(); }
  // Takes the messages lock only when it is free; true when taken.
  bool tryLockMessages() { return m_csMessages.tryLock(); }
  void unlockMessages() { m_csMessages.unlock(); }
  void lockPoints() { m_csPoints.lock(); }
  void unlockPoints() { m_csPoints.unlock(); }
  void lockPriceBars() { m_csPriceBars.lock(); }
  void unlockPriceBars() { m_csPriceBars.unlock(); }
  void lockTsContexts() { m_csTsContexts.lock(); }
  void unlockTsContexts() { m_csTsContexts.unlock(); }
  // A spare lock for callers; no store operation takes it.
  void lockMsgQueues() { m_csMsgQueues.lock(); }
  void unlockMsgQueues() { m_csMsgQueues.unlock(); }

  // ---- Emptying containers: release every record, leave the container empty ----
  // Takes no lock: start-up and shutdown only.
  void freeAllAccount();
  void freeAllOffer();
  void freeAllOrder();
  void freeAllOpenTrade();
  void freeAllClosedTrade();
  void freeAllSummary();
  // Renumbers positions from 0: accounts in vector order, offers and open trades in key order.
  // Takes no lock: start-up only.
  void refreshAllPos();

  // ---- Message queue, exit event, trade-stop flag, last tick time ----
  // Appends {type, data} at the back; data passes to the queue (see freeMsgData). A price
  // tick, a trade change or a timer message is merged into (its data freed) one of the same
  // kind and instrument, trade or none that still waits to be handed to the engine.
  void addMsg(MsgQueueType type, void* data);
  // Removes and returns the front element; type -1 and null data when the queue is empty.
  MsgElement<MsgQueueType> getMsg();
  // Frees an element's data the way its kind owns it: texts with free, a message record with
  // release, a trade copy with delete. Null data and kinds that carry nothing are left alone.
  static void freeMsgData(MsgElement<MsgQueueType>& element);

  // The manual-reset exit event, for waits on it alone or with other events.
  vwin::HANDLE getExitSignal() { return m_hExitEvent; }
  // Waits up to ms milliseconds for the exit event; true when it is set.
  bool isExit(long ms);
  // Sets the exit event for good; 0, or -1 when the event layer refuses.
  int setExitSignal();

  // Time of the newest price tick (UTC seconds), -1 until the first.
  time_t getLastOfferTime() const { return m_tLastOfferTime.load(); }
  // Stores t unconditionally (the back test's clock).
  void setLastOfferTime(long t) { m_tLastOfferTime.store(t); }
  // Stores t only when it is later than the stored time (an atomic maximum).
  void setLastOfferTimeA(long t);

  // The trade-stop flag: 0 at construction; components set 1 with exchange() and test for 1.
  // Atomic in both directions, so no lock guards it.
  std::atomic<int64_t> m_nTradeStop;

  // ---- Accounts ----
  // Replaces the account of the same ID (keeping its position) or appends it; takes the
  // caller's reference. Null changes nothing.
  void updateAccount(CTblAccount* account, bool lock);
  // updateAccount for each element, under one lock.
  void updateAccounts(std::vector<CTblAccount*>& accounts);
  // The first account with the ID, copied or stored; null for an empty or unknown ID.
  CTblAccount* getAccount(const char* accountId, bool copy, bool lock);
  // The currency (hedging) text of the account, empty when unknown.
  std::string getAccountCurrency(const char* accountId, bool lock);
  std::string getAccountHedging(const char* accountId, bool lock);
  // The same for the active account.
  std::string getAccountCurrency(bool lock);
  std::string getAccountHedging(bool lock);
  // Number of stored accounts.
  int getAccountsSize(bool lock);
  // Appends the accounts in store order, copied (the caller deletes them) or stored.
  void getAccounts(std::vector<CTblAccount*>& accounts, bool copy, bool lock);
  // The ID of the account the program trades on; no lock (start-up only writes it).
  void setActiveAccountId(const char* accountId);
  std::string getActiveAccountId() const { return m_sActiveAccountId; }
  // When no active ID is set: the first account with a positive balance, else the first one.
  void updActiveAccountId();

  // ---- Offers ----
  // Inserts (1) or replaces (2, keeping the position) the instrument's offer; 0 for an empty
  // instrument or null record, which the caller keeps. Takes the caller's reference otherwise.
  int updateOffer(std::string instrument, CTblOffer* offer, bool lock);
  // Insert-or-replace for each entry with a key and a record, under one lock.
  void updateOffers(std::map<std::string, CTblOffer*>& offers);
  // The same keyed by each record's own instrument.
  void updateOffers(std::vector<CTblOffer*>& offers);
  // Moves the stored offer in place; the point size only when positive. No offer: nothing.
  void updateOffer(std::string instrument, long time, double ask, double bid, double pointSize,
                   bool lock);
  // Records broker offer ID -> the record's instrument; the record is not stored. No lock.
  void updateOffer2(std::string offerId, CTblOffer* offer);
  // updateOffer2 for each record with its own offer ID. No lock.
  void updateOffers2(std::vector<CTblOffer*>& offers);
  // The instrument recorded for a broker offer ID; empty when none. No lock.
  std::string getOfferInstrument(std::string offerId);
  // The instrument's offer, copied or stored; null for an empty or unknown instrument.
  CTblOffer* getOffer(std::string instrument, bool copy, bool lock);
  // The broker offer ID of the instrument's offer; empty when none.
  std::string getOfferID(std::string instrument, bool lock);
  // Number of stored offers.
  int getOffersSize(bool lock);
  // The values of one offer, read together.
  struct OfferValues {
    double bid = 0.0;
    double ask = 0.0;
    double spread = 0.0;
    double hi = 0.0;
    double low = 0.0;
    double pointSize = 1.0;
    time_t time = 0;
  };
  // Every value of the instrument's offer under one lock; false, with the values of no offer
  // (0, point size 1.0), when there is none.
  bool getOfferValues(const std::string& instrument, OfferValues& values, bool lock);
  // Values of the instrument's offer; 0 (point size 1.0) when there is none.
  double getOfferBid(std::string instrument, bool lock);
  double getOfferAsk(std::string instrument, bool lock);
  double getOfferSpread(std::string instrument, bool lock);
  double getOfferHi(std::string instrument, bool lock);
  double getOfferLow(std::string instrument, bool lock);
  double getOfferPointSize(std::string instrument, bool lock);
  time_t getOfferTime(std::string instrument, bool lock);

  // ---- Orders ----
  // Inserts a new order with status 1 (1), replaces (2) or removes on status 9 (9); 0 for an
  // empty ID and when nothing was stored. The store adds its own reference.
  int updateOrder(std::string orderId, CTblOrder* order, bool lock);
  // updateOrder for each entry with a key, under one lock.
  void updateOrders(std::map<std::string, CTblOrder*>& orders);
  // The same keyed by each record's own order ID.
  void updateOrders(std::vector<CTblOrder*>& orders);
  // A copy of the order; null for an empty or unknown ID.
  CTblOrder* getOrderById(std::string orderId, bool lock);
  // A copy of the first order of the instrument (key order) not marked 9; null when none.
  CTblOrder* getFrontOrderByInstr(std::string instrument, bool lock);
  // True when an order of the instrument is not marked 9.
  bool isHoldEntryOrder(std::string instrument, bool lock);
  // ID of the first limit (stop) order attached to the trade; empty when none.
  std::string getLimitOrderID(std::string tradeId, bool lock);
  std::string getStopOrderID(std::string tradeId, bool lock);
  // Appends every order in key order, copied or stored.
  void getOrders(std::vector<CTblOrder*>& orders, bool copy, bool lock);
  // Appends a copy of every order not yet attached to a trade, under the orders lock.
  void getLivingOrders(std::vector<CTblOrder*>& orders);
  // Number of stored orders.
  int getOrdersSize(bool lock);

  // ---- Open trades ----
  // Inserts a new trade with status 1 (1), merges into and replaces the stored one (2), or
  // removes it on status 9 (9); 0 for an empty ID and when nothing was stored. The store adds
  // its own reference. A removal moves the positions above the removed one down by one.
  int updateOpenTrade(std::string tradeId, CTblTrade* trade, bool lock);
  // updateOpenTrade for each entry, under one lock.
  void updateOpenTrades(std::map<std::string, CTblTrade*>& trades);
  // Sets each record's best and current summed profit, then updateOpenTrade, under one lock.
  void updateOpenTrades(std::vector<CTblTrade*>& trades, double sumPL, int count, long time);
  // Removes the trade and hands the store's reference to the caller; null when not stored.
  CTblTrade* delOpenedTradeWhenExist(std::string tradeId, bool lock);
  // Removes and releases the trade when stored.
  void removeOpenTrade(std::string tradeId, bool lock);
  // Sets stop (and trailing unit) when stop != 0, limit when limit != 0; 0, or -1 when unknown.
  int changeTradeSL(std::string tradeId, double stop, double limit, int untTrlMove, bool lock);
  // Sets the stored trade's status kind; nothing when not stored.
  void setTradeStatus(std::string tradeId, int status, bool lock);
  // Fills the caller's trade's missing stop and limit from the orders attached to it.
  void fillTradeSLByOrder(CTblTrade* trade, bool lock);
  // A copy of the open trade; null for an empty or unknown ID.
  CTblTrade* getOpenTradeById(std::string tradeId, bool lock);
  // Instrument (opening-order ID) of the open trade; empty when unknown.
  std::string getInstrByTradeId(std::string tradeId, bool lock);
  std::string getOrderIdByTradeId(std::string tradeId, bool lock);
  // True when an open trade of the instrument is stored, whatever its status.
  bool isHoldOpenTrade(std::string instrument, bool lock);
  // Number of stored open trades.
  int getOpenTradesSize(bool lock);
  // Open trades of the instrument, or all for an empty instrument.
  int getOpenTradeCount(std::string instrument, bool lock);
  int getOpenTradeCount(const char* instrument, bool lock);
  // Sum of the points profit of the instrument's (all, for empty) open trades.
  double getOpenTradePLSum(std::string instrument, bool lock);
  double getOpenTradePLSum(const char* instrument, bool lock);
  // Sum of the money profit of all open trades.
  double getOpenTradeGrossPLSum(bool lock);
  // A copy of the first (last) open trade of the instrument in key order; null when none.
  CTblTrade* getFrontOpenTradeByInstr(std::string instrument, bool lock);
  CTblTrade* getBackOpenTradeByInstr(std::string instrument, bool lock);
  // Appends the instrument's (all, for empty) open trades not marked 9, copied or stored.
  void getOpenTrades(std::string instrument, std::vector<CTblTrade*>& trades, bool copy,
                     bool lock);
  // Adds every open trade whose ID the caller's map lacks, copied or stored; entries the
  // caller already had are left alone.
  void getOpenTrades(std::map<std::string, CTblTrade*>& trades, bool copy, bool lock);
  // Appends the IDs of the open trades not marked 9 (of one instrument); the size afterwards.
  int getOpenTradeIdList(std::vector<std::string>& ids, bool lock);
  int getOpenTradeIdList(std::string instrument, std::vector<std::string>& ids, bool lock);
  // Appends the opening-order ID of every open trade; the size afterwards.
  int getOpenOrderIdList(std::vector<std::string>& ids, bool lock);
  // Appends the trade IDs of the contexts whose main trade-method period is the period; the
  // open-trade and context locks are taken one after the other. The size afterwards.
  int getOpenTradeIdListByPeriod(std::string period, std::vector<std::string>& ids, bool lock);

  // ---- Closed trades ----
  // Replaces a stored trade whatever its status (2) or inserts a new one with status 1 (1);
  // 0 for an empty ID and when nothing was stored. The store adds its own reference.
  int updateClosedTrade(std::string tradeId, CTblTrade* trade, bool lock);
  void updateClosedTrades(std::map<std::string, CTblTrade*>& trades);
  void updateClosedTrades(std::vector<CTblTrade*>& trades);
  // A copy of the closed trade; null for an empty or unknown ID.
  CTblTrade* getClosedTradeById(std::string tradeId, bool lock);
  // A copy of the first closed trade of the instrument in key order; null when none.
  CTblTrade* getFrontClosedTradeByInstr(std::string instrument, bool lock);
  // Appends the instrument's (all, for empty) closed trades, copied or stored.
  void getClosedTrades(std::string instrument, std::vector<CTblTrade*>& trades, bool copy,
                       bool lock);
  // Number of stored closed trades.
  int getClosedTradesSize(bool lock);

  // ---- Newest closed trade per instrument ----
  // Records the trade ID when none is recorded or it is numerically greater (64-bit).
  void updateLastClosedTrade(std::string instrument, std::string tradeId, bool lock);
  // The same for each record's own instrument and trade ID, under one lock.
  void updateLastClosedTrades(std::map<std::string, CTblTrade*>& trades);
  void updateLastClosedTrades(std::vector<CTblTrade*>& trades);
  // The recorded trade ID of the instrument; empty when none.
  std::string getLastTradeId(std::string instrument, bool lock);

  // ---- Summaries ----
  // Replaces, removes on status 9, or inserts a new one with status 1; the store adds its own
  // reference. An empty offer ID changes nothing.
  void updateSummary(std::string offerId, CTblSummary* summary, bool lock);
  void updateSummary(std::map<std::string, CTblSummary*>& summaries);
  void updateSummary(std::vector<CTblSummary*>& summaries);

  // ---- Dumps ----
  // Writes the named table ("accounts", "offers", "orders", "trades", "closed trades",
  // "summary", "points") one record per line; any other name writes nothing.
  void outTblsContent(std::ostream& os, std::string table, bool lock);
  // The same text as one log entry at the level; nothing for an empty table.
  void outTblsContent(CLogger::LoggerLevel level, std::string table, bool lock);
  // Logs the whole store at debug level and empties the message queue, freeing its elements.
  void outFxData(bool lock);
  // The same at the given level (a dump kept because what it holds was not saved).
  void outFxData(bool lock, CLogger::LoggerLevel level);

  // ---- Price bars (key: instrument immediately followed by period) ----
  // Appends the keys of the stored histories in ascending order.
  void getPriceBarKeys(std::vector<std::string>& keys, bool lock);
  // The stored history of the key, or null.
  std::vector<CTblPriceBar*>* getPriceBar(std::string instrument, std::string period, bool lock);
  // Makes the list the key's history, taking the list and its bars; null entries are dropped
  // from it, a previous history's bars are released. Passing the stored list again changes
  // nothing.
  void setPriceBar(std::string instrument, std::string period, std::vector<CTblPriceBar*>* bars,
                   bool lock);
  // Appends all non-null bars, taking their references, without the length limit.
  void addPriceBar(std::string instrument, std::string period, std::vector<CTblPriceBar*>& bars,
                   bool lock);
  // Appends one bar under the length limit, taking the caller's reference.
  void addPriceBar(std::string instrument, std::string period, CTblPriceBar* bar, bool lock);
  // The same without locking, for callers that hold the price-bar lock.
  void addPriceBar(std::string instrument, std::string period, CTblPriceBar* bar);
  // Stores the bar as the key's unfinished bar when it has none (taking the reference).
  void addMergePriceBar(std::string instrument, std::string period, CTblPriceBar* bar, bool lock);
  // Merges a smaller bar into the key's unfinished bar; returns the completed bar (now the
  // history's newest, owned by the store) when the smaller bar was the last one, else null.
  // The given bar stays the caller's.
  CTblPriceBar* updateMergePriceBar(std::string instrument, std::string period, CTblPriceBar* bar,
                                    bool lock);
  // Appends the unfinished bar to the history with a reference of its own.
  void pushMergePriceBar(std::string instrument, std::string period, bool lock);
  // Removes and releases the history's last bar (the one pushMergePriceBar added).
  void popMergePriceBar(std::string instrument, std::string period, bool lock);
  // Updates each key's newest bar from the offers' ticks, starting a new bar after its period;
  // 0 when nothing changed, else the last change (1 updated, 2 new bar).
  int updatePriceBar(std::vector<CTblOffer*>& offers, std::vector<std::string>& periods,
                     bool lock);
  // Updates growing bars (status 2) from the offers, marking a finished one 3; 0, 1 or 2.
  int updatePriceBar(std::map<std::string, CTblOffer*>& offers, bool lock);
  // Logs a summary of the histories and the unfinished bars at debug level.
  void outInitPriceBar(bool lock);
  // Logs the key's history bar by bar at debug level; nothing without history.
  void outPriceBar(std::string instrument, std::string period, bool lock);
  // Releases every bar of both containers and empties them.
  void freeAllPriceBar();

  // ---- Support and resistance points ----
  // The instrument's stored list, or null.
  std::vector<CTblPoint*>* getPointList(std::string instrument, bool lock);
  // The stored point at the index; null when out of range or no list.
  CTblPoint* getPoint(std::string instrument, int index, bool lock);
  // Levels of the point at the index; 0.0 when there is none.
  double getPivotPoint(std::string instrument, int index, bool lock);
  double getResistancePoint(std::string instrument, int level, int index, bool lock);
  double getSupportPoint(std::string instrument, int level, int index, bool lock);
  // The time of the instrument's newest point; 0 when none.
  time_t getStartDateOnDay(std::string instrument, bool lock);
  // Appends the point, creating the list; takes the caller's reference.
  void addPoint(std::string instrument, CTblPoint* point, bool lock);
  // Appends the points, creating the list; takes the points, the list object stays the caller's.
  void addPointList(std::string instrument, std::vector<CTblPoint*>* points, bool lock);
  // Appends each point to the list of its own instrument when that list exists, adding the
  // store's own reference; the caller keeps (and later releases) every record it passed.
  void addPointList(std::vector<CTblPoint*>* points, bool lock);
  // Releases every point, deletes the lists.
  void freeAllPoint();

  // ---- Messages ----
  // Appends the message; takes the caller's reference.
  void addMessage(CTblMessage* message, bool lock);
  void addMessages(std::vector<CTblMessage*>& messages);
  // Appends the stored e-mails still waiting (no reference added) unless the lock is busy;
  // the length of the caller's list afterwards.
  int getNoSendSmtpMessages(std::vector<CTblMessage*>& messages);
  // True when no stored message is waiting.
  bool isAllSendedInMessage();
  // Releases every message.
  void freeAllMessgae();
  // In one locked step, releases the messages that are sent or failed and keeps the waiting
  // ones; the number kept. The mail thread calls it after a sending pass.
  int freeSentMessages();

  // ---- Strategy contexts (by opening-order ID) ----
  // The stored list of the order, or null.
  std::vector<CTblTsContext*>* getTsContextList(std::string orderId, bool lock);
  // The stored first context of the class, or null.
  CTblTsContext* getTsContext(std::string orderId, std::string cls, bool lock);
  // A copy of the context of the class, a new empty one when the list lacks the class, null
  // without a list. The caller owns it.
  CTblTsContext* getTsContextEx(std::string orderId, std::string cls, bool lock);
  // Replaces the context of the same class or appends it, taking the reference; null (the
  // caller keeps it) when the order has no list.
  CTblTsContext* setTsContext(std::string orderId, CTblTsContext* context, bool lock);
  // Sets the five strategy texts on the context of the class; creates the list with a new
  // context when the order has none.
  void setTsContext(std::string orderId, std::string cls, std::string tradeMethodPeriod,
                    std::string tradeMethodName, std::string trailStopPeriod,
                    std::string trailStopName, std::string trailMoveTsName, bool lock);
  // Appends the context, creating the list; takes the reference.
  void addTsContex(std::string orderId, CTblTsContext* context, bool lock);
  // Appends all contexts, creating the list; takes their references.
  void addTsContextList(std::string orderId, std::vector<CTblTsContext*>& contexts, bool lock);
  // Moves the old ID's list under the new ID, freeing the list the new ID had. Always 0.
  int chgTsContextsMapKey(std::string oldOrderId, std::string newOrderId, bool lock);
  // Releases every context and deletes the lists.
  void freeAllTsContext();

  // The five strategy texts of the order's main context (first with a trade-method period);
  // getters give empty texts and setters do nothing when there is none.
  std::string getTradeMethodName(std::string orderId, bool lock);
  void setTradeMethodName(std::string orderId, std::string text, bool lock);
  std::string getTradeMethodPeriod(std::string orderId, bool lock);
  void setTradeMethodPeriod(std::string orderId, std::string text, bool lock);
  std::string getTrailStopName(std::string orderId, bool lock);
  void setTrailStopName(std::string orderId, std::string text, bool lock);
  std::string getTrailStopPeriod(std::string orderId, bool lock);
  void setTrailStopPeriod(std::string orderId, std::string text, bool lock);
  std::string getTrailMoveTsName(std::string orderId, bool lock);
  void setTrailMoveTsName(std::string orderId, std::string text, bool lock);
  // The same by open-trade ID, resolved to its opening order first.
  std::string getTradeMethodNameA(std::string tradeId, bool lock);
  void setTradeMethodNameA(std::string tradeId, std::string text, bool lock);
  std::string getTradeMethodPeriodA(std::string tradeId, bool lock);
  void setTradeMethodPeriodA(std::string tradeId, std::string text, bool lock);
  std::string getTrailStopNameA(std::string tradeId, bool lock);
  void setTrailStopNameA(std::string tradeId, std::string text, bool lock);
  std::string getTrailStopPeriodA(std::string tradeId, bool lock);
  void setTrailStopPeriodA(std::string tradeId, std::string text, bool lock);
  std::string getTrailMoveTsNameA(std::string tradeId, bool lock);
  void setTrailMoveTsNameA(std::string tradeId, std::string text, bool lock);

  // ---- Database loads and saves, over the connection given at construction ----
  // Every statement is logged at debug level and runs under the connection lock.
  // The newest stored bar of the symbol and period as a new record (caller owns), or null.
  CTblPriceBar* getBackPriceBarFromDB(std::string symbol, std::string period);
  // Appends the stored bars with from < start <= to (UTC seconds), oldest first; the list's
  // size afterwards (unchanged when the query fails or finds nothing).
  int getPriceBarFromDB(std::string symbol, std::string period, time_t from, time_t to,
                        std::vector<CTblPriceBar*>& bars);
  // The titles of the numbered title set joined with ",", or empty.
  std::string getTsContextTitleFromDB(int titleSeq);
  // A strategy-contexts write read back from its byte form (after the kind tag); the caller
  // checks the reader and owns the job.
  static CWriteQueue::Job* contextsJobFromBytes(CJobBytesReader* in);
  // The newest stored levels of the symbol and source as a new record (caller owns), or null.
  CTblPoint* getBackPointFromDB(std::string symbol, CTblPoint::PointSrcKbn kind);
  // Levels of the instrument: read directly for an empty formula, else composed from the two
  // symbols of "AAA/BBB*CCC/DDD" or "AAA/BBB/CCC/DDD" (7 characters, operator, the rest). A new
  // record (caller owns), or null when a part is missing or the operator is neither * nor /.
  CTblPoint* getPoint(std::string instrument, std::string formula, CTblPoint::PointSrcKbn kind);
  // Queues the writes of the contexts of the trade's opening order with their title sets, on
  // copies taken under the contexts lock when copy is set (else the caller holds it); sets ids
  // on the stored contexts unless copy is set. The number of contexts of the order (0 when
  // none).
  int saveTsContext(CTblTrade* trade, bool copy);
  // Queues the writes of a save behind the queued ones, counted in *tally: accounts, offers
  // (when asked), open trades with their contexts and closed trades (their closing columns, or
  // the whole row where there is none; a close without an order id is booked as "0"); with
  // copy, each container is copied under its lock first. A trade's row is written only where
  // the table lacks something of it (CTradeRows::saveRow).
  void queueSave(bool offers, bool copy, CWriteQueue::Tally* tally);
  // Waits for the queue to settle (CWriteQueue::settle), up to the deadline: the number of the
  // save's writes the database refused and of writes still queued, trades counted once;
  // logged when not 0.
  int finishSave(CWriteQueue::Tally* tally,
                 CWriteQueue::Clock::time_point deadline = CWriteQueue::Clock::time_point::max());
  // queueSave, then finishSave. *unwritten, when given, gets the trades whose row could not be
  // written, by whether the row is there.
  int saveToDb(bool offers, bool copy, CUnwrittenTrades* unwritten = nullptr);
  // After the broker's trades were loaded: writes the row of each open trade that has none,
  // one marked closed or one whose amount, stop or limit differ; closes each open row whose
  // trade the broker no longer holds open from the broker's closed trades; inserts the row of
  // each closed trade without one. The older closed trades are the broker's closed trades the
  // store does not keep (closed before the current week); they count as closed trades here.
  // Logs the counts at info level.
  void reconcileTradeRows(const std::string& accountId,
                          const std::vector<CTblTrade*>& olderClosed);
  // The record an open trade of the broker is stored as: the trade's row when the database
  // has one (status 1, open, with the broker's amount and its stop and limit where they are
  // set), else the broker's record itself. Takes the caller's reference.
  CTblTrade* openTradeWithRow(CTblTrade* broker);

 private:
  // A copy of every trade of the map, taken under its lock, each with the stored trade's user id
  // (a trade copy has none of its own); the caller frees it with clear_container and delete.
  static std::map<std::string, CTblTrade*>* copyTradesWithLoginId(
      CCriticalSection& lock, std::map<std::string, CTblTrade*>& trades);

  typedef std::vector<CTblPriceBar*> PriceBarList;
  typedef std::vector<CTblPoint*> PointList;
  typedef std::vector<CTblTsContext*> TsContextList;

  // The one-record steps of the bulk forms; the caller holds the lock.
  // updateOfferLocked returns the offer it replaced (null when none), for the caller to
  // release, and tells in *stored whether the instrument had an entry.
  CTblOffer* updateOfferLocked(const std::string& instrument, CTblOffer* offer,
                               bool* stored = nullptr);
  int updateOrderLocked(const std::string& orderId, CTblOrder* order);
  int updateOpenTradeLocked(const std::string& tradeId, CTblTrade* trade);
  int updateClosedTradeLocked(const std::string& tradeId, CTblTrade* trade);
  void updateLastClosedTradeLocked(const std::string& instrument, const std::string& tradeId);
  void updateSummaryLocked(const std::string& offerId, CTblSummary* summary);
  // Takes the open trade out of the map and moves the positions above it down by one.
  CTblTrade* detachOpenTrade(const std::string& tradeId);
  // Adds the open trades matching the instrument (all for empty) and not marked 9.
  void collectOpenTrades(const std::string& instrument, std::vector<CTblTrade*>& trades,
                         bool copy);
  // The order's main context, or null; the caller holds the context lock.
  CTblTsContext* mainTsContext(const std::string& orderId);
  // Reads and writes one of the five texts of the main context.
  enum TsText { TS_TRADE_METHOD_NAME, TS_TRADE_METHOD_PERIOD, TS_TRAIL_STOP_NAME,
                TS_TRAIL_STOP_PERIOD, TS_TRAIL_MOVE_TS_NAME };
  std::string getTsText(const std::string& orderId, TsText which, bool lock);
  void setTsText(const std::string& orderId, TsText which, const std::string& text, bool lock);
  // Logs at debug level when a logger is set.
  void logDebug(const std::string& text);
  // saveTsContext, its writes counted in *tally when given.
  int saveTsContext(CTblTrade* trade, bool copy, CWriteQueue::Tally* tally);
  // The trade's user id, or that of the stored open or closed trade of the same id when the
  // trade is a copy without one.
  std::string loginIdOf(const CTblTrade& trade);
  // Releases every queued element's data and empties the queue.
  void freeMsgQueue();

  // Shared services, not owned.
  CLogger* m_pLogger;
  CMysql* m_pMysql;

  // Atomic: written by the connectors, read by everyone.
  std::atomic<time_t> m_tLastOfferTime;
  // Created by the constructor, closed by the destructor; the event itself is thread-safe.
  vwin::HANDLE m_hExitEvent;
  // Written at start-up only.
  std::string m_sActiveAccountId;

  // One recursive lock per container, named after what it guards.
  CCriticalSection m_csAccounts;
  CCriticalSection m_csOffers;
  CCriticalSection m_csOrders;
  CCriticalSection m_csOpenTrades;
  CCriticalSection m_csLastClosedTrades;
  CCriticalSection m_csClosedTrades;
  CCriticalSection m_csSummary;
  CCriticalSection m_csMessages;
  CCriticalSection m_csPoints;
  CCriticalSection m_csPriceBars;
  CCriticalSection m_csTsContexts;
  CCriticalSection m_csMsgQueues;

  // The containers; each is guarded by the lock of the same name above.
  std::vector<CTblAccount*> m_vecAccounts;
  std::map<std::string, CTblOffer*> m_mapOffers;
  // Broker offer ID -> instrument; filled at login before other threads run, so no lock.
  std::map<std::string, std::string> m_mapOfferInstr;
  std::map<std::string, CTblOrder*> m_mapOrders;
  std::map<std::string, CTblTrade*> m_mapOpenTrades;
  std::map<std::string, CTblTrade*> m_mapClosedTrades;
  std::map<std::string, std::string> m_mapLastClosedTrade;  // m_csLastClosedTrades
  std::map<std::string, CTblSummary*> m_mapSummary;
  std::vector<CTblMessage*> m_vecMessages;
  std::map<std::string, PointList*> m_mapPoints;
  std::map<std::string, PriceBarList*> m_mapPriceBars;     // m_csPriceBars
  std::map<std::string, CTblPriceBar*> m_mapCurPriceBars;  // m_csPriceBars
  std::map<std::string, TsContextList*> m_mapTsContexts;

  CMsgQueue m_msgQueue;
  // What the Trade table holds of each row; before the queue, whose writes note their ends in
  // it up to the queue's end.
  CKnownRows m_knownRows;
  // The ordered database writes; m_tradeRows queues on it.
  CWriteQueue m_writeQueue;
  CTradeRows m_tradeRows;
};

// ---- Container helpers shared by the store and its persistence ----

// Drops the map's reference of every record, then empties the map.
template <typename T>
void clear_container_ref(std::map<std::string, T*>& container) {
  for (auto& entry : container) {
    if (entry.second != nullptr) entry.second->release();
  }
  container.clear();
}

// Drops the list's reference of every record, then deletes the list (points, bars, contexts).
template <typename T>
void release_list(std::vector<T*>* list) {
  if (list == nullptr) return;
  for (T* record : *list) {
    if (record != nullptr) record->release();
  }
  delete list;
}

// Deletes every record whatever its count (for maps made by copy_container), then empties it.
template <typename T>
void clear_container(std::map<std::string, T*>& container) {
  for (auto& entry : container) delete entry.second;
  container.clear();
}

// A new map with a new copy of every record; null entries stay null. The caller owns all.
template <typename T>
std::map<std::string, T*>* copy_container(std::map<std::string, T*>& container) {
  std::map<std::string, T*>* copy = new std::map<std::string, T*>();
  for (auto& entry : container) {
    (*copy)[entry.first] = entry.second != nullptr ? new T(*entry.second) : nullptr;
  }
  return copy;
}

// A new vector with a new copy of every record; null entries stay null. The caller owns all.
template <typename T>
std::vector<T*>* copy_container(std::vector<T*>& container) {
  std::vector<T*>* copy = new std::vector<T*>();
  copy->reserve(container.size());
  for (T* record : container) copy->push_back(record != nullptr ? new T(*record) : nullptr);
  return copy;
}

// Writes every record in key order, one line each (CTblBase::out).
template <typename T>
std::ostream& operator<<(std::ostream& os, const std::map<std::string, T*>& container) {
  for (const auto& entry : container) {
    if (entry.second != nullptr) entry.second->out(os);
  }
  return os;
}

#endif  // QUILLMAR_CORE_STORE_FX_DATA_H_
