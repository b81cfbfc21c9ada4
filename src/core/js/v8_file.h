// File objects made by _CFile: a COrvelFile owned by its wrapper, whose destruction closes
// whatever the script left open when the call into the script that made it ends.
#ifndef QUILLMAR_CORE_JS_V8_FILE_H_
#define QUILLMAR_CORE_JS_V8_FILE_H_

#include <v8.h>

#include <vector>

#include "common/orvel_file.h"
#include "core/js/v8_class_template.h"
#include "core/js/v8_wrappable.h"

class CV8File : public CV8Wrappable<COrvelFile> {
 public:
  explicit CV8File(COrvelFile* file) : CV8Wrappable<COrvelFile>(file, true) {}

  unsigned long getV8DumpObjFlag() override { return 0x4; }
  v8::Local<v8::ObjectTemplate> getObjectTemplate(v8::Isolate* isolate) override {
    return object_templates_.get(isolate, makeObjectTemplate);
  }

  // The script object of a new file object, which it owns; empty when it cannot be made.
  static v8::Local<v8::Object> create(v8::Isolate* isolate, COrvelFile* file);
  // Adds the file object's methods.
  static void makeObjectTemplate(v8::Isolate* isolate, CV8ClassTemplate& cls);
  // Releases the cached template.
  static void dispose() { object_templates_.dispose(); }
  // Deletes every file object made since the last clear.
  static void clearDump() { clearDumpList(object_dump_); }

  static CV8ClassTemplate object_templates_;
  static std::vector<CV8File*> object_dump_;
};

#endif  // QUILLMAR_CORE_JS_V8_FILE_H_
