// Trade-row writes kept across a database outage.
#include "core/store/trade_rows.h"

#include <cfloat>
#include <set>

#include "common/logger.h"
#include "common/win_event.h"
#include "core/records/tbl_trade.h"
#include "core/store/mysql.h"

const char CTradeRows::kNoCloseOrderId[] = "0";

void CTradeRows::fillCloseOrderId(CTblTrade* trade) {
  if (trade->getCloseOrderID().empty()) trade->setCloseOrderID(kNoCloseOrderId);
}

CTblTrade* CTradeRows::selectRow(CMysql* mysql, const CTblTrade& trade) {
  std::vector<CTblTrade*> rows;
  mysql->select(trade.getSelSql().c_str(), rows, true, true);
  CTblTrade* row = rows.empty() ? nullptr : rows.front();
  for (size_t i = 1; i < rows.size(); ++i) rows[i]->release();
  return row;
}

std::string CTradeRows::tradeKey(const CTblTrade& trade) {
  return trade.getTradeID() + "\n" + trade.getAccountID();
}

std::vector<std::string> CTradeRows::closingColumns(const CTblTrade& trade) {
  std::vector<std::string> columns = {"Close"};
  if (trade.getPL() != DBL_MAX) columns.push_back("PL");
  if (trade.getGrossPL() != DBL_MAX) columns.push_back("GrossPL");
  columns.push_back("CloseTime");
  columns.push_back("CloseOrderID");
  return columns;
}

CTradeRows::CTradeRows(CLogger* logger, CMysql* mysql)
    : m_pLogger(logger), m_pMysql(mysql), m_cs(true), m_nKept(0), m_nLastRetry(0) {}

CTradeRows::~CTradeRows() {
  for (Write& kept : m_kept) kept.trade->release();
}

int CTradeRows::insertRow(const CTblTrade& trade) { return write(trade, {}, true); }

int CTradeRows::writeRow(const CTblTrade& trade, const std::vector<std::string>& columns) {
  return write(trade, columns, false);
}

size_t CTradeRows::retry() {
  CSectionLock hold(m_cs);
  flushLocked();
  return keptTradesLocked();
}

size_t CTradeRows::retryDue() {
  if (m_nKept.load() == 0) return 0;
  const uint64_t now = vwin::GetTickCount();
  if (now - m_nLastRetry.load() < kRetryIntervalMs) return keptTrades();
  m_nLastRetry.store(now);
  return retry();
}

size_t CTradeRows::keptTrades() {
  CSectionLock hold(m_cs);
  return keptTradesLocked();
}

size_t CTradeRows::keptTradesLocked() const {
  std::set<std::string> trades;
  for (const Write& kept : m_kept) trades.insert(tradeKey(*kept.trade));
  return trades.size();
}

int CTradeRows::write(const CTblTrade& trade, const std::vector<std::string>& columns,
                      bool insert) {
  if (m_pMysql == nullptr) return WRITTEN;
  CSectionLock hold(m_cs);
  flushLocked();
  if (!m_kept.empty()) {
    // Behind writes still kept: written after them, never before.
    keepLocked(trade, columns, insert);
    return KEPT;
  }
  const int rc = run(trade, columns, insert, false);
  if (rc == KEPT) keepLocked(trade, columns, insert);
  return rc;
}

int CTradeRows::run(const CTblTrade& trade, const std::vector<std::string>& columns,
                    bool insert, bool asKept) {
  // The select and the write go together, so that two writers cannot both insert the row.
  m_pMysql->lockConn();
  int rc = 0;
  if (insert && !asKept) {
    rc = m_pMysql->exec(trade.getInsSql().c_str(), true, true);
  } else {
    CTblTrade* row = selectRow(m_pMysql, trade);
    const bool present = row != nullptr;
    if (row != nullptr) row->release();
    if (!present && CMysql::lastCallLostConnection()) {
      m_pMysql->unlockConn();
      return KEPT;
    }
    std::vector<std::string> listed = columns;
    std::string sql = !present ? trade.getInsSql()
                               : listed.empty() ? trade.getUpdSql() : trade.getUpdSql(listed);
    rc = m_pMysql->exec(sql.c_str(), true, true);
  }
  const bool lost = CMysql::lastCallLostConnection();
  m_pMysql->unlockConn();
  if (rc != -1) return WRITTEN;
  return lost ? KEPT : FAILED;
}

void CTradeRows::flushLocked() {
  if (m_kept.empty()) return;
  size_t done = 0;
  size_t written = 0;
  for (; done < m_kept.size(); ++done) {
    const Write& kept = m_kept[done];
    const int rc = run(*kept.trade, kept.columns, kept.insert, true);
    if (rc == KEPT) break;
    if (rc == WRITTEN) {
      ++written;
    } else if (m_pLogger != nullptr) {
      m_pLogger->error("[CTradeRows] the kept write of trade %s failed again and is dropped.",
                       kept.trade->getTradeID().c_str());
    }
  }
  for (size_t i = 0; i < done; ++i) m_kept[i].trade->release();
  m_kept.erase(m_kept.begin(), m_kept.begin() + static_cast<long>(done));
  m_nKept.store(m_kept.size());
  if (written > 0 && m_pLogger != nullptr) {
    m_pLogger->info("[CTradeRows] %zu kept trade-row writes written now that the database "
                    "answers; %zu still kept.",
                    written, m_kept.size());
  }
}

void CTradeRows::keepLocked(const CTblTrade& trade, const std::vector<std::string>& columns,
                            bool insert) {
  CTblTrade* copy = new CTblTrade(trade);
  // A copy carries no user id of its own.
  copy->setLoginId(trade.getLoginId().c_str());
  m_kept.push_back(Write{copy, columns, insert});
  m_nKept.store(m_kept.size());
  if (m_pLogger != nullptr) {
    m_pLogger->warn("[CTradeRows] the database is unreachable: the row of trade %s is kept and "
                    "written once it answers (%zu trades kept).",
                    trade.getTradeID().c_str(), keptTradesLocked());
  }
}
