// Ties a native object to a script object. Per-call wrappers (dates, files, price bars, ...) hold
// a weak handle of their script object and sit in their class's dump list until the runner's
// clearDump deletes them after the call into the script; when the collector drops the script
// object first, the weak callback frees the native object and dumpWeakObj deletes the wrapper
// later. Per-context objects (_ConfigInfo, _Log, _Params) keep the native object itself in
// internal field 0 and need no wrapper once made.
#ifndef QUILLMAR_CORE_JS_V8_WRAPPABLE_H_
#define QUILLMAR_CORE_JS_V8_WRAPPABLE_H_

#include <v8.h>

#include <vector>

#include "core/js/v8_throw.h"

// Logs a native failure inside a weak callback, where nothing may be thrown.
void v8LogWeakFailure();

template <typename T>
class CV8Wrappable {
 public:
  typedef T Wrapped;

  CV8Wrappable(T* object, bool own) : m_pObject(object), m_bOwn(own), m_bCollected(false), m_pIsolate(nullptr) {}
  // Clears internal field 0 of a script object still alive (so that a kept object can no longer
  // reach this wrapper), releases the handle and deletes the native object when owned.
  virtual ~CV8Wrappable() { release(); }

  CV8Wrappable(const CV8Wrappable&) = delete;
  CV8Wrappable& operator=(const CV8Wrappable&) = delete;

  // The class's bit in dumpObjFlags.
  virtual unsigned long getV8DumpObjFlag() = 0;
  // The class's cached object template.
  virtual v8::Local<v8::ObjectTemplate> getObjectTemplate(v8::Isolate* isolate) = 0;

  // The collector dropped the script object: free the native object, keep the wrapper for later.
  static void firstWeakCallback(const v8::WeakCallbackInfo<CV8Wrappable<T>>& info) {
    CV8Wrappable<T>* wrapper = info.GetParameter();
    try {
      wrapper->m_handle.Reset();
      if (wrapper->m_bOwn && wrapper->m_pObject != nullptr) delete wrapper->m_pObject;
    } catch (...) {
      v8LogWeakFailure();
    }
    wrapper->m_pObject = nullptr;
    wrapper->m_bCollected = true;
    dumpObjFlags |= wrapper->getV8DumpObjFlag();
  }

  // The per-call wrapper held by a script object; throws CV8Throw("Object is no longer valid.")
  // when the field was cleared.
  template <class W>
  static W* unwrap(v8::Local<v8::Object> holder) {
    void* field = holder->InternalFieldCount() > 0 ? holder->GetAlignedPointerFromInternalField(0) : nullptr;
    W* wrapper = static_cast<W*>(static_cast<CV8Wrappable<T>*>(field));
    if (wrapper == nullptr || wrapper->m_pObject == nullptr) throw CV8Throw(kV8ObjectGone);
    return wrapper;
  }
  // The native object held directly by a per-context script object.
  static T* unwrapNative(v8::Local<v8::Object> holder) {
    void* field = holder->InternalFieldCount() > 0 ? holder->GetAlignedPointerFromInternalField(0) : nullptr;
    if (field == nullptr) throw CV8Throw(kV8ObjectGone);
    return static_cast<T*>(field);
  }

  // Bits of the classes over T with collected wrappers still waiting to be deleted.
  static inline unsigned long dumpObjFlags = 0;

  // The wrapped object and whether this wrapper deletes it.
  T* m_pObject;
  bool m_bOwn;
  // The script object, weak; empty once collected or released.
  v8::Global<v8::Object> m_handle;
  // Set by the weak callback.
  bool m_bCollected;

 protected:
  // Makes the script object of a per-call wrapper and records the wrapper in the class's dump
  // list; empty (the wrapper deleted) when the instance cannot be made.
  template <class W>
  static v8::Local<v8::Object> newPerCall(v8::Isolate* isolate, W* wrapper, std::vector<W*>& dump);
  // Makes a per-context script object holding the native object itself.
  static v8::Local<v8::Object> newPerContext(v8::Isolate* isolate, CV8Wrappable<T>& temporary, T* object) {
    v8::EscapableHandleScope scope(isolate);
    v8::Local<v8::Object> instance;
    if (!temporary.getObjectTemplate(isolate)->NewInstance(isolate->GetCurrentContext()).ToLocal(&instance)) {
      return v8::Local<v8::Object>();
    }
    instance->SetAlignedPointerInInternalField(0, object);
    return scope.Escape(instance);
  }

 private:
  void release() {
    if (!m_handle.IsEmpty()) {
      v8::HandleScope scope(m_pIsolate);
      m_handle.Get(m_pIsolate)->SetAlignedPointerInInternalField(0, nullptr);
      m_handle.Reset();
    }
    if (m_bOwn && m_pObject != nullptr) delete m_pObject;
    m_pObject = nullptr;
  }

  // The isolate of m_handle, set when the script object is made.
  v8::Isolate* m_pIsolate;
};

// Deletes the collected wrappers of one class once the collector has flagged it; the rest keep
// their order in a list trimmed to their count.
template <class W>
void dumpWeakObj(std::vector<W*>& dump, unsigned long flag) {
  unsigned long& flags = CV8Wrappable<typename W::Wrapped>::dumpObjFlags;
  if ((flags & flag) != flag) return;
  std::vector<W*> kept;
  size_t deleted = 0;
  for (W* wrapper : dump) {
    if (wrapper->m_bCollected) {
      delete wrapper;
      ++deleted;
    } else {
      kept.push_back(wrapper);
    }
  }
  if (deleted > 0) {
    kept.shrink_to_fit();
    dump.swap(kept);
  }
  flags &= ~flag;
}

// Deletes every wrapper of a per-call class's dump list, keeping the list's capacity.
template <class W>
void clearDumpList(std::vector<W*>& dump) {
  for (W* wrapper : dump) delete wrapper;
  dump.clear();
}

template <typename T>
template <class W>
v8::Local<v8::Object> CV8Wrappable<T>::newPerCall(v8::Isolate* isolate, W* wrapper, std::vector<W*>& dump) {
  v8::EscapableHandleScope scope(isolate);
  v8::Local<v8::Object> instance;
  if (!wrapper->getObjectTemplate(isolate)->NewInstance(isolate->GetCurrentContext()).ToLocal(&instance)) {
    delete wrapper;
    return v8::Local<v8::Object>();
  }
  CV8Wrappable<T>* base = wrapper;
  instance->SetAlignedPointerInInternalField(0, base);
  base->m_pIsolate = isolate;
  base->m_handle.Reset(isolate, instance);
  base->m_handle.SetWeak(base, &CV8Wrappable<T>::firstWeakCallback, v8::WeakCallbackType::kParameter);
  dumpWeakObj(dump, wrapper->getV8DumpObjFlag());
  dump.push_back(wrapper);
  return scope.Escape(instance);
}

#endif  // QUILLMAR_CORE_JS_V8_WRAPPABLE_H_
