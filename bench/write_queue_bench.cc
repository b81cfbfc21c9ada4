// The cost of queueing one database write, with the account's journal and without, in one run.
// The writer is held inside a write of its own for the whole measurement, so only what a
// caller pays is timed: the copy, the queue and, with the journal, the byte form and the
// append to the file (no database is reached). A statement is an order row's insert; a trade
// row is a trade's whole-row write.
#include <stdlib.h>
#include <unistd.h>

#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

#include <benchmark/benchmark.h>

#include "core/records/tbl_order.h"
#include "core/records/tbl_trade.h"
#include "core/store/job_bytes.h"
#include "core/store/known_rows.h"
#include "core/store/mysql.h"
#include "core/store/trade_rows.h"
#include "core/store/write_journal.h"
#include "core/store/write_queue.h"

namespace {

// Writes per timed run: bounded, since nothing leaves the queue while it is measured.
const int64_t kWrites = 100000;

// A write that holds the writer until released.
class HoldJob : public CWriteQueue::Job {
 public:
  HoldJob(std::mutex* mutex, std::condition_variable* released, bool* free)
      : m_mutex(mutex), m_released(released), m_free(free) {}
  int run(CMysql*, CLogger*) override {
    std::unique_lock<std::mutex> hold(*m_mutex);
    m_released->wait(hold, [this] { return *m_free; });
    return CWriteQueue::WRITTEN;
  }
  std::string what() const override { return "a held write"; }
  std::string bytes() const override {
    CJobBytesWriter out(JobKind::kStatement);
    out.putText("SELECT 1");
    return out.bytes();
  }

 private:
  std::mutex* m_mutex;
  std::condition_variable* m_released;
  bool* m_free;
};

// A queue whose writer is held, with a journal in a folder of its own when asked.
class HeldQueue {
 public:
  explicit HeldQueue(bool journal) : m_queue(nullptr, &m_mysql) {
    if (journal) {
      char dir[] = "/tmp/quillmar-queue-bench.XXXXXX";
      if (mkdtemp(dir) != nullptr) m_dir = dir;
      std::unique_ptr<CWriteJournal> file(
          new CWriteJournal(CWriteJournal::pathFor(m_dir + "/", "bench")));
      std::string why;
      if (file->open(&why) == CWriteJournal::OPENED) m_queue.setJournal(std::move(file));
    }
    // Without a journal the first call waits for the held writer; that wait is not timed.
    m_queue.push(new HoldJob(&m_mutex, &m_released, &m_free));
  }
  ~HeldQueue() {
    m_queue.abandon();
    {
      std::lock_guard<std::mutex> hold(m_mutex);
      m_free = true;
    }
    m_released.notify_all();
    std::error_code ec;
    if (!m_dir.empty()) std::filesystem::remove_all(m_dir, ec);
  }
  HeldQueue(const HeldQueue&) = delete;
  HeldQueue& operator=(const HeldQueue&) = delete;

  CWriteQueue* queue() { return &m_queue; }
  bool journalled() { return m_queue.journal() != nullptr; }

 private:
  CMysql m_mysql;  // never connected: the held writer reaches no database
  std::mutex m_mutex;
  std::condition_variable m_released;
  bool m_free = false;
  std::string m_dir;
  CWriteQueue m_queue;
};

// state.range(0): 1 with the journal, 0 without.
void BM_QueueStatement(benchmark::State& state) {
  CTblOrder order;
  order.setOrderID("1234567");
  order.setAccountID("paper-account");
  order.setInstrument("EUR/USD");
  order.setBS("B");
  order.setAmount(1000);
  const std::string sql = order.getInsSql();
  for (auto _ : state) {
    state.PauseTiming();
    {
      HeldQueue held(state.range(0) == 1);
      if (state.range(0) == 1 && !held.journalled()) state.SkipWithError("no journal");
      state.ResumeTiming();
      for (int64_t i = 0; i < kWrites; ++i) held.queue()->addStatement(sql);
      state.PauseTiming();
    }
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kWrites);
}
BENCHMARK(BM_QueueStatement)->Arg(0)->Arg(1)->Iterations(5)->Unit(benchmark::kMillisecond);

void BM_QueueTradeRow(benchmark::State& state) {
  CTblTrade trade;
  trade.setTradeID("7654321");
  trade.setAccountID("paper-account");
  trade.setInstrument("EUR/USD");
  trade.setBS("B");
  trade.setAmount(1000);
  trade.setOpen(1.1002);
  trade.setOpenTime(1709615229);
  trade.setOpenOrderID("1234567");
  for (auto _ : state) {
    state.PauseTiming();
    {
      CKnownRows known;  // outlives the queue, whose writes note their ends in it
      HeldQueue held(state.range(0) == 1);
      if (state.range(0) == 1 && !held.journalled()) state.SkipWithError("no journal");
      CTradeRows rows(held.queue(), &known);
      state.ResumeTiming();
      for (int64_t i = 0; i < kWrites; ++i) rows.insertRow(trade);
      state.PauseTiming();
    }
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kWrites);
}
BENCHMARK(BM_QueueTradeRow)->Arg(0)->Arg(1)->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
