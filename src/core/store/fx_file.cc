// Price-bar data files: path rules, line readers, ranged reads and the appending writer.
#include "core/store/fx_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <limits>

#include "common/ext_fun.h"

namespace {

// No bar starts at or before this: nothing is passed over.
const time_t kNoneYet = std::numeric_limits<time_t>::min();

// The largest 32-bit time: a ranged read to it covers only the file of its start.
const long kOneFileOnly = 2147483647L;

// The first second (UTC) of the month or year that lies `step` months or years away from t.
time_t stepFile(time_t t, bool monthly, int step) {
  tm cal;
  gmtime_r(&t, &cal);
  tm first{};
  first.tm_mday = 1;
  if (monthly) {
    // Months are counted from 1900, so a step can cross a year: tm_year 124, tm_mon 0 and step -1
    // give 1487 months, that is tm_year 123 and tm_mon 11. The zeroed time fields make timegm
    // return the first second.
    int months = cal.tm_year * 12 + cal.tm_mon + step;
    first.tm_year = months / 12;
    first.tm_mon = months % 12;
  } else {
    first.tm_year = cal.tm_year + step;
  }
  return timegm(&first);
}

// The last component of a folder path, trailing "/" ignored.
std::string lastComponent(const std::string& path) {
  // An empty path or one of nothing but slashes gives the empty name; "a/b//" gives "b".
  size_t end = path.find_last_not_of('/');
  if (end == std::string::npos) return "";
  size_t begin = path.rfind('/', end);
  begin = begin == std::string::npos ? 0 : begin + 1;
  return path.substr(begin, end - begin + 1);
}

// The text with every character that extended regular expressions treat specially escaped.
std::string regexQuoted(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (std::strchr(".[]{}()\\*+?^$|", c) != nullptr) out += '\\';
    out += c;
  }
  return out;
}

bool allDigits(const std::string& text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// Deletes every bar of the list and empties it.
void deleteBars(std::vector<CTblPriceBar*>& bars) {
  // Bars are deleted, matching the plain new with which read creates them.
  for (CTblPriceBar* bar : bars) delete bar;
  bars.clear();
}

}  // namespace

// m_tSkipUpTo starts at kNoneYet, so no bar counts as already written, and FX_OPEN_NEW makes
// openForWrite truncate.
CFxFile::CFxFile(FxFileKbn kind, CLogger* logger, bool plain)
    : m_bPlain(plain),
      m_eFxFileKbn(kind),
      m_eOpenMode(FX_OPEN_NEW),
      m_pLogger(logger),
      m_tSkipUpTo(kNoneYet),
      m_dLastAsk(0.0),
      m_dLastBid(0.0) {}

CFxFile::CFxFile() : CFxFile(FX_FILE_PRICEBAR, nullptr, true) {}

// The result of the writer's close is dropped here; a failed last write shows only through
// closeWrite.
CFxFile::~CFxFile() {
  closeReaders();
  m_lfWrite.close();
  clearCache();
}

void CFxFile::setFileInfo(const char* dataDir, const char* prefix, const char* extension) {
  m_sDataDir = dataDir != nullptr ? dataDir : "";
  m_sPrefix = prefix != nullptr ? prefix : "";
  m_sExtension = extension != nullptr ? extension : "";
}

// These periods get one file per month; every other known period gets one file per year.
bool CFxFile::isMonthly(const std::string& period) {
  return period == "t1" || period == "m1" || period == "m5" || period == "m15" || period == "m30";
}

// The month suffix depends on the name with its sub appended: "m5" in month index 2 gives "m5.03",
// but with sub "bid" the name "m5.bid" is not monthly and gets no month.
std::string CFxFile::getFileName(const std::string& period, const CDate& date,
                                 const std::string& sub) {
  std::string name = period;
  if (!sub.empty()) name += "." + sub;
  if (isMonthly(name)) {
    char month[16];  // room for any int, so the compiler sees no truncation
    snprintf(month, sizeof(month), ".%02d", date.getUTCCal().tm_mon + 1);
    name += month;
  }
  return name;
}

bool CFxFile::isKnownPeriod(const std::string& period) {
  for (int i = 0; CTblPriceBar::periodtime[i].name != nullptr; ++i) {
    if (period == CTblPriceBar::periodtime[i].name) return true;
  }
  return false;
}

// Tests readability: a file without read permission counts as absent.
bool CFxFile::isExist(const std::string& path) {
  return access(path.c_str(), R_OK) == 0;
}

// ---- Reading ----

void CFxFile::closeReaders() {
  // The clear resets the end and fail flags of the last read, so the next open starts clean.
  if (m_ifsRead.is_open()) m_ifsRead.close();
  m_ifsRead.clear();
  if (m_fdRead.x_isOpen()) m_fdRead.x_close();
}

void CFxFile::closeRead() { closeReaders(); }

int CFxFile::openForRead(const std::string& path) {
  closeReaders();
  m_ifsRead.open(path, std::ios::in | std::ios::binary);
  if (!m_ifsRead.is_open()) {
    m_ifsRead.clear();
    logWarn("Cannot open [" + path + "] for input.");
    return -1;
  }
  return 0;
}

int CFxFile::fopenForRead(const std::string& path) {
  closeReaders();
  m_fdRead.setFileName(path.c_str());
  if (m_fdRead.x_open(O_RDONLY) < 0) {
    logWarn("Cannot open [" + path + "] for input.");
    return -1;
  }
  return 0;
}

// The path is dataDir, the year of the date's UTC calendar, then file name and extension;
// checkPathParts refuses bad parts first.
int CFxFile::openForRead(const std::string& period, const CDate& date, const std::string& sub) {
  if (!checkPathParts(period, sub)) return -1;
  tm cal = date.getUTCCal();
  std::string path = m_sDataDir + "/" + std::to_string(cal.tm_year + 1900) + "/" +
                     getFileName(period, date, sub) + m_sExtension;
  return m_bPlain ? openForRead(path) : fopenForRead(path);
}

// Returns -1 at end of input or on a read error; the fd reader's result passes through, and each
// caller here stops on a negative value.
int CFxFile::getLine(std::string& line) {
  if (m_bPlain) {
    if (!std::getline(m_ifsRead, line)) return -1;
    return static_cast<int>(line.size());
  }
  return static_cast<int>(m_fdRead.x_readLine(line));
}

// Appends without clearing and returns 0 even when no line parsed. The period is the file name up
// to its first dot, the instrument the folder two above with '-' made '/':
// "d/X-Y/<year>/m5.03.csv" gives "m5" and "X/Y".
int CFxFile::read(const std::string& path, std::vector<CTblPriceBar*>& bars) {
  if ((m_bPlain ? openForRead(path) : fopenForRead(path)) != 0) return -1;
  std::vector<std::string> parts;
  CExtFun::splitStr(path.c_str(), "/", parts, false);
  if (parts.size() < 3 || parts.back().find('.') == std::string::npos) {
    closeReaders();
    return -1;
  }
  std::string period = parts.back().substr(0, parts.back().find('.'));
  std::string instrument = parts[parts.size() - 3];
  std::replace(instrument.begin(), instrument.end(), '-', '/');

  std::string line;
  while (getLine(line) >= 0) {
    const CTblPriceBar parsed(instrument.c_str(), period.c_str(), line.c_str());
    if (parsed.isValid()) bars.push_back(new CTblPriceBar(parsed));
  }
  closeReaders();
  return 0;
}

int CFxFile::read(const std::string& symbol, const std::string& period, const CDate& from,
                  const CDate& to, std::vector<CTblPriceBar*>& bars) {
  // The read goes file by file from the one holding from, one month or year at a time, and ends at
  // the first file that cannot be opened, so a missing month ends it before to. The result is the
  // list's whole size, earlier entries included.
  if (from > to) return static_cast<int>(bars.size());
  const time_t first = from.getTime();
  const time_t last = to.getTime();
  time_t cur = first;
  std::string line;
  while (openForRead(period, CDate(static_cast<long>(cur)), "") == 0) {
    bool pastEnd = false;
    while (!pastEnd && getLine(line) >= 0) {
      // Parsed in place; only a bar that is kept becomes an object of its own.
      const CTblPriceBar parsed(symbol.c_str(), period.c_str(), line.c_str());
      if (!parsed.isValid()) continue;
      // Bars in a file are taken to run in ascending start order: the first past the end ends the
      // range.
      if (parsed.getStartDate() > last) {
        pastEnd = true;
      } else if (parsed.getStartDate() >= first) {
        bars.push_back(new CTblPriceBar(parsed));
      }
    }
    closeReaders();
    if (pastEnd || last == kOneFileOnly) break;
    cur = stepFile(cur, isMonthly(period), 1);
  }
  return static_cast<int>(bars.size());
}

int CFxFile::read(const std::string& symbol, const std::string& period, const std::string& from,
                  const std::string& to, std::vector<CTblPriceBar*>& bars) {
  return read(symbol, period, CDate(from), CDate(to), bars);
}

// Walks files backward from the one holding to, putting only the newest bars still needed in
// front, so the list ends ascending. A negative count sets no limit and walks until a file cannot
// be opened.
int CFxFile::readBwd(const std::string& symbol, const std::string& period, const CDate& to,
                     int count, std::vector<CTblPriceBar*>& bars) {
  const time_t last = to.getTime();
  time_t cur = last;
  std::deque<CTblPriceBar*> collected;
  std::vector<CTblPriceBar*> fileBars;
  std::string line;
  while (openForRead(period, CDate(static_cast<long>(cur)), "") == 0) {
    while (getLine(line) >= 0) {
      const CTblPriceBar parsed(symbol.c_str(), period.c_str(), line.c_str());
      if (!parsed.isValid()) continue;
      if (parsed.getStartDate() > last) break;
      fileBars.push_back(new CTblPriceBar(parsed));
    }
    closeReaders();

    size_t keepFrom = 0;
    if (count >= 0) {
      // Count 5 with 3 collected needs 2; a file of 4 bars gives keepFrom 2, the two oldest are
      // deleted and the two newest go in front, making 5 and ending the walk. Count 0 deletes
      // every bar and stops after one file.
      size_t need = static_cast<size_t>(count) - std::min(collected.size(), static_cast<size_t>(count));
      if (fileBars.size() > need) keepFrom = fileBars.size() - need;
    }
    for (size_t i = 0; i < keepFrom; ++i) delete fileBars[i];
    collected.insert(collected.begin(), fileBars.begin() + keepFrom, fileBars.end());
    fileBars.clear();

    if (count >= 0 && collected.size() >= static_cast<size_t>(count)) break;
    cur = stepFile(cur, isMonthly(period), -1);
  }
  bars.insert(bars.end(), collected.begin(), collected.end());
  return static_cast<int>(bars.size());
}

int CFxFile::readBwd(const std::string& symbol, const std::string& period, const std::string& to,
                     int count, std::vector<CTblPriceBar*>& bars) {
  return readBwd(symbol, period, CDate(to), count, bars);
}

int CFxFile::readFwd(const std::string& symbol, const std::string& period, const CDate& from,
                     int count, std::vector<CTblPriceBar*>& bars) {
  const time_t first = from.getTime();
  // The limit counts entries already in the list: with 2 there and count 5, only 3 more are read.
  auto full = [&]() { return count >= 0 && bars.size() >= static_cast<size_t>(count); };
  time_t cur = first;
  std::string line;
  while (openForRead(period, CDate(static_cast<long>(cur)), "") == 0) {
    while (!full() && getLine(line) >= 0) {
      const CTblPriceBar parsed(symbol.c_str(), period.c_str(), line.c_str());
      if (parsed.isValid() && parsed.getStartDate() >= first) {
        bars.push_back(new CTblPriceBar(parsed));
      }
    }
    closeReaders();
    if (full()) break;
    cur = stepFile(cur, isMonthly(period), 1);
  }
  return static_cast<int>(bars.size());
}

int CFxFile::readFwd(const std::string& symbol, const std::string& period, const std::string& from,
                     int count, std::vector<CTblPriceBar*>& bars) {
  return readFwd(symbol, period, CDate(from), count, bars);
}

// Returns the text before the first comma of the last whole line in the period's newest file, or
// an empty string when there is none.
std::string CFxFile::getLatestTimeFromFxFile(const char* period) {
  std::string name = period != nullptr ? period : "";
  if (!checkPathParts(name, "")) return "";

  // Only year folders count: a stray file in the symbol folder must not pass for the newest.
  std::vector<std::string> entries;
  CExtFun::getAllFileOfDir(m_sDataDir.c_str(), "*", entries);
  std::vector<std::string> years;
  for (const std::string& entry : entries) {
    if (allDigits(entry)) years.push_back(entry);
  }
  if (years.empty()) return "";
  // Year names sort as strings, which matches numeric order while they have the same number of
  // digits.
  std::sort(years.begin(), years.end());

  // Anchored, so that "m5" does not take the files of "m15".
  std::string pattern = "^" + regexQuoted(name) + "(\\.[0-9]+)?" + regexQuoted(m_sExtension) + "$";
  std::vector<std::string> files;
  std::string yearDir = m_sDataDir + "/" + years.back();
  // Only the newest year and, when it has no matching file, the year before it are searched.
  if (CExtFun::getAllFileOfDir(yearDir.c_str(), pattern.c_str(), files) <= 0 && years.size() >= 2) {
    yearDir = m_sDataDir + "/" + years[years.size() - 2];
    CExtFun::getAllFileOfDir(yearDir.c_str(), pattern.c_str(), files);
  }
  if (files.empty()) return "";
  // Names sort as strings, so "m5.12" follows "m5.03" and the last is the newest month.
  std::sort(files.begin(), files.end());

  std::string path = yearDir + "/" + files.back();
  std::ifstream in(path, std::ios::in | std::ios::binary);
  if (!in.is_open()) {
    logWarn("Cannot open [" + path + "] for input.");
    return "";
  }
  std::string line;
  std::string lastLine;
  // A last line without its line end is torn (a write cut short): the resume starts from the
  // last whole line, and the writer drops the torn one before appending.
  while (std::getline(in, line) && !in.eof()) lastLine = line;
  size_t comma = lastLine.find(',');
  return comma == std::string::npos ? "" : lastLine.substr(0, comma);
}

std::string CFxFile::getInstrumentByDir(const std::string& dir) {
  std::string name = lastComponent(dir);
  std::replace(name.begin(), name.end(), '-', '/');
  return name;
}

// ---- Writing ----

int CFxFile::openForWrite(const std::string& path) {
  // A failed close of the previous file stops the open. An unknown mode returns -1 before anything
  // changes.
  if (closeWrite() != 0) return -1;
  bool truncate = false;
  switch (m_eOpenMode) {
    case FX_OPEN_APPEND:
    case FX_OPEN_END:
      // Both append: positioning at the end without appending would empty the file first.
      break;
    case FX_OPEN_NEW:
      truncate = true;
      break;
    default:
      return -1;
  }
  m_sWritePath = path;
  if (m_lfWrite.open(path, truncate) != 0) {
    logError("Cannot open [" + path + "] for output." + CExtFun::getLastError());
    return -1;
  }
  logDroppedTail(path, m_lfWrite.getDroppedBytes());
  return 0;
}

// isNew comes back true when a different file was opened and holds no bar yet, so the caller
// writes the title line. The year folder is made with one mkdir, so the data folder must exist.
int CFxFile::openForWrite(const std::string& period, const CDate& date, bool& isNew,
                          const std::string& sub) {
  isNew = false;
  if (!checkPathParts(period, sub)) return -1;
  tm cal = date.getUTCCal();
  std::string dir = m_sDataDir + "/" + std::to_string(cal.tm_year + 1900);
  if (dir != m_sFileDir) {
    if (access(dir.c_str(), R_OK) != 0 && mkdir(dir.c_str(), 0755) != 0) {
      logError("Folder [" + dir + "] create error." + CExtFun::getLastError());
      return -1;
    }
    m_sFileDir = dir;
  }

  std::string path = m_sFileDir + "/" + getFileName(period, date, sub) + m_sExtension;
  // A file whose open failed before is tried again rather than written into nothing.
  if (path == m_sFilePath && m_lfWrite.isOpen()) return 0;

  // Switching files resets the cache, the skip mark and the last tick quote, which belong to the
  // file that was open.
  m_sFilePath = path;
  isNew = true;
  clearCache();
  m_tSkipUpTo = kNoneYet;
  m_dLastAsk = 0.0;
  m_dLastBid = 0.0;
  if ((m_eOpenMode == FX_OPEN_APPEND || m_eOpenMode == FX_OPEN_END) && isExist(path)) {
    // A torn last line (an earlier write cut short) is no bar the file holds: it goes before
    // the file is read, so that the bar is written again in full.
    const off_t dropped = CLineFile::dropTornTail(path);
    if (dropped < 0) {
      logError("Cannot open [" + path + "] for output." + CExtFun::getLastError());
      return -1;
    }
    logDroppedTail(path, dropped);
    // This read uses the same reader members, so a read in progress on this object is closed here.
    read(path, m_vecPriceBar);
    for (CTblPriceBar* bar : m_vecPriceBar) {
      m_tSkipUpTo = std::max(m_tSkipUpTo, bar->getStartDate());
    }
    if (!m_vecPriceBar.empty()) isNew = false;
  }
  return openForWrite(path);
}

// Writes every non-null bar in the current mode with no title and no skip check, then closes; the
// first failed line closes the file and returns -1.
int CFxFile::write(const std::string& path, const std::vector<CTblPriceBar*>& bars) {
  if (openForWrite(path) != 0) return -1;
  for (CTblPriceBar* bar : bars) {
    if (bar == nullptr) continue;
    if (writeLine(bar->toString(CDate::UTC)) != 0) {
      closeWrite();
      return -1;
    }
  }
  return closeWrite();
}

// Each bar goes to the file of its period and date, so a change of month, year or period closes
// one file and opens the next. The last file stays open and is only flushed; a failure returns -1
// with earlier lines written.
int CFxFile::write(const std::vector<CTblPriceBar*>& bars) {
  if (bars.empty()) return 0;
  for (CTblPriceBar* bar : bars) {
    // An invalid bar has no date to be filed under.
    if (bar == nullptr || !bar->isValid()) continue;
    bool isNew = false;
    if (openForWrite(bar->getPeriod(), CDate(static_cast<long>(bar->getStartDate())), isNew,
                     "") != 0) {
      return -1;
    }
    if (isNew && writeLine(CTblPriceBar::outTitle()) != 0) return -1;
    // The file holds this start already (read from it, or written before).
    if (bar->getStartDate() <= m_tSkipUpTo) continue;

    // For ticks the mark trails by one second, so later ticks of the same second pass; a quote
    // equal to the last tick checked is dropped. After a reopen in append mode the mark is the
    // newest start in the file, so each tick of that second is skipped.
    if (bar->getPeriod() == "t1") {
      // Ticks share seconds; an unchanged quote is the only repeat dropped.
      bool same = bar->getAskClose() == m_dLastAsk && bar->getBidClose() == m_dLastBid;
      m_dLastAsk = bar->getAskClose();
      m_dLastBid = bar->getBidClose();
      if (same) continue;
      if (writeLine(bar->toString(CDate::UTC)) != 0) return -1;
      m_tSkipUpTo = std::max(m_tSkipUpTo, bar->getStartDate() - 1);
    } else {
      if (writeLine(bar->toString(CDate::UTC)) != 0) return -1;
      m_tSkipUpTo = bar->getStartDate();
    }
  }
  return flushWrite();
}

int CFxFile::closeWrite() {
  if (!m_lfWrite.isOpen()) return 0;
  return writeResult(m_lfWrite.close());
}

int CFxFile::writeLine(const std::string& line) { return writeResult(m_lfWrite.writeLine(line)); }

int CFxFile::flushWrite() { return writeResult(m_lfWrite.flush()); }

// Any nonzero code becomes -1, logged with the path last opened for writing.
int CFxFile::writeResult(int rc) {
  if (rc == 0) return 0;
  logError("Cannot write [" + m_sWritePath + "]." + CExtFun::getLastError());
  return -1;
}

void CFxFile::logDroppedTail(const std::string& path, off_t bytes) {
  if (bytes > 0) {
    logWarn("Dropped a torn last line (" + std::to_string(bytes) + " bytes) of [" + path + "].");
  }
}

// ---- Helpers ----

void CFxFile::clearCache() { deleteBars(m_vecPriceBar); }

void CFxFile::logWarn(const std::string& text) {
  if (m_pLogger != nullptr) m_pLogger->warn(text);
}

void CFxFile::logError(const std::string& text) {
  if (m_pLogger != nullptr) m_pLogger->error(text);
}

bool CFxFile::isPlainName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of("/\\") == std::string::npos;
}

// The period must be in the table, sub and extension hold no '/', and a data folder whose last
// part is "..", "." or empty is refused, as "/d/.." is.
bool CFxFile::checkPathParts(const std::string& period, const std::string& sub) {
  bool ok = isKnownPeriod(period) && sub.find('/') == std::string::npos &&
            m_sExtension.find('/') == std::string::npos && isPlainName(lastComponent(m_sDataDir));
  if (!ok) {
    logWarn("Refused data file of folder [" + m_sDataDir + "] period [" + period + "] sub [" +
            sub + "].");
  }
  return ok;
}
