// The trade-script strategy host.
#include "core/tse/tse_strategy_host.h"

#include "core/tse/tse.h"
#include "core/tse/tse_meta.h"

int CTseStrategyHost::startThread() { return 0; }

void CTseStrategyHost::run(const std::string& name, const std::string& symbol, CTag* entry,
                           const std::string& tradeId) {
  if (name.empty() || isInterrupted()) return;
  CTse::setInstrument(symbol);
  CTse::setImplParamTag(entry);
  CTse::setTradeId(tradeId);
  if (CTse::ts_exec(name.c_str()) != 0 && !isInterrupted()) countError();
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
  for (size_t i = 0; i < tradeIds.size() && i < names.size(); ++i) trailMove(tradeIds[i], names[i]);
}

void CTseStrategyHost::addContext(CTag* entry, const std::string& symbol, const std::string& name) {
  run(name, symbol, entry, std::string());
}

void CTseStrategyHost::endCalls() {}

void CTseStrategyHost::interrupt() {
  markInterrupted();
  CTseMeta::requestStop();
}
