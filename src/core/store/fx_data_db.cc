// The store's own database traffic: loads of price bars, title sets and support/resistance
// levels, and the saves of accounts, offers, trades and strategy contexts, queued on the store's
// write queue. Values reach the statements only through the records' SQL escaper; container locks
// are never held while the database is written.
#include <cfloat>
#include <memory>
#include <string>
#include <utility>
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
#include "core/store/job_bytes.h"
#include "core/store/mysql.h"
#include "core/store/unwritten_trades.h"

namespace {

// Every string value placed in the statements of this file goes through the records' SQL escaper
// by way of this helper.
std::string quoted(const std::string& text) { return CTextEscape::sqlQuoted(text); }

// The first record of a result (the others deleted), or null when the query found nothing.
template <class T>
T* firstOf(int count, std::vector<T*>& list) {
  // The caller owns the record returned. A count of 0 or less deletes every record and returns
  // null. For example, a count of 3 with three records keeps the first and deletes the other two.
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

// Deletes each record and empties the vector, so the same vector can take the next select.
template <class T>
void deleteAll(std::vector<T*>& list) {
  for (T* record : list) delete record;
  list.clear();
}

// The strategy contexts of one trade with their title sets: each title set is found by its
// digest, inserted first when it is new, and its number goes into the context's row.
class ContextsJob : public CWriteQueue::Job {
 public:
  // Takes the contexts, which carry their order, trade, account and user ids.
  explicit ContextsJob(std::vector<CTblTsContext*> contexts) : m_contexts(std::move(contexts)) {}
  // Releases every context the job still holds, written or not, because the job owns a reference
  // to each of them.
  ~ContextsJob() override {
    for (CTblTsContext* context : m_contexts) context->release();
  }

  // Each context gets its title-set number first and its row second. A result that runsAgain
  // returns at once with m_written still on that context, so the next run repeats both steps for
  // it. A refusal is only remembered: the loop goes on with the remaining contexts and reports
  // REFUSED at the end.
  int run(CMysql* mysql, CLogger*) override {
    bool refused = false;
    // Those written before a lost connection or a passing refusal are not written again.
    for (; m_written < m_contexts.size(); ++m_written) {
      CTblTsContext* context = m_contexts[m_written];
      int titleSeq = 0;
      const int rc = findTitle(mysql, context, &titleSeq);
      if (CWriteQueue::runsAgain(rc)) return rc;
      refused = refused || rc == CWriteQueue::REFUSED;
      // The number stays 0 when no title row was found, for example after a refused insert, and
      // the row is still written with 0.
      context->getIndicator().TitleSeq = titleSeq;
      const int written = CWriteQueue::writeRecord(mysql, context->getSelSql(),
                                                   context->getUpdSql(), context->getInsSql());
      if (CWriteQueue::runsAgain(written)) return written;
      refused = refused || written == CWriteQueue::REFUSED;
    }
    return refused ? CWriteQueue::REFUSED : CWriteQueue::WRITTEN;
  }
  // The name is empty when the job holds no contexts.
  std::string what() const override {
    return "the strategy contexts of order " +
           (m_contexts.empty() ? std::string() : m_contexts.front()->getOrderID());
  }
  // Counts only the contexts not yet written. For example, five contexts with m_written at 2 give
  // 3.
  int records() const override { return static_cast<int>(m_contexts.size() - m_written); }
  // Writes the count first and then each unwritten context in order, the same layout that
  // contextsJobFromBytes reads back.
  std::string bytes() const override {
    CJobBytesWriter out(JobKind::kContexts);
    out.putInt(static_cast<int64_t>(m_contexts.size() - m_written));
    for (size_t i = m_written; i < m_contexts.size(); ++i) out.putContext(*m_contexts[i]);
    return out.bytes();
  }

 private:
  // The number of the context's title set, inserting the set when it is new.
  static int findTitle(CMysql* mysql, CTblTsContext* context, int* titleSeq) {
    _indicator& indicator = context->getIndicator();
    CTblTsContextTitle title;
    // The digest of the title text is the key of the lookup.
    title.setTitle2Md5(indicator.Title);
    int rc = CWriteQueue::WRITTEN;
    // The connection stays locked from the first select through the insert and the second select.
    mysql->lockConn();
    std::vector<CTblTsContextTitle*> found;
    int n = mysql->select(title.getSelSql().c_str(), found, true, true);
    const int selected = CWriteQueue::lastCallResult();
    // When nothing was found and the select asks for another run, that code becomes the result and
    // the insert is skipped.
    if ((n < 1 || found.empty()) && CWriteQueue::runsAgain(selected)) rc = selected;
    // Only a missing set is inserted, carrying its full titles and the login id. The select then
    // runs again to read the number the table gave the new set.
    if (!CWriteQueue::runsAgain(rc) && (n < 1 || found.empty())) {
      deleteAll(found);
      title.setTitles(indicator.Title.c_str());
      title.setLoginId(context->getLoginId().c_str());
      mysql->exec(title.getInsSql().c_str(), true, true);
      rc = CWriteQueue::lastCallResult();
      if (!CWriteQueue::runsAgain(rc)) {
        n = mysql->select(title.getSelSql().c_str(), found, true, true);
      }
    }
    mysql->unlockConn();
    // The number is set only when a row was found. Otherwise the caller's 0 stays.
    if (n >= 1 && !found.empty()) *titleSeq = found.front()->getTitleSeq();
    deleteAll(found);
    return rc;
  }

  std::vector<CTblTsContext*> m_contexts;  // owned
  // The index of the next context to write. It moves on only after that context's row was written
  // or refused.
  size_t m_written = 0;                    // the contexts written so far, from the front
};

}  // namespace

// Reads stop early once the reader is no longer ok, and the job then keeps only the contexts read
// so far. A count of 0 or less gives a job with no contexts.
CWriteQueue::Job* CFxData::contextsJobFromBytes(CJobBytesReader* in) {
  const int64_t count = in->getInt();
  std::vector<CTblTsContext*> contexts;
  for (int64_t i = 0; in->ok() && i < count; ++i) contexts.push_back(in->getContext());
  return new ContextsJob(std::move(contexts));
}

// Returns the bar with the latest StartDate for this symbol and period, or null when there is no
// connection or no row. The caller owns the bar.
CTblPriceBar* CFxData::getBackPriceBarFromDB(std::string symbol, std::string period) {
  if (m_pMysql == nullptr) return nullptr;
  std::string sql = "SELECT * FROM `PriceBar` WHERE `Symbol`=" + quoted(symbol) +
                    " AND `Period`=" + quoted(period) + " ORDER BY `StartDate` DESC LIMIT 0,1";
  std::vector<CTblPriceBar*> list;
  int count = m_pMysql->select(sql.c_str(), list, true, true);
  return firstOf(count, list);
}

// Appends to bars, ascending, the bars whose StartDate is after from and at or before to, with
// both times formatted in UTC. The count returned includes any bars the vector held before the
// call.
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

// Returns the title text of set titleSeq, or an empty string when there is no connection or no
// such row. The number goes into the statement unquoted.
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

// Returns the stored point with the latest Time for this symbol and source kind. The caller owns
// it.
CTblPoint* CFxData::getBackPointFromDB(std::string symbol, CTblPoint::PointSrcKbn kind) {
  if (m_pMysql == nullptr) return nullptr;
  std::string sql = "SELECT * FROM `RsPoint` WHERE `Symbol`=" + quoted(symbol) +
                    " AND `SrcKbn`=" + CExtFun::intToStr(static_cast<int>(kind)) +
                    " ORDER BY `Time` DESC LIMIT 0,1";
  std::vector<CTblPoint*> list;
  int count = m_pMysql->select(sql.c_str(), list, true, true);
  return firstOf(count, list);
}

// An empty formula loads the instrument's own point. Otherwise the formula is split by position:
// "EUR/USD*USD/JPY" gives "EUR/USD", "*" and "USD/JPY". A formula under 9 characters gives null,
// and so does any operator other than * or /. The two loaded points are always deleted, and the
// caller owns the result.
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

// Falls back from the trade's own login to the open trade with the same id, then to the closed
// one. Each map's lock is taken alone, never both at once. The result is empty when none of them
// has a login.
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

// Queues the contexts without a tally.
int CFxData::saveTsContext(CTblTrade* trade, bool copy) {
  return saveTsContext(trade, copy, nullptr);
}

// The count returned is the number of contexts found, even when they were released instead of
// queued because there is no connection.
int CFxData::saveTsContext(CTblTrade* trade, bool copy, CWriteQueue::Tally* tally) {
  if (trade == nullptr) return 0;
  const std::string orderId = trade->getOpenOrderID();
  const std::string login = loginIdOf(*trade);
  const std::string tradeId = trade->getTradeID();
  const std::string accountId = trade->getAccountID();
  // The job's own copies, each with the ids its row carries.
  std::vector<CTblTsContext*> copies;
  if (!orderId.empty()) {
    // With copy, the contexts map is locked and each stored context is cloned before the ids are
    // set, so the stored ones stay unchanged. Without copy, nothing is locked, the stored contexts
    // take the ids themselves, and a clone made after that goes to the job.
    std::unique_ptr<CSectionLock> hold(copy ? new CSectionLock(m_csTsContexts) : nullptr);
    auto it = m_mapTsContexts.find(orderId);
    if (it != m_mapTsContexts.end() && it->second != nullptr) {
      for (CTblTsContext* context : *it->second) {
        if (context == nullptr) continue;
        CTblTsContext* target = copy ? new CTblTsContext(*context) : context;
        target->setOrderID(orderId.c_str());
        target->setTradeID(tradeId.c_str());
        target->setAccountID(accountId.c_str());
        target->setLoginId(login.c_str());
        copies.push_back(copy ? target : new CTblTsContext(*context));
      }
    }
  }
  const int count = static_cast<int>(copies.size());
  // The job gets separate objects in both modes, and it owns them once pushed.
  if (count > 0 && m_pMysql != nullptr) {
    m_writeQueue.push(new ContextsJob(std::move(copies)), tally);
  } else {
    for (CTblTsContext* context : copies) context->release();
  }
  if (m_pLogger != nullptr) {
    m_pLogger->debug("CFxData::saveTsContext  OpenOrderID:%s  count:%d", orderId.c_str(), count);
  }
  return count;
}

// The tally counts into the caller's unwritten trades, or into a local set when none is given.
// Without a connection the result is 0 and nothing is queued.
int CFxData::saveToDb(bool offers, bool copy, CUnwrittenTrades* unwritten) {
  CUnwrittenTrades trades;
  CWriteQueue::Tally tally(unwritten != nullptr ? unwritten : &trades);
  if (m_pMysql == nullptr) return 0;
  queueSave(offers, copy, &tally);
  return finishSave(&tally);
}

// Saves are queued in this order: accounts, offers, open trades each with its contexts, then
// closed trades. With copy, each container is copied under its own lock, which is dropped before
// queueing. Without copy, the stored containers are read with no lock.
void CFxData::queueSave(bool offers, bool copy, CWriteQueue::Tally* tally) {
  if (m_pMysql == nullptr) return;
  // Accounts.
  std::vector<CTblAccount*>* accounts = &m_vecAccounts;
  if (copy) {
    CSectionLock hold(m_csAccounts);
    accounts = copy_container(m_vecAccounts);
  }
  for (CTblAccount* account : *accounts) {
    if (account != nullptr) m_writeQueue.addRecord(*account, tally);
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
      if (entry.second != nullptr) m_writeQueue.addRecord(*entry.second, tally);
    }
    if (copy) {
      clear_container(*stored);
      delete stored;
    }
  }

  // Open trades in trade-id order, each followed by its strategy contexts. A trade's row is
  // written only where the table lacks something of it.
  std::map<std::string, CTblTrade*>* open = &m_mapOpenTrades;
  if (copy) open = copyTradesWithLoginId(m_csOpenTrades, m_mapOpenTrades);
  for (auto& entry : *open) {
    if (entry.second == nullptr) continue;
    m_tradeRows.saveRow(*entry.second, {}, tally);
    // The same copy flag is passed on, so saveTsContext locks the contexts map only when copying.
    saveTsContext(entry.second, copy, tally);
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
    // This runs before the closing columns are taken from the trade. Without copy, it changes the
    // stored trade itself.
    CTradeRows::fillCloseOrderId(trade);
    m_tradeRows.saveRow(*trade, CTradeRows::closingColumns(*trade), tally);
  }
  if (copy) {
    clear_container(*closed);
    delete closed;
  }
}

// The number returned is the count of failed writes reported by settle, and any such failures are
// also logged as an error.
int CFxData::finishSave(CWriteQueue::Tally* tally, CWriteQueue::Clock::time_point deadline) {
  const int failed = m_writeQueue.settle(tally, deadline);
  if (failed > 0 && m_pLogger != nullptr) {
    m_pLogger->error("CFxData::saveToDb  failed writes:%d", failed);
  }
  return failed;
}
