// Stops a script that runs too long. One thread per runner looks at the clock once a tick and,
// when the armed call is past its time, terminates the isolate's execution, and terminates it
// again every few milliseconds until disarmed, so that script code run later in the same armed
// stretch (a failure report's conversions, queued tasks) ends too. Arming only stores the
// deadline, with no wake-up per call; arming, disarming and the check before terminating share
// one mutex, so a termination never lands on a later call. Native sections (a global waiting on
// the engine or the database) stop the clock while they last. An interrupt (the program's stop)
// ends the armed call at the next tick, clock or not.
#ifndef QUILLMAR_CORE_JS_V8_WATCHDOG_H_
#define QUILLMAR_CORE_JS_V8_WATCHDOG_H_

#include <v8.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

class CV8Watchdog {
 public:
  // How often the thread looks at the clock: a script is stopped within its time-out plus one
  // tick.
  static constexpr std::chrono::milliseconds kTick{50};

  // Starts the watching thread.
  CV8Watchdog();
  // Stops and joins the thread.
  ~CV8Watchdog();

  CV8Watchdog(const CV8Watchdog&) = delete;
  CV8Watchdog& operator=(const CV8Watchdog&) = delete;

  // Watches one call into the isolate; seconds 0 or less runs no clock (interrupt still ends
  // the call).
  void arm(v8::Isolate* isolate, long seconds);
  // Stops the clock; true when the call was terminated since arm.
  bool disarm();
  // From any thread: terminates the armed call within a tick, whatever its clock says, and
  // every call armed after it.
  void interrupt();
  // True once interrupt was called.
  bool isInterrupted() const { return m_bInterrupted.load(); }

  // Pause and resume the clock of the armed watchdog of this thread's calls, if any.
  static void pauseActive();
  static void resumeActive();
  // True when the armed watchdog, if any, has stopped the call: native loops over a script's
  // data end early, since the isolate sees the termination only when script code runs.
  static bool activeFired();

 private:
  void run();
  void pause();
  void resume();

  typedef std::chrono::steady_clock Clock;

  // m_mutex guards everything below it; m_wake wakes the thread only to end it.
  std::mutex m_mutex;
  std::condition_variable m_wake;
  v8::Isolate* m_pIsolate;
  bool m_bArmed;
  bool m_bTimed;  // the armed call has a deadline
  bool m_bPaused;
  std::atomic<bool> m_bFired;  // also read without the mutex by activeFired
  std::atomic<bool> m_bInterrupted;  // written under the mutex, read without it too
  bool m_bStop;
  Clock::time_point m_deadline;
  Clock::duration m_remaining;  // left on the clock while paused

  std::thread m_thread;

  // The armed watchdog; used only by the thread that runs scripts.
  static CV8Watchdog* s_pActive;
};

#endif  // QUILLMAR_CORE_JS_V8_WATCHDOG_H_
