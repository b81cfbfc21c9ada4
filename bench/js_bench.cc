// One JavaScript strategy round trip as the engine makes it on a price tick: runTickProc on a
// _tick that reads askClose of a price-bar object a global makes from a stored bar, then the
// idle notification that frees the call's objects; the same with the strategy global
// _GetPriceBarByPos(symbol, "m1", -1) over a 540-bar stored list; the same with two 540-number
// arrays, as an indicator's outputs reach a strategy; against the same round trip on
// an empty _tick, in the same run; and the empty round trip against a plain v8::Function::Call of
// an empty function from C++ on the same isolate. Each also counts the CPU time of every thread
// of the process per call (the watchdog's and V8's own threads too). Prints the rates and their
// ratios. The repetitions run interleaved, so that a change of the machine's load falls on all
// of them alike.
#include <stdio.h>
#include <string.h>
#include <time.h>

#include <map>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "common/allocator_setting.h"
#include "common/logger.h"
#include "core/js/v8_number_array.h"
#include "core/js/v8_price_bar.h"
#include "core/js/v8_runner.h"
#include "core/records/tbl_price_bar.h"
#include "core/store/fx_data.h"

namespace {

CFxData* g_store = nullptr;

// _GetBar(): a copy of the newest stored EUR/USD m5 bar.
void getBar(const v8::FunctionCallbackInfo<v8::Value>& info) {
  std::vector<CTblPriceBar*>* bars = g_store->getPriceBar("EUR/USD", "m5", true);
  if (bars == nullptr || bars->empty()) return;
  v8::Local<v8::Object> bar = CV8PriceBar::create(info.GetIsolate(), new CTblPriceBar(*bars->back()));
  if (!bar.IsEmpty()) info.GetReturnValue().Set(bar);
}

// _Series(): 540 numbers, as many as an indicator's output over a 540-bar history.
void series(const v8::FunctionCallbackInfo<v8::Value>& info) {
  static const std::vector<double> values = [] {
    std::vector<double> made(540);
    for (size_t i = 0; i < made.size(); ++i) made[i] = 1.1 + 0.0001 * static_cast<double>(i % 97);
    return made;
  }();
  info.GetReturnValue().Set(numberArray(info.GetIsolate(), values));
}

// A runner whose only module defines _tick with the given body.
class Strategy {
 public:
  // With globals set the context carries the strategy globals, else only _GetBar and _Series.
  Strategy(CFxData* store, const std::string& tickBody, bool globals) : m_runner(nullptr, store, nullptr) {
    v8::Isolate* isolate = CV8Runner::getIsolate();
    v8::Isolate::Scope isolateScope(isolate);
    v8::HandleScope handleScope(isolate);
    v8::Local<v8::Context> context = globals ? m_runner.createRunnerContext(isolate)
                                             : m_runner.createRunnerContext(isolate, {{"_GetBar", getBar}, {"_Series", series}});
    v8::Context::Scope contextScope(context);
    m_runner.m_vecModuleName = {"bench.js"};
    m_runner.m_mapModuleSource = {{"bench.js", "var sum = 0;\nfunction _tick(symbol) {" + tickBody + "}\n"}};
    m_ok = m_runner.runMain(isolate) == 0;
    m_runner.setProcEntries(isolate);
    CV8Runner::clearDump();
  }

  // One round trip; false when the call failed.
  bool tick() {
    const bool ok = m_runner.runTickProc(CV8Runner::getIsolate(), "EUR/USD") == 0;
    CV8Runner::idleNotification();
    return ok;
  }
  bool ok() const { return m_ok; }

 private:
  CV8Runner m_runner;
  bool m_ok;
};

// CPU seconds of every thread of the process so far.
double processCpu() {
  timespec now;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// Runs the state's iterations of call and sets the rate and the process CPU time per call.
template <typename Call>
void timeCalls(benchmark::State& state, Call call) {
  const double cpuBefore = processCpu();
  for (auto _ : state) {
    if (!call()) {
      state.SkipWithError("call failed");
      break;
    }
  }
  const double calls = static_cast<double>(state.iterations());
  state.counters["ticks/s"] = benchmark::Counter(calls, benchmark::Counter::kIsRate);
  state.counters["process_cpu_us"] = calls > 0 ? (processCpu() - cpuBefore) * 1e6 / calls : 0;
}

void runTicks(benchmark::State& state, const std::string& body, bool globals = false) {
  Strategy strategy(g_store, body, globals);
  if (!strategy.ok()) {
    state.SkipWithError("module failed");
    return;
  }
  timeCalls(state, [&strategy] { return strategy.tick(); });
}

// An empty function called from C++ with one text argument, on the runners' isolate.
void BM_PlainCall(benchmark::State& state) {
  v8::Isolate* isolate = CV8Runner::getIsolate();
  v8::Isolate::Scope isolateScope(isolate);
  v8::HandleScope handleScope(isolate);
  v8::Local<v8::Context> context = v8::Context::New(isolate);
  v8::Context::Scope contextScope(context);
  v8::Local<v8::String> source =
      v8::String::NewFromUtf8Literal(isolate, "(function _tick(symbol) {})");
  v8::Local<v8::Value> made;
  v8::Local<v8::Script> script;
  if (!v8::Script::Compile(context, source).ToLocal(&script) || !script->Run(context).ToLocal(&made) ||
      !made->IsFunction()) {
    state.SkipWithError("function failed");
    return;
  }
  v8::Local<v8::Function> function = made.As<v8::Function>();
  timeCalls(state, [&] {
    v8::HandleScope callScope(isolate);
    v8::Local<v8::Value> argv[] = {v8::String::NewFromUtf8Literal(isolate, "EUR/USD")};
    return !function->Call(context, context->Global(), 1, argv).IsEmpty();
  });
}

void BM_EmptyTick(benchmark::State& state) { runTicks(state, ""); }
void BM_PriceBarTick(benchmark::State& state) { runTicks(state, "var bar = _GetBar(); sum += bar.askClose;"); }
void BM_GlobalBarTick(benchmark::State& state) {
  runTicks(state, "sum += _GetPriceBarByPos(symbol, 'm1', -1).askClose;", true);
}
// Two series read as the demo's crossover reads its two averages.
void BM_SeriesTick(benchmark::State& state) {
  runTicks(state, "var f = _Series(), s = _Series(), n = f.length; sum += f[n - 1] - s[n - 1] + f[n - 2] - s[n - 2];");
}

// Repeated, so that the ratio rests on medians rather than on one noisy run.
BENCHMARK(BM_EmptyTick)->Unit(benchmark::kMicrosecond)->Repetitions(15)->ReportAggregatesOnly(true);
BENCHMARK(BM_PriceBarTick)->Unit(benchmark::kMicrosecond)->Repetitions(15)->ReportAggregatesOnly(true);
BENCHMARK(BM_GlobalBarTick)->Unit(benchmark::kMicrosecond)->Repetitions(15)->ReportAggregatesOnly(true);
BENCHMARK(BM_SeriesTick)->Unit(benchmark::kMicrosecond)->Repetitions(15)->ReportAggregatesOnly(true);
BENCHMARK(BM_PlainCall)->Unit(benchmark::kMicrosecond)->Repetitions(15)->ReportAggregatesOnly(true);

// Keeps each benchmark's median rate and process CPU time per call (its only ones when run
// once) for the closing ratios.
class RateReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      keep(run, "ticks/s", m_rates);
      keep(run, "process_cpu_us", m_cpu);
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> m_rates;
  std::map<std::string, double> m_cpu;

 private:
  static void keep(const Run& run, const char* counter, std::map<std::string, double>& into) {
    auto found = run.counters.find(counter);
    if (found == run.counters.end()) return;
    if (run.run_type == Run::RT_Iteration && into.count(run.run_name.function_name) == 0) {
      into[run.run_name.function_name] = found->second.value;
    } else if (run.aggregate_name == "median") {
      into[run.run_name.function_name] = found->second.value;
    }
  }
};

}  // namespace

int main(int argc, char** argv) {
  // The program's own allocator setting, so that the figures are the program's.
  CAllocatorSetting::apply();
  // Interleaving is the default here; a flag given on the command line still decides.
  std::vector<char*> args(argv, argv + argc);
  bool interleaving = false;
  for (char* arg : args) interleaving = interleaving || strstr(arg, "random_interleaving") != nullptr;
  char interleave[] = "--benchmark_enable_random_interleaving=true";
  if (!interleaving) args.push_back(interleave);
  int count = static_cast<int>(args.size());
  args.push_back(nullptr);
  benchmark::Initialize(&count, args.data());
  CTblPriceBar::loadPriceKbnText();
  CLogger logger("error");
  CFxData store(&logger, nullptr);
  g_store = &store;
  std::vector<CTblPriceBar*>* bars = new std::vector<CTblPriceBar*>();
  for (int i = 0; i < 240; ++i) {
    CTblPriceBar* bar = new CTblPriceBar();
    bar->setInstrument("EUR/USD");
    bar->setPeriod("m5");
    bar->setStartDate(1700000100 + 300L * i);
    bar->setAskClose(1.1 + 0.0001 * i);
    bars->push_back(bar);
  }
  store.setPriceBar("EUR/USD", "m5", bars, true);
  for (int i = 0; i < 540; ++i) {
    CTblPriceBar* bar = new CTblPriceBar();
    bar->setInstrument("EUR/USD");
    bar->setPeriod("m1");
    bar->setStartDate(1700000100 + 60L * i);
    bar->setAskClose(1.1 + 0.0001 * i);
    store.addPriceBar("EUR/USD", "m1", bar, true);
  }

  CV8Runner::initialize();
  RateReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  CV8Runner::dispose();

  const double empty = reporter.m_rates["BM_EmptyTick"];
  const double withBar = reporter.m_rates["BM_PriceBarTick"];
  const double withGlobal = reporter.m_rates["BM_GlobalBarTick"];
  if (empty > 0 && withBar > 0) {
    printf("empty _tick: %.0f round trips/s\nprice-bar _tick: %.0f round trips/s\nratio: %.3f (goal: at least 0.5)\n",
           empty, withBar, withBar / empty);
  }
  if (empty > 0 && withGlobal > 0) {
    printf("_GetPriceBarByPos _tick: %.0f round trips/s\nratio: %.3f (goal: at least 0.5)\n", withGlobal,
           withGlobal / empty);
  }
  const double withSeries = reporter.m_rates["BM_SeriesTick"];
  if (empty > 0 && withSeries > 0) {
    printf("two 540-number series _tick: %.0f round trips/s, %.2f us per series beyond the empty round trip\n",
           withSeries, (1e6 / withSeries - 1e6 / empty) / 2);
  }
  const double emptyCpu = reporter.m_cpu["BM_EmptyTick"];
  const double plainCpu = reporter.m_cpu["BM_PlainCall"];
  const double plain = reporter.m_rates["BM_PlainCall"];
  if (empty > 0 && plain > 0 && plainCpu > 0) {
    printf("plain Function::Call: %.0f calls/s\nempty round trip / plain call, wall: %.2f; process "
           "CPU per call %.3f us / %.3f us: %.2f (goal: at most 5)\n",
           plain, plain / empty, emptyCpu, plainCpu, emptyCpu / plainCpu);
  }
  benchmark::Shutdown();
  return 0;
}
