// Small pieces shared by the benchmarks that build a base directory and report a closing
// ratio of two rates.
#ifndef QUILLMAR_BENCH_BENCH_SUPPORT_H_
#define QUILLMAR_BENCH_BENCH_SUPPORT_H_

#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "common/allocator_setting.h"
#include "core/records/tbl_price_bar.h"

namespace bench_support {

// Seconds and items measured per benchmark, for the closing ratio.
struct Tally {
  double seconds = 0;
  double items = 0;
  double rate() const { return seconds > 0 ? items / seconds : 0; }
};

// Writes the text as the whole file, making its folders first.
inline void writeText(const std::string& path, const std::string& text) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// Starts a back-test benchmark as the program starts (its allocator setting; UTC as the local
// zone, since configured dates are local times and UTC keeps them equal to the data files'
// times; the period table) and makes its scratch folder "/tmp/<name>.XXXXXX". The folder, or
// empty with the reason on standard error.
inline std::string startBacktest(const char* name) {
  CAllocatorSetting::apply();
  setenv("TZ", "UTC", 1);
  tzset();
  CTblPriceBar::loadTimePeriod();
  std::string root = std::string("/tmp/") + name + ".XXXXXX";
  if (mkdtemp(&root[0]) == nullptr) {
    perror("mkdtemp");
    return std::string();
  }
  return root;
}

// Runs the benchmarks the command line picks with standard output sent to standard error
// meanwhile (the back test prints progress dots there), so that standard output keeps only the
// tables' closing lines.
inline void runQuietly(int* argc, char** argv) {
  benchmark::Initialize(argc, argv);
  fflush(stdout);
  const int saved = dup(1);
  dup2(2, 1);
  benchmark::RunSpecifiedBenchmarks();
  fflush(stdout);
  dup2(saved, 1);
  close(saved);
  benchmark::Shutdown();
}

}  // namespace bench_support

#endif  // QUILLMAR_BENCH_BENCH_SUPPORT_H_
