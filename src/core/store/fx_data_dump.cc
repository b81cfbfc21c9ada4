// Text dumps of the store for diagnosis: one table to a stream or the log, and the full dump
// the daemon logs when it stops.
#include <deque>
#include <sstream>

#include "common/date.h"
#include "common/ext_fun.h"
#include "core/records/tbl_account.h"
#include "core/records/tbl_message.h"
#include "core/records/tbl_offer.h"
#include "core/records/tbl_order.h"
#include "core/records/tbl_point.h"
#include "core/records/tbl_price_bar.h"
#include "core/records/tbl_summary.h"
#include "core/records/tbl_trade.h"
#include "core/records/tbl_ts_context.h"
#include "core/store/cond_lock.h"
#include "core/store/fx_data.h"

// The table is named by text, and an unknown name writes nothing. Passing lock as false skips
// locking for callers that already hold the table's lock. For points, only the newest point of
// each instrument is written.
void CFxData::outTblsContent(std::ostream& os, std::string table, bool lock) {
  if (table == "accounts") {
    CCondLock hold(m_csAccounts, lock);
    for (CTblAccount* account : m_vecAccounts) {
      if (account != nullptr) account->out(os);
    }
  } else if (table == "offers") {
    CCondLock hold(m_csOffers, lock);
    os << m_mapOffers;
  } else if (table == "orders") {
    CCondLock hold(m_csOrders, lock);
    os << m_mapOrders;
  } else if (table == "trades") {
    CCondLock hold(m_csOpenTrades, lock);
    os << m_mapOpenTrades;
  } else if (table == "closed trades") {
    CCondLock hold(m_csClosedTrades, lock);
    os << m_mapClosedTrades;
  } else if (table == "summary") {
    CCondLock hold(m_csSummary, lock);
    os << m_mapSummary;
  } else if (table == "points") {
    CCondLock hold(m_csPoints, lock);
    for (auto& entry : m_mapPoints) {
      if (entry.second == nullptr || entry.second->empty()) continue;
      if (entry.second->back() != nullptr) entry.second->back()->out(os);
    }
  }
}

// The table is built into one text, so it reaches the log as a single entry. An empty table or a
// missing logger logs nothing.
void CFxData::outTblsContent(CLogger::LoggerLevel level, std::string table, bool lock) {
  std::ostringstream text;
  outTblsContent(text, table, lock);
  if (m_pLogger != nullptr && !text.str().empty()) m_pLogger->log(level, text.str(), true);
}

void CFxData::outFxData(bool lock) { outFxData(lock, CLogger::DEBUG); }

// Logs the last offer time, each table in turn, the message count, the per-key counts of price
// bars and contexts, and finally the message queue. Each section's lock is released before its
// text is logged.
void CFxData::outFxData(bool lock, CLogger::LoggerLevel level) {
  auto logAtLevel = [this, level](const std::string& text) {
    if (m_pLogger != nullptr) m_pLogger->log(level, text, true);
  };
  logAtLevel("LastOfferTime: " + CDate::getTimeString(m_tLastOfferTime.load(), CDate::LOCAL, ""));

  const char* const tables[] = {"accounts", "offers", "orders", "trades",
                                "closed trades", "summary", "points"};
  for (const char* table : tables) outTblsContent(level, table, lock);

  std::string text;
  {
    CCondLock hold(m_csMessages, lock);
    text = "[Messages] count:" + CExtFun::lngToStr(static_cast<long>(m_vecMessages.size()));
  }
  logAtLevel(text);

  {
    CCondLock hold(m_csPriceBars, lock);
    text = "[PriceBars]";
    for (auto& entry : m_mapPriceBars) {
      const long count = entry.second != nullptr ? static_cast<long>(entry.second->size()) : 0;
      text += "\n[" + entry.first + "] count:" + CExtFun::lngToStr(count);
    }
  }
  logAtLevel(text);

  {
    CCondLock hold(m_csTsContexts, lock);
    text = "[TsContexts]";
    for (auto& entry : m_mapTsContexts) {
      const long count = entry.second != nullptr ? static_cast<long>(entry.second->size()) : 0;
      text += "\n[" + entry.first + "] count:" + CExtFun::lngToStr(count);
    }
  }
  logAtLevel(text);

  {
    // Taken out in one step: the engine's queue thread may still be taking elements.
    std::deque<MsgElement<MsgQueueType> > queued = m_msgQueue.popAll();
    text = "[MsgQueues] count:" + CExtFun::lngToStr(static_cast<long>(queued.size()));
    text += "\n>>>> [MsgQueue] <<<<";
    for (MsgElement<MsgQueueType>& element : queued) {
      text += "\n";
      // A negative type is printed as MQ_TYPE_DUMMY instead of being looked up.
      text += static_cast<int>(element.type) < 0 ? "MQ_TYPE_DUMMY"
                                                 : getMsgTypeText(static_cast<int>(element.type));
      freeMsgData(element);  // nobody receives it any more
    }
  }
  logAtLevel(text);
}
