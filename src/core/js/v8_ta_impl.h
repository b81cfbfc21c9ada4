// Indicator-result objects made by _TA: a computed CTaImpl, which carries its argument texts,
// and optionally the definition element it reads, both owned by the wrapper; each property
// gives one output series as an array, made on its first read.
#ifndef QUILLMAR_CORE_JS_V8_TA_IMPL_H_
#define QUILLMAR_CORE_JS_V8_TA_IMPL_H_

#include <v8.h>

#include <map>
#include <string>

#include "common/tag.h"
#include "core/tse/ta/ta_impl.h"
#include "core/js/v8_class_template.h"
#include "core/js/v8_per_call_wrapper.h"

class CV8TaImpl : public CV8PerCallWrapper<CV8TaImpl, CTaImpl, 0x80> {
 public:
  // Nothing wrapped.
  CV8TaImpl() : CV8PerCallWrapper(nullptr, false), m_pTaTag(nullptr) {}
  // The result and the definition it reads when the wrapper keeps that alive (may be null);
  // the result is owned only once create says so.
  CV8TaImpl(CTaImpl* ta, CTag* taTag) : CV8PerCallWrapper(ta, false), m_pTaTag(taTag) {}
  // Deletes the kept definition, then (through the base) the result.
  ~CV8TaImpl() override;

  // The script object of a computed result and the definition it reads (null: kept elsewhere,
  // as the configuration's), owning both; empty (both deleted) when it cannot be made.
  static v8::Local<v8::Object> create(v8::Isolate* isolate, CTaImpl* ta, CTag* taTag);
  // Adds startdate and the sixteen output properties.
  static void makeObjectTemplate(v8::Isolate* isolate, CV8ClassTemplate& cls);

  // The definition the result reads, kept alive with it; null when kept elsewhere. Owned.
  CTag* m_pTaTag;
  // Arrays already given, by property name: each output is converted once per result, and
  // every read of a property gives the same array.
  std::map<std::string, v8::Global<v8::Array>> m_mapArrays;
};

#endif  // QUILLMAR_CORE_JS_V8_TA_IMPL_H_
