// Tests of CCriticalSection and CThread: start, join, finished event, destruction and
// cancellation, alone and with several threads at once.
#include "common/thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

#include "common/critical_section.h"
#include "test_support.h"

namespace {

using namespace vwin;
using Clock = std::chrono::steady_clock;

// Counts its runs; optionally waits for a gate event before returning.
struct Job {
  // Atomic because the body increments it on the worker while the test reads it; tests expect
  // exactly 1 after a run, and some spin on it to learn the body has started.
  std::atomic<int> runs{0};
  // When set, the body blocks on this event until the test sets it, which keeps the thread in the
  // running state while the test checks it.
  HANDLE gate = nullptr;
  unsigned long sleepMs = 0;
  bool throwIt = false;
  // Set only when thread is non-null; records what isCurrentThread answered from inside the body.
  std::atomic<bool> sawItself{false};
  // Must be assigned before _start, since the body reads it right after counting its run.
  CThread* thread = nullptr;

  // Steps run in a fixed order: count, identity check, gate, sleep, throw; counting first lets a
  // test learn the body started before it blocks or sleeps.
  static void* body(void* arg) {
    Job* j = static_cast<Job*>(arg);
    j->runs.fetch_add(1);
    if (j->thread != nullptr) j->sawItself = j->thread->isCurrentThread();
    if (j->gate != nullptr) WaitForSingleObject(j->gate, INFINITE);
    if (j->sleepMs > 0) Sleep(j->sleepMs);
    if (j->throwIt) throw std::runtime_error("escaped");
    return nullptr;
  }
};

TEST(CriticalSection, RecursiveAndPlain) {
  CCriticalSection recursive(true);
  recursive.lock();
  EXPECT_TRUE(recursive.tryLock());
  std::thread other([&] { EXPECT_FALSE(recursive.tryLock()); });
  other.join();
  // Two unlocks match the lock and the nested tryLock; only after both may another thread take the
  // section.
  recursive.unlock();
  recursive.unlock();
  std::thread free([&] {
    EXPECT_TRUE(recursive.tryLock());
    recursive.unlock();
  });
  free.join();

  CCriticalSection plain(false);
  plain.lock();
  // Unlike the recursive section, the owner's own tryLock fails here.
  EXPECT_FALSE(plain.tryLock());
  plain.unlock();
  EXPECT_TRUE(plain.tryLock());
  plain.unlock();
}

TEST(Thread, RunsTheStartFunctionAndSignalsWhenDone) {
  Job job;
  CThread t(ThreadFunAttr{&Job::body, &job});
  job.thread = &t;
  EXPECT_FALSE(t.isRunning());
  ASSERT_EQ(0, t._start());
  // The finished event is auto-reset, so this wait consumes it; join then reaps the thread.
  EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(t.m_hFinishEvent, 10000));
  EXPECT_TRUE(t.join());
  EXPECT_EQ(1, job.runs.load());
  EXPECT_FALSE(t.isRunning());
  EXPECT_TRUE(job.sawItself.load());
  // False on the test thread, and also because join cleared the created flag that isCurrentThread
  // checks.
  EXPECT_FALSE(t.isCurrentThread());
}

TEST(Thread, JoinWithoutStartReturnsAtOnce) {
  CThread t;
  // Returns true at once because no thread was ever created.
  EXPECT_TRUE(t.join());
  EXPECT_FALSE(t.isRunning());
}

TEST(Thread, StartTwiceStartsOneThread) {
  HANDLE gate = CreateEvent(nullptr, 1, 0, nullptr);
  Job job;
  job.gate = gate;
  CThread t(ThreadFunAttr{&Job::body, &job});
  EXPECT_EQ(0, t._start());
  // The second call sees the running flag and returns 0 without creating another thread, which
  // runs staying 1 confirms.
  EXPECT_EQ(0, t._start());
  EXPECT_TRUE(t.isRunning());
  SetEvent(gate);
  EXPECT_TRUE(t.join());
  EXPECT_EQ(1, job.runs.load());
  CloseHandle(gate);
}

TEST(Thread, JoinIgnoresItsTimeOut) {
  Job job;
  job.sleepMs = 400;
  CThread t(ThreadFunAttr{&Job::body, &job});
  const Clock::time_point start = Clock::now();
  ASSERT_EQ(0, t._start());
  // The 50 ms limit is ignored, so join waits out the whole 400 ms sleep; the clock starts before
  // _start, so elapsed cannot be under 400.
  EXPECT_TRUE(t.join(50));
  EXPECT_GE(msSince(start), 400);
}

TEST(Thread, AnExceptionDoesNotLeaveTheThread) {
  Job job;
  job.throwIt = true;
  CThread t(ThreadFunAttr{&Job::body, &job});
  ASSERT_EQ(0, t._start());
  // threadBody swallows the typed exception, so the thread still clears its running flag and sets
  // its finished event.
  EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(t.m_hFinishEvent, 10000));
  EXPECT_TRUE(t.join());
  EXPECT_FALSE(t.isRunning());
}

class Worker : public CThread {
 public:
  // threadBody calls run with the thread object itself as argument, after the start function,
  // which is absent here.
  int run(void* self) override {
    argWasSelf = self == this;
    return 0;
  }
  std::atomic<bool> argWasSelf{false};
};

TEST(Thread, RunHookGetsTheThreadObject) {
  Worker w;
  ASSERT_EQ(0, w._start());
  EXPECT_TRUE(w.join());
  EXPECT_TRUE(w.argWasSelf.load());
}

TEST(ThreadConcurrency, TerminateCancelsASleepingThread) {
#if defined(__SANITIZE_ADDRESS__)
  // AddressSanitizer reports its own stack bookkeeping as an overflow while a cancelled
  // thread unwinds; the ThreadSanitizer and plain builds run this test.
  GTEST_SKIP() << "thread cancellation is not supported under AddressSanitizer";
#endif
  Job job;
  job.sleepMs = 60000;
  CThread t(ThreadFunAttr{&Job::body, &job});
  ASSERT_EQ(0, t._start());
  while (job.runs.load() == 0) Sleep(1);
  // Waiting above until runs is non-zero means the body is inside its 60 s Sleep when cancellation
  // is asked.
  const Clock::time_point start = Clock::now();
  // terminate clears the running flag itself, since the cancelled body never reaches the step that
  // would.
  EXPECT_EQ(0, t.terminate());
  EXPECT_TRUE(t.join());
  // Far below the 60 s sleep, showing cancellation cut the sleep short.
  EXPECT_LT(msSince(start), 10000);
  EXPECT_FALSE(t.isRunning());
  // A cancelled thread ends without signalling its finished event.
  EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(t.m_hFinishEvent, 0));
}

// --- Several threads at once ---

TEST(ThreadConcurrency, RecursiveLockKeepsCountersExact) {
  // Each iteration takes the section twice on the same thread, so it is made recursive.
  CCriticalSection cs(true);
  long counter = 0;
  std::vector<std::thread> ts;
  for (int i = 0; i < 4; ++i) {
    ts.emplace_back([&] {
      for (int k = 0; k < 20000; ++k) {
        CSectionLock outer(cs);
        CSectionLock inner(cs);
        ++counter;
      }
    });
  }
  for (auto& t : ts) t.join();
  // Four threads times 20000 increments; counter is a plain long, so exactness rests on the lock
  // alone.
  EXPECT_EQ(80000, counter);
}

// The shutdown pattern: wait for all finished events of five threads at once.
TEST(ThreadConcurrency, WaitForAllFinishedEvents) {
  const int n = 5;
  Job jobs[n];
  std::vector<CThread*> threads;
  std::vector<HANDLE> finished;
  for (int i = 0; i < n; ++i) {
    // Sleeps of 100, 80, 60, 40 and 20 ms, so the threads finish in the reverse of their start
    // order.
    jobs[i].sleepMs = 20 * (n - i);
    threads.push_back(new CThread(ThreadFunAttr{&Job::body, &jobs[i]}));
    finished.push_back(threads.back()->m_hFinishEvent);
    ASSERT_EQ(0, threads.back()->_start());
  }
  // With waitAll set the handles are waited in turn, and the result is WAIT_OBJECT_0 only once all
  // five events have been seen; being auto-reset, they are consumed here.
  EXPECT_EQ(WAIT_OBJECT_0, WaitForMultipleObjects(n, finished.data(), 1, 20000));
  for (int i = 0; i < n; ++i) {
    EXPECT_EQ(1, jobs[i].runs.load());
    EXPECT_FALSE(threads[i]->isRunning());
    // Deleting an unjoined thread makes the destructor join it.
    delete threads[i];
  }
}

// Destroying the object right after its thread reports "not running" must wait for the
// thread's last steps (it still signals the finished event), never free the event under it.
TEST(ThreadConcurrency, DestroyRightAfterFinishIsSafe) {
  // Two hundred rounds give many chances to delete inside the short gap between clearing the
  // running flag and setting the finished event.
  for (int round = 0; round < 200; ++round) {
    Job job;
    CThread* t = new CThread(ThreadFunAttr{&Job::body, &job});
    ASSERT_EQ(0, t->_start());
    while (t->isRunning()) std::this_thread::yield();
    delete t;
    EXPECT_EQ(1, job.runs.load());
  }
}

TEST(ThreadConcurrency, DestructorJoinsAnUnjoinedThread) {
  Job job;
  job.sleepMs = 100;
  {
    CThread t(ThreadFunAttr{&Job::body, &job});
    ASSERT_EQ(0, t._start());
  }
  // The destructor at the end of the scope joined the 100 ms body before this check.
  EXPECT_EQ(1, job.runs.load());
}

TEST(ThreadConcurrency, ConcurrentJoinsAllReturn) {
  HANDLE gate = CreateEvent(nullptr, 1, 0, nullptr);
  Job job;
  job.gate = gate;
  CThread t(ThreadFunAttr{&Job::body, &job});
  ASSERT_EQ(0, t._start());
  std::atomic<int> joined{0};
  std::vector<std::thread> joiners;
  for (int i = 0; i < 3; ++i) {
    joiners.emplace_back([&] {
      // Only the first joiner waits in pthread_join; the others find the joining flag set and
      // return true at once, so all three count.
      if (t.join()) joined.fetch_add(1);
    });
  }
  // Gives the joiners time to enter join while the body is still blocked on the gate.
  Sleep(50);
  SetEvent(gate);
  for (auto& j : joiners) j.join();
  EXPECT_EQ(3, joined.load());
  // The thread is already reaped, so this join returns true without waiting.
  EXPECT_TRUE(t.join());
  CloseHandle(gate);
}

}  // namespace
