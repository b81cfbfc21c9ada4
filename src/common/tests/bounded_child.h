// Runs a piece of test code in a forked child under a memory and a CPU-time limit, so that a
// fault that would eat the machine's memory or spin for ever ends the child, not the test run.
#ifndef QUILLMAR_COMMON_TESTS_BOUNDED_CHILD_H_
#define QUILLMAR_COMMON_TESTS_BOUNDED_CHILD_H_

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

// How the child ended.
struct ChildEnd {
  bool exited = false;  // exited rather than killed
  int code = -1;        // exit status when exited
  int signal = 0;       // the signal that killed it otherwise
  double cpuSeconds = 0;
  long maxRssMiB = 0;  // the child's peak resident memory

  bool ok() const { return exited && code == 0; }
  std::string describe() const {
    char buf[128];
    if (exited) {
      snprintf(buf, sizeof buf, "exit %d after %.2f s of CPU, peak %ld MiB", code, cpuSeconds, maxRssMiB);
    } else {
      snprintf(buf, sizeof buf, "killed by signal %d (%s) after %.2f s of CPU, peak %ld MiB", signal,
               strsignal(signal), cpuSeconds, maxRssMiB);
    }
    return buf;
  }
};

// The bytes of private writable mappings the process has now (VmData), which is what
// RLIMIT_DATA counts; a sanitizer's shadow memory is part of it.
inline unsigned long long currentDataBytes() {
  FILE* f = fopen("/proc/self/status", "r");
  if (f == nullptr) return 0;
  char line[256];
  unsigned long long kb = 0;
  while (fgets(line, sizeof line, f)) {
    if (sscanf(line, "VmData: %llu kB", &kb) == 1) break;
  }
  fclose(f);
  return kb * 1024;
}

// Runs body in a child that may map at most extraMiB more private memory than it has and use
// at most cpuSeconds of CPU; the child exits 0 when body gives true. An allocation beyond the
// limit fails inside the child (bad_alloc, or the sanitizer's out-of-memory report).
inline ChildEnd runBounded(unsigned long long extraMiB, unsigned cpuSeconds,
                           const std::function<bool()>& body) {
  fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    rlimit data{};
    data.rlim_cur = data.rlim_max = currentDataBytes() + (extraMiB << 20);
    rlimit cpu{};
    cpu.rlim_cur = cpuSeconds;
    cpu.rlim_max = cpuSeconds + 1;
    if (setrlimit(RLIMIT_DATA, &data) != 0 || setrlimit(RLIMIT_CPU, &cpu) != 0) _exit(3);
    bool good = false;
    try {
      good = body();
    } catch (...) {
      _exit(4);
    }
    fflush(nullptr);
    _exit(good ? 0 : 1);
  }
  ChildEnd end;
  if (pid < 0) return end;
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid) return end;
  end.cpuSeconds = usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
                   (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  end.maxRssMiB = usage.ru_maxrss / 1024;
  if (WIFEXITED(status)) {
    end.exited = true;
    end.code = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    end.signal = WTERMSIG(status);
  }
  return end;
}

#endif  // QUILLMAR_COMMON_TESTS_BOUNDED_CHILD_H_
