// Cached class templates of the wrapper classes.
#include "core/js/v8_class_template.h"

#include "core/js/v8_conversions.h"

v8::Local<v8::ObjectTemplate> CV8ClassTemplate::get(v8::Isolate* isolate, Maker maker) {
  // Only the first call builds the templates and runs maker. Later calls return the cached
  // instance template and ignore the maker they pass, so each CV8ClassTemplate belongs to one
  // class.
  if (m_object.IsEmpty()) {
    v8::Local<v8::FunctionTemplate> cls = v8::FunctionTemplate::New(isolate);
    v8::Local<v8::ObjectTemplate> object = cls->InstanceTemplate();
    object->SetInternalFieldCount(1);
    m_class.Reset(isolate, cls);
    m_object.Reset(isolate, object);
    // Both globals are set before maker runs because accessor, method and instance read them back
    // during making; calling those before the first get would read empty globals.
    maker(isolate, *this);
  }
  return m_object.Get(isolate);
}

// After dispose, the next get builds both templates again with its maker, and hasInstance returns
// false until then.
void CV8ClassTemplate::dispose() {
  m_object.Reset();
  m_class.Reset();
}

void CV8ClassTemplate::accessor(v8::Isolate* isolate, const char* name,
                                v8::AccessorGetterCallback getter, v8::AccessorSetterCallback setter) {
  m_object.Get(isolate)->SetAccessor(str2sym2(isolate, name), getter, setter);
}

void CV8ClassTemplate::method(v8::Isolate* isolate, const char* name, v8::FunctionCallback callback) {
  v8::Local<v8::FunctionTemplate> cls = m_class.Get(isolate);
  v8::Local<v8::FunctionTemplate> fn = v8::FunctionTemplate::New(
      isolate, callback, v8::Local<v8::Value>(), v8::Signature::New(isolate, cls), 0);
  m_object.Get(isolate)->Set(str2sym(isolate, name), fn);
}

bool CV8ClassTemplate::hasInstance(v8::Isolate* isolate, v8::Local<v8::Value> value) const {
  // The emptiness test comes first because Get on an empty global yields an empty handle, and
  // calling HasInstance through it is not allowed.
  return !m_class.IsEmpty() && m_class.Get(isolate)->HasInstance(value);
}
