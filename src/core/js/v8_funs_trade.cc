// Global functions over trades, orders, offers, configuration lists and the engine's clock.
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "common/config_file.h"
#include "common/date.h"
#include "core/connectors/base_trade.h"
#include "core/engine/trade_impl.h"
#include "core/js/v8_conversions.h"
#include "core/js/v8_funs_support.h"
#include "core/js/v8_native_section.h"
#include "core/js/v8_runner.h"
#include "core/js/v8_trade.h"
#include "core/records/tbl_trade.h"
#include "core/store/fx_data.h"

namespace {

// Script-visible global functions that place and close orders, change stops and limits, and read
// trades, offers, configuration lists and clock times. Each one first checks its argument count
// with param_check and returns without a result when that check fails. It also returns without a
// result when the object it needs is null: the engine (m_pTradeImpl), the store (m_pFxData), the
// configuration (m_pConfigInfo) or the connector. Calls that wait on the engine run inside a
// CV8NativeSection, and money arguments must pass moneyFinite before any order reaches the engine.
// Reads get trade copies from the store and wrap them through returnTrade or returnTrades, while
// the order-name getters and setters share getName and setName through member pointers.
typedef const v8::FunctionCallbackInfo<v8::Value>& Info;

// Both helpers convert argument i of the call: text to a std::string through sym2str, real to a
// double through toNumber.
std::string text(Info info, int i) { return sym2str(info.GetIsolate(), info[i]); }
double real(Info info, int i) { return toNumber(info.GetIsolate(), info[i]); }

// The active connector, or null when the engine or its connector is missing.
CBaseTrade* connector() {
  return CV8Runner::m_pTradeImpl == nullptr ? nullptr : CV8Runner::m_pTradeImpl->getTradeObj();
}

// Returns the trade copy as a script object, or nothing when there is none.
void returnTrade(Info info, CTblTrade* trade) {
  if (trade == nullptr) return;
  v8::Local<v8::Object> object = CV8Trade::create(info.GetIsolate(), trade);
  // When CV8Trade::create gives an empty handle, no return value is set and the script sees
  // undefined.
  if (!object.IsEmpty()) info.GetReturnValue().Set(object);
}

// Returns an array of trade objects over the copies, which the objects then own.
void returnTrades(Info info, std::vector<CTblTrade*>& trades) {
  v8::Isolate* iso = info.GetIsolate();
  // The array is sized up front to the count of copies; if the loop stops early, the slots after
  // the last stored element stay empty.
  v8::Local<v8::Array> array = v8::Array::New(iso, static_cast<int>(trades.size()));
  size_t i = 0;
  for (; i < trades.size(); ++i) {
    // A scope per element frees each iteration's handles; the object survives because it is first
    // stored in the array, which belongs to the outer scope.
    v8::HandleScope scope(iso);
    v8::Local<v8::Object> object = CV8Trade::create(iso, trades[i]);
    // The first failed wrap ends the loop, and the elements stored so far stay in the array.
    if (object.IsEmpty()) break;
    try {
      storeElement(iso, array, static_cast<uint32_t>(i), object);
    } catch (...) {
      // The object owns trade i now; the rest are still ours.
      for (size_t j = i + 1; j < trades.size(); ++j) delete trades[j];
      // The exception goes on to the guard around every global, which turns it into a script
      // exception.
      throw;
    }
  }
  // After a full loop i equals the count and nothing is deleted. With 5 copies and a failed wrap
  // at index 2, copies 3 and 4 are deleted here.
  for (size_t j = i + 1; j < trades.size(); ++j) delete trades[j];
  info.GetReturnValue().Set(array);
}

// The store's order-name getters and setters share their shape.
typedef std::string (CFxData::*NameGetter)(std::string, bool);
typedef void (CFxData::*NameSetter)(std::string, std::string, bool);

// Returns the getter's text for the order id as a script string, or undefined on a wrong count or
// a missing store.
void getName(Info info, const char* usage, NameGetter getter) {
  v8::Isolate* iso = info.GetIsolate();
  if (param_check(iso, info.Length() != 1, usage) || CV8Runner::m_pFxData == nullptr) return;
  info.GetReturnValue().Set(str2sym(iso, (CV8Runner::m_pFxData->*getter)(text(info, 0), true)));
}

// Logs the call through funDebug, then stores the value under the order id; the script gets no
// return value.
void setName(Info info, const char* usage, const char* name, NameSetter setter) {
  if (param_check(info.GetIsolate(), info.Length() != 2, usage) || CV8Runner::m_pFxData == nullptr) return;
  std::string orderId = text(info, 0);
  std::string value = text(info, 1);
  funDebug("V8Runner::%s(%s, %s)", name, orderId.c_str(), value.c_str());
  (CV8Runner::m_pFxData->*setter)(orderId, value, true);
}

}  // namespace

// ===== Orders and closing =====

void CV8Runner::fun_OpenMarketOrder(Info info) {
  if (param_check(info.GetIsolate(), info.Length() != 5, "_OpenMarketOrder(symbol, BS, amount, stop, limit)")) return;
  // With no engine the script gets undefined, not the empty id.
  if (m_pTradeImpl == nullptr) return;
  std::string symbol = text(info, 0), bs = text(info, 1);
  double amount = real(info, 2), stop = real(info, 3), limit = real(info, 4);
  funDebug("V8Runner::_OpenMarketOrder(%s, %s, %.2f, %.4f, %.4f)", symbol.c_str(), bs.c_str(), amount, stop, limit);
  std::string id;
  // When moneyFinite rejects any of the three numbers, no order is placed and the script gets the
  // empty id.
  if (moneyFinite("_OpenMarketOrder", {amount, stop, limit})) {
    // The section covers only the engine call; it ends with the block, so the script clock runs
    // again before the id is converted.
    CV8NativeSection wait;
    id = m_pTradeImpl->openMarketOrder(symbol, bs, amount, stop, limit);
  }
  info.GetReturnValue().Set(str2sym(info.GetIsolate(), id));
}

void CV8Runner::fun_OpenEntryOrder(Info info) {
  v8::Isolate* iso = info.GetIsolate();
  if (param_check(iso, info.Length() != 8,
                  "_OpenEntryOrder(symbol, BS, amount, rate, slType, stop, limit, trlMinMove)")) {
    return;
  }
  if (m_pTradeImpl == nullptr) return;
  std::string symbol = text(info, 0), bs = text(info, 1);
  double amount = real(info, 2), rate = real(info, 3);
  // The stop type and the trailing move are read as 32-bit integers and are not checked by
  // moneyFinite; only amount, rate, stop and limit are.
  int slType = toInt32(iso, info[4]);
  double stop = real(info, 5), limit = real(info, 6);
  int trail = toInt32(iso, info[7]);
  funDebug("V8Runner::_OpenEntryOrder(%s, %s, %.2f, %.4f, %d, %.4f, %.4f, %d)", symbol.c_str(), bs.c_str(), amount,
           rate, slType, stop, limit, trail);
  std::string id;
  if (moneyFinite("_OpenEntryOrder", {amount, rate, stop, limit})) {
    CV8NativeSection wait;
    id = m_pTradeImpl->openEntryOrder(symbol, bs, amount, rate, slType, stop, limit, trail);
  }
  info.GetReturnValue().Set(str2sym(iso, id));
}

void CV8Runner::fun_ChangeStopLoss(Info info) {
  if (param_check(info.GetIsolate(), info.Length() != 2, "_ChangeStopLoss(tradeid, stop)")) return;
  CBaseTrade* trade = connector();
  if (trade == nullptr) return;
  std::string id = text(info, 0);
  double stop = real(info, 1);
  // -1 is what the script gets when the stop is rejected; otherwise it gets the connector's own
  // result.
  int rc = -1;
  if (moneyFinite("_ChangeStopLoss", {stop})) {
    CV8NativeSection wait;
    // Goes to the connector directly, not through the engine, so only a missing connector stops
    // the call.
    rc = trade->changeStopLoss(id, stop);
  }
  info.GetReturnValue().Set(rc);
}

void CV8Runner::fun_ChangeTakeProfit(Info info) {
  if (param_check(info.GetIsolate(), info.Length() != 2, "_ChangeTakeProfit(tradeid, limit)")) return;
  CBaseTrade* trade = connector();
  if (trade == nullptr) return;
  std::string id = text(info, 0);
  double limit = real(info, 1);
  int rc = -1;
  if (moneyFinite("_ChangeTakeProfit", {limit})) {
    CV8NativeSection wait;
    rc = trade->changeTakeProfit(id, limit);
  }
  info.GetReturnValue().Set(rc);
}

void CV8Runner::fun_ChangeTradeSL(Info info) {
  v8::Isolate* iso = info.GetIsolate();
  if (param_check(iso, info.Length() != 4, "_ChangeTradeSL(tradeid, stop, limit, trailMinMove)")) return;
  CBaseTrade* trade = connector();
  if (trade == nullptr) return;
  std::string id = text(info, 0);
  double stop = real(info, 1), limit = real(info, 2);
  int trail = toInt32(iso, info[3]);
  int rc = -1;
  if (moneyFinite("_ChangeTradeSL", {stop, limit})) {
    CV8NativeSection wait;
    // Stop and limit are checked together: one bad value stops the whole change, and the trailing
    // move is passed unchecked.
    rc = trade->changeTradeSL(id, stop, limit, trail);
  }
  info.GetReturnValue().Set(rc);
}

void CV8Runner::fun_CloseTradeById(Info info) {
  if (param_check(info.GetIsolate(), info.Length() != 2, "_CloseTradeById(tradeid, amount)")) return;
  if (m_pTradeImpl == nullptr) return;
  std::string id = text(info, 0);
  double amount = real(info, 1);
  funDebug("V8Runner::_CloseTradeById(%s, %.2f)", id.c_str(), amount);
  int rc = -1;
  if (moneyFinite("_CloseTradeById", {amount})) {
    CV8NativeSection wait;
    // The empty first argument and the trailing 0 are passed as fixed values; only the id and the
    // amount come from the script.
    rc = m_pTradeImpl->closeTrade("", id, amount, 0);
  }
  info.GetReturnValue().Set(rc);
}

void CV8Runner::fun_CloseTradesBySymbol(Info info) {
  if (param_check(info.GetIsolate(), info.Length() != 2, "_CloseTradesBySymbol(symbol, BS)")) return;
  if (m_pTradeImpl == nullptr) return;
  std::string symbol = text(info, 0), bs = text(info, 1);
  funDebug("V8Runner::_CloseTradesBySymbol(%s, %s)", symbol.c_str(), bs.c_str());
  // No moneyFinite check applies here, and the section covers both the engine call and setting its
  // result.
  CV8NativeSection wait;
  info.GetReturnValue().Set(m_pTradeImpl->CloseTradesByInstr(symbol, bs));
}

void CV8Runner::fun_CloseTradeByPeriod(Info info) {
  if (param_check(info.GetIsolate(), info.Length() != 1, "_CloseTradeByPeriod(period)")) return;
  if (m_pTradeImpl == nullptr) return;
  std::string period = text(info, 0);
  funDebug("V8Runner::_CloseTradeByPeriod(%s)", period.c_str());
  CV8NativeSection wait;
  info.GetReturnValue().Set(m_pTradeImpl->closeTradeByPeriod(period));
}

void CV8Runner::fun_CloseAllTrade(Info info) {
  if (param_check(info.GetIsolate(), info.Length() != 0, "_CloseAllTrade()")) return;
  if (m_pTradeImpl == nullptr) return;
  funDebug("V8Runner::_CloseAllTrade()");
  CV8NativeSection wait;
  // The close is made with the fixed text "Manual"; the script gets the engine's result.
  info.GetReturnValue().Set(m_pTradeImpl->closeAllTrade("Manual"));
}

// ===== Names kept with an order's strategy contexts =====

void CV8Runner::fun_GetTradeMethodName(Info info) {
  // Each getter passes its usage text and the matching store getter to getName.
  getName(info, "_GetTradeMethodName(orderid)", &CFxData::getTradeMethodName);
}
void CV8Runner::fun_GetTradeMethodPeriod(Info info) {
  getName(info, "_GetTradeMethodPeriod(orderid)", &CFxData::getTradeMethodPeriod);
}
void CV8Runner::fun_GetTrailStopName(Info info) {
  getName(info, "_GetTrailStopName(orderid)", &CFxData::getTrailStopName);
}
void CV8Runner::fun_GetTrailStopPeriod(Info info) {
  getName(info, "_GetTrailStopPeriod(orderid)", &CFxData::getTrailStopPeriod);
}
void CV8Runner::fun_GetTrailMoveTsName(Info info) {
  getName(info, "_GetTrailMoveTsName(orderid)", &CFxData::getTrailMoveTsName);
}
// Each setter passes its usage text, the name used in the debug line, and the matching store
// setter to setName.
void CV8Runner::fun_SetTradeMethodName(Info info) {
  setName(info, "_SetTradeMethodName(orderId, tradeMethodName)", "_SetTradeMethodName",
          &CFxData::setTradeMethodName);
}
void CV8Runner::fun_SetTradeMethodPeriod(Info info) {
  setName(info, "_SetTradeMethodPeriod(orderId, tradeMethodPeriod)", "_SetTradeMethodPeriod",
          &CFxData::setTradeMethodPeriod);
}
void CV8Runner::fun_SetTrailStopName(Info info) {
  setName(info, "_SetTrailStopName(orderId, trailStopName)", "_SetTrailStopName", &CFxData::setTrailStopName);
}
void CV8Runner::fun_SetTrailStopPeriod(Info info) {
  setName(info, "_SetTrailStopPeriod(orderId, trailStopPeriod)", "_SetTrailStopPeriod",
          &CFxData::setTrailStopPeriod);
}
void CV8Runner::fun_SetTrailMoveTsName(Info info) {
  setName(info, "_SetTrailMoveTsName(orderId, TrailMoveTsName)", "_SetTrailMoveTsName",
          &CFxData::setTrailMoveTsName);
}

// ===== Trades =====

void CV8Runner::fun_GetTrade(Info info) {
  if (param_check(info.GetIsolate(), info.Length() != 1, "_GetTrade(tradeid)") || m_pFxData == nullptr) return;
  std::string id = text(info, 0);
  // An empty id returns undefined without asking the store.
  if (id.empty()) return;
  returnTrade(info, m_pFxData->getOpenTradeById(id, true));
}

void CV8Runner::fun_GetTradeBySymbol(Info info) {
  if (param_check(info.GetIsolate(), info.Length() != 1, "_GetTradeBySymbol(symbol)") || m_pFxData == nullptr) return;
  std::string symbol = text(info, 0);
  if (symbol.empty()) return;
  // The store's copy comes to returnTrade, and a null copy leaves the result undefined.
  returnTrade(info, m_pFxData->getBackOpenTradeByInstr(symbol, true));
}

void CV8Runner::fun_GetTradeListBySymbol(Info info) {
  if (param_check(info.GetIsolate(), info.Length() != 1, "_GetTradeListBySymbol(symbol)") || m_pFxData == nullptr) {
    return;
  }
  std::vector<CTblTrade*> trades;
  // Unlike the single-trade reads, the symbol is not checked for being empty; it goes to the store
  // as given.
  m_pFxData->getOpenTrades(text(info, 0), trades, true, true);
  returnTrades(info, trades);
}

void CV8Runner::fun_GetClosedTradeBySymbol(Info info) {
  if (param_check(info.GetIsolate(), info.Length() != 1, "_GetClosedTradeBySymbol(symbol)") || m_pFxData == nullptr) {
    return;
  }
  // The symbol's last trade id selects the closed trade; an empty id returns undefined.
  std::string id = m_pFxData->getLastTradeId(text(info, 0), true);
  if (id.empty()) return;
  returnTrade(info, m_pFxData->getClosedTradeById(id, true));
}

void CV8Runner::fun_GetClosedTradeListBySymbol(Info info) {
  if (param_check(info.GetIsolate(), info.Length() != 1, "_GetClosedTradeListBySymbol(symbol)") ||
      m_pFxData == nullptr) {
    return;
  }
  std::vector<CTblTrade*> trades;
  m_pFxData->getClosedTrades(text(info, 0), trades, true, true);
  returnTrades(info, trades);
}

void CV8Runner::fun_GetTradeCount(Info info) {
  if (param_check(info.GetIsolate(), info.Length() != 1, "_GetTradeCount(symbol)") || m_pFxData == nullptr) return;
  info.GetReturnValue().Set(m_pFxData->getOpenTradeCount(text(info, 0), true));
}

void CV8Runner::fun_GetTradePLSum(Info info) {
  if (param_check(info.GetIsolate(), info.Length() != 1, "_GetTradePLSum(symbol)") || m_pFxData == nullptr) return;
  info.GetReturnValue().Set(m_pFxData->getOpenTradePLSum(text(info, 0), true));
}

void CV8Runner::fun_IsHoldTrade(Info info) {
  if (param_check(info.GetIsolate(), info.Length() != 1, "_IsHoldTrade(symbol)") || m_pFxData == nullptr) return;
  std::string symbol = text(info, 0);
  // An empty symbol gives false without asking the store.
  info.GetReturnValue().Set(!symbol.empty() && m_pFxData->isHoldOpenTrade(symbol, true));
}

void CV8Runner::fun_IsHoldOrder(Info info) {
  if (param_check(info.GetIsolate(), info.Length() != 1, "_IsHoldOrder(symbol)") || m_pFxData == nullptr) return;
  std::string symbol = text(info, 0);
  info.GetReturnValue().Set(!symbol.empty() && m_pFxData->isHoldEntryOrder(symbol, true));
}

void CV8Runner::fun_GetDummyTrade(Info info) {
  if (param_check(info.GetIsolate(), info.Length() != 1, "_GetDummyTrade(tradeid)")) return;
  std::string id = text(info, 0);
  std::vector<CTblTrade*> trades;
  // Makes three blank trades whose ids are the argument plus "_0", "_1" and "_2"; "T" gives "T_0",
  // "T_1" and "T_2". No store is needed.
  for (int i = 0; i < 3; ++i) {
    CTblTrade* trade = new CTblTrade();
    trade->setTradeID((id + "_" + std::to_string(i)).c_str());
    trades.push_back(trade);
  }
  returnTrades(info, trades);
}

// ===== Offers and configuration lists =====

void CV8Runner::fun_GetOffer(Info info) {
  if (param_check(info.GetIsolate(), info.Length() != 2, "_GetOffer(symbol, OfferKbn)") || m_pFxData == nullptr) return;
  std::string symbol = text(info, 0), kind = text(info, 1);
  // Kinds are matched exactly and case matters, so "ask" or any other text gives 0.
  double value = 0;
  if (kind == "Ask") {
    value = m_pFxData->getOfferAsk(symbol, true);
  } else if (kind == "Bid") {
    value = m_pFxData->getOfferBid(symbol, true);
  } else if (kind == "High") {
    value = m_pFxData->getOfferHi(symbol, true);
  } else if (kind == "Low") {
    value = m_pFxData->getOfferLow(symbol, true);
  }
  info.GetReturnValue().Set(value);
}

void CV8Runner::fun_GetOfferOnTrade(Info info) {
  if (param_check(info.GetIsolate(), info.Length() != 1, "_GetOfferOnTrade(tradeid)") || m_pFxData == nullptr) return;
  // Here the copy is only read, so the unique_ptr deletes it when the function returns.
  std::unique_ptr<CTblTrade> trade(m_pFxData->getOpenTradeById(text(info, 0), true));
  double value = 0;
  if (trade) {
    // A trade whose BS is "B" is priced at the bid; any other BS is priced at the ask.
    value = trade->getBS() == "B" ? m_pFxData->getOfferBid(trade->getInstrument(), true)
                                  : m_pFxData->getOfferAsk(trade->getInstrument(), true);
  }
  info.GetReturnValue().Set(value);
}

void CV8Runner::fun_GetSpread(Info info) {
  if (param_check(info.GetIsolate(), info.Length() != 1, "_GetSpread(symbol)") || m_pFxData == nullptr) return;
  info.GetReturnValue().Set(m_pFxData->getOfferSpread(text(info, 0), true));
}

void CV8Runner::fun_GetPointSize(Info info) {
  if (param_check(info.GetIsolate(), info.Length() != 1, "_GetPointSize(symbol)") || m_pFxData == nullptr) return;
  std::string symbol = text(info, 0);
  double size = m_pFxData->getOfferPointSize(symbol, true);
  // A store size of exactly 1.0 is replaced by the configuration's size for the symbol, or stays
  // 1.0 with no configuration. For example, a store size of 1.0 and a configuration size of 0.01
  // give 0.01.
  if (size == 1.0) size = m_pConfigInfo == nullptr ? 1.0 : m_pConfigInfo->getInstrPointSize(symbol);
  info.GetReturnValue().Set(size);
}

void CV8Runner::fun_GetStartDate(Info info) {
  if (param_check(info.GetIsolate(), info.Length() != 1, "_GetStartDate(symbol)") || m_pFxData == nullptr) return;
  // The store's value is cast to double so the script receives a number.
  info.GetReturnValue().Set(static_cast<double>(m_pFxData->getStartDateOnDay(text(info, 0), true)));
}

void CV8Runner::fun_GetDealSymbolList(Info info) {
  if (param_check(info.GetIsolate(), info.Length() != 0, "_GetDealSymbolList()") || m_pConfigInfo == nullptr) return;
  info.GetReturnValue().Set(textArray(info.GetIsolate(), m_pConfigInfo->m_vecDealSymbol));
}

void CV8Runner::fun_GetDealCurrencyList(Info info) {
  if (param_check(info.GetIsolate(), info.Length() != 0, "_GetDealCurrencyList()") || m_pConfigInfo == nullptr) {
    return;
  }
  info.GetReturnValue().Set(textArray(info.GetIsolate(), m_pConfigInfo->m_vecDealCurrency));
}

// ===== Times and version =====

void CV8Runner::fun_GetMarketCloseTime(Info info) {
  v8::Isolate* iso = info.GetIsolate();
  // Takes zero or one argument, so only more than one is a usage error.
  if (param_check(iso, info.Length() > 1, "_GetMarketCloseTime(BaseTime)") || m_pConfigInfo == nullptr) return;
  // The base time is the argument read as an unsigned 32-bit number, or -1 when the script gives
  // none.
  long base = info.Length() == 1 ? static_cast<long>(toUint32(iso, info[0])) : -1;
  CDate close = m_pConfigInfo->getOrder2GoMarketCloseWdayTime(base, CDate::UTC);
  // The UTC market-close time goes back through time2sym.
  info.GetReturnValue().Set(time2sym(iso, close.getTime()));
}

void CV8Runner::fun_GetStdTime(Info info) {
  if (param_check(info.GetIsolate(), info.Length() != 0, "_GetStdTime()")) return;
  CBaseTrade* trade = connector();
  if (trade == nullptr) return;
  info.GetReturnValue().Set(time2sym(info.GetIsolate(), trade->getStdTime()));
}

void CV8Runner::fun_Version(Info info) {
  // The argument count is not checked; any arguments are ignored and V8's version string is
  // returned.
  info.GetReturnValue().Set(str2sym(info.GetIsolate(), v8::V8::GetVersion()));
}

void CV8Runner::fun_GetSymbol(Info) {}
