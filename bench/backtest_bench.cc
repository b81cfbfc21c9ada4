// The back test's replay rate: three months of weekday m1 bars of one instrument stepped
// through COrder2Back (tick m1, no strategy, info-level logger, no database) from initCore to
// the first -1 of fwdStdTime, against a plain std::getline + strtod parse of the same files.
// Prints both rates in bars per CPU second of the benchmark thread and their ratio.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "common/config_file.h"
#include "common/logger.h"
#include "core/connectors/order2back.h"
#include "core/records/tbl_price_bar.h"
#include "core/store/fx_data.h"
#include "bench_support.h"
#include "minute_bar_files.h"

namespace {

const int kYear = 2021;
const int kMonths = 3;
// The replay runs from Monday 4 January 12:00 (540 open minutes into the data) to 1 April.
const char kStartDate[] = "2021/01/04 12:00:00";
const char kEndDate[] = "2021/04/01 00:00:00";

std::string g_base;        // the base folder: configuration, masters, data
std::string g_symbolDir;   // the data files of EUR/USD
long g_lines = 0;          // bar lines generated
long g_stepped = 0;        // bars that become the current bar during the replay

// CPU seconds of this thread: the machine may be shared, and both sides run on one thread.
double cpuSeconds() {
  timespec ts;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

using bench_support::Tally;
using bench_support::writeText;

Tally g_backTest;
Tally g_parse;

void writeConfiguration() {
  writeText(g_base + "Brennic.ini",
            std::string("<config><tradetool api=\"order2back\"><account><id>bench</id></account>"
                        "<order2back><tick>m1</tick><startdate>") +
                kStartDate + "</startdate><enddate>" + kEndDate +
                "</enddate></order2back></tradetool>"
                "<dat><path>data/</path><extension>.dat</extension></dat>"
                "<mst path=\"mst/\"><instrument>instrument.xml</instrument><rate>rate.xml</rate>"
                "<ta>ta.xml</ta><implparam>implparam.xml</implparam></mst></config>");
  writeText(g_base + "mst/instrument.xml",
            "<instruments><instrument target=\"1\" id=\"1\" pointsize=\"0.0001\">EUR/USD"
            "</instrument></instruments>");
  writeText(g_base + "mst/rate.xml", "<rate><period><p target=\"1\">m1</p></period></rate>");
  writeText(g_base + "mst/ta.xml", "<ta><def name=\"EMA\"/></ta>");
  writeText(g_base + "mst/implparam.xml",
            "<implparams><implparam isimpl=\"1\"><symbol>EUR/USD</symbol></implparam>"
            "</implparams>");
}

void BM_BackTestReplay(benchmark::State& state) {
  CConfigFile config(g_base.c_str());
  std::string err;
  if (config.init("Brennic.ini", err, "", false) != 0) {
    state.SkipWithError(err.c_str());
    return;
  }
  // Info level, written into the temporary folder (a logger without a folder writes into the
  // working directory).
  CLogger logger("info");
  logger.initLogger(g_base.c_str(), "bench", "daily", false);
  const std::vector<std::string> periods = config.m_vecDealPeriod;
  for (auto _ : state) {
    config.m_vecDealPeriod = periods;  // initCore puts the tick in front when it is missing
    CFxData store(&logger, nullptr);
    COrder2Back back(&config, &store);
    const double begin = cpuSeconds();
    if (back.initCore() != 0 || back.login() != 0 || back.loadTradeData() < 1) {
      state.SkipWithError("the back test did not start");
      break;
    }
    while (back.fwdStdTime() >= 0) {
    }
    g_backTest.seconds += cpuSeconds() - begin;
    g_backTest.items += static_cast<double>(g_stepped);
    back.closeCore();
  }
  state.SetItemsProcessed(state.iterations() * g_stepped);
}

void BM_GetlineStrtod(benchmark::State& state) {
  for (auto _ : state) {
    const double begin = cpuSeconds();
    double sum = 0;
    const long lines = minute_bars::parse(g_symbolDir, kYear, 1, kMonths, &sum);
    benchmark::DoNotOptimize(sum);
    g_parse.seconds += cpuSeconds() - begin;
    g_parse.items += static_cast<double>(lines);
    if (lines != g_lines) state.SkipWithError("wrong number of lines");
  }
  state.SetItemsProcessed(state.iterations() * g_lines);
}

BENCHMARK(BM_BackTestReplay)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GetlineStrtod)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  const std::string root = bench_support::startBacktest("backtest_bench");
  if (root.empty()) return 1;
  g_base = root + "/";
  g_symbolDir = g_base + "data/EUR-USD";
  g_lines = minute_bars::write(g_symbolDir, kYear, 1, kMonths);
  // Every bar from the start date on becomes current once: count them off the files.
  const long start = CDate::str2Time(kStartDate, CDate::UTC);
  for (long t = start; t < minute_bars::monthStart(kYear, 1 + kMonths); t += 60) {
    tm cal;
    time_t tt = t;
    gmtime_r(&tt, &cal);
    if (cal.tm_wday != 0 && cal.tm_wday != 6) ++g_stepped;
  }
  writeConfiguration();
  printf("%ld lines of m1 bars in %s, %ld stepped through\n", g_lines, root.c_str(), g_stepped);

  bench_support::runQuietly(&argc, argv);

  printf("back test: %.0f bars per CPU second\n", g_backTest.rate());
  printf("getline + strtod: %.0f bars per CPU second\n", g_parse.rate());
  printf("ratio: %.2f (goal 0.50 or more)\n",
         g_parse.rate() > 0 ? g_backTest.rate() / g_parse.rate() : 0.0);
  std::filesystem::remove_all(root);
  return 0;
}
