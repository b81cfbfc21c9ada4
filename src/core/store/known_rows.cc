// The Trade table's rows as the store last wrote or read them.
#include "core/store/known_rows.h"

#include <iterator>
#include <utility>

#include "core/records/tbl_trade.h"
#include "core/store/trade_rows.h"

namespace {

// The columns a write may list (CTblTrade::getUpdValues), each known on its own, so that a
// write of some columns finds them known after a write of the whole row.
const char* const kColumns[] = {
    "Amount",      "Close",        "Stop",         "Limit",         "High",
    "Low",         "PL",           "GrossPL",      "CloseTime",     "CloseOrderID",
    "StopOrderID", "LimitOrderID", "MaxSumPL",     "MaxSumPLCount", "MaxSumPLTime",
    "CurSumPL",    "CurSumPLCount", "Reserve"};

}  // namespace

CKnownRows::Texts CKnownRows::textsOf(const CTblTrade& trade,
                                      const std::vector<std::string>& columns, bool insert) {
  // An insert writes the Reserve the trade has, an update the one it makes up when it has none.
  const bool reserveAsUpdated = !insert || !trade.getReserve().empty();
  Texts texts;
  const bool whole = columns.empty();
  if (whole && reserveAsUpdated) texts[""] = trade.getUpdValues();
  const std::vector<std::string> listed =
      whole ? std::vector<std::string>(std::begin(kColumns), std::end(kColumns)) : columns;
  for (const std::string& name : listed) {
    if (name == "Reserve" && !reserveAsUpdated) continue;
    // A column the write does not set (an empty id, a name it does not know) is left out.
    std::string text = trade.getUpdValues({name});
    if (!text.empty()) texts[name] = std::move(text);
  }
  return texts;
}

void CKnownRows::queued(const CTblTrade& trade) {
  std::lock_guard<std::mutex> hold(m_mutex);
  ++m_rows[CTradeRows::tradeKey(trade)].queued;
}

void CKnownRows::ended(const CTblTrade& trade, bool written, bool insert,
                       const std::vector<std::string>& columns) {
  const std::string key = CTradeRows::tradeKey(trade);
  Texts texts;
  if (written) texts = textsOf(trade, insert ? std::vector<std::string>() : columns, insert);
  std::lock_guard<std::mutex> hold(m_mutex);
  Row& row = m_rows[key];
  if (row.queued > 0) --row.queued;
  if (!written) return;
  if (insert || columns.empty()) {
    row.texts = std::move(texts);
    return;
  }
  for (auto& entry : texts) {
    std::string& known = row.texts[entry.first];
    // The whole row's text stays known only while no write changes a column of it.
    if (known != entry.second) row.texts.erase("");
    known = std::move(entry.second);
  }
}

void CKnownRows::read(const CTblTrade& row) {
  // The row holds the Reserve it has, as an inserted one does.
  Texts texts = textsOf(row, {}, true);
  std::lock_guard<std::mutex> hold(m_mutex);
  m_rows[CTradeRows::tradeKey(row)].texts = std::move(texts);
}

bool CKnownRows::holds(const CTblTrade& trade, const std::vector<std::string>& columns) {
  const Texts texts = textsOf(trade, columns);
  std::lock_guard<std::mutex> hold(m_mutex);
  auto found = m_rows.find(CTradeRows::tradeKey(trade));
  if (found == m_rows.end() || found->second.queued > 0) return false;
  const Texts& known = found->second.texts;
  for (const auto& entry : texts) {
    auto column = known.find(entry.first);
    if (column == known.end() || column->second != entry.second) return false;
  }
  return true;
}
