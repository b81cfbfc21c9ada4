// The store's own database traffic: loads of price bars, title sets and support/resistance
// levels, and the saves of accounts, offers, trades and strategy contexts. Values reach the
// statements only through the records' SQL escaper; container locks are never held while the
// database is written.
#include <cfloat>
#include <string>
#include <vector>

#include "common/critical_section.h"
#include "common/date.h"
#include "common/ext_fun.h"
#include "core/records/tbl_account.h"
#include "core/records/tbl_offer.h"
#include "core/records/tbl_point.h"
#include "core/records/tbl_price_bar.h"
#include "core/records/tbl_trade.h"
#include "core/records/tbl_ts_context.h"
#include "core/records/tbl_ts_context_title.h"
#include "core/records/text_escape.h"
#include "core/store/fx_data.h"
#include "core/store/mysql.h"
#include "core/store/unwritten_trades.h"

namespace {

std::string quoted(const std::string& text) { return CTextEscape::sqlQuoted(text); }

// The first record of a result (the others deleted), or null when the query found nothing.
template <class T>
T* firstOf(int count, std::vector<T*>& list) {
  T* first = nullptr;
  for (T* record : list) {
    if (first == nullptr && count >= 1) {
      first = record;
    } else {
      delete record;
    }
  }
  list.clear();
  return first;
}

template <class T>
void deleteAll(std::vector<T*>& list) {
  for (T* record : list) delete record;
  list.clear();
}

// Writes one record by select-then-update-or-insert with the connection held across the pair,
// so that two savers cannot both insert it. True when the write failed.
template <class T>
bool writeFailed(CMysql* mysql, const T& record) {
  mysql->lockConn();
  int rc = mysql->SelForInsUpd(record, true, true);
  mysql->unlockConn();
  return rc == -1;
}

// Counts a trade-row write refused by the database (a lost one is kept and counted apart),
// noting its trade by whether the row is there.
void countRowWrite(int rc, CMysql* mysql, const CTblTrade& trade, int* failed,
                   CUnwrittenTrades* unwritten) {
  if (rc != CTradeRows::FAILED) return;
  ++*failed;
  CTblTrade* row = CTradeRows::selectRow(mysql, trade);
  unwritten->add(trade, row == nullptr);
  if (row != nullptr) row->release();
}

}  // namespace

CTblPriceBar* CFxData::getBackPriceBarFromDB(std::string symbol, std::string period) {
  if (m_pMysql == nullptr) return nullptr;
  std::string sql = "SELECT * FROM `PriceBar` WHERE `Symbol`=" + quoted(symbol) +
                    " AND `Period`=" + quoted(period) + " ORDER BY `StartDate` DESC LIMIT 0,1";
  std::vector<CTblPriceBar*> list;
  int count = m_pMysql->select(sql.c_str(), list, true, true);
  return firstOf(count, list);
}

int CFxData::getPriceBarFromDB(std::string symbol, std::string period, time_t from, time_t to,
                               std::vector<CTblPriceBar*>& bars) {
  if (m_pMysql == nullptr) return static_cast<int>(bars.size());
  std::string sql = "SELECT * FROM `PriceBar` WHERE `Symbol`=" + quoted(symbol) +
                    " AND `Period`=" + quoted(period) + " AND `StartDate`>" +
                    quoted(CDate::getTimeString(from, CDate::UTC, "")) + " AND `StartDate`<=" +
                    quoted(CDate::getTimeString(to, CDate::UTC, "")) + " ORDER BY `StartDate` ASC";
  m_pMysql->select(sql.c_str(), bars, true, true);
  return static_cast<int>(bars.size());
}

std::string CFxData::getTsContextTitleFromDB(int titleSeq) {
  if (m_pMysql == nullptr) return std::string();
  std::string sql = "SELECT * FROM `TsContextTitle` WHERE `TitleSeq`=" + CExtFun::intToStr(titleSeq);
  std::vector<CTblTsContextTitle*> list;
  CTblTsContextTitle* title = firstOf(m_pMysql->select(sql.c_str(), list, true, true), list);
  if (title == nullptr) return std::string();
  std::string titles = title->getTitles();
  delete title;
  return titles;
}

CTblPoint* CFxData::getBackPointFromDB(std::string symbol, CTblPoint::PointSrcKbn kind) {
  if (m_pMysql == nullptr) return nullptr;
  std::string sql = "SELECT * FROM `RsPoint` WHERE `Symbol`=" + quoted(symbol) +
                    " AND `SrcKbn`=" + CExtFun::intToStr(static_cast<int>(kind)) +
                    " ORDER BY `Time` DESC LIMIT 0,1";
  std::vector<CTblPoint*> list;
  int count = m_pMysql->select(sql.c_str(), list, true, true);
  return firstOf(count, list);
}

CTblPoint* CFxData::getPoint(std::string instrument, std::string formula,
                             CTblPoint::PointSrcKbn kind) {
  if (instrument.empty()) return nullptr;
  if (formula.empty()) return getBackPointFromDB(instrument, kind);

  // By position: a symbol of seven characters, the operator, the second symbol.
  std::string first = formula.substr(0, 7);
  std::string op = formula.size() >= 8 ? formula.substr(7, 1) : std::string();
  std::string second = formula.size() >= 9 ? formula.substr(8) : std::string();
  if (second.empty()) return nullptr;

  CTblPoint* a = getBackPointFromDB(first, kind);
  CTblPoint* b = getBackPointFromDB(second, kind);
  CTblPoint* result = nullptr;
  if (a != nullptr && b != nullptr) {
    if (op == "*") {
      result = (*a) * (*b);
    } else if (op == "/") {
      result = (*a) / (*b);
    }
    if (result != nullptr) result->setInstrument(instrument.c_str());
  }
  delete a;
  delete b;
  return result;
}

std::string CFxData::loginIdOf(const CTblTrade& trade) {
  std::string login = trade.getLoginId();
  if (!login.empty()) return login;
  const std::string id = trade.getTradeID();
  {
    CSectionLock hold(m_csOpenTrades);
    auto it = m_mapOpenTrades.find(id);
    if (it != m_mapOpenTrades.end() && it->second != nullptr) login = it->second->getLoginId();
  }
  if (!login.empty()) return login;
  CSectionLock hold(m_csClosedTrades);
  auto it = m_mapClosedTrades.find(id);
  if (it != m_mapClosedTrades.end() && it->second != nullptr) login = it->second->getLoginId();
  return login;
}

int CFxData::saveTsContext(CTblTrade* trade, bool copy) {
  int failed = 0;
  return saveTsContext(trade, copy, &failed);
}

int CFxData::saveTsContext(CTblTrade* trade, bool copy, int* failed) {
  if (trade == nullptr) return 0;
  const std::string orderId = trade->getOpenOrderID();
  TsContextList* contexts = nullptr;
  if (!orderId.empty()) {
    if (copy) {
      CSectionLock hold(m_csTsContexts);
      auto it = m_mapTsContexts.find(orderId);
      if (it != m_mapTsContexts.end() && it->second != nullptr) {
        contexts = copy_container(*it->second);
      }
    } else {
      auto it = m_mapTsContexts.find(orderId);
      if (it != m_mapTsContexts.end()) contexts = it->second;
    }
  }
  const int count = contexts != nullptr ? static_cast<int>(contexts->size()) : 0;

  if (count > 0 && m_pMysql != nullptr) {
    const std::string login = loginIdOf(*trade);
    const std::string tradeId = trade->getTradeID();
    const std::string accountId = trade->getAccountID();
    CTblTsContextTitle title;
    for (CTblTsContext* context : *contexts) {
      if (context == nullptr) continue;
      _indicator& indicator = context->getIndicator();
      title.setTitle2Md5(indicator.Title);

      // Find the title set by its digest, inserting it first when it is new.
      int titleSeq = 0;
      m_pMysql->lockConn();
      std::vector<CTblTsContextTitle*> found;
      int n = m_pMysql->select(title.getSelSql().c_str(), found, true, true);
      if (n < 1 || found.empty()) {
        deleteAll(found);
        title.setTitles(indicator.Title.c_str());
        title.setLoginId(login.c_str());
        if (m_pMysql->exec(title.getInsSql().c_str(), true, true) == -1) ++*failed;
        n = m_pMysql->select(title.getSelSql().c_str(), found, true, true);
      }
      m_pMysql->unlockConn();
      if (n >= 1 && !found.empty()) titleSeq = found.front()->getTitleSeq();
      deleteAll(found);

      context->setOrderID(orderId.c_str());
      indicator.TitleSeq = titleSeq;
      context->setTradeID(tradeId.c_str());
      context->setAccountID(accountId.c_str());
      context->setLoginId(login.c_str());
      if (writeFailed(m_pMysql, *context)) ++*failed;
    }
  }

  if (copy && contexts != nullptr) {
    for (CTblTsContext* context : *contexts) {
      if (context != nullptr) context->release();
    }
    delete contexts;
  }
  if (m_pLogger != nullptr) {
    m_pLogger->debug("CFxData::saveTsContext  OpenOrderID:%s  count:%d", orderId.c_str(), count);
  }
  return count;
}

int CFxData::saveToDb(bool offers, bool copy, CUnwrittenTrades* unwritten) {
  CUnwrittenTrades trades;
  if (unwritten == nullptr) unwritten = &trades;
  if (m_pMysql == nullptr) return 0;
  int failed = 0;

  // Writes lost with the connection earlier go first, so that nothing older overwrites these.
  m_tradeRows.retry();

  // Accounts.
  std::vector<CTblAccount*>* accounts = &m_vecAccounts;
  if (copy) {
    CSectionLock hold(m_csAccounts);
    accounts = copy_container(m_vecAccounts);
  }
  for (CTblAccount* account : *accounts) {
    if (account != nullptr && writeFailed(m_pMysql, *account)) ++failed;
  }
  if (copy) {
    for (CTblAccount* account : *accounts) delete account;
    delete accounts;
  }

  // Offers, in key order.
  if (offers) {
    std::map<std::string, CTblOffer*>* stored = &m_mapOffers;
    if (copy) {
      CSectionLock hold(m_csOffers);
      stored = copy_container(m_mapOffers);
    }
    for (auto& entry : *stored) {
      if (entry.second != nullptr && writeFailed(m_pMysql, *entry.second)) ++failed;
    }
    if (copy) {
      clear_container(*stored);
      delete stored;
    }
  }

  // Open trades in trade-id order, each followed by its strategy contexts.
  std::map<std::string, CTblTrade*>* open = &m_mapOpenTrades;
  if (copy) open = copyTradesWithLoginId(m_csOpenTrades, m_mapOpenTrades);
  for (auto& entry : *open) {
    if (entry.second == nullptr) continue;
    countRowWrite(m_tradeRows.writeRow(*entry.second, {}), m_pMysql, *entry.second, &failed,
                  unwritten);
    saveTsContext(entry.second, copy, &failed);
  }
  if (copy) {
    clear_container(*open);
    delete open;
  }

  // Closed trades: the closing columns, or the whole row when the database has none.
  std::map<std::string, CTblTrade*>* closed = &m_mapClosedTrades;
  if (copy) closed = copyTradesWithLoginId(m_csClosedTrades, m_mapClosedTrades);
  for (auto& entry : *closed) {
    CTblTrade* trade = entry.second;
    if (trade == nullptr) continue;
    CTradeRows::fillCloseOrderId(trade);
    countRowWrite(m_tradeRows.writeRow(*trade, CTradeRows::closingColumns(*trade)), m_pMysql, *trade,
                  &failed, unwritten);
  }
  if (copy) {
    clear_container(*closed);
    delete closed;
  }

  failed += static_cast<int>(m_tradeRows.keptTrades());
  m_tradeRows.addKeptTrades(unwritten);
  if (failed > 0 && m_pLogger != nullptr) {
    m_pLogger->error("CFxData::saveToDb  failed writes:%d", failed);
  }
  return failed;
}
