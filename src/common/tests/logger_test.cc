// Tests of CLogger: levels, the exact line layout and file names, the three ways of writing,
// rotation through a settable clock, and several threads logging at once.
#include "common/logger.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

#include "common/msg_queue_type.h"
#include "test_support.h"

namespace {

// Reads the file as raw bytes. A missing file gives an empty string, because nothing can be copied
// from a stream that failed to open.
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// std::getline splits on '\n'. A final newline adds no empty line, and a last piece without one is
// still returned, so both "a\nb" and "a\nb\n" give two lines.
std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::stringstream s(text);
  for (std::string l; std::getline(s, l);) lines.push_back(l);
  return lines;
}

// Reads the text as local time through CDate and turns its seconds into microseconds, then adds
// usec. For example, 14:07:09 with 42123 gives a stamp that the log prints as 14:07:09.042.
int64_t usecOf(const char* localText, int64_t usec = 0) {
  return static_cast<int64_t>(CDate(localText).getTime()) * 1000000 + usec;
}

// Members are built in declaration order, so the zone in tz_ is set before clock_ converts its
// start time. Every test therefore starts at 2024/03/05 14:07:09.042123, which is why file names
// carry 2024-3-5 and lines carry .042; tests move the clock with set().
class LoggerTest : public ::testing::Test {
 protected:
  // The file name is appended straight to dir_.dir(), so that text must already end with its
  // separator.
  std::string path(const std::string& fileName) { return dir_.dir() + fileName; }

  ScopedTz tz_{"Europe/Berlin"};
  FixedClock clock_{usecOf("2024/03/05 14:07:09", 42123)};
  ScratchDir dir_{"logger"};
};

// The table is indexed by the enum value, so this relies on MQ_TYPE_HALT being 0 and the eleven
// values running without gaps up to MQ_TYPE_ADD_CONTEXT. Both -1 and 11 lie just outside that
// range.
TEST(LoggerNames, MsgTypeTexts) {
  const char* const expected[] = {
      "MQ_TYPE_HALT",      "MQ_TYPE_ACCOUNT_CHG", "MQ_TYPE_OFFER_CHG",    "MQ_TYPE_TRADE_TICK",
      "MQ_TYPE_TRADE_NEW", "MQ_TYPE_TRADE_CHG",   "MQ_TYPE_TRADE_DEL",    "MQ_TYPE_PRICEBAR_NEW",
      "MQ_TYPE_PRICEBAR_CHG", "MQ_TYPE_POP_MSG",  "MQ_TYPE_ADD_CONTEXT",
  };
  for (int i = MQ_TYPE_HALT; i <= MQ_TYPE_ADD_CONTEXT; ++i) EXPECT_STREQ(expected[i], getMsgTypeText(i));
  EXPECT_STREQ("MQ_TYPE_UNKNOWN", getMsgTypeText(-1));
  EXPECT_STREQ("MQ_TYPE_UNKNOWN", getMsgTypeText(11));
}

TEST(LoggerNames, LevelTexts) {
  struct Case {
    const char* text;
    CLogger::LoggerLevel level;
    const char* back;
  };
  // Only lower-case names match. "ERROR" and "" fall back to DEBUG, both in the static lookup and
  // in the constructor, and the level then reads back as "debug".
  const Case cases[] = {{"error", CLogger::ERROR, "error"}, {"warn", CLogger::WARN, "warn"},
                        {"info", CLogger::INFO, "info"},    {"debug", CLogger::DEBUG, "debug"},
                        {"ERROR", CLogger::DEBUG, "debug"}, {"", CLogger::DEBUG, "debug"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.level, CLogger::getLoggerLevel(c.text));
    CLogger logger(c.text);
    EXPECT_EQ(c.level, logger.getLoggerLevel());
    EXPECT_STREQ(c.back, logger.getLoggerLevelText());
  }
  // The default constructor's level is replaced once by name and once by enum value, which shows
  // that both setters work.
  CLogger logger;
  logger.setLoggerLevel("warn");
  EXPECT_EQ(CLogger::WARN, logger.getLoggerLevel());
  logger.setLoggerLevel(CLogger::INFO);
  EXPECT_STREQ("info", logger.getLoggerLevelText());
}

// A full line is "[LEVEL] YYYY-MM-DD HH:MM:SS.mmm text\n", while the file name uses an unpadded
// month and day. error_d writes its text raw, with no prefix and no newline. The last argument of
// log() chooses between a full line (true) and raw text (false).
TEST_F(LoggerTest, LineLayoutAndFileName) {
  CLogger logger("debug");
  ASSERT_EQ(0, logger.initLogger(dir_.dir().c_str(), "Brennic", "daily", false));
  logger.info("[CTest::run] hello %d", 7);
  logger.error(std::string("[CTest::run] bad"));
  logger.error_d("raw %s|", "text");
  logger.log(CLogger::WARN, "[CTest::run] warned", true);
  logger.log(CLogger::WARN, std::string("alone"), false);
  EXPECT_EQ(
      "[INFO] 2024-03-05 14:07:09.042 [CTest::run] hello 7\n"
      "[ERROR] 2024-03-05 14:07:09.042 [CTest::run] bad\n"
      "raw text|"
      "[WARN] 2024-03-05 14:07:09.042 [CTest::run] warned\n"
      "alone",
      readFile(path("Brennic.2024-3-5.log")));

  std::string name;
  tm date = {};
  // tm_year counts from 1900 and tm_mon from 0, so 124, 11 and 31 stand for 2024-12-31.
  date.tm_year = 124;
  date.tm_mon = 11;
  date.tm_mday = 31;
  logger.getLogNameWithDatePattern(&date, name);
  EXPECT_EQ("Brennic.2024-12-31.log", name);
}

TEST_F(LoggerTest, LevelsFilterLines) {
  struct Case {
    const char* level;
    const char* tags;  // initials of the lines written
  };
  // Two debug lines (string and format forms); the raw debug_d text joins no line.
  const Case cases[] = {{"error", "E"}, {"warn", "EW"}, {"info", "EWI"}, {"debug", "EWIDD"},
                        {"ERROR", "EWIDD"}};
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.level);
    // Each case gets its own file name, so the loggers sharing the scratch folder never read each
    // other's lines.
    const std::string name = "lv" + std::to_string(n++);
    CLogger logger(c.level);
    ASSERT_EQ(0, logger.initLogger(dir_.dir().c_str(), name.c_str(), "daily", false));
    logger.error("e");
    logger.warn("w");
    logger.info("i");
    logger.debug("d");
    logger.debug(std::string("d"));
    logger.debug_d("d");
    std::string initials;
    for (const std::string& l : splitLines(readFile(path(name + ".2024-3-5.log")))) {
      // The second character of a full line is its level initial, as in "[E". At debug level the
      // raw "d" from debug_d ends the file without a newline and becomes a last line of one
      // character, which this length test skips.
      if (l.size() > 1) initials += l[1];
    }
    EXPECT_EQ(c.tags, initials);
  }
}

// The limit applies to the formatted text alone; the prefix is not counted, so 5000 characters
// come out as the prefix plus 4095.
TEST_F(LoggerTest, FormatIsCutAt4095Characters) {
  CLogger logger("info");
  ASSERT_EQ(0, logger.initLogger(dir_.dir().c_str(), "cut", "daily", false));
  logger.info("%s", std::string(5000, 'z').c_str());
  const std::vector<std::string> lines = splitLines(readFile(path("cut.2024-3-5.log")));
  ASSERT_EQ(1u, lines.size());
  const std::string prefix = "[INFO] 2024-03-05 14:07:09.042 ";
  EXPECT_EQ(prefix + std::string(4095, 'z'), lines[0]);
}

// One bound for every form: a runaway text (a whole broker answer) cannot flood the log.
TEST_F(LoggerTest, EveryFormIsCutAtTheSameBound) {
  const std::string longText(5000, 'y');
  // "\xc3\xa9" straddles the bound: the cut never leaves half a character.
  const std::string straddling = std::string(4094, 'x') + "\xc3\xa9" + "tail";
  // The lambdas capture nothing, so they convert to the plain function pointer held in write.
  struct Case {
    const char* name;
    void (*write)(CLogger&, const std::string&);
    const std::string* text;
    std::string expected;
  };
  // In the last case, bytes 4094 and 4095 form a two-byte sequence. A cut at 4095 would keep only
  // its first byte, so the expected text stops after the 4094 'x' characters.
  const Case cases[] = {
      {"string form", [](CLogger& l, const std::string& t) { l.info(t); }, &longText,
       std::string(4095, 'y')},
      {"stream form",
       [](CLogger& l, const std::string& t) { l << logger_begin << t << logger_info_end; },
       &longText, std::string(4095, 'y')},
      {"level form", [](CLogger& l, const std::string& t) { l.log(CLogger::INFO, t, true); },
       &longText, std::string(4095, 'y')},
      {"whole characters", [](CLogger& l, const std::string& t) { l.info(t); }, &straddling,
       std::string(4094, 'x')},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string name = "bound" + std::to_string(n++);
    CLogger logger("info");
    ASSERT_EQ(0, logger.initLogger(dir_.dir().c_str(), name.c_str(), "daily", false));
    c.write(logger, *c.text);
    const std::vector<std::string> lines = splitLines(readFile(path(name + ".2024-3-5.log")));
    ASSERT_EQ(1u, lines.size());
    EXPECT_EQ("[INFO] 2024-03-05 14:07:09.042 " + c.expected, lines[0]);
  }
}

// A line written again and again back to back is kept once, then counted, as syslog does;
// any other line, a change of level or the close ends the run.
TEST_F(LoggerTest, RepeatedLinesAreCounted) {
  CLogger logger("debug");
  ASSERT_EQ(0, logger.initLogger(dir_.dir().c_str(), "rep", "daily", false));
  // Only the first of these five writes reaches the file; the other four are held as a run. The
  // sixth write, in string form at 14:07:10.500, makes five repeats, and the differing info line
  // closes the run, so the count is stamped .500.
  for (int i = 0; i < 5; ++i) logger.error("[CTse::ts_exec] division by zero");
  clock_.set(usecOf("2024/03/05 14:07:10", 500000));
  logger.error(std::string("[CTse::ts_exec] division by zero"));
  logger.info("[CTest] other");
  // Two equal lines give no count line, because the second is written as itself. The warn lines
  // that follow have the same text but a new level, so they start a fresh run.
  logger.info("[CTest] twice");
  logger.info("[CTest] twice");
  logger.warn("[CTest] twice");
  logger.warn("[CTest] twice");
  logger.warn("[CTest] twice");
  // This raw text closes the warn run first, so its count comes before "raw|". The text has no
  // newline, so the next full line continues on the same line of the file.
  logger.debug_d("raw|");
  logger.debug("[CTest] after raw");
  logger.debug("[CTest] after raw");
  logger.debug("[CTest] after raw");
  // Closing writes the count of the run still held, here "repeated 2 times".
  logger.closeLogger();
  EXPECT_EQ(
      "[ERROR] 2024-03-05 14:07:09.042 [CTse::ts_exec] division by zero\n"
      "[ERROR] 2024-03-05 14:07:10.500 (last line repeated 5 times)\n"
      "[INFO] 2024-03-05 14:07:10.500 [CTest] other\n"
      "[INFO] 2024-03-05 14:07:10.500 [CTest] twice\n"
      "[INFO] 2024-03-05 14:07:10.500 [CTest] twice\n"
      "[WARN] 2024-03-05 14:07:10.500 [CTest] twice\n"
      "[WARN] 2024-03-05 14:07:10.500 (last line repeated 2 times)\n"
      "raw|"
      "[DEBUG] 2024-03-05 14:07:10.500 [CTest] after raw\n"
      "[DEBUG] 2024-03-05 14:07:10.500 (last line repeated 2 times)\n",
      readFile(path("rep.2024-3-5.log")));
}

// The same on the console echo, and a run still open when the logger goes is counted too.
TEST_F(LoggerTest, RepeatsOnTheEchoAndAtTheEnd) {
  // The last argument true also echoes each line to stdout. The logger is destroyed at the end of
  // the block, which writes the held count of three repeats to both outputs before the capture
  // stops.
  testing::internal::CaptureStdout();
  {
    CLogger logger("info");
    ASSERT_EQ(0, logger.initLogger(dir_.dir().c_str(), "echo-rep", "daily", true));
    for (int i = 0; i < 4; ++i) logger.error("same");
  }
  const std::string echoed = testing::internal::GetCapturedStdout();
  const std::string expected =
      "[ERROR] 2024-03-05 14:07:09.042 same\n"
      "[ERROR] 2024-03-05 14:07:09.042 (last line repeated 3 times)\n";
  EXPECT_EQ(expected, echoed);
  EXPECT_EQ(expected, readFile(path("echo-rep.2024-3-5.log")));
}

// A run that goes on is counted out every half minute, and flush shows a held run at once.
TEST_F(LoggerTest, LongRunsAreCountedOutAsTheyGo) {
  CLogger logger("info");
  ASSERT_EQ(0, logger.initLogger(dir_.dir().c_str(), "long", "daily", false));
  // The second "again" is held as a repeat.
  logger.warn("again");
  logger.warn("again");
  // 14:07:38 is 28.958 s after the first line, under half a minute, so the file still has one
  // line. At 14:07:39.100, 30.058 s after it, the count of three is written out. The write after
  // that is held again, and flush writes that held line as itself.
  clock_.set(usecOf("2024/03/05 14:07:38", 0));
  logger.warn("again");
  EXPECT_EQ(1u, splitLines(readFile(path("long.2024-3-5.log"))).size());
  clock_.set(usecOf("2024/03/05 14:07:39", 100000));
  logger.warn("again");
  logger.warn("again");
  const std::string counted =
      "[WARN] 2024-03-05 14:07:09.042 again\n"
      "[WARN] 2024-03-05 14:07:39.100 (last line repeated 3 times)\n";
  EXPECT_EQ(counted, readFile(path("long.2024-3-5.log")));
  logger.flush();
  EXPECT_EQ(counted + "[WARN] 2024-03-05 14:07:39.100 again\n",
            readFile(path("long.2024-3-5.log")));
}

// What a failed run tells the terminal: the first and the last error line's text and the file
// it went to.
TEST_F(LoggerTest, LastErrorAndFilePath) {
  CLogger logger("error");
  // Before any open or error, the texts are empty and the count is zero. Warn and info lines never
  // change these values.
  EXPECT_EQ("", logger.getLastError());
  EXPECT_EQ(0u, logger.getErrorCount());
  EXPECT_EQ("", logger.getLogFilePath());
  ASSERT_EQ(0, logger.initLogger(dir_.dir().c_str(), "last", "daily", false));
  EXPECT_EQ(path("last.2024-3-5.log"), logger.getLogFilePath());
  logger.warn("not an error");
  EXPECT_EQ("", logger.getLastError());
  EXPECT_EQ("", logger.getFirstError());
  logger.error("[CMysql::connect] first");
  logger.error("[CMysql::connect] %s", "second");
  logger.info("later, but not an error");
  EXPECT_EQ("[CMysql::connect] second", logger.getLastError());
  // The cause of a failed start is the first; a line quoting it whole takes its place.
  EXPECT_EQ("[CMysql::connect] first", logger.getFirstError());
  // This error contains the held first error whole, so it replaces it. The later "second" does not
  // contain the new text, so the first error stays. Four error lines were written in all.
  logger.error("[CFxDesk::start] db: [CMysql::connect] first");
  EXPECT_EQ("[CFxDesk::start] db: [CMysql::connect] first", logger.getFirstError());
  logger.error("[CMysql::connect] second");
  EXPECT_EQ(4u, logger.getErrorCount());
  EXPECT_EQ("[CFxDesk::start] db: [CMysql::connect] first", logger.getFirstError());
  // After a report the run goes on from, the next error is the cause again.
  logger.clearFirstError();
  EXPECT_EQ("", logger.getFirstError());
  logger.error("[CFxDesk::login] refused");
  EXPECT_EQ("[CFxDesk::login] refused", logger.getFirstError());
  // A long one is kept as it was cut.
  logger << logger_begin << std::string(5000, 'e') << logger_error_end;
  EXPECT_EQ(std::string(4095, 'e'), logger.getLastError());
}

// The stream statements run from logger_begin to an end marker that sets the level. unsigned long
// values print in decimal; ULONG_MAX here is 18446744073709551615.
TEST_F(LoggerTest, StreamForm) {
  CLogger logger("info");
  ASSERT_EQ(0, logger.initLogger(dir_.dir().c_str(), "stream", "daily", false));
  logger << logger_begin << "[CTest::s] n=" << 42UL << std::string(" ok") << logger_info_end;
  logger << logger_begin << "max " << ULONG_MAX << logger_warn_end;
  // At info level, a statement ending in logger_debug_end is dropped.
  logger << logger_begin << "dropped" << logger_debug_end;
  logger.setLoggerLevel(CLogger::ERROR);
  // Even at ERROR level, logger_end is written, under the [ERROR] tag.
  logger << logger_begin << "forced" << logger_end;
  // The text stops at the embedded NUL, so only "cut" is logged.
  logger << logger_begin << std::string("cut\0here", 8) << logger_error_end;
  EXPECT_EQ(
      "[INFO] 2024-03-05 14:07:09.042 [CTest::s] n=42 ok\n"
      "[WARN] 2024-03-05 14:07:09.042 max 18446744073709551615\n"
      "[ERROR] 2024-03-05 14:07:09.042 forced\n"
      "[ERROR] 2024-03-05 14:07:09.042 cut\n",
      readFile(path("stream.2024-3-5.log")));
}

TEST_F(LoggerTest, UnusableFolderEchoesAndRetries) {
  // A plain file where the folder should be: it cannot be made, so the open fails.
  const std::string folder = dir_.dir() + "later/";
  std::ofstream(dir_.dir() + "later") << "in the way";
  CLogger logger("info");
  testing::internal::CaptureStdout();
  // A failed open still echoes to stdout, but the line never reaches the file. The next write
  // tries to open the file again.
  EXPECT_EQ(-1, logger.initLogger(folder.c_str(), "echo", "daily", true));
  logger.info("lost for the file");
  EXPECT_EQ("[INFO] 2024-03-05 14:07:09.042 lost for the file\n",
            testing::internal::GetCapturedStdout());

  std::filesystem::remove(dir_.dir() + "later");
  std::filesystem::create_directories(folder);
  testing::internal::CaptureStdout();
  logger.info("kept");
  // The echo is captured only to keep it off the test's own output; its value is not used.
  testing::internal::GetCapturedStdout();
  EXPECT_EQ("[INFO] 2024-03-05 14:07:09.042 kept\n", readFile(folder + "echo.2024-3-5.log"));

  // After closeLogger the next line opens the file again and appends.
  logger.closeLogger();
  testing::internal::CaptureStdout();
  logger.info("again");
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(2u, splitLines(readFile(folder + "echo.2024-3-5.log")).size());
}

// Each case writes one line at first, with .999 seconds, and another at second. The file is named
// for the day of its first write, not for the start of its period; in the monthly case, for
// example, the file is named 2024-12-31.
TEST_F(LoggerTest, Rotation) {
  struct Case {
    const char* rotation;
    const char* first;
    const char* second;
    const char* firstFile;
    const char* secondFile;  // null: the second line stays in the first file
  };
  const Case cases[] = {
      {"daily", "2024/03/05 23:59:59", "2024/03/06 00:00:00", "2024-3-5", "2024-3-6"},
      {"daily", "2024/03/05 00:00:00", "2024/03/05 23:59:59", "2024-3-5", nullptr},
      {"weekly", "2024/03/06 10:00:00", "2024/03/12 23:00:00", "2024-3-6", nullptr},
      {"weekly", "2024/03/06 10:00:00", "2024/03/13 00:00:01", "2024-3-6", "2024-3-13"},
      {"weekly", "2024/03/10 10:00:00", "2024/03/11 00:00:01", "2024-3-10", "2024-3-11"},
      {"weekly", "2024/12/30 10:00:00", "2025/01/01 00:00:01", "2024-12-30", "2025-1-1"},
      {"hourly", "2024/03/06 10:00:00", "2024/03/12 23:00:00", "2024-3-6", nullptr},
      {"hourly", "2024/03/06 10:00:00", "2024/03/13 10:00:00", "2024-3-6", "2024-3-13"},
      {"monthly", "2024/12/31 23:00:00", "2025/01/01 01:00:00", "2024-12-31", "2025-1-1"},
      {"monthly", "2024/03/01 00:00:00", "2024/03/31 23:00:00", "2024-3-1", nullptr},
      {"yearly", "2024/12/31 23:00:00", "2025/01/01 01:00:00", "2024-12-31", "2025-1-1"},
      {"yearly", "2024/01/01 00:00:00", "2024/12/31 23:00:00", "2024-1-1", nullptr},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.rotation) + " " + c.first + " -> " + c.second);
    const std::string name = "rot" + std::to_string(n++);
    clock_.set(usecOf(c.first, 999000));
    CLogger logger("info");
    ASSERT_EQ(0, logger.initLogger(dir_.dir().c_str(), name.c_str(), c.rotation, false));
    logger.info("one");
    clock_.set(usecOf(c.second));
    logger.info("two");
    const std::vector<std::string> first =
        splitLines(readFile(path(name + "." + c.firstFile + ".log")));
    if (c.secondFile == nullptr) {
      EXPECT_EQ(2u, first.size());
    } else {
      ASSERT_EQ(1u, first.size());
      EXPECT_NE(std::string::npos, first[0].find("one"));
      const std::vector<std::string> second =
          splitLines(readFile(path(name + "." + c.secondFile + ".log")));
      ASSERT_EQ(1u, second.size());
      EXPECT_NE(std::string::npos, second[0].find("two"));
    }
  }
}

// Each logger keeps its own rotation date: a second logger must not stay on yesterday's file
// because the first already rotated.
TEST_F(LoggerTest, LoggersRotateIndependently) {
  // Both loggers write on the same day and then on the next one. Each must move to its own new
  // file.
  clock_.set(usecOf("2024/03/05 12:00:00"));
  CLogger a("info");
  CLogger b("info");
  ASSERT_EQ(0, a.initLogger(dir_.dir().c_str(), "a", "daily", false));
  ASSERT_EQ(0, b.initLogger(dir_.dir().c_str(), "b", "daily", false));
  a.info("day one");
  b.info("day one");
  clock_.set(usecOf("2024/03/06 12:00:00"));
  a.info("day two");
  b.info("day two");
  for (const char* name : {"a", "b"}) {
    SCOPED_TRACE(name);
    const std::string first = readFile(path(std::string(name) + ".2024-3-5.log"));
    const std::string second = readFile(path(std::string(name) + ".2024-3-6.log"));
    EXPECT_EQ(std::string::npos, first.find("day two"));
    EXPECT_NE(std::string::npos, second.find("day two"));
  }
}

// --- Several threads at once ---

std::string boom() { throw std::runtime_error("boom"); }

class LoggerConcurrency : public LoggerTest {};

// boom() throws after logger_begin and "half" have already been sent, in the middle of the
// statement. The other thread can finish within 10 seconds only if the thrown exception released
// the statement's lock. The file must hold just that thread's line, so the half statement writes
// nothing.
TEST_F(LoggerConcurrency, ExceptionInAStatementReleasesTheStreamLock) {
  CLogger logger("info");
  ASSERT_EQ(0, logger.initLogger(dir_.dir().c_str(), "throw", "daily", false));
  EXPECT_THROW(logger << logger_begin << "half" << boom() << logger_info_end, std::runtime_error);
  auto other = std::async(std::launch::async, [&] {
    logger << logger_begin << "other thread" << logger_info_end;
  });
  ASSERT_EQ(std::future_status::ready, other.wait_for(std::chrono::seconds(10)))
      << "the stream lock is still held";
  other.get();
  const std::vector<std::string> lines = splitLines(readFile(path("throw.2024-3-5.log")));
  ASSERT_EQ(1u, lines.size());
  EXPECT_EQ("[INFO] 2024-03-05 14:07:09.042 other thread", lines[0]);
}

// Six threads each write 300 lines, alternating between stream form and format form. Each thread
// uses its own letter and a pad length from 100 to 300, so any line mixed with another shows up as
// a wrong pad. Because every line differs by i, no repeats are folded.
TEST_F(LoggerConcurrency, LinesNeverInterleave) {
  CLogger logger("debug");
  ASSERT_EQ(0, logger.initLogger(dir_.dir().c_str(), "many", "daily", false));
  const int threads = 6;
  const int perThread = 300;
  std::vector<std::thread> ts;
  for (int t = 0; t < threads; ++t) {
    ts.emplace_back([&logger, t] {
      const std::string pad(100 + 40 * t, static_cast<char>('a' + t));
      for (int i = 0; i < perThread; ++i) {
        if (i % 2 == 0) {
          logger << logger_begin << "t" << static_cast<unsigned long>(t) << " i"
                 << static_cast<unsigned long>(i) << " " << pad << logger_info_end;
        } else {
          logger.info("t%d i%d %s", t, i, pad.c_str());
        }
      }
    });
  }
  for (auto& t : ts) t.join();

  const std::string prefix = "[INFO] 2024-03-05 14:07:09.042 ";
  std::vector<std::vector<bool>> seen(threads, std::vector<bool>(perThread, false));
  const std::vector<std::string> lines = splitLines(readFile(path("many.2024-3-5.log")));
  // Exactly 6 × 300 = 1800 lines are expected; together with the seen table, this means each (t,
  // i) pair appears exactly once.
  ASSERT_EQ(static_cast<size_t>(threads * perThread), lines.size());
  for (const std::string& l : lines) {
    ASSERT_EQ(0u, l.compare(0, prefix.size(), prefix)) << l.substr(0, 80);
    int t = -1;
    int i = -1;
    int used = 0;
    // %n stores how many characters were consumed, including the single space, so the rest of the
    // line must be exactly this thread's pad.
    ASSERT_EQ(2, std::sscanf(l.c_str() + prefix.size(), "t%d i%d %n", &t, &i, &used)) << l;
    ASSERT_TRUE(t >= 0 && t < threads && i >= 0 && i < perThread) << l.substr(0, 80);
    EXPECT_EQ(std::string(100 + 40 * t, static_cast<char>('a' + t)),
              l.substr(prefix.size() + static_cast<size_t>(used)));
    seen[t][i] = true;
  }
  for (int t = 0; t < threads; ++t) {
    for (int i = 0; i < perThread; ++i) EXPECT_TRUE(seen[t][i]) << t << "/" << i;
  }
}

}  // namespace
