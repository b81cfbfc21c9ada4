// _Log: the store's logger as seen by scripts, one object per context holding the CLogger
// itself (not owned).
#ifndef QUILLMAR_CORE_JS_V8_LOGGER_H_
#define QUILLMAR_CORE_JS_V8_LOGGER_H_

#include <v8.h>

#include "common/logger.h"
#include "core/js/v8_class_template.h"
#include "core/js/v8_wrappable.h"

class CV8Logger : public CV8Wrappable<CLogger> {
 public:
  explicit CV8Logger(CLogger* logger) : CV8Wrappable<CLogger>(logger, false) {}

  unsigned long getV8DumpObjFlag() override { return 0x8; }
  v8::Local<v8::ObjectTemplate> getObjectTemplate(v8::Isolate* isolate) override {
    return object_templates_.get(isolate, makeObjectTemplate);
  }

  // The script object of the logger; empty when it cannot be made.
  static v8::Local<v8::Object> create(v8::Isolate* isolate, CLogger* logger);
  // Adds the level property and the four writing methods.
  static void makeObjectTemplate(v8::Isolate* isolate, CV8ClassTemplate& cls);
  // Releases the cached template.
  static void dispose() { object_templates_.dispose(); }

  static CV8ClassTemplate object_templates_;
};

#endif  // QUILLMAR_CORE_JS_V8_LOGGER_H_
