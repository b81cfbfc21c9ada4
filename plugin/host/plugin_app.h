// The plugin host: loads the broker plugin's library, keeps the registry and forwards the
// program's broker operations to the plugin whose registration name sorts first, unchanged.
// Exactly one exists per process, made when the library loads; it takes no lock.
#ifndef QUILLMAR_PLUGIN_HOST_PLUGIN_APP_H_
#define QUILLMAR_PLUGIN_HOST_PLUGIN_APP_H_

#include <string>

#include "host/host_api.h"
#include "host/i_plugin_app.h"
#include "host/varnhold.h"

class VARNHOLD_API CPluginApp final : public IPluginApp {
 public:
  // No library, an empty path and an empty registry.
  CPluginApp();
  // Closes a held library, then empties and deletes the registry; plugins and listener stay.
  ~CPluginApp();

  CPluginApp(const CPluginApp&) = delete;
  CPluginApp& operator=(const CPluginApp&) = delete;

  // Keeps the path whatever the outcome; 0 when the library opened, else -1 with
  // "The plugin name is empty." or the loader's text. A library need not register a plugin.
  int loadPlugin(const char* path, std::string& error) override;
  // True while a library handle is held.
  bool pluginIsValid() override;
  // Hands the listener to the registry; null unsubscribes.
  void subscribeResponse(IPluginListener* listener) override;

  // Forwarded to the registry's first plugin with the same arguments, its result unchanged;
  // -1 while none has registered or when the plugin throws.
  int init(const char* configPath) override;
  int login() override;
  int close() override;
  long getServerTime() override;
  int getAccount(const char* accountId, TblAccount** account) override;
  int getPrice(const char** symbols, TblPrice*** prices) override;
  int getOpenedTrades(TblTrade*** trades) override;
  int getClosedTrades(TblTrade*** trades) override;
  int getHistoricalData(const char* symbol, const char* period, long from, long to, bool first,
                        TblCandle*** candles) override;
  int openMarketOrder(TblOrder* order) override;
  int changeStopLoss(TblTrade* trade) override;
  int changeTakeProfit(TblTrade* trade) override;
  int closeTrade(TblTrade* trade) override;

  // Closes the library: 0, or -1 when the loader refused.
  int freePlugin();
  // The address of a symbol of the loaded library; null when absent or nothing is loaded.
  void* getSymbolAddress(const char* name);
  // A copy of the path given to the last loadPlugin.
  std::string getPluginName();
  // The registry.
  CVarnhold* getVarnhold();

 private:
  // Calls op on the serving plugin; -1 without one or when it throws.
  template <typename Result, typename Op>
  Result forward(Op op);

  // The loaded library and the path it was asked for.
  void* m_hPlugin;
  std::string m_sPluginPath;
  // Owned; lives as long as the host.
  CVarnhold* m_pVarnhold;
};

#endif  // QUILLMAR_PLUGIN_HOST_PLUGIN_APP_H_
