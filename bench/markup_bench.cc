// The markup parser on a crawled page of 32,000 unclosed list items (160 KB), which the repair
// of unclosed tags must lift one by one, against the same page with every item closed. After
// the runs it prints how many times slower the unclosed page parses ("ratio"; the goal is 5 or
// less).
#include <map>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "common/page.h"

namespace {

const int kItems = 32000;

std::string listPage(bool closed) {
  std::string page = "<ul>";
  for (int i = 0; i < kItems; ++i) page += closed ? "<li>x</li>" : "<li>x";
  return page + "</ul>";
}

void parse(benchmark::State& state, const std::string& page) {
  for (auto _ : state) {
    CPage parsed;
    parsed.parseContentInfo(page.data(), static_cast<int>(page.size()));
    benchmark::DoNotOptimize(parsed.m_tagRoot.m_vecChildTag.size());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(page.size()));
}

void BM_ParseUnclosedItems(benchmark::State& state) {
  static const std::string page = listPage(false);
  parse(state, page);
}
BENCHMARK(BM_ParseUnclosedItems)->Unit(benchmark::kMillisecond);

void BM_ParseClosedItems(benchmark::State& state) {
  static const std::string page = listPage(true);
  parse(state, page);
}
BENCHMARK(BM_ParseClosedItems)->Unit(benchmark::kMillisecond);

// The console report, keeping each run's time per iteration for the ratio.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.iterations > 0) m_seconds[run.benchmark_name()] = run.GetAdjustedRealTime();
    }
    ConsoleReporter::ReportRuns(runs);
  }
  double timeOf(const std::string& name) const {
    auto it = m_seconds.find(name);
    return it == m_seconds.end() ? 0.0 : it->second;
  }

 private:
  std::map<std::string, double> m_seconds;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double unclosed = reporter.timeOf("BM_ParseUnclosedItems");
  const double closed = reporter.timeOf("BM_ParseClosedItems");
  if (unclosed > 0.0 && closed > 0.0) {
    printf("ratio unclosed/closed: %.2f (goal: 5 or less)\n", unclosed / closed);
  }
  benchmark::Shutdown();
  return 0;
}
