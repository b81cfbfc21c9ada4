// Trade objects: a CTblTrade made for the object (a copy of a stored trade, or an empty trade),
// owned by its wrapper; a snapshot with read-only properties and no methods.
#ifndef QUILLMAR_CORE_JS_V8_TRADE_H_
#define QUILLMAR_CORE_JS_V8_TRADE_H_

#include <v8.h>

#include <vector>

#include "core/js/v8_class_template.h"
#include "core/js/v8_wrappable.h"
#include "core/records/tbl_trade.h"

class CV8Trade : public CV8Wrappable<CTblTrade> {
 public:
  explicit CV8Trade(CTblTrade* trade) : CV8Wrappable<CTblTrade>(trade, true) {}

  unsigned long getV8DumpObjFlag() override { return 0x100; }
  v8::Local<v8::ObjectTemplate> getObjectTemplate(v8::Isolate* isolate) override {
    return object_templates_.get(isolate, makeObjectTemplate);
  }

  // The script object of a trade made for it, which it owns; empty when it cannot be made.
  static v8::Local<v8::Object> create(v8::Isolate* isolate, CTblTrade* trade);
  // Adds the trade's properties.
  static void makeObjectTemplate(v8::Isolate* isolate, CV8ClassTemplate& cls);
  // Releases the cached template.
  static void dispose() { object_templates_.dispose(); }
  // Deletes every trade object made since the last clear.
  static void clearDump() { clearDumpList(object_dump_); }

  static CV8ClassTemplate object_templates_;
  static std::vector<CV8Trade*> object_dump_;
};

#endif  // QUILLMAR_CORE_JS_V8_TRADE_H_
