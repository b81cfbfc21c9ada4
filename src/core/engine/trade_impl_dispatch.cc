// Strategy dispatch: which strategy runs for which event, by script type, through the host.
#include <algorithm>

#include "common/config_file.h"
#include "common/tag.h"
#include "core/engine/strategy_host.h"
#include "core/engine/trade_impl.h"
#include "core/records/tbl_trade.h"
#include "core/store/fx_data.h"

// Runs each implemented entry's "placeorder" through the host. A dealt symbol runs only when it is
// in the list of instruments that got bars; an undealt symbol runs on every call. Entries without
// a "placeorder" child are skipped. The one endJsCalls comes after the whole walk, even when no
// entry ran.
void CTradeImpl::exec_order_proc(std::vector<std::string>& instruments) {
  if (m_pHost == nullptr) return;
  for (CTag* entry : implementedEntries()) {
    const std::string symbol = entrySymbol(entry);
    if (m_pConfigFile->isDealInstrument(symbol) &&
        std::find(instruments.begin(), instruments.end(), symbol) == instruments.end()) {
      continue;
    }
    CTag* place = childTag(entry, "placeorder");
    if (place == nullptr) continue;
    m_pHost->placeOrder(entry, symbol, place->getTagAttr("name", ""));
  }
  endJsCalls();
}

void CTradeImpl::exec_tick_proc(std::string instrument) {
  if (m_pHost == nullptr || !m_bJs) return;
  m_pHost->tick(instrument);
  endJsCalls();
}

// With an id, the trailing-move name is looked up for that trade, and a JavaScript run goes ahead
// even when the name is empty. With an empty id, JavaScript does nothing here, and a trade script
// runs each open trade that has a name, with no closing call.
void CTradeImpl::exec_trailmove_proc(std::string tradeId) {
  if (m_pHost == nullptr) return;
  if (!tradeId.empty()) {
    const std::string name = m_pFxData->getTrailMoveTsNameA(tradeId, true);
    // A trade script run without a name would leave its run context to the next run.
    if (!m_bJs && name.empty()) return;
    m_pHost->trailMove(tradeId, name);
    endJsCalls();
    return;
  }
  if (m_bJs) return;
  std::vector<std::string> ids;
  m_pFxData->getOpenTradeIdList(ids, true);
  for (const std::string& id : ids) {
    const std::string name = m_pFxData->getTrailMoveTsNameA(id, true);
    if (!name.empty()) m_pHost->trailMove(id, name);
  }
}

void CTradeImpl::exec_trailmove_ex_proc() {
  if (m_pHost == nullptr || !m_bJs) return;
  std::vector<std::string> ids;
  m_pFxData->getOpenTradeIdList(ids, true);
  std::vector<std::string> names;
  // The names stay index for index with the ids, empty ones included, so the host can pair them.
  for (const std::string& id : ids) names.push_back(m_pFxData->getTrailMoveTsNameA(id, true));
  m_pHost->trailMoveAll(ids, names);
  endJsCalls();
}

// The implementation entry is found by the trade's instrument. When there is no entry or it has no
// "addcontext" child, nothing runs.
void CTradeImpl::exec_addcontext_proc(CTblTrade* trade) {
  if (m_pHost == nullptr || m_bJs || trade == nullptr) return;
  const std::string instrument = trade->getInstrument();
  auto found = m_pConfigFile->m_mapImplParam.find(instrument);
  if (found == m_pConfigFile->m_mapImplParam.end()) return;
  CTag* add = childTag(found->second, "addcontext");
  if (add == nullptr) return;
  m_pHost->addContext(found->second, instrument, add->getTagAttr("name", ""));
}

// Every caller here has checked m_pHost first, since it is used here without a check.
void CTradeImpl::endJsCalls() {
  if (m_bJs) m_pHost->endCalls();
}
