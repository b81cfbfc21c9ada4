// Windows-style events over pthread mutexes and condition variables on the monotonic clock.
#include "common/win_event.h"

#include <errno.h>
#include <time.h>

#include <cstdio>
#include <vector>

namespace QUILLMAR_WIN_NAMESPACE {

namespace {

// The global handle lock. Built on first use, so that events used during static
// initialisation of other files still find it.
CCriticalSection& handleLock() {
  // Recursive section shared by SetEvent and the any-wait; as a function-local static it is built
  // on the first call.
  static CCriticalSection s_CritSect(true);
  return s_CritSect;
}

timespec monotonicNow() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts;
}

// now + ms on the monotonic clock.
timespec deadlineAfter(unsigned int ms) {
  timespec ts = monotonicNow();
  ts.tv_sec += ms / 1000;
  // Example: now at 5 s and 900000000 ns with ms 250 leaves the seconds at 5 and makes the
  // nanoseconds 1150000000; the carry below turns that into 6 s and 150000000 ns.
  ts.tv_nsec += static_cast<long>(ms % 1000) * 1000000L;
  if (ts.tv_nsec >= 1000000000L) {
    ts.tv_sec += 1;
    ts.tv_nsec -= 1000000000L;
  }
  return ts;
}

// dynamic_cast gives null both for a null handle and for a handle that is not an event.
CEventHandle* asEvent(HANDLE h) { return dynamic_cast<CEventHandle*>(static_cast<CBaseHandle*>(h)); }

}  // namespace

// The base handle never becomes signalled, so any wait on it reads as a time-out.
bool CBaseHandle::wait(unsigned int) { return false; }

// False tells CloseHandle the handle type is unknown.
bool CBaseHandle::close() { return false; }

// The reference count starts at 1 for the creator; a null name becomes empty.
CEventHandle::CEventHandle(bool manualReset, bool initialState, const wchar_t* name)
    : m_bSignaled(initialState),
      m_nSignalCount(0),
      m_bManualReset(manualReset),
      m_sName(name != nullptr ? name : L""),
      m_nRefCount(1) {
  pthread_mutex_init(&m_mutex, nullptr);
  pthread_mutex_init(&m_mutexSubscribers, nullptr);
  pthread_condattr_t attr;
  pthread_condattr_init(&attr);
  // Timed waits use absolute deadlines built from monotonicNow, so the condition variable must use
  // the same clock.
  pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
  pthread_cond_init(&m_cond, &attr);
  pthread_condattr_destroy(&attr);
}

CEventHandle::~CEventHandle() {
  pthread_cond_destroy(&m_cond);
  pthread_mutex_destroy(&m_mutexSubscribers);
  pthread_mutex_destroy(&m_mutex);
}

void CEventHandle::signal() {
  pthread_mutex_lock(&m_mutex);
  m_bSignaled = true;
  // The counter lets every waiter that entered before this signal see it, even after an auto-reset
  // waiter has cleared the flag.
  m_nSignalCount.fetch_add(1);
  pthread_cond_broadcast(&m_cond);
  pthread_mutex_unlock(&m_mutex);

  // Subscribers are signalled after m_mutex is released, and each passes the signal on to its own
  // subscribers.
  pthread_mutex_lock(&m_mutexSubscribers);
  for (CEventHandle* e : m_setSubscribers) e->signal();
  pthread_mutex_unlock(&m_mutexSubscribers);
}

int CEventHandle::pulse() {
  // Only signals, so the event stays set; the 1 is PulseEvent's result.
  signal();
  return 1;
}

void CEventHandle::reset() {
  pthread_mutex_lock(&m_mutex);
  m_bSignaled = false;
  pthread_mutex_unlock(&m_mutex);
}

void CEventHandle::resetIfAuto() {
  if (!m_bManualReset) reset();
}

bool CEventHandle::wait(unsigned int ms) {
  pthread_mutex_lock(&m_mutex);
  // Taken under the mutex, so any later signal changes the count.
  const uint64_t seen = m_nSignalCount.load();
  // The deadline is fixed once, so neither spurious wake-ups nor a step of the wall clock
  // can stretch or cut the wait.
  const timespec deadline = deadlineAfter(ms == INFINITE ? 0 : ms);
  bool signaled = false;
  for (;;) {
    if (m_bSignaled || m_nSignalCount.load() != seen) {
      signaled = true;
      break;
    }
    if (ms == INFINITE) {
      pthread_cond_wait(&m_cond, &m_mutex);
      continue;
    }
    // A signal racing the time-out still counts, by rechecking once.
    if (pthread_cond_timedwait(&m_cond, &m_mutex, &deadline) == ETIMEDOUT) {
      signaled = m_bSignaled || m_nSignalCount.load() != seen;
      break;
    }
  }
  // Auto-reset events are cleared on every return, success or time-out.
  if (!m_bManualReset) m_bSignaled = false;
  pthread_mutex_unlock(&m_mutex);
  return signaled;
}

bool CEventHandle::wait() { return wait(static_cast<unsigned int>(INFINITE)); }

bool CEventHandle::isSignaled() {
  pthread_mutex_lock(&m_mutex);
  const bool s = m_bSignaled;
  pthread_mutex_unlock(&m_mutex);
  return s;
}

// A non-blocking check that clears an auto-reset event it finds set.
bool CEventHandle::consume() {
  pthread_mutex_lock(&m_mutex);
  const bool s = m_bSignaled;
  if (!m_bManualReset) m_bSignaled = false;
  pthread_mutex_unlock(&m_mutex);
  return s;
}

void CEventHandle::subscribe(CEventHandle* other) {
  pthread_mutex_lock(&m_mutexSubscribers);
  m_setSubscribers.insert(other);
  pthread_mutex_unlock(&m_mutexSubscribers);
}

void CEventHandle::unSubscribe(CEventHandle* other) {
  pthread_mutex_lock(&m_mutexSubscribers);
  m_setSubscribers.erase(other);
  pthread_mutex_unlock(&m_mutexSubscribers);
}

bool CEventHandle::close() {
  // fetch_sub returns the old count; the object is deleted when the count reaches 0, after which
  // the handle must not be used.
  if (m_nRefCount.fetch_sub(1) - 1 <= 0) delete this;
  return true;
}

HANDLE CreateEvent(_SECURITY_ATTRIBUTES*, int manualReset, int initialState, const wchar_t* name) {
  // Stored as a CBaseHandle pointer, the form that asEvent and CloseHandle cast back from.
  return static_cast<CBaseHandle*>(new CEventHandle(manualReset != 0, initialState != 0, name));
}

HANDLE OpenEvent(unsigned long, int, const wchar_t*) { return nullptr; }

int CloseHandle(HANDLE h) {
  if (h == nullptr) return 0;
  // Any non-null handle gets 1, unknown types included, after the message is printed and flushed.
  if (!static_cast<CBaseHandle*>(h)->close()) {
    std::printf("Closing unknown HANDLE type\n");
    std::fflush(stdout);
  }
  return 1;
}

int SetEvent(HANDLE h) {
  CEventHandle* e = asEvent(h);
  if (e == nullptr) return 0;
  // The handle lock is held for the whole cascade, matching the scan and subscribe in the
  // any-wait.
  CSectionLock hold(handleLock());
  e->signal();
  return 1;
}

int ResetEvent(HANDLE h) {
  CEventHandle* e = asEvent(h);
  if (e == nullptr) return 0;
  e->reset();
  return 1;
}

int PulseEvent(HANDLE h) {
  CEventHandle* e = asEvent(h);
  if (e == nullptr) return 0;
  return e->pulse();
}

unsigned long WaitForSingleObject(HANDLE h, unsigned long ms) {
  CBaseHandle* b = static_cast<CBaseHandle*>(h);
  // The time-out is narrowed to unsigned int before the wait.
  return b->wait(static_cast<unsigned int>(ms)) ? WAIT_OBJECT_0 : WAIT_TIMEOUT;
}

namespace {

// Waits for every handle in turn, sharing one time budget between them.
unsigned long waitForAll(unsigned long count, void* const* handles, unsigned int ms) {
  const uint64_t start = GetTickCount();
  for (unsigned long i = 0; i < count; ++i) {
    CBaseHandle* b = static_cast<CBaseHandle*>(handles[i]);
    unsigned int left = static_cast<unsigned int>(INFINITE);
    if (ms != static_cast<unsigned int>(INFINITE)) {
      const uint64_t elapsed = GetTickCount() - start;
      // At exactly ms elapsed, left is 0 and the next wait is a plain check.
      if (elapsed > ms) return WAIT_TIMEOUT;
      left = static_cast<unsigned int>(ms - elapsed);
    }
    // Auto-reset handles already waited on stay cleared when a later one fails.
    if (!b->wait(left)) return WAIT_TIMEOUT;
  }
  return WAIT_OBJECT_0;
}

unsigned long waitForAny(unsigned long count, void* const* handles, unsigned int ms) {
  // Only the any-wait checks the count.
  if (count == 0 || count > MAXIMUM_WAIT_HANDLES) return WAIT_FAILED;
  std::vector<CEventHandle*> events;
  handleLock().lock();
  for (unsigned long i = 0; i < count; ++i) {
    CEventHandle* e = asEvent(handles[i]);
    if (e == nullptr) {
      handleLock().unlock();
      return WAIT_FAILED;
    }
    events.push_back(e);
  }
  for (unsigned long i = 0; i < count; ++i) {
    // The first set handle in array order wins; consume clears it only if it is auto-reset.
    if (events[i]->consume()) {
      handleLock().unlock();
      return WAIT_OBJECT_0 + i;
    }
  }
  // A zero time-out needs no subscription.
  if (ms == 0) {
    handleLock().unlock();
    return WAIT_TIMEOUT;
  }
  // SetEvent holds the handle lock for its whole cascade, so no signal can fall between the
  // scan above and these subscriptions.
  CEventHandle waiter(false, false, L"");
  // Every event signals this local waiter; it dies at return, so each subscription must be removed
  // first.
  for (CEventHandle* e : events) e->subscribe(&waiter);
  handleLock().unlock();

  const bool woken = waiter.wait(ms);

  unsigned long result = WAIT_TIMEOUT;
  handleLock().lock();
  for (unsigned long i = 0; i < count; ++i) {
    // Only the first consumable handle is taken; if another thread consumed it first, the result
    // stays WAIT_TIMEOUT.
    if (woken && result == WAIT_TIMEOUT && events[i]->consume()) result = WAIT_OBJECT_0 + i;
    // Removed even on time-out, so no event keeps a pointer to the destroyed waiter.
    events[i]->unSubscribe(&waiter);
  }
  handleLock().unlock();
  return result;
}

}  // namespace

unsigned long WaitForMultipleObjects(unsigned long count, void* const* handles, int waitAll,
                                     unsigned long ms) {
  const unsigned int limit = static_cast<unsigned int>(ms);
  if (waitAll != 0) return waitForAll(count, handles, limit);
  return waitForAny(count, handles, limit);
}

uint64_t GetTickCount() {
  const timespec ts = monotonicNow();
  // Whole milliseconds of the monotonic clock.
  return static_cast<uint64_t>(ts.tv_sec) * 1000 + static_cast<uint64_t>(ts.tv_nsec) / 1000000;
}

void Sleep(unsigned long ms) {
  timespec left;
  left.tv_sec = static_cast<time_t>(ms / 1000);
  left.tv_nsec = static_cast<long>(ms % 1000) * 1000000L;
  // nanosleep stores the remainder in left, so an interrupted sleep resumes for the rest only.
  while (nanosleep(&left, &left) == -1 && errno == EINTR) {
  }
}

}  // namespace QUILLMAR_WIN_NAMESPACE
