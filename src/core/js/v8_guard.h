// The one gate between V8 and native callbacks. A C++ exception that reached V8 would abort the
// process, so every global, member, accessor and interceptor runs through v8Guard: a CV8Throw
// becomes a script exception with its text, a CV8Pending leaves the pending one, anything else is
// logged and thrown to the script as "Internal error: " + its text.
#ifndef QUILLMAR_CORE_JS_V8_GUARD_H_
#define QUILLMAR_CORE_JS_V8_GUARD_H_

#include <v8.h>

#include <exception>

#include "core/js/v8_throw.h"

// Throws the text to the script as a string exception.
void v8ThrowText(v8::Isolate* isolate, const char* text);
// Logs an unexpected native failure and throws "Internal error: " + what to the script.
void v8InternalError(v8::Isolate* isolate, const char* what);

// Runs body; no exception leaves.
template <typename Body>
void v8Guard(v8::Isolate* isolate, Body&& body) {
  try {
    body();
  } catch (const CV8Pending&) {
    // The script receives the exception already pending.
  } catch (const CV8Throw& e) {
    v8ThrowText(isolate, e.what());
  } catch (const std::exception& e) {
    v8InternalError(isolate, e.what());
  } catch (...) {
    v8InternalError(isolate, "unknown exception");
  }
}

// Guarded forms of each callback shape, ready to hand to a template.
template <void (*F)(const v8::FunctionCallbackInfo<v8::Value>&)>
void guardedFunction(const v8::FunctionCallbackInfo<v8::Value>& info) {
  v8Guard(info.GetIsolate(), [&] { F(info); });
}

template <void (*F)(v8::Local<v8::String>, const v8::PropertyCallbackInfo<v8::Value>&)>
void guardedGetter(v8::Local<v8::String> name, const v8::PropertyCallbackInfo<v8::Value>& info) {
  v8Guard(info.GetIsolate(), [&] { F(name, info); });
}

template <void (*F)(v8::Local<v8::String>, v8::Local<v8::Value>, const v8::PropertyCallbackInfo<void>&)>
void guardedSetter(v8::Local<v8::String> name, v8::Local<v8::Value> value,
                   const v8::PropertyCallbackInfo<void>& info) {
  v8Guard(info.GetIsolate(), [&] { F(name, value, info); });
}

template <void (*F)(v8::Local<v8::Name>, const v8::PropertyCallbackInfo<v8::Value>&)>
void guardedNamedGetter(v8::Local<v8::Name> name, const v8::PropertyCallbackInfo<v8::Value>& info) {
  v8Guard(info.GetIsolate(), [&] { F(name, info); });
}

template <void (*F)(v8::Local<v8::Name>, v8::Local<v8::Value>, const v8::PropertyCallbackInfo<v8::Value>&)>
void guardedNamedSetter(v8::Local<v8::Name> name, v8::Local<v8::Value> value,
                        const v8::PropertyCallbackInfo<v8::Value>& info) {
  v8Guard(info.GetIsolate(), [&] { F(name, value, info); });
}

// A global function given at run time (its pointer rides in the function's data): the form of
// every global installed on a runner's global object.
void guardedGlobal(const v8::FunctionCallbackInfo<v8::Value>& info);
// The function template of a global function, guarded.
v8::Local<v8::FunctionTemplate> newGuardedGlobal(v8::Isolate* isolate, v8::FunctionCallback callback);

#endif  // QUILLMAR_CORE_JS_V8_GUARD_H_
