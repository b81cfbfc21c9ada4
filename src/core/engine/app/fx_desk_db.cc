// CFxDesk's database load before a run and save after it.
#include <string>
#include <vector>

#include "common/config_file.h"
#include "common/logger.h"
#include "core/engine/app/fx_desk.h"
#include "core/engine/trade_impl.h"
#include "core/records/tbl_account.h"
#include "core/records/tbl_impl_plan.h"
#include "core/records/tbl_price_bar.h"
#include "core/records/tbl_trade.h"
#include "core/records/tbl_ts_context.h"
#include "core/records/text_escape.h"
#include "core/store/fx_data.h"
#include "core/store/mysql.h"
#include "core/store/unwritten_trades.h"
#include "core/store/write_journal.h"

namespace {

// Length of the symbol at the front of a price-bar history key ("EUR/USD").
const size_t kSymbolLength = 7;

std::string quoted(const std::string& text) { return CTextEscape::sqlQuoted(text); }

// Releases every record of the list and empties it.
template <class T>
void releaseAll(std::vector<T*>& list) {
  for (T* record : list) record->release();
  list.clear();
}

}  // namespace

void CFxDesk::loadDataFromDb() {
  const std::string accountId = m_pTradeImpl->getAccountId();
  std::string loginId = m_pConfigFile->getLoginID();
  if (loginId.empty()) loginId = accountId;

  for (const auto& entry : m_pConfigFile->m_mapImplParam) {
    const std::string& symbol = entry.first;

    std::vector<CTblTrade*> trades;
    const std::string tradeSql =
        "SELECT * FROM `Trade` WHERE `Symbol`=" + quoted(symbol) + " AND `AccountID`=" +
        quoted(accountId) + " AND `CloseOrderID`<>'' ORDER BY `OpenTime` DESC LIMIT 1";
    m_pMysql->select(tradeSql.c_str(), trades, true, true);
    if (!trades.empty()) {
      CTblTrade* trade = trades.front();
      if (m_pFxData->getLastTradeId(symbol, true).empty()) {
        m_pFxData->getTradeRows()->noteRead(*trade);
        trade->setLoginId(m_pFxData->getActiveAccountId().c_str());
        m_pFxData->updateClosedTrade(trade->getTradeID(), trade, true);
        m_pFxData->updateLastClosedTrade(symbol, trade->getTradeID(), true);
      }
      releaseAll(trades);
    }

    CTblImplPlan plan;
    plan.setAccountID(accountId.c_str());
    plan.setInstrument(symbol.c_str());
    plan.setLoginId(loginId.c_str());
    std::vector<CTblImplPlan*> plans;
    int found = m_pMysql->select(plan.getSelSql().c_str(), plans, true, true);
    releaseAll(plans);
    if (found < 1) m_pMysql->exec(plan.getInsSql().c_str(), true, true);
  }

  std::vector<CTblTsContext*> contexts;
  const std::string openSql =
      "SELECT c.* FROM `TsContext` c INNER JOIN `Trade` t ON c.`AccountID`=t.`AccountID` AND "
      "c.`TradeID`=t.`TradeID` WHERE t.`AccountID`=" + quoted(accountId) +
      " AND t.`CloseOrderID`='' AND c.`AccountID`=" + quoted(accountId) +
      " ORDER BY c.`OrderID`, c.`Class`";
  m_pMysql->select(openSql.c_str(), contexts, true, true);
  const std::string closedSql =
      "SELECT c.* FROM `TsContext` c INNER JOIN (SELECT `AccountID`, `TradeID` FROM `Trade` "
      "WHERE `AccountID`=" + quoted(accountId) + " AND `CloseOrderID`<>'' ORDER BY `OpenTime` "
      "DESC LIMIT 1) t ON c.`AccountID`=t.`AccountID` AND c.`TradeID`=t.`TradeID` "
      "ORDER BY c.`OrderID`, c.`Class`";
  m_pMysql->select(closedSql.c_str(), contexts, true, true);

  // Consecutive contexts of one order form one run; the store takes each run.
  std::vector<CTblTsContext*> run;
  std::string runOrder;
  for (CTblTsContext* context : contexts) {
    if (!run.empty() && context->getOrderID() != runOrder) {
      m_pFxData->addTsContextList(runOrder, run, true);
      run.clear();
    }
    _indicator& indicator = context->getIndicator();
    indicator.Title = m_pFxData->getTsContextTitleFromDB(indicator.TitleSeq);
    context->alignSignalTitle();
    runOrder = context->getOrderID();
    run.push_back(context);
  }
  if (!run.empty()) m_pFxData->addTsContextList(runOrder, run, true);
}

void CFxDesk::accountSel2Ins() {
  std::vector<CTblAccount*> accounts;
  m_pFxData->getAccounts(accounts, false, true);
  for (CTblAccount* account : accounts) {
    std::vector<CTblAccount*> rows;
    m_pMysql->select(account->getSelSql().c_str(), rows, false, true);
    const bool held = !rows.empty();
    releaseAll(rows);
    if (!held) m_pMysql->exec(account->getInsSql().c_str(), false, true);
  }
}

int CFxDesk::saveDataToDb(CWriteQueue::Clock::time_point deadline) {
  CUnwrittenTrades unwritten;
  CWriteQueue::Tally tally(&unwritten);
  // Queued behind what the run left, all written by the store's writer: the stop waits for a
  // silent host once, not once per record.
  m_pFxData->queueSave(m_pConfigFile->shmOfferIsWritable(), false, &tally);
  if (m_pConfigFile->getOptionPriceBarSource() == "dh") savePriceBarsToDb(&tally);
  CWriteQueue* queue = m_pFxData->getWriteQueue();
  const int failed = m_pFxData->finishSave(&tally, deadline);
  const bool journalled = queue->journal() != nullptr && queue->journal()->isOpen();
  if (tally.late || (tally.queued > 0 && journalled)) {
    // The writer may sit in a call or a connection attempt on a hung host for a minute: it is
    // left there, what it has not written being in the journal.
    queue->abandon();
    m_bWriterLeft = true;
  }
  if (failed > 0) {
    std::string kept;
    // Counted as the next start counts them: every write the journal holds, those queued
    // before the save included.
    const size_t held = journalled ? queue->journalled() : 0;
    if (held > 0) {
      kept = " " + std::to_string(held) + " writes stay in the journal " +
             queue->journal()->path() + " and will be written at the next start.";
    }
    // The terminal's failure line shows this text, the unwritten trades included.
    m_pLogger->error("the final save to the database failed: %d writes failed; the store's dump "
                     "follows. %s.%s",
                     failed, unwritten.describe().c_str(), kept.c_str());
    m_pFxData->outFxData(true, CLogger::WARN);
  }
  return failed;
}

void CFxDesk::savePriceBarsToDb(CWriteQueue::Tally* tally) {

  std::vector<std::string> keys;
  m_pFxData->getPriceBarKeys(keys, true);
  for (const std::string& key : keys) {
    if (key.size() < kSymbolLength) {
      m_pLogger->warn("[CFxDesk::saveDataToDb] Price-bar history [%s] has no full symbol; "
                      "not saved.", key.c_str());
      continue;
    }
    const std::string symbol = key.substr(0, kSymbolLength);
    const std::string period = key.substr(kSymbolLength);

    // The delete and the inserts go together, so a failed insert leaves the stored rows; only
    // rows from the history's oldest bar on are replaced, so older stored history is kept.
    std::vector<std::string> texts;
    m_pFxData->lockPriceBars();
    std::vector<CTblPriceBar*>* bars = m_pFxData->getPriceBar(symbol, period, false);
    if (bars != nullptr && !bars->empty()) {
      const CTblPriceBar& oldest = *bars->front();
      texts.push_back("DELETE FROM `PriceBar` WHERE `Symbol`=" + quoted(symbol) +
                      " AND `Period`=" + quoted(period) + " AND `StartDate`>=" +
                      quoted(oldest.getStartDateString(CDate::UTC)));
      for (CTblPriceBar* bar : *bars) texts.push_back(bar->getInsSql());
    }
    m_pFxData->unlockPriceBars();
    m_pFxData->getWriteQueue()->addTransaction(texts, tally);
  }
}
