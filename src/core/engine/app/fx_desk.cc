// CFxDesk start-up, main loop and the stop.
#include "core/engine/app/fx_desk.h"

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>

#include "common/bar_period.h"
#include "common/config_file.h"
#include "common/crypto.h"
#include "common/date.h"
#include "common/ext_fun.h"
#include "common/logger.h"
#include "common/orvel_file.h"
#include "common/semaphore.h"
#include "core/connectors/base_trade.h"
#include "core/records/tbl_price_bar.h"
#include "core/store/fx_data.h"
#include "core/store/fx_share.h"
#include "core/store/msg_element.h"
#include "core/store/mysql.h"
#include "core/store/write_journal.h"
#include "core/engine/trade_impl.h"
#include "core/js/pelmora.h"
#include "core/js/v8_runner.h"
#include "core/js/v8_strategy_host.h"
#include "core/tse/ta/ta.h"
#include "core/tse/ta/ta_impl.h"
#include "core/tse/tse.h"
#include "core/tse/tse_strategy_host.h"
#include "core/web/fx_crawl.h"
#include "core/web/fx_email.h"

// Lock-free, so the signal handler may set it.
static_assert(std::atomic<int>::is_always_lock_free, "sig_no must be lock-free");
std::atomic<int> CFxDesk::sig_no{0};

namespace {

// One main-loop step.
const unsigned long kLoopStepMs = 100;
// How long a live stop waits for the worker threads before it gives up on them.
const unsigned long kStopWaitMs = 60000;
// How long after the stop began the final save ends at the latest, so that the program ends
// within 20 s whatever the database host does; it has at least kFinalSaveLeastMs.
const unsigned long kFinalSaveMs = 15000;
const unsigned long kFinalSaveLeastMs = 2000;
// How long a stop asked for lets a strategy call run before it cuts the call short.
const unsigned long kStrategyGraceMs = 500;
const unsigned long kGracePollMs = 10;

// True when the file can be read and holds plain text.
bool isPlainFile(const std::string& path) {
  COrvelFile file(path.c_str());
  char* data = nullptr;
  const int64_t size = file.x_freadW(&data);
  const bool plain = size > 0 && CCrypto::looksPlain(data, size);
  free(data);
  return plain;
}

// Seconds of a configured interval text: empty means dflt, otherwise read as a decimal number.
uint64_t intervalMs(const std::string& text, long dflt) {
  long seconds = text.empty() ? dflt : std::strtol(text.c_str(), nullptr, 10);
  if (seconds < 0) seconds = 0;
  return static_cast<uint64_t>(seconds) * 1000;
}

}  // namespace

CFxDesk::CFxDesk()
    : m_pConfigFile(nullptr),
      m_pLogger(nullptr),
      m_pFxData(nullptr),
      m_pTradeImpl(nullptr),
      m_pFxEmail(nullptr),
      m_pFxCrawl(nullptr),
      m_pFxShare(nullptr),
      m_pMysql(nullptr),
      m_pPelmora(nullptr),
      m_pStrategyHost(nullptr),
      m_bStarted(false),
      m_bStopAsked(false),
      m_bWriterLeft(false),
      m_nStopWaitMs(kStopWaitMs) {}

CFxDesk::~CFxDesk() {
  // The engine's destructor stops its thread, which may still read the store: engine first.
  delete m_pTradeImpl;
  delete m_pStrategyHost;
  // Both wait for their threads, which end on the store's exit event: before the store.
  delete m_pFxEmail;
  delete m_pFxCrawl;
  delete m_pFxShare;
  delete m_pFxData;
  delete m_pMysql;
  delete m_pPelmora;
  delete m_pConfigFile;
  if (m_pLogger != nullptr) CSemaphore::setLogger(nullptr);
  delete m_pLogger;
}

bool CFxDesk::isStopSignal(int signo) {
  return signo == SIGQUIT || signo == SIGTERM || signo == SIGINT;
}

void CFxDesk::sig_handler(int signo) {
  if (isStopSignal(sig_no)) return;
  sig_no = signo;
}

bool CFxDesk::chkInputForExit() {
  if (!CExtFun::kbhit()) return false;
  int c = CExtFun::getch();
  if ((c & ~0x20) != 'Q') return false;
  std::cout << "Are you confirm to exit?\n" << std::endl;
  std::cout << "'y' to exit , or else to continue .....\n" << std::endl;
  c = CExtFun::getch();
  return (c & ~0x20) == 'Y';
}

int CFxDesk::initDesk(const char* basePath, const char* iniFile, const char* key, bool strict,
                      bool start) {
  m_pConfigFile = new CConfigFile(basePath);
  std::string err;
  // The failure line on standard error says it; standard output carries a command's data.
  if (m_pConfigFile->init(iniFile, err, key, strict) < 0) {
    m_sStartFailure = err;
    return -1;
  }
  // Before the log file opens: a second writer of a block shares the running writer's log.
  std::unique_ptr<CWriteJournal> journal;
  std::string journalReport;
  if (start && m_pConfigFile->isTradeApi()) {
    m_sStartFailure = CFxShare::refuseStart(*m_pConfigFile);
    if (!m_sStartFailure.empty()) return -1;
    // One daemon of an account at a time writes its journal, and none runs without it: its
    // writes would have neither the kill's guarantee nor the lock.
    std::string base = basePath;
    if (base.empty() || base.back() != '/') base += '/';
    journal.reset(
        new CWriteJournal(CWriteJournal::pathFor(base, m_pConfigFile->getAccountId())));
    const int opened = journal->open(&journalReport);
    if (opened != CWriteJournal::OPENED) {
      m_sStartFailure = journalReport + (opened == CWriteJournal::HELD
                                             ? ": a second daemon of the account does not start."
                                             : ": the daemon does not start without its journal.");
      return -1;
    }
  }

  m_pLogger = new CLogger(m_pConfigFile->getLogLevel().c_str());
  std::string logDir = CExtFun::joinAbsolutePath(basePath, m_pConfigFile->getLogPath().c_str());
  if (m_pLogger->initLogger(logDir.c_str(), m_pConfigFile->getLogName().c_str(),
                            m_pConfigFile->getLogPeriod().c_str(),
                            m_pConfigFile->getLogPrintConsole()) == -1) {
    m_sStartFailure = "Cannot open log file " + m_pLogger->getLogFilePath() + ".";
    return -1;
  }

  // Shared-memory locks report what they wait for and recover into the run's log.
  CSemaphore::setLogger(m_pLogger);
  m_pMysql = new CMysql(m_pLogger);
  m_pFxData = new CFxData(m_pLogger, m_pMysql);
  if (journal != nullptr) {
    // A part of the journal it could not read, kept beside it.
    if (!journalReport.empty()) {
      m_pLogger->error("[CFxDesk::initDesk] %s: look at the kept part and delete it once judged.",
                       journalReport.c_str());
      // The start goes on: a later failure's own line is its cause on the terminal.
      m_pLogger->clearFirstError();
    }
    m_pFxData->getWriteQueue()->setJournal(std::move(journal));
  }
  m_pTradeImpl = new CTradeImpl(m_pConfigFile, m_pFxData);

  // SIGTERM and SIGINT stop a run the way SIGQUIT does, so that it ends saved.
  struct sigaction action = {};
  action.sa_handler = &CFxDesk::sig_handler;
  sigemptyset(&action.sa_mask);
  for (int signo : {SIGHUP, SIGQUIT, SIGUSR1, SIGTERM, SIGINT}) {
    if (sigaction(signo, &action, nullptr) != 0) return -1;
  }

  CTa::loadTaKbnInfo();
  CTaImpl::loadTaFunInfo(m_pConfigFile);
  CTblPriceBar::loadPriceKbnText();
  CBarPeriod::loadTimePeriod();

  if (m_pConfigFile->hasTfTag() && initPelmora(basePath) != 0) return -1;

  std::string tmp = m_pConfigFile->getTmpAbsolutePath();
  if (CExtFun::mkdir2(tmp.c_str()) == -1) {
    m_pLogger->error("[CFxDesk::initDesk] Directory creation failed => %s", tmp.c_str());
    return -1;
  }
  return 0;
}

int CFxDesk::initPelmora(const char* basePath) {
  m_pPelmora = new CPelmora(m_pLogger);
  if (m_pPelmora->initPelmora(m_pConfigFile->getTfDev()) == -1) {
    m_pLogger->error("[CFxDesk::initDesk] Library [libPelmora] loading failed.");
    return -1;
  }
  if (m_pConfigFile->getTfServingIsRun() == "1") {
    m_pPelmora->createTfServingClient(m_pConfigFile->getTfServingServer() + ":" +
                                      m_pConfigFile->getTfServingPort());
  }
  CTag* graph = m_pConfigFile->getTfGraphTag();
  if (graph != nullptr) {
    std::string err;
    m_pPelmora->loadTfModelPredict(graph, basePath, err);
    if (!err.empty()) {
      m_pLogger->error("[CFxDesk::initDesk] %s", err.c_str());
      return -1;
    }
  }
  return 0;
}

int CFxDesk::tradeLogin() { return m_pTradeImpl->login(); }

void CFxDesk::tradeLogout() { m_pTradeImpl->logout(); }

int CFxDesk::dbLogin() {
  return m_pMysql->connect(m_pConfigFile->getDbServerDb().c_str(),
                           m_pConfigFile->getDbServerHost().c_str(),
                           m_pConfigFile->getDbServerUser().c_str(),
                           m_pConfigFile->getDbServerPassword().c_str());
}

int CFxDesk::replayJournal() {
  CWriteQueue* queue = m_pFxData->getWriteQueue();
  if (queue->journal() == nullptr || queue->replayJournal() == 0) return 0;
  const size_t left = queue->settle();
  if (left == 0) {
    m_pLogger->info("[CFxDesk::replayJournal] The journal's writes are written.");
    return 0;
  }
  m_pLogger->error("[CFxDesk::replayJournal] %zu writes of the journal %s could not be written "
                   "to the database: they stay in it for the next start.",
                   left, queue->journal()->path().c_str());
  return -1;
}

int CFxDesk::loadTradeData() {
  m_pFxData->setActiveAccountId(m_pConfigFile->getAccountId().c_str());
  if (m_pTradeImpl->loadTradeData() < 1) return -1;
  m_pFxData->refreshAllPos();
  return 0;
}

int CFxDesk::failStart(const char* message) {
  if (message != nullptr) m_pLogger->error("[CFxDesk::startDesk] %s", message);
  m_pFxData->setExitSignal();
  if (m_pFxEmail != nullptr) m_pFxEmail->closeEmail();
  // A start that failed leaves no block or semaphore of its own making behind.
  if (m_pFxShare != nullptr) m_pFxShare->removeCreatedBlocks();
  return -1;
}

int CFxDesk::startTsStrategies(const char* basePath) {
  if (CTse::loadLibDornel() == -1) return -1;
  CTag* script = m_pConfigFile->getScriptTags();
  const std::string dir = CExtFun::joinAbsolutePath(
      basePath, script != nullptr ? script->getTagAttr("path", "").c_str() : "");
  CTse::initTse(m_pConfigFile, m_pFxData, m_pTradeImpl);
  if (script != nullptr) {
    for (CTag* child : script->m_vecChildTag) {
      const std::string path = dir + child->m_sValue;
      // Trade scripts are read enciphered only: a plain one would fail as if it did not parse.
      if (isPlainFile(path)) {
        m_pLogger->error("[CFxDesk::startDesk] %s is not enciphered (quillmar-cipher encrypt "
                         "--key-file <derived key file> --name %s IN OUT)",
                         child->m_sValue.c_str(), child->m_sValue.c_str());
        CTse::closeLibDornel();
        return -1;
      }
      const unsigned long errorsBefore = m_pLogger->getErrorCount();
      if (CTse::ts_prase(path.c_str()) == -1) {
        // The parser's own message (line, column, what it expected) joins the file's name.
        const std::string why = m_pLogger->getErrorCount() != errorsBefore
                                    ? ": " + m_pLogger->getLastError()
                                    : std::string();
        m_pLogger->error("[CFxDesk::startDesk] TradeScript parse error. [ts name:]%s%s",
                         child->m_sValue.c_str(), why.c_str());
        CTse::closeLibDornel();
        return -1;
      }
    }
  }
  CTse::closeLibDornel();
  if (CTse::ts_setCusFun() == -1) return -1;
  CTse::setTsShareAttr("curPath", basePath);
  CTse::setTsShareAttr("iniFile", m_pConfigFile->getIniFileName());
  m_pStrategyHost = new CTseStrategyHost();
  m_pTradeImpl->setStrategyHost(m_pStrategyHost);
  return 0;
}

void CFxDesk::startJsStrategies(const char* basePath) {
  // V8 and the runner belong to the engine's thread: the host reads and runs the modules
  // there, and a module that cannot be read fails the engine's start-up.
  CV8StrategyHost* host = new CV8StrategyHost(m_pConfigFile, m_pFxData, m_pTradeImpl);
  host->setParam("curPath", basePath);
  host->setParam("iniFile", m_pConfigFile->getIniFileName());
  CV8Runner::setPelmora(m_pPelmora);
  m_pStrategyHost = host;
  m_pTradeImpl->setStrategyHost(m_pStrategyHost);
}

int CFxDesk::startDesk(const char* basePath) {
  const std::string type = m_pConfigFile->getScriptType();
  if (type == "ts") {
    if (startTsStrategies(basePath) != 0) return -1;
  } else if (type == "js") {
    startJsStrategies(basePath);
  } else {
    m_pLogger->error("[CFxDesk::startDesk] Type of TradeScript is not correct.");
    return -1;
  }

  if (m_pConfigFile->isTradeApi(m_pConfigFile->getTradeToolApi())) {
    // Each thread ends at once when its configuration does not ask for it to run.
    m_pFxEmail = new CFxEmail(m_pConfigFile, m_pFxData);
    if (m_pFxEmail->initEmail() == -1) return -1;
    if (m_pFxEmail->startEmailThread() == -1) return failStart("Email of start failed.");
    m_pFxCrawl = new CFxCrawl(m_pConfigFile, m_pFxData);
    if (m_pFxCrawl->doCrawl() == -1) return failStart("Crawl of start failed.");
    m_pFxShare = new CFxShare(m_pConfigFile, m_pFxData);
    if (m_pFxShare->start() == -1) return failStart("FxShare of start failed.");
    m_pTradeImpl->getTradeObj()->setFxShare(m_pFxShare);
  }

  // The start may wait for a live daemon's first bars: a stop signal ends that wait.
  m_pTradeImpl->setStopAsked([] { return isStopSignal(sig_no); });
  if (m_pTradeImpl->start() == -1) return failStart("TradeImpl of start failed.");
  m_bStarted = true;
  return 0;
}

void CFxDesk::beginMainLoop() {
  m_bStopAsked = false;
  if (m_pConfigFile->getTradeToolApi() == "order2back") {
    backTestLoop();
  } else {
    liveLoop();
  }
}

void CFxDesk::backTestLoop() {
  while (true) {
    if (isStopSignal(sig_no) || chkInputForExit()) {
      m_bStopAsked = true;
      break;
    }
    if (m_pFxData->m_nTradeStop.load() == 1) break;
    vwin::Sleep(kLoopStepMs);
  }
}

void CFxDesk::liveLoop() {
  const uint64_t timerMs = intervalMs(m_pConfigFile->getOptionTick(), 1);
  const uint64_t crawlMs = intervalMs(m_pConfigFile->getCrawlTick(), 600);
  const uint64_t mailMs = intervalMs(m_pConfigFile->getEmailTick(), 10);
  const long closeAt = m_pConfigFile->getOrder2GoMarketCloseWdayTime(-1, CDate::UTC).getTime();

  vwin::HANDLE crawlSignal = m_pFxCrawl != nullptr ? m_pFxCrawl->getCrawlSignal() : nullptr;
  vwin::HANDLE mailSignal = m_pFxEmail != nullptr ? m_pFxEmail->getEmailSignal() : nullptr;
  if (crawlSignal != nullptr) vwin::SetEvent(crawlSignal);
  if (mailSignal != nullptr) vwin::SetEvent(mailSignal);
  uint64_t lastTimer = vwin::GetTickCount();
  uint64_t lastCrawl = lastTimer;
  uint64_t lastMail = lastTimer;
  while (true) {
    const uint64_t tick = vwin::GetTickCount();
    const long now = CDate::getNowTime();
    if (tick - lastTimer >= timerMs) {
      m_pFxData->addMsg(MQ_TYPE_TRADE_TICK, nullptr);
      lastTimer = tick;
    }
    if (tick - lastCrawl >= crawlMs) {
      if (crawlSignal != nullptr) vwin::SetEvent(crawlSignal);
      lastCrawl = tick;
    }
    if (tick - lastMail >= mailMs) {
      if (mailSignal != nullptr) vwin::SetEvent(mailSignal);
      lastMail = tick;
    }
    if (isStopSignal(sig_no)) {
      m_bStopAsked = true;
      m_pFxData->outFxData(true);
      break;
    }
    if (chkInputForExit()) {
      m_bStopAsked = true;
      break;
    }
    if (m_pFxData->m_nTradeStop.load() == 1) {
      m_pFxData->outFxData(true);
      break;
    }
    if (now >= closeAt) {
      m_pLogger->info("Market close at %s.",
                      CDate::getTimeString(closeAt, CDate::LOCAL, "%Y/%m/%d %H:%M:%S").c_str());
      break;
    }
    vwin::Sleep(kLoopStepMs);
  }
}

int CFxDesk::stopDesk() {
  const CWriteQueue::Clock::time_point began = CWriteQueue::Clock::now();
  const bool back = m_pConfigFile->getTradeToolApi() == "order2back";
  // 1. No new order. The back-test thread closes its open trades once it sees the flag, then
  // ends; in a live run the exit event ends every thread, and the engine refuses every new
  // order from then on.
  if (back) {
    m_pFxData->m_nTradeStop.exchange(1);
  } else {
    m_pFxData->setExitSignal();
    m_pLogger->info("System exit.");
  }
  // 2. A stop the operator asked for does not wait out a strategy call that will not end.
  if (m_bStarted && m_bStopAsked) cutStrategiesShort();
  // 3. Every worker thread.
  std::vector<std::pair<const char*, vwin::HANDLE>> threads;
  if (m_bStarted) {
    threads.push_back({"trade event", m_pTradeImpl->getTradeObj()->getTradeTerminateEvent()});
    threads.push_back({"message queue", m_pTradeImpl->getMqImplTerminateEvent()});
  }
  if (m_pFxEmail != nullptr) threads.push_back({"mail", m_pFxEmail->getEmailTerminateEvent()});
  if (m_pFxCrawl != nullptr) threads.push_back({"crawl", m_pFxCrawl->getCrawlTerminateEvent()});
  if (m_pFxShare != nullptr) {
    threads.push_back({"shared memory", m_pFxShare->getMqImplTerminateEvent()});
  }
  const bool ended = waitForThreads(threads, back ? vwin::INFINITE : m_nStopWaitMs);
  if (ended && m_pFxEmail != nullptr) m_pFxEmail->closeEmail();
  // 4. What the broker took during the stop (orders sent before the exit event, answered
  // after it) reaches the store before the save.
  const bool engineEnded = !m_pTradeImpl->isMqImplThreadRunning();
  if (m_bStarted && engineEnded) m_pTradeImpl->getTradeObj()->handleRemainingEvents();
  // 5. The final save; with a journal, what it cannot write by its deadline stays there.
  CWriteJournal* journal = m_pFxData->getWriteQueue()->journal();
  CWriteQueue::Clock::time_point deadline = CWriteQueue::Clock::time_point::max();
  if (journal != nullptr && journal->isOpen()) {
    deadline = std::max(began + std::chrono::milliseconds(kFinalSaveMs),
                        CWriteQueue::Clock::now() + std::chrono::milliseconds(kFinalSaveLeastMs));
  }
  const int failed = saveDataToDb(deadline);
  // 6. The logout, unless a thread may still be inside the connector: it would free what that
  // thread uses.
  const bool connectorIdle =
      engineEnded && (!m_bStarted || !m_pTradeImpl->getTradeObj()->isTradeEventThreadRunning());
  if (connectorIdle) tradeLogout();
  if (!ended) return -1;
  return failed > 0 || m_pTradeImpl->isFailed() ? 1 : 0;
}

void CFxDesk::cutStrategiesShort() {
  if (m_pStrategyHost == nullptr) return;
  // Polled: the thread's finished event is for the wait that follows.
  const uint64_t deadline = vwin::GetTickCount() + kStrategyGraceMs;
  while (m_pTradeImpl->isMqImplThreadRunning()) {
    if (vwin::GetTickCount() >= deadline) {
      m_pLogger->warn("[CFxDesk::stopDesk] A strategy call still runs %lu ms into the stop: "
                      "it is cut short.",
                      kStrategyGraceMs);
      m_pStrategyHost->interrupt();
      return;
    }
    vwin::Sleep(kGracePollMs);
  }
}

bool CFxDesk::waitForThreads(const std::vector<std::pair<const char*, vwin::HANDLE>>& threads,
                             unsigned long ms) {
  const uint64_t deadline = vwin::GetTickCount() + ms;
  bool all = true;
  for (const auto& thread : threads) {
    if (thread.second == nullptr) continue;
    unsigned long wait = vwin::INFINITE;
    if (ms != vwin::INFINITE) {
      const uint64_t now = vwin::GetTickCount();
      wait = now >= deadline ? 0 : static_cast<unsigned long>(deadline - now);
    }
    if (vwin::WaitForSingleObject(thread.second, wait) != 0) {
      m_pLogger->error("[CFxDesk::stopDesk] The %s thread is still running.", thread.first);
      all = false;
    }
  }
  return all;
}

void CFxDesk::closeDesk() {
  const std::string type = m_pConfigFile != nullptr ? m_pConfigFile->getScriptType() : "";
  if (type == "ts") {
    CTse::freeTse();
  } else if (type == "js") {
    if (m_pStrategyHost != nullptr) static_cast<CV8StrategyHost*>(m_pStrategyHost)->dropRunner();
    CV8Runner::dispose();
  }
  if (m_pPelmora != nullptr) {
    m_pPelmora->destoryTfServingClient();
    m_pPelmora->destoryTfModelPredict();
  }
  if (m_pLogger != nullptr) m_pLogger->closeLogger();
}
