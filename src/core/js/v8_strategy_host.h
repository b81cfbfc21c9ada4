// The engine's strategy host for JavaScript strategies: owns the runner, readies it on the
// engine's thread and turns each dispatch into an entry call.
#ifndef QUILLMAR_CORE_JS_V8_STRATEGY_HOST_H_
#define QUILLMAR_CORE_JS_V8_STRATEGY_HOST_H_

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/engine/strategy_host.h"
#include "core/js/v8_runner.h"

class CConfigFile;
class CFxData;
class CTradeImpl;

class CV8StrategyHost : public CStrategyHost {
 public:
  // Keeps the three services for the runner made by startThread; nothing runs yet.
  CV8StrategyHost(CConfigFile* config, CFxData* fxData, CTradeImpl* tradeImpl);
  ~CV8StrategyHost() override;

  // Starts V8, makes the runner, reads and runs the modules and looks the entries up: 0, or -1.
  int startThread() override;
  // _main(symbol) with the implemented entry.
  void placeOrder(CTag* entry, const std::string& symbol, const std::string& name) override;
  // _tick(symbol).
  void tick(const std::string& symbol) override;
  // _trailmove(tradeId, name).
  void trailMove(const std::string& tradeId, const std::string& name) override;
  // _trailmove_ex(tradeIds, names).
  void trailMoveAll(const std::vector<std::string>& tradeIds, const std::vector<std::string>& names) override;
  // JavaScript strategies have no "addcontext": nothing.
  void addContext(CTag* entry, const std::string& symbol, const std::string& name) override;
  // Lets V8 idle and frees the objects the calls made.
  void endCalls() override;
  // Ends the runner's call under way (module code included) within a watchdog tick; no later
  // call runs.
  void interrupt() override;

  // A run parameter (_Params) the runner gets before its modules' top-level code runs.
  void setParam(const std::string& key, const std::string& value) { m_params[key] = value; }
  // The runner; null before a successful startThread.
  CV8Runner* runner() const { return m_runner.get(); }
  // Destroys the runner (before V8 is disposed).
  void dropRunner();

 private:
  // Logs one error line when placeorder names a strategy and no loaded module defines _main.
  void warnWithoutMain() const;
  // Whether the runner defines the entry.
  bool defines(bool (CV8Runner::*isDefined)() const) const;
  // Sets the runner (null to destroy it) under the lock interrupt reads it with.
  void setRunner(CV8Runner* runner);
  // Services handed to the runner.
  CConfigFile* m_pConfig;
  CFxData* m_pFxData;
  CTradeImpl* m_pTradeImpl;
  // The runner, made on the engine's thread, and the parameters it starts with.
  std::unique_ptr<CV8Runner> m_runner;
  std::map<std::string, std::string> m_params;
  // The engine's thread changes m_runner only under the lock interrupt reads it with.
  std::mutex m_runnerLock;
};

#endif  // QUILLMAR_CORE_JS_V8_STRATEGY_HOST_H_
