// The plugin event listener: copy, queue, and log messages.
#include "core/connectors/plugin_listener.h"

#include <exception>
#include <string>

#include "common/logger.h"
#include "core/records/tbl_account.h"
#include "core/records/tbl_offer.h"
#include "core/records/tbl_order.h"
#include "core/records/tbl_trade.h"
#include "host/boundary_guard.h"

CPluginListener::CPluginListener(CLogger* logger) : m_pLogger(logger), m_csRes(true) {}

// Only records still queued are released here; an element already returned by getRes belongs to
// whoever took it.
CPluginListener::~CPluginListener() { clearResQueues(); }

void CPluginListener::onDisconnected() {
  try {
    // A disconnection carries no record, so nothing is made before the push and nothing is
    // released on failure.
    pushRes(RES_DISCONNECTED, nullptr);
  } catch (...) {
    // A null exception type means the unwinding is not an ordinary C++ exception, such as thread
    // cancellation, so it is rethrown instead of being swallowed.
    if (abi::__cxa_current_exception_type() == nullptr) throw;
    logDropped("onDisconnected");
  }
}

void CPluginListener::onMessage(MsgLevel level, const char* text) {
  if (text == nullptr || m_pLogger == nullptr) return;
  int value = static_cast<int>(level);
  // A level inside the logger's range passes through unchanged; a value outside it, for example 5,
  // logs at DEBUG.
  CLogger::LoggerLevel logLevel =
      value >= CLogger::ERROR && value <= CLogger::DEBUG ? static_cast<CLogger::LoggerLevel>(value)
                                                         : CLogger::DEBUG;
  callGuarded([&] { m_pLogger->log(logLevel, text, true); }, [] {});
}

namespace {

// A new program record copied from the plugin's record; null for a null one.
template <typename Record, typename Plain>
void* copyRecord(const Plain* plain) {
  // A null plugin record yields null, which queueRecord logs as dropped without queuing anything.
  return plain != nullptr ? new Record(*plain) : nullptr;
}

// The same with the status kind set from the event's status.
template <typename Record, typename Plain>
void* copyRecord(const Plain* plain, TableStatus status) {
  if (plain == nullptr) return nullptr;
  Record* record = new Record(*plain);
  // The event's status is mapped to the kind the connector's handlers compare with the store's
  // result, for example CHANGED becomes 2.
  record->setStatusKbn(CPluginListener::status2kbn(status));
  return record;
}

}  // namespace

void CPluginListener::onPrice(TableStatus, const TblPrice* price) {
  // The lambda captures the plugin's pointer by reference and runs at once inside queueRecord, so
  // the copy is made before the event returns.
  queueRecord("onPrice", RES_PRICE, [&] { return copyRecord<CTblOffer>(price); });
}

void CPluginListener::onAccount(TableStatus, const TblAccount* account) {
  queueRecord("onAccount", RES_ACCOUNT, [&] { return copyRecord<CTblAccount>(account); });
}

void CPluginListener::onOrder(TableStatus status, const TblOrder* order) {
  queueRecord("onOrder", RES_ORDER, [&] { return copyRecord<CTblOrder>(order, status); });
}

void CPluginListener::onOpenedTrade(TableStatus status, const TblTrade* trade) {
  queueRecord("onOpenedTrade", RES_OPENED_TRADE,
              [&] { return copyRecord<CTblTrade>(trade, status); });
}

void CPluginListener::onClosedTrade(TableStatus status, const TblTrade* trade) {
  queueRecord("onClosedTrade", RES_CLOSED_TRADE,
              [&] { return copyRecord<CTblTrade>(trade, status); });
}

MsgElement<ResType> CPluginListener::getRes() {
  CSectionLock hold(m_csRes);
  // The empty answer, RES_NONE with null, is what ends each draining loop.
  if (m_dqRes.empty()) return {RES_NONE, nullptr};
  MsgElement<ResType> element = m_dqRes.front();
  // The element is returned by value after its pop, so its record's reference passes to the
  // caller.
  m_dqRes.pop_front();
  return element;
}

void CPluginListener::pushRes(ResType type, void* data) {
  CSectionLock hold(m_csRes);
  m_dqRes.push_back({type, data});
}

void CPluginListener::clearResQueues() {
  for (;;) {
    MsgElement<ResType> element = getRes();
    if (element.type == RES_NONE) return;
    // Each element is popped under the lock and released outside it, so the queue lock stays a
    // leaf.
    releaseRecord(element.type, element.data);
  }
}

int CPluginListener::status2kbn(TableStatus status) {
  switch (static_cast<int>(status)) {
    case TABLE_STATUS_NEW: return 1;
    case TABLE_STATUS_CHANGED: return 2;
    case TABLE_STATUS_REMOVED: return 9;
    default: return -1;
  }
}

template <typename Make>
void CPluginListener::queueRecord(const char* event, ResType type, Make make) {
  // Starting at null means a throw from make() leaves nothing to release.
  void* record = nullptr;
  try {
    record = make();
    if (record == nullptr) {
      if (m_pLogger != nullptr) {
        m_pLogger->warn(std::string("[PluginListener::") + event + "] null record dropped.");
      }
      return;
    }
    pushRes(type, record);
  } catch (...) {
    // When make() succeeded but pushRes threw, the made record is released here; a null record is
    // ignored.
    releaseRecord(type, record);
    if (abi::__cxa_current_exception_type() == nullptr) throw;
    logDropped(event);
  }
}

void CPluginListener::logDropped(const char* event) {
  std::string reason = "unknown exception";
  // Rethrowing the handled exception reads its text; anything not derived from std::exception
  // keeps the default reason.
  try {
    throw;
  } catch (const std::exception& e) {
    reason = e.what();
  } catch (...) {
  }
  if (m_pLogger == nullptr) return;
  callGuarded(
      [&] { m_pLogger->error(std::string("[PluginListener::") + event + "] event dropped: " + reason); },
      [] {});
}

void CPluginListener::releaseRecord(ResType type, void* data) {
  // RES_DISCONNECTED and any kind without a case carry no reference and fall through.
  if (data == nullptr) return;
  switch (type) {
    case RES_PRICE: static_cast<CTblOffer*>(data)->release(); break;
    case RES_ACCOUNT: static_cast<CTblAccount*>(data)->release(); break;
    case RES_ORDER: static_cast<CTblOrder*>(data)->release(); break;
    // Opened and closed trades both carry a CTblTrade, so they share one release.
    case RES_OPENED_TRADE:
    case RES_CLOSED_TRADE: static_cast<CTblTrade*>(data)->release(); break;
    default: break;
  }
}
