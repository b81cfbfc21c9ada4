// The script heap limit.
#include "core/js/v8_heap_guard.h"

bool CV8HeapGuard::s_bExhausted = false;
int CV8HeapGuard::s_nRaises = 0;
long CV8HeapGuard::s_nMegabytes = 0;
size_t CV8HeapGuard::s_nInitial = 0;

namespace {

// The allocation V8 is making when it calls must succeed before the script can unwind, and one
// object (an array or a string) may take up to about 1 GB: each raise adds that much, or the
// first limit when larger. A script that still allocates after this many raises is past saving,
// and V8 ends the process as it would without the guard.
constexpr size_t kMinRaise = size_t{1} << 30;
constexpr int kMaxRaises = 2;

}  // namespace

void CV8HeapGuard::install(v8::Isolate* isolate, long megabytes) {
  s_nMegabytes = megabytes;
  isolate->AddNearHeapLimitCallback(nearLimit, isolate);
}

void CV8HeapGuard::begin(v8::Isolate* isolate) {
  // A termination requested while no script ran would land on this call.
  if (end(isolate)) isolate->CancelTerminateExecution();
  s_nRaises = 0;
}

bool CV8HeapGuard::end(v8::Isolate* isolate) {
  if (!s_bExhausted) return false;
  // What the terminated script held is garbage now; then the first limit holds again (or the
  // heap's size, when the script keeps more than that in its globals).
  isolate->LowMemoryNotification();
  isolate->RemoveNearHeapLimitCallback(nearLimit, s_nInitial);
  isolate->AddNearHeapLimitCallback(nearLimit, isolate);
  s_bExhausted = false;
  s_nRaises = 0;
  return true;
}

size_t CV8HeapGuard::nearLimit(void* data, size_t current, size_t initial) {
  if (s_nInitial == 0) s_nInitial = initial;
  if (s_nRaises >= kMaxRaises) return current;
  ++s_nRaises;
  s_bExhausted = true;
  static_cast<v8::Isolate*>(data)->TerminateExecution();
  return current + (initial > kMinRaise ? initial : kMinRaise);
}
