// The back-test loop: drives the back-test connector's simulated clock on the engine's thread
// and does there what the live system spreads over ticks, timers and connector events.
#include <algorithm>
#include <chrono>
#include <set>

#include "common/config_file.h"
#include "common/logger.h"
#include "common/tag.h"
#include "core/connectors/base_trade.h"
#include "core/connectors/order2back.h"
#include "core/engine/strategy_host.h"
#include "core/engine/trade_impl.h"
#include "core/records/tbl_price_bar.h"
#include "core/records/tbl_trade.h"
#include "core/store/fx_data.h"

namespace {

// A trade to close after the walk over the store's trades: closing changes that container.
struct TradeToClose {
  std::string id;
  double amount;
};

}  // namespace

void CTradeImpl::threadFuncOrder2BackMqImpl() {
  std::vector<std::string> tickSymbols;
  for (CTag* entry : implementedEntries()) {
    const std::string symbol = entrySymbol(entry);
    if (m_pConfigFile->isDealInstrument(symbol)) tickSymbols.push_back(symbol);
  }
  // The connector holds one bar series per implemented dealt symbol.
  std::set<std::string> held;
  for (const auto& entry : m_pConfigFile->m_mapImplParam) {
    if (m_pConfigFile->isDealInstrument(entry.first)) held.insert(entry.first);
  }

  long steps = 0;
  const auto started = std::chrono::steady_clock::now();
  m_pTradeObj->fwdStdTime();
  for (;;) {
    backTestBars();
    int step = 0;
    do {
      step = m_pTradeObj->fwdStdTime();
      if (step < 0) break;
      ++steps;
      for (const std::string& symbol : tickSymbols) exec_tick_proc(symbol);
      backTestTrailMoves();
      backTestSettle();
      // A stop from outside (console, signal) ends the run at once: where only the tick period
      // is dealt, no step ever reaches a new bar of another period.
    } while (step == 0 && m_pFxData->m_nTradeStop.load() != 1);
    // The connector sets the flag when its data run out; a negative step ends the run even
    // where it did not, rather than fetching the same bars for ever.
    if (step < 0 || m_pFxData->m_nTradeStop.load() == 1) break;
  }
  closeOpenTrades();

  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  const long barSteps = steps * static_cast<long>(held.size());
  m_backTestFigures.steps = steps;
  m_backTestFigures.barSteps = barSteps;
  m_backTestFigures.seconds = seconds;
  // Failed strategy runs are counted, not only logged: the end line on the terminal says so.
  const long errors = m_pHost != nullptr ? m_pHost->getErrorCount() : 0;
  const std::string errorNote = errors > 0 ? ", strategy errors: " + std::to_string(errors) : "";
  COrder2Back* back = dynamic_cast<COrder2Back*>(m_pTradeObj);
  if (back != nullptr) back->setEndNote(errorNote);
  m_pLogger->info("[threadFuncOrder2BackMqImpl] Back test done: %ld clock steps, %ld bar-steps, "
                  "%.3f s, %.0f bar-steps/s%s",
                  steps, barSteps, seconds,
                  seconds > 0 ? static_cast<double>(barSteps) / seconds : 0.0, errorNote.c_str());
}

void CTradeImpl::backTestBars() {
  const std::vector<std::string>& periods = basePeriods();
  for (CTag* entry : implementedEntries()) {
    const std::string symbol = entrySymbol(entry);
    if (m_pConfigFile->isDealInstrument(symbol)) {
      const long now = m_pTradeObj->getServerTime(false);
      size_t count = 0;
      for (const std::string& period : periods) {
        const bool arrived = backTestAppendBars(symbol, period, now);
        if (arrived && m_pConfigFile->getPeriodIsImpl(period) == "1") ++count;
      }
      if (count == 0) continue;
    }
    CTag* place = childTag(entry, "placeorder");
    if (place == nullptr || m_pHost == nullptr) continue;
    m_pHost->placeOrder(entry, symbol, place->getTagAttr("name", ""));
    endJsCalls();
  }
}

bool CTradeImpl::backTestAppendBars(const std::string& symbol, const std::string& period,
                                    long now) {
  const long length = CTblPriceBar::getTimetByPeriod(period.c_str());
  const std::vector<CTblPriceBar*>* held = m_pFxData->getPriceBar(symbol, period, false);
  // Pass A runs only when another period's bar completes, while the tick period's bars complete
  // every step: fetching only the bar that ends now would leave holes in the series.
  CDate start(now);
  int count = 1;
  if (held != nullptr && !held->empty() && length > 0) {
    const long newest = held->back()->getStartDate();
    // The connector skips bars starting before start minus one length: those held already.
    start = CDate(newest + length + 1);
    // No more than the store keeps; older ones would only be dropped again.
    count = static_cast<int>(std::min<long>(std::max<long>((now - newest) / length, 1),
                                            static_cast<long>(CFxData::MAX_PRICE_BARS)));
  }
  std::vector<CTblPriceBar*> bars;
  m_pTradeObj->getPriceBarFromHost(symbol, period, start, count, bars);
  for (CTblPriceBar* bar : bars) m_pFxData->addPriceBar(symbol, period, bar, false);
  held = m_pFxData->getPriceBar(symbol, period, false);
  return held != nullptr && !held->empty() && held->back()->getStartDate() + length == now;
}

void CTradeImpl::backTestTrailMoves() {
  std::vector<std::string> ids;
  if (m_pFxData->getOpenTradeIdList(ids, false) == 0) return;
  for (const std::string& id : ids) exec_trailmove_proc(id);
}

void CTradeImpl::backTestSettle() {
  std::vector<CTblTrade*> trades;
  m_pFxData->getOpenTrades("", trades, false, false);
  if (trades.empty()) return;
  const int n = static_cast<int>(trades.size());
  const double sum = m_pFxData->getOpenTradePLSum("", false);
  const long now = m_pTradeObj->getServerTime(false);
  std::vector<TradeToClose> hits;
  for (CTblTrade* trade : trades) {
    trade->setSumPL(sum, n, now);
    if (m_pTradeObj->settlePosition(trade) != nullptr) {
      hits.push_back(TradeToClose{trade->getTradeID(), trade->getAmount()});
    }
  }
  for (const TradeToClose& hit : hits) closeTrade("", hit.id, hit.amount, 0);
}

void CTradeImpl::closeOpenTrades() {
  std::vector<CTblTrade*> trades;
  m_pFxData->getOpenTrades("", trades, false, false);
  std::vector<TradeToClose> open;
  for (CTblTrade* trade : trades) open.push_back(TradeToClose{trade->getTradeID(), trade->getAmount()});
  for (const TradeToClose& trade : open) closeTrade("", trade.id, trade.amount, 0);
}
