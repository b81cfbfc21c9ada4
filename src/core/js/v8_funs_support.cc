// Small pieces the global functions share.
#include "core/js/v8_funs_support.h"

#include <cmath>
#include <cstdarg>

#include "common/logger.h"
#include "core/js/v8_conversions.h"
#include "core/js/v8_heap_guard.h"
#include "core/js/v8_runner.h"
#include "core/js/v8_watchdog.h"
#include "core/store/fx_data.h"

v8::Local<v8::Array> textArray(v8::Isolate* iso, const std::vector<std::string>& texts) {
  v8::Local<v8::Array> array = v8::Array::New(iso, static_cast<int>(texts.size()));
  for (size_t i = 0; i < texts.size(); ++i) {
    v8::HandleScope scope(iso);
    storeElement(iso, array, static_cast<uint32_t>(i), str2sym(iso, texts[i]));
  }
  return array;
}

void storeElement(v8::Isolate* iso, v8::Local<v8::Array> array, uint32_t i, v8::Local<v8::Value> value) {
  bool stored = false;
  // An empty Maybe means an exception is pending, which becomes CV8Pending. A false result without
  // an exception becomes CV8Throw.
  if (!array->CreateDataProperty(iso->GetCurrentContext(), i, value).To(&stored)) throw CV8Pending();
  if (!stored) throw CV8Throw("Cannot store an array element.");
}

uint32_t cappedLength(v8::Local<v8::Array> array, uint32_t cap, const char* name) {
  const uint32_t length = array->Length();
  if (length > cap) {
    throw CV8Throw(std::string(name) + ": the array holds more than " + std::to_string(cap) + " elements.");
  }
  return length;
}

bool scriptStopped(v8::Isolate* iso) {
  // Checks three stops: V8 termination, the watchdog having fired, and heap exhaustion.
  return iso->IsExecutionTerminating() || CV8Watchdog::activeFired() || CV8HeapGuard::exhausted();
}

void funDebug(const char* format, ...) {
  if (CV8Runner::m_pFxData == nullptr || CV8Runner::m_pFxData->getLogger() == nullptr) return;
  // vsnprintf truncates a line longer than 2047 characters.
  char line[2048];
  va_list args;
  va_start(args, format);
  vsnprintf(line, sizeof line, format, args);
  va_end(args);
  CV8Runner::m_pFxData->getLogger()->debug(std::string(line));
}

bool moneyFinite(const char* name, std::initializer_list<double> values) {
  // The first non-finite value logs once and returns false; an empty list returns true.
  for (double v : values) {
    if (!std::isfinite(v)) {
      CV8Runner::logError(std::string(name) + ": a price or amount is not a finite number.");
      return false;
    }
  }
  return true;
}
