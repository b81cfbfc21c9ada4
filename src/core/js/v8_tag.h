// Tag objects: views of configuration or definition elements that stay in their tree; the
// wrapper deletes the element only when its creator handed it over (none does).
#ifndef QUILLMAR_CORE_JS_V8_TAG_H_
#define QUILLMAR_CORE_JS_V8_TAG_H_

#include <v8.h>

#include "common/tag.h"
#include "core/js/v8_class_template.h"
#include "core/js/v8_per_call_wrapper.h"

class CV8Tag : public CV8PerCallWrapper<CV8Tag, CTag, 0x40> {
 public:
  CV8Tag(CTag* tag, bool own) : CV8PerCallWrapper(tag, own) {}

  // The script object of an element, owning it when own is set; empty when it cannot be made.
  static v8::Local<v8::Object> create(v8::Isolate* isolate, CTag* tag, bool own);
  // Adds name, value and the attribute and search methods.
  static void makeObjectTemplate(v8::Isolate* isolate, CV8ClassTemplate& cls);
};

#endif  // QUILLMAR_CORE_JS_V8_TAG_H_
