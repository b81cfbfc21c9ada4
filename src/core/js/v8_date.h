// Date objects made by _CDate and by members that compute a new date: a CDate owned by its
// wrapper, freed after the call into the script that made it.
#ifndef QUILLMAR_CORE_JS_V8_DATE_H_
#define QUILLMAR_CORE_JS_V8_DATE_H_

#include <v8.h>

#include <vector>

#include "common/date.h"
#include "core/js/v8_class_template.h"
#include "core/js/v8_wrappable.h"

class CV8Date : public CV8Wrappable<CDate> {
 public:
  explicit CV8Date(CDate* date) : CV8Wrappable<CDate>(date, true) {}

  unsigned long getV8DumpObjFlag() override { return 0x2; }
  v8::Local<v8::ObjectTemplate> getObjectTemplate(v8::Isolate* isolate) override {
    return object_templates_.get(isolate, makeObjectTemplate);
  }

  // The script object of a new date, which it owns; empty when it cannot be made.
  static v8::Local<v8::Object> create(v8::Isolate* isolate, CDate* date);
  // Adds the date's accessors and methods.
  static void makeObjectTemplate(v8::Isolate* isolate, CV8ClassTemplate& cls);
  // Releases the cached template.
  static void dispose() { object_templates_.dispose(); }
  // Deletes every date made since the last clear.
  static void clearDump() { clearDumpList(object_dump_); }

  static CV8ClassTemplate object_templates_;
  static std::vector<CV8Date*> object_dump_;
};

#endif  // QUILLMAR_CORE_JS_V8_DATE_H_
