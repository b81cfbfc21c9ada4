// Local price-bar data files: one text file per instrument, period and year (and month for
// the short periods), one comma-separated line per bar, read in date ranges and written by
// the history download.
#ifndef QUILLMAR_CORE_STORE_FX_FILE_H_
#define QUILLMAR_CORE_STORE_FX_FILE_H_

#include <ctime>
#include <fstream>
#include <string>
#include <vector>

#include "common/date.h"
#include "common/line_file.h"
#include "common/logger.h"
#include "common/orvel_file.h"
#include "core/records/tbl_price_bar.h"

class CFxFile {
 public:
  enum FxFileKbn { FX_FILE_PRICEBAR = 0 };
  enum FxFileOpenMode { FX_OPEN_APPEND = 0, FX_OPEN_END = 1, FX_OPEN_NEW = 2 };

  // Closed streams, empty texts and cache, open mode FX_OPEN_NEW. plain chooses the stream
  // reader (true) or the descriptor reader (false).
  CFxFile(FxFileKbn kind, CLogger* logger, bool plain);
  // The same without a logger.
  CFxFile();
  // Closes whatever is open and deletes the cached bars.
  ~CFxFile();
  CFxFile(const CFxFile&) = delete;
  CFxFile& operator=(const CFxFile&) = delete;

  // ---- Settings ----
  FxFileKbn getFxFileKbn() const { return m_eFxFileKbn; }
  void setFxFileKbn(FxFileKbn kind) { m_eFxFileKbn = kind; }
  FxFileOpenMode getFxFileOpenMode() const { return m_eOpenMode; }
  void setFxFileOpenMode(FxFileOpenMode mode) { m_eOpenMode = mode; }
  // Symbol folder, a kept but unused prefix, and the file extension (".dat").
  void setFileInfo(const char* dataDir, const char* prefix, const char* extension);
  // True for the periods kept in one file per month: t1, m1, m5, m15, m30.
  static bool isMonthly(const std::string& period);
  // Period, then "." sub when sub is not empty, then "." two-digit UTC month when the name
  // so far is a monthly period.
  static std::string getFileName(const std::string& period, const CDate& date,
                                 const std::string& sub);
  // True for a period of the period table (only those may become part of a path).
  static bool isKnownPeriod(const std::string& period);
  // True when the text can stand as one folder or file name: not empty, neither "." nor "..",
  // and without "/" or "\\".
  static bool isPlainName(const std::string& name);
  // True when the path can be opened for reading.
  bool isExist(const std::string& path);

  // ---- Reading ----
  // Opens the path with the stream reader, closing what was open first. 0 or -1.
  int openForRead(const std::string& path);
  // Opens the path with the descriptor reader, closing what was open first. 0 or -1.
  int fopenForRead(const std::string& path);
  // Opens the file of period and date under the symbol folder with the chosen reader.
  // -1 when it cannot be opened or the period or sub would leave the folder.
  int openForRead(const std::string& period, const CDate& date, const std::string& sub);
  // The next line without its line end; its length, or a negative value at the end.
  int getLine(std::string& line);
  // Close the chosen reader, or the writer's file (-1 when the close lost data).
  void closeRead();
  int closeWrite();
  // Appends every valid bar of one file, instrument and period taken from the path.
  // 0, or -1 when the file cannot be opened or the path has no symbol folder or period.
  int read(const std::string& path, std::vector<CTblPriceBar*>& bars);
  // Appends the bars with from <= start <= to; the vector's size afterwards.
  int read(const std::string& symbol, const std::string& period, const CDate& from,
           const CDate& to, std::vector<CTblPriceBar*>& bars);
  // As above with both texts read as local times.
  int read(const std::string& symbol, const std::string& period, const std::string& from,
           const std::string& to, std::vector<CTblPriceBar*>& bars);
  // Appends the newest count bars with start <= to, oldest first; the vector's size
  // afterwards. A negative count takes every bar back to the first missing file.
  int readBwd(const std::string& symbol, const std::string& period, const CDate& to, int count,
              std::vector<CTblPriceBar*>& bars);
  int readBwd(const std::string& symbol, const std::string& period, const std::string& to,
              int count, std::vector<CTblPriceBar*>& bars);
  // Appends bars with start >= from, oldest first, until the vector holds count bars; the
  // vector's size afterwards. A negative count takes every bar up to the first missing file.
  int readFwd(const std::string& symbol, const std::string& period, const CDate& from, int count,
              std::vector<CTblPriceBar*>& bars);
  int readFwd(const std::string& symbol, const std::string& period, const std::string& from,
              int count, std::vector<CTblPriceBar*>& bars);
  // The start-time text of the last whole line (ended by "\n") of the newest file of the
  // period; "" when none.
  std::string getLatestTimeFromFxFile(const char* period);
  // The folder's last component with "-" turned back into "/"; "" for an empty path.
  static std::string getInstrumentByDir(const std::string& dir);

  // ---- Writing ----
  // Opens the path for output in the current mode, closing the previous file first.
  // 0, or -1 (an unknown mode, a failed open, or a failed close of the previous file).
  int openForWrite(const std::string& path);
  // Makes the file of period and date the open one; isNew tells whether it needs a title
  // line. 0 or -1.
  int openForWrite(const std::string& period, const CDate& date, bool& isNew,
                   const std::string& sub);
  // Writes every bar into that one file and closes it. 0, or -1 when a write failed.
  int write(const std::string& path, const std::vector<CTblPriceBar*>& bars);
  // Routes every bar to the file of its period and date, passing over bars the file holds
  // already. 0, or -1 when a folder, an open or a write failed (bars before stay written).
  int write(const std::vector<CTblPriceBar*>& bars);

 private:
  // Closes the descriptor and the stream readers.
  void closeReaders();
  // Deletes the cached bars.
  void clearCache();
  // Logs at the level when a logger is set.
  void logWarn(const std::string& text);
  void logError(const std::string& text);
  // True when the symbol folder, period and sub give a path below the symbol folder.
  bool checkPathParts(const std::string& period, const std::string& sub);
  // Writes one line and its "\n"; -1 (logged) when the stream failed.
  int writeLine(const std::string& line);
  // Flushes the writer's file; -1 (logged) when it failed.
  int flushWrite();
  // 0 for a writer's result of 0; otherwise logs the failed write with its errno and gives -1.
  int writeResult(int rc);
  // Logs that a torn last line of the file was cut off before appending to it.
  void logDroppedTail(const std::string& path, off_t bytes);

  // Readers: the stream, the descriptor reader and which one the reading operations use.
  std::ifstream m_ifsRead;
  // The writer's file: whole lines only, even when a write fails part-way.
  CLineFile m_lfWrite;
  std::string m_sWritePath;  // the path m_lfWrite was opened on, for messages
  COrvelFile m_fdRead;
  bool m_bPlain;

  // Settings.
  FxFileKbn m_eFxFileKbn;
  FxFileOpenMode m_eOpenMode;
  std::string m_sDataDir;
  std::string m_sPrefix;
  std::string m_sExtension;
  CLogger* m_pLogger;

  // Writer state, for the file in m_lfWrite: the bars it held when opened in an append
  // mode, the year folder and path last used, the start up to which given bars are passed
  // over (what the file already holds), and the closes of the last tick written.
  std::vector<CTblPriceBar*> m_vecPriceBar;
  std::string m_sFileDir;
  std::string m_sFilePath;
  time_t m_tSkipUpTo;
  double m_dLastAsk;
  double m_dLastBid;
};

#endif  // QUILLMAR_CORE_STORE_FX_FILE_H_
