// Point objects of the developer self-test (test_v8_point): a CPoint owned by its wrapper, with
// one method, print. Their template is released by the self-test, not by the runner.
#ifndef QUILLMAR_CORE_JS_V8_POINT_H_
#define QUILLMAR_CORE_JS_V8_POINT_H_

#include <v8.h>

#include <string>

#include "core/js/point.h"
#include "core/js/v8_class_template.h"
#include "core/js/v8_per_call_wrapper.h"

class CV8Point : public CV8PerCallWrapper<CV8Point, CPoint, 0> {
 public:
  explicit CV8Point(CPoint* point) : CV8PerCallWrapper(point, true) {}

  // The script object of a new point, which it owns; empty when it cannot be made.
  static v8::Local<v8::Object> create(v8::Isolate* isolate, CPoint* point);
  // Adds print.
  static void makeObjectTemplate(v8::Isolate* isolate, CV8ClassTemplate& cls);
};

// _GetPoint: an array of three points, point i captioned "position: [i, i + 1]".
void GetPoint(const v8::FunctionCallbackInfo<v8::Value>& info);
// The self-test: a whole V8 life with a debug log "Brennic" under folder + "logs/", a runner
// whose global object holds only _GetPoint, and a built-in module that prints three points.
// 0, or -1 when the log cannot be opened or the module fails.
int test_v8_point(const std::string& folder);

#endif  // QUILLMAR_CORE_JS_V8_POINT_H_
