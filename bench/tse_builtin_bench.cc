// The indicator call from a loaded trade script (an RSI definition over 540 H1 bars, its output
// series read back through member access) against CTaImpl::calTaData on the same bars and the
// same series read directly, in the same run.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "common/logger.h"
#include "common/tag.h"
#include "core/records/tbl_price_bar.h"
#include "core/store/fx_data.h"
#include "core/tse/ta/ta.h"
#include "core/tse/ta/ta_impl.h"
#include "core/tse/tse.h"

namespace {

// The script asks for RSI over the H1 bars' Ask prices, takes the definition's rsi output as
// series v and keeps its final element in last, which BM_ScriptRsi reads back after every run.
const char kScript[] = "r = _taRSI(\"H1\", \"Ask\", 14); v = r.rsi; last = v[v.count - 1];";

// Builds what both benchmarks share: a store holding 540 EUR/USD H1 bars, an RSI definition
// registered with CTaImpl, and the script parsed under the name "rsi"; ok turns true only at the
// last step, so any early return leaves it false.
struct Setup {
  // Declared first so it is destroyed last, since members go in reverse order and the store is
  // given its address.
  CLogger logger{"error"};
  std::unique_ptr<CFxData> store;
  std::unique_ptr<CTag> rsi;
  bool ok = false;

  Setup() {
    char dir[] = "/tmp/quillmar-tse-builtin-bench-XXXXXX";
    if (mkdtemp(dir) == nullptr) return;
    logger.initLogger((std::string(dir) + "/").c_str(), "bench", "daily", false);
    CTa::loadTaKbnInfo();
    CTblPriceBar::loadTimePeriod();
    store.reset(new CFxData(&logger, nullptr));
    auto* bars = new std::vector<CTblPriceBar*>;
    for (int i = 0; i < 540; ++i) {
      auto* bar = new CTblPriceBar();
      // A slow rise with a sine wave on it, e.g. i = 0 gives 1.1 and i = 10 about 1.1024; only the
      // Ask side is filled, the side both benchmarks ask for.
      double close = 1.1 + 0.01 * std::sin(i * 0.3) + 0.0001 * i;
      bar->setInstrument("EUR/USD");
      bar->setPeriod("H1");
      bar->setStartDate(1700000000L + 3600L * i);
      bar->setAskOpen(close - 0.0005);
      bar->setAskHigh(close + 0.001);
      bar->setAskLow(close - 0.001);
      bar->setAskClose(close);
      bars->push_back(bar);
    }
    store->setPriceBar("EUR/USD", "H1", bars, true);
    rsi.reset(new CTag("def"));
    rsi->addTagAttr("name", "RSI");
    // BM_DirectRsi reads the output series by the out child's value, real1, not by its tag name.
    const char* const names[][3] = {{"timeperiod", "in", "14"}, {"rsi", "out", "real1"}};
    for (const auto& n : names) {
      CTag* child = new CTag(n[0]);
      child->addTagAttr("io", n[1]);
      child->addTagAttr("type", "double[]");
      child->m_sValue = n[2];
      child->m_pParent = rsi.get();
      rsi->addChildTag(child);
    }
    // The map keeps only the raw pointer; rsi keeps ownership for the life of the static Setup.
    CTaImpl::m_mapTaFunTag["RSI"] = rsi.get();
    CTse::initTse(nullptr, store.get(), nullptr);
    if (CTse::loadLibDornel() != 0) return;
    std::string text = kScript;
    DornelData data;
    if (CTse::ts_prase(&text[0], &data) != 0) return;
    CTse::m_mapTseMeta["rsi"] = new CTseMeta("rsi", &data, CTse::m_mapInst);
    CTse::call_libDornel_freeDornel(&data);
    CTse::closeLibDornel();
    ok = CTse::ts_setCusFun() == 0;
  }
};

Setup& setup() {
  // A function-local static, so Setup is built on the first call only and shared by both
  // benchmarks.
  static Setup s;
  return s;
}

void BM_ScriptRsi(benchmark::State& state) {
  Setup& s = setup();
  if (!s.ok) {
    state.SkipWithError("cannot load the script (libDornel.so)");
    return;
  }
  for (auto _ : state) {
    CTse::setInstrument("EUR/USD");
    if (CTse::ts_exec("rsi") != 0) {
      state.SkipWithError("run failed");
      return;
    }
    benchmark::DoNotOptimize(CTse::m_mapTseMeta["rsi"]->getSymbol("last")->value.dbl);
  }
}
BENCHMARK(BM_ScriptRsi)->Unit(benchmark::kMicrosecond);

void BM_DirectRsi(benchmark::State& state) {
  Setup& s = setup();
  std::vector<CTblPriceBar*>* bars = s.store->getPriceBar("EUR/USD", "H1", true);
  for (auto _ : state) {
    // The copy outlives the indicator that reads it, as in the script's clean-up order.
    std::unique_ptr<CTag> copy(new CTag(*s.rsi));
    CTaImpl impl(&s.logger, copy.get());
    if (impl.calTaData(*bars, "Ask") != 0) {
      state.SkipWithError("calculation failed");
      return;
    }
    std::vector<double> values;
    impl.getTaData("real1", values);
    benchmark::DoNotOptimize(values.back());
  }
}
BENCHMARK(BM_DirectRsi)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
