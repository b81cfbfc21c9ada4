// Reading one year of m1 bars from the data files: CFxFile with each of its two readers,
// against a plain std::getline + strtod loop over the same files. Prints lines per second.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <time.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "minute_bar_files.h"
#include "common/allocator_setting.h"
#include "core/records/tbl_price_bar.h"
#include "core/store/fx_file.h"

namespace {

const int kYear = 2021;
std::string g_symbolDir;  // the generated tree's symbol folder
long g_lines = 0;         // bar lines generated

using minute_bars::monthStart;

void readWithFxFile(benchmark::State& state, bool plain) {
  const CDate from(monthStart(kYear, 1));
  const CDate to(monthStart(kYear + 1, 1) - 1);
  for (auto _ : state) {
    CFxFile file(CFxFile::FX_FILE_PRICEBAR, nullptr, plain);
    file.setFileInfo(g_symbolDir.c_str(), "", ".dat");
    std::vector<CTblPriceBar*> bars;
    file.read("EUR/USD", "m1", from, to, bars);
    if (static_cast<long>(bars.size()) != g_lines) state.SkipWithError("wrong number of bars");
    for (CTblPriceBar* bar : bars) delete bar;
  }
  state.SetItemsProcessed(state.iterations() * g_lines);
}

void BM_FxFileStream(benchmark::State& state) { readWithFxFile(state, true); }
void BM_FxFileDescriptor(benchmark::State& state) { readWithFxFile(state, false); }

// The reference: the same files, each line split by hand, the time read with sscanf and
// timegm and the prices with strtod.
void BM_GetlineStrtod(benchmark::State& state) {
  for (auto _ : state) {
    double sum = 0;
    long lines = minute_bars::parse(g_symbolDir, kYear, 1, 12, &sum);
    benchmark::DoNotOptimize(sum);
    if (lines != g_lines) state.SkipWithError("wrong number of lines");
  }
  state.SetItemsProcessed(state.iterations() * g_lines);
}

BENCHMARK(BM_FxFileStream)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FxFileDescriptor)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GetlineStrtod)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // The program's own allocator setting, so that the figures are the program's.
  CAllocatorSetting::apply();
  char root[] = "/tmp/datafile_bench.XXXXXX";
  if (mkdtemp(root) == nullptr) {
    perror("mkdtemp");
    return 1;
  }
  g_symbolDir = std::string(root) + "/EUR-USD";
  // One file per month, a bar for every weekday minute: about 374,000 lines.
  g_lines = minute_bars::write(g_symbolDir, kYear, 1, 12);
  printf("%ld lines of m1 bars in %s\n", g_lines, root);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::filesystem::remove_all(root);
  return 0;
}
