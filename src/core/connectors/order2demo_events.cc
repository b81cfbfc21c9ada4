// The virtual-account connector's data: loading offers, the account, its trades and its orders
// still waiting for a fill from the database, the reads the engine makes from shared memory,
// and the event thread whose passes take the published offers, fill living orders and revalue
// and close open trades.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/config_file.h"
#include "common/date.h"
#include "common/logger.h"
#include "common/msg_queue_type.h"
#include "common/win_event.h"
#include "common/critical_section.h"
#include "core/connectors/order2demo.h"
#include "core/connectors/waiting_order.h"
#include "core/records/tbl_account.h"
#include "core/records/tbl_offer.h"
#include "core/records/tbl_order.h"
#include "core/records/tbl_price_bar.h"
#include "core/records/tbl_trade.h"
#include "core/records/text_escape.h"
#include "core/store/fx_data.h"
#include "core/store/fx_share.h"
#include "core/store/mysql.h"
#include "core/store/trade_rows.h"

namespace {

const char kThreadPrefix[] = "[Order2Demo::tradeEventsProcess] Order2Demo event thread ";
// Milliseconds between two passes.
const unsigned long kPassInterval = 500;

// When the market week at now opened (UTC seconds); 0 while the market is closed. Without a
// configuration the market never closes and every quote is of this week.
long weekOpenedAt(const CConfigFile* config, long now) {
  if (config == nullptr) return 1;
  if (!config->isMarketOpen(now)) return 0;
  // A week that wraps over the calendar week's end opened in the calendar week before.
  const long open = config->getOptionMarketOpenWdayTime(now, CDate::UTC).getTime(CDate::UTC);
  return open <= now ? open : open - 7 * 86400L;
}

// Whether the trade's new close reached its stop or limit. A level counts within a thousandth
// of a point: levels come from arithmetic (1.2345 - 15 points is 1.2329999999999999) and a
// price exactly on them must reach them. A level of 0 is none.
bool levelReached(const CTblTrade& trade, double pointSize) {
  const double tolerance = pointSize / 1000.0;
  const double close = trade.getClose();
  const double stop = trade.getStop();
  const double limit = trade.getLimit();
  if (trade.getBS() == "B") {
    return (stop > 0 && stop + tolerance >= close) || (limit > 0 && close + tolerance >= limit);
  }
  if (trade.getBS() == "S") {
    return (stop > 0 && close + tolerance >= stop) || (limit > 0 && limit + tolerance >= close);
  }
  return false;
}

// Runs the statement into records when there is a database; the records read.
template <typename T>
void selectRows(CFxData* data, const std::string& sql, std::vector<T*>& rows) {
  CMysql* mysql = data->getMysql();
  if (mysql != nullptr) mysql->select(sql.c_str(), rows, true, true);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Loading

int COrder2Demo::loadTradeData() {
  int total = getOffers();
  total += getAccounts();
  if (total > 0) total += getOpenTrades();
  if (total > 0) total += getClosedTrades();
  getWaitingOrders();
  getLastTicketNo();
  return total;
}

int COrder2Demo::getAccountInfo() {
  getAccounts();
  return 1;
}

int COrder2Demo::getOffers() {
  logDebug("Get Offers...");
  std::vector<CTblOffer*> offers;
  selectRows(m_pFxData, "SELECT * FROM `Offer`", offers);
  int taken = 0;
  for (CTblOffer* offer : offers) {
    m_pFxData->setLastOfferTimeA(offer->getTime());
    if (m_pConfigFile == nullptr || !m_pConfigFile->isDealInstrument(offer->getInstrument())) {
      offer->release();
      continue;
    }
    validOffer(offer);
    m_pFxData->updateOffer2(offer->getOfferID(), offer);
    if (m_pFxData->updateOffer(offer->getInstrument(), offer, true) == 0) {
      offer->release();
      continue;
    }
    ++taken;
  }
  if (taken > 0) m_pFxData->outTblsContent(CLogger::DEBUG, "offers", true);
  return taken;
}

int COrder2Demo::getAccounts() {
  logDebug("Get Accounts...");
  const std::string accountId = m_pFxData->getActiveAccountId();
  std::vector<CTblAccount*> rows;
  selectRows(m_pFxData,
             "SELECT * FROM `Account` WHERE `AccountID` = " + CTextEscape::sqlQuoted(accountId),
             rows);
  CTblAccount* account = nullptr;
  for (CTblAccount* row : rows) {
    if (account == nullptr) {
      account = row;
    } else {
      row->release();
    }
  }
  if (account == nullptr) {
    account = new CTblAccount();
    account->setAccountID(accountId.c_str());
    account->setBalance(10000.0);
    account->setHedging("Y");
    account->setCurrency("USD");
  }
  account->setLoginId(accountId.c_str());
  {
    // A reload must not come between a close's read and write of the balance.
    CSectionLock hold(m_csTicket);
    m_pFxData->updateAccount(account, true);
  }
  m_pFxData->outTblsContent(CLogger::DEBUG, "accounts", true);
  return 1;
}

int COrder2Demo::getOpenTrades() {
  logDebug("Get OpenTrades...");
  std::vector<CTblTrade*> rows;
  selectRows(m_pFxData,
             "SELECT * FROM `Trade` WHERE `AccountID` = " +
                 CTextEscape::sqlQuoted(m_pFxData->getActiveAccountId()) +
                 " AND (`CloseOrderID` = '' OR `CloseOrderID` IS NULL)",
             rows);
  for (CTblTrade* trade : rows) {
    m_pFxData->getTradeRows()->noteRead(*trade);
    trade->setStatusKbn(1);
    m_pFxData->updateOpenTrade(trade->getTradeID(), trade, true);
    trade->release();
  }
  if (!rows.empty()) m_pFxData->outTblsContent(CLogger::DEBUG, "trades", true);
  return static_cast<int>(rows.size());
}

int COrder2Demo::getClosedTrades() {
  logDebug("Get ClosedTrades...");
  const long weekStart = CDate::getWeekFirstDate(-1);
  std::vector<CTblTrade*> rows;
  selectRows(m_pFxData,
             "SELECT * FROM `Trade` WHERE `AccountID` = " +
                 CTextEscape::sqlQuoted(m_pFxData->getActiveAccountId()) + " AND `OpenTime` >= " +
                 CTextEscape::sqlQuoted(
                     CDate::getTimeString(weekStart, CDate::LOCAL, "%Y-%m-%d %H:%M:%S")) +
                 " AND `CloseOrderID` <> ''",
             rows);
  for (CTblTrade* trade : rows) {
    m_pFxData->getTradeRows()->noteRead(*trade);
    trade->setStatusKbn(1);
    m_pFxData->updateClosedTrade(trade->getTradeID(), trade, true);
    m_pFxData->updateLastClosedTrade(trade->getInstrument(), trade->getTradeID(), true);
    trade->release();
  }
  if (!rows.empty()) m_pFxData->outTblsContent(CLogger::DEBUG, "closed trades", true);
  return static_cast<int>(rows.size());
}

int COrder2Demo::getWaitingOrders() {
  logDebug("Get WaitingOrders...");
  const std::string accountId = m_pFxData->getActiveAccountId();
  const std::string account = CTextEscape::sqlQuoted(accountId);
  // An order whose trade row exists was filled, even when a kill came before its own row said
  // so.
  std::vector<CTblOrder*> rows;
  selectRows(m_pFxData,
             "SELECT * FROM `Order` WHERE `AccountID` = " + account +
                 " AND `TradeID` = '' AND NOT EXISTS (SELECT 1 FROM `Trade` WHERE "
                 "`Trade`.`AccountID` = " + account +
                 " AND `Trade`.`OpenOrderID` = `Order`.`OrderID`)",
             rows);
  int taken = 0;
  for (CTblOrder* order : rows) {
    // Without its text the row is not one that can wait (an older row): it is left alone. A
    // text changed since it was written could fill another order than the one placed.
    const bool readable = readWaitingOrderText(order);
    if (!readable && isWaitingOrderText(order->getReserve())) {
      logError("[loadTradeData] waiting order " + order->getOrderID() +
               " not loaded: its text is unreadable: " + order->getReserve());
    }
    if (!readable || m_pConfigFile == nullptr ||
        !m_pConfigFile->isDealInstrument(order->getInstrument())) {
      order->release();
      continue;
    }
    order->setLoginId(accountId.c_str());
    m_pFxData->updateOrder(order->getOrderID(), order, true);
    order->release();
    ++taken;
  }
  if (taken > 0) logInfo("[loadTradeData] waiting orders loaded: " + std::to_string(taken));
  return taken;
}

// ---------------------------------------------------------------------------------------------
// Reads from shared memory

long COrder2Demo::getServerTime(bool flag) {
  if (flag) return CDate::getNowTime();
  if (m_pFxShare == nullptr) return 0;
  return m_pFxShare->readServerTime(CFxShare::SHM_LOCK_WAIT);
}

CTblOffer* COrder2Demo::getOffer(std::string instrument) {
  if (m_pFxShare == nullptr) return nullptr;
  std::vector<CTblOffer*> offers;
  m_pFxShare->readOffers(offers, CFxShare::SHM_LOCK_WAIT);
  CTblOffer* found = nullptr;
  for (CTblOffer* offer : offers) {
    if (found == nullptr && offer->getInstrument() == instrument) {
      found = offer;
    } else {
      offer->release();
    }
  }
  return found;
}

int COrder2Demo::getPriceBarFromHost(std::string instrument, std::string period, CDate&,
                                     int count, std::vector<CTblPriceBar*>& bars) {
  if (m_pFxShare == nullptr) return 0;
  const int result =
      m_pFxShare->readPriceBars(instrument, period, count, bars, CFxShare::SHM_LOCK_TRY);
  char size[32];
  snprintf(size, sizeof(size), "%lu", static_cast<unsigned long>(bars.size()));
  const std::string first = bars.empty() ? "" : bars.front()->getStartDateString(CDate::LOCAL);
  const std::string last = bars.size() < 2 ? "" : bars.back()->getStartDateString(CDate::LOCAL);
  logDebug(std::string("[getPriceBarFromHost] ") + " GetCount:" + size + " outStartDate:" +
           first + " outEndDate:" + last);
  return result;
}

// ---------------------------------------------------------------------------------------------
// Event thread

void* COrder2Demo::tradeEventsProcess(void* arg) {
  COrder2Demo* self = static_cast<COrder2Demo*>(arg);
  if (self == nullptr) return nullptr;
  try {
    self->logDebug(std::string(kThreadPrefix) + "begin...");
    self->waitNextEvent();
    self->logDebug(std::string(kThreadPrefix) + "end.");
  } catch (...) {
    self->logError(std::string(kThreadPrefix) + "ended by an exception.");
  }
  return nullptr;
}

unsigned long COrder2Demo::waitNextEvent() {
  for (;;) {
    const unsigned long result =
        vwin::WaitForSingleObject(m_pFxData->getExitSignal(), kPassInterval);
    if (result == vwin::WAIT_OBJECT_0) return result;
    if (result == vwin::WAIT_TIMEOUT) onTableListener();
  }
}

int COrder2Demo::onTableListener() {
  onGetOffers();
  onGetOrders();
  return onGetOpenTrades();
}

int COrder2Demo::onGetOffers() {
  if (m_pFxShare == nullptr) return 0;
  std::vector<CTblOffer*> offers;
  m_pFxShare->readOffers(offers, CFxShare::SHM_LOCK_WAIT);
  const std::string accountId = m_pFxData->getActiveAccountId();
  std::vector<CTblOffer*> dealtOffers;
  for (CTblOffer* offer : offers) {
    if (m_pConfigFile == nullptr || !m_pConfigFile->isDealInstrument(offer->getInstrument())) {
      m_pFxData->setLastOfferTimeA(offer->getTime());
      offer->release();
      continue;
    }
    dealtOffers.push_back(offer);
  }
  watchOffers(dealtOffers);
  int dealt = 0;
  for (CTblOffer* offer : dealtOffers) {
    offer->setLoginId(accountId.c_str());
    m_pFxData->setLastOfferTimeA(offer->getTime());
    const std::string instrument = offer->getInstrument();
    validOffer(offer);
    if (m_pFxData->updateOffer(instrument, offer, true) == 0) {
      offer->release();
      continue;
    }
    char* name = strdup(instrument.c_str());
    if (name != nullptr) m_pFxData->addMsg(MQ_TYPE_OFFER_CHG, name);
    ++dealt;
  }
  return dealt;
}

void COrder2Demo::watchOffers(const std::vector<CTblOffer*>& dealt) {
  COfferWatch::Sight sight;
  sight.now = CDate::getNowTime();
  sight.weekOpened = weekOpenedAt(m_pConfigFile, sight.now);
  // Server time and offers: a feed that runs writes the one on every check of its broker,
  // quiet prices or not, and the other on every quote.
  char price[96];
  if (m_pFxShare != nullptr) {
    sight.writerRuns = m_pFxShare->offerWriterRuns();
    sight.written = std::to_string(m_pFxShare->readServerTime(CFxShare::SHM_LOCK_WAIT));
  }
  for (const CTblOffer* offer : dealt) {
    snprintf(price, sizeof(price), " %ld %.10g/%.10g", static_cast<long>(offer->getTime()),
             offer->getBid(), offer->getAsk());
    sight.written += " " + offer->getInstrument() + price;
    sight.lastQuote = std::max(sight.lastQuote, static_cast<long>(offer->getTime()));
  }
  const COfferWatch::Event event = m_offerWatch.observe(sight);
  if (m_pLogger == nullptr || event == COfferWatch::NONE) return;
  const std::string block = m_pFxShare != nullptr ? m_pFxShare->getOfferBlockName() : "";
  if (event == COfferWatch::MOVED) {
    m_pLogger->info("[Order2Demo] The live daemon writes the offer block [" + block +
                    "] again.");
  } else if (!sight.writerRuns) {
    m_pLogger->warn("[Order2Demo] No live daemon writes the offer block [" + block +
                    "] any more: its prices stand still until the daemon that writes it runs "
                    "again.");
  } else {
    m_pLogger->warn("[Order2Demo] The live daemon of the offer block [" + block +
                    "] has not written it for 5 minutes within market hours: is it still "
                    "connected to its broker?");
  }
}

int COrder2Demo::onGetOrders() {
  std::vector<CTblOrder*> orders;
  m_pFxData->getLivingOrders(orders);
  int filled = 0;
  for (CTblOrder* order : orders) {
    CTblTrade* trade = makeTrade(*order);
    if (trade == nullptr) {
      order->release();
      continue;
    }
    const std::string tradeId = trade->getTradeID();
    logDebug(trade->toString());
    {
      // A close by id may come as soon as the store holds the trade: its row must exist by
      // then, or the close updates nothing and the insert leaves the row open.
      CSectionLock hold(m_csTicket);
      setSums(trade);
      m_pFxData->updateOpenTrade(tradeId, trade, true);
      m_pFxData->getTradeRows()->insertRow(*trade);
      publish(MQ_TYPE_TRADE_NEW, trade);
    }
    m_pFxData->addMsg(MQ_TYPE_ADD_CONTEXT, new CTblTrade(*trade));
    if (m_pConfigFile != nullptr) {
      queueMail(*trade, m_pConfigFile->getEmailSmtpOpenTrade(), order->getOrderID());
    }
    trade->release();
    order->setTradeID(tradeId.c_str());
    // The row says filled too: a restart must not fill it again.
    const std::string filledSql = order->getUpdSql();
    m_pFxData->updateOrder(order->getOrderID(), order, true);
    execSql(filledSql);
    order->release();
    ++filled;
  }
  return filled;
}

bool COrder2Demo::passOneTrade(const std::string& tradeId) {
  // Read again under the lock: a stop moved or a close made since the pass began counts.
  CSectionLock hold(m_csTicket);
  CTblTrade* trade = m_pFxData->getOpenTradeById(tradeId, true);
  if (trade == nullptr) return false;
  const std::string instrument = trade->getInstrument();
  CTblOffer* offer = m_pFxData->getOffer(instrument, true, true);
  if (offer == nullptr) {
    logError("[onGetOpenTrades] " + instrument + " getOffer failed.");
    trade->release();
    return false;
  }
  // An offer without a price has nothing to value or close at.
  if (!offer->hasPrice()) {
    trade->release();
    offer->release();
    return false;
  }
  const bool changed = trade->updOnOffer(offer, nullptr, false, false) != 0;
  const bool reached = levelReached(*trade, CTblOffer::validPointSize(offer->getPointSize()));
  trade->setStatusKbn(reached ? 9 : 2);
  setSums(trade);
  if (reached) {
    if (removeOpenTrade(trade)) closeTrade(trade, offer, false);
  } else {
    m_pFxData->updateOpenTrade(tradeId, trade, true);
    if (changed) {
      char* id = strdup(tradeId.c_str());
      if (id != nullptr) m_pFxData->addMsg(MQ_TYPE_TRADE_CHG, id);
      publish(MQ_TYPE_TRADE_CHG, trade);
    }
  }
  trade->release();
  offer->release();
  return true;
}

int COrder2Demo::onGetOpenTrades() {
  std::vector<CTblTrade*> trades;
  m_pFxData->getOpenTrades("", trades, true, true);
  int revalued = 0;
  for (CTblTrade* trade : trades) {
    const std::string tradeId = trade->getTradeID();
    trade->release();
    if (passOneTrade(tradeId)) ++revalued;
  }
  updateAccount(false, 0);
  return revalued;
}
