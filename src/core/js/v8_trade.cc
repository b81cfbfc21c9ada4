// Properties of trade objects.
#include "core/js/v8_trade.h"

#include <string>

#include "core/js/v8_property.h"

namespace {

// Binds a const CTblTrade getter as a read-only accessor; R chooses the conversion that property
// applies, so each line below must name the getter's exact return type.
template <typename R, R (CTblTrade::*Get)() const>
constexpr v8::AccessorGetterCallback prop = property<CV8Trade, R, Get>;

void isBuy(v8::Local<v8::String>, const v8::PropertyCallbackInfo<v8::Value>& info) {
  // True only when getBS() equals "B" exactly; any other text, lowercase "b" included, gives
  // false.
  info.GetReturnValue().Set(nativeOf<CV8Trade>(info)->getBS() == "B");
}

}  // namespace

v8::Local<v8::Object> CV8Trade::create(v8::Isolate* isolate, CTblTrade* trade) {
  // The constructor hands the trade over as owned, so the caller must not keep or delete it
  // afterwards.
  return wrap(isolate, new CV8Trade(trade));
}

void CV8Trade::makeObjectTemplate(v8::Isolate* isolate, CV8ClassTemplate& cls) {
  // isbuy is the only hand-written callback and is wrapped in guardedGetter; all the others come
  // from prop.
  cls.accessor(isolate, "isbuy", guardedGetter<isBuy>);
  cls.accessor(isolate, "opentime", prop<time_t, &CTblTrade::getOpenTime>);
  cls.accessor(isolate, "closetime", prop<time_t, &CTblTrade::getCloseTime>);
  cls.accessor(isolate, "amount", prop<double, &CTblTrade::getAmount>);
  // Identifiers and the symbol are text properties.
  cls.accessor(isolate, "id", prop<std::string, &CTblTrade::getTradeID>);
  cls.accessor(isolate, "symbol", prop<std::string, &CTblTrade::getInstrument>);
  cls.accessor(isolate, "open", prop<double, &CTblTrade::getOpen>);
  cls.accessor(isolate, "close", prop<double, &CTblTrade::getClose>);
  cls.accessor(isolate, "stop", prop<double, &CTblTrade::getStop>);
  cls.accessor(isolate, "limit", prop<double, &CTblTrade::getLimit>);
  cls.accessor(isolate, "high", prop<double, &CTblTrade::getHigh>);
  cls.accessor(isolate, "low", prop<double, &CTblTrade::getLow>);
  cls.accessor(isolate, "pl", prop<double, &CTblTrade::getPL>);
  cls.accessor(isolate, "openOrderID", prop<std::string, &CTblTrade::getOpenOrderID>);
  cls.accessor(isolate, "closeOrderID", prop<std::string, &CTblTrade::getCloseOrderID>);
  cls.accessor(isolate, "stopOrderID", prop<std::string, &CTblTrade::getStopOrderID>);
  cls.accessor(isolate, "limitOrderID", prop<std::string, &CTblTrade::getLimitOrderID>);
  cls.accessor(isolate, "maxPL", prop<double, &CTblTrade::getMaxPL>);
  cls.accessor(isolate, "maxSumPL", prop<double, &CTblTrade::getMaxSumPL>);
  // The two count properties use int; the remaining numbers are double or time_t.
  cls.accessor(isolate, "maxSumPLCount", prop<int, &CTblTrade::getMaxSumPLCount>);
  cls.accessor(isolate, "maxSumPLTime", prop<time_t, &CTblTrade::getMaxSumPLTime>);
  cls.accessor(isolate, "curSumPL", prop<double, &CTblTrade::getCurSumPL>);
  cls.accessor(isolate, "curSumPLCount", prop<int, &CTblTrade::getCurSumPLCount>);
  // reserve is exposed as text, like the order identifiers.
  cls.accessor(isolate, "reserve", prop<std::string, &CTblTrade::getReserve>);
}
