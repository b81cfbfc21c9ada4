// Indicator-result objects made by _TA: a computed CTaImpl and the clone of its definition
// element, both owned by the wrapper; each property gives one output series as an array.
#ifndef QUILLMAR_CORE_JS_V8_TA_IMPL_H_
#define QUILLMAR_CORE_JS_V8_TA_IMPL_H_

#include <v8.h>

#include <vector>

#include "common/tag.h"
#include "core/js/v8_class_template.h"
#include "core/js/v8_wrappable.h"
#include "core/tse/ta/ta_impl.h"

class CV8TaImpl : public CV8Wrappable<CTaImpl> {
 public:
  // Nothing wrapped.
  CV8TaImpl() : CV8Wrappable<CTaImpl>(nullptr, false), m_pTaTag(nullptr) {}
  // The result and its definition clone; the result is owned only once create says so.
  CV8TaImpl(CTaImpl* ta, CTag* taTag) : CV8Wrappable<CTaImpl>(ta, false), m_pTaTag(taTag) {}
  // Deletes the definition clone, then (through the base) the result.
  ~CV8TaImpl() override;

  unsigned long getV8DumpObjFlag() override { return 0x80; }
  v8::Local<v8::ObjectTemplate> getObjectTemplate(v8::Isolate* isolate) override {
    return object_templates_.get(isolate, makeObjectTemplate);
  }

  // The script object of a computed result and its definition clone, owning both; empty (both
  // deleted) when it cannot be made.
  static v8::Local<v8::Object> create(v8::Isolate* isolate, CTaImpl* ta, CTag* taTag);
  // Adds startdate and the sixteen output properties.
  static void makeObjectTemplate(v8::Isolate* isolate, CV8ClassTemplate& cls);
  // Releases the cached template.
  static void dispose() { object_templates_.dispose(); }
  // Deletes every result object made since the last clear.
  static void clearDump() { clearDumpList(object_dump_); }

  static CV8ClassTemplate object_templates_;
  static std::vector<CV8TaImpl*> object_dump_;

  // The indicator's definition element cloned for this result; always owned.
  CTag* m_pTaTag;
};

#endif  // QUILLMAR_CORE_JS_V8_TA_IMPL_H_
