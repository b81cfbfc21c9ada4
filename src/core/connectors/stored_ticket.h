// The greatest number a connector handed out to an account's orders and trades, read back from
// the database so that a restart never gives an id again.
#ifndef QUILLMAR_CORE_CONNECTORS_STORED_TICKET_H_
#define QUILLMAR_CORE_CONNECTORS_STORED_TICKET_H_

#include <cstdint>
#include <string>

class CMysql;

// The greatest numeric `TradeID` or `OrderID` stored for the account (an order never filled
// may hold the greatest), the statements logged or not; 0 when there is none, no database or
// the queries fail.
uint32_t greatestStoredTicket(CMysql* mysql, const std::string& accountId, bool log);

// The greatest numeric id any row of the account names: its orders' and trades' own ids, the
// trade an order names and the orders a trade names (a trade whose row was deleted is still
// named by its order); 0 when there is none, no database or the queries fail.
uint32_t greatestNamedTicket(CMysql* mysql, const std::string& accountId, bool log);

#endif  // QUILLMAR_CORE_CONNECTORS_STORED_TICKET_H_
