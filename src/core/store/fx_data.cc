// The store's life cycle, the emptying of its record containers, the position renumbering, the
// message queue, the exit event and the last tick time.
#include "core/store/fx_data.h"

#include <stdlib.h>

#include "core/records/tbl_account.h"
#include "core/records/tbl_message.h"
#include "core/records/tbl_offer.h"
#include "core/records/tbl_order.h"
#include "core/records/tbl_summary.h"
#include "core/records/tbl_trade.h"

// Builds and tears down the store, empties its record maps and lists, renumbers positions, and
// runs the message queue, the exit event and the newest tick time. The destructor releases the
// records, closes the event, then frees what queued elements still own. addMsg collapses waiting
// change notifications under a key of kind plus instrument or trade, freeing the data of the
// element not queued, and freeMsgData frees by each kind's owner. setLastOfferTimeA keeps the
// stored time an atomic maximum.
CFxData::CFxData() : CFxData(nullptr, nullptr) {}

// Members are built in declaration order, so m_knownRows and m_writeQueue exist before m_tradeRows
// keeps pointers to them. The exit event is created manual-reset and unset.
CFxData::CFxData(CLogger* logger, CMysql* mysql)
    : m_nTradeStop(0),
      m_pLogger(logger),
      m_pMysql(mysql),
      m_tLastOfferTime(-1),
      m_hExitEvent(vwin::CreateEvent(nullptr, 1, 0, nullptr)),
      m_writeQueue(logger, mysql),
      m_tradeRows(&m_writeQueue, &m_knownRows) {}

CFxData::~CFxData() {
  freeAllAccount();
  freeAllOffer();
  freeAllOrder();
  freeAllOpenTrade();
  freeAllClosedTrade();
  freeAllSummary();
  freeAllMessgae();
  freeAllPoint();
  freeAllPriceBar();
  freeAllTsContext();
  if (m_hExitEvent != nullptr) vwin::CloseHandle(m_hExitEvent);
  // Elements nobody received still own their data.
  freeMsgQueue();
}

void CFxData::freeAllAccount() {
  for (CTblAccount* account : m_vecAccounts) {
    if (account != nullptr) account->release();
  }
  m_vecAccounts.clear();
}

void CFxData::freeAllOffer() {
  CSectionLock hold(m_csOffers);
  clear_container_ref(m_mapOffers);
}

void CFxData::freeAllOrder() {
  CSectionLock hold(m_csOrders);
  clear_container_ref(m_mapOrders);
}

void CFxData::freeAllSummary() {
  CSectionLock hold(m_csSummary);
  clear_container_ref(m_mapSummary);
}

// The counter advances for null entries too, so accounts [A, null, B] get positions 0 and 2.
void CFxData::refreshAllPos() {
  int pos = 0;
  for (CTblAccount* account : m_vecAccounts) {
    if (account != nullptr) account->setPos(pos);
    ++pos;
  }
  pos = 0;
  for (auto& entry : m_mapOffers) {
    if (entry.second != nullptr) entry.second->setPos(pos);
    ++pos;
  }
  pos = 0;
  for (auto& entry : m_mapOpenTrades) {
    if (entry.second != nullptr) entry.second->setPos(pos);
    ++pos;
  }
}

void CFxData::addMsg(MsgQueueType type, void* data) {
  MsgElement<MsgQueueType> element{type, data};
  switch (type) {
    case MQ_TYPE_OFFER_CHG:
    case MQ_TYPE_TRADE_CHG:
    case MQ_TYPE_TRADE_TICK: {
      // Notifications that only say "this changed": per kind and instrument (or trade) one
      // waiting is enough, its handler reads what is current.
      std::string key(1, static_cast<char>('A' + type));
      if (data != nullptr && type != MQ_TYPE_TRADE_TICK) key += static_cast<const char*>(data);
      // When pushMerged returns false the element was not queued, and nothing else owns its data.
      if (!m_msgQueue.pushMerged(element, key)) freeMsgData(element);
      break;
    }
    default:
      m_msgQueue.push(element);
  }
}

MsgElement<MsgQueueType> CFxData::getMsg() {
  MsgElement<MsgQueueType> element{static_cast<MsgQueueType>(-1), nullptr};
  m_msgQueue.pop(&element);
  return element;
}

void CFxData::freeMsgData(MsgElement<MsgQueueType>& element) {
  if (element.data == nullptr) return;
  switch (element.type) {
    case MQ_TYPE_OFFER_CHG:
    case MQ_TYPE_TRADE_CHG:
      free(element.data);
      break;
    case MQ_TYPE_POP_MSG:
      static_cast<CTblMessage*>(element.data)->release();
      break;
    case MQ_TYPE_ADD_CONTEXT:
      delete static_cast<CTblTrade*>(element.data);
      break;
    default:
      // No other kind is posted with data to this queue; its owner is unknown, so keep it.
      return;
  }
  // Nulling data makes a second call on the same element do nothing.
  element.data = nullptr;
}

void CFxData::freeMsgQueue() {
  for (MsgElement<MsgQueueType>& element : m_msgQueue.popAll()) freeMsgData(element);
}

bool CFxData::isExit(long ms) {
  return vwin::WaitForSingleObject(m_hExitEvent, static_cast<unsigned long>(ms)) ==
         vwin::WAIT_OBJECT_0;
}

int CFxData::setExitSignal() { return vwin::SetEvent(m_hExitEvent) != 0 ? 0 : -1; }

void CFxData::setLastOfferTimeA(long t) {
  time_t current = m_tLastOfferTime.load();
  // A failed exchange reloads current, so the loop retries until t is stored or is no longer
  // later. With 100 stored, t 90 writes nothing and t 120 writes 120.
  while (t > current && !m_tLastOfferTime.compare_exchange_weak(current, t)) {
  }
}

void CFxData::logDebug(const std::string& text) {
  if (m_pLogger != nullptr) m_pLogger->log(CLogger::DEBUG, text, true);
}
