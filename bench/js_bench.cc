// One JavaScript strategy round trip as the engine makes it on a price tick: runTickProc on a
// _tick that reads askClose of a price-bar object a global makes from a stored bar, then the
// idle notification that frees the call's objects; the same with the strategy global
// _GetPriceBarByPos(symbol, "m1", -1) over a 540-bar stored list; against the same round trip on
// an empty _tick, in the same run. Prints the rates and their ratios. The repetitions of the
// three run interleaved, so that a change of the machine's load falls on all of them alike.
#include <stdio.h>
#include <string.h>

#include <map>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "common/logger.h"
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

// A runner whose only module defines _tick with the given body.
class Strategy {
 public:
  // With globals set the context carries the strategy globals, else only _GetBar.
  Strategy(CFxData* store, const std::string& tickBody, bool globals) : m_runner(nullptr, store, nullptr) {
    v8::Isolate* isolate = CV8Runner::getIsolate();
    v8::Isolate::Scope isolateScope(isolate);
    v8::HandleScope handleScope(isolate);
    v8::Local<v8::Context> context = globals ? m_runner.createRunnerContext(isolate)
                                             : m_runner.createRunnerContext(isolate, {{"_GetBar", getBar}});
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

void runTicks(benchmark::State& state, const std::string& body, bool globals = false) {
  Strategy strategy(g_store, body, globals);
  if (!strategy.ok()) {
    state.SkipWithError("module failed");
    return;
  }
  for (auto _ : state) {
    if (!strategy.tick()) {
      state.SkipWithError("tick failed");
      break;
    }
  }
  state.counters["ticks/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_EmptyTick(benchmark::State& state) { runTicks(state, ""); }
void BM_PriceBarTick(benchmark::State& state) { runTicks(state, "var bar = _GetBar(); sum += bar.askClose;"); }
void BM_GlobalBarTick(benchmark::State& state) {
  runTicks(state, "sum += _GetPriceBarByPos(symbol, 'm1', -1).askClose;", true);
}

// Repeated, so that the ratio rests on medians rather than on one noisy run.
BENCHMARK(BM_EmptyTick)->Unit(benchmark::kMicrosecond)->Repetitions(15)->ReportAggregatesOnly(true);
BENCHMARK(BM_PriceBarTick)->Unit(benchmark::kMicrosecond)->Repetitions(15)->ReportAggregatesOnly(true);
BENCHMARK(BM_GlobalBarTick)->Unit(benchmark::kMicrosecond)->Repetitions(15)->ReportAggregatesOnly(true);

// Keeps each benchmark's median rate (its only rate when run once) for the closing ratio.
class RateReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      auto found = run.counters.find("ticks/s");
      if (found == run.counters.end()) continue;
      if (run.run_type == Run::RT_Iteration && m_rates.count(run.run_name.function_name) == 0) {
        m_rates[run.run_name.function_name] = found->second.value;
      } else if (run.aggregate_name == "median") {
        m_rates[run.run_name.function_name] = found->second.value;
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> m_rates;
};

}  // namespace

int main(int argc, char** argv) {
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
  benchmark::Shutdown();
  return 0;
}
