// The global function table installed on every runner's global object.
#ifndef QUILLMAR_CORE_JS_V8_FUNS_H_
#define QUILLMAR_CORE_JS_V8_FUNS_H_

#include <v8.h>

// One global: its script name and its callback.
struct V8FunPair {
  const char* name;
  v8::FunctionCallback callback;
};

// The globals, ended by a pair with a null name.
extern const V8FunPair v8funs[];

#endif  // QUILLMAR_CORE_JS_V8_FUNS_H_
