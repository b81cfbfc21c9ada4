// Small pieces the global functions share: script arrays from native lists, the store's debug
// line, and the refusal of a money value that is not a finite number.
#ifndef QUILLMAR_CORE_JS_V8_FUNS_SUPPORT_H_
#define QUILLMAR_CORE_JS_V8_FUNS_SUPPORT_H_

#include <v8.h>

#include <initializer_list>
#include <string>
#include <vector>

// A script array of the texts, in order.
v8::Local<v8::Array> textArray(v8::Isolate* isolate, const std::vector<std::string>& texts);
// A script array of the numbers, in order.
v8::Local<v8::Array> numberArray(v8::Isolate* isolate, const std::vector<double>& values);
// Writes a debug line through the store's logger; nothing without a store.
void funDebug(const char* format, ...) __attribute__((format(printf, 1, 2)));
// True when every value is finite; otherwise logs "<name>: a price or amount is not a finite
// number." as an error and returns false.
bool moneyFinite(const char* name, std::initializer_list<double> values);

#endif  // QUILLMAR_CORE_JS_V8_FUNS_SUPPORT_H_
