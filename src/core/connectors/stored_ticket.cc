// Reads the greatest stored order or trade number of an account.
#include "core/connectors/stored_ticket.h"

#include <vector>

#include "core/records/text_escape.h"
#include "core/store/mysql.h"

namespace {

// A column of an account's rows that holds a connector's numbers.
struct IdColumn {
  const char* table;
  const char* column;
};

// The greatest number of nine digits at most in the columns: a longer or non-numeric id was not
// handed out by a counter.
uint32_t greatestIn(CMysql* mysql, const std::string& accountId, bool log,
                    const std::vector<IdColumn>& columns) {
  if (mysql == nullptr) return 0;
  const std::string account = CTextEscape::sqlQuoted(accountId);
  uint32_t greatest = 0;
  for (const IdColumn& id : columns) {
    const std::string column = std::string("`") + id.column + "`";
    const std::string sql = "SELECT MAX(CAST(" + column + " AS UNSIGNED)) AS `counts` FROM `" +
                            id.table + "` WHERE `AccountID` = " + account + " AND " + column +
                            " REGEXP '^[0-9]{1,9}$'";
    std::vector<CMysql::TCount*> rows;
    mysql->select(sql.c_str(), rows, log, true);
    for (CMysql::TCount* row : rows) {
      if (row->counts > greatest) greatest = row->counts;
      delete row;
    }
  }
  return greatest;
}

}  // namespace

uint32_t greatestStoredTicket(CMysql* mysql, const std::string& accountId, bool log) {
  return greatestIn(mysql, accountId, log, {{"Trade", "TradeID"}, {"Order", "OrderID"}});
}

uint32_t greatestNamedTicket(CMysql* mysql, const std::string& accountId, bool log) {
  return greatestIn(mysql, accountId, log,
                    {{"Trade", "TradeID"},
                     {"Order", "OrderID"},
                     {"Order", "TradeID"},
                     {"Trade", "OpenOrderID"},
                     {"Trade", "CloseOrderID"},
                     {"Trade", "StopOrderID"},
                     {"Trade", "LimitOrderID"}});
}
