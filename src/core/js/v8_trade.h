// Trade objects: a CTblTrade made for the object (a copy of a stored trade, or an empty trade),
// owned by its wrapper; a snapshot with read-only properties and no methods.
#ifndef QUILLMAR_CORE_JS_V8_TRADE_H_
#define QUILLMAR_CORE_JS_V8_TRADE_H_

#include <v8.h>

#include "core/records/tbl_trade.h"
#include "core/js/v8_class_template.h"
#include "core/js/v8_per_call_wrapper.h"

class CV8Trade : public CV8PerCallWrapper<CV8Trade, CTblTrade, 0x100> {
 public:
  explicit CV8Trade(CTblTrade* trade) : CV8PerCallWrapper(trade, true) {}

  // The script object of a trade made for it, which it owns; empty when it cannot be made.
  static v8::Local<v8::Object> create(v8::Isolate* isolate, CTblTrade* trade);
  // Adds the trade's properties.
  static void makeObjectTemplate(v8::Isolate* isolate, CV8ClassTemplate& cls);
};

#endif  // QUILLMAR_CORE_JS_V8_TRADE_H_
