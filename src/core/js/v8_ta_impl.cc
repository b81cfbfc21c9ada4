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

// The array of a property, converted on its first read and kept with the result.
template <typename Fill>
void setSeries(v8::Local<v8::String> property, const v8::PropertyCallbackInfo<v8::Value>& info,
               Fill fill) {
  v8::Isolate* iso = info.GetIsolate();
  CV8TaImpl* wrapper = CV8Wrappable<CTaImpl>::unwrap<CV8TaImpl>(info.Holder());
  const std::string name = sym2str(iso, property);
  // A second read of the same property returns the array kept in m_mapArrays, so fill runs at most
  // once per property name for each wrapper.
  auto found = wrapper->m_mapArrays.find(name);
  if (found != wrapper->m_mapArrays.end()) {
    info.GetReturnValue().Set(found->second.Get(iso));
    return;
  }
  // When fill leaves the series empty, an empty array is made and kept, so later reads of that
  // property return the same empty array.
  std::vector<double> series;
  fill(wrapper, name, series);
  v8::Local<v8::Array> array = numberArray(iso, series);
  wrapper->m_mapArrays[name].Reset(iso, array);
  info.GetReturnValue().Set(array);
}

void getStartDate(v8::Local<v8::String> property, const v8::PropertyCallbackInfo<v8::Value>& info) {
  setSeries(property, info, [](CV8TaImpl* wrapper, const std::string&, std::vector<double>& series) {
    std::vector<long> times;
    // The dates come as longs and are widened to doubles, because numberArray takes a vector of
    // doubles.
    wrapper->m_pObject->getTaData("startdate", times);
    series.assign(times.begin(), times.end());
  });
}

void getOutput(v8::Local<v8::String> property, const v8::PropertyCallbackInfo<v8::Value>& info) {
  setSeries(property, info, [](CV8TaImpl* wrapper, const std::string& name, std::vector<double>& series) {
    // The result's definition with its argument texts, read without a copy.
    std::string output;
    // The property name picks the definition's child, and the child's text names the series to
    // read; without such a child the property yields an empty array.
    if (wrapper->m_pObject->findElement(name, output) != nullptr) {
      wrapper->m_pObject->getTaData(output, series);
    }
  });
}

}  // namespace

CV8TaImpl::~CV8TaImpl() {
  // The kept arrays are released before the tag is deleted.
  m_mapArrays.clear();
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
  // All sixteen output properties share getOutput, which tells them apart only by the property
  // name it receives.
  for (const char* output : kOutputs) cls.accessor(isolate, output, guardedGetter<getOutput>);
}
