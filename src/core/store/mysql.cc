// Loading and binding the database wrapper, and the raw statement calls under the
// connection lock.
#include "core/store/mysql.h"

#include <dlfcn.h>

#include <algorithm>
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>

#include "common/ext_fun.h"

namespace {

const char kLibraryName[] = "libFeltrin.so";

MywResult failure(const char* message) {
  MywResult r;
  r.code = -1;
  r.count = 0;
  snprintf(r.message, sizeof(r.message), "%s", message);
  return r;
}

const char kNotConnected[] = "Not connected to DB.";

// How this thread's last statement call ended: failed, for a lost connection, with the error
// number its message ends with (0 for none); and the message of the last failure.
thread_local bool t_failed = false;
thread_local bool t_lostConnection = false;
thread_local unsigned t_error = 0;
thread_local std::string t_failure;
// This thread's calls run again writes an earlier run may have made (CMysql::RerunScope).
thread_local bool t_rerun = false;
// This thread's caller runs again a call refused for a passing reason (CMysql::RetryScope).
thread_local bool t_retried = false;

// The wrapper's note between a lost call and the failure of its rerun after reconnecting: the
// rerun's failure alone tells what became of the call.
const char kAfterReconnecting[] = "; after reconnecting: ";
// The end of a message of a failure the server or the client library reported: "(error N)".
const char kErrorEnd[] = "(error ";
const unsigned kDuplicateKey = 1062;

// The errors of refusals that pass with time: the same statement may be taken later.
const unsigned kPassingErrors[] = {
    1021,  // the disk is full
    1037,  // out of memory
    1038,  // out of sort memory
    1040,  // too many connections
    1041,  // out of resources
    1053,  // the server is shutting down
    1114,  // the table is full
    1203,  // the user has too many connections
    1205,  // a lock wait time-out
    1213,  // a deadlock
    1290,  // the server runs with an option that forbids the statement, such as read-only
    1317,  // the statement was interrupted
    1637,  // too many active transactions
    1836,  // the server is in read-only mode
    1927,  // the connection was killed
    1969,  // the statement ran past its time limit
};

// The number of the "(error N)" a message ends with, or 0.
unsigned errorAtEnd(const std::string& message) {
  const size_t at = message.rfind(kErrorEnd);
  if (at == std::string::npos || message.back() != ')') return 0;
  const size_t first = at + sizeof kErrorEnd - 1;
  const size_t last = message.size() - 1;
  if (first == last || last - first > 9) return 0;
  unsigned number = 0;
  for (size_t i = first; i < last; ++i) {
    if (!std::isdigit(static_cast<unsigned char>(message[i]))) return 0;
    number = number * 10u + static_cast<unsigned>(message[i] - '0');
  }
  return number;
}

// The wrapper's texts for a connection that is gone: its own note that the reconnect failed,
// and the client library's texts for a server that went away during the retry.
const char* const kLostTexts[] = {"reconnecting failed", "server has gone away",
                                  "Lost connection to"};

}  // namespace

CMysql::TCount::TCount(const CTblRow& row) : counts(0) {
  std::string text = row["counts"];
  size_t at = 0;
  while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at]))) ++at;
  for (; at < text.size() && std::isdigit(static_cast<unsigned char>(text[at])); ++at) {
    counts = counts * 10u + static_cast<uint32_t>(text[at] - '0');
  }
}

CMysql::CMysql() : CMysql(nullptr) {}

CMysql::CMysql(CLogger* logger) : CMysql(logger, CExtFun::GetCurrentPath(true)) {}

CMysql::CMysql(CLogger* logger, const std::string& baseDir)
    : m_pLogger(logger),
      m_sBaseDir(baseDir),
      m_hConn(nullptr),
      m_csConn(true),
      m_hLib(nullptr),
      m_pSelect(nullptr),
      m_pExec(nullptr),
      m_pExecTrans(nullptr),
      m_pClose(nullptr),
      m_pProbeInit(nullptr),
      m_pProbeConnect(nullptr),
      m_pProbeClose(nullptr) {}

CMysql::~CMysql() {
  {
    std::lock_guard<std::mutex> hold(m_mxProbe);
    forgetProbeLocked();
  }
  if (m_hConn != nullptr && m_pClose != nullptr) m_pClose(m_hConn);
  m_hConn = nullptr;
  freeMysql();
}

int CMysql::connect(const char* database, const char* host, const char* user,
                    const char* password) {
  CSectionLock hold(m_csConn);
  if (m_pLogger != nullptr) m_pLogger->info("Connect to DB....");
  if (m_hLib == nullptr && loadMysql() != 0) return -1;

  // Every entry point is checked before any is called, so a wrong library fails here.
  InitFn init = reinterpret_cast<InitFn>(getProcAddress("myw_init"));
  ConnectFn open = reinterpret_cast<ConnectFn>(getProcAddress("myw_connect"));
  SelectFn select = reinterpret_cast<SelectFn>(getProcAddress("myw_select"));
  ExecFn exec = reinterpret_cast<ExecFn>(getProcAddress("myw_exec"));
  ExecTransFn trans = reinterpret_cast<ExecTransFn>(getProcAddress("myw_exec_trans"));
  CloseFn close = reinterpret_cast<CloseFn>(getProcAddress("myw_close"));
  const struct {
    const char* name;
    bool bound;
  } entries[] = {{"myw_init", init != nullptr},         {"myw_connect", open != nullptr},
                 {"myw_select", select != nullptr},     {"myw_exec", exec != nullptr},
                 {"myw_exec_trans", trans != nullptr},  {"myw_close", close != nullptr}};
  for (const auto& entry : entries) {
    if (!entry.bound) {
      logError(std::string("Library [Feltrin] has no entry point ") + entry.name + ".");
      return -1;
    }
  }

  // A second connect replaces the first connection.
  if (m_hConn != nullptr && m_pClose != nullptr) m_pClose(m_hConn);
  {
    std::lock_guard<std::mutex> hold(m_mxProbe);
    forgetProbeLocked();
  }
  m_pSelect = nullptr;
  m_pExec = nullptr;
  m_pExecTrans = nullptr;
  m_pClose = close;
  m_hConn = init();
  if (m_hConn == nullptr) {
    logError("Connection failed: no connection handle");
    return -1;
  }
  MywResult result = open(m_hConn, database, host, user, password);
  if (result.code == -1) {
    if (m_pLogger != nullptr) m_pLogger->error("Connection failed: %s", result.message);
    return -1;
  }
  if (m_pLogger != nullptr) m_pLogger->info("Connection success.");
  m_pSelect = select;
  m_pExec = exec;
  m_pExecTrans = trans;
  std::lock_guard<std::mutex> probe(m_mxProbe);
  m_pProbeInit = init;
  m_pProbeConnect = open;
  m_pProbeClose = close;
  m_sDatabase = database != nullptr ? database : "";
  m_sHost = host != nullptr ? host : "";
  m_sUser = user != nullptr ? user : "";
  m_sPassword = password != nullptr ? password : "";
  return result.code;
}

bool CMysql::answers() {
  InitFn init = nullptr;
  ConnectFn open = nullptr;
  CloseFn close = nullptr;
  std::string database, host, user, password;
  {
    std::lock_guard<std::mutex> hold(m_mxProbe);
    if (m_pProbeInit == nullptr) return false;
    init = m_pProbeInit;
    open = m_pProbeConnect;
    close = m_pProbeClose;
    database = m_sDatabase;
    host = m_sHost;
    user = m_sUser;
    password = m_sPassword;
  }
  bool answered = false;
  MywHandle probe = init();
  if (probe != nullptr) {
    answered = open(probe, database.c_str(), host.c_str(), user.c_str(), password.c_str()).code == 0;
    close(probe);
  }
  std::fill(password.begin(), password.end(), '\0');
  return answered;
}

void CMysql::forgetProbeLocked() {
  std::fill(m_sPassword.begin(), m_sPassword.end(), '\0');
  m_sPassword.clear();
  m_pProbeInit = nullptr;
  m_pProbeConnect = nullptr;
  m_pProbeClose = nullptr;
}

int CMysql::exec(const char* sql, bool log, bool lock) {
  logStatement(sql, log);
  MywResult result;
  if (lock) m_csConn.lock();
  result = m_pExec != nullptr ? m_pExec(m_hConn, sql) : failure(kNotConnected);
  if (lock) m_csConn.unlock();
  noteResult(result);
  if (result.code == -1) logFailure(result.message);
  return result.code;
}

bool CMysql::lastCallLostConnection() { return t_lostConnection; }

bool CMysql::lastCallDuplicateKey() { return t_error == kDuplicateKey; }

bool CMysql::lastCallFailed() { return t_failed; }

bool CMysql::lastCallPassing() {
  return !t_lostConnection && std::find(std::begin(kPassingErrors), std::end(kPassingErrors),
                                        t_error) != std::end(kPassingErrors);
}

std::string CMysql::lastFailure() { return t_failure; }

CMysql::RerunScope::RerunScope(bool rerun) : m_bOuter(t_rerun) { t_rerun = t_rerun || rerun; }

CMysql::RerunScope::~RerunScope() { t_rerun = m_bOuter; }

CMysql::RetryScope::RetryScope() : m_bOuter(t_retried) { t_retried = true; }

CMysql::RetryScope::~RetryScope() { t_retried = m_bOuter; }

void CMysql::noteResult(const MywResult& result) {
  t_failed = result.code != 0;
  t_lostConnection = false;
  t_error = 0;
  if (!t_failed) return;
  t_failure = result.message;
  const char* last = std::strstr(result.message, kAfterReconnecting);
  const char* outcome = last != nullptr ? last + sizeof kAfterReconnecting - 1 : result.message;
  for (const char* text : kLostTexts) {
    if (std::strstr(outcome, text) != nullptr) t_lostConnection = true;
  }
  t_error = errorAtEnd(t_failure);
}

void CMysql::lockConn() { m_csConn.lock(); }

void CMysql::unlockConn() { m_csConn.unlock(); }

int CMysql::loadMysql() {
  std::string errors;
  if (!m_sBaseDir.empty()) {
    std::string path = m_sBaseDir + "lib/" + kLibraryName;
    m_hLib = dlopen(path.c_str(), RTLD_LAZY | RTLD_NODELETE);
    if (m_hLib == nullptr) errors = dlerror();
  }
  if (m_hLib == nullptr) {
    m_hLib = dlopen(kLibraryName, RTLD_LAZY | RTLD_NODELETE);
    if (m_hLib == nullptr) {
      if (!errors.empty()) errors += "; ";
      errors += dlerror();
    }
  }
  if (m_hLib != nullptr) return 0;
  logError(errors);
  logError("Library [Feltrin] loading failed.");
  return -1;
}

int CMysql::freeMysql() {
  if (m_hLib == nullptr) return 0;
  // The handle can only be closed through the library, so it goes first.
  if (m_hConn != nullptr && m_pClose != nullptr) m_pClose(m_hConn);
  m_hConn = nullptr;
  int rc = dlclose(m_hLib);
  m_hLib = nullptr;
  m_pSelect = nullptr;
  m_pExec = nullptr;
  m_pExecTrans = nullptr;
  m_pClose = nullptr;
  return rc == 0 ? 0 : -1;
}

void* CMysql::getProcAddress(const char* name) {
  if (m_hLib == nullptr) return nullptr;
  return dlsym(m_hLib, name);
}

MywResult CMysql::selectRows(const char* sql, MywRowSet* rows, bool log, bool lock) {
  logStatement(sql, log);
  MywResult result;
  if (lock) m_csConn.lock();
  result = m_pSelect != nullptr ? m_pSelect(m_hConn, sql, rows) : failure(kNotConnected);
  if (lock) m_csConn.unlock();
  noteResult(result);
  if (result.code != 0) logFailure(result.message);
  return result;
}

int CMysql::execTrans(const std::vector<const char*>& statements, bool lock) {
  MywResult result;
  if (lock) m_csConn.lock();
  result = m_pExecTrans != nullptr ? m_pExecTrans(m_hConn, &statements) : failure(kNotConnected);
  if (lock) m_csConn.unlock();
  noteResult(result);
  if (result.code == -1) logFailure(result.message);
  return result.code;
}

void CMysql::logStatement(const char* sql, bool log) {
  if (log && m_pLogger != nullptr) m_pLogger->debug(std::string(sql != nullptr ? sql : ""));
}

void CMysql::logFailure(const char* message) {
  if (t_rerun && lastCallDuplicateKey()) {
    if (m_pLogger != nullptr) {
      m_pLogger->debug("a write run again met the row an earlier run of it wrote: %s", message);
    }
    return;
  }
  if (t_retried && lastCallPassing()) {
    if (m_pLogger != nullptr) m_pLogger->debug("refused for now, to be tried again: %s", message);
    return;
  }
  logError(message);
}

void CMysql::logError(const std::string& text) {
  if (m_pLogger != nullptr) m_pLogger->error(text);
}
