// The database wrapper libFeltrin.so as the program sees it: one connection handle, statements
// as texts, result rows as texts. The program loads the library at run time and binds these six
// entry points by name, so their names, argument orders and the layout of MywResult are fixed.
#ifndef QUILLMAR_PLATFORM_MYSQL_MYW_H_
#define QUILLMAR_PLATFORM_MYSQL_MYW_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Opaque connection handle; null is never a usable connection.
typedef void* MywHandle;

// Result of every call except myw_init and myw_close; the caller provides its storage.
struct MywResult {
  int32_t code;        // 0 success; -1 failure
  int64_t count;       // rows of a query, rows changed by a statement
  char message[1024];  // NUL-terminated error text of a failed call, else empty; a failure
                       // the server or the client library reported ends with "(error N)", N
                       // its error number (1062 a duplicate key)
};
static_assert(sizeof(MywResult) == 1040, "MywResult is 1,040 bytes");
static_assert(offsetof(MywResult, code) == 0, "code at 0");
static_assert(offsetof(MywResult, count) == 8, "count at 8");
static_assert(offsetof(MywResult, message) == 16, "message at 16");

// Output of myw_select, owned by the caller. A NULL column arrives as an empty text.
struct MywRowSet {
  std::vector<std::string> names;              // column names in column order
  std::vector<std::vector<std::string>> rows;  // one text per column, in the order of names
};

extern "C" {

// A new, unconnected handle; null only when memory runs out.
MywHandle myw_init();

// Opens the connection; host is "host", "host:port", "[v6-address]:port" or an absolute
// socket path. code 0 when connected, -1 with a message (never holding the password) otherwise.
MywResult myw_connect(MywHandle conn, const char* database, const char* host, const char* user,
                      const char* password);

// A statement call whose connection is lost (the server went away, error 2006, or the
// connection broke, error 2013) opens the connection again once, with its session settings,
// and runs the statement again, unless the session was inside a transaction the caller began
// with single statements: that transaction is gone, so the call fails. A transaction of
// myw_exec_trans runs again from its start.
// A statement of myw_exec lost on its way, or a transaction lost at its commit, may have taken
// effect before the answer was lost. When its rerun is then refused with a duplicate key
// (error 1062; for a transaction, on any of its statements, the rerun rolled back), the rerun
// met what the first run wrote: the call succeeds, with count 0 for a statement and the number
// of statements for a transaction. A transaction lost before its commit was rolled back, so a
// duplicate key on its rerun fails the call as on a first run.

// Runs a query and replaces the contents of rows with its result; count is the number of rows.
MywResult myw_select(MywHandle conn, const char* sql, MywRowSet* rows);

// Runs one statement; count is the number of rows it changed.
MywResult myw_exec(MywHandle conn, const char* sql);

// Runs every statement in one transaction: all of them take effect or none does. An empty
// list succeeds; count is the number of statements run.
MywResult myw_exec_trans(MywHandle conn, const std::vector<const char*>* statements);

// Closes the connection and frees the handle; null is allowed. Returns 0.
int myw_close(MywHandle conn);

}  // extern "C"

#endif  // QUILLMAR_PLATFORM_MYSQL_MYW_H_
