// Members of price-bar objects.
#include "core/js/v8_price_bar.h"

#include <string>

#include "core/js/v8_conversions.h"
#include "core/js/v8_guard.h"
#include "core/js/v8_property.h"

namespace {

// Binds one CTblPriceBar getter to a guarded read-only CV8PriceBar property, converted by its
// result type R.
template <typename R, R (CTblPriceBar::*Get)() const>
constexpr v8::AccessorGetterCallback prop = property<CV8PriceBar, R, Get>;

// With no argument the bar is written in UTC. With one, the first argument is read as a price kind
// and the time is shown. With two, the second decides whether the time is shown, so toString(k)
// matches toString(k, true). More than two fails param_check, and the method returns without a
// result.
void toString(const v8::FunctionCallbackInfo<v8::Value>& info) {
  v8::Isolate* iso = info.GetIsolate();
  if (param_check(iso, info.Length() > 2, "toString() | toString(priceKbn, outTime)")) return;
  CTblPriceBar* bar = nativeOf<CV8PriceBar>(info);
  std::string text;
  if (info.Length() == 0) {
    text = bar->toString(CDate::UTC);
  } else {
    const std::string kind = sym2str(iso, info[0]);
    const bool withTime = info.Length() == 2 ? toBool(iso, info[1]) : true;
    text = bar->toString(kind, withTime);
  }
  info.GetReturnValue().Set(str2sym(iso, text));
}

}  // namespace

// The wrapper owns bar. wrap records it in the dump list, so it is deleted at the next clearDump,
// or at once when the object cannot be made.
v8::Local<v8::Object> CV8PriceBar::create(v8::Isolate* isolate, CTblPriceBar* bar) {
  return wrap(isolate, new CV8PriceBar(bar));
}

// Every property has a getter only and calls the bar's getter on each read; startdate comes back
// through time2sym as seconds.
void CV8PriceBar::makeObjectTemplate(v8::Isolate* isolate, CV8ClassTemplate& cls) {
  cls.accessor(isolate, "symbol", prop<std::string, &CTblPriceBar::getInstrument>);
  cls.accessor(isolate, "startdate", prop<time_t, &CTblPriceBar::getStartDate>);
  cls.accessor(isolate, "period", prop<std::string, &CTblPriceBar::getPeriod>);
  cls.accessor(isolate, "askOpen", prop<double, &CTblPriceBar::getAskOpen>);
  cls.accessor(isolate, "askHigh", prop<double, &CTblPriceBar::getAskHigh>);
  cls.accessor(isolate, "askLow", prop<double, &CTblPriceBar::getAskLow>);
  cls.accessor(isolate, "askClose", prop<double, &CTblPriceBar::getAskClose>);
  cls.accessor(isolate, "bidOpen", prop<double, &CTblPriceBar::getBidOpen>);
  cls.accessor(isolate, "bidHigh", prop<double, &CTblPriceBar::getBidHigh>);
  cls.accessor(isolate, "bidLow", prop<double, &CTblPriceBar::getBidLow>);
  cls.accessor(isolate, "bidClose", prop<double, &CTblPriceBar::getBidClose>);
  cls.accessor(isolate, "askDrop", prop<double, &CTblPriceBar::getAskDrop>);
  cls.accessor(isolate, "bidDrop", prop<double, &CTblPriceBar::getBidDrop>);
  cls.accessor(isolate, "askMedian", prop<double, &CTblPriceBar::getAskMedian>);
  cls.accessor(isolate, "bidMedian", prop<double, &CTblPriceBar::getBidMedian>);
  cls.accessor(isolate, "askTypical", prop<double, &CTblPriceBar::getAskTypical>);
  cls.accessor(isolate, "bidTypical", prop<double, &CTblPriceBar::getBidTypical>);
  cls.accessor(isolate, "askWeighted", prop<double, &CTblPriceBar::getAskWeighted>);
  cls.accessor(isolate, "bidWeighted", prop<double, &CTblPriceBar::getBidWeighted>);
  cls.method(isolate, "toString", guardedFunction<toString>);
}

// A value only passes if it was made from this class's template, has an internal field and that
// field is still set. Deleting a wrapper clears the field, so an object kept past a clearDump
// gives null here rather than a deleted bar.
CTblPriceBar* CV8PriceBar::barOf(v8::Isolate* isolate, v8::Local<v8::Value> value) {
  if (!object_templates_.hasInstance(isolate, value)) return nullptr;
  v8::Local<v8::Object> object = value.As<v8::Object>();
  if (object->InternalFieldCount() < 1) return nullptr;
  void* field = object->GetAlignedPointerFromInternalField(0);
  if (field == nullptr) return nullptr;
  // The field holds the CV8Wrappable<CTblPriceBar> base pointer. It is cast to that base first and
  // then down, so the base-to-derived pointer adjustment is applied.
  CV8PriceBar* wrapper = static_cast<CV8PriceBar*>(static_cast<CV8Wrappable<CTblPriceBar>*>(field));
  return wrapper->m_pObject;
}
