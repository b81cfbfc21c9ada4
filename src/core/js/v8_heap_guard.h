// Keeps a script that fills the isolate's heap from ending the process: near the limit the
// running script is terminated and the limit raised just enough for it to unwind; after the call
// the limit is set back and the call is reported as out of heap.
#ifndef QUILLMAR_CORE_JS_V8_HEAP_GUARD_H_
#define QUILLMAR_CORE_JS_V8_HEAP_GUARD_H_

#include <v8.h>

#include <cstddef>

class CV8HeapGuard {
 public:
  CV8HeapGuard() = delete;

  // Watches the isolate, whose heap was made with the limit of megabytes.
  static void install(v8::Isolate* isolate, long megabytes);
  // Before a call into the script: sets back what an exhaustion outside any call left.
  static void begin(v8::Isolate* isolate);
  // True when the running script was terminated for its heap (since begin).
  static bool exhausted() { return s_bExhausted; }
  // After the call: true when it was terminated for its heap; the limit is set back then.
  static bool end(v8::Isolate* isolate);
  // The heap limit in megabytes.
  static long megabytes() { return s_nMegabytes; }

 private:
  static size_t nearLimit(void* data, size_t current, size_t initial);

  static bool s_bExhausted;
  static int s_nRaises;
  static long s_nMegabytes;
  static size_t s_nInitial;  // bytes V8 gave as the first limit
};

#endif  // QUILLMAR_CORE_JS_V8_HEAP_GUARD_H_
