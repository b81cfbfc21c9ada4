// The cached templates of one wrapper class: a class function template and its instance
// template with one internal field. Methods carry the class's signature, so V8 itself rejects a
// call on any object that is not an instance of the class.
#ifndef QUILLMAR_CORE_JS_V8_CLASS_TEMPLATE_H_
#define QUILLMAR_CORE_JS_V8_CLASS_TEMPLATE_H_

#include <v8.h>

class CV8ClassTemplate {
 public:
  // Adds the class's accessors and methods to a freshly made template.
  typedef void (*Maker)(v8::Isolate* isolate, CV8ClassTemplate& cls);

  CV8ClassTemplate() = default;
  CV8ClassTemplate(const CV8ClassTemplate&) = delete;
  CV8ClassTemplate& operator=(const CV8ClassTemplate&) = delete;

  // The instance template, made with maker on first use and kept until dispose.
  v8::Local<v8::ObjectTemplate> get(v8::Isolate* isolate, Maker maker);
  // Releases both templates.
  void dispose();
  // True when the value is an instance of this class; false before first use.
  bool hasInstance(v8::Isolate* isolate, v8::Local<v8::Value> value) const;

  // While making: an accessor under an internalized name (read-only without a setter).
  void accessor(v8::Isolate* isolate, const char* name, v8::AccessorGetterCallback getter,
                v8::AccessorSetterCallback setter = nullptr);
  // While making: a method that only instances of the class may receive.
  void method(v8::Isolate* isolate, const char* name, v8::FunctionCallback callback);
  // While making: the instance template itself.
  v8::Local<v8::ObjectTemplate> instance(v8::Isolate* isolate) { return m_object.Get(isolate); }

 private:
  // Both empty until first use.
  v8::Global<v8::FunctionTemplate> m_class;
  v8::Global<v8::ObjectTemplate> m_object;
};

#endif  // QUILLMAR_CORE_JS_V8_CLASS_TEMPLATE_H_
