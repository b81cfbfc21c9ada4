// What a broker plugin implements: the thirteen broker operations. The program, the host
// library and every plugin are separate files calling one another through this table, so the
// slot order below is part of their shared layout: never reorder, insert or remove an entry.
//
// Ownership: a getter's records are made by the plugin and freed by the program (a list is an
// array made with new[] of records made with new; the program deletes each record, then the
// array). Request records, the symbol list and texts stay the caller's; the plugin may write
// the request record's result fields but keeps nothing after it returns. Both sides must be
// built with the same compiler and standard library.
//
// Calling order: library loaded (it registers itself), listener subscribed, init, login,
// getters and order operations, close. The plugin accepts calls from several threads.
#ifndef QUILLMAR_PLUGIN_HOST_I_BASE_ORDER_H_
#define QUILLMAR_PLUGIN_HOST_I_BASE_ORDER_H_

#include "core/records/plain_tbl_account.h"
#include "core/records/plain_tbl_candle.h"
#include "core/records/plain_tbl_order.h"
#include "core/records/plain_tbl_price.h"
#include "core/records/plain_tbl_trade.h"

class IBaseOrder {
 public:
  // Prepares the plugin with the absolute path of its own configuration file. 0 on success.
  virtual int init(const char* configPath) = 0;
  // Connects to the broker and starts the plugin's own work; events may follow. 0 on success.
  virtual int login() = 0;
  // Stops the plugin's work and releases its resources; no event follows. 0 on success.
  virtual int close() = 0;
  // The broker's server time, UTC seconds.
  virtual long getServerTime() = 0;
  // One account (accountId may be empty): 1 with *account set, 0 none, -1 error.
  virtual int getAccount(const char* accountId, TblAccount** account) = 0;
  // Prices of the NULL-terminated instrument list: the record count, 0 none, -1 error.
  virtual int getPrice(const char** symbols, TblPrice*** prices) = 0;
  // The open trades: count, 0 none, -1 error.
  virtual int getOpenedTrades(TblTrade*** trades) = 0;
  // The closed trades: count, 0 none, -1 error.
  virtual int getClosedTrades(TblTrade*** trades) = 0;
  // Bars of one instrument and period from..to (UTC seconds); first is true on the first load
  // of a history. Count, 0 none, -1 error.
  virtual int getHistoricalData(const char* symbol, const char* period, long from, long to,
                                bool first, TblCandle*** candles) = 0;
  // Places a market order; on 0 the new order's id has been written to order->OrderID.
  virtual int openMarketOrder(TblOrder* order) = 0;
  // Moves the trade's stop-loss to trade->Stop. 0 on success.
  virtual int changeStopLoss(TblTrade* trade) = 0;
  // Moves the trade's take-profit to trade->Limit. 0 on success.
  virtual int changeTakeProfit(TblTrade* trade) = 0;
  // Closes trade->Amount of the trade. 0 on success.
  virtual int closeTrade(TblTrade* trade) = 0;

 protected:
  // Nobody deletes a plugin through this interface; it belongs to its library.
  ~IBaseOrder() = default;
};

#endif  // QUILLMAR_PLUGIN_HOST_I_BASE_ORDER_H_
