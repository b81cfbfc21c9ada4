// The Trade rows at start-up: an open trade of the broker is stored with what its row keeps, and
// the rows are brought in line with the broker's open and closed trades, so that a trade placed
// or closed while the daemon was down has its row, and its close, from the start.
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "common/critical_section.h"
#include "core/records/tbl_trade.h"
#include "core/records/text_escape.h"
#include "core/store/fx_data.h"
#include "core/store/mysql.h"
#include "core/store/trade_rows.h"

namespace {

// Numbers are written with six decimals: closer ones are the same.
bool differs(double a, double b) { return std::fabs(a - b) > 5e-7; }

}  // namespace

std::map<std::string, CTblTrade*>* CFxData::copyTradesWithLoginId(
    CCriticalSection& lock, std::map<std::string, CTblTrade*>& trades) {
  CSectionLock hold(lock);
  std::map<std::string, CTblTrade*>* copy = copy_container(trades);
  for (auto& entry : *copy) {
    if (entry.second != nullptr) entry.second->setLoginId(trades[entry.first]->getLoginId().c_str());
  }
  return copy;
}

CTblTrade* CFxData::openTradeWithRow(CTblTrade* broker) {
  if (m_pMysql == nullptr || broker == nullptr) return broker;
  CTblTrade* row = CTradeRows::selectRow(m_pMysql, *broker);
  if (row == nullptr) return broker;
  // A row of another trade under the same id is not this trade's: the reconciliation says so.
  if (!CTradeRows::sameTrade(*row, *broker)) {
    row->release();
    return broker;
  }
  row->setStatusKbn(1);
  // The broker's amount (after a partial close) and levels are the trade's now.
  if (broker->getAmount() != 0) row->setAmount(broker->getAmount());
  if (broker->getStop() != 0) row->setStop(broker->getStop());
  if (broker->getLimit() != 0) row->setLimit(broker->getLimit());
  if (row->getLoginId().empty()) row->setLoginId(broker->getLoginId().c_str());
  // The broker holds it open, whatever the row says.
  row->setCloseOrderID("");
  row->setCloseTime(0);
  broker->release();
  return row;
}

void CFxData::reconcileTradeRows(const std::string& accountId,
                                 const std::vector<CTblTrade*>& olderClosed) {
  if (m_pMysql == nullptr) return;
  int written = 0;  // open trades whose row was missing, closed or different
  int closed = 0;   // open rows closed from the broker's closed trades
  int added = 0;    // closed trades that had no row
  int left = 0;     // open rows of trades the broker answers neither open nor closed

  std::map<std::string, CTblTrade*>* open = copyTradesWithLoginId(m_csOpenTrades, m_mapOpenTrades);
  std::map<std::string, CTblTrade*>* done =
      copyTradesWithLoginId(m_csClosedTrades, m_mapClosedTrades);
  for (CTblTrade* trade : olderClosed) {
    if (trade == nullptr || done->count(trade->getTradeID()) != 0) continue;
    CTblTrade* copy = new CTblTrade(*trade);
    copy->setLoginId(trade->getLoginId().c_str());
    (*done)[trade->getTradeID()] = copy;
  }

  for (auto& entry : *open) {
    CTblTrade* trade = entry.second;
    if (trade == nullptr) continue;
    CTblTrade* row = CTradeRows::selectRow(m_pMysql, *trade);
    if (row != nullptr && !CTradeRows::sameTrade(*row, *trade)) {
      CTradeRows::logOtherTrade(m_pLogger, *row, *trade);
      row->release();
      continue;
    }
    if (row != nullptr) m_tradeRows.noteRead(*row);
    const bool reopen = row != nullptr && !row->getCloseOrderID().empty();
    if (row == nullptr || reopen || differs(row->getAmount(), trade->getAmount()) ||
        differs(row->getStop(), trade->getStop()) || differs(row->getLimit(), trade->getLimit())) {
      m_tradeRows.writeRow(*trade, {});
      // The whole-row update never empties an id the row holds.
      if (reopen) {
        const std::string sql = "UPDATE `Trade` SET `CloseOrderID`='' WHERE `TradeID`=" +
                                CTextEscape::sqlQuoted(trade->getTradeID()) + " AND `AccountID`=" +
                                CTextEscape::sqlQuoted(trade->getAccountID());
        m_writeQueue.addStatement(sql);
      }
      ++written;
    }
    if (row != nullptr) row->release();
  }

  std::vector<CTblTrade*> openRows;
  const std::string sql = "SELECT * FROM `Trade` WHERE `AccountID`=" +
                          CTextEscape::sqlQuoted(accountId) + " AND `CloseOrderID`=''";
  m_pMysql->select(sql.c_str(), openRows, true, true);
  for (CTblTrade* row : openRows) {
    const std::string id = row->getTradeID();
    if (open->count(id) == 0) {
      auto found = done->find(id);
      if (found != done->end() && found->second != nullptr &&
          !CTradeRows::sameTrade(*row, *found->second)) {
        CTradeRows::logOtherTrade(m_pLogger, *row, *found->second);
      } else if (found != done->end() && found->second != nullptr) {
        CTblTrade* trade = found->second;
        CTradeRows::fillCloseOrderId(trade);
        m_tradeRows.writeRow(*trade, CTradeRows::closingColumns(*trade));
        ++closed;
      } else {
        ++left;
      }
    }
    row->release();
  }

  for (auto& entry : *done) {
    CTblTrade* trade = entry.second;
    if (trade == nullptr) continue;
    CTblTrade* row = CTradeRows::selectRow(m_pMysql, *trade);
    if (row != nullptr) {
      if (CTradeRows::sameTrade(*row, *trade)) m_tradeRows.noteRead(*row);
      row->release();
      continue;
    }
    CTradeRows::fillCloseOrderId(trade);
    m_tradeRows.writeRow(*trade, CTradeRows::closingColumns(*trade));
    ++added;
  }

  clear_container(*open);
  delete open;
  clear_container(*done);
  delete done;
  if (m_pLogger != nullptr) {
    m_pLogger->info("Trade rows reconciled with the broker: %d open trades written, %d rows "
                    "closed, %d closed trades added, %d open rows the broker does not answer.",
                    written, closed, added, left);
  }
}
