// Process-local mutex over pthreads.
#include "common/critical_section.h"

CCriticalSection::CCriticalSection(bool recursive) {
  pthread_mutexattr_t attr;
  pthread_mutexattr_init(&attr);
  if (recursive) pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
  pthread_mutex_init(&m_mutex, &attr);
  // The attribute object only configures the initialisation, so it can be destroyed once the mutex
  // exists.
  pthread_mutexattr_destroy(&attr);
}

CCriticalSection::~CCriticalSection() { pthread_mutex_destroy(&m_mutex); }

void CCriticalSection::lock() { pthread_mutex_lock(&m_mutex); }

// On a recursive mutex the holding thread succeeds again and then owes one more unlock.
bool CCriticalSection::tryLock() { return pthread_mutex_trylock(&m_mutex) == 0; }

void CCriticalSection::unlock() { pthread_mutex_unlock(&m_mutex); }
