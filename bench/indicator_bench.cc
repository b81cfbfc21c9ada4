// The indicator service against the library it wraps, over 540 bars, for SMA (the demo
// strategy's kind), RSI, MACD, STOCH, BBAND and the candlestick pattern CDLENGULFING:
//   raw/KIND      the library's function on arrays cut once from the bars
//   rows/KIND     raw, plus one indicator row per value, made up front
//   service/KIND  CTaImpl::calTaData from the bars (set-up, series, calculator, flat values,
//                 shut-down) and the last value read; its rows are made only when read
// After the runs it prints service/rows (goal: at most 1.2) and service/raw per kind, from the
// fastest repetition of each (--benchmark_repetitions=N steadies them on a busy machine).
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "common/tag.h"
#include "core/records/tbl_price_bar.h"
#include "core/records/tbl_ta_data.h"
#include "core/tse/ta/ta_impl.h"
#include "core/tse/ta/tests/ta_definition.h"
#include "ta_libc.h"

namespace {

constexpr int kBars = 540;

// Deterministic bars whose open, high, low and close differ.
std::vector<CTblPriceBar*> makeBars() {
  std::vector<CTblPriceBar*> bars;
  for (int i = 0; i < kBars; ++i) {
    const double open = 1.1 + 0.01 * std::sin(i * 0.3) + 0.004 * std::cos(i * 1.7);
    const double close = open + 0.002 * std::sin(i * 0.9);
    CTblPriceBar* bar = new CTblPriceBar();
    bar->setInstrument("EUR/USD");
    bar->setPeriod("m5");
    bar->setStartDate(1700000100L + 300L * i);
    bar->setAskOpen(open);
    bar->setAskHigh(std::max(open, close) + 0.001);
    bar->setAskLow(std::min(open, close) - 0.001);
    bar->setAskClose(close);
    bars.push_back(bar);
  }
  return bars;
}

// The bars, the series cut from them and the output arrays of the raw calls.
struct Fixture {
  Fixture() : bars(makeBars()), out1(kBars), out2(kBars), out3(kBars), integer(kBars) {
    CTblPriceBar::getPriceList(bars, CTblPriceBar::PK_ASK_OPEN, open);
    CTblPriceBar::getPriceList(bars, CTblPriceBar::PK_ASK_HIGH, high);
    CTblPriceBar::getPriceList(bars, CTblPriceBar::PK_ASK_LOW, low);
    CTblPriceBar::getPriceList(bars, CTblPriceBar::PK_ASK_CLOSE, close);
  }
  ~Fixture() {
    for (CTblPriceBar* bar : bars) delete bar;
  }
  std::vector<CTblPriceBar*> bars;
  std::vector<double> open, high, low, close;
  std::vector<double> out1, out2, out3;
  std::vector<int> integer;
  int beg = 0;
  int nb = 0;
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

// One kind: its definition and its raw call with the same parameters.
struct Kind {
  const char* label;
  CTa::TaKbn kind;
  std::unique_ptr<CTag> definition;
  std::function<void(Fixture&)> raw;
};

std::vector<Kind>& kinds() {
  static std::vector<Kind> all = [] {
    std::vector<Kind> k;
    k.push_back({"SMA", CTa::SMA, makeDefinition("SMA", {{"timeperiod", "30"}}), [](Fixture& f) {
                   TA_SMA(0, kBars - 1, f.close.data(), 30, &f.beg, &f.nb, f.out1.data());
                 }});
    k.push_back({"RSI", CTa::RSI, makeDefinition("RSI", {{"timeperiod", "14"}}), [](Fixture& f) {
                   TA_RSI(0, kBars - 1, f.close.data(), 14, &f.beg, &f.nb, f.out1.data());
                 }});
    k.push_back({"MACD", CTa::MACD,
                 makeDefinition("MACD",
                            {{"fastperiod", "12"}, {"slowperiod", "26"}, {"signalperiod", "9"}}),
                 [](Fixture& f) {
                   TA_MACD(0, kBars - 1, f.close.data(), 12, 26, 9, &f.beg, &f.nb, f.out1.data(),
                           f.out2.data(), f.out3.data());
                 }});
    k.push_back({"STOCH", CTa::STOCH,
                 makeDefinition("STOCH", {{"timeperiod", "14"}, {"fastkperiod", "5"},
                                      {"fastdperiod", "3"}, {"slowkperiod", "3"},
                                      {"slowdperiod", "3"}, {"slowkmatype", "TA_MAType_SMA"},
                                      {"slowdmatype", "TA_MAType_SMA"}}),
                 [](Fixture& f) {
                   TA_STOCH(0, kBars - 1, f.high.data(), f.low.data(), f.close.data(), 5, 3,
                            TA_MAType_SMA, 3, TA_MAType_SMA, &f.beg, &f.nb, f.out1.data(),
                            f.out2.data());
                 }});
    k.push_back({"BBAND", CTa::BBAND,
                 makeDefinition("BBAND", {{"timeperiod", "20"}, {"nbdevup", "2"}, {"nbdevdn", "2"},
                                      {"matype", "TA_MAType_SMA"}}),
                 [](Fixture& f) {
                   TA_BBANDS(0, kBars - 1, f.close.data(), 20, 2.0, 2.0, TA_MAType_SMA, &f.beg,
                             &f.nb, f.out1.data(), f.out2.data(), f.out3.data());
                 }});
    k.push_back({"CDLENGULFING", CTa::CS, makeDefinition("engulfing", {{"name", "CDLENGULFING"}}),
                 [](Fixture& f) {
                   TA_CDLENGULFING(0, kBars - 1, f.open.data(), f.high.data(), f.low.data(),
                                   f.close.data(), &f.beg, &f.nb, f.integer.data());
                 }});
    return k;
  }();
  return all;
}

void BM_Raw(benchmark::State& state, Kind* kind) {
  Fixture& f = fixture();
  TA_Initialize();
  for (auto _ : state) {
    kind->raw(f);
    benchmark::DoNotOptimize(f.out1.data());
    benchmark::DoNotOptimize(f.integer.data());
  }
  TA_Shutdown();
}

void BM_Rows(benchmark::State& state, Kind* kind) {
  Fixture& f = fixture();
  std::vector<CTblTaData*> rows;
  TA_Initialize();
  for (auto _ : state) {
    kind->raw(f);
    rows.assign(kBars, nullptr);
    for (int k = 0; k < f.nb; ++k) {
      const CTblPriceBar* bar = f.bars[f.beg + k];
      CTblTaData* row = new CTblTaData(kind->kind);
      row->setTaCSKbn(kind->kind == CTa::CS ? CTa::CDLENGULFING : CTa::TA_CS_KBN_NONE);
      row->setInstrument(bar->getInstrument());
      row->setStartDate(bar->getStartDate());
      row->setPeriod(bar->getPeriod());
      row->setTaData(f.out1[k], f.out2[k], f.out3[k], f.integer[k]);
      rows[f.beg + k] = row;
    }
    benchmark::DoNotOptimize(rows.data());
    for (CTblTaData* row : rows) delete row;
  }
  TA_Shutdown();
}

void BM_Service(benchmark::State& state, Kind* kind) {
  Fixture& f = fixture();
  for (auto _ : state) {
    CTaImpl impl(nullptr, kind->definition.get());
    if (impl.calTaData(f.bars, "Ask") != 0) state.SkipWithError("calTaData failed");
    benchmark::DoNotOptimize(impl.getTaData("real1"));
  }
}

// Keeps the least CPU time per iteration (ns) of each name while the console reports as usual.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type != Run::RT_Iteration || run.iterations == 0) continue;
      // Repetitions carry the same name with a "/repeats:N" suffix.
      std::string name = run.benchmark_name();
      const size_t suffix = name.find("/repeats:");
      if (suffix != std::string::npos) name.erase(suffix);
      auto it = m_times.find(name);
      const double time = run.GetAdjustedCPUTime();
      if (it == m_times.end() || time < it->second) m_times[name] = time;
    }
    ConsoleReporter::ReportRuns(runs);
  }
  const std::map<std::string, double>& times() const { return m_times; }

 private:
  std::map<std::string, double> m_times;
};

}  // namespace

int main(int argc, char** argv) {
  CTa::loadTaKbnInfo();
  for (Kind& kind : kinds()) {
    benchmark::RegisterBenchmark((std::string("raw/") + kind.label).c_str(), BM_Raw, &kind);
    benchmark::RegisterBenchmark((std::string("rows/") + kind.label).c_str(), BM_Rows, &kind);
    benchmark::RegisterBenchmark((std::string("service/") + kind.label).c_str(), BM_Service,
                                 &kind);
  }
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  const std::map<std::string, double>& t = reporter.times();
  std::printf("\n%-14s %16s %16s\n", "kind", "service/rows", "service/raw");
  for (const Kind& kind : kinds()) {
    const std::string label = kind.label;
    auto raw = t.find("raw/" + label);
    auto rows = t.find("rows/" + label);
    auto service = t.find("service/" + label);
    if (raw == t.end() || rows == t.end() || service == t.end()) continue;
    const double ratio = service->second / rows->second;
    std::printf("%-14s %11.2f %-4s %16.2f\n", label.c_str(), ratio, ratio <= 1.2 ? "ok" : "OVER",
                service->second / raw->second);
  }
  return 0;
}
