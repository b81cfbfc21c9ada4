// Date objects made by _CDate and by members that compute a new date: a CDate owned by its
// wrapper, freed after the call into the script that made it.
#ifndef QUILLMAR_CORE_JS_V8_DATE_H_
#define QUILLMAR_CORE_JS_V8_DATE_H_

#include <v8.h>

#include "common/date.h"
#include "core/js/v8_class_template.h"
#include "core/js/v8_per_call_wrapper.h"

class CV8Date : public CV8PerCallWrapper<CV8Date, CDate, 0x2> {
 public:
  explicit CV8Date(CDate* date) : CV8PerCallWrapper(date, true) {}

  // The script object of a new date, which it owns; empty when it cannot be made.
  static v8::Local<v8::Object> create(v8::Isolate* isolate, CDate* date);
  // Adds the date's accessors and methods.
  static void makeObjectTemplate(v8::Isolate* isolate, CV8ClassTemplate& cls);
};

#endif  // QUILLMAR_CORE_JS_V8_DATE_H_
