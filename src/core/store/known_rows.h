// What the Trade table is known to hold of each trade's row, so that a save writes only the rows
// that lack something and names only those it could not write: per trade, the text each column
// was last written with by a write that reached the table, or read with from the table, and the
// number of writes of the row still queued. The texts leave out the stamps (upd_user_id,
// upd_datetime), which every write changes.
#ifndef QUILLMAR_CORE_STORE_KNOWN_ROWS_H_
#define QUILLMAR_CORE_STORE_KNOWN_ROWS_H_

#include <map>
#include <mutex>
#include <string>
#include <vector>

class CTblTrade;

class CKnownRows {
 public:
  CKnownRows() = default;
  CKnownRows(const CKnownRows&) = delete;
  CKnownRows& operator=(const CKnownRows&) = delete;

  // A write of the trade's row was queued: until it ends, the save does not take the row for
  // written.
  void queued(const CTblTrade& trade);
  // A queued write of the trade's row ended. When it reached the table, what it set is known:
  // the whole row for an insert or for an empty column list, else the listed columns.
  void ended(const CTblTrade& trade, bool written, bool insert,
             const std::vector<std::string>& columns);
  // The trade's row as read from the table: every column is known as it holds it.
  void read(const CTblTrade& row);
  // True when no write of the trade's row is queued and the table is known to hold every
  // column that a write of the listed columns (the whole row for an empty list) would set, as
  // the trade has it.
  bool holds(const CTblTrade& trade, const std::vector<std::string>& columns);

 private:
  // Column name -> its assignment text; "" names the whole row's.
  typedef std::map<std::string, std::string> Texts;
  struct Row {
    Texts texts;
    int queued = 0;
  };
  // The texts a write of the listed columns (the whole row for an empty list) sets. An insert
  // (and a row read) holds the trade's own Reserve, which an update makes up when it is empty:
  // then neither the Reserve nor the whole row is known.
  static Texts textsOf(const CTblTrade& trade, const std::vector<std::string>& columns,
                       bool insert = false);

  // Guards m_rows; a leaf lock (a write dropped from the queue ends under the queue's lock).
  std::mutex m_mutex;
  std::map<std::string, Row> m_rows;  // by CTradeRows::tradeKey
};

#endif  // QUILLMAR_CORE_STORE_KNOWN_ROWS_H_
