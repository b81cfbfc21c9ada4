// Order built-ins: open, change and close orders and trades through the trading engine. Bad
// arguments are refused here, before anything reaches a broker; before the engine's login
// there is no connector and nothing is sent.
#include <cmath>

#include "common/logger.h"
#include "core/connectors/base_trade.h"
#include "core/engine/trade_impl.h"
#include "core/tse/tse.h"

namespace {

// Logs one error line naming the built-in and the refused argument; always false.
bool refuse(const std::string& name, const char* what) {
  // Without a logger the refusal is silent, but the caller still gets false.
  if (CTse::m_pLogger != nullptr) CTse::m_pLogger->error("%s refused: %s.", name.c_str(), what);
  return false;
}

// The checks shared by the two opening built-ins.
bool orderArgsOk(const std::string& name, const std::string& side, int kind,
                 std::initializer_list<double> numbers) {
  // The side must be exactly "B" or "S"; the check is case-sensitive.
  if (side != "B" && side != "S") return refuse(name, "side is not B or S");
  if (kind < 0 || kind > 3) return refuse(name, "stop/limit type is not 0 to 3");
  for (double v : numbers) {
    // Only NaN and infinity are refused; negative or zero amounts pass through to the engine.
    if (!std::isfinite(v)) return refuse(name, "amount, rate, stop or limit is not finite");
  }
  if (CTse::m_TseContext.instrument.empty()) return refuse(name, "the run has no instrument");
  return true;
}

}  // namespace

void CTse::fun_OpenMarketOrder(std::string& name, std::vector<_dat>& args, CTseMeta* meta) {
  param_check(args.size() != 6, name);
  std::string side = dat2str(args[0]);
  double amount = dat2dbl(args[1]);
  int kind = dat2int(args[2]);
  double stop = dat2dbl(args[3]);
  double limit = dat2dbl(args[4]);
  int trail = dat2int(args[5]);
  std::string orderId;
  // The connector is checked first, so nothing is logged before login. On any failure an empty
  // order id is pushed.
  if (connector() != nullptr && orderArgsOk(name, side, kind, {amount, stop, limit})) {
    // The trail value is passed on unchecked.
    orderId = m_pTradeImpl->openMarketOrder(m_TseContext.instrument, side, amount, kind, stop,
                                            limit, trail);
  }
  pushText(meta, orderId);
}

void CTse::fun_OpenEntryOrder(std::string& name, std::vector<_dat>& args, CTseMeta* meta) {
  param_check(args.size() != 7, name);
  std::string side = dat2str(args[0]);
  double amount = dat2dbl(args[1]);
  double rate = dat2dbl(args[2]);
  int kind = dat2int(args[3]);
  double stop = dat2dbl(args[4]);
  double limit = dat2dbl(args[5]);
  int trail = dat2int(args[6]);
  std::string orderId;
  if (connector() != nullptr && orderArgsOk(name, side, kind, {amount, rate, stop, limit})) {
    orderId = m_pTradeImpl->openEntryOrder(m_TseContext.instrument, side, amount, rate, kind,
                                           stop, limit, trail);
  }
  pushText(meta, orderId);
}

void CTse::fun_ChangeTradeSL(std::string& name, std::vector<_dat>& args, CTseMeta*) {
  param_check(args.size() != 4, name);
  std::string tradeId = dat2str(args[0]);
  double stop = dat2dbl(args[1]);
  double limit = dat2dbl(args[2]);
  int trail = dat2int(args[3]);
  // The trade id is not checked here, so an empty id reaches the connector.
  CBaseTrade* active = connector();
  if (active == nullptr) return;
  if (!std::isfinite(stop) || !std::isfinite(limit)) {
    refuse(name, "stop or limit is not finite");
    return;
  }
  // This call goes straight to the connector, not through the trading engine as the other order
  // built-ins do.
  active->changeTradeSL(tradeId, stop, limit, trail);
}

void CTse::fun_CloseTradeById(std::string& name, std::vector<_dat>& args, CTseMeta*) {
  param_check(args.size() != 2, name);
  std::string tradeId = dat2str(args[0]);
  double amount = dat2dbl(args[1]);
  if (connector() == nullptr) return;
  if (!std::isfinite(amount)) {
    refuse(name, "amount is not finite");
    return;
  }
  // The instrument is not checked here, unlike CloseTradesByInstr, and the last argument is always
  // 0.
  m_pTradeImpl->closeTrade(m_TseContext.instrument, tradeId, amount, 0);
}

void CTse::fun_CloseTradesByInstr(std::string& name, std::vector<_dat>& args, CTseMeta*) {
  param_check(args.size() != 1, name);
  std::string side = dat2str(args[0]);
  if (connector() == nullptr) return;
  if (m_TseContext.instrument.empty()) {
    refuse(name, "the run has no instrument");
    return;
  }
  m_pTradeImpl->CloseTradesByInstr(m_TseContext.instrument, side);
}

void CTse::fun_CloseTradeByPeriod(std::string& name, std::vector<_dat>& args, CTseMeta* meta) {
  param_check(args.size() != 1, name);
  std::string period = dat2str(args[0]);
  // Pushes the engine's count, or 0 when there is no connector.
  meta->push(connector() ? static_cast<double>(m_pTradeImpl->closeTradeByPeriod(period)) : 0.0);
}

void CTse::fun_CloseAllTrade(std::string& name, std::vector<_dat>& args, CTseMeta* meta) {
  param_check(!args.empty(), name);
  // Every trade is closed with the fixed label "Manual"; 0 is pushed when there is no connector.
  meta->push(connector() ? static_cast<double>(m_pTradeImpl->closeAllTrade("Manual")) : 0.0);
}
