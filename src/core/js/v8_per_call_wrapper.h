// What every per-call wrapper class W over a native type T shares: its bit, its cached template
// (made by W::makeObjectTemplate), its dump list of wrappers made since the last clear, and the
// two class operations that release them.
#ifndef QUILLMAR_CORE_JS_V8_PER_CALL_WRAPPER_H_
#define QUILLMAR_CORE_JS_V8_PER_CALL_WRAPPER_H_

#include <v8.h>

#include <vector>

#include "core/js/v8_class_template.h"
#include "core/js/v8_wrappable.h"

template <class W, typename T, unsigned long kFlag>
class CV8PerCallWrapper : public CV8Wrappable<T> {
 public:
  CV8PerCallWrapper(T* object, bool own) : CV8Wrappable<T>(object, own) {}

  unsigned long getV8DumpObjFlag() override { return kFlag; }
  v8::Local<v8::ObjectTemplate> getObjectTemplate(v8::Isolate* isolate) override {
    return object_templates_.get(isolate, W::makeObjectTemplate);
  }

  // Releases the cached template.
  static void dispose() { object_templates_.dispose(); }
  // Deletes every wrapper of the class made since the last clear.
  static void clearDump() { clearDumpList(object_dump_); }
  // True when a wrapper of the class waits to be deleted.
  static bool hasDump() { return !object_dump_.empty(); }

  static inline CV8ClassTemplate object_templates_;
  static inline std::vector<W*> object_dump_;

 protected:
  // The script object of a new wrapper, recorded in the dump list; empty (the wrapper deleted)
  // when it cannot be made.
  static v8::Local<v8::Object> wrap(v8::Isolate* isolate, W* wrapper) {
    return CV8Wrappable<T>::newPerCall(isolate, wrapper, object_dump_);
  }
};

#endif  // QUILLMAR_CORE_JS_V8_PER_CALL_WRAPPER_H_
