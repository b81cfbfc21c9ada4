// A named POSIX semaphore used as a mutex between processes and threads. The exclusion itself
// is an flock on the semaphore's file, which the kernel drops when its holder dies, so a lock
// left by a killed process is taken over at once; the semaphore's count marks a lock that was
// taken and never given back. Every wait is bounded.
#ifndef QUILLMAR_COMMON_SEMAPHORE_H_
#define QUILLMAR_COMMON_SEMAPHORE_H_

#include <semaphore.h>
#include <time.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>

class CLogger;

class CSemaphore {
 public:
  // Longest wait of lock() when no time-out was set, in milliseconds.
  static const long kLockLimitMs = 60000;

  CSemaphore();
  // Closes the semaphore; it stays in the system for other processes.
  ~CSemaphore();

  CSemaphore(const CSemaphore&) = delete;
  CSemaphore& operator=(const CSemaphore&) = delete;

  // Opens the named semaphore, creating it with count 1 and mode 0600 when missing, and
  // sets the time-out. An existing semaphore owned by another user is refused.
  // 0, or -1 with errno set. Each open object excludes every other, in this process or another.
  int open(const char* name, long timeoutMs);
  // Closes the semaphore when open.
  void close();
  // Whether the last open created the semaphore.
  bool wasCreated() const { return m_bCreated; }
  // Removes the semaphore's name from the system; an open object stays usable until closed.
  // 0, or -1 with errno set.
  int unlinkName();
  // True when the semaphore's name still leads to the semaphore this object holds open (a
  // process may have removed the name, or made a new one under it, since the open).
  bool nameLeadsHere() const;
  // Time-out of lock and tryLock in milliseconds.
  void setTimeout(long ms);
  // A copy of the name given to open.
  std::string getSemName() const;
  // True when the semaphore is open.
  bool isOpen() const { return m_pSem != nullptr; }

  // Waits for the semaphore at most the time-out (kLockLimitMs when none is set); a
  // failure is logged. A lock whose holder died is taken at once, with a warning. True when taken.
  bool lock();
  // Waits for the semaphore at most the time-out. True when taken.
  bool tryLock();
  // Releases the semaphore; nothing when this object does not hold it.
  void unlock();

  // The log that semaphores and shared-memory segments report failures to; standard
  // error while none is set. The logger must outlive every later report.
  static void setLogger(CLogger* logger);
  // Reports a failure of a semaphore or a shared-memory segment.
  static void logError(const char* format, ...) __attribute__((format(printf, 1, 2)));
  // Reports what a semaphore recovered from.
  static void logWarning(const char* format, ...) __attribute__((format(printf, 1, 2)));

 private:
  // Waits until the monotonic deadline now + ms; true when taken.
  bool waitFor(long ms);
  // Takes the file lock by the deadline, polling; true when taken.
  bool lockFile(const struct timespec& deadline);

  // Identity of the open semaphore, set by open and cleared by close; the descriptor carries
  // the flock that excludes the other holders.
  std::string m_sSemName;
  sem_t* m_pSem;
  int m_nFd;
  bool m_bCreated;

  // Threads sharing this object: its flock belongs to the descriptor, not to a thread.
  std::mutex m_mutexGate;
  std::condition_variable m_cvGate;
  bool m_bHeld;

  // Time-out of lock and tryLock.
  struct timespec m_tsTimeout;

  // Where failures are reported, for the whole process.
  static std::atomic<CLogger*> s_pLogger;
};

#endif  // QUILLMAR_COMMON_SEMAPHORE_H_
