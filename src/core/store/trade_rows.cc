// Trade-row writes kept across a database outage.
#include "core/store/trade_rows.h"

#include <cfloat>
#include <chrono>
#include <set>

#include "common/logger.h"
#include "core/records/tbl_trade.h"
#include "core/store/mysql.h"
#include "core/store/unwritten_trades.h"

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
    : m_pLogger(logger), m_pMysql(mysql), m_bStop(false) {}

CTradeRows::~CTradeRows() {
  {
    std::lock_guard<std::mutex> hold(m_mutex);
    m_bStop = true;
  }
  m_wake.notify_all();
  if (m_retryThread.joinable()) m_retryThread.join();
  for (Write& kept : m_kept) kept.trade->release();
}

int CTradeRows::insertRow(const CTblTrade& trade) { return write(trade, {}, true); }

int CTradeRows::writeRow(const CTblTrade& trade, const std::vector<std::string>& columns) {
  return write(trade, columns, false);
}

size_t CTradeRows::retry() {
  {
    std::lock_guard<std::mutex> running(m_runMutex);
    flushRunning();
  }
  return keptTrades();
}

size_t CTradeRows::keptTrades() {
  std::lock_guard<std::mutex> hold(m_mutex);
  return keptTradesLocked();
}

size_t CTradeRows::keptTradesLocked() const {
  std::set<std::string> trades;
  for (const Write& kept : m_kept) trades.insert(tradeKey(*kept.trade));
  return trades.size();
}

void CTradeRows::addKeptTrades(CUnwrittenTrades* unwritten) {
  std::lock_guard<std::mutex> hold(m_mutex);
  for (const Write& kept : m_kept) unwritten->add(*kept.trade, kept.noRow);
}

int CTradeRows::write(const CTblTrade& trade, const std::vector<std::string>& columns,
                      bool insert) {
  if (m_pMysql == nullptr) return WRITTEN;
  // Behind writes still kept the database is known to be away, or they go first: either way
  // this one is written after them, and the caller does not wait for it.
  {
    std::lock_guard<std::mutex> hold(m_mutex);
    if (!m_kept.empty()) {
      keepLocked(trade, columns, insert);
      return KEPT;
    }
  }
  std::lock_guard<std::mutex> running(m_runMutex);
  {
    // Another writer may have kept one while this waited.
    std::lock_guard<std::mutex> hold(m_mutex);
    if (!m_kept.empty()) {
      keepLocked(trade, columns, insert);
      return KEPT;
    }
  }
  bool noRow = insert;
  const int rc = run(trade, columns, insert, &noRow);
  if (rc == KEPT) {
    std::lock_guard<std::mutex> hold(m_mutex);
    keepLocked(trade, columns, noRow);
  }
  return rc;
}

int CTradeRows::run(const CTblTrade& trade, const std::vector<std::string>& columns,
                    bool plainInsert, bool* noRow) {
  // The select and the write go together, so that two writers cannot both insert the row.
  m_pMysql->lockConn();
  int rc = 0;
  if (plainInsert) {
    rc = m_pMysql->exec(trade.getInsSql().c_str(), true, true);
  } else {
    CTblTrade* row = selectRow(m_pMysql, trade);
    const bool present = row != nullptr;
    if (row != nullptr) row->release();
    if (!present && CMysql::lastCallLostConnection()) {
      m_pMysql->unlockConn();
      return KEPT;
    }
    *noRow = !present;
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

void CTradeRows::flushRunning() {
  size_t written = 0;
  size_t left = 0;
  for (;;) {
    // Only this holder of m_runMutex removes writes, so the front stays put while it runs.
    const CTblTrade* trade = nullptr;
    std::vector<std::string> columns;
    bool noRow = false;
    {
      std::lock_guard<std::mutex> hold(m_mutex);
      left = m_kept.size();
      if (m_kept.empty()) break;
      trade = m_kept.front().trade;
      columns = m_kept.front().columns;
      noRow = m_kept.front().noRow;
    }
    const int rc = run(*trade, columns, false, &noRow);
    if (rc == KEPT) break;
    if (rc == FAILED && m_pLogger != nullptr) {
      m_pLogger->error("[CTradeRows] the kept write of trade %s failed again and is dropped.",
                       trade->getTradeID().c_str());
    }
    if (rc == WRITTEN) ++written;
    std::lock_guard<std::mutex> hold(m_mutex);
    m_kept.front().trade->release();
    m_kept.erase(m_kept.begin());
  }
  if (written > 0 && m_pLogger != nullptr) {
    m_pLogger->info("[CTradeRows] %zu kept trade-row writes written now that the database "
                    "answers; %zu still kept.",
                    written, left);
  }
}

void CTradeRows::keepLocked(const CTblTrade& trade, const std::vector<std::string>& columns,
                            bool noRow) {
  CTblTrade* copy = new CTblTrade(trade);
  // A copy carries no user id of its own.
  copy->setLoginId(trade.getLoginId().c_str());
  m_kept.push_back(Write{copy, columns, noRow});
  if (!m_retryThread.joinable()) m_retryThread = std::thread(&CTradeRows::retryLoop, this);
  m_wake.notify_all();
  if (m_pLogger != nullptr) {
    m_pLogger->warn("[CTradeRows] the database is unreachable: the row of trade %s is kept and "
                    "written once it answers (%zu trades kept).",
                    trade.getTradeID().c_str(), keptTradesLocked());
  }
}

void CTradeRows::retryLoop() {
  std::unique_lock<std::mutex> hold(m_mutex);
  for (;;) {
    m_wake.wait(hold, [this] { return m_bStop || !m_kept.empty(); });
    // The pause runs from the end of the last attempt, so a slow failure is not retried at once.
    const bool stop = m_wake.wait_for(hold, std::chrono::milliseconds(kRetryIntervalMs),
                                      [this] { return m_bStop; });
    if (stop) return;
    if (m_kept.empty()) continue;
    hold.unlock();
    try {
      retryOnce();
    } catch (...) {
      if (m_pLogger != nullptr) m_pLogger->error("[CTradeRows] a retry of the kept writes failed.");
    }
    hold.lock();
  }
}

void CTradeRows::retryOnce() {
  if (!m_pMysql->answers()) return;
  std::lock_guard<std::mutex> running(m_runMutex);
  flushRunning();
}
