// Tag objects: views of configuration or definition elements that stay in their tree; the
// wrapper deletes the element only when its creator handed it over (none does).
#ifndef QUILLMAR_CORE_JS_V8_TAG_H_
#define QUILLMAR_CORE_JS_V8_TAG_H_

#include <v8.h>

#include <vector>

#include "common/tag.h"
#include "core/js/v8_class_template.h"
#include "core/js/v8_wrappable.h"

class CV8Tag : public CV8Wrappable<CTag> {
 public:
  CV8Tag(CTag* tag, bool own) : CV8Wrappable<CTag>(tag, own) {}

  unsigned long getV8DumpObjFlag() override { return 0x40; }
  v8::Local<v8::ObjectTemplate> getObjectTemplate(v8::Isolate* isolate) override {
    return object_templates_.get(isolate, makeObjectTemplate);
  }

  // The script object of an element, owning it when own is set; empty when it cannot be made.
  static v8::Local<v8::Object> create(v8::Isolate* isolate, CTag* tag, bool own);
  // Adds name, value and the attribute and search methods.
  static void makeObjectTemplate(v8::Isolate* isolate, CV8ClassTemplate& cls);
  // Releases the cached template.
  static void dispose() { object_templates_.dispose(); }
  // Deletes every tag object made since the last clear.
  static void clearDump() { clearDumpList(object_dump_); }

  static CV8ClassTemplate object_templates_;
  static std::vector<CV8Tag*> object_dump_;
};

#endif  // QUILLMAR_CORE_JS_V8_TAG_H_
