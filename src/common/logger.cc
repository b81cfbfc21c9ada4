// Levelled, rotating logger.
#include "common/logger.h"

#include <sys/time.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "common/date.h"

const char* const LoggerLevelTxt[4] = {"[ERROR]", "[WARN]", "[INFO]", "[DEBUG]"};

// The indexes follow the message type numbers; getMsgTypeText guards against any number past the
// end.
const char* const mq_type_texts[11] = {
    "MQ_TYPE_HALT",         "MQ_TYPE_ACCOUNT_CHG",  "MQ_TYPE_OFFER_CHG", "MQ_TYPE_TRADE_TICK",
    "MQ_TYPE_TRADE_NEW",    "MQ_TYPE_TRADE_CHG",    "MQ_TYPE_TRADE_DEL", "MQ_TYPE_PRICEBAR_NEW",
    "MQ_TYPE_PRICEBAR_CHG", "MQ_TYPE_POP_MSG",      "MQ_TYPE_ADD_CONTEXT",
};

namespace {

// Room past the bound, so that the cut below, not the formatting, decides where a line ends.
const int kFormatBuffer = 2 * CLogger::kMaxLineChars + 2;

tm localNow() {
  timeval tv;
  CDate::getTimeOfDay(&tv, nullptr);
  const time_t t = tv.tv_sec;
  tm c;
  localtime_r(&t, &c);
  return c;
}

// Any level outside 0..3 takes the DEBUG text.
int levelIndex(int level) { return level < 0 || level > 3 ? 3 : level; }

// The text's length cut to the bound, stepping back over UTF-8 continuation bytes so that no
// character is split.
size_t boundedLength(const char* text) {
  const size_t len = std::strlen(text);
  if (len <= CLogger::kMaxLineChars) return len;
  size_t cut = CLogger::kMaxLineChars;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return cut;
}

// Seconds of the logger's clock.
long localNowSeconds() {
  timeval tv;
  CDate::getTimeOfDay(&tv, nullptr);
  return static_cast<long>(tv.tv_sec);
}

// " 2024-03-05 14:07:09.042 " for now.
std::string stampNow() {
  timeval tv;
  CDate::getTimeOfDay(&tv, nullptr);
  const time_t t = tv.tv_sec;
  tm c;
  localtime_r(&t, &c);
  char stamp[64];
  std::snprintf(stamp, sizeof(stamp), " %d-%02d-%02d %02d:%02d:%02d.%03d ", c.tm_year + 1900,
                c.tm_mon + 1, c.tm_mday, c.tm_hour, c.tm_min, c.tm_sec,
                static_cast<int>(tv.tv_usec / 1000));
  return stamp;
}

}  // namespace

const char* getMsgTypeText(int type) {
  if (type < 0 || type >= static_cast<int>(sizeof(mq_type_texts) / sizeof(mq_type_texts[0]))) {
    return "MQ_TYPE_UNKNOWN";
  }
  return mq_type_texts[type];
}

// --- Construction and settings ---

CLogger::CLogger()
    : m_level(DEBUG),
      m_nPeriod(WEEKLY),
      m_bPrintConsole(true),
      m_csStream(true),
      m_csWrite(true),
      m_nLastLevel(DEBUG),
      m_bHasLast(false),
      m_nRepeats(0),
      m_tRepeatSince(0),
      m_nErrors(0) {
  std::memset(&m_logDate, 0, sizeof(m_logDate));
}

// A logger made from a level text starts with console output off and uses that text's threshold.
CLogger::CLogger(const char* level) : CLogger() {
  m_level = getLoggerLevel(level);
  m_bPrintConsole = false;
}

CLogger::~CLogger() { closeLogger(); }

int CLogger::initLogger(const char* dir, const char* name, const char* rotation, bool echo) {
  CSectionLock hold(m_csWrite);
  m_sLogPath = dir != nullptr ? dir : "";
  m_sLogName = name != nullptr ? name : "";
  const std::string r = rotation != nullptr ? rotation : "";
  if (r == "daily") {
    m_nPeriod = DAILY;
  } else if (r == "monthly") {
    m_nPeriod = MONTHLY;
  } else if (r == "yearly") {
    m_nPeriod = YEARLY;
  } else {
    // Any rotation text other than the three named ones selects weekly files.
    m_nPeriod = WEEKLY;
  }
  m_bPrintConsole = echo;
  // A fresh installation has no log folder yet; one that cannot be made fails the open below.
  if (!m_sLogPath.empty()) {
    std::error_code ec;
    std::filesystem::create_directories(m_sLogPath, ec);
  }
  rotate();
  // Success means only that rotate left a file open.
  return m_file.x_isfOpen() ? 0 : -1;
}

void CLogger::closeLogger() {
  CSectionLock hold(m_csWrite);
  // Counted repeats are written out before the file closes. Clearing the last line makes the first
  // line after a reopen print again rather than count as a repeat.
  flushRepeats();
  m_bHasLast = false;
  if (m_file.x_isfOpen()) m_file.x_fclose();
}

std::string CLogger::getLastError() const {
  CSectionLock hold(m_csWrite);
  return m_sLastError;
}

std::string CLogger::getFirstError() const {
  CSectionLock hold(m_csWrite);
  return m_sFirstError;
}

void CLogger::clearFirstError() {
  CSectionLock hold(m_csWrite);
  m_sFirstError.clear();
}

void CLogger::flush() {
  CSectionLock hold(m_csWrite);
  flushRepeats();
}

unsigned long CLogger::getErrorCount() const {
  CSectionLock hold(m_csWrite);
  return m_nErrors;
}

std::string CLogger::getLogFilePath() const {
  CSectionLock hold(m_csWrite);
  return m_file.getFileName();
}

CLogger::LoggerLevel CLogger::getLoggerLevel(const char* text) {
  const std::string t = text != nullptr ? text : "";
  if (t == "error") return ERROR;
  if (t == "warn") return WARN;
  if (t == "info") return INFO;
  return DEBUG;
}

CLogger::LoggerLevel CLogger::getLoggerLevel() const {
  return static_cast<LoggerLevel>(m_level.load());
}

void CLogger::setLoggerLevel(LoggerLevel level) { m_level = level; }

void CLogger::setLoggerLevel(const char* text) { m_level = getLoggerLevel(text); }

const char* CLogger::getLoggerLevelText() const {
  switch (m_level.load()) {
    case ERROR:
      return "error";
    case WARN:
      return "warn";
    case INFO:
      return "info";
    default:
      return "debug";
  }
}

void CLogger::getLogNameWithDatePattern(const tm* date, std::string& name) const {
  char buf[512];
  // Month and day are not zero-padded. For the name "app" on 5 March 2024 this gives
  // "app.2024-3-5.log".
  std::snprintf(buf, sizeof(buf), "%s.%d-%d-%d.log", m_sLogName.c_str(), date->tm_year + 1900,
                date->tm_mon + 1, date->tm_mday);
  name = buf;
}

// --- Writing ---

void CLogger::write(LoggerLevel level, const char* text, bool header) {
  // The stamp is built before the lock is taken, so it records when the call arrived, not when it
  // got the lock.
  const std::string body(text, boundedLength(text));
  std::string head;
  if (header) head = LoggerLevelTxt[levelIndex(level)] + stampNow();

  CSectionLock hold(m_csWrite);
  // Headed ERROR lines are counted even when they are folded into a repeat.
  if (header && level == ERROR) ++m_nErrors;
  // Only headed lines repeat. A line with the same level and body as the last one is counted
  // instead of written, and its head is kept, so the summary carries the latest stamp.
  if (header && m_bHasLast && m_nLastLevel == level && m_sLastText == body) {
    const long now = localNowSeconds();
    if (m_nRepeats == 0) m_tRepeatSince = now;
    ++m_nRepeats;
    m_sRepeatHead.swap(head);
    // Repeats are written out once kRepeatFlushSeconds have passed since the first of them. A
    // quiet stretch does not trigger this; the next line or flush does.
    if (now - m_tRepeatSince >= kRepeatFlushSeconds) flushRepeats();
    return;
  }
  flushRepeats();
  // A headerless line breaks the repeat chain, so the next headed line is always written.
  m_bHasLast = header;
  if (header) {
    m_nLastLevel = level;
    m_sLastText = body;
    if (level == ERROR) m_sLastError = body;
    // A later line that quotes the first one whole tells the same cause with its context
    // (a parser's message with the file's name).
    if (level == ERROR && (m_sFirstError.empty() || body.find(m_sFirstError) != std::string::npos)) {
      m_sFirstError = body;
    }
  }
  emit(header ? head + body + '\n' : body);
}

void CLogger::emit(const std::string& line) {
  rotate();
  if (m_file.x_isfOpen()) m_file.x_fwrite(line.data(), line.size(), -1);
  if (m_bPrintConsole) {
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
  }
}

void CLogger::flushRepeats() {
  if (m_nRepeats == 0) return;
  // One repeat is simply the line again; more are counted under the last repeat's stamp.
  if (m_nRepeats == 1) {
    emit(m_sRepeatHead + m_sLastText + '\n');
  } else {
    // Three identical lines give the first line, then, when a different line or flush comes, one
    // summary saying it repeated 2 times.
    emit(m_sRepeatHead + "(last line repeated " + std::to_string(m_nRepeats) + " times)\n");
  }
  m_nRepeats = 0;
}

void CLogger::writeFormatted(LoggerLevel level, bool header, const char* format, va_list args) {
  // The level is checked before formatting, so filtered calls cost no formatting.
  if (level > m_level.load()) return;
  char buf[kFormatBuffer];
  std::vsnprintf(buf, sizeof(buf), format, args);
  write(level, buf, header);
}

#define QUILLMAR_LOGGER_FORMAT(method, level, header) \
  void CLogger::method(const char* format, ...) {     \
    va_list args;                                     \
    va_start(args, format);                           \
    writeFormatted(level, header, format, args);      \
    va_end(args);                                     \
  }

QUILLMAR_LOGGER_FORMAT(error, ERROR, true)
QUILLMAR_LOGGER_FORMAT(warn, WARN, true)
QUILLMAR_LOGGER_FORMAT(info, INFO, true)
QUILLMAR_LOGGER_FORMAT(debug, DEBUG, true)
QUILLMAR_LOGGER_FORMAT(error_d, ERROR, false)
QUILLMAR_LOGGER_FORMAT(warn_d, WARN, false)
QUILLMAR_LOGGER_FORMAT(info_d, INFO, false)
QUILLMAR_LOGGER_FORMAT(debug_d, DEBUG, false)

#undef QUILLMAR_LOGGER_FORMAT

void CLogger::error(const std::string& text) { log(ERROR, text, true); }
void CLogger::warn(const std::string& text) { log(WARN, text, true); }
void CLogger::info(const std::string& text) { log(INFO, text, true); }
void CLogger::debug(const std::string& text) { log(DEBUG, text, true); }

void CLogger::log(LoggerLevel level, const std::string& text, bool header) {
  log(level, text.c_str(), header);
}

void CLogger::log(LoggerLevel level, const char* text, bool header) {
  // A null text is logged as an empty line.
  if (level > m_level.load()) return;
  write(level, text != nullptr ? text : "", header);
}

// --- Rotation ---

int CLogger::refreshLogName(std::string& name) {
  // Returns 1 while the open file still covers now. It returns 0 with a new name otherwise, and
  // also whenever no file is open, so a failed open is retried on every emitted line.
  const tm now = localNow();
  if (m_file.x_isfOpen()) {
    const tm& d = m_logDate;
    bool keep = true;
    switch (m_nPeriod) {
      case DAILY:
        // Daily files change when the date changes; for example, a file opened on 5 March is
        // closed on the first line of 6 March.
        keep = now.tm_mday == d.tm_mday && now.tm_mon == d.tm_mon && now.tm_year == d.tm_year;
        break;
      case WEEKLY:
        // A weekly file is kept for at most six days after it was opened and never past the end of
        // the year. A file opened on a Sunday is kept only that same day.
        keep = now.tm_year == d.tm_year && now.tm_yday - d.tm_yday <= 6 &&
               (now.tm_mday == d.tm_mday || d.tm_wday != 0);
        break;
      case MONTHLY:
        keep = now.tm_mon == d.tm_mon && now.tm_year == d.tm_year;
        break;
      case YEARLY:
        keep = now.tm_year == d.tm_year;
        break;
      default:
        break;
    }
    if (keep) return 1;
    m_file.x_fclose();
  }
  getLogNameWithDatePattern(&now, name);
  m_logDate = now;
  return 0;
}

void CLogger::rotate() {
  std::string name;
  if (refreshLogName(name) != 0) return;
  m_file.setFileName((m_sLogPath + name).c_str());
  // The file is opened for appending, so lines already in a same-named file stay.
  m_file.x_fopen("a+b");
}

// --- Stream form ---

void CLogger::appendStream(const std::string& text) {
  CSectionLock hold(m_csStream);
  m_sStream += text;
}

void CLogger::endStream(LoggerLevel level, bool force) {
  m_csStream.lock();
  // The copy goes through c_str(), so it stops at the first NUL byte of the buffer.
  const std::string text = m_sStream.c_str();
  m_sStream.clear();
  // The stream lock is released before write takes the write lock, so both are never held together
  // here.
  m_csStream.unlock();
  if (force) {
    // A forced end writes at the logger's current threshold. It calls write directly, so the level
    // filter is skipped.
    write(static_cast<LoggerLevel>(m_level.load()), text.c_str(), true);
  } else {
    log(level, text, true);
  }
}

// The returned CLogStream holds the stream lock and an empty buffer until an end manipulator or
// its destruction.
CLogStream CLogger::operator<<(Opener open) { return open(*this); }

CLogger& CLogger::operator<<(Manipulator m) { return m(*this); }

CLogger& CLogger::operator<<(const std::string& text) {
  appendStream(text);
  return *this;
}

CLogger& CLogger::operator<<(const char* text) {
  appendStream(text != nullptr ? text : "");
  return *this;
}

CLogger& CLogger::operator<<(unsigned long n) {
  appendStream(std::to_string(n));
  return *this;
}

// An opener makes the stream that holds the lock for the whole chained statement.
CLogStream logger_begin(CLogger& logger) { return CLogStream(logger); }

CLogger& logger_error_end(CLogger& logger) {
  logger.endStream(CLogger::ERROR, false);
  return logger;
}

CLogger& logger_warn_end(CLogger& logger) {
  logger.endStream(CLogger::WARN, false);
  return logger;
}

CLogger& logger_info_end(CLogger& logger) {
  logger.endStream(CLogger::INFO, false);
  return logger;
}

CLogger& logger_debug_end(CLogger& logger) {
  logger.endStream(CLogger::DEBUG, false);
  return logger;
}

CLogger& logger_end(CLogger& logger) {
  // logger_end forces the line out whatever the level.
  logger.endStream(CLogger::DEBUG, true);
  return logger;
}

// The lock is taken before the buffer is cleared, so no other thread's appendStream text falls
// into this line.
CLogStream::CLogStream(CLogger& logger) : m_logger(logger), m_bHeld(true) {
  m_logger.m_csStream.lock();
  m_logger.m_sStream.clear();
}

CLogStream::~CLogStream() {
  // The lock is released here only when no end manipulator has already released it.
  if (m_bHeld) m_logger.m_csStream.unlock();
}

CLogStream& CLogStream::operator<<(const std::string& text) {
  m_logger.m_sStream += text;
  return *this;
}

CLogStream& CLogStream::operator<<(const char* text) {
  if (text != nullptr) m_logger.m_sStream += text;
  return *this;
}

CLogStream& CLogStream::operator<<(unsigned long n) {
  m_logger.m_sStream += std::to_string(n);
  return *this;
}

CLogger& CLogStream::operator<<(CLogger::Manipulator end) {
  CLogger& logger = end(m_logger);
  // The flag is cleared before unlocking, so the destructor does not unlock a second time.
  m_bHeld = false;
  m_logger.m_csStream.unlock();
  return logger;
}
