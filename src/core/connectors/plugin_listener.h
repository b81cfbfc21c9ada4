// The program's receiver of a broker plugin's events. Events arrive on the plugin's threads;
// each is copied into a new record of the program and queued with its kind, and the plugin
// connector's event thread drains the queue. Messages go straight to the log. So plugin threads
// never reach the store, the database or shared memory.
//
// The queue lock is a leaf: held for one push or pop and nothing else, never while a record is
// made, deleted or logged, so any thread may raise events whatever locks it holds.
#ifndef QUILLMAR_CORE_CONNECTORS_PLUGIN_LISTENER_H_
#define QUILLMAR_CORE_CONNECTORS_PLUGIN_LISTENER_H_

#include <deque>

#include "common/critical_section.h"
#include "core/store/msg_element.h"
#include "host/i_plugin_listener.h"
#include "host/plugin_types.h"

class CLogger;

// Kind of a queued response and the record it carries (values 5, 7 and 8 are not produced).
enum ResType : int {
  RES_NONE = 0,          // the queue was empty; no record
  RES_PRICE = 1,         // CTblOffer*
  RES_ACCOUNT = 2,       // CTblAccount*
  RES_ORDER = 3,         // CTblOrder*
  RES_OPENED_TRADE = 4,  // CTblTrade*
  RES_CLOSED_TRADE = 6,  // CTblTrade*
  RES_DISCONNECTED = 9   // no record
};

class CPluginListener final : public IPluginListener {
 public:
  // Keeps the logger (not owned); an empty queue.
  explicit CPluginListener(CLogger* logger);
  // Deletes every record still queued. Unsubscribe from the host first.
  ~CPluginListener();

  CPluginListener(const CPluginListener&) = delete;
  CPluginListener& operator=(const CPluginListener&) = delete;

  // Events. Each queues (kind, new record) or logs; none throws. A null record is dropped, and
  // an event that fails is dropped with an error line.
  // Queues (9, null).
  void onDisconnected() override;
  // Logs the text as one line at the level (0 to 3; any other level at debug). Null is ignored.
  void onMessage(MsgLevel level, const char* text) override;
  // Queues (1, new offer); the offer keeps the status kind its constructor gives.
  void onPrice(TableStatus status, const TblPrice* price) override;
  // Queues (2, new account); the account keeps the status kind its constructor gives.
  void onAccount(TableStatus status, const TblAccount* account) override;
  // Queues (3, new order) with the status kind status2kbn(status).
  void onOrder(TableStatus status, const TblOrder* order) override;
  // Queues (4, new trade) with the status kind status2kbn(status).
  void onOpenedTrade(TableStatus status, const TblTrade* trade) override;
  // Queues (6, new trade) with the status kind status2kbn(status).
  void onClosedTrade(TableStatus status, const TblTrade* trade) override;

  // Removes and returns the oldest element; {RES_NONE, null} when the queue is empty. The
  // caller takes the record's reference.
  MsgElement<ResType> getRes();
  // Appends an element; the queue takes the record's reference.
  void pushRes(ResType type, void* data);
  // Removes every element and deletes its record.
  void clearResQueues();
  // Status kind of a record event: 0 -> 1, 1 -> 2, 2 -> 9, anything else -> -1.
  static int status2kbn(TableStatus status);
  // Releases the reference an element's record carries; null and kinds without one do nothing.
  static void releaseRecord(ResType type, void* data);

 private:
  // Makes the record with make() outside the lock and queues it; on failure deletes what was
  // made and logs the event as dropped.
  template <typename Make>
  void queueRecord(const char* event, ResType type, Make make);
  // Called inside a handler: logs the event as dropped with the exception's text.
  void logDropped(const char* event);

  CLogger* m_pLogger;  // not owned

  // m_csRes guards m_dqRes, first in, first out.
  CCriticalSection m_csRes;
  std::deque<MsgElement<ResType>> m_dqRes;
};

#endif  // QUILLMAR_CORE_CONNECTORS_PLUGIN_LISTENER_H_
