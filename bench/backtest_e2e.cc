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

#include "common/config_file.h"
#include "common/logger.h"
#include "common/win_event.h"
#include "core/engine/strategy_host.h"
#include "core/engine/trade_impl.h"
#include "core/records/tbl_price_bar.h"
#include "core/store/fx_data.h"
#include "bench_support.h"
#include "minute_bar_files.h"

namespace {

const int kYear = 2021;
const int kMonths = 12;
// Monday 11 January: 540 m5 bars of open market lie before it.
const char kStartDate[] = "2021/01/11 12:00:00";
const char kEndDate[] = "2021/12/31 00:00:00";
const char* const kSymbols[] = {"EUR/USD", "GBP/USD"};

std::string g_base;
long g_lines = 0;  // m1 bar lines of both instruments

// Strategies that do nothing: the loop's own cost is what is measured.
class IdleHost : public CStrategyHost {
 public:
  int startThread() override { return 0; }
  void placeOrder(CTag*, const std::string&, const std::string&) override {}
  void tick(const std::string&) override {}
  void trailMove(const std::string&, const std::string&) override {}
  void trailMoveAll(const std::vector<std::string>&, const std::vector<std::string>&) override {}
  void addContext(CTag*, const std::string&, const std::string&) override {}
  void endCalls() override {}
};

using bench_support::Tally;
using bench_support::writeText;

Tally g_loop;
Tally g_parse;

void writeConfiguration() {
  writeText(g_base + "Brennic.ini",
            std::string("<config><tradetool api=\"order2back\"><account><id>bench</id></account>"
                        "<order2back><tick>m1</tick><startdate>") +
                kStartDate + "</startdate><enddate>" + kEndDate +
                "</enddate></order2back></tradetool><script type=\"ts\"/>"
                "<dat><path>data/</path><extension>.dat</extension></dat>"
                "<mst path=\"mst/\"><instrument>instrument.xml</instrument><rate>rate.xml</rate>"
                "<ta>ta.xml</ta><implparam>implparam.xml</implparam></mst></config>");
  std::string instruments;
  std::string entries;
  int id = 1;
  for (const char* symbol : kSymbols) {
    instruments += "<instrument target=\"1\" id=\"" + std::to_string(id++) +
                   "\" pointsize=\"0.0001\">" + symbol + "</instrument>";
    entries += std::string("<implparam isimpl=\"1\"><symbol>") + symbol +
               "</symbol><placeorder name=\"place\"/></implparam>";
  }
  writeText(g_base + "mst/instrument.xml", "<instruments>" + instruments + "</instruments>");
  writeText(g_base + "mst/rate.xml",
            "<rate><period><p target=\"1\" isimpl=\"0\">m1</p><p target=\"1\" isimpl=\"1\">m5</p>"
            "</period></rate>");
  writeText(g_base + "mst/ta.xml", "<ta><def name=\"EMA\"/></ta>");
  writeText(g_base + "mst/implparam.xml", "<implparams>" + entries + "</implparams>");
}

std::string symbolDir(const char* symbol) {
  std::string folder = symbol;
  for (char& c : folder) c = c == '/' ? '-' : c;
  return g_base + "data/" + folder;
}

void BM_BacktestLoop(benchmark::State& state) {
  CLogger logger("info");
  logger.initLogger(g_base.c_str(), "bench", "daily", false);
  for (auto _ : state) {
    CConfigFile config(g_base.c_str());
    std::string err;
    if (config.init("Brennic.ini", err, "", false) != 0) {
      state.SkipWithError(err.c_str());
      break;
    }
    CFxData store(&logger, nullptr);
    IdleHost host;
    CTradeImpl engine(&config, &store);
    engine.setStrategyHost(&host);
    if (engine.login() != 0 || engine.loadTradeData() < 1 || engine.start() != 0) {
      state.SkipWithError("the back test did not start");
      break;
    }
    QUILLMAR_WIN_NAMESPACE::WaitForSingleObject(engine.getMqImplTerminateEvent(),
                                                QUILLMAR_WIN_NAMESPACE::INFINITE);
    const CTradeImpl::BackTestFigures figures = engine.getBackTestFigures();
    state.SetIterationTime(figures.seconds);
    g_loop.seconds += figures.seconds;
    g_loop.items += static_cast<double>(figures.barSteps);
    state.counters["clock_steps"] = static_cast<double>(figures.steps);
    state.counters["bar_steps"] = static_cast<double>(figures.barSteps);
    engine.logout();
  }
  state.counters["bar_steps_per_s"] = g_loop.rate();
}

void BM_PlainParse(benchmark::State& state) {
  for (auto _ : state) {
    const auto begin = std::chrono::steady_clock::now();
    double sum = 0;
    long lines = 0;
    for (const char* symbol : kSymbols) {
      lines += minute_bars::parse(symbolDir(symbol), kYear, 1, kMonths, &sum);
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
  // Configured dates are local times; UTC keeps them equal to the data files' times.
  setenv("TZ", "UTC", 1);
  tzset();
  CTblPriceBar::loadTimePeriod();
  char root[] = "/tmp/backtest_e2e.XXXXXX";
  if (mkdtemp(root) == nullptr) {
    perror("mkdtemp");
    return 1;
  }
  g_base = std::string(root) + "/";
  for (const char* symbol : kSymbols) {
    g_lines += minute_bars::write(symbolDir(symbol), kYear, 1, kMonths);
    minute_bars::write(symbolDir(symbol), kYear, 1, kMonths, "m5", 5);
  }
  writeConfiguration();
  printf("%ld lines of m1 bars (two instruments, m5 beside them) in %s\n", g_lines, root);

  // The connector prints its progress dots; they go to standard error here.
  benchmark::Initialize(&argc, argv);
  fflush(stdout);
  const int saved = dup(1);
  dup2(2, 1);
  benchmark::RunSpecifiedBenchmarks();
  fflush(stdout);
  dup2(saved, 1);
  close(saved);
  benchmark::Shutdown();

  const double ratio = g_parse.rate() > 0 ? g_loop.rate() / g_parse.rate() : 0;
  printf("back-test loop: %.0f bar-steps per second\n", g_loop.rate());
  printf("getline + strtod: %.0f lines per second\n", g_parse.rate());
  printf("ratio: %.2f (goal 0.50 or more; and 1000000 bar-steps per second or more: %s)\n",
         ratio, g_loop.rate() >= 1e6 ? "met" : "not met");
  std::filesystem::remove_all(root);
  return 0;
}
