// Reading one year of m1 bars from the data files: CFxFile with each of its two readers,
// against a plain std::getline + strtod loop over the same files. Prints lines per second.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <time.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/records/tbl_price_bar.h"
#include "core/store/fx_file.h"

namespace {

const int kYear = 2021;
std::string g_symbolDir;  // the generated tree's symbol folder
long g_lines = 0;         // bar lines generated

// UTC seconds of the first instant of a month (month 12 + 1 rolls into the next year).
long monthStart(int year, int month) {
  tm cal{};
  cal.tm_year = year - 1900 + (month - 1) / 12;
  cal.tm_mon = (month - 1) % 12;
  cal.tm_mday = 1;
  return timegm(&cal);
}

// One file per month with the title and a bar for every weekday minute: about 374,000 lines.
void generate(const std::string& root) {
  g_symbolDir = root + "/EUR-USD";
  std::filesystem::create_directories(g_symbolDir + "/" + std::to_string(kYear));
  CTblPriceBar bar;
  for (int month = 1; month <= 12; ++month) {
    char name[32];
    snprintf(name, sizeof(name), "/%d/m1.%02d.dat", kYear, month);
    std::ofstream out(g_symbolDir + name, std::ios::binary);
    out << CTblPriceBar::outTitle() << "\n";
    for (long t = monthStart(kYear, month); t < monthStart(kYear, month + 1); t += 60) {
      tm cal;
      time_t tt = t;
      gmtime_r(&tt, &cal);
      if (cal.tm_wday == 0 || cal.tm_wday == 6) continue;
      double p = 1.1 + (t % 7919) * 1e-5;
      bar.setStartDate(t);
      bar.setAskOpen(p);
      bar.setAskHigh(p + 0.0004);
      bar.setAskLow(p - 0.0003);
      bar.setAskClose(p + 0.0001);
      bar.setBidOpen(p - 0.0002);
      bar.setBidHigh(p + 0.0002);
      bar.setBidLow(p - 0.0005);
      bar.setBidClose(p - 0.0001);
      out << bar.toString(CDate::UTC) << "\n";
      ++g_lines;
    }
  }
}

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
    long lines = 0;
    double sum = 0;
    for (int month = 1; month <= 12; ++month) {
      char name[32];
      snprintf(name, sizeof(name), "/%d/m1.%02d.dat", kYear, month);
      std::ifstream in(g_symbolDir + name, std::ios::binary);
      std::string line;
      while (std::getline(in, line)) {
        tm cal{};
        if (sscanf(line.c_str(), "%d/%d/%d %d:%d:%d", &cal.tm_year, &cal.tm_mon, &cal.tm_mday,
                   &cal.tm_hour, &cal.tm_min, &cal.tm_sec) != 6) {
          continue;
        }
        cal.tm_year -= 1900;
        cal.tm_mon -= 1;
        sum += static_cast<double>(timegm(&cal));
        const char* p = line.c_str() + line.find(',');
        for (int i = 0; i < 8 && *p == ','; ++i) {
          char* end = nullptr;
          sum += strtod(p + 1, &end);
          p = end;
        }
        ++lines;
      }
    }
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
  char root[] = "/tmp/datafile_bench.XXXXXX";
  if (mkdtemp(root) == nullptr) {
    perror("mkdtemp");
    return 1;
  }
  generate(root);
  printf("%ld lines of m1 bars in %s\n", g_lines, root);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::filesystem::remove_all(root);
  return 0;
}
