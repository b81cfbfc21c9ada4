// The engine's one door to the strategies. The trade-script and JavaScript runtimes implement
// it (picked by the configured script type) and the application hands the one in use to the
// engine, so the engine library never links the runtimes that sit above it.
//
// Every call runs on the engine's message-queue thread, one at a time; interrupt alone comes
// from another thread.
#ifndef QUILLMAR_CORE_ENGINE_STRATEGY_HOST_H_
#define QUILLMAR_CORE_ENGINE_STRATEGY_HOST_H_

#include <atomic>
#include <string>
#include <utility>
#include <vector>

class CConfigFile;
class CTag;

class CStrategyHost {
 public:
  CStrategyHost() = default;
  virtual ~CStrategyHost() = default;

  CStrategyHost(const CStrategyHost&) = delete;
  CStrategyHost& operator=(const CStrategyHost&) = delete;

  // Prepares the runtime on the engine's thread before any other call: 0, or -1 when no
  // strategy can run (the engine then stops trading and reports failure).
  virtual int startThread() = 0;
  // "placeorder" of the implemented entry for the symbol; name is the entry's strategy name.
  virtual void placeOrder(CTag* entry, const std::string& symbol, const std::string& name) = 0;
  // The tick procedure for the instrument.
  virtual void tick(const std::string& symbol) = 0;
  // The trailing move of one trade, with the script name recorded under its opening order.
  virtual void trailMove(const std::string& tradeId, const std::string& name) = 0;
  // The trailing move of every open trade at once: ids and their recorded names, in step.
  virtual void trailMoveAll(const std::vector<std::string>& tradeIds,
                            const std::vector<std::string>& names) = 0;
  // "addcontext" of the implemented entry for the trade's instrument.
  virtual void addContext(CTag* entry, const std::string& symbol, const std::string& name) = 0;
  // Closes a batch of calls (the JavaScript host lets its engine idle, with a deadline and a
  // bound on rounds, and frees the objects made for the calls); the trade-script host does
  // nothing.
  virtual void endCalls() = 0;
  // Cuts the strategy call running now short (within a fraction of a second) and lets no later
  // call run; safe from any thread, and more than once. The stop calls it when a strategy call
  // keeps the engine's thread from ending.
  virtual void interrupt() = 0;

  // Strategy runs that failed so far (an error the runtime reported); readable from any thread.
  long getErrorCount() const { return m_nErrors.load(); }
  // True once interrupt was called; readable from any thread.
  bool isInterrupted() const { return m_bInterrupted.load(); }

  // Symbol and strategy name (the placeorder name before any "?") of each implemented entry
  // whose placeorder names one, in symbol order; none without a configuration.
  static std::vector<std::pair<std::string, std::string>> placeOrderNames(
      const CConfigFile* config);
  // The texts joined by ", ", or "none" for none.
  static std::string listText(const std::vector<std::string>& items);

 protected:
  // A host counts each run that failed; a run the interrupt cut short is no failure of its own.
  void countError() {
    if (!isInterrupted()) ++m_nErrors;
  }
  // What every interrupt does first.
  void markInterrupted() { m_bInterrupted.store(true); }

 private:
  std::atomic<long> m_nErrors{0};
  std::atomic<bool> m_bInterrupted{false};
};

#endif  // QUILLMAR_CORE_ENGINE_STRATEGY_HOST_H_
