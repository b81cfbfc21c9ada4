// Trade-row writes through the store's write queue.
#include "core/store/trade_rows.h"

#include <cfloat>

#include "common/date.h"
#include "common/logger.h"
#include "core/records/tbl_trade.h"
#include "core/store/job_bytes.h"
#include "core/store/known_rows.h"
#include "core/store/mysql.h"
#include "core/store/unwritten_trades.h"

namespace {

// One write of a trade's row. A plain insert is tried once as such; a rerun (after a lost
// connection, or replayed) may find the row its earlier run wrote, so it updates or inserts.
class RowJob : public CWriteQueue::Job {
 public:
  RowJob(const CTblTrade& trade, const std::vector<std::string>& columns, bool insert,
         CKnownRows* known)
      : m_trade(new CTblTrade(trade)),
        m_columns(columns),
        m_insert(insert),
        m_noRow(insert),
        m_known(known) {
    // A copy carries no user id of its own.
    m_trade->setLoginId(trade.getLoginId().c_str());
    m_known->queued(*m_trade);
  }
  // A write kept from an earlier run, which may have reached the table: never a plain insert.
  RowJob(CTblTrade* taken, const std::vector<std::string>& columns, bool noRow)
      : m_trade(taken), m_columns(columns), m_insert(false), m_noRow(noRow) {}
  ~RowJob() override {
    // A write that never reached the table is no longer queued either.
    if (m_known != nullptr && !m_written) m_known->ended(*m_trade, false, false, m_columns);
    m_trade->release();
  }

  int run(CMysql* mysql, CLogger* logger) override {
    if (rerun) m_insert = false;
    // The select and the write go together, so that two writers cannot both insert the row.
    mysql->lockConn();
    const int rc = runLocked(mysql, logger);
    mysql->unlockConn();
    // Noted here, outside the queue's lock.
    m_written = rc == CWriteQueue::WRITTEN;
    if (m_written && m_known != nullptr) m_known->ended(*m_trade, true, m_inserted, m_columns);
    return rc;
  }
  std::string what() const override { return "the row of trade " + m_trade->getTradeID(); }
  const CTblTrade* trade() const override { return m_trade; }
  void noteTrade(CUnwrittenTrades* unwritten) const override {
    unwritten->add(*m_trade, m_noRow);
  }
  std::string bytes() const override {
    CJobBytesWriter out(JobKind::kTradeRow);
    out.putTrade(*m_trade);
    out.putTexts(m_columns);
    out.putByte(m_noRow ? 1 : 0);
    return out.bytes();
  }

 private:
  int runLocked(CMysql* mysql, CLogger* logger) {
    std::string sql;
    m_inserted = m_insert;
    if (m_insert) {
      sql = m_trade->getInsSql();
    } else {
      CTblTrade* row = CTradeRows::selectRow(mysql, *m_trade);
      const int selected = CWriteQueue::lastCallResult();
      if (row == nullptr && CWriteQueue::runsAgain(selected)) return selected;
      if (row != nullptr && !CTradeRows::sameTrade(*row, *m_trade)) {
        CTradeRows::logOtherTrade(logger, *row, *m_trade);
        row->release();
        return CWriteQueue::DROPPED;
      }
      m_noRow = row == nullptr;
      m_inserted = m_noRow;
      if (row != nullptr) row->release();
      sql = m_noRow ? m_trade->getInsSql()
                    : m_columns.empty() ? m_trade->getUpdSql() : m_trade->getUpdSql(m_columns);
    }
    mysql->exec(sql.c_str(), true, true);
    return CWriteQueue::lastCallResult();
  }

  CTblTrade* m_trade;  // a copy, owned
  std::vector<std::string> m_columns;
  bool m_insert;  // the next attempt is a plain insert
  bool m_noRow;   // the trade had no row when the write was made
  // Where the write's end is noted, not owned; null for a write kept from an earlier run.
  CKnownRows* m_known = nullptr;
  bool m_written = false;   // an attempt reached the table, and that was noted
  bool m_inserted = false;  // the last attempt inserted the whole row
};

std::string describe(const CTblTrade& trade) {
  return trade.getInstrument() + " " + trade.getBS() + " opened " +
         (trade.getOpenTime() != 0 ? CDate::getTimeString(trade.getOpenTime(), CDate::LOCAL, "")
                                   : std::string("at an unknown time"));
}

}  // namespace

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

bool CTradeRows::sameTrade(const CTblTrade& row, const CTblTrade& trade) {
  auto differs = [](const std::string& a, const std::string& b) {
    return !a.empty() && !b.empty() && a != b;
  };
  if (differs(row.getInstrument(), trade.getInstrument())) return false;
  if (differs(row.getBS(), trade.getBS())) return false;
  return row.getOpenTime() == 0 || trade.getOpenTime() == 0 ||
         row.getOpenTime() == trade.getOpenTime();
}

void CTradeRows::logOtherTrade(CLogger* logger, const CTblTrade& row, const CTblTrade& trade) {
  if (logger == nullptr) return;
  logger->error("[CTradeRows] trade %s of account %s is not written over its row, which holds "
                "another trade: the row's %s, the broker's %s.",
                trade.getTradeID().c_str(), trade.getAccountID().c_str(), describe(row).c_str(),
                describe(trade).c_str());
}

CTradeRows::CTradeRows(CWriteQueue* queue, CKnownRows* known)
    : m_pQueue(queue), m_pKnown(known) {}

CWriteQueue::Job* CTradeRows::jobFromBytes(CJobBytesReader* in) {
  CTblTrade* trade = in->getTrade();
  const std::vector<std::string> columns = in->getTexts();
  const bool noRow = in->getByte() != 0;
  return new RowJob(trade, columns, noRow);
}

void CTradeRows::insertRow(const CTblTrade& trade, CWriteQueue::Tally* tally) {
  m_pQueue->push(new RowJob(trade, {}, true, m_pKnown), tally);
}

void CTradeRows::writeRow(const CTblTrade& trade, const std::vector<std::string>& columns,
                          CWriteQueue::Tally* tally) {
  m_pQueue->push(new RowJob(trade, columns, false, m_pKnown), tally);
}

bool CTradeRows::saveRow(const CTblTrade& trade, const std::vector<std::string>& columns,
                         CWriteQueue::Tally* tally) {
  if (m_pKnown->holds(trade, columns)) return false;
  writeRow(trade, columns, tally);
  return true;
}

void CTradeRows::noteRead(const CTblTrade& row) { m_pKnown->read(row); }

size_t CTradeRows::retry() {
  m_pQueue->settle();
  return keptTrades();
}

size_t CTradeRows::keptTrades() { return m_pQueue->queuedTrades(); }

void CTradeRows::addKeptTrades(CUnwrittenTrades* unwritten) {
  m_pQueue->noteQueuedTrades(unwritten);
}
