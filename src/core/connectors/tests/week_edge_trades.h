// Four trades the broker answers closed on either side of a week's first local midnight
// (Sunday 00:00 in Tokyo), two of them with a row still open and two without, and a clock
// fixed inside that week: the start-up reconciliation must see all four, the store keep only
// the two of the week.
#ifndef QUILLMAR_CORE_CONNECTORS_TESTS_WEEK_EDGE_TRADES_H_
#define QUILLMAR_CORE_CONNECTORS_TESTS_WEEK_EDGE_TRADES_H_

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/records/tbl_trade.h"
#include "core/store/mysql.h"
#include "core/store/write_queue.h"

namespace week_edge {

constexpr long kNow = 1709694000;        // Wednesday 2024/03/06 12:00 in Tokyo
constexpr long kWeekStart = 1709391600;  // Sunday 2024/03/03 00:00 in Tokyo

struct ClosedCase {
  const char* id;   // prefix of the trade id
  long closeTime;
  bool openRow;     // the Trade table holds the trade, still open
  bool thisWeek;    // the store keeps it among its closed trades
};

inline constexpr ClosedCase kCases[] = {
    {"SatRow", kWeekStart - 60, true, false},  // Saturday 23:59
    {"SatNew", kWeekStart - 60, false, false},
    {"SunRow", kWeekStart + 60, true, true},   // Sunday 00:01
    {"SunNew", kWeekStart + 60, false, true},
};

inline constexpr const char* kReconciled =
    "Trade rows reconciled with the broker: 0 open trades written, 2 rows closed, 2 closed "
    "trades added, 0 open rows the broker does not answer.";

// Checks, once the store's queued writes are written, that the account's trade has one row,
// closed at the time and price, with "0" for the close order the broker did not name.
inline void expectClosedRow(CWriteQueue* queue, CMysql* mysql, const std::string& accountId,
                            const std::string& id, long closeTime, double close) {
  ASSERT_EQ(0u, queue->settle()) << "the database was found away";
  std::vector<CTblTrade*> rows;
  mysql->select(("SELECT * FROM `Trade` WHERE `TradeID`='" + id + "' AND `AccountID`='" +
                 accountId + "'").c_str(),
                rows, false, true);
  ASSERT_EQ(1u, rows.size()) << id;
  EXPECT_EQ("0", rows[0]->getCloseOrderID()) << id;
  EXPECT_EQ(closeTime, rows[0]->getCloseTime()) << id;
  EXPECT_DOUBLE_EQ(close, rows[0]->getClose()) << id;
  rows[0]->release();
}

}  // namespace week_edge

#endif  // QUILLMAR_CORE_CONNECTORS_TESTS_WEEK_EDGE_TRADES_H_
