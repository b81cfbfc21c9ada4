// The callback gate.
#include "core/js/v8_guard.h"

#include <string>

#include "core/js/v8_conversions.h"
#include "core/js/v8_runner.h"

void v8ThrowText(v8::Isolate* isolate, const char* text) {
  v8::Local<v8::String> value;
  // Only a text beyond the engine's limit fails here; fall back to the fixed message.
  if (!v8::String::NewFromUtf8(isolate, text).ToLocal(&value)) {
    value = v8::String::NewFromUtf8Literal(isolate, "Text too long.");
  }
  isolate->ThrowException(value);
}

void v8InternalError(v8::Isolate* isolate, const char* what) {
  const std::string text = std::string("Internal error: ") + what;
  // The failure is logged before it is thrown, so the log keeps it even if the script catches the
  // exception.
  CV8Runner::logError(text);
  v8ThrowText(isolate, text.c_str());
}

void guardedGlobal(const v8::FunctionCallbackInfo<v8::Value>& info) {
  // Recovers the callback pointer that newGuardedGlobal stored as the function's External data;
  // the two casts must stay paired.
  v8::FunctionCallback callback =
      reinterpret_cast<v8::FunctionCallback>(info.Data().As<v8::External>()->Value());
  // The callback runs inside v8Guard, so no C++ exception returns into V8.
  v8Guard(info.GetIsolate(), [&] { callback(info); });
}

v8::Local<v8::FunctionTemplate> newGuardedGlobal(v8::Isolate* isolate, v8::FunctionCallback callback) {
  // The function pointer is cast to void* to fit in an External; guardedGlobal casts it back.
  v8::Local<v8::External> data = v8::External::New(isolate, reinterpret_cast<void*>(callback));
  return v8::FunctionTemplate::New(isolate, guardedGlobal, data);
}

void v8LogWeakFailure() { CV8Runner::logError("Internal error: native object release failed in a weak callback"); }
