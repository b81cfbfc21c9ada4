// The store's tick path: a connector thread replacing offers and posting their changes while the
// engine's thread takes the messages and reads the offers; and the merge of a changed open trade
// among 200. The tick path reports finished round trips per second, the merge operations per
// second ("ops/s").
#include <stdlib.h>
#include <string.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "common/allocator_setting.h"
#include "core/records/tbl_offer.h"
#include "core/records/tbl_trade.h"
#include "core/store/fx_data.h"

namespace {

const char* const kSymbols[] = {"EUR/USD", "USD/JPY", "GBP/USD", "AUD/USD", "EUR/JPY"};
const int kSymbolCount = 5;
// Ticks per timed batch.
const long kBatch = 100000;

// One producer (the benchmark thread) against one consumer thread, as in the daemon. Each
// batch ends with a marker the queue never merges; the time runs until the consumer has taken
// it, so the rate counts ticks posted and handled to the end. "handled" is how many tick
// messages of a batch reached the consumer (the rest were merged into waiting ones).
void BM_TickPath(benchmark::State& state) {
  CFxData store;
  std::atomic<bool> stop(false);
  std::atomic<long> markers(0);
  std::atomic<long> handled(0);
  std::thread engine([&store, &stop, &markers, &handled] {
    double sink = 0.0;
    while (!stop.load(std::memory_order_relaxed)) {
      MsgElement<MsgQueueType> element = store.getMsg();
      if (static_cast<int>(element.type) == -1) {
        std::this_thread::yield();
        continue;
      }
      if (element.type == MQ_TYPE_HALT) {
        markers.fetch_add(1, std::memory_order_release);
        continue;
      }
      CFxData::OfferValues offer;
      store.getOfferValues(static_cast<const char*>(element.data), offer, true);
      sink += offer.bid + offer.ask + offer.spread + offer.pointSize;
      CFxData::freeMsgData(element);
      handled.fetch_add(1, std::memory_order_relaxed);
    }
    benchmark::DoNotOptimize(sink);
  });

  long tick = 0;
  long batches = 0;
  for (auto _ : state) {
    const auto begin = std::chrono::steady_clock::now();
    for (long i = 0; i < kBatch; ++i, ++tick) {
      const char* symbol = kSymbols[tick % kSymbolCount];
      const double price = 1.0 + static_cast<double>(tick % 100) * 0.0001;
      store.updateOffer(symbol, new CTblOffer("1", symbol, price + 0.0002, price, tick, 0.0001),
                        true);
      store.setLastOfferTimeA(tick);
      store.addMsg(MQ_TYPE_OFFER_CHG, strdup(symbol));
    }
    store.addMsg(MQ_TYPE_HALT, nullptr);
    ++batches;
    while (markers.load(std::memory_order_acquire) < batches) std::this_thread::yield();
    state.SetIterationTime(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count());
  }
  stop = true;
  engine.join();
  state.SetItemsProcessed(tick);
  state.counters["handled"] =
      static_cast<double>(handled.load()) / static_cast<double>(state.iterations());
  state.counters["round_trips/s"] =
      benchmark::Counter(static_cast<double>(tick), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_TickPath)->UseManualTime()->Unit(benchmark::kMillisecond);

// Replacing one of 200 open trades with a partial broker record, which the store completes.
void BM_UpdateOpenTrade200(benchmark::State& state) {
  const int kTrades = 200;
  CFxData store;
  store.setLastOfferTime(1000);
  std::vector<std::string> ids;
  for (int i = 0; i < kTrades; ++i) {
    ids.push_back(std::to_string(100000 + i));
    CTblTrade* trade = new CTblTrade();
    trade->setTradeID(ids.back().c_str());
    trade->setInstrument(kSymbols[i % kSymbolCount]);
    trade->setStop(1.1);
    trade->setOpenOrderID("O");
    store.updateOpenTrade(ids.back(), trade, true);
    trade->release();
  }
  long n = 0;
  for (auto _ : state) {
    CTblTrade* change = new CTblTrade();
    const std::string& id = ids[n % kTrades];
    change->setTradeID(id.c_str());
    change->setInstrument(kSymbols[(n % kTrades) % kSymbolCount]);
    change->setStatusKbn(2);
    change->setHigh(1.2 + static_cast<double>(n % 7) * 0.001);
    change->setLow(1.1);
    benchmark::DoNotOptimize(store.updateOpenTrade(id, change, true));
    change->release();
    ++n;
  }
  state.counters["ops/s"] = benchmark::Counter(static_cast<double>(n), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_UpdateOpenTrade200);

}  // namespace

int main(int argc, char** argv) {
  // The program's own allocator setting: the tick path's messages are made on one thread and
  // freed on another, which the setting is for.
  CAllocatorSetting::apply();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
