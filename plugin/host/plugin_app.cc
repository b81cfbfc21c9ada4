// The plugin host and the library's two C exports.
#include "host/plugin_app.h"

#include <dlfcn.h>

#include "host/boundary_guard.h"

namespace {
// The one host of the process: made when the library loads, destroyed at process exit.
CPluginApp pluginApp;
}  // namespace

// Every caller in the process gets this same object, since the host is a single namespace-scope
// instance.
IPluginApp* getPluginApp() { return &pluginApp; }

// This is the same registry that forward() reads, so a plugin that registers through it is the one
// the program's operations reach.
IVarnhold* getVarnhold() { return pluginApp.getVarnhold(); }

// The registry is made together with the host, so getVarnhold() never returns null, not even to a
// plugin that registers from its static initialiser during the first dlopen.
CPluginApp::CPluginApp() : m_hPlugin(nullptr), m_pVarnhold(new CVarnhold()) {}

CPluginApp::~CPluginApp() {
  // The library is closed before the registry is emptied and deleted, so the registry outlives the
  // unload. The registered plugins and the listener are only dropped from it, not deleted.
  if (m_hPlugin != nullptr) freePlugin();
  m_pVarnhold->clear();
  delete m_pVarnhold;
}

int CPluginApp::loadPlugin(const char* path, std::string& error) {
  // The path is stored before any check, so getPluginName() reports it even when loading fails. A
  // null path counts as empty.
  m_sPluginPath = path != nullptr ? path : "";
  if (m_sPluginPath.empty()) {
    error = "The plugin name is empty.";
    return -1;
  }
  // A plugin registers itself from its static initialiser while dlopen runs.
  m_hPlugin = dlopen(m_sPluginPath.c_str(), RTLD_LAZY);
  // On failure, dlerror() supplies the loader's text, for example one that names the missing file.
  // A null text becomes an empty message.
  if (m_hPlugin == nullptr) {
    const char* text = dlerror();
    error = text != nullptr ? text : "";
    return -1;
  }
  // A 0 here means only that the library opened. Whether it also registered a plugin shows up
  // later, as -1 answers from every operation.
  return 0;
}

bool CPluginApp::pluginIsValid() { return m_hPlugin != nullptr; }

void CPluginApp::subscribeResponse(IPluginListener* listener) {
  // The registry keeps the listener and relays each plugin event to it.
  m_pVarnhold->setPluginListener(listener);
}

template <typename Result, typename Op>
Result CPluginApp::forward(Op op) {
  // Called with no name, getPlugin() gives the plugin whose name sorts first byte-wise. For
  // example, "A" serves before "B", and "B" before "a". It is null while nothing is registered.
  IBaseOrder* plugin = m_pVarnhold->getPlugin();
  if (plugin == nullptr) return -1;
  // Any C++ exception thrown by the plugin becomes -1, and an unwind with no C++ type is rethrown.
  // Result is long for getServerTime, so its -1 is returned as a long.
  return callGuarded([&]() -> Result { return op(plugin); }, []() -> Result { return -1; });
}

int CPluginApp::init(const char* configPath) {
  return forward<int>([&](IBaseOrder* p) { return p->init(configPath); });
}

int CPluginApp::login() {
  return forward<int>([](IBaseOrder* p) { return p->login(); });
}

int CPluginApp::close() {
  return forward<int>([](IBaseOrder* p) { return p->close(); });
}

long CPluginApp::getServerTime() {
  return forward<long>([](IBaseOrder* p) { return p->getServerTime(); });
}

int CPluginApp::getAccount(const char* accountId, TblAccount** account) {
  return forward<int>([&](IBaseOrder* p) { return p->getAccount(accountId, account); });
}

int CPluginApp::getPrice(const char** symbols, TblPrice*** prices) {
  return forward<int>([&](IBaseOrder* p) { return p->getPrice(symbols, prices); });
}

int CPluginApp::getOpenedTrades(TblTrade*** trades) {
  return forward<int>([&](IBaseOrder* p) { return p->getOpenedTrades(trades); });
}

int CPluginApp::getClosedTrades(TblTrade*** trades) {
  return forward<int>([&](IBaseOrder* p) { return p->getClosedTrades(trades); });
}

int CPluginApp::getHistoricalData(const char* symbol, const char* period, long from, long to,
                                  bool first, TblCandle*** candles) {
  return forward<int>([&](IBaseOrder* p) {
    return p->getHistoricalData(symbol, period, from, to, first, candles);
  });
}

int CPluginApp::openMarketOrder(TblOrder* order) {
  return forward<int>([&](IBaseOrder* p) { return p->openMarketOrder(order); });
}

int CPluginApp::changeStopLoss(TblTrade* trade) {
  return forward<int>([&](IBaseOrder* p) { return p->changeStopLoss(trade); });
}

int CPluginApp::changeTakeProfit(TblTrade* trade) {
  return forward<int>([&](IBaseOrder* p) { return p->changeTakeProfit(trade); });
}

int CPluginApp::closeTrade(TblTrade* trade) {
  return forward<int>([&](IBaseOrder* p) { return p->closeTrade(trade); });
}

int CPluginApp::freePlugin() {
  // If dlclose refuses, the handle is kept, so pluginIsValid() stays true.
  if (m_hPlugin == nullptr || dlclose(m_hPlugin) != 0) return -1;
  m_hPlugin = nullptr;
  return 0;
}

void* CPluginApp::getSymbolAddress(const char* name) {
  if (m_hPlugin == nullptr || name == nullptr) return nullptr;
  // The lookup searches the plugin's own handle, so this reaches extra symbols that the loaded
  // library exports.
  return dlsym(m_hPlugin, name);
}

std::string CPluginApp::getPluginName() { return m_sPluginPath; }

CVarnhold* CPluginApp::getVarnhold() { return m_pVarnhold; }
