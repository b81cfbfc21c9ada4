// The runner's failure report: the error line, "name:line: text", the source line, a marker
// under the failing columns and the stack trace.
#include <stdio.h>

#include <string>

#include "common/logger.h"
#include "core/js/v8_conversions.h"
#include "core/js/v8_runner.h"
#include "core/store/fx_data.h"

namespace {

// The value's text, empty when it cannot be converted.
std::string text(v8::Isolate* isolate, v8::Local<v8::Value> value) {
  if (value.IsEmpty()) return std::string();
  v8::TryCatch ignored(isolate);
  return sym2str(isolate, value);
}

}  // namespace

void CV8Runner::reportException(v8::Isolate* iso, v8::TryCatch* tryCatch) {
  v8::HandleScope handleScope(iso);
  CLogger* log = m_pFxData != nullptr ? m_pFxData->getLogger() : nullptr;
  const std::string exception = text(iso, tryCatch->Exception());
  v8::Local<v8::Message> message = tryCatch->Message();
  if (message.IsEmpty()) {
    if (log != nullptr) {
      log->error("%s", exception.c_str());
    } else {
      fprintf(stderr, "%s\n", exception.c_str());
    }
    return;
  }
  v8::Local<v8::Context> context = iso->GetCurrentContext();
  const std::string name = text(iso, message->GetScriptOrigin().ResourceName());
  const int line = message->GetLineNumber(context).FromMaybe(0);
  std::string sourceLine;
  v8::Local<v8::String> source;
  if (message->GetSourceLine(context).ToLocal(&source)) sourceLine = text(iso, source);
  const int start = message->GetStartColumn(context).FromMaybe(0);
  const int end = message->GetEndColumn(context).FromMaybe(0);
  std::string marker(start > 0 ? start : 0, ' ');
  if (end > start) marker.append(end - start, '^');
  std::string stack;
  v8::Local<v8::Value> trace;
  if (tryCatch->StackTrace(context).ToLocal(&trace) && trace->IsString() && trace.As<v8::String>()->Length() > 0) {
    stack = text(iso, trace);
  }

  if (log != nullptr) {
    // One entry, so that the same failure again is counted as a repeat of it.
    std::string report = name + " execute error.\n" + name + ":" + std::to_string(line) + ": " +
                         exception + "\n" + sourceLine + "\n" + marker;
    if (!stack.empty()) report += "\n" + stack;
    log->error(report);
  } else {
    fprintf(stderr, "%s execute error.\n", name.c_str());
    fprintf(stderr, "%s:%i: %s\n", name.c_str(), line, exception.c_str());
    fprintf(stderr, "%s\n", sourceLine.c_str());
    fprintf(stderr, "%s\n", marker.c_str());
    if (!stack.empty()) fprintf(stderr, "%s\n", stack.c_str());
  }
}
