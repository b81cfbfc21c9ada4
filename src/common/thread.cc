// Worker threads over pthreads.
#include "common/thread.h"

#include <cxxabi.h>
#include <errno.h>

namespace win = QUILLMAR_WIN_NAMESPACE;

CThread::CThread(ThreadFunAttr attr)
    : m_hFinishEvent(win::CreateEvent(nullptr, 0, 0, nullptr)),
      m_lock(true),
      m_thread(),
      m_bRunning(false),
      m_bJoining(false),
      m_bCreated(false),
      m_attr(attr) {}

CThread::CThread() : CThread(ThreadFunAttr{nullptr, nullptr}) {}

CThread::~CThread() {
  m_lock.lock();
  const bool created = m_bCreated;
  m_lock.unlock();
  // Joined whether or not the body has finished: the body still touches this object (flags,
  // finished event) after clearing m_bRunning.
  if (created && !join()) pthread_cancel(m_thread);
  win::CloseHandle(m_hFinishEvent);
}

int CThread::run(void*) { return 0; }

int CThread::_start() {
  CSectionLock hold(m_lock);
  if (m_bRunning) return 0;
  if (m_bCreated) {
    // A previous run has finished but was never joined: reap it before starting again.
    pthread_join(m_thread, nullptr);
    m_bCreated = false;
  }
  if (pthread_create(&m_thread, nullptr, &CThread::threadBody, this) != 0) return -1;
  m_bCreated = true;
  m_bRunning = true;
  return 0;
}

void* CThread::threadBody(void* self) {
  CThread* t = static_cast<CThread*>(self);
  // No exception may leave a thread function; cancellation must still unwind.
  try {
    if (t->m_attr.func != nullptr) t->m_attr.func(t->m_attr.arg);
    t->run(t);
  } catch (...) {
    // Cancellation unwinds as a foreign exception with no C++ type; it must go on.
    if (abi::__cxa_current_exception_type() == nullptr) throw;
  }
  pthread_testcancel();
  t->m_lock.lock();
  t->m_bRunning = false;
  t->m_lock.unlock();
  win::SetEvent(t->m_hFinishEvent);
  return nullptr;
}

bool CThread::join(unsigned long) {
  pthread_t thread;
  {
    CSectionLock hold(m_lock);
    if (!m_bCreated) return true;
    if (m_bJoining) return true;
    m_bJoining = true;
    thread = m_thread;
  }
  const int rc = pthread_join(thread, nullptr);
  CSectionLock hold(m_lock);
  m_bJoining = false;
  if (rc == 0) {
    m_bCreated = false;
    m_bRunning = false;
    return true;
  }
  return rc == EDEADLK;
}

int CThread::terminate() {
  CSectionLock hold(m_lock);
  m_bRunning = false;
  if (!m_bCreated) return ESRCH;
  return pthread_cancel(m_thread);
}

bool CThread::isRunning() {
  CSectionLock hold(m_lock);
  return m_bRunning;
}

bool CThread::isCurrentThread() {
  CSectionLock hold(m_lock);
  return m_bCreated && pthread_equal(m_thread, pthread_self()) != 0;
}

void CThread::resetRunning() {
  CSectionLock hold(m_lock);
  m_bRunning = false;
}
