// _ConfigInfo: the process's configuration as seen by scripts, one object per context holding
// the CConfigFile itself (not owned).
#ifndef QUILLMAR_CORE_JS_V8_CONFIG_INFO_H_
#define QUILLMAR_CORE_JS_V8_CONFIG_INFO_H_

#include <v8.h>

#include "common/config_file.h"
#include "core/js/v8_class_template.h"
#include "core/js/v8_wrappable.h"

class CV8ConfigInfo : public CV8Wrappable<CConfigFile> {
 public:
  explicit CV8ConfigInfo(CConfigFile* config) : CV8Wrappable<CConfigFile>(config, false) {}

  unsigned long getV8DumpObjFlag() override { return 0x1; }
  v8::Local<v8::ObjectTemplate> getObjectTemplate(v8::Isolate* isolate) override {
    return object_templates_.get(isolate, makeObjectTemplate);
  }

  // The script object of the configuration; empty when it cannot be made.
  static v8::Local<v8::Object> create(v8::Isolate* isolate, CConfigFile* config);
  // Adds the configuration's methods.
  static void makeObjectTemplate(v8::Isolate* isolate, CV8ClassTemplate& cls);
  // Releases the cached template.
  static void dispose() { object_templates_.dispose(); }

  static CV8ClassTemplate object_templates_;
};

#endif  // QUILLMAR_CORE_JS_V8_CONFIG_INFO_H_
