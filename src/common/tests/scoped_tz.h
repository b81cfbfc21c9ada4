// A time zone set for one scope, for tests of local-time rules. Header-only, so that tests
// which must not link the common library (the REST plugin's) can use it too.
#ifndef QUILLMAR_COMMON_TESTS_SCOPED_TZ_H_
#define QUILLMAR_COMMON_TESTS_SCOPED_TZ_H_

#include <stdlib.h>
#include <time.h>

#include <string>

// Sets TZ for its lifetime and restores the previous value.
class ScopedTz {
 public:
  explicit ScopedTz(const char* zone) {
    const char* old = getenv("TZ");
    m_hadOld = old != nullptr;
    if (m_hadOld) m_old = old;
    setenv("TZ", zone, 1);
    tzset();
  }
  ~ScopedTz() {
    if (m_hadOld) {
      setenv("TZ", m_old.c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }
  ScopedTz(const ScopedTz&) = delete;
  ScopedTz& operator=(const ScopedTz&) = delete;

 private:
  bool m_hadOld;
  std::string m_old;
};

#endif  // QUILLMAR_COMMON_TESTS_SCOPED_TZ_H_
