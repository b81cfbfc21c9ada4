// Windows-style events for the daemon's worker threads: reference-counted event objects and
// the wait functions over them.
//
// The same source builds the event API into the namespace named by QUILLMAR_WIN_NAMESPACE,
// "vwin" by default; a library that needs its own copy compiles it with another name
// (-DQUILLMAR_WIN_NAMESPACE=gwin) so the two copies never share symbols.
#ifndef QUILLMAR_COMMON_WIN_EVENT_H_
#define QUILLMAR_COMMON_WIN_EVENT_H_

#include <pthread.h>

#include <atomic>
#include <cstdint>
#include <set>
#include <string>

#include "common/critical_section.h"

#ifndef QUILLMAR_WIN_NAMESPACE
#define QUILLMAR_WIN_NAMESPACE vwin
#endif

struct _SECURITY_ATTRIBUTES;

namespace QUILLMAR_WIN_NAMESPACE {

typedef void* HANDLE;

const unsigned long INFINITE = 0xFFFFFFFFUL;
const unsigned long WAIT_OBJECT_0 = 0;
const unsigned long WAIT_TIMEOUT = 0x102;
// Returned by a wait for any handle given no handle or more than MAXIMUM_WAIT_HANDLES.
const unsigned long WAIT_FAILED = 0xFFFFFFFFUL;
const unsigned long MAXIMUM_WAIT_HANDLES = 32;

// Base of every handle; a plain one can neither be waited on nor closed.
class CBaseHandle {
 public:
  CBaseHandle() = default;
  virtual ~CBaseHandle() = default;

  CBaseHandle(const CBaseHandle&) = delete;
  CBaseHandle& operator=(const CBaseHandle&) = delete;

  // Waits up to ms milliseconds; true when signalled. The base never is.
  virtual bool wait(unsigned int ms);
  // Drops one reference; false when the handle cannot be closed this way.
  virtual bool close();
};

// An event that is set by a signal and cleared by a reset or, when auto-reset, by the wait
// that sees it. Time-outs run on the monotonic clock.
class CEventHandle : public CBaseHandle {
 public:
  // A new event with one reference; name may be null.
  CEventHandle(bool manualReset, bool initialState, const wchar_t* name);
  ~CEventHandle() override;

  // Sets the event, wakes its waiters and then signals every subscribed event.
  void signal();
  // signal(); returns 1. The event stays set.
  int pulse();
  // Clears the event.
  void reset();
  // reset() when the event is auto-reset.
  void resetIfAuto();
  // Waits until signalled or ms milliseconds have passed (INFINITE: no limit); true when
  // signalled. An auto-reset event is cleared before returning.
  bool wait(unsigned int ms) override;
  // wait(INFINITE).
  bool wait();
  // Reads the state without waiting.
  bool isSignaled();
  // Under the state lock: true when set, and then an auto-reset event is cleared.
  bool consume();
  bool isManualReset() const { return m_bManualReset; }
  // Adds other to the events signalled with this one; nothing when already there.
  void subscribe(CEventHandle* other);
  // Removes other from the events signalled with this one.
  void unSubscribe(CEventHandle* other);
  // Drops one reference and deletes the event at zero. Always true.
  bool close() override;

 private:
  // Guards m_bSignaled and the waits; m_cond is broadcast on every signal.
  pthread_mutex_t m_mutex;
  pthread_cond_t m_cond;
  bool m_bSignaled;
  std::atomic<uint64_t> m_nSignalCount;

  // Guards m_setSubscribers.
  pthread_mutex_t m_mutexSubscribers;
  std::set<CEventHandle*> m_setSubscribers;

  // Fixed at creation.
  const bool m_bManualReset;
  std::wstring m_sName;

  std::atomic<int64_t> m_nRefCount;
};

// A new event (attributes ignored; manual reset and initial state non-zero for true).
HANDLE CreateEvent(_SECURITY_ATTRIBUTES* attributes, int manualReset, int initialState,
                   const wchar_t* name);
// Events cannot be opened by name: always null.
HANDLE OpenEvent(unsigned long access, int inherit, const wchar_t* name);
// 0 for null; otherwise drops a reference and returns 1.
int CloseHandle(HANDLE h);
// Signals the event under the global handle lock; 1, or 0 for null.
int SetEvent(HANDLE h);
// Clears the event; 1, or 0 for null.
int ResetEvent(HANDLE h);
// Signals the event without the global handle lock; 1, or 0 for null.
int PulseEvent(HANDLE h);
// WAIT_OBJECT_0 when the event is signalled within ms milliseconds, else WAIT_TIMEOUT.
unsigned long WaitForSingleObject(HANDLE h, unsigned long ms);
// Waits for all handles (waitAll non-zero) or for any of them; WAIT_OBJECT_0 (plus the index
// of the signalled handle for a wait for any), or WAIT_TIMEOUT.
unsigned long WaitForMultipleObjects(unsigned long count, void* const* handles, int waitAll,
                                     unsigned long ms);
// Milliseconds on the monotonic clock: good for measuring intervals, never for dates.
uint64_t GetTickCount();
// Suspends the calling thread for ms milliseconds.
void Sleep(unsigned long ms);

}  // namespace QUILLMAR_WIN_NAMESPACE

#endif  // QUILLMAR_COMMON_WIN_EVENT_H_
