// The store's two-sided message queue: order across the hand-off from posters to takers,
// merge keys, emptying it whole, and posting and taking from several threads at once.
#include "core/store/msg_queue.h"

#include <stdint.h>

#include <atomic>
#include <deque>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace {

CMsgQueue::Element mark(intptr_t n) {
  return CMsgQueue::Element{MQ_TYPE_TRADE_TICK, reinterpret_cast<void*>(n)};
}

intptr_t markOf(const CMsgQueue::Element& element) {
  return reinterpret_cast<intptr_t>(element.data);
}

// Runs "+N" (post mark N), "-N" (take, expecting mark N) and "-" (take, expecting none).
void run(CMsgQueue& queue, const std::vector<std::string>& steps) {
  for (const std::string& step : steps) {
    SCOPED_TRACE(step);
    if (step[0] == '+') {
      queue.push(mark(std::stol(step.substr(1))));
      continue;
    }
    CMsgQueue::Element element = mark(-7);
    if (step.size() == 1) {
      EXPECT_FALSE(queue.pop(&element));
      EXPECT_EQ(-7, markOf(element));  // untouched
    } else {
      ASSERT_TRUE(queue.pop(&element));
      EXPECT_EQ(std::stol(step.substr(1)), markOf(element));
    }
  }
}

}  // namespace

TEST(MsgQueue, TakesInPostingOrderAcrossTheHandOff) {
  const std::vector<std::vector<std::string>> cases = {
      {"-"},
      {"+1", "-1", "-"},
      // Posted while the taker still works through an earlier backlog: comes after it.
      {"+1", "+2", "-1", "+3", "-2", "+4", "-3", "-4", "-"},
      {"+1", "+2", "+3", "-1", "-2", "+4", "+5", "-3", "-4", "-5", "-", "+6", "-6", "-"},
  };
  for (const auto& steps : cases) {
    CMsgQueue queue;
    run(queue, steps);
  }
}

TEST(MsgQueue, PopAllReturnsBothSidesOldestFirstAndEmptiesTheQueue) {
  CMsgQueue queue;
  run(queue, {"+1", "+2", "+3", "-1", "+4", "+5"});  // 2 and 3 taken over, 4 and 5 posted
  std::deque<CMsgQueue::Element> all = queue.popAll();
  std::vector<intptr_t> marks;
  for (const CMsgQueue::Element& element : all) marks.push_back(markOf(element));
  EXPECT_EQ((std::vector<intptr_t>{2, 3, 4, 5}), marks);
  EXPECT_TRUE(queue.popAll().empty());
  run(queue, {"-", "+6", "-6", "-"});
}

// Keys are remembered across hand-offs, and forgotten all at once when many have been seen:
// either way a key whose element was handed over queues again, and one still posted does not.
TEST(MsgQueue, AMergeKeyQueuesAgainOnceItsElementWasHandedOver) {
  for (const int keys : {3, 300}) {
    SCOPED_TRACE(keys);
    CMsgQueue queue;
    for (int round = 0; round < 3; ++round) {
      for (int k = 0; k < keys; ++k) {
        EXPECT_TRUE(queue.pushMerged(mark(k), "k" + std::to_string(k)));
        EXPECT_FALSE(queue.pushMerged(mark(-1), "k" + std::to_string(k)));
      }
      queue.push(mark(keys));  // never merged
      std::vector<std::string> steps;
      for (int k = 0; k <= keys; ++k) steps.push_back("-" + std::to_string(k));
      steps.push_back("-");
      run(queue, steps);
    }
  }
}

TEST(MsgQueueConcurrency, EveryElementIsTakenOnceAndEachPostersOrderHolds) {
  CMsgQueue queue;
  const int kPosters = 3;
  const int kTakers = 2;
  const intptr_t kPerPoster = 3000;
  std::vector<std::vector<intptr_t>> taken(kTakers);
  std::vector<std::thread> threads;
  for (int p = 0; p < kPosters; ++p) {
    threads.emplace_back([&queue, p] {
      for (intptr_t i = 0; i < kPerPoster; ++i) queue.push(mark(p * kPerPoster + i));
    });
  }
  std::atomic<intptr_t> count(0);
  for (int t = 0; t < kTakers; ++t) {
    threads.emplace_back([&queue, &taken, &count, t] {
      CMsgQueue::Element element;
      while (count.load() < kPosters * kPerPoster) {
        if (queue.pop(&element)) {
          taken[t].push_back(markOf(element));
          count.fetch_add(1);
        } else {
          std::this_thread::yield();
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();

  std::vector<int> seen(kPosters * kPerPoster, 0);
  for (const std::vector<intptr_t>& marks : taken) {
    // Takes are serialised, so what one taker got is in queue order: each poster's marks rise.
    std::vector<intptr_t> last(kPosters, -1);
    for (intptr_t m : marks) {
      ++seen[m];
      EXPECT_LT(last[m / kPerPoster], m);
      last[m / kPerPoster] = m;
    }
  }
  for (intptr_t m = 0; m < kPosters * kPerPoster; ++m) ASSERT_EQ(1, seen[m]) << m;
  EXPECT_TRUE(queue.popAll().empty());
}
