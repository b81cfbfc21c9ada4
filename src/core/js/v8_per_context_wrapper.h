// What every per-context wrapper class W over a native type T shares (_ConfigInfo, _Log,
// _Params): its bit, its cached template (made by W::makeObjectTemplate) and the making of the
// one script object that holds the native object itself.
#ifndef QUILLMAR_CORE_JS_V8_PER_CONTEXT_WRAPPER_H_
#define QUILLMAR_CORE_JS_V8_PER_CONTEXT_WRAPPER_H_

#include <v8.h>

#include "core/js/v8_class_template.h"
#include "core/js/v8_wrappable.h"

template <class W, typename T, unsigned long kFlag>
class CV8PerContextWrapper : public CV8Wrappable<T> {
 public:
  explicit CV8PerContextWrapper(T* object) : CV8Wrappable<T>(object, false) {}

  unsigned long getV8DumpObjFlag() override { return kFlag; }
  v8::Local<v8::ObjectTemplate> getObjectTemplate(v8::Isolate* isolate) override {
    return object_templates_.get(isolate, W::makeObjectTemplate);
  }

  // The script object holding the native object (not owned); empty for null or when it cannot
  // be made.
  static v8::Local<v8::Object> create(v8::Isolate* isolate, T* object) {
    if (object == nullptr) return v8::Local<v8::Object>();
    W temporary(object);
    return CV8Wrappable<T>::newPerContext(isolate, temporary, object);
  }
  // Releases the cached template.
  static void dispose() { object_templates_.dispose(); }

  static inline CV8ClassTemplate object_templates_;
};

#endif  // QUILLMAR_CORE_JS_V8_PER_CONTEXT_WRAPPER_H_
