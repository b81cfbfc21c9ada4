// The real program in a base folder of its own under the build tree: bin/quillmar (a copy, so
// that it finds its base from its own path), lib/ (the build's libraries), the main file, the
// masters and the data files; and a runner that feeds standard input, captures both outputs and
// can signal the process.
#ifndef QUILLMAR_CORE_ENGINE_APP_TESTS_PROGRAM_ENV_H_
#define QUILLMAR_CORE_ENGINE_APP_TESTS_PROGRAM_ENV_H_

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "mysql/tests/test_db_env.h"

extern char** environ;

// What the test configuration says; empty texts leave their element out.
struct ProgramSettings {
  std::string api = "order2back";
  std::string scriptType = "ts";
  std::string accountId;
  std::string startDate;  // local (Tokyo) texts of the back test
  std::string endDate;
  std::string barSource;
  std::string tick;  // the live timer interval
  std::string shm;   // the shared-memory element (<shm>...</shm>) of the options
  std::string symbol = "EUR/USD";  // written into the masters as it stands (escape for XML)
  bool database = true;
};

// Writes a file below the base folder.
inline void writeBaseFile(const std::string& base, const std::string& name,
                          const std::string& text) {
  const std::filesystem::path path = std::filesystem::path(base) / name;
  std::filesystem::create_directories(path.parent_path());
  std::filesystem::create_directories(std::filesystem::path(base) / "logs");
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// The main file and the masters under the base folder: one instrument (EUR/USD, or the
// settings' symbol), period m5 (the back test adds its m1 tick).
inline void writeConfiguration(const std::string& base, const ProgramSettings& s,
                               const TestDbEnv& db) {
  std::string dbserver;
  if (s.database) {
    dbserver = "<dbserver><host>" + db.hostPort() + "</host><db>" + db.name + "</db><user>" +
               db.user + "</user><password>" + db.password + "</password></dbserver>";
  }
  writeBaseFile(base, "Brennic.ini",
                "<config><tradetool api=\"" + s.api + "\"><account><id>" + s.accountId +
                    "</id></account><order2back><tick>m1</tick><startdate>" + s.startDate +
                    "</startdate><enddate>" + s.endDate + "</enddate></order2back>" +
                    "<option>" +
                    (s.barSource.empty() ? "" : "<pricebar><source>" + s.barSource +
                                                    "</source></pricebar>") +
                    (s.tick.empty() ? "" : "<tick>" + s.tick + "</tick>") + s.shm + "</option>" +
                    "</tradetool>" + dbserver +
                    "<logger><level>debug</level><path>logs/</path><name>quillmar</name>"
                    "</logger><script type=\"" + s.scriptType + "\" path=\"ts/\"></script>"
                    "<dat><path>data/</path><extension>.dat</extension></dat>"
                    "<mst path=\"mst/\"><instrument>instrument.xml</instrument>"
                    "<rate>rate.xml</rate><ta>ta.xml</ta><implparam>implparam.xml</implparam>"
                    "</mst></config>");
  writeBaseFile(base, "mst/instrument.xml",
                "<instruments><instrument target=\"1\" id=\"7\" pointsize=\"0.0001\">" +
                    s.symbol + "</instrument></instruments>");
  writeBaseFile(base, "mst/rate.xml",
                "<rate><period><p target=\"1\" isimpl=\"1\">m5</p></period></rate>");
  writeBaseFile(base, "mst/ta.xml", "<ta><def name=\"EMA\"/></ta>");
  writeBaseFile(base, "mst/implparam.xml",
                "<implparams><implparam isimpl=\"1\"><symbol>" + s.symbol +
                    "</symbol></implparam></implparams>");
}

class ProgramEnv {
 public:
  explicit ProgramEnv(const std::string& name) {
    m_dir = std::filesystem::path(QUILLMAR_BINARY_DIR) / "test-scratch" /
            (name + "." + std::to_string(getpid()));
    std::filesystem::remove_all(m_dir);
    std::filesystem::create_directories(m_dir / "bin");
    // A copy, not a link: the program takes its base folder from its own resolved path.
    std::filesystem::copy_file(std::filesystem::path(QUILLMAR_BINARY_DIR) / "bin" / "quillmar",
                               m_dir / "bin" / "quillmar");
    std::filesystem::create_directory_symlink(std::filesystem::path(QUILLMAR_BINARY_DIR) / "lib",
                                              m_dir / "lib");
  }
  ~ProgramEnv() {
    std::error_code ec;
    std::filesystem::remove_all(m_dir, ec);
  }
  ProgramEnv(const ProgramEnv&) = delete;
  ProgramEnv& operator=(const ProgramEnv&) = delete;

  std::string dir() const { return m_dir.string() + "/"; }
  std::string dataDir() const { return dir() + "data/"; }

  // Writes a file below the base folder.
  void write(const std::string& name, const std::string& text) const {
    writeBaseFile(dir(), name, text);
  }
  // The main file and the masters.
  void configure(const ProgramSettings& s, const TestDbEnv& db) const {
    writeConfiguration(dir(), s, db);
  }

  // Everything the program's log files hold.
  std::string log() const {
    std::string text;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(m_dir / "logs", ec)) {
      std::ifstream in(entry.path(), std::ios::binary);
      std::stringstream s;
      s << in.rdbuf();
      text += s.str();
    }
    return text;
  }

  // One run of the program.
  struct Run {
    pid_t pid = -1;
    int code = -1;  // exit code; -1 until it ended, 128 + signal when killed
    std::string out;
    std::string err;
  };

  // Starts the program with the arguments; standard input is the text.
  Run start(const std::vector<std::string>& args, const std::string& input) const {
    write("stdin.txt", input);
    Run run;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, (dir() + "stdin.txt").c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, (dir() + "stdout.txt").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, (dir() + "stderr.txt").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const std::string program = dir() + "bin/quillmar";
    std::vector<char*> argv = {const_cast<char*>(program.c_str())};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    if (posix_spawn(&run.pid, program.c_str(), &actions, nullptr, argv.data(), environ) != 0) {
      run.pid = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    return run;
  }

  // Standard output so far.
  std::string output() const { return readFile(dir() + "stdout.txt"); }
  // Standard error so far.
  std::string errors() const { return readFile(dir() + "stderr.txt"); }

  // Waits up to seconds for the end; kills the program when it outlives them (code stays -1).
  void wait(Run& run, int seconds) const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    int status = 0;
    while (true) {
      pid_t done = waitpid(run.pid, &status, WNOHANG);
      if (done == run.pid) break;
      if (std::chrono::steady_clock::now() > deadline) {
        kill(run.pid, SIGKILL);
        waitpid(run.pid, &status, 0);
        run.out = output();
        run.err = readFile(dir() + "stderr.txt");
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    run.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    run.out = output();
    run.err = readFile(dir() + "stderr.txt");
  }

  // Runs the program to its end.
  Run run(const std::vector<std::string>& args, const std::string& input = "",
          int seconds = 120) const {
    Run r = start(args, input);
    if (r.pid > 0) wait(r, seconds);
    return r;
  }

  // Waits up to seconds until standard output holds the text.
  bool waitForOutput(const std::string& text, int seconds) const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
      if (output().find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }

 private:
  static std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  std::filesystem::path m_dir;
};

#endif  // QUILLMAR_CORE_ENGINE_APP_TESTS_PROGRAM_ENV_H_
