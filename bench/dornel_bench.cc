// The trade-script parser on the largest accepted script of each dense shape (8 MiB): the time
// and the input bytes a second of one parse, through libDornel.so's entry points as the engine
// calls them.
#include <benchmark/benchmark.h>

#include <string>

#include "dense_shapes.h"
#include "dornel_library.h"

namespace {

constexpr size_t kMaxInput = 8u << 20;

void BM_LargestScript(benchmark::State& state) {
  DornelLibrary lib;
  if (!lib.ok()) {
    state.SkipWithError("cannot open libDornel.so");
    return;
  }
  const DenseShape& shape = denseShapes().at(static_cast<size_t>(state.range(0)));
  const std::string script = denseScript(shape, kMaxInput);
  state.SetLabel(shape.unit);
  for (auto _ : state) {
    std::string source = script;  // the parser may write into its input
    DornelData data{};
    if (lib.compile(source, &data) != 0 || data.errorCount > 0) state.SkipWithError("the parse failed");
    lib.free(&data);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kMaxInput));
}

BENCHMARK(BM_LargestScript)->DenseRange(0, 4)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
