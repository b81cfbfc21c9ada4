// Price-bar objects: a CTblPriceBar made for the object (a copy of a stored bar or one read from
// the data files), owned by its wrapper; read-only prices and a toString method.
#ifndef QUILLMAR_CORE_JS_V8_PRICE_BAR_H_
#define QUILLMAR_CORE_JS_V8_PRICE_BAR_H_

#include <v8.h>

#include "core/records/tbl_price_bar.h"
#include "core/js/v8_class_template.h"
#include "core/js/v8_per_call_wrapper.h"

class CV8PriceBar : public CV8PerCallWrapper<CV8PriceBar, CTblPriceBar, 0x20> {
 public:
  explicit CV8PriceBar(CTblPriceBar* bar) : CV8PerCallWrapper(bar, true) {}

  // The script object of a bar made for it, which it owns; empty when it cannot be made.
  static v8::Local<v8::Object> create(v8::Isolate* isolate, CTblPriceBar* bar);
  // The bar of a live price-bar object; null for any other value.
  static CTblPriceBar* barOf(v8::Isolate* isolate, v8::Local<v8::Value> value);
  // Adds the bar's properties and toString.
  static void makeObjectTemplate(v8::Isolate* isolate, CV8ClassTemplate& cls);
};

#endif  // QUILLMAR_CORE_JS_V8_PRICE_BAR_H_
