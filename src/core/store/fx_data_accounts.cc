// The store's accounts, offers (with the broker offer-ID map) and orders.
#include <cstring>

#include "core/records/tbl_account.h"
#include "core/records/tbl_offer.h"
#include "core/records/tbl_order.h"
#include "core/store/cond_lock.h"
#include "core/store/fx_data.h"

namespace {

// Null and empty text count alike, so callers can pass a missing C string without checking it
// first.
bool isEmpty(const char* text) { return text == nullptr || text[0] == '\0'; }

}  // namespace

// ---- Accounts ----

void CFxData::updateAccount(CTblAccount* account, bool lock) {
  // A null record is ignored. A record whose account ID is already stored takes that slot and its
  // position, and any other record is appended.
  if (account == nullptr) return;
  // updateAccounts passes false here because it already holds m_csAccounts through its own
  // CSectionLock for the whole batch.
  CCondLock hold(m_csAccounts, lock);
  const std::string id = account->getAccountID();
  for (CTblAccount*& stored : m_vecAccounts) {
    if (stored != nullptr && stored->getAccountID() == id) {
      CTblAccount* old = stored;
      // The new record inherits the old position, so an account keeps its place in the vector when
      // it is refreshed.
      account->setPos(old->getPos());
      stored = account;
      old->release();  // after the new one is in place: the same record may come again
      return;
    }
  }
  // The position is the vector size before the push, so positions follow arrival order from zero:
  // into a store holding three accounts, a new ID gets position 3.
  account->setPos(static_cast<int>(m_vecAccounts.size()));
  m_vecAccounts.push_back(account);
}

// The whole batch is applied under one lock, so readers see either none or all of it. Each record
// goes through updateAccount, which skips nulls and replaces or appends by account ID.
void CFxData::updateAccounts(std::vector<CTblAccount*>& accounts) {
  CSectionLock hold(m_csAccounts);
  for (CTblAccount* account : accounts) updateAccount(account, false);
}

// With copy set, the caller gets a new CTblAccount and owns it. Without copy, it gets the stored
// pointer, which updateAccount releases once a record with the same ID replaces it.
CTblAccount* CFxData::getAccount(const char* accountId, bool copy, bool lock) {
  if (isEmpty(accountId)) return nullptr;
  CCondLock hold(m_csAccounts, lock);
  for (CTblAccount* stored : m_vecAccounts) {
    // The std::string is compared with the C string by content, not by pointer.
    if (stored != nullptr && stored->getAccountID() == accountId) {
      return copy ? new CTblAccount(*stored) : stored;
    }
  }
  return nullptr;
}

std::string CFxData::getAccountCurrency(const char* accountId, bool lock) {
  if (isEmpty(accountId)) return "";
  CCondLock hold(m_csAccounts, lock);
  // The lock is already held, if it was asked for, so the nested lookup passes false and is not
  // locked a second time.
  CTblAccount* account = getAccount(accountId, false, false);
  return account != nullptr ? account->getCurrency() : "";
}

std::string CFxData::getAccountHedging(const char* accountId, bool lock) {
  if (isEmpty(accountId)) return "";
  CCondLock hold(m_csAccounts, lock);
  // An unknown account ID and a record with no hedging value both give an empty string, so callers
  // cannot tell the two apart.
  CTblAccount* account = getAccount(accountId, false, false);
  return account != nullptr ? account->getHedging() : "";
}

std::string CFxData::getAccountCurrency(bool lock) {
  // Until an active ID is set or chosen, this passes an empty string and so returns "" without
  // touching the lock.
  return getAccountCurrency(m_sActiveAccountId.c_str(), lock);
}

std::string CFxData::getAccountHedging(bool lock) {
  return getAccountHedging(m_sActiveAccountId.c_str(), lock);
}

int CFxData::getAccountsSize(bool lock) {
  CCondLock hold(m_csAccounts, lock);
  return static_cast<int>(m_vecAccounts.size());
}

// Results are appended to what the vector already holds. Copies belong to the caller; without
// copy, the pointers stay owned by the store.
void CFxData::getAccounts(std::vector<CTblAccount*>& accounts, bool copy, bool lock) {
  CCondLock hold(m_csAccounts, lock);
  for (CTblAccount* account : m_vecAccounts) {
    accounts.push_back(copy ? new CTblAccount(*account) : account);
  }
}

void CFxData::setActiveAccountId(const char* accountId) {
  // A null ID becomes empty, and updActiveAccountId treats an empty ID as no choice made yet.
  m_sActiveAccountId = accountId != nullptr ? accountId : "";
}

// Chooses only when no active ID is set: the first account with a positive balance, otherwise the
// first account. With balances 0, 250 and 100, the second account is chosen.
void CFxData::updActiveAccountId() {
  if (!m_sActiveAccountId.empty()) return;
  for (CTblAccount* account : m_vecAccounts) {
    if (account != nullptr && account->getBalance() > 0.0) {
      m_sActiveAccountId = account->getAccountID();
      break;
    }
  }
  // The fallback picks the front account when no balance is positive, so the store still gets an
  // active ID.
  if (m_sActiveAccountId.empty() && !m_vecAccounts.empty() && m_vecAccounts.front() != nullptr) {
    m_sActiveAccountId = m_vecAccounts.front()->getAccountID();
  }
}

// ---- Offers ----

CTblOffer* CFxData::updateOfferLocked(const std::string& instrument, CTblOffer* offer,
                                      bool* stored) {
  // The caller must already hold m_csOffers. On return, stored is true when the instrument was
  // already present. The replaced offer comes back for the caller to release, and a new instrument
  // gives null.
  auto it = m_mapOffers.find(instrument);
  if (stored != nullptr) *stored = it != m_mapOffers.end();
  if (it == m_mapOffers.end()) {
    // The position is the map size before the insert, so a new instrument added to a map of 5
    // offers gets position 5.
    offer->setPos(static_cast<int>(m_mapOffers.size()));
    m_mapOffers[instrument] = offer;
    return nullptr;
  }
  CTblOffer* old = it->second;
  // A replacing offer keeps the old position, so positions stay fixed while quotes are refreshed.
  if (old != nullptr) offer->setPos(old->getPos());
  it->second = offer;
  return old;
}

int CFxData::updateOffer(std::string instrument, CTblOffer* offer, bool lock) {
  // 0 means nothing was stored, 1 means a new instrument was added, and 2 means an existing offer
  // was replaced.
  if (instrument.empty() || offer == nullptr) return 0;
  bool stored = false;
  CTblOffer* old = nullptr;
  {
    CCondLock hold(m_csOffers, lock);
    old = updateOfferLocked(instrument, offer, &stored);
  }
  // Nobody can reach the replaced offer any more, so its teardown need not hold up readers.
  if (old != nullptr) old->release();
  return stored ? 2 : 1;
}

// Keys are the instruments, and entries with an empty key or a null offer are skipped. Unlike
// updateOffer, each replaced offer is released while the lock is still held.
void CFxData::updateOffers(std::map<std::string, CTblOffer*>& offers) {
  CSectionLock hold(m_csOffers);
  for (auto& entry : offers) {
    if (!entry.first.empty() && entry.second != nullptr) {
      CTblOffer* old = updateOfferLocked(entry.first, entry.second);
      if (old != nullptr) old->release();
    }
  }
}

// Each offer is filed under its own instrument, so an offer with an empty instrument is skipped.
void CFxData::updateOffers(std::vector<CTblOffer*>& offers) {
  CSectionLock hold(m_csOffers);
  for (CTblOffer* offer : offers) {
    if (offer == nullptr) continue;
    const std::string instrument = offer->getInstrument();
    if (instrument.empty()) continue;
    CTblOffer* old = updateOfferLocked(instrument, offer);
    if (old != nullptr) old->release();
  }
}

// Changes the stored offer in place without replacing it. An unknown instrument is ignored, and a
// point size of 0 or less leaves the stored one unchanged.
void CFxData::updateOffer(std::string instrument, long time, double ask, double bid,
                          double pointSize, bool lock) {
  CCondLock hold(m_csOffers, lock);
  auto it = m_mapOffers.find(instrument);
  if (it == m_mapOffers.end() || it->second == nullptr) return;
  CTblOffer* offer = it->second;
  offer->setTime(time);
  offer->setAsk(ask);
  offer->setBid(bid);
  if (pointSize > 0.0) offer->setPointSize(pointSize);
}

// Records only the instrument text against the broker offer ID, not the offer pointer, and it
// takes no lock. A later call with the same offer ID overwrites the entry.
void CFxData::updateOffer2(std::string offerId, CTblOffer* offer) {
  if (offerId.empty() || offer == nullptr) return;
  m_mapOfferInstr[offerId] = offer->getInstrument();
}

void CFxData::updateOffers2(std::vector<CTblOffer*>& offers) {
  for (CTblOffer* offer : offers) {
    if (offer != nullptr) updateOffer2(offer->getOfferID(), offer);
  }
}

// An unknown offer ID gives an empty string.
std::string CFxData::getOfferInstrument(std::string offerId) {
  auto it = m_mapOfferInstr.find(offerId);
  return it != m_mapOfferInstr.end() ? it->second : "";
}

CTblOffer* CFxData::getOffer(std::string instrument, bool copy, bool lock) {
  if (instrument.empty()) return nullptr;
  CCondLock hold(m_csOffers, lock);
  auto it = m_mapOffers.find(instrument);
  if (it == m_mapOffers.end() || it->second == nullptr) return nullptr;
  // Ownership follows getAccount: a copy belongs to the caller, while the stored pointer is
  // released when updateOffer replaces it.
  return copy ? new CTblOffer(*it->second) : it->second;
}

std::string CFxData::getOfferID(std::string instrument, bool lock) {
  if (instrument.empty()) return "";
  CCondLock hold(m_csOffers, lock);
  CTblOffer* offer = getOffer(instrument, false, false);
  return offer != nullptr ? offer->getOfferID() : "";
}

int CFxData::getOffersSize(bool lock) {
  CCondLock hold(m_csOffers, lock);
  return static_cast<int>(m_mapOffers.size());
}

bool CFxData::getOfferValues(const std::string& instrument, OfferValues& values, bool lock) {
  // The values are reset before any check, so a miss or an empty instrument leaves them at their
  // defaults and returns false.
  values = OfferValues();
  if (instrument.empty()) return false;
  // All fields are read under one lock, so bid, ask and the rest come from the same quote.
  CCondLock hold(m_csOffers, lock);
  auto it = m_mapOffers.find(instrument);
  if (it == m_mapOffers.end() || it->second == nullptr) return false;
  const CTblOffer* offer = it->second;
  values.bid = offer->getBid();
  values.ask = offer->getAsk();
  values.spread = offer->getSpread();
  values.hi = offer->getHi();
  values.low = offer->getLow();
  values.pointSize = offer->getPointSize();
  values.time = offer->getTime();
  return true;
}

// Each getter below is one field of the batch read.
double CFxData::getOfferBid(std::string instrument, bool lock) {
  // Each single-field getter takes the lock on its own, so two getters called one after the other
  // may read different quotes. A miss gives the default field value.
  OfferValues values;
  getOfferValues(instrument, values, lock);
  return values.bid;
}

double CFxData::getOfferAsk(std::string instrument, bool lock) {
  OfferValues values;
  getOfferValues(instrument, values, lock);
  return values.ask;
}

double CFxData::getOfferSpread(std::string instrument, bool lock) {
  OfferValues values;
  getOfferValues(instrument, values, lock);
  return values.spread;
}

double CFxData::getOfferHi(std::string instrument, bool lock) {
  OfferValues values;
  getOfferValues(instrument, values, lock);
  return values.hi;
}

double CFxData::getOfferLow(std::string instrument, bool lock) {
  OfferValues values;
  getOfferValues(instrument, values, lock);
  return values.low;
}

double CFxData::getOfferPointSize(std::string instrument, bool lock) {
  OfferValues values;
  getOfferValues(instrument, values, lock);
  return values.pointSize;
}

time_t CFxData::getOfferTime(std::string instrument, bool lock) {
  OfferValues values;
  getOfferValues(instrument, values, lock);
  return values.time;
}

// ---- Orders ----

int CFxData::updateOrderLocked(const std::string& orderId, CTblOrder* order) {
  // The caller must hold m_csOrders. Returns 0 when nothing is stored, 1 when an order is added, 2
  // when one is replaced and 9 when one is removed. A status of 1 adds an unknown ID, and a status
  // of 9 erases a known one.
  auto it = m_mapOrders.find(orderId);
  if (it == m_mapOrders.end()) {
    // A change or removal of an order the store never held stores nothing.
    if (order->getStatusKbn() != 1) return 0;
    // The store takes its own reference, so the caller keeps and must still release the one it
    // passed in.
    order->addRef();
    m_mapOrders[orderId] = order;
    return 1;
  }
  CTblOrder* old = it->second;
  if (order->getStatusKbn() == 9) {
    // The entry is erased before its record is released, so the map never points at a released
    // order. The status-9 record itself is not stored.
    m_mapOrders.erase(it);
    if (old != nullptr) old->release();
    return 9;
  }
  order->addRef();  // before the release: the same record may come again
  it->second = order;
  if (old != nullptr) old->release();
  return 2;
}

int CFxData::updateOrder(std::string orderId, CTblOrder* order, bool lock) {
  // Returns 0 for an empty ID or a null order, and otherwise the code from updateOrderLocked.
  if (orderId.empty() || order == nullptr) return 0;
  CCondLock hold(m_csOrders, lock);
  return updateOrderLocked(orderId, order);
}

// Keys are the order IDs. The per-order result codes are dropped, and the callers keep their own
// references.
void CFxData::updateOrders(std::map<std::string, CTblOrder*>& orders) {
  CSectionLock hold(m_csOrders);
  for (auto& entry : orders) {
    if (!entry.first.empty() && entry.second != nullptr) {
      updateOrderLocked(entry.first, entry.second);
    }
  }
}

// Each order is filed under its own order ID, and orders with an empty ID are skipped.
void CFxData::updateOrders(std::vector<CTblOrder*>& orders) {
  CSectionLock hold(m_csOrders);
  for (CTblOrder* order : orders) {
    if (order == nullptr) continue;
    const std::string id = order->getOrderID();
    if (!id.empty()) updateOrderLocked(id, order);
  }
}

CTblOrder* CFxData::getOrderById(std::string orderId, bool lock) {
  if (orderId.empty()) return nullptr;
  CCondLock hold(m_csOrders, lock);
  auto it = m_mapOrders.find(orderId);
  if (it == m_mapOrders.end() || it->second == nullptr) return nullptr;
  // Always a copy, which the caller owns, so it stays valid after the stored order is replaced or
  // removed.
  return new CTblOrder(*it->second);
}

// Returns a copy of the first order on the instrument, in map iteration order, whose status is not
// 9.
CTblOrder* CFxData::getFrontOrderByInstr(std::string instrument, bool lock) {
  if (instrument.empty()) return nullptr;
  CCondLock hold(m_csOrders, lock);
  for (auto& entry : m_mapOrders) {
    CTblOrder* order = entry.second;
    if (order != nullptr && order->getInstrument() == instrument && order->getStatusKbn() != 9) {
      return new CTblOrder(*order);
    }
  }
  return nullptr;
}

// Uses the same match as getFrontOrderByInstr but returns only whether such an order exists,
// without copying it.
bool CFxData::isHoldEntryOrder(std::string instrument, bool lock) {
  if (instrument.empty()) return false;
  CCondLock hold(m_csOrders, lock);
  for (auto& entry : m_mapOrders) {
    CTblOrder* order = entry.second;
    if (order != nullptr && order->getInstrument() == instrument && order->getStatusKbn() != 9) {
      return true;
    }
  }
  return false;
}

// Returns the ID of the first order on the trade that isLimitOrder reports as a limit order, or an
// empty string when there is none.
std::string CFxData::getLimitOrderID(std::string tradeId, bool lock) {
  CCondLock hold(m_csOrders, lock);
  for (auto& entry : m_mapOrders) {
    CTblOrder* order = entry.second;
    if (order != nullptr && order->getTradeID() == tradeId && order->isLimitOrder()) {
      return order->getOrderID();
    }
  }
  return "";
}

std::string CFxData::getStopOrderID(std::string tradeId, bool lock) {
  CCondLock hold(m_csOrders, lock);
  for (auto& entry : m_mapOrders) {
    CTblOrder* order = entry.second;
    if (order != nullptr && order->getTradeID() == tradeId && order->isStopOrder()) {
      return order->getOrderID();
    }
  }
  return "";
}

// Results are appended, and null entries are skipped. Copies belong to the caller.
void CFxData::getOrders(std::vector<CTblOrder*>& orders, bool copy, bool lock) {
  CCondLock hold(m_csOrders, lock);
  for (auto& entry : m_mapOrders) {
    if (entry.second != nullptr) orders.push_back(copy ? new CTblOrder(*entry.second) : entry.second);
  }
}

// Collects copies of the orders with no trade ID. It always takes the lock, and the caller owns
// every copy.
void CFxData::getLivingOrders(std::vector<CTblOrder*>& orders) {
  CSectionLock hold(m_csOrders);
  for (auto& entry : m_mapOrders) {
    if (entry.second != nullptr && entry.second->getTradeID().empty()) {
      orders.push_back(new CTblOrder(*entry.second));
    }
  }
}

int CFxData::getOrdersSize(bool lock) {
  CCondLock hold(m_csOrders, lock);
  return static_cast<int>(m_mapOrders.size());
}
