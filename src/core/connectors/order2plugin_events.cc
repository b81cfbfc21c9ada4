// The plugin connector's event thread: drains the listener's queue every 100 ms and turns each
// price, account, order, trade and disconnection into store updates, database rows, shared-
// memory changes, engine queue messages and trade mails.
//
// A record the store holds is written only under its container's lock, and what needs a stored
// record later (a statement, a copy, the publisher's slot) is taken under that same lock.
// Database statements and mails run after the lock is released.
#include <cxxabi.h>

#include <cfloat>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "common/config_file.h"
#include "common/logger.h"
#include "common/tag.h"
#include "common/win_event.h"
#include "core/connectors/order2plugin.h"
#include "core/records/tbl_account.h"
#include "core/records/tbl_message.h"
#include "core/records/tbl_offer.h"
#include "core/records/tbl_order.h"
#include "core/records/tbl_trade.h"
#include "core/store/fx_data.h"
#include "core/store/fx_share.h"
#include "core/store/mysql.h"

namespace {

// Holds one store container lock for a scope.
class ContainerHold {
 public:
  ContainerHold(CFxData* data, void (CFxData::*lock)(), void (CFxData::*unlock)())
      : m_data(data), m_unlock(unlock) {
    (m_data->*lock)();
  }
  ~ContainerHold() { (m_data->*m_unlock)(); }
  ContainerHold(const ContainerHold&) = delete;
  ContainerHold& operator=(const ContainerHold&) = delete;

 private:
  CFxData* m_data;
  void (CFxData::*m_unlock)();
};

// The text of the exception being handled; call only inside a handler.
std::string currentReason() {
  try {
    throw;
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown exception";
  }
}

}  // namespace

void* COrder2Plugin::tradeEventsProcess(void* self) {
  COrder2Plugin* connector = static_cast<COrder2Plugin*>(self);
  try {
    connector->logLine(CLogger::DEBUG,
                       "[Order2Plugin::tradeEventsProcess] Order2Plugin event thread begin...");
    connector->waitNextEvent();
    connector->logLine(CLogger::DEBUG,
                       "[Order2Plugin::tradeEventsProcess] Order2Plugin event thread end.");
  } catch (...) {
    if (abi::__cxa_current_exception_type() == nullptr) throw;  // cancellation unwinds on
    connector->logLine(CLogger::ERROR,
                       "[Order2Plugin::tradeEventsProcess] event thread stopped: " + currentReason());
  }
  return nullptr;
}

int COrder2Plugin::waitNextEvent() {
  for (;;) {
    const unsigned long result = vwin::WaitForSingleObject(m_pFxData->getExitSignal(), 100);
    if (result == vwin::WAIT_OBJECT_0) return 0;
    if (result == vwin::WAIT_TIMEOUT) onResponse();
  }
}

void COrder2Plugin::handleRemainingEvents() {
  // Two drainers at once could book a trade's close before its open.
  if (isTradeEventThreadRunning()) return;
  logLine(CLogger::DEBUG, "[Order2Plugin::handleRemainingEvents] the events left by the stop.");
  onResponse();
  // A close or change since the plugin's last poll has raised no event yet; the final save
  // would write the trade as the store last saw it.
  queueBrokerTrades();
  onResponse();
}

void COrder2Plugin::onResponse() {
  if (m_pPluginListener == nullptr) return;
  for (;;) {
    MsgElement<ResType> element = m_pPluginListener->getRes();
    if (element.type == RES_NONE) return;
    try {
      switch (element.type) {
        case RES_PRICE: onPriceEvent(element); break;
        case RES_ACCOUNT: onAccountEvent(element); break;
        case RES_ORDER: onOrderEvent(element); break;
        case RES_OPENED_TRADE: onOpenedTradeEvent(element); break;
        case RES_CLOSED_TRADE: onClosedTradeEvent(element); break;
        case RES_DISCONNECTED: onDisconnectedEvent(); break;
        default: break;
      }
    } catch (...) {
      if (abi::__cxa_current_exception_type() == nullptr) throw;  // cancellation unwinds on
      CPluginListener::releaseRecord(element.type, element.data);
      logLine(CLogger::ERROR, "[Order2Plugin::onResponse] event of kind " +
                                  std::to_string(static_cast<int>(element.type)) +
                                  " dropped: " + currentReason());
    }
  }
}

void COrder2Plugin::execSql(const std::string& sql) {
  m_pFxData->getWriteQueue()->addStatement(sql);
}

void COrder2Plugin::addTradeMail(const CTblTrade& trade, const std::string& openOrderId,
                                 bool withContexts) {
  const std::string to = m_pConfigFile->getEmailTo();
  const std::string cc = m_pConfigFile->getEmailCc();
  const std::string bcc = m_pConfigFile->getEmailBcc();
  CTblMessage* message = nullptr;
  if (withContexts) {
    // The engine may be changing the order's contexts right now (it handles ADD_CONTEXT).
    ContainerHold hold(m_pFxData, &CFxData::lockTsContexts, &CFxData::unlockTsContexts);
    std::vector<CTblTsContext*>* contexts = m_pFxData->getTsContextList(openOrderId, false);
    message = trade.toSmtpMessage(to.c_str(), cc.c_str(), bcc.c_str(), contexts, nullptr);
  } else {
    message = trade.toSmtpMessage(to.c_str(), cc.c_str(), bcc.c_str(), nullptr, nullptr);
  }
  if (message != nullptr) m_pFxData->addMessage(message, true);
}

// ---- Kind 1: price ----

void COrder2Plugin::onPriceEvent(MsgElement<ResType>& element) {
  CTblOffer* offer = static_cast<CTblOffer*>(element.data);
  offer->setLoginId(getLoginId().c_str());
  m_pFxData->setLastOfferTimeA(offer->getTime());
  if (!offer->hasPrice()) {
    offer->release();
    element.data = nullptr;
    return;
  }
  const std::string instrument = offer->getInstrument();
  CTag* instr = m_pConfigFile->getInstrTag(instrument);
  if (offer->getOfferID().empty() && instr != nullptr) {
    offer->setOfferID(instr->getTagAttr("id", "").c_str());
  }
  fillPointSize(offer);
  const bool changed = offer->getStatusKbn() == 2;

  int stored = 0;
  {
    ContainerHold hold(m_pFxData, &CFxData::lockOffers, &CFxData::unlockOffers);
    stored = m_pFxData->updateOffer(instrument, offer, false);
    if (stored != 0) {
      element.data = nullptr;  // the store's now
      if (changed && m_pFxShare != nullptr) m_pFxShare->addMsg(MQ_TYPE_OFFER_CHG, offer);
    }
  }
  if (stored == 0) {
    offer->release();
    element.data = nullptr;
    return;
  }
  if (changed) m_pFxData->addMsg(MQ_TYPE_OFFER_CHG, strdup(instrument.c_str()));
}

// ---- Kind 2: account ----

void COrder2Plugin::onAccountEvent(MsgElement<ResType>& element) {
  CTblAccount* account = static_cast<CTblAccount*>(element.data);
  account->setLoginId(getLoginId().c_str());
  const bool changed = account->getStatusKbn() == 2;
  ContainerHold hold(m_pFxData, &CFxData::lockAccounts, &CFxData::unlockAccounts);
  m_pFxData->updateAccount(account, false);
  element.data = nullptr;  // the store's now
  if (changed && m_pFxShare != nullptr) m_pFxShare->addMsg(MQ_TYPE_ACCOUNT_CHG, account);
}

// ---- Kind 3: order ----

void COrder2Plugin::onOrderEvent(MsgElement<ResType>& element) {
  CTblOrder* order = static_cast<CTblOrder*>(element.data);
  if (order->getInstrument().empty()) {
    order->setInstrument(m_pFxData->getOfferInstrument(order->getOfferID()).c_str());
  }
  if (order->getTime() == 0) order->setTime(getStdTime());
  // Order ids are the broker's: two accounts may number alike, the account keeps them apart.
  if (order->getAccountID().empty()) order->setAccountID(getActiveAccountId().c_str());
  order->setLoginId(getLoginId().c_str());
  const std::string orderId = order->getOrderID();
  int status = order->getStatusKbn();
  if (status == 2 || status == -1) {
    CTblOrder* known = m_pFxData->getOrderById(orderId, true);
    if (known == nullptr) {
      order->setStatusKbn(1);
      status = 1;
    } else {
      known->release();
    }
  }

  std::string sql;
  {
    ContainerHold hold(m_pFxData, &CFxData::lockOrders, &CFxData::unlockOrders);
    const int result = m_pFxData->updateOrder(orderId, order, false);
    if (status == 1 && result == 1) {
      sql = order->getInsSql();
    } else if (status == 2 && result == 2) {
      sql = order->getUpdSql();
    }
  }
  order->release();
  element.data = nullptr;
  execSql(sql);
}

// ---- Kinds 4 and 6: trades ----

void COrder2Plugin::onOpenedTradeEvent(MsgElement<ResType>& element) {
  CTblTrade* trade = static_cast<CTblTrade*>(element.data);
  completeTrade(trade, false);

  setSums(trade);

  const std::string tradeId = trade->getTradeID();
  const int status = trade->getStatusKbn();
  // A new trade's missing stop and limit come from its orders. They are looked up now, under
  // the orders lock alone, and written under the open-trades lock once the trade is stored.
  double stop = trade->getStop();
  double limit = trade->getLimit();
  if (status == 1 && (stop == 0.0 || limit == 0.0)) {
    CTblTrade probe(*trade);
    m_pFxData->fillTradeSLByOrder(&probe, true);
    stop = probe.getStop();
    limit = probe.getLimit();
  }

  int result = 0;
  std::unique_ptr<CTblTrade> added;    // a copy of a new trade, taken under the lock
  std::unique_ptr<CTblTrade> removed;  // a copy of a removed trade, likewise
  {
    ContainerHold hold(m_pFxData, &CFxData::lockOpenTrades, &CFxData::unlockOpenTrades);
    result = m_pFxData->updateOpenTrade(tradeId, trade, false);
    if (status == 1 && result == 1) {
      trade->setStop(stop);
      trade->setLimit(limit);
      added.reset(new CTblTrade(*trade));
      added->setLoginId(trade->getLoginId().c_str());
      if (m_pFxShare != nullptr) m_pFxShare->addMsg(MQ_TYPE_TRADE_NEW, trade);
    } else if (status == 2 && result == 2) {
      if (m_pFxShare != nullptr) m_pFxShare->addMsg(MQ_TYPE_TRADE_CHG, trade);
    } else if (status == 9 && result == 9) {
      removed.reset(new CTblTrade(*trade));
      removed->setLoginId(trade->getLoginId().c_str());
      // The removed trade's slot, and the count of now, under the same lock.
      if (m_pFxShare != nullptr) m_pFxShare->addMsg(MQ_TYPE_TRADE_DEL, trade);
    }
  }
  trade->release();
  element.data = nullptr;

  if (added != nullptr) {
    logLine(CLogger::DEBUG, added->toString());
    m_pFxData->getTradeRows()->insertRow(*added);
    m_pFxData->addMsg(MQ_TYPE_ADD_CONTEXT, new CTblTrade(*added));
    if (m_pConfigFile->getEmailSmtpOpenTrade() == "1") {
      addTradeMail(*added, added->getOpenOrderID(), true);
    }
  } else if (status == 2 && result == 2) {
    m_pFxData->addMsg(MQ_TYPE_TRADE_CHG, strdup(tradeId.c_str()));
  } else if (removed != nullptr) {
    m_pFxData->getTradeRows()->writeRow(*removed, {"Stop", "Limit", "High", "Low", "MaxSumPL",
                                                   "MaxSumPLCount", "MaxSumPLTime"});
  }
}

void COrder2Plugin::onClosedTradeEvent(MsgElement<ResType>& element) {
  CTblTrade* trade = static_cast<CTblTrade*>(element.data);
  completeTrade(trade, false);

  const std::string tradeId = trade->getTradeID();
  int status = trade->getStatusKbn();
  if (status == 2 || status == -1) {
    CTblTrade* removed = nullptr;
    {
      ContainerHold hold(m_pFxData, &CFxData::lockOpenTrades, &CFxData::unlockOpenTrades);
      removed = m_pFxData->delOpenedTradeWhenExist(tradeId, false);
      if (removed != nullptr) {
        // The publisher frees the removed trade's slot, so the closed record names it.
        trade->setPos(removed->getPos());
        // The broker's closed record may not name the opening order, under which the close
        // below finds the trade's strategy contexts.
        if (trade->getOpenOrderID().empty()) {
          trade->setOpenOrderID(removed->getOpenOrderID().c_str());
        }
        if (m_pFxShare != nullptr) m_pFxShare->addMsg(MQ_TYPE_TRADE_DEL, trade);
      }
    }
    if (removed != nullptr) {
      removed->release();
      trade->setStatusKbn(1);
      status = 1;
    }
  }

  std::unique_ptr<CTblTrade> added;  // a copy of a new closed trade, taken under the lock
  {
    ContainerHold hold(m_pFxData, &CFxData::lockClosedTrades, &CFxData::unlockClosedTrades);
    const int result = m_pFxData->updateClosedTrade(tradeId, trade, false);
    if (status == 1 && result == 1) {
      CTradeRows::fillCloseOrderId(trade);
      added.reset(new CTblTrade(*trade));
      added->setLoginId(trade->getLoginId().c_str());
    }
  }
  trade->release();
  element.data = nullptr;
  if (added == nullptr) return;

  logLine(CLogger::DEBUG, added->toString());
  m_pFxData->updateLastClosedTrade(added->getInstrument(), tradeId, true);
  m_pFxData->getTradeRows()->writeRow(*added, {"Close", "PL", "GrossPL", "CloseTime",
                                               "CloseOrderID"});
  m_pFxData->saveTsContext(added.get(), true);
  if (m_pConfigFile->getEmailSmtpCloseTrade() == "1") {
    addTradeMail(*added, added->getOpenOrderID(), false);
  }
}

// ---- Kind 9: disconnected ----

void COrder2Plugin::onDisconnectedEvent() {
  const std::string path = m_pConfigFile->getTmpAbsolutePath() + "disconnected";
  FILE* file = std::fopen(path.c_str(), "w");
  if (file != nullptr) {
    std::fclose(file);
    if (m_pLogger != nullptr) m_pLogger->debug("Disconnected file is created on %s", path.c_str());
  } else if (m_pLogger != nullptr) {
    m_pLogger->error("Disconnected file creation failed on %s", path.c_str());
  }
  logLine(CLogger::WARN, "[Order2Plugin::onResponse] Disconnected");
  m_pFxData->m_nTradeStop.exchange(1);
}
