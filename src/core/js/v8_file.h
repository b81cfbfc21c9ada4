// File objects made by _CFile: a COrvelFile owned by its wrapper, whose destruction closes
// whatever the script left open when the call into the script that made it ends.
#ifndef QUILLMAR_CORE_JS_V8_FILE_H_
#define QUILLMAR_CORE_JS_V8_FILE_H_

#include <v8.h>

#include "common/orvel_file.h"
#include "core/js/v8_class_template.h"
#include "core/js/v8_per_call_wrapper.h"

class CV8File : public CV8PerCallWrapper<CV8File, COrvelFile, 0x4> {
 public:
  explicit CV8File(COrvelFile* file) : CV8PerCallWrapper(file, true) {}

  // The script object of a new file object, which it owns; empty when it cannot be made.
  static v8::Local<v8::Object> create(v8::Isolate* isolate, COrvelFile* file);
  // Adds the file object's methods.
  static void makeObjectTemplate(v8::Isolate* isolate, CV8ClassTemplate& cls);
};

#endif  // QUILLMAR_CORE_JS_V8_FILE_H_
