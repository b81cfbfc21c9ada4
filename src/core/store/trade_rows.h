// Writes of the Trade table's rows, queued on the store's write queue so that a thread handling
// prices and trade events never waits on the database. A write kept across a lost connection is
// run again as "update the row when present, else insert the whole row", so a trade whose
// insert was lost still gets its row with everything the later writes carried. A row that holds
// another trade under the same id (a broker that numbers its trades anew) is never written over.
#ifndef QUILLMAR_CORE_STORE_TRADE_ROWS_H_
#define QUILLMAR_CORE_STORE_TRADE_ROWS_H_

#include <string>
#include <vector>

#include "core/store/write_queue.h"

class CJobBytesReader;
class CKnownRows;
class CLogger;
class CMysql;
class CTblTrade;
class CUnwrittenTrades;

class CTradeRows {
 public:
  // The queue is shared and outlives this object; the known rows outlive the queue, whose
  // writes note their ends there.
  CTradeRows(CWriteQueue* queue, CKnownRows* known);

  CTradeRows(const CTradeRows&) = delete;
  CTradeRows& operator=(const CTradeRows&) = delete;

  // Queues the insert of the trade's whole row (a new trade); returns at once.
  void insertRow(const CTblTrade& trade, CWriteQueue::Tally* tally = nullptr);
  // Queues the update of the listed columns of the trade's row, or all of them for an empty
  // list, inserting the whole row when there is none; returns at once.
  void writeRow(const CTblTrade& trade, const std::vector<std::string>& columns,
                CWriteQueue::Tally* tally = nullptr);
  // writeRow for a save: queues nothing, and answers false, when no write of the trade's row
  // is queued and the table holds every column the write would set as the trade has it
  // (written earlier, or read and unchanged since); else true.
  bool saveRow(const CTblTrade& trade, const std::vector<std::string>& columns,
               CWriteQueue::Tally* tally);
  // Notes the trade's row as read from the table, each column known as the row holds it.
  void noteRead(const CTblTrade& row);
  // Waits until the queued writes are written or the database is found away, the writer
  // trying once more at once when it was away before: the number of trades still queued.
  size_t retry();
  // The number of distinct trades whose writes are queued.
  size_t keptTrades();
  // Adds the trades whose writes are queued to *unwritten, each as without a row when a
  // queued write of it is a new trade's insert or found no row, else as a row missing a change.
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
  // False when the row holds another trade than the one with its id: its symbol, side or open
  // time differs (a value either side lacks is not compared).
  static bool sameTrade(const CTblTrade& row, const CTblTrade& trade);
  // Logs the one error line of a trade not written over a row that holds another trade.
  static void logOtherTrade(CLogger* logger, const CTblTrade& row, const CTblTrade& trade);
  // A trade-row write read back from its byte form (after the kind tag); the caller checks
  // the reader and owns the job.
  static CWriteQueue::Job* jobFromBytes(CJobBytesReader* in);

 private:
  CWriteQueue* m_pQueue;  // shared, not owned
  CKnownRows* m_pKnown;   // what the table holds of each row; shared, not owned
};

#endif  // QUILLMAR_CORE_STORE_TRADE_ROWS_H_
