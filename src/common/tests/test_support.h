// Helpers shared by the tests of every area: a time zone set for one scope, a settable clock
// behind CDate's "now", calendar fields turned into seconds, elapsed milliseconds, markup
// parsed from a tight buffer, a scratch folder, and links that lead out of a tmp/ folder.
#ifndef QUILLMAR_COMMON_TESTS_TEST_SUPPORT_H_
#define QUILLMAR_COMMON_TESTS_TEST_SUPPORT_H_

#include <stdlib.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "common/date.h"
#include "common/page.h"
#include "common/tests/scoped_tz.h"

// The calendar fields of a day and time of day; daylight saving left to the conversion.
inline struct tm calendarFields(int year, int mon, int day, int hour, int min) {
  struct tm cal = {};
  cal.tm_year = year - 1900;
  cal.tm_mon = mon - 1;
  cal.tm_mday = day;
  cal.tm_hour = hour;
  cal.tm_min = min;
  cal.tm_isdst = -1;
  return cal;
}

// Seconds of the given UTC calendar fields.
inline time_t utcTime(int year, int mon, int day, int hour, int min) {
  struct tm cal = calendarFields(year, mon, day, hour, min);
  return timegm(&cal);
}

// Seconds of the given local calendar fields (daylight saving as the zone has it then).
inline time_t localTime(int year, int mon, int day, int hour, int min) {
  struct tm cal = calendarFields(year, mon, day, hour, min);
  return mktime(&cal);
}

// Milliseconds on the monotonic clock since start.
inline long msSince(std::chrono::steady_clock::time_point start) {
  return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                               std::chrono::steady_clock::now() - start)
                               .count());
}

// Parses markup held in a buffer of exactly its own size, so that any read past its end is
// caught by the address sanitizer.
inline std::unique_ptr<CPage> parseMarkup(const std::string& markup) {
  std::unique_ptr<CPage> page(new CPage());
  std::unique_ptr<char[]> buffer(new char[markup.size()]);
  markup.copy(buffer.get(), markup.size());
  page->parseContentInfo(buffer.get(), static_cast<int>(markup.size()));
  return page;
}

// Makes CDate's "now" a settable value (microseconds since the epoch) for its lifetime.
class FixedClock {
 public:
  explicit FixedClock(int64_t usec) {
    s_usec.store(usec);
    CDate::setNowSource(&FixedClock::now);
  }
  ~FixedClock() { CDate::setNowSource(nullptr); }
  FixedClock(const FixedClock&) = delete;
  FixedClock& operator=(const FixedClock&) = delete;

  void set(int64_t usec) { s_usec.store(usec); }
  void setSeconds(long sec, long usec = 0) { set(static_cast<int64_t>(sec) * 1000000 + usec); }

 private:
  static void now(timeval* tv) {
    const int64_t u = s_usec.load();
    tv->tv_sec = static_cast<time_t>(u / 1000000);
    tv->tv_usec = static_cast<suseconds_t>(u % 1000000);
  }
  static inline std::atomic<int64_t> s_usec{0};
};

// A fresh folder under the build tree (one per process), removed with its contents afterwards.
class ScratchDir {
 public:
  explicit ScratchDir(const std::string& name) {
    // The process id keeps parallel runs of the same binary apart.
    m_path = std::filesystem::path(QUILLMAR_BINARY_DIR) / "test-scratch" /
             (name + "." + std::to_string(getpid()));
    std::filesystem::remove_all(m_path);
    std::filesystem::create_directories(m_path);
  }
  ~ScratchDir() {
    std::error_code ec;
    std::filesystem::remove_all(m_path, ec);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  // The folder with a trailing "/".
  std::string dir() const { return m_path.string() + "/"; }
  std::string file(const std::string& name) const { return (m_path / name).string(); }

 private:
  std::filesystem::path m_path;
};

// Makes base/tmp/ and base/outside/victim.txt ("keep"), with the links tmp/linkdir -> outside/
// and tmp/f.txt -> outside/victim.txt that a script's file writes must not follow.
inline void linkTmpOutside(const std::string& base) {
  namespace fs = std::filesystem;
  fs::create_directories(fs::path(base) / "tmp");
  fs::create_directories(fs::path(base) / "outside");
  std::ofstream(fs::path(base) / "outside" / "victim.txt") << "keep";
  fs::create_directory_symlink(fs::path(base) / "outside", fs::path(base) / "tmp" / "linkdir");
  fs::create_symlink(fs::path(base) / "outside" / "victim.txt", fs::path(base) / "tmp" / "f.txt");
}

// True when nothing wrote through those links: victim.txt still says "keep" and no x.txt
// appeared beside it.
inline bool outsideUntouched(const std::string& base) {
  namespace fs = std::filesystem;
  std::ifstream in(fs::path(base) / "outside" / "victim.txt");
  const std::string victim((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return victim == "keep" && !fs::exists(fs::path(base) / "outside" / "x.txt");
}

#endif  // QUILLMAR_COMMON_TESTS_TEST_SUPPORT_H_
