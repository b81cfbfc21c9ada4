// Writes of the Trade table's rows that survive a database outage. A write that fails because
// the connection is lost is kept, in order, and written again once the database answers: before
// the next trade write, on a periodic retry and by the final save at the latest. A kept write is
// run as "update the row when present, else insert the whole row", so a trade whose insert was
// lost still gets its row with everything the later writes carried.
#ifndef QUILLMAR_CORE_STORE_TRADE_ROWS_H_
#define QUILLMAR_CORE_STORE_TRADE_ROWS_H_

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "common/critical_section.h"

class CLogger;
class CMysql;
class CTblTrade;

class CTradeRows {
 public:
  // Results of a write.
  enum { WRITTEN = 0, KEPT = 1, FAILED = -1 };

  // Both pointers are shared and may be null (then nothing is written and nothing kept).
  CTradeRows(CLogger* logger, CMysql* mysql);
  ~CTradeRows();

  CTradeRows(const CTradeRows&) = delete;
  CTradeRows& operator=(const CTradeRows&) = delete;

  // Inserts the trade's whole row (a new trade): WRITTEN, KEPT for a lost connection, FAILED.
  int insertRow(const CTblTrade& trade);
  // Updates the listed columns of the trade's row, or all of them for an empty list, and
  // inserts the whole row when there is none: WRITTEN, KEPT for a lost connection, FAILED.
  int writeRow(const CTblTrade& trade, const std::vector<std::string>& columns);
  // Writes the kept writes again, oldest first, stopping at the first that still finds the
  // connection lost; a kept write that fails otherwise is dropped (logged). The number of
  // trades whose writes are still kept.
  size_t retry();
  // retry, at most once per interval while writes are kept; nothing when none are.
  size_t retryDue();
  // The number of distinct trades whose writes are kept.
  size_t keptTrades();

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

  // Pause between two periodic retries while the database stays away.
  static const uint64_t kRetryIntervalMs = 3000;

 private:
  struct Write {
    CTblTrade* trade;  // a copy, owned
    std::vector<std::string> columns;
    bool insert;
  };

  // Runs one write now: WRITTEN, KEPT (connection lost, nothing kept yet) or FAILED.
  int run(const CTblTrade& trade, const std::vector<std::string>& columns, bool insert,
          bool asKept);
  // Writes the kept writes; the caller holds m_cs.
  void flushLocked();
  // Keeps a copy of the write at the back; the caller holds m_cs.
  void keepLocked(const CTblTrade& trade, const std::vector<std::string>& columns, bool insert);
  // Runs or keeps one write in order behind the kept ones.
  int write(const CTblTrade& trade, const std::vector<std::string>& columns, bool insert);
  size_t keptTradesLocked() const;

  CLogger* m_pLogger;
  CMysql* m_pMysql;
  // Serialises writes, so that kept writes go to the database before newer ones.
  CCriticalSection m_cs;
  std::vector<Write> m_kept;           // m_cs
  std::atomic<size_t> m_nKept;         // the size of m_kept, for the cheap check
  std::atomic<uint64_t> m_nLastRetry;  // monotonic ms of the last periodic retry
};

#endif  // QUILLMAR_CORE_STORE_TRADE_ROWS_H_
