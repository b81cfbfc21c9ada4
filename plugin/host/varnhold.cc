// The host's registry and event relay.
#include "host/varnhold.h"

#include "host/boundary_guard.h"

IVarnhold::IVarnhold() {}

CVarnhold::CVarnhold() : m_pListener(nullptr) {}

CVarnhold::~CVarnhold() {}

int CVarnhold::registerPlugin(const char* name, IBaseOrder* plugin) {
  if (name == nullptr) return 0;
  // emplace never overwrites, so a second registration under a name already taken leaves the first
  // plugin in place and yields 0; the second lambda gives the result when the guarded call does
  // not complete.
  return callGuarded([&] { return m_mapPlugin.emplace(name, plugin).second ? 1 : 0; },
                     [] { return 0; });
}

IBaseOrder* CVarnhold::getPlugin() {
  // std::map keeps its keys in std::string order, so with "alpha" and "beta" registered this
  // returns the plugin of "alpha".
  return m_mapPlugin.empty() ? nullptr : m_mapPlugin.begin()->second;
}

IBaseOrder* CVarnhold::getPlugin(const std::string& name) {
  auto it = m_mapPlugin.find(name);
  return it == m_mapPlugin.end() ? nullptr : it->second;
}

void CVarnhold::setPluginListener(IPluginListener* listener) { m_pListener.store(listener); }

// Only the name-to-pointer entries go; the plugins themselves are not deleted here.
void CVarnhold::clear() { m_mapPlugin.clear(); }

template <typename Relay>
void CVarnhold::relay(Relay call) {
  // The pointer is read once, so a listener swapped or cleared by setPluginListener during the
  // call does not change which listener this event reaches.
  IPluginListener* listener = m_pListener.load();
  if (listener == nullptr) return;
  callGuarded([&] { call(listener); }, [] {});
}

void CVarnhold::onDisconnected() {
  relay([](IPluginListener* l) { l->onDisconnected(); });
}

void CVarnhold::onMessage(MsgLevel level, const char* text) {
  relay([&](IPluginListener* l) { l->onMessage(level, text); });
}

void CVarnhold::onPrice(TableStatus status, const TblPrice* price) {
  relay([&](IPluginListener* l) { l->onPrice(status, price); });
}

void CVarnhold::onAccount(TableStatus status, const TblAccount* account) {
  relay([&](IPluginListener* l) { l->onAccount(status, account); });
}

void CVarnhold::onOrder(TableStatus status, const TblOrder* order) {
  relay([&](IPluginListener* l) { l->onOrder(status, order); });
}

void CVarnhold::onOpenedTrade(TableStatus status, const TblTrade* trade) {
  relay([&](IPluginListener* l) { l->onOpenedTrade(status, trade); });
}

void CVarnhold::onClosedTrade(TableStatus status, const TblTrade* trade) {
  relay([&](IPluginListener* l) { l->onClosedTrade(status, trade); });
}
