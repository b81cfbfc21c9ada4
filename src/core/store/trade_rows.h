// Writes of the Trade table's rows that survive a database outage. A write that fails because
// the connection is lost is kept, in order, and written again once the database answers: by a
// retry thread of its own a few seconds after each failed attempt, and by the final save at the
// latest. While writes are kept, a new write joins them at once without touching the database,
// so that a thread handling prices and trade events never waits on a host that does not
// answer. A kept write is run as "update the row when present, else insert the whole row", so a
// trade whose insert was lost still gets its row with everything the later writes carried.
#ifndef QUILLMAR_CORE_STORE_TRADE_ROWS_H_
#define QUILLMAR_CORE_STORE_TRADE_ROWS_H_

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class CLogger;
class CMysql;
class CTblTrade;
class CUnwrittenTrades;

class CTradeRows {
 public:
  // Results of a write.
  enum { WRITTEN = 0, KEPT = 1, FAILED = -1 };

  // Both pointers are shared and may be null (then nothing is written and nothing kept).
  CTradeRows(CLogger* logger, CMysql* mysql);
  // Stops the retry thread; what is still kept is dropped.
  ~CTradeRows();

  CTradeRows(const CTradeRows&) = delete;
  CTradeRows& operator=(const CTradeRows&) = delete;

  // Inserts the trade's whole row (a new trade): WRITTEN, KEPT for a lost connection or behind
  // kept writes, FAILED.
  int insertRow(const CTblTrade& trade);
  // Updates the listed columns of the trade's row, or all of them for an empty list, and
  // inserts the whole row when there is none: WRITTEN, KEPT for a lost connection or behind
  // kept writes, FAILED.
  int writeRow(const CTblTrade& trade, const std::vector<std::string>& columns);
  // Writes the kept writes again now, on the caller's thread, oldest first, stopping at the
  // first that still finds the connection lost; a kept write that fails otherwise is dropped
  // (logged). The number of trades whose writes are still kept.
  size_t retry();
  // The number of distinct trades whose writes are kept.
  size_t keptTrades();
  // Adds the trades whose writes are kept to *unwritten, each as without a row when a kept
  // write of it is a new trade's insert or found no row, else as a row missing a change.
  void addKeptTrades(CUnwrittenTrades* unwritten);

  // The close order id of a close that carries none: a row is closed when the id is not empty.
  static const char kNoCloseOrderId[];
  // Gives a closed trade that carries no close order id kNoCloseOrderId.
  static void fillCloseOrderId(CTblTrade* trade);
  // The trade's row, or null when there is none or the select failed; the caller releases it.
  static CTblTrade* selectRow(CMysql* mysql, const CTblTrade& trade);
  // One text per trade of an account, for counting trades rather than writes.
  static std::string tradeKey(const CTblTrade& trade);
  // The closing columns of a save: Close, PL and GrossPL when known, CloseTime, CloseOrderID.
  static std::vector<std::string> closingColumns(const CTblTrade& trade);

  // Pause from the end of a failed retry to the next one while the database stays away.
  static constexpr uint64_t kRetryIntervalMs = 3000;

 private:
  struct Write {
    CTblTrade* trade;  // a copy, owned
    std::vector<std::string> columns;
    bool noRow;  // the trade had no row when the write was made
  };

  // Runs one write now: WRITTEN, KEPT (connection lost, nothing kept yet) or FAILED. *noRow is
  // set when the write found the trade without a row. A plain insert skips the select.
  int run(const CTblTrade& trade, const std::vector<std::string>& columns, bool plainInsert,
          bool* noRow);
  // Writes the kept writes, oldest first; the caller holds m_runMutex.
  void flushRunning();
  // Keeps a copy of the write at the back and wakes the retry thread; the caller holds m_mutex.
  void keepLocked(const CTblTrade& trade, const std::vector<std::string>& columns, bool noRow);
  // Runs or keeps one write in order behind the kept ones.
  int write(const CTblTrade& trade, const std::vector<std::string>& columns, bool insert);
  size_t keptTradesLocked() const;
  // The retry thread: a retry once the interval has passed since the last attempt ended.
  void retryLoop();
  // One retry of the thread: none while the server does not answer a connection of its own, so
  // that the shared connection is never held while the host is silent.
  void retryOnce();

  CLogger* m_pLogger;
  CMysql* m_pMysql;
  // Serialises the database writes, so that kept writes reach the database before newer ones.
  // Taken before m_mutex, never while waiting for the next retry.
  std::mutex m_runMutex;
  // Guards what follows; held only briefly, never across a database call.
  std::mutex m_mutex;
  std::condition_variable m_wake;  // a write was kept, or the thread is to end
  std::vector<Write> m_kept;       // oldest first; the front stays until it is written
  bool m_bStop;
  std::thread m_retryThread;  // started with the first kept write
};

#endif  // QUILLMAR_CORE_STORE_TRADE_ROWS_H_
