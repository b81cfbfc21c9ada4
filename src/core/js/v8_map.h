// _Params: the runner's parameter map as seen by scripts. String-named reads and writes go to
// the map (values stored as text); one object per context holding the map itself (not owned).
#ifndef QUILLMAR_CORE_JS_V8_MAP_H_
#define QUILLMAR_CORE_JS_V8_MAP_H_

#include <v8.h>

#include <map>
#include <string>

#include "core/js/v8_class_template.h"
#include "core/js/v8_per_context_wrapper.h"

typedef std::map<std::string, std::string> CV8TextMap;

class CV8Map : public CV8PerContextWrapper<CV8Map, CV8TextMap, 0x10> {
 public:
  explicit CV8Map(CV8TextMap* map) : CV8PerContextWrapper(map) {}

  // Installs the named-property interceptor.
  static void makeObjectTemplate(v8::Isolate* isolate, CV8ClassTemplate& cls);
};

#endif  // QUILLMAR_CORE_JS_V8_MAP_H_
