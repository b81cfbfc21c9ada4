// The virtual-account connector's object, tickets, the order and trade operations the engine
// calls, the fill of a living order and the close of a trade or of part of one.
#include "core/connectors/order2demo.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "common/config_file.h"
#include "common/ext_fun.h"
#include "common/logger.h"
#include "common/msg_queue_type.h"
#include "common/thread.h"
#include "core/connectors/order_request.h"
#include "core/connectors/stored_ticket.h"
#include "core/connectors/waiting_order.h"
#include "core/records/tbl_account.h"
#include "core/records/tbl_message.h"
#include "core/records/tbl_offer.h"
#include "core/records/tbl_order.h"
#include "core/records/tbl_trade.h"
#include "core/store/fx_data.h"
#include "core/store/fx_share.h"
#include "core/store/mysql.h"
#include "core/store/trade_rows.h"

namespace {

// The counter's value before the first ticket and the database's say.
const uint32_t kFirstTicketNo = 21090000;

// The Trade columns a close writes, in this order.
const char* const kCloseColumns[] = {
    "Close",    "PL",       "GrossPL",       "CloseTime", "CloseOrderID", "Stop",
    "Limit",    "UntTrlMove", "High",        "Low",       "MaxSumPL",     "MaxSumPLCount",
    "MaxSumPLTime", "CurSumPL", "CurSumPLCount", "Reserve",
};

}  // namespace

// ---------------------------------------------------------------------------------------------
// Object

COrder2Demo::COrder2Demo(CConfigFile* config, CFxData* fxData)
    : CBaseTrade(config, fxData), m_bLogin(false), m_nTicketNo(kFirstTicketNo) {
  ThreadFunAttr attr = {&COrder2Demo::tradeEventsProcess, this};
  m_pTradeEventThread = new CThread(attr);
}

COrder2Demo::COrder2Demo() : CBaseTrade(), m_bLogin(false), m_nTicketNo(kFirstTicketNo) {
  ThreadFunAttr attr = {&COrder2Demo::tradeEventsProcess, this};
  m_pTradeEventThread = new CThread(attr);
}

COrder2Demo::~COrder2Demo() {
  delete m_pTradeEventThread;
  m_pTradeEventThread = nullptr;
}

void COrder2Demo::init() {
  m_bLogin = false;
  {
    CSectionLock hold(m_csTicket);
    m_nTicketNo = kFirstTicketNo;
  }
  delete m_pTradeEventThread;
  ThreadFunAttr attr = {&COrder2Demo::tradeEventsProcess, this};
  m_pTradeEventThread = new CThread(attr);
}

// ---------------------------------------------------------------------------------------------
// Life cycle

int COrder2Demo::initCore() {
  logInfo("[initCore] begin...");
  return 0;
}

int COrder2Demo::login() {
  logInfo("[login] begin...");
  m_bLogin = true;
  return 0;
}

int COrder2Demo::logout() {
  m_bLogin = false;
  logInfo("[logout] Logout succeeded.");
  return 0;
}

int COrder2Demo::closeCore() {
  CBaseTrade* connector = this;
  return connector->logout();
}

int COrder2Demo::startTradeEventThread() {
  return m_pTradeEventThread != nullptr ? m_pTradeEventThread->_start() : -1;
}

int COrder2Demo::endTradeEventThread() {
  return m_pTradeEventThread != nullptr ? m_pTradeEventThread->terminate() : -1;
}

// ---------------------------------------------------------------------------------------------
// Operations without work here

int COrder2Demo::fwdStdTime() { return 0; }
int COrder2Demo::getTableColsID(std::string, std::vector<std::string>& cols) {
  return static_cast<int>(cols.size());
}
int COrder2Demo::getTablesID(std::vector<std::string>&) { return 0; }
int COrder2Demo::getPriceBarFromHost(std::string, std::string, CDate&, CDate&, int,
                                     std::vector<CTblPriceBar*>&) {
  return 0;
}
int COrder2Demo::getPriceBarFromHost(std::string, std::string, CDate&, CDate&, bool,
                                     std::vector<CTblPriceBar*>&) {
  return 0;
}
int COrder2Demo::getPriceBarFromHost(std::string, std::string, double, double, int,
                                     std::vector<CTblPriceBar*>&) {
  return 0;
}
int COrder2Demo::getPriceBarFromHost(std::string, std::string, CDate&, std::string, bool,
                                     std::vector<CTblPriceBar*>&) {
  return 0;
}
int COrder2Demo::getBaseUnitSize(std::string) { return 1; }
std::string COrder2Demo::getLoginId() const { return m_pFxData->getActiveAccountId(); }
std::string COrder2Demo::getActiveAccountId() const { return m_pFxData->getActiveAccountId(); }
std::string COrder2Demo::openEntryOrder(CTblOrder&) { return ""; }
int COrder2Demo::changeEntryOrder(CTblOrder&) { return 0; }
int COrder2Demo::deleteEntryOrderSL(std::string, int) { return 0; }
int COrder2Demo::deleteEntryOrder(std::string) { return 0; }
int COrder2Demo::deleteTradeSL(std::string, int) { return 0; }
CTblTrade* COrder2Demo::settlePosition(CTblTrade*) { return nullptr; }
std::string COrder2Demo::getOrderID(std::string, std::string) { return ""; }
std::string COrder2Demo::getLimitOrderID(std::string) { return ""; }
std::string COrder2Demo::getStopOrderID(std::string) { return ""; }

void COrder2Demo::validOffer(CTblOffer* offer) {
  if (offer != nullptr) offer->setPointSize(offer->getPointSize());
}

// ---------------------------------------------------------------------------------------------
// Tickets

std::string COrder2Demo::takeTicket() {
  CSectionLock hold(m_csTicket);
  ++m_nTicketNo;
  return CExtFun::llngToStr(static_cast<long long>(m_nTicketNo));
}

uint32_t COrder2Demo::getTicketNo() {
  CSectionLock hold(m_csTicket);
  return m_nTicketNo;
}

void COrder2Demo::getLastTicketNo() {
  // An order never filled, or one whose trade's row was deleted, can name the greatest number.
  const uint32_t greatest =
      greatestNamedTicket(m_pFxData->getMysql(), m_pFxData->getActiveAccountId(), false);
  CSectionLock hold(m_csTicket);
  if (greatest > m_nTicketNo) {
    m_nTicketNo = greatest;
  } else {
    m_nTicketNo += static_cast<uint32_t>(CExtFun::getRand(1000, 1900));
  }
}

// ---------------------------------------------------------------------------------------------
// Orders

CTblOrder* COrder2Demo::makeOrder(CTblOrder& order) {
  return newOrderFromRequest(order, order.getOrderID(), m_pFxData->getActiveAccountId(),
                             m_pFxData->getOfferID(order.getInstrument(), true), getStdTime());
}

std::string COrder2Demo::openMarketOrder(CTblOrder& order, std::string, int) {
  const std::string orderId = takeTicket();
  order.setOrderID(orderId.c_str());
  CTblOrder* made = makeOrder(order);
  // The row carries what the fill needs, so that an order still waiting at a restart fills.
  made->setReserve(waitingOrderText(*made).c_str());
  m_pFxData->updateOrder(orderId, made, true);
  execSql(made->getInsSql());
  made->release();
  return orderId;
}

CTblTrade* COrder2Demo::makeTrade(CTblOrder& order) {
  const std::string instrument = order.getInstrument();
  CTblOffer* offer = m_pFxData->getOffer(instrument, true, true);
  if (offer == nullptr) {
    logError("makeTrade" + instrument + " getOffer failed.");
    return nullptr;
  }
  // An offer without a price would fill at 0; the order waits for a real one.
  if (!offer->hasPrice()) {
    offer->release();
    return nullptr;
  }
  const std::string account = m_pFxData->getActiveAccountId();
  CTblTrade* trade = new CTblTrade();
  trade->setTradeID(takeTicket().c_str());
  trade->setAccountID(account.c_str());
  trade->setOfferID(offer->getOfferID().c_str());
  trade->setInstrument(instrument.c_str());
  trade->setAmount(order.getAmount());
  trade->setBS(order.getBS().c_str());
  trade->setOpenTime(getStdTime());
  trade->updOnOffer(offer, nullptr, false, true);

  // A market order carries rate 0: its distances count from the fill price.
  const double pointSize = CTblOffer::validPointSize(offer->getPointSize());
  CTblOrder filled(order);
  filled.setRate(trade->getOpen());
  trade->setStop(filled.getStop(pointSize));
  trade->setLimit(filled.getLimit(pointSize));
  trade->setUntTrlMove(order.getUntTrlMove());
  trade->setOpenOrderID(order.getOrderID().c_str());
  trade->setOpenOrderReqID(order.getOrderID().c_str());
  trade->setLoginId(account.c_str());
  trade->setStatusKbn(1);
  offer->release();
  return trade;
}

// ---------------------------------------------------------------------------------------------
// Stops, limits and closes

template <typename Change>
int COrder2Demo::changeOpenTrade(const char* op, const std::string& tradeId, Change change) {
  CSectionLock hold(m_csTicket);
  CTblTrade* trade = m_pFxData->getOpenTradeById(tradeId, true);
  if (trade == nullptr) {
    logError(op + tradeId + " getOpenTradeById failed.");
    return -1;
  }
  change(trade);
  // The store keeps its own level where the new one is 0; the row takes what it holds then.
  m_pFxData->updateOpenTrade(tradeId, trade, true);
  m_pFxData->getTradeRows()->writeRow(*trade, {"Stop", "Limit"});
  publish(MQ_TYPE_TRADE_CHG, trade);
  trade->release();
  return 0;
}

int COrder2Demo::changeTradeSL(std::string tradeId, double stop, double limit, int trailingMove) {
  return changeOpenTrade("[changeTradeSL] ", tradeId, [&](CTblTrade* trade) {
    if (stop > 0) trade->setStop(stop);
    if (limit > 0) trade->setLimit(limit);
    trade->setUntTrlMove(static_cast<double>(trailingMove));
  });
}

int COrder2Demo::openStopLossOrder(std::string tradeId, double rate) {
  return changeOpenTrade("[openStopLossOrder] ", tradeId,
                         [&](CTblTrade* trade) { trade->setStop(rate); });
}

int COrder2Demo::openTakeProfitOrder(std::string tradeId, double rate) {
  return changeOpenTrade("[openTakeProfitOrder] ", tradeId,
                         [&](CTblTrade* trade) { trade->setLimit(rate); });
}

int COrder2Demo::changeStopLoss(std::string tradeId, double stop) {
  CBaseTrade* connector = this;
  return connector->openStopLossOrder(tradeId, stop);
}

int COrder2Demo::changeTakeProfit(std::string tradeId, double limit) {
  CBaseTrade* connector = this;
  return connector->openTakeProfitOrder(tradeId, limit);
}

int COrder2Demo::closeTrade(std::string tradeId, double amount, double, std::string, int) {
  return closeAmount(tradeId, amount);
}

int COrder2Demo::closeAmount(const std::string& tradeId, double amount) {
  CSectionLock hold(m_csTicket);
  CTblTrade* trade = m_pFxData->getOpenTradeById(tradeId, true);
  if (trade == nullptr) {
    logError("[closeTrade] " + tradeId + " getOpenTrade failed.");
    return -1;
  }
  const std::string instrument = trade->getInstrument();
  CTblOffer* offer = m_pFxData->getOffer(instrument, true, true);
  if (offer == nullptr) {
    logError("[closeTrade] " + instrument + " getOffer failed.");
    trade->release();
    return -1;
  }
  const double held = trade->getAmount();
  int result = -1;
  if (amount == std::trunc(held)) {
    // An amount is whole units: the trade's whole units close all of it, a fraction included.
    result = closeTrade(trade, offer, true);
  } else if (amount > 0 && amount < held) {
    result = closePart(trade, amount);
  } else {
    char text[96];
    snprintf(text, sizeof text, " cannot close %.15g of %.15g.", amount, held);
    logError("[closeTrade] " + tradeId + text);
  }
  trade->release();
  offer->release();
  return result;
}

int COrder2Demo::closePart(CTblTrade* trade, double amount) {
  CSectionLock hold(m_csTicket);
  const std::string tradeId = trade->getTradeID();
  // The closed part becomes a closed trade of its own id and row, as a broker books it.
  CTblTrade* part = new CTblTrade(*trade);
  const std::string partId = takeTicket();
  part->setTradeID(partId.c_str());
  part->setAmount(amount);
  part->setCloseTime(getStdTime());
  part->setCloseOrderID(partId.c_str());
  part->setCurSumPL(m_pFxData->getOpenTradePLSum("", true));
  part->setCurSumPLCount(m_pFxData->getOpenTradeCount("", true));

  // The rest stays open under the trade's id.
  trade->setAmount(trade->getAmount() - amount);
  const CTblTrade rest(*trade);
  if (m_pFxData->updateOpenTrade(tradeId, trade, true) != 2) {
    part->release();
    return -1;
  }
  m_pFxData->getTradeRows()->writeRow(rest, {"Amount"});
  publish(MQ_TYPE_TRADE_CHG, trade);
  char* id = strdup(tradeId.c_str());
  if (id != nullptr) m_pFxData->addMsg(MQ_TYPE_TRADE_CHG, id);

  bookClose(part, {});
  part->release();
  return 0;
}

int COrder2Demo::CloseTradesByInstr(std::string instrument, bool buy, double, std::string, int) {
  std::vector<CTblTrade*> trades;
  m_pFxData->getOpenTrades(instrument, trades, true, true);
  for (CTblTrade* trade : trades) {
    // Its whole units: what a close by id of the whole trade names.
    if (trade->isBuy() == buy) closeAmount(trade->getTradeID(), std::trunc(trade->getAmount()));
    trade->release();
  }
  return 0;
}

bool COrder2Demo::removeOpenTrade(CTblTrade* trade) {
  // The removal renumbers the slots behind it: it is queued for the publisher before any other
  // change of the open trades can come between.
  m_pFxData->lockOpenTrades();
  const bool removed = m_pFxData->updateOpenTrade(trade->getTradeID(), trade, true) == 9;
  if (removed) publish(MQ_TYPE_TRADE_DEL, trade);
  m_pFxData->unlockOpenTrades();
  return removed;
}

int COrder2Demo::closeTrade(CTblTrade* trade, CTblOffer*, bool flag) {
  if (trade == nullptr) return -1;
  CSectionLock hold(m_csTicket);
  const std::string tradeId = trade->getTradeID();
  trade->setCloseTime(getStdTime());
  trade->setCloseOrderID(tradeId.c_str());
  if (flag) {
    trade->setCurSumPL(m_pFxData->getOpenTradePLSum("", true));
    trade->setCurSumPLCount(m_pFxData->getOpenTradeCount("", true));
    trade->setStatusKbn(9);
    // Whoever removes the trade closes it; the other finds it gone.
    if (!removeOpenTrade(trade)) return -1;
  }
  bookClose(trade, std::vector<std::string>(std::begin(kCloseColumns), std::end(kCloseColumns)));
  return 0;
}

void COrder2Demo::bookClose(CTblTrade* trade, const std::vector<std::string>& columns) {
  logDebug(trade->toString());
  // A copy marked new: the closed trades take it whether or not they held it already.
  const std::string tradeId = trade->getTradeID();
  CTblTrade* closed = new CTblTrade(*trade);
  closed->setStatusKbn(1);
  m_pFxData->updateClosedTrade(tradeId, closed, true);
  closed->release();
  m_pFxData->updateLastClosedTrade(trade->getInstrument(), tradeId, true);

  // Kept while the database is away and written once it is back.
  if (columns.empty()) {
    m_pFxData->getTradeRows()->insertRow(*trade);
  } else {
    m_pFxData->getTradeRows()->writeRow(*trade, columns);
  }
  m_pFxData->saveTsContext(trade, true);
  if (m_pConfigFile != nullptr) queueMail(*trade, m_pConfigFile->getEmailSmtpCloseTrade(), "");
  updateAccount(true, trade->getGrossPL());
}

// ---------------------------------------------------------------------------------------------
// Shared steps

void COrder2Demo::updateAccount(bool balance, double points) {
  CSectionLock hold(m_csTicket);
  const std::string accountId = m_pFxData->getActiveAccountId();
  CTblAccount* account = m_pFxData->getAccount(accountId.c_str(), true, true);
  if (account == nullptr) return;
  if (balance) {
    account->setBalance(account->getBalance() + points);
    // Written at once: a restart reads the balance back from the row.
    writeAccount(*account);
  } else {
    const double gross = m_pFxData->getOpenTradeGrossPLSum(true);
    account->setGrossPL(gross);
    account->setEquity(account->getBalance() + gross);
  }
  account->addRef();  // the store takes one reference, the publication reads the other
  m_pFxData->updateAccount(account, true);
  publish(MQ_TYPE_ACCOUNT_CHG, account);
  account->release();
}

void COrder2Demo::queueMail(const CTblTrade& trade, const std::string& notice,
                            const std::string& orderId) {
  if (notice != "1" || m_pConfigFile == nullptr) return;
  const std::string to = m_pConfigFile->getEmailTo();
  const std::string cc = m_pConfigFile->getEmailCc();
  const std::string bcc = m_pConfigFile->getEmailBcc();
  CTblMessage* message = nullptr;
  if (orderId.empty()) {
    message = trade.toSmtpMessage(to.c_str(), cc.c_str(), bcc.c_str(), nullptr, nullptr);
  } else {
    // The contexts are the store's own list: built into the text while it is held, queued
    // after it is released.
    m_pFxData->lockTsContexts();
    message = trade.toSmtpMessage(to.c_str(), cc.c_str(), bcc.c_str(),
                                  m_pFxData->getTsContextList(orderId, false), nullptr);
    m_pFxData->unlockTsContexts();
  }
  if (message != nullptr) m_pFxData->addMessage(message, true);
}

void COrder2Demo::publish(int type, void* record) {
  if (m_pFxShare != nullptr) m_pFxShare->addMsg(static_cast<MsgQueueType>(type), record);
}

void COrder2Demo::execSql(const std::string& sql) {
  m_pFxData->getWriteQueue()->addStatement(sql);
}

void COrder2Demo::writeAccount(const CTblAccount& account) {
  m_pFxData->getWriteQueue()->addRecord(account);
}

void COrder2Demo::logDebug(const std::string& text) const {
  if (m_pLogger != nullptr) m_pLogger->debug(text);
}

void COrder2Demo::logInfo(const std::string& text) const {
  if (m_pLogger != nullptr) m_pLogger->info(text);
}

void COrder2Demo::logError(const std::string& text) const {
  if (m_pLogger != nullptr) m_pLogger->error(text);
}
