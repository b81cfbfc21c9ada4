// The engine's life on the main thread: construction, connector choice and login, loading,
// start and stop, the order-info file and the connector's table listing.
#include "core/engine/trade_impl.h"


#include "common/config_file.h"
#include "common/ext_fun.h"
#include "common/logger.h"
#include "common/tag.h"
#include "common/thread.h"
#include "core/connectors/base_trade.h"
#include "core/engine/connector_table.h"
#include "core/records/tbl_price_bar.h"
#include "core/engine/strategy_host.h"
#include "core/store/fx_data.h"

namespace {

// Order-info fields are joined with "," one line per call: a field must not add fields or
// lines, so those bytes become blanks.
std::string orderInfoField(std::string text) {
  for (char& c : text) {
    // Each such byte is replaced by one blank, so the field keeps its length: "\r\n" becomes two
    // blanks.
    if (c == ',' || c == '\r' || c == '\n') c = ' ';
  }
  return text;
}

}  // namespace

// Settings are read from the config once, here. The queue thread object is created, but it runs
// only when start() calls startMqImplThread().
CTradeImpl::CTradeImpl(CConfigFile* config, CFxData* fxData)
    : m_pConfigFile(config),
      m_pLogger(fxData->getLogger()),
      m_pFxData(fxData),
      m_pHost(nullptr),
      m_pTradeObj(nullptr),
      m_sTradeApi(config->getTradeToolApi()),
      m_sPriceBarSource(config->getOptionPriceBarSource()),
      m_sOrderInfoFileName(config->getOptionOrderInfoFileName()),
      m_sScriptType(config->getScriptType()),
      m_bJs(m_sScriptType == "js"),
      m_pMqImplThread(new CThread(ThreadFunAttr{threadFuncMqImpl, this})),
      m_bFailed(false),
      m_bOrderRefused(false),
      m_nDiffPeriodInterval(0) {
  if (!m_sOrderInfoFileName.empty()) {
    // The joined path is kept, so start() (writing) and getOrderInfo() (reading) both open the
    // same file.
    m_sOrderInfoFileName = CExtFun::joinAbsolutePath(config->getModulePath().c_str(),
                                                      m_sOrderInfoFileName.c_str());
  }
}

// Config, logger and store stay null. Methods that dereference them, such as login(), start() or
// loadImplParam(), need the other constructor.
CTradeImpl::CTradeImpl()
    : m_pConfigFile(nullptr),
      m_pLogger(nullptr),
      m_pFxData(nullptr),
      m_pHost(nullptr),
      m_pTradeObj(nullptr),
      m_bJs(false),
      m_pMqImplThread(new CThread(ThreadFunAttr{threadFuncMqImpl, this})),
      m_bFailed(false),
      m_bOrderRefused(false),
      m_nDiffPeriodInterval(0) {}

CTradeImpl::~CTradeImpl() {
  // A queue thread that is still running is signalled and joined before its object is deleted.
  if (m_pMqImplThread->isRunning()) endMqImplThread();
  delete m_pMqImplThread;
  if (m_ofsOrderInfo.is_open()) m_ofsOrderInfo.close();
  // The connector is owned here: login(connector) takes it over.
  delete m_pTradeObj;
}

QUILLMAR_WIN_NAMESPACE::HANDLE CTradeImpl::getMqImplTerminateEvent() const {
  // The thread object signals this event when its function returns.
  return m_pMqImplThread->m_hFinishEvent;
}

bool CTradeImpl::isMqImplThreadRunning() const { return m_pMqImplThread->isRunning(); }

int CTradeImpl::login() {
  // The connector table builds a connector from the api name, matched as given. If none is built,
  // the previous connector, if any, stays in place.
  CBaseTrade* connector = makeConnector(m_sTradeApi, m_pConfigFile, m_pFxData);
  if (connector == nullptr) {
    m_pLogger->error("[login] Unknown trade api [%s].", m_sTradeApi.c_str());
    return -1;
  }
  return login(connector);
}

int CTradeImpl::login(CBaseTrade* connector) {
  // Ownership passes in here: the old connector is freed and the new one is stored before initCore
  // runs. A connector whose initCore fails is therefore still held, and is freed by the next login
  // or by the destructor.
  delete m_pTradeObj;
  m_pTradeObj = connector;
  if (m_pTradeObj->initCore() != 0) return -1;
  // This returns the connector's own login result unchanged; only a failing initCore is turned
  // into -1.
  return m_pTradeObj->login();
}

void CTradeImpl::logout() {
  if (m_pTradeObj == nullptr) return;
  // Logging out frees what a thread still inside the connector may be using.
  const char* running = m_pMqImplThread->isRunning()             ? "message queue"
                        : m_pTradeObj->isTradeEventThreadRunning() ? "trade event"
                                                                   : nullptr;
  // Call end() before logout(). While either thread runs, logout logs once and leaves the
  // connector's core open.
  if (running != nullptr) {
    if (m_pLogger != nullptr) {
      m_pLogger->error("[CTradeImpl::logout] The %s thread is still running: not logged out.",
                       running);
    }
    return;
  }
  m_pTradeObj->closeCore();
}

// The order-info file is read before the connector loads its trade data.
int CTradeImpl::loadTradeData() {
  getOrderInfo();
  return m_pTradeObj->loadTradeData();
}

int CTradeImpl::start() {
  // This sets the engine's clock. Every later bar computation in start() reads this standard time.
  m_pTradeObj->setStdTime(m_pTradeObj->getServerTime(false));
  m_pLogger->debug("[start] Server Time (UTC): %s",
                   CDate::getTimeString(m_pTradeObj->getStdTime(), CDate::UTC, "").c_str());

  if (!m_sOrderInfoFileName.empty()) {
    // The file is opened in append mode, so lines from earlier runs are kept. Binary mode writes
    // each "\n" exactly as given.
    m_ofsOrderInfo.open(m_sOrderInfoFileName,
                        std::ios::out | std::ios::app | std::ios::binary);
    if (!m_ofsOrderInfo.is_open()) {
      m_pLogger->error("[start] Cannot open order info file [%s] for output.",
                       m_sOrderInfoFileName.c_str());
      return -1;
    }
  }

  // The shared-memory bar source takes precedence over the trading broker when the interval is
  // chosen.
  std::string broker = m_pConfigFile->getShmPricebarSource();
  if (broker.empty()) broker = m_pConfigFile->getTradeToolBroker();
  m_nDiffPeriodInterval = diffPeriodIntervalOf(broker);

  if (m_sTradeApi == "order2back") {
    const std::string tick = m_pConfigFile->getOrder2BackTick();
    bool onlyTick = true;
    // onlyTick stays true when every base period equals the tick. It is also true when there are
    // no base periods at all.
    for (const std::string& period : basePeriods()) onlyTick = onlyTick && period == tick;
    if (onlyTick) {
      m_pLogger->warn("[start] The back test deals only its tick period [%s]: placeorder runs "
                      "at most once, after the first step, and only when that period is "
                      "isimpl=\"1\".", tick.c_str());
    }
  }

  // The interval was set above, before the first load of up to 540 bars, which uses it.
  if (initPriceBar(540) != 0) return -1;
  m_pFxData->outInitPriceBar(true);

  if (startMqImplThread() != 0) return -1;
  // If the event thread fails, the queue thread is signalled and joined rather than left running,
  // and start() fails.
  if (m_pTradeObj->startTradeEventThread() != 0) {
    endMqImplThread();
    return -1;
  }
  return 0;
}

int CTradeImpl::diffPeriodIntervalOf(const std::string& broker) const {
  // The checks run in order, so "fxcm" gives 2 even when it is also the configured extra broker.
  // An empty extra-broker setting never matches.
  if (broker == "fxcm") return 2;
  const std::string further = m_pConfigFile->getOptionDiffPeriodBroker();
  if (!further.empty() && broker == further) return 2;
  if (broker == "ib") return 1;
  // For any other name the connector's own value is used. In the tests, a connector reporting 3
  // for broker "acme" keeps 3.
  return m_pTradeObj->getDiffPeriodInterval();
}

int CTradeImpl::end() {
  // The event thread is stopped before the queue thread. The result is that of the queue-thread
  // join.
  if (m_pTradeObj != nullptr) m_pTradeObj->endTradeEventThread();
  return endMqImplThread();
}

int CTradeImpl::startMqImplThread() { return m_pMqImplThread->_start(); }

int CTradeImpl::endMqImplThread() {
  // Both loops watch one of these: the live loop the exit event, the back test the flag.
  m_pFxData->setExitSignal();
  // Both signals are set before the join, whichever loop the thread is running, so the join can
  // return.
  m_pFxData->m_nTradeStop.exchange(1);
  return m_pMqImplThread->join() ? 0 : -1;
}

std::string CTradeImpl::getAccountId() const { return m_pTradeObj->getActiveAccountId(); }

void CTradeImpl::saveOrderInfo(std::string orderId, std::string cls,
                               std::string tradeMethodPeriod, std::string tradeMethodName,
                               std::string trailStopPeriod, std::string trailStopName,
                               std::string trailMoveName) {
  // Lines are dropped when start() has not opened the file, for example when no name is set or
  // start() failed before opening it.
  if (!m_ofsOrderInfo.is_open()) return;
  m_ofsOrderInfo << orderInfoField(orderId) << "," << orderInfoField(cls) << ","
                 << orderInfoField(tradeMethodPeriod) << "," << orderInfoField(tradeMethodName)
                 << "," << orderInfoField(trailStopPeriod) << ","
                 << orderInfoField(trailStopName) << "," << orderInfoField(trailMoveName)
                 << "\n";
  // The stream is flushed after each line, so every order is in the file before the next call.
  m_ofsOrderInfo.flush();
}

void CTradeImpl::getOrderInfo() {
  if (m_sOrderInfoFileName.empty()) return;
  std::ifstream in(m_sOrderInfoFileName, std::ios::in | std::ios::binary);
  if (!in.is_open()) {
    m_pLogger->warn("[getOrderInfo] Did not find OrderInfo %s for iutput.",
                    m_sOrderInfoFileName.c_str());
    return;
  }
  std::vector<std::string> fields;
  // Each line is split on ","; a line with fewer than seven fields is skipped.
  for (std::string line; std::getline(in, line);) {
    fields.clear();
    CExtFun::splitLine(line, ",", fields);
    // A full line is read and passed over: nothing in it is applied to the store.
    if (fields.size() < 7) continue;
  }
  in.close();
  // The count is taken from the store's orders, not from the lines read.
  m_pLogger->warn("[getOrderInfo] Got %d order info from file.", m_pFxData->getOrdersSize(true));
}

void CTradeImpl::loadImplParam(std::map<std::string, std::string>& params) const {
  // Only JavaScript strategies get parameters.
  if (!m_bJs) return;
  for (const auto& entry : m_pConfigFile->m_mapImplParam) {
    CTag* symbol = childTag(entry.second, "symbol");
    CTag* place = childTag(entry.second, "placeorder");
    const std::string s = symbol != nullptr ? symbol->m_sValue : "";
    // Every entry is written, not only those with isimpl="1". A missing symbol gives the key
    // "placeorder", and a missing placeorder gives an empty name. Later entries overwrite earlier
    // keys.
    params[s + "placeorder"] = place != nullptr ? place->getTagAttr("name", "") : "";
    if (symbol == nullptr || place == nullptr) continue;
    // Each child of placeorder is treated as a group, and each grandchild as a parameter with a
    // value attribute.
    for (CTag* group : place->m_vecChildTag) {
      for (CTag* param : group->m_vecChildTag) {
        params[s + group->getTagAttr("name", "") + param->getTagAttr("name", "")] =
            param->getTagAttr("value", "");
      }
    }
  }
}

std::string CTradeImpl::getTradeTblInfo(std::string table) const {
  std::vector<std::string> tables;
  if (!table.empty()) {
    tables.push_back(table);
  } else {
    m_pTradeObj->getTablesID(tables);
  }
  std::string text;
  for (const std::string& name : tables) {
    text += "\nTable: " + name;
    std::vector<std::string> cols;
    // A table the connector reports fewer than one column for is marked "Not found." and the next
    // table follows.
    if (m_pTradeObj->getTableColsID(name, cols) < 1) {
      text += "  \nNot found.";
      continue;
    }
    for (const std::string& col : cols) text += "  \n" + col;
  }
  return text;
}

bool CTradeImpl::debugOn() const {
  // With no logger, debug is off.
  return m_pLogger != nullptr && m_pLogger->getLoggerLevel() >= CLogger::DEBUG;
}

CTag* CTradeImpl::childTag(CTag* tag, const char* name) {
  // A null tag gives null, so calls can be chained. Otherwise the first child with that name is
  // returned.
  if (tag == nullptr) return nullptr;
  for (CTag* child : tag->m_vecChildTag) {
    if (child->m_sName == name) return child;
  }
  return nullptr;
}

std::string CTradeImpl::entrySymbol(CTag* entry) {
  CTag* symbol = childTag(entry, "symbol");
  return symbol != nullptr ? symbol->m_sValue : "";
}

std::vector<CTag*> CTradeImpl::implementedEntries() const {
  std::vector<CTag*> entries;
  CTag* root = m_pConfigFile->getImplParamTags();
  // With no implparam root there are no entries. Only direct children named implparam whose isimpl
  // is "1" are kept.
  if (root == nullptr) return entries;
  for (CTag* child : root->m_vecChildTag) {
    if (child->m_sName == "implparam" && child->getTagAttr("isimpl", "") == "1") {
      entries.push_back(child);
    }
  }
  return entries;
}

const std::vector<std::string>& CTradeImpl::basePeriods() const {
  // This returns a reference into the config, valid for as long as the config lives.
  return m_pConfigFile->m_vecDealPeriod;
}

void CTradeImpl::releaseBars(std::vector<CTblPriceBar*>& bars) {
  for (CTblPriceBar* bar : bars) {
    if (bar != nullptr) bar->release();
  }
  // The vector is cleared so the released pointers cannot be released a second time.
  bars.clear();
}
