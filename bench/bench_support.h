// Small pieces shared by the benchmarks that build a base directory and report a closing
// ratio of two rates.
#ifndef QUILLMAR_BENCH_BENCH_SUPPORT_H_
#define QUILLMAR_BENCH_BENCH_SUPPORT_H_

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

}  // namespace bench_support

#endif  // QUILLMAR_BENCH_BENCH_SUPPORT_H_
