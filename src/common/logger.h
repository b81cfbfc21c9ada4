// The levelled, rotating logger: one dated file per day, week, month or year, an optional
// echo on standard output, and three ways to write a line (ready text, printf format, or a
// stream statement `logger << logger_begin << ... << logger_info_end`). A line repeated back
// to back is written once and then counted; the last error line is kept for the terminal.
#ifndef QUILLMAR_COMMON_LOGGER_H_
#define QUILLMAR_COMMON_LOGGER_H_

#include <stdarg.h>
#include <time.h>

#include <atomic>
#include <string>

#include "common/critical_section.h"
#include "common/orvel_file.h"

class CLogger;
class CLogStream;

// Line tags by level: "[ERROR]", "[WARN]", "[INFO]", "[DEBUG]".
extern const char* const LoggerLevelTxt[4];

// Names of the message-queue kinds, indexed by MsgQueueType.
extern const char* const mq_type_texts[11];
// Name of a message-queue kind (MsgQueueType); "MQ_TYPE_UNKNOWN" outside 0 to 10.
const char* getMsgTypeText(int type);

// Opens a stream statement: holds the logger's stream lock until the closing manipulator or,
// should an exception cut the statement short, until the statement ends.
CLogStream logger_begin(CLogger& logger);
// Closing manipulators: write the statement's text as a line of that level.
CLogger& logger_error_end(CLogger& logger);
CLogger& logger_warn_end(CLogger& logger);
CLogger& logger_info_end(CLogger& logger);
CLogger& logger_debug_end(CLogger& logger);
// Writes the statement's text whatever the level, tagged with the logger's level.
CLogger& logger_end(CLogger& logger);

class CLogger {
 public:
  enum LoggerLevel { ERROR = 0, WARN = 1, INFO = 2, DEBUG = 3 };
  // Rotation kinds.
  enum { DAILY = 1, WEEKLY = 2, MONTHLY = 3, YEARLY = 4 };

  typedef CLogger& (*Manipulator)(CLogger&);
  typedef CLogStream (*Opener)(CLogger&);

  // Level debug, echo on, no file.
  CLogger();
  // Level from the text as getLoggerLevel maps it, echo off, no file.
  explicit CLogger(const char* level);
  // Closes the log file.
  ~CLogger();

  CLogger(const CLogger&) = delete;
  CLogger& operator=(const CLogger&) = delete;

  // Stores directory (used as a prefix, with its trailing "/"), base name, rotation
  // ("daily", "weekly", "monthly", "yearly"; anything else weekly) and echo switch, makes the
  // directory (with its parents) when it is missing, and opens the file. 0 when it is open,
  // -1 when it cannot be opened.
  int initLogger(const char* dir, const char* name, const char* rotation, bool echo);
  // Writes a held repeat count and closes the log file; the next line opens one again.
  void closeLogger();
  // Writes a held repeat count now (a reader of the file sees every line so far).
  void flush();

  // The most bytes of message one line carries: a runaway text cannot flood the log.
  static constexpr size_t kMaxLineChars = 4095;
  // Longest time a run of repeats is held before its count is written.
  static constexpr long kRepeatFlushSeconds = 30;
  // The text of the last error line written (without tag and time); empty when none.
  std::string getLastError() const;
  // The text of the first error line written: the cause of a start that failed, which later
  // lines only follow up; a later error line that quotes it whole takes its place (the same
  // cause with its context). Empty when none.
  std::string getFirstError() const;
  // Forgets the first error line: those written so far are no cause of a start that fails
  // later (a report the run goes on after).
  void clearFirstError();
  // Error lines written so far, repeats included: a caller compares two counts to learn
  // whether a step logged an error.
  unsigned long getErrorCount() const;
  // The path of the log file in use (or last used); empty before initLogger.
  std::string getLogFilePath() const;

  // "error" 0, "warn" 1, "info" 2, any other text 3 (exact comparison).
  static LoggerLevel getLoggerLevel(const char* text);
  LoggerLevel getLoggerLevel() const;
  void setLoggerLevel(LoggerLevel level);
  void setLoggerLevel(const char* text);
  // "error", "warn", "info", or "debug" for any other level.
  const char* getLoggerLevelText() const;
  // The file name for a date: "<name>.<year>-<month>-<day>.log".
  void getLogNameWithDatePattern(const tm* date, std::string& name) const;

  // Lines with tag and time stamp, written when the level admits them. Every form cuts its
  // text at kMaxLineChars bytes (never inside a UTF-8 character). The same level and text
  // again, back to back, is held back and counted: the next other line, or the close, writes
  // it once more (one repeat) or "(last line repeated N times)" stamped at the last repeat;
  // repeats that go on are counted out every kRepeatFlushSeconds.
  void error(const std::string& text);
  void error(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void warn(const std::string& text);
  void warn(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void info(const std::string& text);
  void info(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void debug(const std::string& text);
  void debug(const char* format, ...) __attribute__((format(printf, 2, 3)));
  // The formatted text alone: no tag, no time, no line end.
  void error_d(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void warn_d(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void info_d(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void debug_d(const char* format, ...) __attribute__((format(printf, 2, 3)));
  // The text at the given level, as a full line when header is true, else alone.
  void log(LoggerLevel level, const std::string& text, bool header);
  void log(LoggerLevel level, const char* text, bool header);

  // Stream form. Opening a statement.
  CLogStream operator<<(Opener open);
  // Applies a manipulator.
  CLogger& operator<<(Manipulator m);
  // Append to the statement's text.
  CLogger& operator<<(const std::string& text);
  CLogger& operator<<(const char* text);
  CLogger& operator<<(unsigned long n);

  // Ends a stream statement: takes its text and writes it as a line of the level (always
  // when force is set, then tagged with the logger's level).
  void endStream(LoggerLevel level, bool force);

 private:
  friend class CLogStream;
  friend CLogStream logger_begin(CLogger& logger);

  void appendStream(const std::string& text);
  void writeFormatted(LoggerLevel level, bool header, const char* format, va_list args);
  // Composes (outside any lock) and writes one text.
  void write(LoggerLevel level, const char* text, bool header);
  // Under m_csWrite: the line to the file (rotating first) and to the echo.
  void emit(const std::string& line);
  // Under m_csWrite: writes what a held run of repeats stands for and ends the run.
  void flushRepeats();
  // Under m_csWrite: 0 and the new name when a new file is due, 1 to keep the open one.
  int refreshLogName(std::string& name);
  // Under m_csWrite: opens a new file when one is due.
  void rotate();

  // Settings; the level may change at any time.
  std::atomic<int> m_level;
  int m_nPeriod;
  std::string m_sLogPath;
  std::string m_sLogName;
  bool m_bPrintConsole;

  // m_csStream guards m_sStream, held from logger_begin to the closing manipulator.
  CCriticalSection m_csStream;
  std::string m_sStream;

  // m_csWrite guards the file, the date of its name, the repeat run and the last error.
  mutable CCriticalSection m_csWrite;
  COrvelFile m_file;
  tm m_logDate;
  // The last line written with a header: its level and text; the repeats held since, and
  // the tag and time stamp of the last one.
  int m_nLastLevel;
  std::string m_sLastText;
  bool m_bHasLast;
  unsigned long m_nRepeats;
  std::string m_sRepeatHead;
  long m_tRepeatSince;
  std::string m_sLastError;
  std::string m_sFirstError;
  unsigned long m_nErrors;
};

// A stream statement in progress; holds the logger's stream lock while it lives.
class CLogStream {
 public:
  ~CLogStream();

  CLogStream(const CLogStream&) = delete;
  CLogStream& operator=(const CLogStream&) = delete;

  // Append to the statement's text ("%lu" for numbers).
  CLogStream& operator<<(const std::string& text);
  CLogStream& operator<<(const char* text);
  CLogStream& operator<<(unsigned long n);
  // Applies a closing manipulator and ends the statement.
  CLogger& operator<<(CLogger::Manipulator end);

 private:
  friend CLogStream logger_begin(CLogger& logger);
  explicit CLogStream(CLogger& logger);

  CLogger& m_logger;
  bool m_bHeld;  // this statement still holds the logger's stream lock
};

#endif  // QUILLMAR_COMMON_LOGGER_H_
