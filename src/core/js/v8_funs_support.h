// Small pieces the global functions share: script arrays from native lists, the walk over a
// script's array with its element cap, the store's debug line, and the refusal of a money value
// that is not a finite number.
#ifndef QUILLMAR_CORE_JS_V8_FUNS_SUPPORT_H_
#define QUILLMAR_CORE_JS_V8_FUNS_SUPPORT_H_

#include <v8.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "core/js/v8_number_array.h"
#include "core/js/v8_throw.h"

// Elements a global reads from a script's array of values or price bars, at most.
constexpr uint32_t kMaxScriptElements = 1000000;
// Numbers a global reads for a model's input or an image, at most.
constexpr uint32_t kMaxScriptPixels = 16u << 20;

// A script array of the texts, in order.
v8::Local<v8::Array> textArray(v8::Isolate* isolate, const std::vector<std::string>& texts);
// Makes value element i of an array the global made. A prototype's setter is never called; a
// store that fails anyway (the script was stopped) leaves its exception pending: throws CV8Pending,
// or CV8Throw when none is.
void storeElement(v8::Isolate* isolate, v8::Local<v8::Array> array, uint32_t i, v8::Local<v8::Value> value);
// The length of a script's array; throws "<name>: the array holds more than <cap> elements." beyond
// cap.
uint32_t cappedLength(v8::Local<v8::Array> array, uint32_t cap, const char* name);
// True when the running script was stopped for its time or heap: a native loop ends then.
bool scriptStopped(v8::Isolate* isolate);
// Calls visit(i, element) for the first count elements of a script's array while it returns
// true, each in a handle scope of its own; throws CV8Pending when a read throws or the script was
// stopped.
template <class Visit>
void forEachElement(v8::Isolate* isolate, v8::Local<v8::Array> array, uint32_t count, Visit visit) {
  v8::Local<v8::Context> context = isolate->GetCurrentContext();
  for (uint32_t i = 0; i < count; ++i) {
    v8::HandleScope scope(isolate);
    if (scriptStopped(isolate)) throw CV8Pending();
    v8::Local<v8::Value> element;
    if (!array->Get(context, i).ToLocal(&element)) throw CV8Pending();
    if (!visit(i, element)) return;
  }
}
// Writes a debug line through the store's logger; nothing without a store.
void funDebug(const char* format, ...) __attribute__((format(printf, 1, 2)));
// True when every value is finite; otherwise logs "<name>: a price or amount is not a finite
// number." as an error and returns false.
bool moneyFinite(const char* name, std::initializer_list<double> values);

#endif  // QUILLMAR_CORE_JS_V8_FUNS_SUPPORT_H_
