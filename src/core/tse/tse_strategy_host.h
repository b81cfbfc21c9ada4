// The trade-script side of the engine's strategy host: each call sets the run context and runs
// the named script through CTse.
#ifndef QUILLMAR_CORE_TSE_TSE_STRATEGY_HOST_H_
#define QUILLMAR_CORE_TSE_TSE_STRATEGY_HOST_H_

#include <string>
#include <vector>

#include "core/engine/strategy_host.h"

class CTseStrategyHost : public CStrategyHost {
 public:
  CTseStrategyHost() = default;
  ~CTseStrategyHost() override = default;
  CTseStrategyHost(const CTseStrategyHost&) = delete;
  CTseStrategyHost& operator=(const CTseStrategyHost&) = delete;

  // The scripts were loaded at start-up: logs one error line for each strategy name the
  // implementation parameters give that no loaded script defines, naming the scripts loaded;
  // always 0.
  int startThread() override;
  // Runs the placing script for the entry's symbol with the entry as implementation parameters.
  void placeOrder(CTag* entry, const std::string& symbol, const std::string& name) override;
  // Trade scripts have no tick procedure: nothing.
  void tick(const std::string& symbol) override;
  // Runs the trailing-move script with the trade id as the run's trade.
  void trailMove(const std::string& tradeId, const std::string& name) override;
  // Each pair in turn, as trailMove; pairs with an empty name are skipped.
  void trailMoveAll(const std::vector<std::string>& tradeIds,
                    const std::vector<std::string>& names) override;
  // Runs the context script for the trade's instrument; the run has no trade id.
  void addContext(CTag* entry, const std::string& symbol, const std::string& name) override;
  // Nothing: every run frees what it made.
  void endCalls() override;
  // Ends the run under way within a thousand instructions; no later run starts.
  void interrupt() override;

 private:
  // Sets the run context and runs the script; a script name that is empty, or a run after
  // interrupt, runs nothing. A failed run is counted, unless interrupt cut it short.
  void run(const std::string& name, const std::string& symbol, CTag* entry,
           const std::string& tradeId);
};

#endif  // QUILLMAR_CORE_TSE_TSE_STRATEGY_HOST_H_
