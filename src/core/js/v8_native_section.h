// Marks a stretch of native work inside a global function (waiting on the engine or the
// database) that must not count against the script's time limit.
#ifndef QUILLMAR_CORE_JS_V8_NATIVE_SECTION_H_
#define QUILLMAR_CORE_JS_V8_NATIVE_SECTION_H_

#include "core/js/v8_watchdog.h"

class CV8NativeSection {
 public:
  // Stops the script clock until the section ends.
  CV8NativeSection() { CV8Watchdog::pauseActive(); }
  ~CV8NativeSection() { CV8Watchdog::resumeActive(); }

  CV8NativeSection(const CV8NativeSection&) = delete;
  CV8NativeSection& operator=(const CV8NativeSection&) = delete;
};

#endif  // QUILLMAR_CORE_JS_V8_NATIVE_SECTION_H_
