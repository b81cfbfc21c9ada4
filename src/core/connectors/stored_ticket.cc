// Reads the greatest stored order or trade number of an account.
#include "core/connectors/stored_ticket.h"

#include <vector>

#include "core/records/text_escape.h"
#include "core/store/mysql.h"

uint32_t greatestStoredTicket(CMysql* mysql, const std::string& accountId, bool log) {
  if (mysql == nullptr) return 0;
  const std::string account = CTextEscape::sqlQuoted(accountId);
  // Ids of nine digits at most: a longer or non-numeric id was not handed out by a counter.
  const char* const queries[] = {
      "SELECT MAX(CAST(`TradeID` AS UNSIGNED)) AS `counts` FROM `Trade` WHERE `AccountID` = ",
      "SELECT MAX(CAST(`OrderID` AS UNSIGNED)) AS `counts` FROM `Order` WHERE `AccountID` = ",
  };
  const char* const numeric[] = {" AND `TradeID` REGEXP '^[0-9]{1,9}$'",
                                 " AND `OrderID` REGEXP '^[0-9]{1,9}$'"};
  uint32_t greatest = 0;
  for (int i = 0; i < 2; ++i) {
    const std::string sql = queries[i] + account + numeric[i];
    std::vector<CMysql::TCount*> rows;
    mysql->select(sql.c_str(), rows, log, true);
    for (CMysql::TCount* row : rows) {
      if (row->counts > greatest) greatest = row->counts;
      delete row;
    }
  }
  return greatest;
}
