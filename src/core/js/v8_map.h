// _Params: the runner's parameter map as seen by scripts. String-named reads and writes go to
// the map (values stored as text); one object per context holding the map itself (not owned).
#ifndef QUILLMAR_CORE_JS_V8_MAP_H_
#define QUILLMAR_CORE_JS_V8_MAP_H_

#include <v8.h>

#include <map>
#include <string>

#include "core/js/v8_class_template.h"
#include "core/js/v8_wrappable.h"

typedef std::map<std::string, std::string> CV8TextMap;

class CV8Map : public CV8Wrappable<CV8TextMap> {
 public:
  explicit CV8Map(CV8TextMap* map) : CV8Wrappable<CV8TextMap>(map, false) {}

  unsigned long getV8DumpObjFlag() override { return 0x10; }
  // The cached template with the named-property interceptor, made here on first use.
  v8::Local<v8::ObjectTemplate> getObjectTemplate(v8::Isolate* isolate) override;

  // The script object of the map; empty when it cannot be made.
  static v8::Local<v8::Object> create(v8::Isolate* isolate, CV8TextMap* map);
  // Releases the cached template.
  static void dispose() { object_templates_.dispose(); }

  static CV8ClassTemplate object_templates_;
};

#endif  // QUILLMAR_CORE_JS_V8_MAP_H_
