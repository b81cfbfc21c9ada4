// The host's registry, as a broker plugin sees it (obtained with the host's C export
// getVarnhold()). The plugin registers itself here from its library's static initialiser and
// raises its events through it; the host relays each event to the program's listener on the
// raising thread and drops it while no listener is subscribed. The slot order is part of the
// layout shared by the program, the host and the plugins: never reorder, insert or remove.
//
// Ownership: the registry belongs to the host and lives until process exit. An event's record
// stays the plugin's and is valid only during the call. A text is valid only during the call.
#ifndef QUILLMAR_PLUGIN_HOST_I_VARNHOLD_H_
#define QUILLMAR_PLUGIN_HOST_I_VARNHOLD_H_

#include "core/records/plain_tbl_account.h"
#include "core/records/plain_tbl_order.h"
#include "core/records/plain_tbl_price.h"
#include "core/records/plain_tbl_trade.h"
#include "host/host_api.h"
#include "host/plugin_types.h"

class IBaseOrder;

class IVarnhold {
 public:
  // Makes the object an IVarnhold; nothing else. Defined by the host library.
  VARNHOLD_API IVarnhold();

  // Registers the plugin under the name: 1, or 0 when the name is taken (the first stays).
  virtual int registerPlugin(const char* name, IBaseOrder* plugin) = 0;
  // The plugin lost its connection to the broker.
  virtual void onDisconnected() = 0;
  // A message for the program's log.
  virtual void onMessage(MsgLevel level, const char* text) = 0;
  // A price (offer).
  virtual void onPrice(TableStatus status, const TblPrice* price) = 0;
  // The trading account.
  virtual void onAccount(TableStatus status, const TblAccount* account) = 0;
  // An order.
  virtual void onOrder(TableStatus status, const TblOrder* order) = 0;
  // An open trade.
  virtual void onOpenedTrade(TableStatus status, const TblTrade* trade) = 0;
  // A closed trade.
  virtual void onClosedTrade(TableStatus status, const TblTrade* trade) = 0;

 protected:
  // Nobody deletes the registry through this interface; the host owns it.
  ~IVarnhold() = default;
};

#endif  // QUILLMAR_PLUGIN_HOST_I_VARNHOLD_H_
