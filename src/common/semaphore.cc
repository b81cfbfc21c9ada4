// Named POSIX semaphore with bounded waits, excluding through an flock on its file.
#include "common/semaphore.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdarg>
#include <cstdio>

#include "common/logger.h"

#if defined(__SANITIZE_THREAD__)
#include <sanitizer/tsan_interface.h>
// ThreadSanitizer does not model flock: tell it that an unlock hands over to the next lock.
#define QUILLMAR_SEM_ACQUIRED(sem) __tsan_acquire(sem)
#define QUILLMAR_SEM_RELEASING(sem) __tsan_release(sem)
#else
#define QUILLMAR_SEM_ACQUIRED(sem) ((void)0)
#define QUILLMAR_SEM_RELEASING(sem) ((void)0)
#endif

std::atomic<CLogger*> CSemaphore::s_pLogger{nullptr};

void CSemaphore::setLogger(CLogger* logger) { s_pLogger = logger; }

namespace {

// Writes a report to the logger at its level, or to standard error while none is set.
void report(std::atomic<CLogger*>& sink, bool error, const char* format, va_list args) {
  char text[1024];
  vsnprintf(text, sizeof(text), format, args);
  CLogger* logger = sink;
  if (logger == nullptr) {
    fprintf(stderr, "%s\n", text);
  } else if (error) {
    logger->error("%s", text);
  } else {
    logger->warn("%s", text);
  }
}

// The monotonic clock as a time point, for waits on the in-process gate.
std::chrono::steady_clock::time_point steadyAt(const struct timespec& t) {
  return std::chrono::steady_clock::time_point(std::chrono::seconds(t.tv_sec) +
                                               std::chrono::nanoseconds(t.tv_nsec));
}

// glibc keeps a named semaphore as this file.
std::string semPath(const std::string& name) { return "/dev/shm/sem." + name; }

// True once the monotonic clock has reached t.
bool reached(const struct timespec& t) {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec > t.tv_sec || (now.tv_sec == t.tv_sec && now.tv_nsec >= t.tv_nsec);
}

}  // namespace

void CSemaphore::logError(const char* format, ...) {
  va_list args;
  va_start(args, format);
  report(s_pLogger, true, format, args);
  va_end(args);
}

void CSemaphore::logWarning(const char* format, ...) {
  va_list args;
  va_start(args, format);
  report(s_pLogger, false, format, args);
  va_end(args);
}

CSemaphore::CSemaphore()
    : m_pSem(nullptr), m_nFd(-1), m_bCreated(false), m_bHeld(false), m_tsTimeout{0, 0} {}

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
  const bool created = sem != SEM_FAILED;
  if (sem == SEM_FAILED && errno == EEXIST) sem = sem_open(name, 0);
  if (sem == SEM_FAILED) return -1;
  // The file carries the lock.
  const std::string path = semPath(name);
  const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
  struct stat st;
  if (fd < 0 || fstat(fd, &st) != 0 || st.st_uid != geteuid()) {
    const int why = fd < 0 ? errno : EACCES;
    if (fd >= 0) ::close(fd);
    sem_close(sem);
    if (why == EACCES) logError("[CSemaphore::open] %s: owned by another user, refused.", name);
    errno = why;
    return -1;
  }
  m_pSem = sem;
  m_nFd = fd;
  m_bCreated = created;
  return 0;
}

int CSemaphore::unlinkName() {
  if (m_sSemName.empty()) {
    errno = EINVAL;
    return -1;
  }
  m_bCreated = false;
  return sem_unlink(m_sSemName.c_str());
}

bool CSemaphore::nameLeadsHere() const {
  if (m_nFd < 0) return false;
  struct stat mine;
  struct stat named;
  const std::string path = semPath(m_sSemName);
  return fstat(m_nFd, &mine) == 0 && stat(path.c_str(), &named) == 0 &&
         mine.st_dev == named.st_dev && mine.st_ino == named.st_ino;
}

void CSemaphore::close() {
  m_bCreated = false;
  if (m_pSem != nullptr) {
    sem_close(m_pSem);
    m_pSem = nullptr;
  }
  // Closing the descriptor drops a file lock still held.
  if (m_nFd >= 0) {
    ::close(m_nFd);
    m_nFd = -1;
  }
  m_bHeld = false;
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
  {
    std::lock_guard<std::mutex> gate(m_mutexGate);
    if (!m_bHeld) return;
    QUILLMAR_SEM_RELEASING(m_pSem);
    // The count first: a holder that dies after it leaves nothing to recover.
    sem_post(m_pSem);
    flock(m_nFd, LOCK_UN);
    m_bHeld = false;
  }
  m_cvGate.notify_one();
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
  {
    std::unique_lock<std::mutex> gate(m_mutexGate);
    if (!m_cvGate.wait_until(gate, steadyAt(deadline), [this] { return !m_bHeld; })) return false;
    m_bHeld = true;
  }
  if (!lockFile(deadline)) {
    {
      std::lock_guard<std::mutex> gate(m_mutexGate);
      m_bHeld = false;
    }
    m_cvGate.notify_one();
    return false;
  }
  // Every living holder keeps the file lock while the count is taken: a count still taken
  // now was left by a holder that died. Its lock passes to us as it is.
  if (sem_trywait(m_pSem) != 0) {
    logWarning("[CSemaphore::lock] %s: taken over from a holder that died.", m_sSemName.c_str());
  }
  QUILLMAR_SEM_ACQUIRED(m_pSem);
  return true;
}

bool CSemaphore::lockFile(const struct timespec& deadline) {
  long pauseUs = 50;
  for (;;) {
    if (flock(m_nFd, LOCK_EX | LOCK_NB) == 0) return true;
    if (errno != EWOULDBLOCK && errno != EINTR) return false;
    if (reached(deadline)) return false;
    usleep(static_cast<useconds_t>(pauseUs));
    if (pauseUs < 2000) pauseUs *= 2;
  }
}
