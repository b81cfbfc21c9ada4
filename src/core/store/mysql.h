// The daemon's one database connection. The wrapper library libFeltrin.so is loaded at run
// time and its entry points bound by name; on top of them sit templates that read result rows
// into records, write a record by select-then-update-or-insert, and insert many records in one
// transaction. Every thread shares the object; the recursive connection lock serialises it.
#ifndef QUILLMAR_CORE_STORE_MYSQL_H_
#define QUILLMAR_CORE_STORE_MYSQL_H_

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "common/critical_section.h"
#include "common/logger.h"
#include "core/records/tbl_row.h"
#include "mysql/myw.h"

class CMysql {
 public:
  // Row type of count queries: the result column "counts" as an unsigned 32-bit number.
  struct TCount {
    // Reads "counts": leading blanks skipped, decimal digits up to the first other character,
    // kept modulo 2^32; a text without digits gives 0.
    explicit TCount(const CTblRow& row);
    uint32_t counts;
  };

  // No logger; the library is looked for below the executable's base directory.
  CMysql();
  // The shared logger (not owned); the library is looked for below the executable's base
  // directory (the parent of the folder holding the executable).
  explicit CMysql(CLogger* logger);
  // The same with an explicit base directory, ending in "/".
  CMysql(CLogger* logger, const std::string& baseDir);
  // Closes the connection when one was made and unloads the library.
  ~CMysql();

  CMysql(const CMysql&) = delete;
  CMysql& operator=(const CMysql&) = delete;

  // Loads the library, checks its entry points and opens the connection: the wrapper's code
  // (0 connected), or -1 when the library or an entry point is missing or the login fails.
  int connect(const char* database, const char* host, const char* user, const char* password);

  // True when the server answers a connection of its own, opened with what the last successful
  // connect was given and closed at once: a check that never holds the shared connection, for
  // a caller that must not keep others waiting while the host is silent.
  bool answers();

  // Runs one statement that returns no rows; the wrapper's code, -1 on failure (logged).
  int exec(const char* sql, bool log, bool lock);

  // Take and give back the recursive connection lock around a group of statements.
  void lockConn();
  void unlockConn();

  // Loads "<base>/lib/libFeltrin.so", else "libFeltrin.so" from the loader's path: 0, or -1.
  int loadMysql();
  // Unloads the library: 0, or -1 when the loader reports an error.
  int freeMysql();
  // The named entry point of the loaded library, or null.
  void* getProcAddress(const char* name);

  // Runs a query and appends one new T per result row to list (the caller owns them); returns
  // the wrapper's count, and on failure logs the message and leaves the list untouched.
  template <class T>
  int select(const char* sql, std::vector<T*>& list, bool log, bool lock);

  // Writes one record: 2 updated, 1 inserted (by whether its select finds the row), -1 when
  // the update or insert fails.
  template <class T>
  int SelForInsUpd(const T& record, bool log, bool lock);
  // The same for every record in list order; the number of records whose write failed.
  template <class T>
  int SelForInsUpd(const std::vector<T*>& list, bool log, bool lock);
  // The same for every record in ascending key order; the number of failed writes.
  template <class T>
  int SelForInsUpd(const std::map<std::string, T*>& records, bool log, bool lock);

  // Inserts every record of the list in one transaction, all or none: the wrapper's code.
  template <class T>
  int insert(const std::vector<T*>& list, bool lock);

  // Runs the statements as one transaction, all or none (myw_exec_trans): the wrapper's code,
  // its failure logged.
  int execTrans(const std::vector<const char*>& statements, bool lock);

  // True when this thread's last statement call failed because the connection was lost and
  // could not be opened again (the server is down or unreachable), so that the same statement
  // may succeed later; false after a success or any other failure.
  static bool lastCallLostConnection();
  // True when this thread's last statement call was refused with a duplicate key (error 1062).
  static bool lastCallDuplicateKey();
  // True when this thread's last statement call failed, for whatever reason.
  static bool lastCallFailed();
  // True when this thread's last statement call was refused for a reason that passes with time
  // (a read-only server, a lock wait time-out or deadlock, a full table or disk, too many
  // connections, a server shutting down, a statement interrupted or timed out), so that the
  // same statement may be taken when tried again later; false after a success, a lost
  // connection or any other failure.
  static bool lastCallPassing();
  // The message of this thread's last failed statement call, kept until the next failure.
  static std::string lastFailure();

  // While one lives with rerun true, this thread's calls run again a write that an earlier run
  // may have made: a duplicate key they meet is logged at debug level instead of as an error.
  class RerunScope {
   public:
    explicit RerunScope(bool rerun);
    ~RerunScope();
    RerunScope(const RerunScope&) = delete;
    RerunScope& operator=(const RerunScope&) = delete;

   private:
    bool m_bOuter;  // the setting of an enclosing scope, restored at the end
  };

  // While one lives, this thread's caller runs a call refused for a passing reason again later
  // and says so itself: such a refusal is logged at debug level instead of as an error.
  class RetryScope {
   public:
    RetryScope();
    ~RetryScope();
    RetryScope(const RetryScope&) = delete;
    RetryScope& operator=(const RetryScope&) = delete;

   private:
    bool m_bOuter;  // the setting of an enclosing scope, restored at the end
  };

 private:
  typedef MywHandle (*InitFn)();
  typedef MywResult (*ConnectFn)(MywHandle, const char*, const char*, const char*, const char*);
  typedef MywResult (*SelectFn)(MywHandle, const char*, MywRowSet*);
  typedef MywResult (*ExecFn)(MywHandle, const char*);
  typedef MywResult (*ExecTransFn)(MywHandle, const std::vector<const char*>*);
  typedef int (*CloseFn)(MywHandle);

  // Runs myw_select into rows: the wrapper's result, its failure logged.
  MywResult selectRows(const char* sql, MywRowSet* rows, bool log, bool lock);
  // Logs a statement text at debug level when asked.
  void logStatement(const char* sql, bool log);
  void logError(const std::string& text);
  // Logs a failed call's message: as an error, or at debug level for a rerun's duplicate key
  // and for a passing refusal its caller runs again.
  void logFailure(const char* message);
  // Records for the lastCall... calls how this thread's call ended.
  static void noteResult(const MywResult& result);
  // Overwrites the kept password and forgets the settings; the caller holds m_mxProbe.
  void forgetProbeLocked();

  // Set at construction.
  CLogger* m_pLogger;
  std::string m_sBaseDir;

  // The connection handle from myw_init; null until connect has made one.
  MywHandle m_hConn;
  // Serialises every wrapper call made with the lock flag, and callers' statement groups.
  CCriticalSection m_csConn;

  // The loaded library and its entry points; written only by connect and the destructor.
  void* m_hLib;
  SelectFn m_pSelect;
  ExecFn m_pExec;
  ExecTransFn m_pExecTrans;
  CloseFn m_pClose;

  // What answers connects with, from the last successful connect; m_mxProbe guards them.
  std::mutex m_mxProbe;
  InitFn m_pProbeInit;
  ConnectFn m_pProbeConnect;
  CloseFn m_pProbeClose;
  std::string m_sDatabase;
  std::string m_sHost;
  std::string m_sUser;
  std::string m_sPassword;
};

template <class T>
int CMysql::select(const char* sql, std::vector<T*>& list, bool log, bool lock) {
  MywRowSet rows;
  MywResult result = selectRows(sql, &rows, log, lock);
  if (result.code != 0) return static_cast<int>(result.count);
  for (const std::vector<std::string>& values : rows.rows) {
    list.push_back(new T(CTblRow(rows.names, values)));
  }
  return static_cast<int>(result.count);
}

template <class T>
int CMysql::SelForInsUpd(const T& record, bool log, bool lock) {
  MywRowSet rows;
  MywResult found = selectRows(record.getSelSql().c_str(), &rows, log, lock);
  // Only presence matters here, so the rows are never turned into records.
  bool present = found.code == 0 && found.count >= 1 && !rows.rows.empty();
  if (present) return exec(record.getUpdSql().c_str(), log, lock) == -1 ? -1 : 2;
  return exec(record.getInsSql().c_str(), log, lock) == -1 ? -1 : 1;
}

template <class T>
int CMysql::SelForInsUpd(const std::vector<T*>& list, bool log, bool lock) {
  int failed = 0;
  for (const T* record : list) {
    if (record != nullptr && SelForInsUpd(*record, log, lock) == -1) ++failed;
  }
  return failed;
}

template <class T>
int CMysql::SelForInsUpd(const std::map<std::string, T*>& records, bool log, bool lock) {
  int failed = 0;
  for (const auto& entry : records) {
    if (entry.second != nullptr && SelForInsUpd(*entry.second, log, lock) == -1) ++failed;
  }
  return failed;
}

template <class T>
int CMysql::insert(const std::vector<T*>& list, bool lock) {
  std::vector<std::string> texts;
  texts.reserve(list.size());
  for (const T* record : list) {
    if (record != nullptr) texts.push_back(record->getInsSql());
  }
  std::vector<const char*> statements;
  statements.reserve(texts.size());
  for (const std::string& text : texts) statements.push_back(text.c_str());
  return execTrans(statements, lock);
}

#endif  // QUILLMAR_CORE_STORE_MYSQL_H_
