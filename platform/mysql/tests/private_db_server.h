// A MariaDB server of the test's own, run by scripts/test-db in a folder of its own, so that a
// test can crash it (SIGKILL) and start it again on the same port without disturbing the
// shared test server the other tests use.
#ifndef QUILLMAR_PLATFORM_MYSQL_TESTS_PRIVATE_DB_SERVER_H_
#define QUILLMAR_PLATFORM_MYSQL_TESTS_PRIVATE_DB_SERVER_H_

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "test_db_env.h"

class PrivateDbServer {
 public:
  // The folder below the build tree's scratch folder, named after name and the process.
  explicit PrivateDbServer(const std::string& name)
      : m_dir((std::filesystem::path(QUILLMAR_BINARY_DIR) / "test-scratch" /
               (name + "." + std::to_string(getpid())))
                  .string()) {}
  // Stops the server and removes its folder.
  ~PrivateDbServer() {
    run("stop");
    std::error_code ec;
    std::filesystem::remove_all(m_dir, ec);
  }
  PrivateDbServer(const PrivateDbServer&) = delete;
  PrivateDbServer& operator=(const PrivateDbServer&) = delete;

  // Starts the server with a fresh database and reads its settings into *env: true when both
  // worked.
  bool start(TestDbEnv* env) {
    std::error_code ec;
    std::filesystem::remove_all(m_dir, ec);
    if (!run("start")) return false;
    std::string text;
    if (!capture("env", &text)) return false;
    // "export NAME=value" lines; the values are plain (no characters the shell quotes).
    const struct {
      const char* variable;
      std::string* field;
    } items[] = {{"QUILLMAR_TEST_DB_HOST", &env->host}, {"QUILLMAR_TEST_DB_PORT", &env->port},
                 {"QUILLMAR_TEST_DB_USER", &env->user}, {"QUILLMAR_TEST_DB_PASSWORD", &env->password},
                 {"QUILLMAR_TEST_DB_NAME", &env->name}, {"QUILLMAR_TEST_DB_SOCKET", &env->socket}};
    for (const auto& item : items) {
      const std::string key = std::string("export ") + item.variable + "=";
      size_t at = text.find(key);
      if (at == std::string::npos) return false;
      at += key.size();
      *item.field = text.substr(at, text.find('\n', at) - at);
    }
    return true;
  }
  // Kills the server with SIGKILL; its data stay.
  bool crash() { return run("crash"); }
  // Starts the crashed server again on its port, with its data.
  bool restart() { return run("restart"); }

 private:
  std::string command(const std::string& verb) const {
    return "QUILLMAR_TEST_DB_DIR='" + m_dir + "' '" + QUILLMAR_SOURCE_DIR + "/scripts/test-db' " +
           verb;
  }
  bool run(const std::string& verb) const {
    return std::system((command(verb) + " >/dev/null 2>&1").c_str()) == 0;
  }
  bool capture(const std::string& verb, std::string* out) const {
    FILE* pipe = popen((command(verb) + " 2>/dev/null").c_str(), "r");
    if (pipe == nullptr) return false;
    char buffer[512];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out->append(buffer, n);
    return pclose(pipe) == 0;
  }

  std::string m_dir;
};

// A private server for the cases of one test suite, started from its SetUpTestSuite and
// stopped from its TearDownTestSuite: one server a suite, never one a case.
class SuiteDbServer {
 public:
  // Starts a fresh server in a folder named after name and reads its settings: true when it runs.
  bool start(const std::string& name) {
    m_server.reset(new PrivateDbServer(name));
    m_env = TestDbEnv();
    m_started = m_server->start(&m_env);
    return m_started;
  }
  // Stops the server and removes its folder.
  void stop() {
    m_server.reset();
    m_started = false;
  }
  // True while the server started by start() runs.
  bool started() const { return m_started; }
  // Its settings; valid once started.
  const TestDbEnv& env() const { return m_env; }
  // The server; only once start() was called.
  PrivateDbServer& server() { return *m_server; }

 private:
  std::unique_ptr<PrivateDbServer> m_server;
  TestDbEnv m_env;
  bool m_started = false;
};

#endif  // QUILLMAR_PLATFORM_MYSQL_TESTS_PRIVATE_DB_SERVER_H_
