// What the program implements to receive a broker plugin's events, relayed by the host on the
// thread that raised them (a plugin thread, or the caller's during an order operation). The
// slot order is part of the layout shared by the program, the host and the plugins: never
// reorder, insert or remove an entry.
//
// Ownership: a record passed to an event stays the plugin's and is valid only during the call;
// the listener copies what it needs before returning. The listener belongs to the program,
// which subscribes it before the plugin's init and must unsubscribe it before deleting it.
#ifndef QUILLMAR_PLUGIN_HOST_I_PLUGIN_LISTENER_H_
#define QUILLMAR_PLUGIN_HOST_I_PLUGIN_LISTENER_H_

#include "core/records/plain_tbl_account.h"
#include "core/records/plain_tbl_order.h"
#include "core/records/plain_tbl_price.h"
#include "core/records/plain_tbl_trade.h"
#include "host/plugin_types.h"

class IPluginListener {
 public:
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
  // Nobody deletes a listener through this interface; it belongs to the program.
  ~IPluginListener() = default;
};

#endif  // QUILLMAR_PLUGIN_HOST_I_PLUGIN_LISTENER_H_
