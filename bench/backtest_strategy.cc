// A back test with a real strategy: the demo's moving-average crossover, as a trade script
// through the trade-script host and as a JavaScript module through the JavaScript host, over
// generated weekday m1 and m5 bars of two instruments (about thirteen weeks after 540 m5 bars of
// history), no database; against the same back test with a do-nothing host in the same run.
// Each rate is the engine's own figure (bar-steps over the loop's wall clock). Goal: each
// language at least half the do-nothing loop's rate.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "backtest_base.h"
#include "common/bar_period.h"
#include "core/js/v8_runner.h"
#include "core/js/v8_strategy_host.h"
#include "core/records/tbl_price_bar.h"
#include "core/tse/ta/ta_impl.h"
#include "core/tse/tse.h"
#include "core/tse/tse_strategy_host.h"

namespace {

const char kStartDate[] = "2021/01/11 12:00:00";
const char kEndDate[] = "2021/04/12 00:00:00";
const int kMonths = 4;

using bench_support::Tally;

Tally g_idle;
Tally g_ts;
Tally g_js;

// One base directory per host, so that each reads its own configuration.
backtest_base::Setup g_idleSetup;
backtest_base::Setup g_tsSetup;
backtest_base::Setup g_jsSetup;
// The crossover's trade script.
std::string g_script;

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Runs the back tests the state asks for with hosts from makeHost into the tally.
void run(benchmark::State& state, const backtest_base::Setup& setup,
         const backtest_base::HostMaker& makeHost, Tally& tally,
         const std::function<void(CStrategyHost&)>& done = nullptr) {
  CLogger logger("error");
  logger.initLogger(setup.base.c_str(), "bench", "daily", false);
  for (auto _ : state) {
    CTradeImpl::BackTestFigures figures;
    std::string err;
    if (!backtest_base::runOnce(setup.base, logger, makeHost, figures, err, done)) {
      state.SkipWithError(err.c_str());
      break;
    }
    state.SetIterationTime(figures.seconds);
    tally.seconds += figures.seconds;
    tally.items += static_cast<double>(figures.barSteps);
    state.counters["bar_steps"] = static_cast<double>(figures.barSteps);
  }
  state.counters["bar_steps_per_s"] = tally.rate();
}

void BM_IdleHost(benchmark::State& state) {
  run(state, g_idleSetup,
      [](CConfigFile&, CFxData&, CTradeImpl&) {
        return std::unique_ptr<CStrategyHost>(new backtest_base::IdleHost());
      },
      g_idle);
}

void BM_TradeScript(benchmark::State& state) {
  run(state, g_tsSetup,
      [](CConfigFile& config, CFxData& store, CTradeImpl& engine) -> std::unique_ptr<CStrategyHost> {
        // As the program starts its trade scripts; the indicator definitions are this
        // configuration's.
        CTaImpl::m_mapTaFunTag.clear();
        CTaImpl::loadTaFunInfo(&config);
        CTse::initTse(&config, &store, &engine);
        // The program reads enciphered scripts; the plain text is parsed here the same way.
        if (CTse::loadLibDornel() != 0) return nullptr;
        std::string text = g_script;
        DornelData data;
        const int parsed = CTse::ts_prase(&text[0], &data);
        if (parsed == 0) CTse::m_mapTseMeta["macross"] = new CTseMeta("macross", &data, CTse::m_mapInst);
        CTse::call_libDornel_freeDornel(&data);
        CTse::closeLibDornel();
        if (parsed != 0 || CTse::ts_setCusFun() != 0) return nullptr;
        CTse::setTsShareAttr("curPath", g_tsSetup.base);
        return std::unique_ptr<CStrategyHost>(new CTseStrategyHost());
      },
      g_ts, [](CStrategyHost&) { CTse::freeTse(); });
}

void BM_JavaScript(benchmark::State& state) {
  run(state, g_jsSetup,
      [](CConfigFile& config, CFxData& store, CTradeImpl& engine) -> std::unique_ptr<CStrategyHost> {
        CTaImpl::m_mapTaFunTag.clear();
        CTaImpl::loadTaFunInfo(&config);
        std::unique_ptr<CV8StrategyHost> host(new CV8StrategyHost(&config, &store, &engine));
        host->setParam("curPath", g_jsSetup.base);
        return host;
      },
      g_js, [](CStrategyHost& host) { static_cast<CV8StrategyHost&>(host).dropRunner(); });
}

BENCHMARK(BM_IdleHost)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK(BM_TradeScript)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK(BM_JavaScript)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  const std::string root = bench_support::startBacktest("backtest_strategy");
  if (root.empty()) return 1;
  CTblPriceBar::loadPriceKbnText();
  CBarPeriod::loadTimePeriod();
  CTa::loadTaKbnInfo();
  const std::string demo = QUILLMAR_DEMO_DIR;
  const std::string taMaster = readFile(demo + "/mst/Ta.xml");
  struct Host {
    backtest_base::Setup* setup;
    const char* folder;
    std::string script;
  };
  const Host hosts[] = {
      {&g_idleSetup, "idle", "<script type=\"ts\"/>"},
      {&g_tsSetup, "ts", "<script type=\"ts\"/>"},
      {&g_jsSetup, "js", "<script type=\"js\" path=\"js/\"><file>macross.js</file></script>"}};
  long lines = 0;
  for (const Host& host : hosts) {
    backtest_base::Setup& setup = *host.setup;
    setup.base = root + "/" + host.folder + "/";
    setup.months = kMonths;
    setup.startDate = kStartDate;
    setup.endDate = kEndDate;
    setup.script = host.script;
    setup.taMaster = taMaster;
    setup.placeName = "macross";
    lines = backtest_base::writeBase(setup, true);
  }
  g_script = readFile(demo + "/ts/macross.ts");
  bench_support::writeText(g_jsSetup.base + "js/macross.js", readFile(demo + "/js/macross.js"));
  printf("%ld lines of m1 bars (two instruments, m5 beside them) per host in %s\n", lines, root.c_str());

  CV8Runner::initialize();
  bench_support::runQuietly(&argc, argv);
  CV8Runner::dispose();

  printf("do-nothing host: %.0f bar-steps per second\n", g_idle.rate());
  const struct {
    const char* name;
    const Tally& tally;
  } languages[] = {{"trade script", g_ts}, {"JavaScript", g_js}};
  for (const auto& language : languages) {
    const double ratio = g_idle.rate() > 0 ? language.tally.rate() / g_idle.rate() : 0;
    printf("%s crossover: %.0f bar-steps per second, ratio %.3f (goal 0.5 or more: %s)\n",
           language.name, language.tally.rate(), ratio, ratio >= 0.5 ? "met" : "not met");
  }
  std::filesystem::remove_all(root);
  return 0;
}
