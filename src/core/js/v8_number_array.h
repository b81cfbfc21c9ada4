// Script arrays of numbers made from native lists: what indicator outputs, price lists and
// model results reach a script as.
#ifndef QUILLMAR_CORE_JS_V8_NUMBER_ARRAY_H_
#define QUILLMAR_CORE_JS_V8_NUMBER_ARRAY_H_

#include <v8.h>

#include <vector>

// A plain script array of the numbers, in order, in the current context: every element an own
// data property, no prototype's setter reached. Throws CV8Pending when the script was stopped
// while it was made.
v8::Local<v8::Array> numberArray(v8::Isolate* isolate, const std::vector<double>& values);

#endif  // QUILLMAR_CORE_JS_V8_NUMBER_ARRAY_H_
