// Process-local mutex, optionally recursive, used by every lock in the daemon.
#ifndef QUILLMAR_COMMON_CRITICAL_SECTION_H_
#define QUILLMAR_COMMON_CRITICAL_SECTION_H_

#include <pthread.h>

class CCriticalSection {
 public:
  // Creates the mutex; recursive when asked (the owner may lock again and unlocks as often).
  explicit CCriticalSection(bool recursive = true);
  ~CCriticalSection();

  CCriticalSection(const CCriticalSection&) = delete;
  CCriticalSection& operator=(const CCriticalSection&) = delete;

  // Blocks until the calling thread holds the mutex.
  void lock();
  // Takes the mutex when it is free; never blocks. True when taken.
  bool tryLock();
  // Releases one level of the calling thread's hold.
  void unlock();

 private:
  pthread_mutex_t m_mutex;  // the lock itself
};

// Holds a CCriticalSection for the lifetime of a scope.
class CSectionLock {
 public:
  explicit CSectionLock(CCriticalSection& cs) : m_cs(cs) { m_cs.lock(); }
  ~CSectionLock() { m_cs.unlock(); }

  CSectionLock(const CSectionLock&) = delete;
  CSectionLock& operator=(const CSectionLock&) = delete;

 private:
  CCriticalSection& m_cs;  // held from construction to destruction
};

#endif  // QUILLMAR_COMMON_CRITICAL_SECTION_H_
