// Worker thread started from a plain function and argument, with a finished event that
// other threads can wait on.
#ifndef QUILLMAR_COMMON_THREAD_H_
#define QUILLMAR_COMMON_THREAD_H_

#include <pthread.h>

#include "common/critical_section.h"
#include "common/win_event.h"

// Start function and argument of a thread; func may be null.
struct ThreadFunAttr {
  void* (*func)(void*);
  void* arg;
};

class CThread {
 public:
  // Stores the start function; starts nothing.
  explicit CThread(ThreadFunAttr attr);
  // A thread with no start function (only run() would work).
  CThread();
  // Joins a started thread that nobody joined (cancelling it when the join fails), then
  // closes the finished event. Must not run while another thread is inside join().
  virtual ~CThread();

  CThread(const CThread&) = delete;
  CThread& operator=(const CThread&) = delete;

  // Hook called on the thread after the start function, with this object as argument.
  virtual int run(void* self);
  // Starts the thread: 0 when it runs (also when it already ran), -1 when refused.
  virtual int _start();
  // Waits without limit for the thread to end; the argument is ignored. False only when the
  // system's join fails for another reason than joining oneself.
  virtual bool join(unsigned long timeout = QUILLMAR_WIN_NAMESPACE::INFINITE);
  // Asks the system to cancel the thread; returns the cancel call's code.
  virtual int terminate();

  // True from a successful start until the start function and run() have returned.
  bool isRunning();
  // True when called on the thread itself.
  bool isCurrentThread();
  // Marks the thread as not running.
  void resetRunning();

  // Auto-reset event set when the thread's work is done. Read directly by owners.
  QUILLMAR_WIN_NAMESPACE::HANDLE m_hFinishEvent;

 private:
  static void* threadBody(void* self);

  // m_lock guards everything below it.
  CCriticalSection m_lock;
  pthread_t m_thread;
  bool m_bRunning;
  bool m_bJoining;
  bool m_bCreated;  // a thread was created and has not been joined yet

  ThreadFunAttr m_attr;
};

#endif  // QUILLMAR_COMMON_THREAD_H_
