// A scope lock that is taken only when the caller asks for it: the store's lock flag.
#ifndef QUILLMAR_CORE_STORE_COND_LOCK_H_
#define QUILLMAR_CORE_STORE_COND_LOCK_H_

#include "common/critical_section.h"

class CCondLock {
 public:
  // Locks cs until the end of the scope when lock is true; otherwise does nothing.
  CCondLock(CCriticalSection& cs, bool lock) : m_cs(lock ? &cs : nullptr) {
    if (m_cs == nullptr) return;
    // The store's locks are held for a few lookups at a time: a short wait for the holder
    // costs less than going to sleep, and spares the holder a wake-up call on unlocking.
    for (int i = 0; i < kSpins; ++i) {
      if (m_cs->tryLock()) return;
#if defined(__x86_64__) || defined(__i386__)
      __builtin_ia32_pause();
#endif
    }
    m_cs->lock();
  }
  ~CCondLock() {
    if (m_cs != nullptr) m_cs->unlock();
  }
  CCondLock(const CCondLock&) = delete;
  CCondLock& operator=(const CCondLock&) = delete;

 private:
  static const int kSpins = 50;  // tries before blocking, a few microseconds at most
  CCriticalSection* m_cs;        // held from construction to destruction when not null
};

#endif  // QUILLMAR_CORE_STORE_COND_LOCK_H_
