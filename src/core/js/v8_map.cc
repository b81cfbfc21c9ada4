// The _Params interceptor.
#include "core/js/v8_map.h"

#include "core/js/v8_conversions.h"
#include "core/js/v8_guard.h"

namespace {

void getValue(v8::Local<v8::Name> name, const v8::PropertyCallbackInfo<v8::Value>& info) {
  v8::Isolate* iso = info.GetIsolate();
  // Unwraps the map held by the receiving _Params object.
  CV8TextMap* map = CV8Wrappable<CV8TextMap>::unwrapNative(info.Holder());
  // The property name is looked up as text in the map.
  auto found = map->find(sym2str(iso, name));
  // Not intercepted when absent: the ordinary lookup goes on.
  if (found != map->end()) info.GetReturnValue().Set(str2sym(iso, found->second));
}

void setValue(v8::Local<v8::Name> name, v8::Local<v8::Value> value, const v8::PropertyCallbackInfo<v8::Value>& info) {
  v8::Isolate* iso = info.GetIsolate();
  CV8TextMap* map = CV8Wrappable<CV8TextMap>::unwrapNative(info.Holder());
  v8::Local<v8::String> text;
  // A value whose string conversion fails leaves the map unchanged and the exception pending, and
  // the write is not intercepted.
  if (!value->ToString(iso->GetCurrentContext()).ToLocal(&text)) return;
  (*map)[sym2str(iso, name)] = sym2str(iso, text);
  // Intercepted: no ordinary property is made.
  info.GetReturnValue().Set(value);
}

}  // namespace

void CV8Map::makeObjectTemplate(v8::Isolate* isolate, CV8ClassTemplate& cls) {
  // Only getter and setter are given, with no query, deleter or enumerator, so deleting or listing
  // properties never reaches the map. Symbol-named properties use the ordinary lookup.
  cls.instance(isolate)->SetHandler(v8::NamedPropertyHandlerConfiguration(
      guardedNamedGetter<getValue>, guardedNamedSetter<setValue>, nullptr, nullptr, nullptr,
      v8::Local<v8::Value>(), v8::PropertyHandlerFlags::kOnlyInterceptStrings));
}
