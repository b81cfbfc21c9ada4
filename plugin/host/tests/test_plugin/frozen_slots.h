// A frozen copy of the four slot tables of the plugin boundary, under other names, as a
// separately built plugin sees them. The test plugin is built against this copy and never
// against the shared headers, so a reordered shared header fails the host tests the way it
// would fail a plugin built from an older copy. Never edit this file to follow the headers.
#ifndef QUILLMAR_PLUGIN_HOST_TESTS_TEST_PLUGIN_FROZEN_SLOTS_H_
#define QUILLMAR_PLUGIN_HOST_TESTS_TEST_PLUGIN_FROZEN_SLOTS_H_

#include <string>

#include "core/records/plain_tbl_account.h"
#include "core/records/plain_tbl_candle.h"
#include "core/records/plain_tbl_order.h"
#include "core/records/plain_tbl_price.h"
#include "core/records/plain_tbl_trade.h"

// The broker plugin's operations. Status and level travel as int.
class FrozenBaseOrder {
 public:
  virtual int init(const char* configPath) = 0;
  virtual int login() = 0;
  virtual int close() = 0;
  virtual long getServerTime() = 0;
  virtual int getAccount(const char* accountId, TblAccount** account) = 0;
  virtual int getPrice(const char** symbols, TblPrice*** prices) = 0;
  virtual int getOpenedTrades(TblTrade*** trades) = 0;
  virtual int getClosedTrades(TblTrade*** trades) = 0;
  virtual int getHistoricalData(const char* symbol, const char* period, long from, long to,
                                bool first, TblCandle*** candles) = 0;
  virtual int openMarketOrder(TblOrder* order) = 0;
  virtual int changeStopLoss(TblTrade* trade) = 0;
  virtual int changeTakeProfit(TblTrade* trade) = 0;
  virtual int closeTrade(TblTrade* trade) = 0;

 protected:
  ~FrozenBaseOrder() = default;
};

// The program's listener.
class FrozenPluginListener {
 public:
  virtual void onDisconnected() = 0;
  virtual void onMessage(int level, const char* text) = 0;
  virtual void onPrice(int status, const TblPrice* price) = 0;
  virtual void onAccount(int status, const TblAccount* account) = 0;
  virtual void onOrder(int status, const TblOrder* order) = 0;
  virtual void onOpenedTrade(int status, const TblTrade* trade) = 0;
  virtual void onClosedTrade(int status, const TblTrade* trade) = 0;

 protected:
  ~FrozenPluginListener() = default;
};

// The host's registry.
class FrozenVarnhold {
 public:
  virtual int registerPlugin(const char* name, FrozenBaseOrder* plugin) = 0;
  virtual void onDisconnected() = 0;
  virtual void onMessage(int level, const char* text) = 0;
  virtual void onPrice(int status, const TblPrice* price) = 0;
  virtual void onAccount(int status, const TblAccount* account) = 0;
  virtual void onOrder(int status, const TblOrder* order) = 0;
  virtual void onOpenedTrade(int status, const TblTrade* trade) = 0;
  virtual void onClosedTrade(int status, const TblTrade* trade) = 0;

 protected:
  ~FrozenVarnhold() = default;
};

// The host, as the program sees it.
class FrozenPluginApp {
 public:
  virtual int loadPlugin(const char* path, std::string& error) = 0;
  virtual bool pluginIsValid() = 0;
  virtual void subscribeResponse(FrozenPluginListener* listener) = 0;
  virtual int init(const char* configPath) = 0;
  virtual int login() = 0;
  virtual int close() = 0;
  virtual long getServerTime() = 0;
  virtual int getAccount(const char* accountId, TblAccount** account) = 0;
  virtual int getPrice(const char** symbols, TblPrice*** prices) = 0;
  virtual int getOpenedTrades(TblTrade*** trades) = 0;
  virtual int getClosedTrades(TblTrade*** trades) = 0;
  virtual int getHistoricalData(const char* symbol, const char* period, long from, long to,
                                bool first, TblCandle*** candles) = 0;
  virtual int openMarketOrder(TblOrder* order) = 0;
  virtual int changeStopLoss(TblTrade* trade) = 0;
  virtual int changeTakeProfit(TblTrade* trade) = 0;
  virtual int closeTrade(TblTrade* trade) = 0;

 protected:
  ~FrozenPluginApp() = default;
};

#endif  // QUILLMAR_PLUGIN_HOST_TESTS_TEST_PLUGIN_FROZEN_SLOTS_H_
