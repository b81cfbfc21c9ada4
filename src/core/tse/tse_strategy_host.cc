// The trade-script strategy host.
#include "core/tse/tse_strategy_host.h"

#include <map>

#include "common/logger.h"
#include "core/tse/tse.h"
#include "core/tse/tse_meta.h"

int CTseStrategyHost::startThread() {
  // A name no script defines would fail every run without a word: say so once, here.
  std::map<std::string, std::vector<std::string>> missing;  // strategy name, its symbols
  // Each entry pairs a symbol (first) with its strategy name (second); grouping by name gives one
  // log line per missing script, however many symbols use it.
  for (const auto& entry : placeOrderNames(CTse::m_pConfigInfo)) {
    if (CTse::m_mapTseMeta.count(entry.second) == 0) missing[entry.second].push_back(entry.first);
  }
  if (missing.empty() || CTse::m_pLogger == nullptr) return 0;
  std::vector<std::string> loaded;
  // Loaded script names are listed with ".ts" appended, in the map's sorted order.
  for (const auto& script : CTse::m_mapTseMeta) loaded.push_back(script.first + ".ts");
  for (const auto& name : missing) {
    CTse::m_pLogger->error("[CTseStrategyHost] ImplParam's placeorder names " + name.first +
                           " (" + listText(name.second) +
                           "), which no loaded script defines (loaded: " + listText(loaded) +
                           "): its runs fail.");
  }
  return 0;
}

void CTseStrategyHost::run(const std::string& name, const std::string& symbol, CTag* entry,
                           const std::string& tradeId) {
  // An empty name or an interrupted host returns before any context is set, so the previous run's
  // instrument, tag and trade id are left as they were.
  if (name.empty() || isInterrupted()) return;
  CTse::setInstrument(symbol);
  CTse::setImplParamTag(entry);
  CTse::setTradeId(tradeId);
  // Any nonzero result from ts_exec counts as one error.
  if (CTse::ts_exec(name.c_str()) != 0) countError();
}

void CTseStrategyHost::placeOrder(CTag* entry, const std::string& symbol, const std::string& name) {
  run(name, symbol, entry, std::string());
}

void CTseStrategyHost::tick(const std::string&) {}

void CTseStrategyHost::trailMove(const std::string& tradeId, const std::string& name) {
  run(name, std::string(), nullptr, tradeId);
}

void CTseStrategyHost::trailMoveAll(const std::vector<std::string>& tradeIds,
                                    const std::vector<std::string>& names) {
  // Pairs are matched by index; entries beyond the shorter vector's length are ignored.
  for (size_t i = 0; i < tradeIds.size() && i < names.size(); ++i) trailMove(tradeIds[i], names[i]);
}

void CTseStrategyHost::addContext(CTag* entry, const std::string& symbol, const std::string& name) {
  run(name, symbol, entry, std::string());
}

void CTseStrategyHost::endCalls() {}

void CTseStrategyHost::interrupt() {
  // Marking first makes later run calls return at once; requestStop is engine-wide and stays set
  // until clearStop.
  markInterrupted();
  CTseMeta::requestStop();
}
