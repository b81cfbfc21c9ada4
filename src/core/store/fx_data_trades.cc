// The store's open trades (with the merge of partial trade events), closed trades, the newest
// closed trade per instrument and the summaries.
#include <stdlib.h>

#include "core/records/tbl_order.h"
#include "core/records/tbl_summary.h"
#include "core/records/tbl_trade.h"
#include "core/records/tbl_ts_context.h"
#include "core/store/cond_lock.h"
#include "core/store/fx_data.h"

void CFxData::freeAllOpenTrade() {
  CSectionLock hold(m_csOpenTrades);
  clear_container_ref(m_mapOpenTrades);
}

void CFxData::freeAllClosedTrade() {
  CSectionLock hold(m_csClosedTrades);
  clear_container_ref(m_mapClosedTrades);
}

// ---- Open trades, changes ----

CTblTrade* CFxData::detachOpenTrade(const std::string& tradeId) {
  // Takes no lock: each caller here holds m_csOpenTrades, or its lock flag says its own caller
  // does. The map's reference to the removed record passes to the caller, who releases it or hands
  // it on.
  auto it = m_mapOpenTrades.find(tradeId);
  if (it == m_mapOpenTrades.end()) return nullptr;
  CTblTrade* removed = it->second;
  m_mapOpenTrades.erase(it);
  if (removed == nullptr) return nullptr;
  // The shared-memory trade block closes the gap the same way, so slots keep matching.
  const int pos = removed->getPos();
  // A record with a negative position leaves the others where they are. Otherwise each later slot
  // moves down by one: removing position 1 from 0, 1, 2, 3 turns 2 into 1 and 3 into 2, so
  // positions stay dense from 0.
  if (pos < 0) return removed;
  for (auto& entry : m_mapOpenTrades) {
    CTblTrade* trade = entry.second;
    if (trade != nullptr && trade->getPos() > pos) trade->setPos(trade->getPos() - 1);
  }
  return removed;
}

// Returns 0 when nothing was stored, 1 for a new trade, 2 for a replaced one and 9 for a removal.
// The caller holds m_csOpenTrades and passes a non-null record and id.
int CFxData::updateOpenTradeLocked(const std::string& tradeId, CTblTrade* trade) {
  auto it = m_mapOpenTrades.find(tradeId);
  if (it == m_mapOpenTrades.end()) {
    // A change or removal of a trade the store does not hold stores nothing.
    if (trade->getStatusKbn() != 1) return 0;
    // Positions run densely from 0, so the map's size is the next free slot: with three trades
    // held, the new one takes position 3.
    trade->setPos(static_cast<int>(m_mapOpenTrades.size()));
    trade->addRef();
    m_mapOpenTrades[tradeId] = trade;
    return 1;
  }
  // Fields the event left at zero or empty are taken from the stored record, so a zero stop or
  // limit never clears a stored one through this path. The larger MaxSumPL wins with its count and
  // time: stored 120 against new 80 keeps 120.
  CTblTrade* old = it->second;
  if (old != nullptr && old != trade) {
    // A broker event often carries part of the trade; keep what the stored record knew.
    trade->setHighLow(old->getHigh(), old->getLow(), m_tLastOfferTime.load());
    trade->setPos(old->getPos());
    if (old->getMaxSumPL() > trade->getMaxSumPL()) {
      trade->setMaxSumPL(old->getMaxSumPL());
      trade->setMaxSumPLCount(old->getMaxSumPLCount());
      trade->setMaxSumPLTime(old->getMaxSumPLTime());
    }
    if (trade->getStop() == 0.0) trade->setStop(old->getStop());
    if (trade->getLimit() == 0.0) trade->setLimit(old->getLimit());
    if (trade->getUntTrlMove() == 0.0) trade->setUntTrlMove(old->getUntTrlMove());
    if (trade->getOpenOrderID().empty()) trade->setOpenOrderID(old->getOpenOrderID().c_str());
    if (trade->getStopOrderID().empty()) trade->setStopOrderID(old->getStopOrderID().c_str());
    if (trade->getLimitOrderID().empty()) trade->setLimitOrderID(old->getLimitOrderID().c_str());
  }
  // A removal still runs after the merge, but the incoming record is not stored: detachOpenTrade
  // drops the stored one and shifts the later positions, and that record's reference is released
  // here.
  if (trade->getStatusKbn() == 9) {
    CTblTrade* removed = detachOpenTrade(tradeId);
    if (removed != nullptr) removed->release();
    return 9;
  }
  trade->addRef();  // before the release: the same record may come again
  it->second = trade;
  if (old != nullptr) old->release();
  return 2;
}

// An empty id or a null record returns 0 before any lock. With lock false the caller must already
// hold m_csOpenTrades.
int CFxData::updateOpenTrade(std::string tradeId, CTblTrade* trade, bool lock) {
  if (tradeId.empty() || trade == nullptr) return 0;
  CCondLock hold(m_csOpenTrades, lock);
  return updateOpenTradeLocked(tradeId, trade);
}

// One lock is held across the whole batch; entries with an empty key or a null record are skipped,
// and the per-trade results are dropped.
void CFxData::updateOpenTrades(std::map<std::string, CTblTrade*>& trades) {
  CSectionLock hold(m_csOpenTrades);
  for (auto& entry : trades) {
    if (!entry.first.empty() && entry.second != nullptr) {
      updateOpenTradeLocked(entry.first, entry.second);
    }
  }
}

// Each trade is stamped with the given figures as both its maximum and its current sum, and the
// merge may then raise the maximum back: given 50 against a stored maximum of 70, the stored 70
// keeps its count and time while the current sum stays 50. A trade with an empty id is stamped but
// not stored.
void CFxData::updateOpenTrades(std::vector<CTblTrade*>& trades, double sumPL, int count,
                               long time) {
  CSectionLock hold(m_csOpenTrades);
  for (CTblTrade* trade : trades) {
    if (trade == nullptr) continue;
    trade->setMaxSumPL(sumPL);
    trade->setMaxSumPLCount(count);
    trade->setMaxSumPLTime(time);
    trade->setCurSumPL(sumPL);
    trade->setCurSumPLCount(count);
    const std::string id = trade->getTradeID();
    if (!id.empty()) updateOpenTradeLocked(id, trade);
  }
}

// The removed record goes to the caller with the map's reference; nullptr when the id is absent or
// maps to null.
CTblTrade* CFxData::delOpenedTradeWhenExist(std::string tradeId, bool lock) {
  CCondLock hold(m_csOpenTrades, lock);
  return detachOpenTrade(tradeId);
}

void CFxData::removeOpenTrade(std::string tradeId, bool lock) {
  CCondLock hold(m_csOpenTrades, lock);
  CTblTrade* removed = detachOpenTrade(tradeId);
  if (removed != nullptr) removed->release();
}

// Returns -1 when the trade is not held, otherwise 0. A zero stop or limit leaves that level as it
// is, and the trailing move changes only together with a stop: stop 0, limit 1.25 and move 10
// change just the limit.
int CFxData::changeTradeSL(std::string tradeId, double stop, double limit, int untTrlMove,
                           bool lock) {
  CCondLock hold(m_csOpenTrades, lock);
  auto it = m_mapOpenTrades.find(tradeId);
  if (it == m_mapOpenTrades.end() || it->second == nullptr) return -1;
  if (stop != 0.0) {
    it->second->setStop(stop);
    it->second->setUntTrlMove(static_cast<double>(untTrlMove));
  }
  if (limit != 0.0) it->second->setLimit(limit);
  return 0;
}

// An absent trade is ignored. Status 9 set here does not remove the record: collectOpenTrades and
// getOpenTradeIdList skip it, but the map form of getOpenTrades, the counts and the sums still
// include it.
void CFxData::setTradeStatus(std::string tradeId, int status, bool lock) {
  CCondLock hold(m_csOpenTrades, lock);
  auto it = m_mapOpenTrades.find(tradeId);
  if (it != m_mapOpenTrades.end() && it->second != nullptr) it->second->setStatusKbn(status);
}

// Returns before locking when both levels are set. Works on the caller's record under the order
// lock, not the open-trade one. Each missing level comes from the first matching order, in the
// map's order, whose rate is not zero; the else keeps one order from filling both.
void CFxData::fillTradeSLByOrder(CTblTrade* trade, bool lock) {
  if (trade == nullptr || (trade->getStop() != 0.0 && trade->getLimit() != 0.0)) return;
  const std::string tradeId = trade->getTradeID();
  CCondLock hold(m_csOrders, lock);
  for (auto& entry : m_mapOrders) {
    CTblOrder* order = entry.second;
    if (order == nullptr || order->getTradeID() != tradeId) continue;
    if (trade->getStop() == 0.0 && order->isStopOrder()) {
      trade->setStop(order->getRate());
    } else if (trade->getLimit() == 0.0 && order->isLimitOrder()) {
      trade->setLimit(order->getRate());
    }
  }
}

// ---- Open trades, queries ----

CTblTrade* CFxData::getOpenTradeById(std::string tradeId, bool lock) {
  // A new copy the caller owns, so it stays valid after the lock is dropped and later merges do
  // not change it.
  if (tradeId.empty()) return nullptr;
  CCondLock hold(m_csOpenTrades, lock);
  auto it = m_mapOpenTrades.find(tradeId);
  if (it == m_mapOpenTrades.end() || it->second == nullptr) return nullptr;
  return new CTblTrade(*it->second);
}

// An empty result means an empty or unknown id or an empty stored instrument; the three cannot be
// told apart.
std::string CFxData::getInstrByTradeId(std::string tradeId, bool lock) {
  if (tradeId.empty()) return "";
  CCondLock hold(m_csOpenTrades, lock);
  auto it = m_mapOpenTrades.find(tradeId);
  if (it == m_mapOpenTrades.end() || it->second == nullptr) return "";
  return it->second->getInstrument();
}

std::string CFxData::getOrderIdByTradeId(std::string tradeId, bool lock) {
  if (tradeId.empty()) return "";
  CCondLock hold(m_csOpenTrades, lock);
  auto it = m_mapOpenTrades.find(tradeId);
  if (it == m_mapOpenTrades.end() || it->second == nullptr) return "";
  return it->second->getOpenOrderID();
}

// Counts any stored record of the instrument, including one whose status was set to 9.
bool CFxData::isHoldOpenTrade(std::string instrument, bool lock) {
  if (instrument.empty()) return false;
  CCondLock hold(m_csOpenTrades, lock);
  for (auto& entry : m_mapOpenTrades) {
    if (entry.second != nullptr && entry.second->getInstrument() == instrument) return true;
  }
  return false;
}

int CFxData::getOpenTradesSize(bool lock) {
  CCondLock hold(m_csOpenTrades, lock);
  return static_cast<int>(m_mapOpenTrades.size());
}

// An empty instrument returns the map's size, which counts null entries and records marked 9; a
// named one counts only non-null records of that instrument.
int CFxData::getOpenTradeCount(std::string instrument, bool lock) {
  CCondLock hold(m_csOpenTrades, lock);
  if (instrument.empty()) return static_cast<int>(m_mapOpenTrades.size());
  int count = 0;
  for (auto& entry : m_mapOpenTrades) {
    if (entry.second != nullptr && entry.second->getInstrument() == instrument) ++count;
  }
  return count;
}

int CFxData::getOpenTradeCount(const char* instrument, bool lock) {
  return getOpenTradeCount(std::string(instrument != nullptr ? instrument : ""), lock);
}

double CFxData::getOpenTradePLSum(std::string instrument, bool lock) {
  CCondLock hold(m_csOpenTrades, lock);
  double sum = 0.0;
  for (auto& entry : m_mapOpenTrades) {
    CTblTrade* trade = entry.second;
    if (trade != nullptr && (instrument.empty() || trade->getInstrument() == instrument)) {
      sum += trade->getValidPL();
    }
  }
  return sum;
}

double CFxData::getOpenTradePLSum(const char* instrument, bool lock) {
  return getOpenTradePLSum(std::string(instrument != nullptr ? instrument : ""), lock);
}

double CFxData::getOpenTradeGrossPLSum(bool lock) {
  CCondLock hold(m_csOpenTrades, lock);
  double sum = 0.0;
  for (auto& entry : m_mapOpenTrades) {
    // An unknown figure (the largest double) counts as 0, as in every other form.
    if (entry.second != nullptr) sum += entry.second->getValidGrossPL();
  }
  return sum;
}

// Keys compare as strings, so with ids "9" and "10" held, "10" is the front. The result is a copy
// the caller owns.
CTblTrade* CFxData::getFrontOpenTradeByInstr(std::string instrument, bool lock) {
  if (instrument.empty()) return nullptr;
  CCondLock hold(m_csOpenTrades, lock);
  for (auto& entry : m_mapOpenTrades) {
    if (entry.second != nullptr && entry.second->getInstrument() == instrument) {
      return new CTblTrade(*entry.second);
    }
  }
  return nullptr;
}

// The last match in the same string order, so "9" comes after "10".
CTblTrade* CFxData::getBackOpenTradeByInstr(std::string instrument, bool lock) {
  if (instrument.empty()) return nullptr;
  CCondLock hold(m_csOpenTrades, lock);
  for (auto it = m_mapOpenTrades.rbegin(); it != m_mapOpenTrades.rend(); ++it) {
    if (it->second != nullptr && it->second->getInstrument() == instrument) {
      return new CTblTrade(*it->second);
    }
  }
  return nullptr;
}

// Takes no lock; both callers hold m_csOpenTrades or were told they need not. Records marked 9 are
// skipped. Without copy the stored pointers go out with no reference added, so releasing one would
// drop the map's own.
void CFxData::collectOpenTrades(const std::string& instrument, std::vector<CTblTrade*>& trades,
                                bool copy) {
  for (auto& entry : m_mapOpenTrades) {
    CTblTrade* trade = entry.second;
    if (trade == nullptr || trade->getStatusKbn() == 9) continue;
    if (!instrument.empty() && trade->getInstrument() != instrument) continue;
    trades.push_back(copy ? new CTblTrade(*trade) : trade);
  }
}

void CFxData::getOpenTrades(std::string instrument, std::vector<CTblTrade*>& trades, bool copy,
                            bool lock) {
  CCondLock hold(m_csOpenTrades, lock);
  collectOpenTrades(instrument, trades, copy);
}

// Keys already in the caller's map are left as they are; unlike the list form, records marked 9
// are included.
void CFxData::getOpenTrades(std::map<std::string, CTblTrade*>& trades, bool copy, bool lock) {
  CCondLock hold(m_csOpenTrades, lock);
  for (auto& entry : m_mapOpenTrades) {
    if (entry.second == nullptr || trades.count(entry.first) != 0) continue;
    // Every record handed out with the copy flag is a copy, so the caller may release all.
    trades[entry.first] = copy ? new CTblTrade(*entry.second) : entry.second;
  }
}

int CFxData::getOpenTradeIdList(std::vector<std::string>& ids, bool lock) {
  return getOpenTradeIdList(std::string(), ids, lock);
}

// Appends to whatever the list holds and returns its whole size, not only the number added.
int CFxData::getOpenTradeIdList(std::string instrument, std::vector<std::string>& ids,
                                bool lock) {
  CCondLock hold(m_csOpenTrades, lock);
  for (auto& entry : m_mapOpenTrades) {
    CTblTrade* trade = entry.second;
    if (trade == nullptr || trade->getStatusKbn() == 9) continue;
    if (!instrument.empty() && trade->getInstrument() != instrument) continue;
    ids.push_back(trade->getTradeID());
  }
  return static_cast<int>(ids.size());
}

// One entry per non-null record, marked 9 or not, with an empty open order id pushed as it stands.
int CFxData::getOpenOrderIdList(std::vector<std::string>& ids, bool lock) {
  CCondLock hold(m_csOpenTrades, lock);
  for (auto& entry : m_mapOpenTrades) {
    if (entry.second != nullptr) ids.push_back(entry.second->getOpenOrderID());
  }
  return static_cast<int>(ids.size());
}

// The two locks are taken one after the other, never nested: the open-trade lock is dropped inside
// getOpenOrderIdList before the context lock is taken. The ids come from the matching contexts,
// not from the trades map.
int CFxData::getOpenTradeIdListByPeriod(std::string period, std::vector<std::string>& ids,
                                        bool lock) {
  std::vector<std::string> orderIds;
  getOpenOrderIdList(orderIds, lock);
  CCondLock hold(m_csTsContexts, lock);
  for (const std::string& orderId : orderIds) {
    CTblTsContext* context = mainTsContext(orderId);
    if (context != nullptr && context->getTradeMethodPeriod() == period) {
      ids.push_back(context->getTradeID());
    }
  }
  return static_cast<int>(ids.size());
}

// ---- Closed trades ----

int CFxData::updateClosedTradeLocked(const std::string& tradeId, CTblTrade* trade) {
  // An existing entry is replaced whatever its status, so a 9 never removes a closed trade; only a
  // new entry needs status 1. Returns 0, 1 or 2 as for open trades.
  auto it = m_mapClosedTrades.find(tradeId);
  if (it != m_mapClosedTrades.end()) {
    CTblTrade* old = it->second;
    trade->addRef();
    it->second = trade;
    if (old != nullptr) old->release();
    return 2;
  }
  if (trade->getStatusKbn() != 1) return 0;
  trade->addRef();
  m_mapClosedTrades[tradeId] = trade;
  return 1;
}

int CFxData::updateClosedTrade(std::string tradeId, CTblTrade* trade, bool lock) {
  if (tradeId.empty() || trade == nullptr) return 0;
  CCondLock hold(m_csClosedTrades, lock);
  return updateClosedTradeLocked(tradeId, trade);
}

void CFxData::updateClosedTrades(std::map<std::string, CTblTrade*>& trades) {
  CSectionLock hold(m_csClosedTrades);
  for (auto& entry : trades) {
    if (!entry.first.empty() && entry.second != nullptr) {
      updateClosedTradeLocked(entry.first, entry.second);
    }
  }
}

void CFxData::updateClosedTrades(std::vector<CTblTrade*>& trades) {
  CSectionLock hold(m_csClosedTrades);
  for (CTblTrade* trade : trades) {
    if (trade == nullptr) continue;
    const std::string id = trade->getTradeID();
    if (!id.empty()) updateClosedTradeLocked(id, trade);
  }
}

CTblTrade* CFxData::getClosedTradeById(std::string tradeId, bool lock) {
  if (tradeId.empty()) return nullptr;
  CCondLock hold(m_csClosedTrades, lock);
  auto it = m_mapClosedTrades.find(tradeId);
  if (it == m_mapClosedTrades.end() || it->second == nullptr) return nullptr;
  return new CTblTrade(*it->second);
}

CTblTrade* CFxData::getFrontClosedTradeByInstr(std::string instrument, bool lock) {
  if (instrument.empty()) return nullptr;
  CCondLock hold(m_csClosedTrades, lock);
  for (auto& entry : m_mapClosedTrades) {
    if (entry.second != nullptr && entry.second->getInstrument() == instrument) {
      return new CTblTrade(*entry.second);
    }
  }
  return nullptr;
}

void CFxData::getClosedTrades(std::string instrument, std::vector<CTblTrade*>& trades, bool copy,
                              bool lock) {
  CCondLock hold(m_csClosedTrades, lock);
  for (auto& entry : m_mapClosedTrades) {
    CTblTrade* trade = entry.second;
    if (trade == nullptr) continue;
    if (!instrument.empty() && trade->getInstrument() != instrument) continue;
    trades.push_back(copy ? new CTblTrade(*trade) : trade);
  }
}

int CFxData::getClosedTradesSize(bool lock) {
  CCondLock hold(m_csClosedTrades, lock);
  return static_cast<int>(m_mapClosedTrades.size());
}

// ---- Newest closed trade per instrument ----

void CFxData::updateLastClosedTradeLocked(const std::string& instrument,
                                          const std::string& tradeId) {
  // The first id seen for an instrument is stored unchecked. After that an id replaces the
  // recorded one only when its number is strictly larger: "1000000000005" loses to
  // "1000000000006", and an unparsable recorded id counts as 0 and loses to any positive one.
  auto it = m_mapLastClosedTrade.find(instrument);
  if (it == m_mapLastClosedTrade.end()) {
    m_mapLastClosedTrade[instrument] = tradeId;
    return;
  }
  // Broker trade IDs outgrow 32 bits; leading blanks, sign and digits, 0 without digits.
  const long long candidate = strtoll(tradeId.c_str(), nullptr, 10);
  const long long recorded = strtoll(it->second.c_str(), nullptr, 10);
  // Equal numbers keep the recorded id, so "007" does not replace "7".
  if (candidate > recorded) it->second = tradeId;
}

void CFxData::updateLastClosedTrade(std::string instrument, std::string tradeId, bool lock) {
  CCondLock hold(m_csLastClosedTrades, lock);
  updateLastClosedTradeLocked(instrument, tradeId);
}

// Keyed by each record's instrument and TradeID; the map's own keys are not used.
void CFxData::updateLastClosedTrades(std::map<std::string, CTblTrade*>& trades) {
  CSectionLock hold(m_csLastClosedTrades);
  for (auto& entry : trades) {
    if (entry.second != nullptr) {
      updateLastClosedTradeLocked(entry.second->getInstrument(), entry.second->getTradeID());
    }
  }
}

void CFxData::updateLastClosedTrades(std::vector<CTblTrade*>& trades) {
  CSectionLock hold(m_csLastClosedTrades);
  for (CTblTrade* trade : trades) {
    if (trade != nullptr) updateLastClosedTradeLocked(trade->getInstrument(), trade->getTradeID());
  }
}

std::string CFxData::getLastTradeId(std::string instrument, bool lock) {
  if (instrument.empty()) return "";
  CCondLock hold(m_csLastClosedTrades, lock);
  auto it = m_mapLastClosedTrade.find(instrument);
  return it != m_mapLastClosedTrade.end() ? it->second : "";
}

// ---- Summaries ----

void CFxData::updateSummaryLocked(const std::string& offerId, CTblSummary* summary) {
  // A new entry needs status 1, a 9 erases an existing one and anything else replaces it; the
  // stored record is released in both latter cases. A record that comes again gets its addRef
  // before the release, so it survives.
  auto it = m_mapSummary.find(offerId);
  if (it == m_mapSummary.end()) {
    if (summary->getStatusKbn() != 1) return;
    summary->addRef();
    m_mapSummary[offerId] = summary;
    return;
  }
  CTblSummary* old = it->second;
  if (summary->getStatusKbn() == 9) {
    m_mapSummary.erase(it);
  } else {
    summary->addRef();
    it->second = summary;
  }
  if (old != nullptr) old->release();
}

void CFxData::updateSummary(std::string offerId, CTblSummary* summary, bool lock) {
  if (offerId.empty() || summary == nullptr) return;
  CCondLock hold(m_csSummary, lock);
  updateSummaryLocked(offerId, summary);
}

void CFxData::updateSummary(std::map<std::string, CTblSummary*>& summaries) {
  CSectionLock hold(m_csSummary);
  for (auto& entry : summaries) {
    if (!entry.first.empty() && entry.second != nullptr) {
      updateSummaryLocked(entry.first, entry.second);
    }
  }
}

void CFxData::updateSummary(std::vector<CTblSummary*>& summaries) {
  CSectionLock hold(m_csSummary);
  for (CTblSummary* summary : summaries) {
    if (summary == nullptr) continue;
    const std::string id = summary->getOfferID();
    if (!id.empty()) updateSummaryLocked(id, summary);
  }
}
