// Members of _ConfigInfo.
#include "core/js/v8_config_info.h"

#include <string>

#include "core/js/v8_conversions.h"
#include "core/js/v8_date.h"
#include "core/js/v8_guard.h"

namespace {

// The holder is the object the method was called on. The method signature set in
// CV8ClassTemplate::method means V8 only calls these callbacks with instances of this class.
CConfigFile* self(const v8::FunctionCallbackInfo<v8::Value>& info) {
  return CV8Wrappable<CConfigFile>::unwrapNative(info.Holder());
}

void getDatPath(const v8::FunctionCallbackInfo<v8::Value>& info) {
  v8::Isolate* iso = info.GetIsolate();
  // When param_check returns true, the script exception is already thrown, so returning at once
  // leaves the return value undefined.
  if (param_check(iso, info.Length() != 0, "getDatPath()")) return;
  info.GetReturnValue().Set(str2sym(iso, self(info)->getDatPath()));
}

void getDatExt(const v8::FunctionCallbackInfo<v8::Value>& info) {
  v8::Isolate* iso = info.GetIsolate();
  if (param_check(iso, info.Length() != 0, "getDatExt()")) return;
  info.GetReturnValue().Set(str2sym(iso, self(info)->getDatExt()));
}

void getPriceBarStartTime(const v8::FunctionCallbackInfo<v8::Value>& info) {
  v8::Isolate* iso = info.GetIsolate();
  // It takes exactly three arguments: the period as text, now through ToUint32 and size through
  // ToInt32. A negative now wraps, for example -1 becomes 4294967295 before it is widened to long.
  if (param_check(iso, info.Length() != 3, "getPriceBarStartTime(period, now, size)")) return;
  CConfigFile* config = self(info);
  const std::string period = sym2str(iso, info[0]);
  const uint32_t now = toUint32(iso, info[1]);
  const int32_t size = toInt32(iso, info[2]);
  // The computed start time goes back to the script as a plain number of seconds, not as a date
  // object.
  info.GetReturnValue().Set(time2sym(iso, config->getPriceBarStartUTCTime(period, static_cast<long>(now), size)));
}

void getOrder2GoMarketCloseTime(const v8::FunctionCallbackInfo<v8::Value>& info) {
  v8::Isolate* iso = info.GetIsolate();
  if (param_check(iso, info.Length() != 1, "getOrder2GoMarketCloseTime(basetime)")) return;
  CConfigFile* config = self(info);
  const uint32_t base = toUint32(iso, info[0]);
  // The close time is always computed as UTC, whatever the script expects.
  CDate close = config->getOrder2GoMarketCloseTime(static_cast<long>(base), CDate::UTC);
  // The result is copied onto the heap because the new date wrapper owns its CDate. When create
  // gives an empty handle, the call returns undefined.
  v8::Local<v8::Object> date = CV8Date::create(iso, new CDate(close));
  if (!date.IsEmpty()) info.GetReturnValue().Set(date);
}

}  // namespace

void CV8ConfigInfo::makeObjectTemplate(v8::Isolate* isolate, CV8ClassTemplate& cls) {
  // The script names are the same as the native callback names, and each one is registered through
  // guardedFunction like the other wrapper classes.
  cls.method(isolate, "getDatPath", guardedFunction<getDatPath>);
  cls.method(isolate, "getDatExt", guardedFunction<getDatExt>);
  cls.method(isolate, "getPriceBarStartTime", guardedFunction<getPriceBarStartTime>);
  cls.method(isolate, "getOrder2GoMarketCloseTime", guardedFunction<getOrder2GoMarketCloseTime>);
}
