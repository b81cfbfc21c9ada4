// Conversions between script values and native texts used by every global function and member,
// and the argument-count check with its "Bad arguments." exception.
#ifndef QUILLMAR_CORE_JS_V8_CONVERSIONS_H_
#define QUILLMAR_CORE_JS_V8_CONVERSIONS_H_

#include <v8.h>

#include <stdint.h>
#include <time.h>

#include <string>

// The UTF-8 text of the value, or an empty text when it holds none.
const char* sym2str(v8::String::Utf8Value& value);
// The value turned into a string by the script's rules, in UTF-8; empty when that conversion
// throws (its exception stays pending).
std::string sym2str(v8::Isolate* isolate, v8::Local<v8::Value> value);
// A normal script string of length bytes (-1: up to the NUL). Throws CV8Throw("Text too long.")
// when the engine cannot make it.
v8::Local<v8::String> str2sym(v8::Isolate* isolate, const char* text, int length = -1);
v8::Local<v8::String> str2sym(v8::Isolate* isolate, const std::string& text);
// The same as an internalized string, for property names.
v8::Local<v8::String> str2sym2(v8::Isolate* isolate, const char* text, int length = -1);
// Numeric and flag conversions by the script's rules; throw CV8Pending when the value's own
// conversion throws.
int32_t toInt32(v8::Isolate* isolate, v8::Local<v8::Value> value);
uint32_t toUint32(v8::Isolate* isolate, v8::Local<v8::Value> value);
double toNumber(v8::Isolate* isolate, v8::Local<v8::Value> value);
bool toBool(v8::Isolate* isolate, v8::Local<v8::Value> value);
// A time in seconds as a script number (the full range of time_t).
v8::Local<v8::Number> time2sym(v8::Isolate* isolate, time_t t);
// When bad is true throws the script exception "Bad arguments.\nUsage: " + usage and returns
// true; otherwise returns false.
bool param_check(v8::Isolate* isolate, bool bad, const char* usage);

#endif  // QUILLMAR_CORE_JS_V8_CONVERSIONS_H_
