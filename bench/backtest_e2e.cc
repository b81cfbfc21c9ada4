// The whole back test through the engine: a year of weekday m1 and m5 bars of two instruments,
// the engine's back-test loop over the back-test connector with a do-nothing strategy host,
// no database. BM_BacktestLoop times the loop from its first clock step to its return (the
// engine's own figures, wall clock); BM_PlainParse reads the same m1 files with getline and
// strtod. Goal: bar-steps per second at least half the parse's lines per second, and 1 M.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "backtest_base.h"
#include "core/records/tbl_price_bar.h"

namespace {

const int kMonths = 12;
// Monday 11 January: 540 m5 bars of open market lie before it.
const char kStartDate[] = "2021/01/11 12:00:00";
const char kEndDate[] = "2021/12/31 00:00:00";

backtest_base::Setup g_setup;
long g_lines = 0;  // m1 bar lines of both instruments

using bench_support::Tally;

Tally g_loop;
Tally g_parse;

void BM_BacktestLoop(benchmark::State& state) {
  CLogger logger("info");
  logger.initLogger(g_setup.base.c_str(), "bench", "daily", false);
  for (auto _ : state) {
    CTradeImpl::BackTestFigures figures;
    std::string err;
    const bool ran = backtest_base::runOnce(
        g_setup.base, logger,
        [](CConfigFile&, CFxData&, CTradeImpl&) {
          return std::unique_ptr<CStrategyHost>(new backtest_base::IdleHost());
        },
        figures, err);
    if (!ran) {
      state.SkipWithError(err.c_str());
      break;
    }
    state.SetIterationTime(figures.seconds);
    g_loop.seconds += figures.seconds;
    g_loop.items += static_cast<double>(figures.barSteps);
    state.counters["clock_steps"] = static_cast<double>(figures.steps);
    state.counters["bar_steps"] = static_cast<double>(figures.barSteps);
  }
  state.counters["bar_steps_per_s"] = g_loop.rate();
}

void BM_PlainParse(benchmark::State& state) {
  for (auto _ : state) {
    const auto begin = std::chrono::steady_clock::now();
    double sum = 0;
    long lines = 0;
    for (const char* symbol : backtest_base::kSymbols) {
      lines += minute_bars::parse(backtest_base::symbolDir(g_setup, symbol), backtest_base::kYear,
                                  1, kMonths, &sum);
    }
    benchmark::DoNotOptimize(sum);
    g_parse.seconds +=
        std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    g_parse.items += static_cast<double>(lines);
    if (lines != g_lines) state.SkipWithError("wrong number of lines");
  }
  state.counters["lines_per_s"] = g_parse.rate();
}

BENCHMARK(BM_BacktestLoop)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK(BM_PlainParse)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  const std::string root = bench_support::startBacktest("backtest_e2e");
  if (root.empty()) return 1;
  g_setup.base = root + "/";
  g_setup.months = kMonths;
  g_setup.startDate = kStartDate;
  g_setup.endDate = kEndDate;
  g_lines = backtest_base::writeBase(g_setup, true);
  printf("%ld lines of m1 bars (two instruments, m5 beside them) in %s\n", g_lines, root.c_str());

  bench_support::runQuietly(&argc, argv);

  const double ratio = g_parse.rate() > 0 ? g_loop.rate() / g_parse.rate() : 0;
  printf("back-test loop: %.0f bar-steps per second\n", g_loop.rate());
  printf("getline + strtod: %.0f lines per second\n", g_parse.rate());
  printf("ratio: %.2f (goal 0.50 or more; and 1000000 bar-steps per second or more: %s)\n",
         ratio, g_loop.rate() >= 1e6 ? "met" : "not met");
  std::filesystem::remove_all(root);
  return 0;
}
