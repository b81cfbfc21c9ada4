// Properties of indicator-result objects.
#include "core/js/v8_ta_impl.h"

#include <string>
#include <vector>

#include "core/js/v8_conversions.h"
#include "core/js/v8_funs_support.h"
#include "core/js/v8_property.h"

namespace {

// The output properties; each names a child of the definition whose text names a series.
const char* const kOutputs[] = {"real",      "macd", "signal",  "hist",      "slowk",      "slowd",
                                "fastk",     "fastd", "inphase", "quadrature", "sine",      "leadsine",
                                "integer",   "upperband", "middleband", "lowerband"};

template <typename T>
v8::Local<v8::Array> toArray(v8::Isolate* isolate, const std::vector<T>& values) {
  v8::Local<v8::Array> array = v8::Array::New(isolate, static_cast<int>(values.size()));
  for (size_t i = 0; i < values.size(); ++i) {
    v8::HandleScope scope(isolate);
    storeElement(isolate, array, static_cast<uint32_t>(i), v8::Number::New(isolate, static_cast<double>(values[i])));
  }
  return array;
}

void getStartDate(v8::Local<v8::String>, const v8::PropertyCallbackInfo<v8::Value>& info) {
  std::vector<long> times;
  nativeOf<CV8TaImpl>(info)->getTaData("startdate", times);
  info.GetReturnValue().Set(toArray(info.GetIsolate(), times));
}

void getOutput(v8::Local<v8::String> property, const v8::PropertyCallbackInfo<v8::Value>& info) {
  v8::Isolate* iso = info.GetIsolate();
  CV8TaImpl* wrapper = CV8Wrappable<CTaImpl>::unwrap<CV8TaImpl>(info.Holder());
  CTag* definition = wrapper->m_pTaTag != nullptr ? wrapper->m_pTaTag : wrapper->m_pObject->getTaTag();
  std::vector<double> series;
  CTag* output = definition != nullptr ? definition->getTagByName(sym2str(iso, property)) : nullptr;
  if (output != nullptr) wrapper->m_pObject->getTaData(output->m_sValue, series);
  info.GetReturnValue().Set(toArray(iso, series));
}

}  // namespace

CV8TaImpl::~CV8TaImpl() {
  delete m_pTaTag;
  m_pTaTag = nullptr;
}

v8::Local<v8::Object> CV8TaImpl::create(v8::Isolate* isolate, CTaImpl* ta, CTag* taTag) {
  CV8TaImpl* wrapper = new CV8TaImpl(ta, taTag);
  wrapper->m_bOwn = true;
  return wrap(isolate, wrapper);
}

void CV8TaImpl::makeObjectTemplate(v8::Isolate* isolate, CV8ClassTemplate& cls) {
  cls.accessor(isolate, "startdate", guardedGetter<getStartDate>);
  for (const char* output : kOutputs) cls.accessor(isolate, output, guardedGetter<getOutput>);
}
