// The stop's account of the trades whose rows are not written.
#include "core/store/unwritten_trades.h"

#include "core/records/tbl_trade.h"

void CUnwrittenTrades::add(const CTblTrade& trade, bool withoutRow) {
  add(trade.getTradeID(), trade.getAccountID(), withoutRow);
}

void CUnwrittenTrades::add(const std::string& tradeId, const std::string& accountId,
                           bool withoutRow) {
  // The key joins the trade id and the account with a newline, so one id under two accounts counts
  // as two trades. emplace leaves an existing entry as it is, and the next line then marks it as
  // without a row. A later add with false never clears that mark.
  auto noted = m_trades.emplace(tradeId + "\n" + accountId, Trade{tradeId, withoutRow});
  if (withoutRow) noted.first->second.withoutRow = true;
}

size_t CUnwrittenTrades::withoutRow() const {
  size_t n = 0;
  for (const auto& entry : m_trades) n += entry.second.withoutRow ? 1 : 0;
  return n;
}

std::string CUnwrittenTrades::listIds(bool withoutRow) const {
  std::string text;
  size_t listed = 0;
  size_t more = 0;
  for (const auto& entry : m_trades) {
    if (entry.second.withoutRow != withoutRow) continue;
    // Once kListedIds ids are in the text, any further matching trade is only counted. With 13
    // matching trades, the text holds ten ids followed by " and 3 more".
    if (listed == kListedIds) {
      ++more;
      continue;
    }
    if (listed > 0) text += ", ";
    text += entry.second.id;
    ++listed;
  }
  if (more > 0) text += " and " + std::to_string(more) + " more";
  return text;
}

std::string CUnwrittenTrades::describe() const {
  const size_t missing = withoutRow();
  // missing counts a subset of the entries, so this cannot go below zero.
  const size_t changed = count() - missing;
  std::string text = std::to_string(count()) + " trade(s) unwritten";
  // ": " goes before the first kind that has trades, and ", " before the second. With 2 missing
  // and 0 changed, the text is "2 trade(s) unwritten: 2 without a row in the Trade table (a, b)".
  const char* joint = ": ";
  if (missing > 0) {
    text += joint + std::to_string(missing) + " without a row in the Trade table (" +
            listIds(true) + ")";
    joint = ", ";
  }
  if (changed > 0) {
    text += joint + std::to_string(changed) + " whose close or other change is not written (" +
            listIds(false) + ")";
  }
  return text;
}
