// How soon the script watchdog ends an endless script: past its 1 s time-out (the watchdog
// looks at the clock once a tick, so within a tick on a quiet machine), and after an interrupt
// from another thread. Each iteration runs one endless script on the runners' isolate and
// reports the milliseconds late as a counter; on a loaded machine the figures grow, which is
// why the tests only check that such scripts end at all.
#include <unistd.h>

#include <chrono>
#include <thread>

#include <benchmark/benchmark.h>

#include "common/allocator_setting.h"
#include "core/js/v8_runner.h"
#include "core/js/v8_watchdog.h"

namespace {

typedef std::chrono::steady_clock Clock;

double msBetween(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double, std::milli>(to - from).count();
}

// Runs "for (;;) {}" in a fresh context until the isolate's execution is terminated.
void runEndless(v8::Isolate* isolate) {
  v8::HandleScope handleScope(isolate);
  v8::Local<v8::Context> context = v8::Context::New(isolate);
  v8::Context::Scope contextScope(context);
  v8::Local<v8::Script> script;
  if (v8::Script::Compile(context, v8::String::NewFromUtf8Literal(isolate, "for (;;) {}")).ToLocal(&script)) {
    script->Run(context).IsEmpty();
  }
}

// Milliseconds an endless script runs past its 1 s time-out.
void BM_PastTimeOut(benchmark::State& state) {
  v8::Isolate* isolate = CV8Runner::getIsolate();
  v8::Isolate::Scope isolateScope(isolate);
  CV8Watchdog watchdog;
  double late = 0;
  for (auto _ : state) {
    const Clock::time_point begin = Clock::now();
    watchdog.arm(isolate, 1);
    runEndless(isolate);
    const Clock::time_point end = Clock::now();
    if (!watchdog.disarm()) state.SkipWithError("the watchdog did not fire");
    isolate->CancelTerminateExecution();
    late += msBetween(begin, end) - 1000;
  }
  state.counters["late_ms"] = benchmark::Counter(late, benchmark::Counter::kAvgIterations);
}

// Milliseconds from another thread's interrupt to the end of an endless script whose clock is
// off.
void BM_InterruptToEnd(benchmark::State& state) {
  v8::Isolate* isolate = CV8Runner::getIsolate();
  v8::Isolate::Scope isolateScope(isolate);
  double late = 0;
  for (auto _ : state) {
    CV8Watchdog watchdog;  // an interrupt lasts for the watchdog's life
    Clock::time_point interrupted;
    watchdog.arm(isolate, 0);
    std::thread stopper([&] {
      usleep(200 * 1000);
      interrupted = Clock::now();
      watchdog.interrupt();
    });
    runEndless(isolate);
    const Clock::time_point end = Clock::now();
    stopper.join();
    if (!watchdog.disarm()) state.SkipWithError("the interrupt did not end the script");
    isolate->CancelTerminateExecution();
    late += msBetween(interrupted, end);
  }
  state.counters["late_ms"] = benchmark::Counter(late, benchmark::Counter::kAvgIterations);
}

BENCHMARK(BM_PastTimeOut)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_InterruptToEnd)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  CAllocatorSetting::apply();
  benchmark::Initialize(&argc, argv);
  CV8Runner::initialize();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  CV8Runner::dispose();
  return 0;
}
