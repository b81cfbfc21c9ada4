// Connection settings of the private test server that scripts/test-db runs and describes in
// QUILLMAR_TEST_DB_* variables.
#ifndef QUILLMAR_PLATFORM_MYSQL_TESTS_TEST_DB_ENV_H_
#define QUILLMAR_PLATFORM_MYSQL_TESTS_TEST_DB_ENV_H_

#include <cstdlib>
#include <string>

struct TestDbEnv {
  std::string host;
  std::string port;
  std::string user;
  std::string password;
  std::string name;
  std::string socket;

  // "host:port" as the wrapper's connect takes it.
  std::string hostPort() const { return host + ":" + port; }

  // Fills every field; false with *missing naming the first absent variable.
  bool load(std::string* missing) {
    struct Item {
      const char* variable;
      std::string* field;
    } items[] = {
        {"QUILLMAR_TEST_DB_HOST", &host},     {"QUILLMAR_TEST_DB_PORT", &port},
        {"QUILLMAR_TEST_DB_USER", &user},     {"QUILLMAR_TEST_DB_PASSWORD", &password},
        {"QUILLMAR_TEST_DB_NAME", &name},     {"QUILLMAR_TEST_DB_SOCKET", &socket},
    };
    for (const Item& item : items) {
      const char* value = std::getenv(item.variable);
      if (value == nullptr || value[0] == '\0') {
        *missing = item.variable;
        return false;
      }
      *item.field = value;
    }
    return true;
  }
};

// The text a database test fails with when the server is not described.
inline std::string testDbMissingMessage(const std::string& variable) {
  return variable +
         " is not set: database tests need the private server; run scripts/test-db start "
         "and eval \"$(scripts/test-db env)\" (scripts/test does both)";
}

#endif  // QUILLMAR_PLATFORM_MYSQL_TESTS_TEST_DB_ENV_H_
