// The host's registry: the plugins registered by name, and the program's listener to which it
// relays every plugin event on the raising thread. It takes no lock: plugins register while
// the program loads them, before anything reads the map.
#ifndef QUILLMAR_PLUGIN_HOST_VARNHOLD_H_
#define QUILLMAR_PLUGIN_HOST_VARNHOLD_H_

#include <atomic>
#include <map>
#include <string>

#include "host/host_api.h"
#include "host/i_base_order.h"
#include "host/i_plugin_listener.h"
#include "host/i_varnhold.h"

class VARNHOLD_API CVarnhold final : public IVarnhold {
 public:
  // An empty map and no listener.
  CVarnhold();
  // Deletes neither the plugins nor the listener.
  ~CVarnhold();

  CVarnhold(const CVarnhold&) = delete;
  CVarnhold& operator=(const CVarnhold&) = delete;

  // 1 when registered; 0 (the earlier registration stays) when the name is taken or null.
  int registerPlugin(const char* name, IBaseOrder* plugin) override;
  // The plugin whose name sorts first byte-wise; null when none has registered.
  IBaseOrder* getPlugin();
  // The plugin registered under the name; null when there is none.
  IBaseOrder* getPlugin(const std::string& name);
  // The listener that receives every event from now on; null unsubscribes.
  void setPluginListener(IPluginListener* listener);
  // Empties the map.
  void clear();

  // Relays to the listener with the same arguments; dropped while none is subscribed and when
  // the listener throws.
  void onDisconnected() override;
  void onMessage(MsgLevel level, const char* text) override;
  void onPrice(TableStatus status, const TblPrice* price) override;
  void onAccount(TableStatus status, const TblAccount* account) override;
  void onOrder(TableStatus status, const TblOrder* order) override;
  void onOpenedTrade(TableStatus status, const TblTrade* trade) override;
  void onClosedTrade(TableStatus status, const TblTrade* trade) override;

 private:
  // Calls relay(listener) on the subscribed listener, if any.
  template <typename Relay>
  void relay(Relay call);

  // Registrations by name; written only while a plugin library loads.
  std::map<std::string, IBaseOrder*> m_mapPlugin;
  // Atomic so the program can unsubscribe while plugin threads still raise events.
  std::atomic<IPluginListener*> m_pListener;
};

#endif  // QUILLMAR_PLUGIN_HOST_VARNHOLD_H_
