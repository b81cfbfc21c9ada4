// Calculations on two threads at once give what they give one after the other: the library's
// state is process-wide, and every calculation sets what it reads under the library lock.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/records/tbl_ta_data.h"
#include "core/tse/ta/ta_impl.h"
#include "core/tse/ta/tests/ta_test_support.h"

namespace {

// One definition's real1 and integer outputs, one entry per bar.
struct Result {
  int rc = -1;
  std::vector<double> real1;
  std::vector<double> integer;
};

Result calculate(Bars& bars, CTag* def) {
  CTaImpl impl(nullptr, def);
  Result result;
  result.rc = impl.calTaData(bars.list(), "Ask");
  impl.getTaData("real1", result.real1);
  impl.getTaData("integer", result.integer);
  return result;
}

TEST(TaImplConcurrency, TwoThreadsGetTheirSequentialResults) {
  CTa::loadTaKbnInfo();
  Bars bars(200);
  // Candlesticks read settings that a shut-down on the other thread would wipe.
  std::unique_ptr<CTag> engulfing = makeDefinition("cdl", {{"name", "CDLENGULFING"}});
  std::unique_ptr<CTag> doji = makeDefinition("cdl", {{"name", "CDLDOJI"}});
  std::unique_ptr<CTag> adx = makeDefinition("ADX", {{"timeperiod", "9"}});
  std::unique_ptr<CTag> rsi = makeDefinition("RSI", {{"timeperiod", "14"}});
  const std::vector<CTag*> first = {engulfing.get(), adx.get()};
  const std::vector<CTag*> second = {doji.get(), rsi.get()};

  std::vector<Result> expectFirst, expectSecond;
  for (CTag* def : first) expectFirst.push_back(calculate(bars, def));
  for (CTag* def : second) expectSecond.push_back(calculate(bars, def));
  for (const Result& r : expectFirst) ASSERT_EQ(0, r.rc);
  for (const Result& r : expectSecond) ASSERT_EQ(0, r.rc);

  constexpr int kRounds = 150;
  std::atomic<int> ready{0};
  std::atomic<int> mismatches{0};
  auto worker = [&](const std::vector<CTag*>& defs, const std::vector<Result>& expected) {
    ready.fetch_add(1);
    while (ready.load() < 2) {
    }
    for (int round = 0; round < kRounds; ++round) {
      for (size_t i = 0; i < defs.size(); ++i) {
        Result got = calculate(bars, defs[i]);
        if (got.rc != 0 || got.real1 != expected[i].real1 || got.integer != expected[i].integer) {
          mismatches.fetch_add(1);
        }
      }
    }
  };
  std::thread a(worker, std::cref(first), std::cref(expectFirst));
  std::thread b(worker, std::cref(second), std::cref(expectSecond));
  a.join();
  b.join();
  EXPECT_EQ(0, mismatches.load());
}

}  // namespace
