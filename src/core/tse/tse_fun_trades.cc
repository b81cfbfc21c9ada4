// Offer and trade built-ins: prices, open and closed trades and the strategy names recorded
// under an order, read from the market data store (always taking its lock per call).
#include "core/connectors/base_trade.h"
#include "core/engine/trade_impl.h"
#include "core/records/tbl_trade.h"
#include "core/store/fx_data.h"
#include "core/tse/tse.h"

namespace {

// The optional first argument as text, else the run's default.
std::string optionalText(std::vector<_dat>& args, const std::string& fallback) {
  // Reads args[0] only when it is present; every caller first allows at most one argument.
  return args.empty() ? fallback : CTse::dat2str(args[0]);
}

// A trade copy as "CTblTrade", released after the run; a null one when there is none.
void pushTrade(CTseMeta* meta, CTblTrade* trade) {
  // A null trade is not put on the dump list. A non-null one is later given back with release(),
  // not delete.
  if (trade != nullptr) meta->dump(trade, PTR_TRADE);
  meta->push(trade, "CTblTrade");
}

// A list of trade copies as "CTblTrade[]", freed with its copies after the run.
void pushTrades(CTseMeta* meta, std::vector<CTblTrade*>* trades) {
  // The list is registered even when it is empty. freePtr deletes each trade in it and then the
  // vector.
  meta->dump(trades, PTR_TRADES);
  meta->push(trades, "CTblTrade[]");
}

}  // namespace

void CTse::fun_GetOffer(std::string& name, std::vector<_dat>& args, CTseMeta* meta) {
  param_check(args.empty() || args.size() > 2, name);
  // With two arguments the first one is the instrument. With one argument the context instrument
  // is used, and that single argument is the kind.
  std::string instrument = args.size() == 2 ? dat2str(args[0]) : m_TseContext.instrument;
  // In both forms args.back() is the kind: GetOffer("Bid") reads the context instrument's bid, and
  // GetOffer("X", "Bid") reads X's bid.
  std::string kind = dat2str(args.back());
  // An unknown kind, or no market data store, leaves the value at 0.
  double v = 0;
  if (m_pFxData != nullptr) {
    if (kind == "Ask") v = m_pFxData->getOfferAsk(instrument, true);
    else if (kind == "Bid") v = m_pFxData->getOfferBid(instrument, true);
    else if (kind == "High") v = m_pFxData->getOfferHi(instrument, true);
    else if (kind == "Low") v = m_pFxData->getOfferLow(instrument, true);
  }
  meta->push(v);
}

void CTse::fun_GetSpread(std::string& name, std::vector<_dat>& args, CTseMeta* meta) {
  param_check(args.size() > 1, name);
  std::string instrument = optionalText(args, m_TseContext.instrument);
  // Without a store the spread is 0.
  meta->push(m_pFxData ? m_pFxData->getOfferSpread(instrument, true) : 0.0);
}

void CTse::fun_GetPointSize(std::string& name, std::vector<_dat>& args, CTseMeta* meta) {
  param_check(args.size() > 1, name);
  std::string instrument = optionalText(args, m_TseContext.instrument);
  // Without a store the point size is 1, not 0.
  meta->push(m_pFxData ? m_pFxData->getOfferPointSize(instrument, true) : 1.0);
}

void CTse::fun_GetOfferOnTrade(std::string& name, std::vector<_dat>& args, CTseMeta* meta) {
  param_check(!args.empty(), name);
  // Only the context's trade id is looked up. The copy that is returned is released once its price
  // has been read.
  CTblTrade* trade = m_pFxData ? m_pFxData->getOpenTradeById(m_TseContext.tradeId, true) : nullptr;
  double v = 0;
  if (trade != nullptr) {
    // A trade whose side is "B" is valued at the instrument's bid. Any other side is valued at the
    // ask.
    v = trade->getBS() == "B" ? m_pFxData->getOfferBid(trade->getInstrument(), true)
                              : m_pFxData->getOfferAsk(trade->getInstrument(), true);
    trade->release();
  }
  meta->push(v);
}

void CTse::fun_GetLastOfferTime(std::string& name, std::vector<_dat>& args, CTseMeta* meta) {
  param_check(!args.empty(), name);
  CBaseTrade* active = connector();
  // Pushes the connector's standard time as a number, or 0 when no connector is active.
  meta->push(active ? static_cast<double>(active->getStdTime()) : 0.0);
}

void CTse::fun_GetTradeObj(std::string& name, std::vector<_dat>& args, CTseMeta* meta) {
  param_check(args.size() > 1, name);
  std::string id = optionalText(args, m_TseContext.tradeId);
  // With no argument, the context's trade id is used.
  pushTrade(meta, m_pFxData ? m_pFxData->getOpenTradeById(id, true) : nullptr);
}

void CTse::fun_GetTradeObjByInstr(std::string& name, std::vector<_dat>& args, CTseMeta* meta) {
  param_check(args.size() > 1, name);
  std::string instrument = optionalText(args, m_TseContext.instrument);
  CTblTrade* trade = nullptr;
  // An empty instrument gives a null trade without asking the store.
  if (m_pFxData != nullptr && !instrument.empty()) {
    trade = m_pFxData->getBackOpenTradeByInstr(instrument, true);
  }
  pushTrade(meta, trade);
}

void CTse::fun_GetClosedTradeObjByInstr(std::string& name, std::vector<_dat>& args, CTseMeta* meta) {
  param_check(args.size() > 1, name);
  std::string instrument = optionalText(args, m_TseContext.instrument);
  CTblTrade* trade = nullptr;
  if (m_pFxData != nullptr) {
    // Two lookups: the last trade id recorded for the instrument, then the closed trade with that
    // id. pushTrade accepts a null result.
    trade = m_pFxData->getClosedTradeById(m_pFxData->getLastTradeId(instrument, true), true);
  }
  pushTrade(meta, trade);
}

void CTse::fun_GetTradeListByInstr(std::string& name, std::vector<_dat>& args, CTseMeta* meta) {
  param_check(args.size() > 1, name);
  std::string instrument = optionalText(args, m_TseContext.instrument);
  auto* trades = new std::vector<CTblTrade*>();
  // Without a store the pushed list stays empty rather than null.
  if (m_pFxData != nullptr) m_pFxData->getOpenTrades(instrument, *trades, true, true);
  pushTrades(meta, trades);
}

void CTse::fun_GetClosedTradeListByInstr(std::string& name, std::vector<_dat>& args, CTseMeta* meta) {
  param_check(args.size() > 1, name);
  std::string instrument = optionalText(args, m_TseContext.instrument);
  auto* trades = new std::vector<CTblTrade*>();
  if (m_pFxData != nullptr) m_pFxData->getClosedTrades(instrument, *trades, true, true);
  pushTrades(meta, trades);
}

void CTse::fun_GetTradeCount(std::string& name, std::vector<_dat>& args, CTseMeta* meta) {
  param_check(args.size() != 1, name);
  std::string instrument = dat2str(args[0]);
  // The instrument must be given; this built-in and GetTradePLSum have no context default.
  meta->push(m_pFxData ? static_cast<double>(m_pFxData->getOpenTradeCount(instrument, true)) : 0.0);
}

void CTse::fun_GetTradePLSum(std::string& name, std::vector<_dat>& args, CTseMeta* meta) {
  param_check(args.size() != 1, name);
  std::string instrument = dat2str(args[0]);
  meta->push(m_pFxData ? m_pFxData->getOpenTradePLSum(instrument, true) : 0.0);
}

void CTse::fun_IsHoldTrade(std::string& name, std::vector<_dat>& args, CTseMeta* meta) {
  param_check(!args.empty(), name);
  // Checks only the context instrument and pushes 1 or 0.
  bool hold = m_pFxData && m_pFxData->isHoldOpenTrade(m_TseContext.instrument, true);
  meta->push(hold ? 1.0 : 0.0);
}

void CTse::fun_IsHoldOrder(std::string& name, std::vector<_dat>& args, CTseMeta* meta) {
  param_check(!args.empty(), name);
  bool hold = m_pFxData && m_pFxData->isHoldEntryOrder(m_TseContext.instrument, true);
  meta->push(hold ? 1.0 : 0.0);
}

// The five getter and setter pairs of the strategy names kept under an order id.
#define TSE_CONTEXT_NAME(Field)                                                          \
  void CTse::fun_Get##Field(std::string& name, std::vector<_dat>& args, CTseMeta* meta) { \
    param_check(args.size() != 1, name);                                                 \
    std::string orderId = dat2str(args[0]);                                              \
    pushText(meta, m_pFxData ? m_pFxData->get##Field(orderId, true) : std::string());     \
  }                                                                                      \
  void CTse::fun_Set##Field(std::string& name, std::vector<_dat>& args, CTseMeta*) {     \
    param_check(args.size() != 2, name);                                                 \
    std::string orderId = dat2str(args[0]);                                              \
    std::string text = dat2str(args[1]);                                                 \
    if (m_pFxData != nullptr) m_pFxData->set##Field(orderId, text, true);                \
  }
// Each line defines fun_GetX, which pushes the text kept under an order id (empty without a
// store), and fun_SetX, which stores a text under the id and pushes nothing onto the stack.
TSE_CONTEXT_NAME(TradeMethodName)
TSE_CONTEXT_NAME(TradeMethodPeriod)
TSE_CONTEXT_NAME(TrailStopName)
TSE_CONTEXT_NAME(TrailStopPeriod)
TSE_CONTEXT_NAME(TrailMoveTsName)
#undef TSE_CONTEXT_NAME
