// The self-test's point objects and its routine.
#include "core/js/v8_point.h"

#include <stdio.h>

#include <map>

#include "common/logger.h"
#include "core/js/v8_conversions.h"
#include "core/js/v8_funs_support.h"
#include "core/js/v8_guard.h"
#include "core/js/v8_runner.h"
#include "core/store/fx_data.h"

namespace {

// The self-test's module fetches the points, prints each through its method, drops the array, and
// then logs through _Log, which exposeObjects installs; new Date(0) is the epoch.
const char kTestModule[] =
    "var points = _GetPoint();\n"
    "for (var i = 0; i < points.length; i++) points[i].print();\n"
    "points = null;\n"
    "_Log.info('test.js date ' + new Date(0).toISOString());\n";

// The holder's wrapper leads to its CPoint; flushing puts each line out at once, ahead of later
// output.
void print(const v8::FunctionCallbackInfo<v8::Value>& info) {
  CPoint* point = CV8Wrappable<CPoint>::unwrap<CV8Point>(info.Holder())->m_pObject;
  printf("%s\n", point->m_sText.c_str());
  fflush(stdout);
}

}  // namespace

void CV8Point::makeObjectTemplate(v8::Isolate* isolate, CV8ClassTemplate& cls) {
  cls.method(isolate, "print", guardedFunction<print>);
}

v8::Local<v8::Object> CV8Point::create(v8::Isolate* isolate, CPoint* point) {
  return wrap(isolate, new CV8Point(point));
}

// Each point gets a new CPoint, owned by its wrapper; for i = 2 the caption is "position: [2, 3]".
// If a wrapper cannot be made, the callback returns before setting a result.
void GetPoint(const v8::FunctionCallbackInfo<v8::Value>& info) {
  v8::Isolate* iso = info.GetIsolate();
  v8::Local<v8::Array> points = v8::Array::New(iso, 3);
  for (int i = 0; i < 3; ++i) {
    char text[64];
    snprintf(text, sizeof(text), "position: [%d, %d]", i, i + 1);
    v8::Local<v8::Object> point = CV8Point::create(iso, new CPoint(text, i, i + 1));
    if (point.IsEmpty()) return;
    storeElement(iso, points, i, point);
  }
  info.GetReturnValue().Set(points);
}

int test_v8_point(const std::string& folder) {
  CLogger logger("debug");
  if (logger.initLogger((folder + "logs/").c_str(), "Brennic", "daily", false) != 0) {
    printf("Cannot open log file.\n");
    return -1;
  }
  CFxData fxData(&logger, nullptr);
  CV8Runner::initialize();
  v8::Isolate* isolate = CV8Runner::getIsolate();
  if (isolate == nullptr) return -1;
  int rc;
  {
    v8::Isolate::Scope isolateScope(isolate);
    v8::HandleScope handleScope(isolate);
    CV8Runner runner(nullptr, &fxData, nullptr);
    // This overload replaces the global template with one holding only _GetPoint, so none of the
    // usual global functions are defined.
    v8::Local<v8::Context> context = runner.createRunnerContext(isolate, {{"_GetPoint", GetPoint}});
    if (context.IsEmpty()) return -1;
    v8::Context::Scope contextScope(context);
    // exposeObjects reads the isolate's current context, so it must run inside the context scope.
    runner.exposeObjects(isolate);
    runner.m_vecModuleName = {"test.js"};
    runner.m_mapModuleSource = {{"test.js", kTestModule}};
    rc = runner.runMain(isolate);
    CV8Runner::idleNotification();
    // CV8Runner::clearDump and CV8Runner::dispose do not cover CV8Point, so its wrappers and
    // template are released here.
    CV8Point::clearDump();
    CV8Point::dispose();
  }
  // The runner was destroyed at the closing brace, so no runner is counted and dispose goes ahead.
  CV8Runner::dispose();
  // m_pFxData is shared by every runner and still points at this function's local fxData.
  CV8Runner::m_pFxData = nullptr;
  return rc;
}
