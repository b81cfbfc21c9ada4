// The trades a save could not write, told apart by what their rows lack, for the stop's
// failure line.
#ifndef QUILLMAR_CORE_STORE_UNWRITTEN_TRADES_H_
#define QUILLMAR_CORE_STORE_UNWRITTEN_TRADES_H_

#include <cstddef>
#include <map>
#include <string>

class CTblTrade;

class CUnwrittenTrades {
 public:
  // Notes a trade without a row in the Trade table, or with a row that lacks its close or
  // another change; a trade noted both ways is without a row.
  void add(const CTblTrade& trade, bool withoutRow);
  // Notes a trade, by its id and account, the same way.
  void add(const std::string& tradeId, const std::string& accountId, bool withoutRow);
  // The number of distinct trades noted.
  size_t count() const { return m_trades.size(); }
  // The number of them without a row.
  size_t withoutRow() const;
  // "N trade(s) unwritten", followed for each kind that has trades by how many there are and
  // the first ten of their ids in id order: ": K without a row in the Trade table (ids), M
  // whose close or other change is not written (ids)".
  std::string describe() const;

  // The most ids a kind lists.
  static constexpr size_t kListedIds = 10;

 private:
  struct Trade {
    std::string id;
    bool withoutRow;
  };
  // The ids of one kind, the first kListedIds of them, then how many more there are.
  std::string listIds(bool withoutRow) const;

  std::map<std::string, Trade> m_trades;  // by trade id, then account
};

#endif  // QUILLMAR_CORE_STORE_UNWRITTEN_TRADES_H_
