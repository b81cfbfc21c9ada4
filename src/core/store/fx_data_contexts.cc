// The store's strategy contexts, listed per opening-order ID, and the five strategy texts of
// an order's main context.
#include "core/records/tbl_ts_context.h"
#include "core/store/cond_lock.h"
#include "core/store/fx_data.h"

namespace {

// The first context of the class in the list, or null; with its place in index.
CTblTsContext* findByClass(std::vector<CTblTsContext*>& list, const std::string& cls,
                           size_t* index) {
  // Scans in list order and compares the indicator's Class by content. Null entries are skipped.
  for (size_t i = 0; i < list.size(); ++i) {
    if (list[i] != nullptr && list[i]->getIndicator().Class == cls) {
      if (index != nullptr) *index = i;
      return list[i];
    }
  }
  return nullptr;
}

}  // namespace

// Returns the stored list itself, which stays owned by the map. An empty or unknown order ID gives
// null.
std::vector<CTblTsContext*>* CFxData::getTsContextList(std::string orderId, bool lock) {
  if (orderId.empty()) return nullptr;
  CCondLock hold(m_csTsContexts, lock);
  auto it = m_mapTsContexts.find(orderId);
  return it != m_mapTsContexts.end() ? it->second : nullptr;
}

CTblTsContext* CFxData::getTsContext(std::string orderId, std::string cls, bool lock) {
  if (orderId.empty()) return nullptr;
  CCondLock hold(m_csTsContexts, lock);
  // The context lock is already held, if it was asked for, so the nested lookup passes false.
  TsContextList* list = getTsContextList(orderId, false);
  return list != nullptr ? findByClass(*list, cls, nullptr) : nullptr;
}

// Always returns a new object the caller owns: a copy of the matching context, or a fresh unstored
// context with the order ID and class set. It gives null only when the ID is empty or the order
// has no list.
CTblTsContext* CFxData::getTsContextEx(std::string orderId, std::string cls, bool lock) {
  if (orderId.empty()) return nullptr;
  CCondLock hold(m_csTsContexts, lock);
  TsContextList* list = getTsContextList(orderId, false);
  if (list == nullptr) return nullptr;
  CTblTsContext* found = findByClass(*list, cls, nullptr);
  if (found != nullptr) return new CTblTsContext(*found);
  CTblTsContext* fresh = new CTblTsContext();
  fresh->setOrderID(orderId.c_str());
  fresh->getIndicator().Class = cls;
  return fresh;
}

// A context whose class is already listed takes that slot and the old one is released, otherwise
// it is appended. With no list for the order, null is returned and the context is not stored.
CTblTsContext* CFxData::setTsContext(std::string orderId, CTblTsContext* context, bool lock) {
  if (orderId.empty() || context == nullptr) return nullptr;
  CCondLock hold(m_csTsContexts, lock);
  TsContextList* list = getTsContextList(orderId, false);
  if (list == nullptr) return nullptr;
  size_t index = 0;
  CTblTsContext* old = findByClass(*list, context->getIndicator().Class, &index);
  if (old == nullptr) {
    list->push_back(context);
    return context;
  }
  (*list)[index] = context;
  old->release();  // after the new one is in place: the same record may come again
  return context;
}

void CFxData::setTsContext(std::string orderId, std::string cls, std::string tradeMethodPeriod,
                           std::string tradeMethodName, std::string trailStopPeriod,
                           std::string trailStopName, std::string trailMoveTsName, bool lock) {
  CCondLock hold(m_csTsContexts, lock);
  auto it = m_mapTsContexts.find(orderId);
  CTblTsContext* context = nullptr;
  // When the order has a list but no context of this class, nothing is created or changed.
  if (!orderId.empty() && it != m_mapTsContexts.end() && it->second != nullptr) {
    context = findByClass(*it->second, cls, nullptr);
    if (context == nullptr) return;
  } else {
    // With no list for the order, a context is built and placed in a new one-element list.
    context = new CTblTsContext();
    context->setOrderID(orderId.c_str());
    context->getIndicator().Class = cls;
    // operator[] inserts a null entry for an ID not yet in the map, so list is either that new
    // null or an existing list.
    TsContextList*& list = m_mapTsContexts[orderId];
    release_list(list);  // only an empty ID can find a list here
    list = new TsContextList(1, context);
  }
  context->setTradeMethodPeriod(tradeMethodPeriod.c_str());
  context->setTradeMethodName(tradeMethodName.c_str());
  context->setTrailStopPeriod(trailStopPeriod.c_str());
  context->setTrailStopName(trailStopName.c_str());
  context->setTrailMoveTsName(trailMoveTsName.c_str());
}

// Appends without checking the class, so a second context of the same class can sit in the list,
// where findByClass only finds the first. The list is created on first use.
void CFxData::addTsContex(std::string orderId, CTblTsContext* context, bool lock) {
  if (orderId.empty() || context == nullptr) return;
  CCondLock hold(m_csTsContexts, lock);
  TsContextList*& list = m_mapTsContexts[orderId];
  if (list == nullptr) list = new TsContextList();
  list->push_back(context);
}

// Null contexts are skipped, and an empty input vector still creates an empty list for the order.
void CFxData::addTsContextList(std::string orderId, std::vector<CTblTsContext*>& contexts,
                               bool lock) {
  if (orderId.empty()) return;
  CCondLock hold(m_csTsContexts, lock);
  TsContextList*& list = m_mapTsContexts[orderId];
  if (list == nullptr) list = new TsContextList();
  for (CTblTsContext* context : contexts) {
    if (context != nullptr) list->push_back(context);
  }
}

// Moves the whole list to the new order ID, replacing any list stored there. Every path returns 0,
// including an unknown old ID.
int CFxData::chgTsContextsMapKey(std::string oldOrderId, std::string newOrderId, bool lock) {
  if (oldOrderId == newOrderId) return 0;  // moving onto itself would free the list
  CCondLock hold(m_csTsContexts, lock);
  auto it = m_mapTsContexts.find(oldOrderId);
  if (it == m_mapTsContexts.end()) return 0;
  TsContextList* moved = it->second;
  m_mapTsContexts.erase(it);
  TsContextList*& target = m_mapTsContexts[newOrderId];
  release_list(target);  // the list the new ID had would otherwise be lost
  target = moved;
  return 0;
}

// Every list is released before the map is cleared, so no entry is left pointing at a released
// list. It always takes the lock.
void CFxData::freeAllTsContext() {
  CSectionLock hold(m_csTsContexts);
  for (auto& entry : m_mapTsContexts) release_list(entry.second);
  m_mapTsContexts.clear();
}

// ---- The five strategy texts ----

CTblTsContext* CFxData::mainTsContext(const std::string& orderId) {
  // Takes no lock, so the caller must hold m_csTsContexts. The main context is the first in the
  // list whose trade-method period is not empty.
  if (orderId.empty()) return nullptr;
  auto it = m_mapTsContexts.find(orderId);
  if (it == m_mapTsContexts.end() || it->second == nullptr) return nullptr;
  for (CTblTsContext* context : *it->second) {
    if (context != nullptr && !context->getTradeMethodPeriod().empty()) return context;
  }
  return nullptr;
}

// An empty ID, an unknown ID and an order with no main context all give an empty string.
std::string CFxData::getTsText(const std::string& orderId, TsText which, bool lock) {
  if (orderId.empty()) return "";
  CCondLock hold(m_csTsContexts, lock);
  CTblTsContext* context = mainTsContext(orderId);
  if (context == nullptr) return "";
  switch (which) {
    case TS_TRADE_METHOD_NAME:
      return context->getTradeMethodName();
    case TS_TRADE_METHOD_PERIOD:
      return context->getTradeMethodPeriod();
    case TS_TRAIL_STOP_NAME:
      return context->getTrailStopName();
    case TS_TRAIL_STOP_PERIOD:
      return context->getTrailStopPeriod();
    case TS_TRAIL_MOVE_TS_NAME:
      return context->getTrailMoveTsName();
  }
  // Reached only for a value outside the five cases, which gives an empty string.
  return "";
}

void CFxData::setTsText(const std::string& orderId, TsText which, const std::string& text,
                        bool lock) {
  if (orderId.empty()) return;
  CCondLock hold(m_csTsContexts, lock);
  CTblTsContext* context = mainTsContext(orderId);
  // Does nothing when no context has a period yet, so a period can only be set this way once the
  // order has a main context.
  if (context == nullptr) return;
  switch (which) {
    case TS_TRADE_METHOD_NAME:
      context->setTradeMethodName(text.c_str());
      break;
    case TS_TRADE_METHOD_PERIOD:
      // Setting an empty period makes this context stop counting as main, so later reads move to
      // the next context with a period, or return "" when there is none.
      context->setTradeMethodPeriod(text.c_str());
      break;
    case TS_TRAIL_STOP_NAME:
      context->setTrailStopName(text.c_str());
      break;
    case TS_TRAIL_STOP_PERIOD:
      context->setTrailStopPeriod(text.c_str());
      break;
    case TS_TRAIL_MOVE_TS_NAME:
      context->setTrailMoveTsName(text.c_str());
      break;
  }
}

// Each pair of named wrappers picks one of the five texts through getTsText and setTsText.
std::string CFxData::getTradeMethodName(std::string orderId, bool lock) {
  return getTsText(orderId, TS_TRADE_METHOD_NAME, lock);
}
void CFxData::setTradeMethodName(std::string orderId, std::string text, bool lock) {
  setTsText(orderId, TS_TRADE_METHOD_NAME, text, lock);
}
std::string CFxData::getTradeMethodPeriod(std::string orderId, bool lock) {
  return getTsText(orderId, TS_TRADE_METHOD_PERIOD, lock);
}
void CFxData::setTradeMethodPeriod(std::string orderId, std::string text, bool lock) {
  setTsText(orderId, TS_TRADE_METHOD_PERIOD, text, lock);
}
std::string CFxData::getTrailStopName(std::string orderId, bool lock) {
  return getTsText(orderId, TS_TRAIL_STOP_NAME, lock);
}
void CFxData::setTrailStopName(std::string orderId, std::string text, bool lock) {
  setTsText(orderId, TS_TRAIL_STOP_NAME, text, lock);
}
std::string CFxData::getTrailStopPeriod(std::string orderId, bool lock) {
  return getTsText(orderId, TS_TRAIL_STOP_PERIOD, lock);
}
void CFxData::setTrailStopPeriod(std::string orderId, std::string text, bool lock) {
  setTsText(orderId, TS_TRAIL_STOP_PERIOD, text, lock);
}
std::string CFxData::getTrailMoveTsName(std::string orderId, bool lock) {
  return getTsText(orderId, TS_TRAIL_MOVE_TS_NAME, lock);
}
void CFxData::setTrailMoveTsName(std::string orderId, std::string text, bool lock) {
  setTsText(orderId, TS_TRAIL_MOVE_TS_NAME, text, lock);
}

// The trade-ID forms resolve the opening order under the open-trade lock, then act under the
// context lock: the two are never held together.
std::string CFxData::getTradeMethodNameA(std::string tradeId, bool lock) {
  // When the trade ID resolves to an empty order ID, the getters return "" and the setters do
  // nothing. The same lock flag is passed to both steps.
  return getTradeMethodName(getOrderIdByTradeId(tradeId, lock), lock);
}
void CFxData::setTradeMethodNameA(std::string tradeId, std::string text, bool lock) {
  setTradeMethodName(getOrderIdByTradeId(tradeId, lock), text, lock);
}
std::string CFxData::getTradeMethodPeriodA(std::string tradeId, bool lock) {
  return getTradeMethodPeriod(getOrderIdByTradeId(tradeId, lock), lock);
}
void CFxData::setTradeMethodPeriodA(std::string tradeId, std::string text, bool lock) {
  setTradeMethodPeriod(getOrderIdByTradeId(tradeId, lock), text, lock);
}
std::string CFxData::getTrailStopNameA(std::string tradeId, bool lock) {
  return getTrailStopName(getOrderIdByTradeId(tradeId, lock), lock);
}
void CFxData::setTrailStopNameA(std::string tradeId, std::string text, bool lock) {
  setTrailStopName(getOrderIdByTradeId(tradeId, lock), text, lock);
}
std::string CFxData::getTrailStopPeriodA(std::string tradeId, bool lock) {
  return getTrailStopPeriod(getOrderIdByTradeId(tradeId, lock), lock);
}
void CFxData::setTrailStopPeriodA(std::string tradeId, std::string text, bool lock) {
  setTrailStopPeriod(getOrderIdByTradeId(tradeId, lock), text, lock);
}
std::string CFxData::getTrailMoveTsNameA(std::string tradeId, bool lock) {
  return getTrailMoveTsName(getOrderIdByTradeId(tradeId, lock), lock);
}
void CFxData::setTrailMoveTsNameA(std::string tradeId, std::string text, bool lock) {
  setTrailMoveTsName(getOrderIdByTradeId(tradeId, lock), text, lock);
}
