// Read-only properties that return one getter of a per-call wrapper's native object, converted
// by the getter's result type: texts as strings, reals as numbers, counts as 32-bit integers,
// times as numbers of seconds.
#ifndef QUILLMAR_CORE_JS_V8_PROPERTY_H_
#define QUILLMAR_CORE_JS_V8_PROPERTY_H_

#include <time.h>
#include <v8.h>

#include <string>
#include <type_traits>

#include "core/js/v8_conversions.h"
#include "core/js/v8_guard.h"
#include "core/js/v8_wrappable.h"

inline void setResult(v8::Isolate* isolate, v8::ReturnValue<v8::Value> result, const std::string& value) {
  result.Set(str2sym(isolate, value));
}
inline void setResult(v8::Isolate*, v8::ReturnValue<v8::Value> result, double value) { result.Set(value); }
inline void setResult(v8::Isolate*, v8::ReturnValue<v8::Value> result, int value) { result.Set(value); }
inline void setResult(v8::Isolate*, v8::ReturnValue<v8::Value> result, bool value) { result.Set(value); }
inline void setResult(v8::Isolate* isolate, v8::ReturnValue<v8::Value> result, time_t value) {
  result.Set(time2sym(isolate, value));
}

// The native object behind the holder of a per-call wrapper class W.
template <class W, typename Info>
typename W::Wrapped* nativeOf(const Info& info) {
  return CV8Wrappable<typename W::Wrapped>::template unwrap<W>(info.Holder())->m_pObject;
}

template <class W, typename R, R (W::Wrapped::*Get)() const>
void readProperty(v8::Local<v8::String>, const v8::PropertyCallbackInfo<v8::Value>& info) {
  setResult(info.GetIsolate(), info.GetReturnValue(), (nativeOf<W>(info)->*Get)());
}

// The guarded getter of one property.
template <class W, typename R, R (W::Wrapped::*Get)() const>
constexpr v8::AccessorGetterCallback property = &guardedGetter<readProperty<W, R, Get>>;

#endif  // QUILLMAR_CORE_JS_V8_PROPERTY_H_
