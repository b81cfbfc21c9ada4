// Small pieces shared by the benchmarks that build a base directory and report a closing
// ratio of two rates.
#ifndef QUILLMAR_BENCH_BENCH_SUPPORT_H_
#define QUILLMAR_BENCH_BENCH_SUPPORT_H_

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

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
