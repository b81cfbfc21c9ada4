// A Python test peer run as a child process: started with its arguments, its port read from
// the first line it prints, stopped by its pid.
#ifndef QUILLMAR_CORE_WEB_TESTS_PEER_PROCESS_H_
#define QUILLMAR_CORE_WEB_TESTS_PEER_PROCESS_H_

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

class PeerProcess {
 public:
  PeerProcess() = default;
  ~PeerProcess() { stop(); }
  PeerProcess(const PeerProcess&) = delete;
  PeerProcess& operator=(const PeerProcess&) = delete;

  // Runs tests/<script> with the arguments; true once it printed its port (within 20 s).
  bool start(const std::string& script, const std::vector<std::string>& args) {
    std::string path = std::string(QUILLMAR_SOURCE_DIR) + "/src/core/web/tests/" + script;
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) return false;
    std::vector<std::string> words = {QUILLMAR_PEER_PYTHON, "-u", path};
    words.insert(words.end(), args.begin(), args.end());
    pid_ = fork();
    if (pid_ == 0) {
      // A test that dies must not leave its peer holding the test runner's output open.
      prctl(PR_SET_PDEATHSIG, SIGTERM);
      dup2(out[1], 1);
      std::vector<char*> argv;
      for (std::string& w : words) argv.push_back(&w[0]);
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      _exit(127);
    }
    close(out[1]);
    std::string line;
    pollfd pfd = {out[0], POLLIN, 0};
    while (line.find('\n') == std::string::npos && poll(&pfd, 1, 20000) > 0) {
      char buf[64];
      ssize_t n = read(out[0], buf, sizeof(buf));
      if (n <= 0) break;
      line.append(buf, static_cast<size_t>(n));
    }
    close(out[0]);
    port_ = atoi(line.c_str());
    return port_ > 0;
  }

  int port() const { return port_; }

  // Stops the peer and waits for it.
  void stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  int port_ = 0;
};

// Number of descriptors the process holds open.
inline int openDescriptors() {
  int n = 0;
  DIR* dir = opendir("/proc/self/fd");
  if (dir == nullptr) return -1;
  while (readdir(dir) != nullptr) ++n;
  closedir(dir);
  return n;
}

#endif  // QUILLMAR_CORE_WEB_TESTS_PEER_PROCESS_H_
