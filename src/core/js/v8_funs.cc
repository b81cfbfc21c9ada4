// The global function table and the two constructors of script-made objects, _CDate and _CFile.
#include "core/js/v8_funs.h"

#include "common/date.h"
#include "common/ext_fun.h"
#include "common/orvel_file.h"
#include "core/connectors/base_trade.h"
#include "core/engine/trade_impl.h"
#include "core/js/v8_conversions.h"
#include "core/js/v8_date.h"
#include "core/js/v8_file.h"
#include "core/js/v8_runner.h"

// The names are paired with static CV8Runner callbacks, and the closing pair of nulls marks the
// end of the table. New entries go before that pair. Note that the usage texts of the two
// constructors name them without the leading underscore.
const V8FunPair v8funs[] = {
    {"_ChangeTradeSL", CV8Runner::fun_ChangeTradeSL},
    {"_ChangeStopLoss", CV8Runner::fun_ChangeStopLoss},
    {"_ChangeTakeProfit", CV8Runner::fun_ChangeTakeProfit},
    {"_CloseAllTrade", CV8Runner::fun_CloseAllTrade},
    {"_CloseTradeByPeriod", CV8Runner::fun_CloseTradeByPeriod},
    {"_CloseTradeById", CV8Runner::fun_CloseTradeById},
    {"_CloseTradesBySymbol", CV8Runner::fun_CloseTradesBySymbol},
    {"_GetBarCount", CV8Runner::fun_GetBarCount},
    {"_GetClosedTradeListBySymbol", CV8Runner::fun_GetClosedTradeListBySymbol},
    {"_GetClosedTradeBySymbol", CV8Runner::fun_GetClosedTradeBySymbol},
    {"_GetDealCurrencyList", CV8Runner::fun_GetDealCurrencyList},
    {"_GetDealSymbolList", CV8Runner::fun_GetDealSymbolList},
    {"_GetDummyTrade", CV8Runner::fun_GetDummyTrade},
    {"_GetImplParam", CV8Runner::fun_GetImplParam},
    {"_GetStdTime", CV8Runner::fun_GetStdTime},
    {"_GetLaterPriceBarFromLocal", CV8Runner::fun_GetLaterPriceBarFromLocal},
    {"_GetMarketCloseTime", CV8Runner::fun_GetMarketCloseTime},
    {"_GetOffer", CV8Runner::fun_GetOffer},
    {"_GetOfferOnTrade", CV8Runner::fun_GetOfferOnTrade},
    {"_GetOpenPriceOnDay", CV8Runner::fun_GetOpenPriceOnDay},
    {"_GetMethod", CV8Runner::fun_GetMethod},
    {"_GetMethods", CV8Runner::fun_GetMethods},
    {"_GetPointSize", CV8Runner::fun_GetPointSize},
    {"_GetPriceArray", CV8Runner::fun_GetPriceArray},
    {"_GetPriceBarByPos", CV8Runner::fun_GetPriceBarByPos},
    {"_GetPriceBarByTime", CV8Runner::fun_GetPriceBarByTime},
    {"_GetPosOnPriceBarByTime", CV8Runner::fun_GetPosOnPriceBarByTime},
    {"_GetPriceBarFromLocal", CV8Runner::fun_GetPriceBarFromLocal},
    {"_GetSpread", CV8Runner::fun_GetSpread},
    {"_GetStartDate", CV8Runner::fun_GetStartDate},
    {"_GetSymbol", CV8Runner::fun_GetSymbol},
    {"_GetTimeByPeriod", CV8Runner::fun_GetTimeByPeriod},
    {"_GetTradeCount", CV8Runner::fun_GetTradeCount},
    {"_GetTradePLSum", CV8Runner::fun_GetTradePLSum},
    {"_GetTrade", CV8Runner::fun_GetTrade},
    {"_GetTradeListBySymbol", CV8Runner::fun_GetTradeListBySymbol},
    {"_GetTradeBySymbol", CV8Runner::fun_GetTradeBySymbol},
    {"_GetTrailMoveTsName", CV8Runner::fun_GetTrailMoveTsName},
    {"_GetTrailStopName", CV8Runner::fun_GetTrailStopName},
    {"_GetTrailStopPeriod", CV8Runner::fun_GetTrailStopPeriod},
    {"_GetTradeMethodPeriod", CV8Runner::fun_GetTradeMethodPeriod},
    {"_GetTradeMethodName", CV8Runner::fun_GetTradeMethodName},
    {"_IsHoldOrder", CV8Runner::fun_IsHoldOrder},
    {"_IsHoldTrade", CV8Runner::fun_IsHoldTrade},
    {"_ListDir", CV8Runner::fun_ListDir},
    {"_LoadImplPlan", CV8Runner::fun_LoadImplPlan},
    {"_Mkdir", CV8Runner::fun_Mkdir},
    {"_Num2Str", CV8Runner::fun_Num2Str},
    {"_OpenEntryOrder", CV8Runner::fun_OpenEntryOrder},
    {"_OpenMarketOrder", CV8Runner::fun_OpenMarketOrder},
    {"_OutPriceBar", CV8Runner::fun_OutPriceBar},
    {"_Print", CV8Runner::fun_Print},
    {"_SetTradeMethodName", CV8Runner::fun_SetTradeMethodName},
    {"_SetTradeMethodPeriod", CV8Runner::fun_SetTradeMethodPeriod},
    {"_SetTrailMoveTsName", CV8Runner::fun_SetTrailMoveTsName},
    {"_SetTrailStopName", CV8Runner::fun_SetTrailStopName},
    {"_SetTrailStopPeriod", CV8Runner::fun_SetTrailStopPeriod},
    {"_SetTsContext", CV8Runner::fun_SetTsContext},
    {"_SetTsContextTrail", CV8Runner::fun_SetTsContextTrail},
    {"_TA", CV8Runner::fun_TA},
    {"_TfClassify", CV8Runner::fun_TfClassify},
    {"_TfLstmA3C", CV8Runner::fun_TfLstmA3C},
    {"_TfSrvClassify", CV8Runner::fun_TfSrvClassify},
    {"_Version", CV8Runner::fun_Version},
    {"_WriteFile", CV8Runner::fun_WriteFile},
    {"_WritePng", CV8Runner::fun_WritePng},
    {"_CDate", CV8Runner::CDateConstructor},
    {"_CFile", CV8Runner::CFileConstructor},
    {nullptr, nullptr},
};

void CV8Runner::CDateConstructor(const v8::FunctionCallbackInfo<v8::Value>& info) {
  v8::Isolate* iso = info.GetIsolate();
  // It accepts zero or one argument. More than one throws the "Bad arguments." exception.
  if (param_check(iso, info.Length() > 1, "CDate() | CDate(time) | CDate(str)")) return;
  CDate* date = nullptr;
  if (info.Length() == 0) {
    // The engine's clock once it has a connector (the back test's simulated time included).
    CBaseTrade* trade = m_pFxData != nullptr && m_pTradeImpl != nullptr ? m_pTradeImpl->getTradeObj() : nullptr;
    date = trade != nullptr ? new CDate(trade->getStdTime()) : new CDate();
  } else if (info[0]->IsUint32()) {
    date = new CDate(static_cast<long>(info[0].As<v8::Uint32>()->Value()));
  } else if (info[0]->IsString()) {
    // The text is handed to CDate's string constructor as UTF-8.
    date = new CDate(sym2str(iso, info[0]));
  } else {
    // Any other value, such as an object, a negative number or a fraction, returns undefined
    // without throwing and without allocating a CDate.
    return;
  }
  v8::Local<v8::Object> object = CV8Date::create(iso, date);
  // When create gives an empty handle, the constructor returns undefined.
  if (!object.IsEmpty()) info.GetReturnValue().Set(object);
}

void CV8Runner::CFileConstructor(const v8::FunctionCallbackInfo<v8::Value>& info) {
  v8::Isolate* iso = info.GetIsolate();
  // Exactly one argument, the file name, is required.
  if (param_check(iso, info.Length() != 1, "CFile(filename)")) return;
  std::string path = scriptPath(sym2str(iso, info[0]));
  // The file object is only made here. Opening happens later through its open method.
  v8::Local<v8::Object> object = CV8File::create(iso, new COrvelFile(path.c_str()));
  if (!object.IsEmpty()) info.GetReturnValue().Set(object);
}

std::string CV8Runner::scriptPath(const std::string& name) {
  std::string folder = getScriptFolder();
  // With no script folder, the name is returned unchanged.
  if (folder.empty()) return name;
  // A trailing slash is added before joining, so folder "scripts" and name "a.txt" are passed to
  // joinAbsolutePath as "scripts/" and "a.txt".
  if (folder.back() != '/') folder += '/';
  return CExtFun::joinAbsolutePath(folder.c_str(), name.c_str());
}
