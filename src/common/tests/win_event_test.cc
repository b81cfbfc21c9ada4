// Tests of the Windows-style events: states, waits for one, any and all handles, time-outs
// on the monotonic clock, and several threads waiting and signalling at once.
#include "common/win_event.h"

#include <gtest/gtest.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

#include "test_support.h"

namespace {

using namespace vwin;
using Clock = std::chrono::steady_clock;

// Events closed at the end of a test.
class Events {
 public:
  // Turns the flags into CreateEvent's int arguments and keeps the handle so the destructor closes
  // it.
  HANDLE add(bool manual, bool initial) {
    HANDLE h = CreateEvent(nullptr, manual ? 1 : 0, initial ? 1 : 0, nullptr);
    m_handles.push_back(h);
    return h;
  }
  ~Events() {
    // Each close drops the event's reference count from 1 to 0, which deletes it.
    for (HANDLE h : m_handles) CloseHandle(h);
  }

 private:
  std::vector<HANDLE> m_handles;
};

TEST(WinEvent, AutoAndManualResetStates) {
  Events ev;
  HANDLE autoEv = ev.add(false, false);
  // A zero time-out makes the wait a plain check: an unset event reports WAIT_TIMEOUT at once.
  EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(autoEv, 0));
  EXPECT_EQ(1, SetEvent(autoEv));
  EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(autoEv, 0));
  EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(autoEv, 0)) << "the wait clears an auto-reset event";

  HANDLE manual = ev.add(true, true);
  // A manual-reset event stays set however many waits succeed on it.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(manual, 0));
  EXPECT_EQ(1, ResetEvent(manual));
  EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(manual, 0));

  // A pulse leaves the event set.
  EXPECT_EQ(1, PulseEvent(manual));
  // PulseEvent only signals, so both waits on the manual event succeed.
  EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(manual, 0));
  EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(manual, 0));
  EXPECT_EQ(1, PulseEvent(autoEv));
  // The auto-reset event is also left set by its pulse, and this wait clears it.
  EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(autoEv, 0));
}

TEST(WinEvent, NullAndUnknownHandles) {
  // A null handle is refused with 0 by CloseHandle and by the event calls, since the cast to an
  // event yields null.
  EXPECT_EQ(0, CloseHandle(nullptr));
  // OpenEvent never looks a name up; it always returns null.
  EXPECT_EQ(nullptr, OpenEvent(0, 0, L"any"));
  EXPECT_EQ(0, SetEvent(nullptr));
  EXPECT_EQ(0, ResetEvent(nullptr));
  EXPECT_EQ(0, PulseEvent(nullptr));

  CBaseHandle plain;
  testing::internal::CaptureStdout();
  // A plain base handle's close reports false, so CloseHandle prints the message yet still returns
  // 1; plain is a stack object and is not deleted.
  EXPECT_EQ(1, CloseHandle(&plain));
  EXPECT_EQ("Closing unknown HANDLE type\n", testing::internal::GetCapturedStdout());
  // The base wait always fails, which reads as a time-out.
  EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(&plain, 0));
}

TEST(WinEvent, TimedWaitLastsItsTimeOnTheMonotonicClock) {
  Events ev;
  HANDLE h = ev.add(false, false);
  const Clock::time_point start = Clock::now();
  EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(h, 120));
  const long elapsed = msSince(start);
  // The lower bound is the full time-out; the upper bound only catches a wait that runs far past
  // it.
  EXPECT_GE(elapsed, 120);
  EXPECT_LT(elapsed, 3000);

  // Only the low 32 bits of a time-out count: 2^32 ms is a time-out of 0.
  const Clock::time_point again = Clock::now();
  // WaitForSingleObject narrows the value to unsigned int, leaving 0; the deadline is then now and
  // the timed wait ends at once.
  EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(h, 1UL << 32));
  EXPECT_LT(msSince(again), 1000);
}

TEST(WinEvent, TickCountAndSleepUseTheMonotonicClock) {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  // Milliseconds of the monotonic clock, read before GetTickCount so it cannot be the larger value
  // if both read the same clock.
  const int64_t mono = static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
  const int64_t tick = static_cast<int64_t>(GetTickCount());
  EXPECT_LE(mono, tick);
  // A gap under one second means both read the same clock.
  EXPECT_LT(tick - mono, 1000);

  const uint64_t before = GetTickCount();
  Sleep(60);
  // Sleep resumes after interruptions, so at least 60 ms pass.
  EXPECT_GE(GetTickCount() - before, 60u);
}

TEST(WinEvent, WaitForAnyPicksTheFirstSetHandle) {
  struct Case {
    bool manualA, setA, setB;
    unsigned long expected;
    bool aStillSet, bStillSet;
  };
  // Case 1: both set, a wins by array order and, being auto-reset, is cleared while b stays set.
  // Case 2: manual a wins and stays set. Case 3: only b is set and is consumed. Case 4: nothing
  // set, the 100 ms wait times out.
  const Case cases[] = {
      {false, true, true, 0, false, true},   // array order wins, auto-reset a consumed
      {true, true, true, 0, true, true},     // a manual-reset a stays set
      {false, false, true, 1, false, false}, // only b
      {false, false, false, WAIT_TIMEOUT, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "manualA=" << c.manualA << " setA=" << c.setA
                                    << " setB=" << c.setB);
    Events ev;
    // b is always auto-reset; a fresh Events per case keeps the cases apart.
    HANDLE hs[2] = {ev.add(c.manualA, c.setA), ev.add(false, c.setB)};
    EXPECT_EQ(c.expected, WaitForMultipleObjects(2, hs, 0, 100));
    // These checks also consume auto-reset events, which does not matter as the handles are
    // dropped after each case.
    EXPECT_EQ(c.aStillSet, WaitForSingleObject(hs[0], 0) == WAIT_OBJECT_0);
    EXPECT_EQ(c.bStillSet, WaitForSingleObject(hs[1], 0) == WAIT_OBJECT_0);
  }
}

TEST(WinEvent, WaitForAnyRefusesBadCounts) {
  Events ev;
  std::vector<HANDLE> hs;
  // One more manual-reset, already set event than the limit allows.
  for (unsigned long i = 0; i <= MAXIMUM_WAIT_HANDLES; ++i) hs.push_back(ev.add(true, true));
  EXPECT_EQ(WAIT_FAILED, WaitForMultipleObjects(0, hs.data(), 0, 0));
  // The any-wait refuses zero and over-limit counts before looking at any handle.
  EXPECT_EQ(WAIT_FAILED, WaitForMultipleObjects(MAXIMUM_WAIT_HANDLES + 1, hs.data(), 0, 0));
  // At the limit, the first handle is set and, being manual-reset, stays so.
  EXPECT_EQ(WAIT_OBJECT_0, WaitForMultipleObjects(MAXIMUM_WAIT_HANDLES, hs.data(), 0, 0));
}

TEST(WinEvent, WaitForAll) {
  Events ev;
  // The all-wait has no count check: with zero handles its loop never runs, so it succeeds even
  // with a null array and no time-out.
  EXPECT_EQ(WAIT_OBJECT_0, WaitForMultipleObjects(0, nullptr, 1, INFINITE));

  HANDLE set[3] = {ev.add(false, true), ev.add(true, true), ev.add(false, true)};
  EXPECT_EQ(WAIT_OBJECT_0, WaitForMultipleObjects(3, set, 1, 0));
  // Handles are waited in turn, so the auto-reset first handle is cleared and the manual second
  // one stays set.
  EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(set[0], 0));
  EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(set[1], 0));

  // One time budget for all handles, not one per handle: 32 budgets would be 9.6 s, ten times
  // the bound, which is ten times the wait's own time.
  HANDLE unset[32];
  for (HANDLE& h : unset) h = ev.add(false, false);
  const Clock::time_point start = Clock::now();
  // The first unset handle uses up the whole 300 ms; the next then finds no time left, or 0 ms,
  // and fails at once.
  EXPECT_EQ(WAIT_TIMEOUT, WaitForMultipleObjects(32, unset, 1, 300));
  const long elapsed = msSince(start);
  EXPECT_GE(elapsed, 300);
  EXPECT_LT(elapsed, 3000);
}

TEST(WinEvent, SignalReachesSubscribers) {
  CEventHandle source(false, false, nullptr);
  CEventHandle listener(true, false, L"listener");
  source.subscribe(&listener);
  // One unSubscribe below is enough to stop the cascade, so this second subscribe adds nothing.
  source.subscribe(&listener);
  source.signal();
  // The listener is manual-reset, so it stays set until the explicit reset.
  EXPECT_TRUE(listener.wait(0));
  listener.reset();
  source.unSubscribe(&listener);
  source.signal();
  EXPECT_FALSE(listener.wait(0));
  // The source was signalled twice but holds a single flag: the first wait clears it and the
  // second finds nothing.
  EXPECT_TRUE(source.wait(0));
  EXPECT_FALSE(source.wait(0));
}

// --- Several threads at once ---

TEST(WinEventConcurrency, OneSetReleasesEveryWaiterOfAnAutoResetEvent) {
  Events ev;
  HANDLE h = ev.add(false, false);
  std::atomic<int> ready{0};
  std::vector<std::future<unsigned long>> waiters;
  for (int i = 0; i < 3; ++i) {
    waiters.push_back(std::async(std::launch::async, [&] {
      ready.fetch_add(1);
      // ready counts threads that reached this call, not ones already blocked in it; hence the
      // sleep below.
      return WaitForSingleObject(h, INFINITE);
    }));
  }
  while (ready.load() < 3) Sleep(1);
  Sleep(200);  // let all three block in the wait
  // One set releases all three: each waiter compares against the signal count it saw on entry, so
  // the first waiter clearing the auto-reset flag does not hide the signal from the others.
  SetEvent(h);
  for (auto& w : waiters) {
    if (w.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
      ADD_FAILURE() << "a waiter was not released";
      // Extra sets free any stuck waiter so that get below does not hang.
      for (int i = 0; i < 3; ++i) SetEvent(h);
    }
    EXPECT_EQ(WAIT_OBJECT_0, w.get());
  }
  // After the waiters return, the auto-reset flag is clear.
  EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(h, 0));
}

TEST(WinEventConcurrency, WaitForAnyWakesOnTheSignalledHandle) {
  Events ev;
  HANDLE exitEv = ev.add(true, false);
  HANDLE wake = ev.add(false, false);
  HANDLE hs[2] = {exitEv, wake};
  std::thread setter([&] {
    Sleep(50);
    SetEvent(wake);
  });
  // Only wake is set, so the any-wait returns index 1 and consumes it.
  EXPECT_EQ(1u, WaitForMultipleObjects(2, hs, 0, INFINITE));
  setter.join();
  EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(wake, 0));

  SetEvent(wake);
  SetEvent(exitEv);
  // With both set, the earlier handle in the array wins.
  EXPECT_EQ(0u, WaitForMultipleObjects(2, hs, 0, INFINITE));
}

TEST(WinEventConcurrency, WaitForAllReturnsOnlyAfterEveryHandleIsSet) {
  Events ev;
  HANDLE hs[3] = {ev.add(false, false), ev.add(true, false), ev.add(false, false)};
  std::atomic<int> setCount{0};
  std::thread setter([&] {
    // Sets hs[2], hs[1], hs[0] 30 ms apart; the all-wait blocks on hs[0] first, so it can return
    // only after the last set.
    for (int i = 2; i >= 0; --i) {
      Sleep(30);
      // Counted before the set, so the count is already 3 when the wait returns.
      setCount.fetch_add(1);
      SetEvent(hs[i]);
    }
  });
  // hs[2] and hs[1] stay set until the all-wait reaches them, auto-reset or not.
  EXPECT_EQ(WAIT_OBJECT_0, WaitForMultipleObjects(3, hs, 1, INFINITE));
  EXPECT_EQ(3, setCount.load());
  setter.join();
}

// Two threads hand a token back and forth a thousand times through auto-reset events; a lost
// wake-up would stall the exchange and the time-outs would show it.
TEST(WinEventConcurrency, PingPongLosesNoSignal) {
  Events ev;
  HANDLE exitEv = ev.add(true, false);
  HANDLE ping = ev.add(false, false);
  HANDLE pong = ev.add(false, false);
  const int rounds = 1000;
  std::atomic<int> timeouts{0};
  std::thread partner([&] {
    HANDLE hs[2] = {exitEv, ping};
    for (;;) {
      const unsigned long r = WaitForMultipleObjects(2, hs, 0, 60000);
      // Index 0 is the exit event and index 1 is ping; any other result is a time-out.
      if (r == 0) return;
      if (r == 1) {
        SetEvent(pong);
      } else {
        timeouts.fetch_add(1);
      }
    }
  });
  for (int i = 0; i < rounds; ++i) {
    SetEvent(ping);
    // Sixty seconds per round is far beyond a normal exchange, so only a lost signal reaches it.
    if (WaitForSingleObject(pong, 60000) != WAIT_OBJECT_0) {
      ADD_FAILURE() << "round " << i << " stalled";
      break;
    }
  }
  // Exit is manual-reset, so the partner sees it on its next wait.
  SetEvent(exitEv);
  partner.join();
  EXPECT_EQ(0, timeouts.load());
}

// Many threads wait for an exit event or their own wake-up event; each round wakes every
// thread once, and a lost wake-up would leave the round unfinished. All end on exit.
TEST(WinEventConcurrency, ManyWaitersWakeEveryRoundAndEndOnExit) {
  Events ev;
  HANDLE exitEv = ev.add(true, false);
  const int n = 8;
  const int rounds = 200;
  std::vector<HANDLE> wakes;
  for (int i = 0; i < n; ++i) wakes.push_back(ev.add(false, false));
  std::atomic<int> wakeUps{0};
  std::vector<std::future<unsigned long>> workers;
  for (int i = 0; i < n; ++i) {
    // i is captured by value so each worker keeps its own wake event.
    workers.push_back(std::async(std::launch::async, [&, i] {
      HANDLE hs[2] = {exitEv, wakes[i]};
      for (;;) {
        const unsigned long r = WaitForMultipleObjects(2, hs, 0, INFINITE);
        // Returns on exit (0) or on any other result, which the final check then sees.
        if (r != 1) return r;
        wakeUps.fetch_add(1);
      }
    }));
  }
  for (int round = 1; round <= rounds; ++round) {
    // Each worker's wake event is auto-reset and set once per round, so after round r the total
    // must be r times n.
    for (int i = 0; i < n; ++i) SetEvent(wakes[i]);
    const Clock::time_point start = Clock::now();
    while (wakeUps.load() < round * n && msSince(start) < 60000) std::this_thread::yield();
    ASSERT_EQ(round * n, wakeUps.load()) << "round " << round;
  }
  SetEvent(exitEv);
  for (auto& w : workers) {
    ASSERT_EQ(std::future_status::ready, w.wait_for(std::chrono::seconds(20)));
    // Every worker should have left through the exit event.
    EXPECT_EQ(0u, w.get());
  }
}

}  // namespace
