// Members of _Log. Messages are written as text, never used as a format.
#include "core/js/v8_logger.h"

#include <string>

#include "core/js/v8_conversions.h"
#include "core/js/v8_guard.h"

namespace {

template <typename Info>
CLogger* self(const Info& info) {
  // Unwraps the CLogger held by the receiver. The same helper serves accessor and method
  // callbacks, since both info types have Holder.
  return CV8Wrappable<CLogger>::unwrapNative(info.Holder());
}

void getLevel(v8::Local<v8::String>, const v8::PropertyCallbackInfo<v8::Value>& info) {
  // Reads the logger's level as text.
  info.GetReturnValue().Set(str2sym(info.GetIsolate(), self(info)->getLoggerLevelText()));
}

void setLevel(v8::Local<v8::String>, v8::Local<v8::Value> value, const v8::PropertyCallbackInfo<void>& info) {
  CLogger* logger = self(info);
  // Any value the script assigns is converted to a string, and its C text goes to setLoggerLevel.
  logger->setLoggerLevel(sym2str(info.GetIsolate(), value).c_str());
}

// One writing method per level.
template <void (CLogger::*Write)(const std::string&)>
void write(const v8::FunctionCallbackInfo<v8::Value>& info, const char* usage) {
  v8::Isolate* iso = info.GetIsolate();
  // Each method takes exactly one message; any other count gives the usage error and writes
  // nothing.
  if (param_check(iso, info.Length() != 1, usage)) return;
  CLogger* logger = self(info);
  (logger->*Write)(sym2str(iso, info[0]));
}

// Each wrapper fixes one CLogger writing method and its usage text through the template.
void error(const v8::FunctionCallbackInfo<v8::Value>& info) { write<&CLogger::error>(info, "error(message)"); }
void warn(const v8::FunctionCallbackInfo<v8::Value>& info) { write<&CLogger::warn>(info, "warn(message)"); }
void infoLine(const v8::FunctionCallbackInfo<v8::Value>& info) { write<&CLogger::info>(info, "info(message)"); }
void debug(const v8::FunctionCallbackInfo<v8::Value>& info) { write<&CLogger::debug>(info, "debug(message)"); }

}  // namespace

void CV8Logger::makeObjectTemplate(v8::Isolate* isolate, CV8ClassTemplate& cls) {
  // The accessor and each method are wrapped in the guarded forms, so native exceptions become
  // script exceptions.
  cls.accessor(isolate, "level", guardedGetter<getLevel>, guardedSetter<setLevel>);
  cls.method(isolate, "error", guardedFunction<error>);
  cls.method(isolate, "warn", guardedFunction<warn>);
  // The script's "info" method is served by infoLine.
  cls.method(isolate, "info", guardedFunction<infoLine>);
  cls.method(isolate, "debug", guardedFunction<debug>);
}
