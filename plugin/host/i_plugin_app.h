// What the program sees of the plugin host (obtained with the host's C export getPluginApp()):
// loading the plugin library, subscribing the listener and the thirteen broker operations,
// forwarded unchanged to the registered plugin (-1 while none has registered). The slot order
// is part of the layout shared by the program, the host and the plugins: never reorder, insert
// or remove an entry.
//
// Ownership and calling order are those of IBaseOrder: load, subscribe, init, login, getters
// and order operations, close. The host lives until process exit and takes no lock.
#ifndef QUILLMAR_PLUGIN_HOST_I_PLUGIN_APP_H_
#define QUILLMAR_PLUGIN_HOST_I_PLUGIN_APP_H_

#include <string>

#include "core/records/plain_tbl_account.h"
#include "core/records/plain_tbl_candle.h"
#include "core/records/plain_tbl_order.h"
#include "core/records/plain_tbl_price.h"
#include "core/records/plain_tbl_trade.h"

class IPluginListener;

class IPluginApp {
 public:
  // Loads the plugin library at path: 0, or -1 with the reason in error.
  virtual int loadPlugin(const char* path, std::string& error) = 0;
  // True while a plugin library is loaded.
  virtual bool pluginIsValid() = 0;
  // The listener that receives every event from now on; null unsubscribes.
  virtual void subscribeResponse(IPluginListener* listener) = 0;

  // The plugin's operations (see IBaseOrder), -1 while no plugin has registered.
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
  // Nobody deletes the host through this interface; it lives until process exit.
  ~IPluginApp() = default;
};

#endif  // QUILLMAR_PLUGIN_HOST_I_PLUGIN_APP_H_
