// libFeltrin.so: the program's database wrapper over MariaDB Connector/C. Statements arrive as
// complete texts; every value the connection hands back is a text. No exception leaves an entry
// point: a failure becomes code -1 and a message.
#include "myw.h"

#include <errmsg.h>
#include <mysql.h>
#include <mysqld_error.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <functional>
#include <mutex>
#include <string>

#define MYW_EXPORT __attribute__((visibility("default")))

// Set on every connection, whatever the server's default: the statements escape quotes with
// backslashes, so NO_BACKSLASH_ESCAPES must never be on.
static const char kInitCommand[] =
    "SET SESSION sql_mode='STRICT_TRANS_TABLES,ERROR_FOR_DIVISION_BY_ZERO,NO_ENGINE_SUBSTITUTION'";
static const unsigned kConnectTimeoutSeconds = 10;
// A stalled server fails a statement after this long instead of blocking its caller for ever;
// the same order as an HTTP request's total time-out.
static const unsigned kReadWriteTimeoutSeconds = 60;

// What a handle points to. mysql is non-null from the first successful connect on; after the
// server went away it stays the lost connection until a reconnect replaces it.
struct MywConn {
  MYSQL* mysql = nullptr;
  // What myw_connect was given, so that a lost connection can be opened again.
  std::string database;
  std::string host;
  std::string user;
  std::string password;
};

// Where myw_connect is to reach the server, read from its host text.
struct MywEndpoint {
  std::string host;    // empty: the client library's default
  unsigned port = 0;   // 0: none given
  std::string socket;  // absolute socket path, or empty
};

static MywResult makeResult(int32_t code, int64_t count) {
  MywResult r;
  std::memset(&r, 0, sizeof r);
  r.code = code;
  r.count = count;
  return r;
}

static MywResult failure(const char* format, ...) __attribute__((format(printf, 1, 2)));

static MywResult failure(const char* format, ...) {
  MywResult r = makeResult(-1, 0);
  va_list args;
  va_start(args, format);
  std::vsnprintf(r.message, sizeof r.message, format, args);
  va_end(args);
  return r;
}

static MywResult exceptionFailure(const char* call) {
  try {
    throw;
  } catch (const std::exception& e) {
    return failure("%s: %s", call, e.what());
  } catch (...) {
    return failure("%s: unexpected error", call);
  }
}

static MYSQL* connectedMysql(MywHandle conn) {
  return conn == nullptr ? nullptr : static_cast<MywConn*>(conn)->mysql;
}

// Reads "host", "host:port", "[address]:port" or "/path/to/socket"; false with *error set when
// the text cannot be read. A text with several colons and no brackets is a bare IPv6 address.
static bool parseHost(const char* text, MywEndpoint* out, std::string* error) {
  std::string host = text == nullptr ? "" : text;
  std::string port;
  if (!host.empty() && host[0] == '/') {
    out->socket = host;
    return true;
  }
  if (!host.empty() && host[0] == '[') {
    size_t close = host.find(']');
    if (close == std::string::npos) {
      *error = "unclosed '[' in host text";
      return false;
    }
    std::string rest = host.substr(close + 1);
    if (!rest.empty() && rest[0] != ':') {
      *error = "unexpected text after ']' in host text";
      return false;
    }
    port = rest.empty() ? "" : rest.substr(1);
    if (!rest.empty() && port.empty()) {
      *error = "empty port in host text";
      return false;
    }
    host = host.substr(1, close - 1);
  } else {
    size_t colon = host.find(':');
    if (colon != std::string::npos && host.find(':', colon + 1) == std::string::npos) {
      port = host.substr(colon + 1);
      host = host.substr(0, colon);
      if (port.empty()) {
        *error = "empty port in host text";
        return false;
      }
    }
  }
  if (!port.empty()) {
    char* end = nullptr;
    unsigned long value = std::strtoul(port.c_str(), &end, 10);
    if (port[0] < '0' || port[0] > '9' || *end != '\0' || value == 0 || value > 65535) {
      *error = "invalid port '" + port + "' in host text";
      return false;
    }
    out->port = static_cast<unsigned>(value);
  }
  out->host = host;
  return true;
}

// Reads and drops any further result sets, so the connection is ready for the next command.
static void drainResults(MYSQL* mysql) {
  while (mysql_more_results(mysql) && mysql_next_result(mysql) == 0) {
    MYSQL_RES* res = mysql_store_result(mysql);
    if (res != nullptr) {
      mysql_free_result(res);
    }
  }
}

// Runs one statement and consumes whatever it returns; *count gets the rows changed or read.
static bool runStatement(MYSQL* mysql, const char* sql, int64_t* count) {
  if (mysql_real_query(mysql, sql, std::strlen(sql)) != 0) {
    return false;
  }
  MYSQL_RES* res = mysql_store_result(mysql);
  if (res != nullptr) {
    *count = static_cast<int64_t>(mysql_num_rows(res));
    mysql_free_result(res);
  } else if (mysql_field_count(mysql) != 0) {
    return false;
  } else {
    *count = static_cast<int64_t>(mysql_affected_rows(mysql));
  }
  drainResults(mysql);
  return true;
}

static void closeMysql(MywConn* c) {
  if (c->mysql != nullptr) {
    mysql_close(c->mysql);
    c->mysql = nullptr;
  }
}

// Overwrites the kept password before its storage is given back.
static void forgetPassword(MywConn* c) {
  if (!c->password.empty()) std::memset(&c->password[0], 0, c->password.size());
  c->password.clear();
}

// Opens a new connection with the settings the handle keeps; every session setting (character
// set, sql_mode) is made here, so a reconnect restores them. *out gets it, or null.
static MywResult openConnection(const MywConn& c, MYSQL** out) {
  *out = nullptr;
  MywEndpoint endpoint;
  std::string error;
  if (!parseHost(c.host.c_str(), &endpoint, &error)) {
    return failure("Cannot connect: %s", error.c_str());
  }
  MYSQL* mysql = mysql_init(nullptr);
  if (mysql == nullptr) {
    return failure("Cannot connect: out of memory");
  }
  mysql_options(mysql, MYSQL_SET_CHARSET_NAME, "utf8mb4");
  mysql_options(mysql, MYSQL_INIT_COMMAND, kInitCommand);
  mysql_options(mysql, MYSQL_OPT_CONNECT_TIMEOUT, &kConnectTimeoutSeconds);
  mysql_options(mysql, MYSQL_OPT_READ_TIMEOUT, &kReadWriteTimeoutSeconds);
  mysql_options(mysql, MYSQL_OPT_WRITE_TIMEOUT, &kReadWriteTimeoutSeconds);
  if (!endpoint.socket.empty()) {
    unsigned protocol = MYSQL_PROTOCOL_SOCKET;
    mysql_options(mysql, MYSQL_OPT_PROTOCOL, &protocol);
  } else if (endpoint.port != 0) {
    // "localhost:3306" means the port, not the client library's default socket.
    unsigned protocol = MYSQL_PROTOCOL_TCP;
    mysql_options(mysql, MYSQL_OPT_PROTOCOL, &protocol);
  }
  // No CLIENT_MULTI_STATEMENTS: one text is one statement.
  if (mysql_real_connect(mysql, endpoint.host.empty() ? nullptr : endpoint.host.c_str(),
                         c.user.c_str(), c.password.c_str(), c.database.c_str(), endpoint.port,
                         endpoint.socket.empty() ? nullptr : endpoint.socket.c_str(),
                         0) == nullptr) {
    // The client's texts never carry the password, so nothing is masked: masking would
    // show where a short password occurs in the host or the text.
    MywResult r = failure("Cannot connect to %s as '%s': %s",
                          !c.host.empty() ? c.host.c_str() : "the default server",
                          c.user.c_str(), mysql_error(mysql));
    mysql_close(mysql);
    return r;
  }
  *out = mysql;
  return makeResult(0, 0);
}

// How a unit of work failed, noted right at the failure, before any clean-up call.
struct Failure {
  unsigned error = 0;       // the client library's or the server's number; 0: the wrapper's own
  bool lost = false;        // the connection is gone (a restarted, killed or unreachable server)
  bool mayHaveRun = false;  // lost where the server may have carried the work out already
  bool cut = false;         // the connection was cut to end a transaction (rollBack)
};

// Notes how the last client call on mysql failed and gives its message: prefix, the client's
// text and "(error N)". mayHaveRun tells whether that call, lost, may have taken effect.
static MywResult clientFailure(MYSQL* mysql, Failure* f, bool mayHaveRun, const char* prefix) {
  f->error = mysql_errno(mysql);
  f->lost = f->error == CR_SERVER_GONE_ERROR || f->error == CR_SERVER_LOST;
  f->mayHaveRun = f->lost && mayHaveRun;
  return failure("%s%s (error %u)", prefix, mysql_error(mysql), f->error);
}

// True while the session is inside a transaction, as the server's last answer said.
static bool inTransaction(MYSQL* mysql) {
  unsigned status = 0;
  if (mariadb_get_infov(mysql, MARIADB_CONNECTION_SERVER_STATUS, &status) != 0) return false;
  return (status & SERVER_STATUS_IN_TRANS) != 0;
}

// One unit of work on a connection: its result, with *failed filled in when it failed.
typedef std::function<MywResult(MYSQL*, Failure* failed)> Work;

// Runs work; when the connection was lost, opens it again once and runs the work again, unless
// the session was inside a transaction the caller began: the server rolled that back, so the
// statement alone must not run (the caller runs its transaction again). whole marks work that
// is a transaction of its own, which always runs again from its start. A rerun refused with a
// duplicate key after the first run was lost where it may have taken effect met what the first
// run wrote: it is a success, with count ranCount.
// Opens a new connection with the handle's settings and puts it in place of the old one, which
// is closed: the open's result; on failure the old connection stays.
static MywResult reopen(MywConn* c) {
  MYSQL* fresh = nullptr;
  MywResult opened = openConnection(*c, &fresh);
  if (opened.code != 0) return opened;
  closeMysql(c);
  c->mysql = fresh;
  return opened;
}

static MywResult withReconnect(MywConn* c, bool whole, int64_t ranCount, const Work& work) {
  const bool callersTransaction = !whole && inTransaction(c->mysql);
  Failure failed;
  MywResult first = work(c->mysql, &failed);
  // A new connection at once: the cut one still says it is inside the transaction. When none
  // can be opened, the next call finds the cut one lost.
  if (failed.cut && !failed.lost) reopen(c);
  if (first.code == 0 || !failed.lost) return first;

  MywResult opened = reopen(c);
  if (opened.code != 0) {
    // The lost connection stays: the next call finds it gone and tries again.
    return failure("%s; reconnecting failed: %s", first.message, opened.message);
  }
  if (callersTransaction) {
    return failure("%s; reconnected, but the transaction in progress was lost with the "
                   "connection: the statement was not run",
                   first.message);
  }
  Failure rerun;
  MywResult again = work(c->mysql, &rerun);
  if (again.code != 0) {
    if (failed.mayHaveRun && rerun.error == ER_DUP_ENTRY) return makeResult(0, ranCount);
    return failure("%s; after reconnecting: %s", first.message, again.message);
  }
  return again;
}

extern "C" {

MYW_EXPORT MywHandle myw_init() {
  try {
    static std::once_flag libraryOnce;
    std::call_once(libraryOnce, [] { mysql_library_init(0, nullptr, nullptr); });
    return new MywConn;
  } catch (...) {
    return nullptr;
  }
}

MYW_EXPORT MywResult myw_connect(MywHandle conn, const char* database, const char* host,
                                 const char* user, const char* password) {
  try {
    if (conn == nullptr) {
      return failure("no connection handle");
    }
    MywConn* c = static_cast<MywConn*>(conn);
    closeMysql(c);
    forgetPassword(c);
    c->database = database != nullptr ? database : "";
    c->host = host != nullptr ? host : "";
    c->user = user != nullptr ? user : "";
    c->password = password != nullptr ? password : "";
    MYSQL* mysql = nullptr;
    MywResult r = openConnection(*c, &mysql);
    if (r.code != 0) {
      forgetPassword(c);
      return r;
    }
    c->mysql = mysql;
    return makeResult(0, 0);
  } catch (...) {
    return exceptionFailure("myw_connect");
  }
}

// Reads a query's result into rows (emptied first); the work behind myw_select.
static MywResult selectInto(MYSQL* mysql, const char* sql, MywRowSet* rows, Failure* failed) {
  rows->names.clear();
  rows->rows.clear();
  if (mysql_real_query(mysql, sql, std::strlen(sql)) != 0) {
    return clientFailure(mysql, failed, false, "");
  }
  MYSQL_RES* res = mysql_store_result(mysql);
  if (res == nullptr) {
    if (mysql_field_count(mysql) != 0) return clientFailure(mysql, failed, false, "");
    drainResults(mysql);
    return makeResult(0, 0);  // a statement without a result set reads no rows
  }
  unsigned columns = mysql_num_fields(res);
  MYSQL_FIELD* fields = mysql_fetch_fields(res);
  try {
    for (unsigned i = 0; i < columns; ++i) {
      rows->names.emplace_back(fields[i].name, fields[i].name_length);
    }
    rows->rows.reserve(static_cast<size_t>(mysql_num_rows(res)));
    MYSQL_ROW row;
    while ((row = mysql_fetch_row(res)) != nullptr) {
      unsigned long* lengths = mysql_fetch_lengths(res);
      std::vector<std::string> texts(columns);
      for (unsigned i = 0; i < columns; ++i) {
        if (row[i] != nullptr) {
          texts[i].assign(row[i], lengths[i]);
        }
      }
      rows->rows.push_back(std::move(texts));
    }
  } catch (...) {
    mysql_free_result(res);
    drainResults(mysql);
    rows->names.clear();
    rows->rows.clear();
    throw;
  }
  mysql_free_result(res);
  drainResults(mysql);
  return makeResult(0, static_cast<int64_t>(rows->rows.size()));
}

// Rolls back the transaction in progress, which a failed statement may leave open (InnoDB does
// after a lock wait time-out). When the server refuses the rollback, the connection is cut,
// which rolls the transaction back, so that no later statement on the handle commits a part of
// it; *failed notes it, when given, for the connection to be opened again.
static void rollBack(MYSQL* mysql, Failure* failed) {
  if (mysql_rollback(mysql) == 0) return;
  mariadb_cancel(mysql);
  if (failed != nullptr) failed->cut = true;
}

// Runs the statements between START TRANSACTION and COMMIT, rolled back on any failure; the
// work behind myw_exec_trans. Only a commit lost on its way may have taken effect.
static MywResult runTransaction(MYSQL* mysql, const std::vector<const char*>& statements,
                                Failure* failed) {
  const size_t total = statements.size();
  int64_t ignored = 0;
  if (!runStatement(mysql, "START TRANSACTION", &ignored)) {
    return clientFailure(mysql, failed, false, "cannot start a transaction: ");
  }
  for (size_t i = 0; i < total; ++i) {
    const char* sql = statements[i];
    if (sql == nullptr) {
      rollBack(mysql, failed);
      return failure("statement %zu of %zu is missing; rolled back", i + 1, total);
    }
    if (!runStatement(mysql, sql, &ignored)) {
      char prefix[96];
      std::snprintf(prefix, sizeof prefix, "statement %zu of %zu failed, rolled back: ", i + 1,
                    total);
      MywResult r = clientFailure(mysql, failed, false, prefix);
      rollBack(mysql, failed);
      return r;
    }
  }
  if (mysql_commit(mysql) != 0) {
    MywResult r = clientFailure(mysql, failed, true, "commit failed, rolled back: ");
    rollBack(mysql, failed);
    return r;
  }
  return makeResult(0, static_cast<int64_t>(total));
}

MYW_EXPORT MywResult myw_select(MywHandle conn, const char* sql, MywRowSet* rows) {
  try {
    if (rows == nullptr) {
      return failure("no row set");
    }
    rows->names.clear();
    rows->rows.clear();
    if (connectedMysql(conn) == nullptr) {
      return failure("not connected");
    }
    if (sql == nullptr) {
      return failure("no statement");
    }
    MywResult r = withReconnect(static_cast<MywConn*>(conn), false, 0,
                                [sql, rows](MYSQL* mysql, Failure* failed) {
                                  return selectInto(mysql, sql, rows, failed);
                                });
    if (r.code != 0) {
      rows->names.clear();
      rows->rows.clear();
    }
    return r;
  } catch (...) {
    return exceptionFailure("myw_select");
  }
}

MYW_EXPORT MywResult myw_exec(MywHandle conn, const char* sql) {
  try {
    if (connectedMysql(conn) == nullptr) {
      return failure("not connected");
    }
    if (sql == nullptr) {
      return failure("no statement");
    }
    // A statement of its own commits as it runs, so a lost one may have taken effect.
    return withReconnect(static_cast<MywConn*>(conn), false, 0,
                         [sql](MYSQL* mysql, Failure* failed) {
                           int64_t count = 0;
                           if (!runStatement(mysql, sql, &count)) {
                             return clientFailure(mysql, failed, true, "");
                           }
                           return makeResult(0, count);
                         });
  } catch (...) {
    return exceptionFailure("myw_exec");
  }
}

MYW_EXPORT MywResult myw_exec_trans(MywHandle conn, const std::vector<const char*>* statements) {
  try {
    if (connectedMysql(conn) == nullptr) {
      return failure("not connected");
    }
    if (statements == nullptr) {
      return failure("no statement list");
    }
    if (statements->empty()) {
      return makeResult(0, 0);
    }
    // A lost connection rolled the transaction back: it runs again from its start.
    return withReconnect(static_cast<MywConn*>(conn), true,
                         static_cast<int64_t>(statements->size()),
                         [statements](MYSQL* mysql, Failure* failed) {
                           return runTransaction(mysql, *statements, failed);
                         });
  } catch (...) {
    MYSQL* mysql = connectedMysql(conn);
    if (mysql != nullptr) {
      rollBack(mysql, nullptr);
    }
    return exceptionFailure("myw_exec_trans");
  }
}

MYW_EXPORT int myw_close(MywHandle conn) {
  if (conn != nullptr) {
    MywConn* c = static_cast<MywConn*>(conn);
    closeMysql(c);
    forgetPassword(c);
    delete c;
  }
  return 0;
}

}  // extern "C"
