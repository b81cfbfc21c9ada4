// Named POSIX semaphore with bounded waits.
#include "common/semaphore.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>

#include "common/logger.h"

#if defined(__SANITIZE_THREAD__)
#include <sanitizer/tsan_interface.h>
// ThreadSanitizer does not model sem_clockwait: tell it that a post hands over to a wait.
#define QUILLMAR_SEM_ACQUIRED(sem) __tsan_acquire(sem)
#define QUILLMAR_SEM_RELEASING(sem) __tsan_release(sem)
#else
#define QUILLMAR_SEM_ACQUIRED(sem) ((void)0)
#define QUILLMAR_SEM_RELEASING(sem) ((void)0)
#endif

std::atomic<CLogger*> CSemaphore::s_pLogger{nullptr};

void CSemaphore::setLogger(CLogger* logger) { s_pLogger = logger; }

void CSemaphore::logError(const char* format, ...) {
  char text[1024];
  va_list args;
  va_start(args, format);
  vsnprintf(text, sizeof(text), format, args);
  va_end(args);
  CLogger* logger = s_pLogger;
  if (logger != nullptr) {
    logger->error("%s", text);
  } else {
    fprintf(stderr, "%s\n", text);
  }
}

CSemaphore::CSemaphore() : m_pSem(nullptr), m_tsTimeout{0, 0} {}

CSemaphore::~CSemaphore() { close(); }

int CSemaphore::open(const char* name, long timeoutMs) {
  close();
  if (name == nullptr) {
    errno = EINVAL;
    return -1;
  }
  m_sSemName = name;
  setTimeout(timeoutMs);

  // Create exclusively first, so that an object we did not create gets the owner check.
  sem_t* sem = sem_open(name, O_CREAT | O_EXCL, 0600, 1);
  if (sem == SEM_FAILED && errno == EEXIST) {
    sem = sem_open(name, 0);
    if (sem == SEM_FAILED) return -1;
    // glibc keeps named semaphores as files under /dev/shm.
    std::string path = std::string("/dev/shm/sem.") + name;
    struct stat st;
    if (stat(path.c_str(), &st) != 0 || st.st_uid != geteuid()) {
      sem_close(sem);
      logError("[CSemaphore::open] %s: owned by another user, refused.", name);
      errno = EACCES;
      return -1;
    }
  }
  if (sem == SEM_FAILED) return -1;
  m_pSem = sem;
  return 0;
}

void CSemaphore::close() {
  if (m_pSem != nullptr) {
    sem_close(m_pSem);
    m_pSem = nullptr;
  }
}

void CSemaphore::setTimeout(long ms) {
  m_tsTimeout.tv_sec = ms / 1000;
  m_tsTimeout.tv_nsec = (ms % 1000) * 1000000;
}

std::string CSemaphore::getSemName() const { return m_sSemName; }

bool CSemaphore::lock() {
  if (m_pSem == nullptr) {
    logError("[CSemaphore::lock] %s: not open.", m_sSemName.c_str());
    return false;
  }
  long ms = m_tsTimeout.tv_sec * 1000 + m_tsTimeout.tv_nsec / 1000000;
  if (ms <= 0) ms = kLockLimitMs;
  if (waitFor(ms)) return true;
  logError("[CSemaphore::lock] %s: not taken within %ld ms.", m_sSemName.c_str(), ms);
  return false;
}

bool CSemaphore::tryLock() {
  return waitFor(m_tsTimeout.tv_sec * 1000 + m_tsTimeout.tv_nsec / 1000000);
}

void CSemaphore::unlock() {
  if (m_pSem == nullptr) return;
  QUILLMAR_SEM_RELEASING(m_pSem);
  sem_post(m_pSem);
}

bool CSemaphore::waitFor(long ms) {
  if (m_pSem == nullptr) return false;
  struct timespec deadline;
  clock_gettime(CLOCK_MONOTONIC, &deadline);
  deadline.tv_sec += ms / 1000;
  deadline.tv_nsec += (ms % 1000) * 1000000;
  if (deadline.tv_nsec >= 1000000000) {
    deadline.tv_sec += 1;
    deadline.tv_nsec -= 1000000000;
  }
  for (;;) {
    if (sem_clockwait(m_pSem, CLOCK_MONOTONIC, &deadline) == 0) {
      QUILLMAR_SEM_ACQUIRED(m_pSem);
      return true;
    }
    if (errno != EINTR) return false;
  }
}
