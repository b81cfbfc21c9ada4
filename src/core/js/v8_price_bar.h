// Price-bar objects: a CTblPriceBar made for the object (a copy of a stored bar or one read from
// the data files), owned by its wrapper; read-only prices and a toString method.
#ifndef QUILLMAR_CORE_JS_V8_PRICE_BAR_H_
#define QUILLMAR_CORE_JS_V8_PRICE_BAR_H_

#include <v8.h>

#include <vector>

#include "core/js/v8_class_template.h"
#include "core/js/v8_wrappable.h"
#include "core/records/tbl_price_bar.h"

class CV8PriceBar : public CV8Wrappable<CTblPriceBar> {
 public:
  explicit CV8PriceBar(CTblPriceBar* bar) : CV8Wrappable<CTblPriceBar>(bar, true) {}

  unsigned long getV8DumpObjFlag() override { return 0x20; }
  v8::Local<v8::ObjectTemplate> getObjectTemplate(v8::Isolate* isolate) override {
    return object_templates_.get(isolate, makeObjectTemplate);
  }

  // The script object of a bar made for it, which it owns; empty when it cannot be made.
  static v8::Local<v8::Object> create(v8::Isolate* isolate, CTblPriceBar* bar);
  // Adds the bar's properties and toString.
  static void makeObjectTemplate(v8::Isolate* isolate, CV8ClassTemplate& cls);
  // Releases the cached template.
  static void dispose() { object_templates_.dispose(); }
  // Deletes every bar object made since the last clear.
  static void clearDump() { clearDumpList(object_dump_); }

  static CV8ClassTemplate object_templates_;
  static std::vector<CV8PriceBar*> object_dump_;
};

#endif  // QUILLMAR_CORE_JS_V8_PRICE_BAR_H_
