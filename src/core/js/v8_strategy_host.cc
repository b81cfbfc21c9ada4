// The engine's strategy host for JavaScript strategies.
#include "core/js/v8_strategy_host.h"

#include "common/config_file.h"
#include "common/logger.h"
#include "core/store/fx_data.h"

CV8StrategyHost::CV8StrategyHost(CConfigFile* config, CFxData* fxData, CTradeImpl* tradeImpl)
    : m_pConfig(config), m_pFxData(fxData), m_pTradeImpl(tradeImpl) {}

CV8StrategyHost::~CV8StrategyHost() = default;

int CV8StrategyHost::startThread() {
  CV8Runner::initialize(m_pConfig != nullptr ? m_pConfig->getScriptHeap() : 0);
  v8::Isolate* iso = CV8Runner::getIsolate();
  if (iso == nullptr) return -1;
  // V8 may have been started on another thread (or by an earlier engine thread).
  CV8Runner::useThisThreadStack();
  setRunner(new CV8Runner(m_pConfig, m_pFxData, m_pTradeImpl));
  for (const auto& param : m_params) m_runner->setParams(param.first, param.second.c_str());
  if (m_runner->loadModule() != 0) {
    setRunner(nullptr);
    return -1;
  }
  v8::Isolate::Scope isolateScope(iso);
  v8::HandleScope handleScope(iso);
  v8::Local<v8::Context> context = m_runner->createRunnerContext(iso);
  v8::Context::Scope contextScope(context);
  m_runner->exposeObjects(iso);
  if (m_runner->runMain(iso) != 0) {
    setRunner(nullptr);
    return -1;
  }
  m_runner->setProcEntries(iso);
  warnWithoutMain();
  return 0;
}

void CV8StrategyHost::warnWithoutMain() const {
  // Every placeorder runs _main: without one each run would fail without a word.
  if (m_runner->isDefMainProc() || m_pFxData == nullptr || m_pFxData->getLogger() == nullptr) return;
  std::vector<std::string> named;
  for (const auto& entry : placeOrderNames(m_pConfig)) {
    named.push_back(entry.second + " (" + entry.first + ")");
  }
  if (named.empty()) return;
  m_pFxData->getLogger()->error("[CV8StrategyHost] ImplParam's placeorder names " +
                                listText(named) + ", but no loaded module defines _main (loaded: " +
                                listText(m_runner->m_vecModuleName) + "): its runs fail.");
}

void CV8StrategyHost::placeOrder(CTag* entry, const std::string& symbol, const std::string&) {
  // _main is required: a run that fails, or finds none, is counted.
  if (m_runner && !isInterrupted() && m_runner->runMainProc(CV8Runner::getIsolate(), entry, symbol.c_str(), nullptr) != 0) {
    countError();
  }
}

void CV8StrategyHost::tick(const std::string& symbol) {
  // The other entries are optional: only a defined one that fails is counted.
  if (m_runner && !isInterrupted() && m_runner->runTickProc(CV8Runner::getIsolate(), symbol.c_str()) != 0 &&
      defines(&CV8Runner::isDefTickProc)) {
    countError();
  }
}

void CV8StrategyHost::trailMove(const std::string& tradeId, const std::string& name) {
  if (m_runner && !isInterrupted() &&
      m_runner->runTrailmoveProc(CV8Runner::getIsolate(), tradeId.c_str(), name.c_str()) != 0 &&
      defines(&CV8Runner::isDefTrailmoveProc)) {
    countError();
  }
}

void CV8StrategyHost::trailMoveAll(const std::vector<std::string>& tradeIds, const std::vector<std::string>& names) {
  if (m_runner && !isInterrupted() && m_runner->runTrailmoveExProc(CV8Runner::getIsolate(), tradeIds, names) != 0 &&
      defines(&CV8Runner::isDefTrailmoveExProc)) {
    countError();
  }
}

bool CV8StrategyHost::defines(bool (CV8Runner::*isDefined)() const) const { return (m_runner.get()->*isDefined)(); }

void CV8StrategyHost::addContext(CTag*, const std::string&, const std::string&) {}

void CV8StrategyHost::endCalls() {
  if (m_runner) CV8Runner::idleNotification();
}

void CV8StrategyHost::interrupt() {
  std::lock_guard<std::mutex> hold(m_runnerLock);
  markInterrupted();
  if (m_runner) m_runner->interrupt();
}

void CV8StrategyHost::dropRunner() { setRunner(nullptr); }

void CV8StrategyHost::setRunner(CV8Runner* runner) {
  std::lock_guard<std::mutex> hold(m_runnerLock);
  m_runner.reset(runner);
  // A runner made after the interrupt runs nothing either, its module code included.
  if (m_runner && isInterrupted()) m_runner->interrupt();
}
