// _Log: the store's logger as seen by scripts, one object per context holding the CLogger
// itself (not owned).
#ifndef QUILLMAR_CORE_JS_V8_LOGGER_H_
#define QUILLMAR_CORE_JS_V8_LOGGER_H_

#include <v8.h>

#include "common/logger.h"
#include "core/js/v8_class_template.h"
#include "core/js/v8_per_context_wrapper.h"

class CV8Logger : public CV8PerContextWrapper<CV8Logger, CLogger, 0x8> {
 public:
  explicit CV8Logger(CLogger* logger) : CV8PerContextWrapper(logger) {}

  // Adds the level property and the four writing methods.
  static void makeObjectTemplate(v8::Isolate* isolate, CV8ClassTemplate& cls);
};

#endif  // QUILLMAR_CORE_JS_V8_LOGGER_H_
