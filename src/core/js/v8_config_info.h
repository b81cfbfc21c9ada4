// _ConfigInfo: the process's configuration as seen by scripts, one object per context holding
// the CConfigFile itself (not owned).
#ifndef QUILLMAR_CORE_JS_V8_CONFIG_INFO_H_
#define QUILLMAR_CORE_JS_V8_CONFIG_INFO_H_

#include <v8.h>

#include "common/config_file.h"
#include "core/js/v8_class_template.h"
#include "core/js/v8_per_context_wrapper.h"

class CV8ConfigInfo : public CV8PerContextWrapper<CV8ConfigInfo, CConfigFile, 0x1> {
 public:
  explicit CV8ConfigInfo(CConfigFile* config) : CV8PerContextWrapper(config) {}

  // Adds the configuration's methods.
  static void makeObjectTemplate(v8::Isolate* isolate, CV8ClassTemplate& cls);
};

#endif  // QUILLMAR_CORE_JS_V8_CONFIG_INFO_H_
