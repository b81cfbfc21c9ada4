// Script time limit.
#include "core/js/v8_watchdog.h"

CV8Watchdog* CV8Watchdog::s_pActive = nullptr;

namespace {

// How soon script code that runs after a termination, while still armed, is terminated again.
constexpr std::chrono::milliseconds kRefire(20);

}  // namespace

CV8Watchdog::CV8Watchdog()
    : m_pIsolate(nullptr),
      m_bArmed(false),
      m_bTimed(false),
      m_bPaused(false),
      m_bFired(false),
      m_bInterrupted(false),
      m_bStop(false),
      m_remaining(Clock::duration::zero()) {
  m_thread = std::thread([this] { run(); });
}

CV8Watchdog::~CV8Watchdog() {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_bStop = true;
  }
  m_wake.notify_all();
  m_thread.join();
  if (s_pActive == this) s_pActive = nullptr;
}

void CV8Watchdog::arm(v8::Isolate* isolate, long seconds) {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_bFired = false;
    m_bPaused = false;
    m_bArmed = true;
    m_bTimed = seconds > 0;
    m_pIsolate = isolate;
    if (m_bTimed) m_deadline = Clock::now() + std::chrono::seconds(seconds);
  }
  // No wake-up: the thread finds the deadline on its next tick.
  s_pActive = this;
}

bool CV8Watchdog::disarm() {
  if (s_pActive == this) s_pActive = nullptr;
  std::lock_guard<std::mutex> lock(m_mutex);
  m_bArmed = false;
  const bool fired = m_bFired;
  m_bFired = false;
  return fired;
}

void CV8Watchdog::interrupt() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_bInterrupted = true;
}

void CV8Watchdog::pauseActive() {
  if (s_pActive != nullptr) s_pActive->pause();
}

void CV8Watchdog::resumeActive() {
  if (s_pActive != nullptr) s_pActive->resume();
}

bool CV8Watchdog::activeFired() { return s_pActive != nullptr && s_pActive->m_bFired.load(); }

void CV8Watchdog::pause() {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (!m_bArmed || m_bPaused) return;
  m_remaining = m_deadline - Clock::now();
  m_bPaused = true;
}

void CV8Watchdog::resume() {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (!m_bArmed || !m_bPaused) return;
  m_deadline = Clock::now() + m_remaining;
  m_bPaused = false;
}

void CV8Watchdog::run() {
  std::unique_lock<std::mutex> lock(m_mutex);
  while (!m_bStop) {
    m_wake.wait_for(lock, m_bFired ? kRefire : std::chrono::milliseconds(kTick));
    if (m_bStop || !m_bArmed) continue;
    if (!m_bInterrupted && (m_bPaused || !m_bTimed || Clock::now() < m_deadline)) continue;
    // Still armed for the same call and past its time, or interrupted: stop it, and whatever
    // runs after it until disarm.
    m_pIsolate->TerminateExecution();
    m_bFired = true;
    m_deadline = Clock::now() + kRefire;
  }
}
