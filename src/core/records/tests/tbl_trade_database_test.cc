// Trade, strategy-context and title-set statements against the real test server: each
// statement runs, hostile texts come back byte for byte, and the row constructors read what
// the inserts and updates wrote.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "core/records/tbl_row.h"
#include "core/records/tbl_trade.h"
#include "core/records/tbl_ts_context.h"
#include "core/records/tbl_ts_context_title.h"
#include "core/records/tests/record_db_test.h"

namespace {

// Local times here cross a summer-time change.
class TblTradeDatabase : public RecordDbTest {
 protected:
  ScopedTz berlin_{"Europe/Berlin"};
};

const time_t kOpen = 1704164645;  // 2024/01/02 03:04:05 UTC

TEST_F(TblTradeDatabase, TradeRowRoundTrip) {
  CTblTrade t;
  t.setTradeID(key("t'1\\").c_str());
  t.setAccountID(kNasty);
  t.setOfferID("O1");
  t.setInstrument(kNasty);
  t.setAmount(1000);
  t.setBS("B");
  t.setOpen(1.1);
  t.setClose(1.2);
  t.setStop(1.05);
  t.setLimit(1.3);
  t.setHigh(1.25);
  t.setLow(1.08);
  t.setGrossPL(12.5);  // PL stays unset: stored as 0
  t.setCom(1.5);
  t.setInt(-0.25);
  t.setOpenTime(kOpen);
  t.setOpenOrderID(kNasty);
  t.setMaxSumPL(7.5);
  t.setMaxSumPLCount(3);
  t.setMaxSumPLTime(kOpen + 86400 * 180);  // summer time
  t.setCurSumPL(2.5);
  t.setCurSumPLCount(2);
  t.setLowTime(kOpen + 60);
  t.setHighTime(kOpen + 120);
  t.setLoginId("u'1");
  exec(t.getDelSql());
  exec(t.getInsSql());

  MywRowSet rows = select(t.getSelSql());
  ASSERT_EQ(1u, rows.rows.size());
  CTblRow row(rows.names, rows.rows[0]);
  CTblTrade back(row);
  EXPECT_EQ(t.getTradeID(), back.getTradeID());
  EXPECT_EQ(kNasty, back.getAccountID());
  EXPECT_EQ(kNasty, back.getInstrument());
  EXPECT_EQ(kNasty, back.getOpenOrderID());
  EXPECT_EQ(0, back.getPL());
  EXPECT_EQ(12.5, back.getGrossPL());
  EXPECT_EQ(kOpen, back.getOpenTime());
  EXPECT_EQ(0, back.getCloseTime());  // the epoch written for an open trade reads as open
  EXPECT_EQ(kOpen + 86400 * 180, back.getMaxSumPLTime());
  EXPECT_EQ(t.toJsonText(), back.toJsonText());
  EXPECT_EQ("u'1", row["ins_user_id"]);
  EXPECT_EQ("", back.getReserve());  // the insert stores Reserve as it is

  // The full update writes the low and high times into Reserve.
  exec(t.getUpdSql());
  rows = select(t.getSelSql());
  ASSERT_EQ(1u, rows.rows.size());
  CTblTrade updated(CTblRow(rows.names, rows.rows[0]));
  EXPECT_EQ(kOpen + 60, updated.getLowTime());
  EXPECT_EQ(kOpen + 120, updated.getHighTime());

  // Closing with a column list.
  t.setClose(1.22);
  t.setCloseTime(kOpen + 3600);
  t.setCloseOrderID("close'id");
  std::vector<std::string> cols = {"Close", "PL", "GrossPL", "CloseTime", "CloseOrderID"};
  exec(t.getUpdSql(cols));
  rows = select(t.getSelSql());
  ASSERT_EQ(1u, rows.rows.size());
  CTblTrade closed(CTblRow(rows.names, rows.rows[0]));
  EXPECT_EQ(1.22, closed.getClose());
  EXPECT_EQ(kOpen + 3600, closed.getCloseTime());
  EXPECT_EQ("close'id", closed.getCloseOrderID());
  EXPECT_EQ("Closed Trade", closed.getTblName());
  EXPECT_EQ(kNasty, closed.getOpenOrderID());

  // A NULL close time, as a row written by another tool may hold, is an open trade.
  exec("UPDATE `Trade` SET `CloseTime`=NULL" + t.getSelSql().substr(t.getSelSql().find(" WHERE")));
  rows = select(t.getSelSql());
  ASSERT_EQ(1u, rows.rows.size());
  EXPECT_EQ(0, CTblTrade(CTblRow(rows.names, rows.rows[0])).getCloseTime());

  exec(t.getDelSql());
  EXPECT_TRUE(select(t.getSelSql()).rows.empty());
}

TEST_F(TblTradeDatabase, ContextRowRoundTrip) {
  CTblTsContext c;
  c.setOrderID(key("o'1").c_str());
  c.setAccountID("A1");
  c.setTradeID("T1");
  c.getIndicator().Class = kNasty;
  c.getIndicator().TitleSeq = 9;
  c.getIndicator().Note = kNasty;
  c.getIndicator().values = {1.5, -2, 3.25};
  c.setTradeMethodPeriod("H1");
  c.setTradeMethodName(kNasty);
  c.setLoginId("u1");
  exec(c.getDelSql());
  exec(c.getInsSql());

  MywRowSet rows = select(c.getSelSql());
  ASSERT_EQ(1u, rows.rows.size());
  CTblTsContext back(CTblRow(rows.names, rows.rows[0]));
  EXPECT_EQ(c.getOrderID(), back.getOrderID());
  EXPECT_EQ(kNasty, back.getIndicator().Class);
  EXPECT_EQ(kNasty, back.getIndicator().Note);
  EXPECT_EQ(kNasty, back.getTradeMethodName());
  EXPECT_EQ(9, back.getIndicator().TitleSeq);
  ASSERT_EQ(40u, back.getIndicator().values.size());
  EXPECT_EQ(3.25, back.getIndicator().values[2]);
  EXPECT_EQ(0, back.getIndicator().values[3]);

  // An update with two values leaves the third column as stored.
  c.getIndicator().values = {10, 20};
  c.setTradeID("T2");
  exec(c.getUpdSql());
  rows = select(c.getSelSql());
  ASSERT_EQ(1u, rows.rows.size());
  CTblTsContext updated(CTblRow(rows.names, rows.rows[0]));
  EXPECT_EQ("T2", updated.getTradeID());
  EXPECT_EQ(10, updated.getIndicator().values[0]);
  EXPECT_EQ(20, updated.getIndicator().values[1]);
  EXPECT_EQ(3.25, updated.getIndicator().values[2]);

  exec(c.getDelSql());
  EXPECT_TRUE(select(c.getSelSql()).rows.empty());
}

TEST_F(TblTradeDatabase, TitleSetIsNumberedAndFoundByItsDigest) {
  std::string text = key("rsi,ma'cd\\,") + kNasty;
  CTblTsContextTitle t;
  t.setTitles(text.c_str());
  t.setTitle2Md5(text);
  t.setLoginId("u1");
  exec(t.getDelSql());
  exec(t.getInsSql());

  MywRowSet rows = select(t.getSelSql());
  ASSERT_EQ(1u, rows.rows.size());
  CTblTsContextTitle back(CTblRow(rows.names, rows.rows[0]));
  EXPECT_GT(back.getTitleSeq(), 0);
  EXPECT_EQ(t.getTitleMd5(), back.getTitleMd5());
  EXPECT_EQ(text, back.getTitles());

  t.setTitles("x,y");
  exec(t.getUpdSql());
  rows = select(t.getSelSql());
  ASSERT_EQ(1u, rows.rows.size());
  CTblTsContextTitle updated(CTblRow(rows.names, rows.rows[0]));
  EXPECT_EQ(back.getTitleSeq(), updated.getTitleSeq());
  EXPECT_EQ("x,y," + std::to_string(getpid()) + kNasty, updated.getTitles());

  exec(t.getDelSql());
  EXPECT_TRUE(select(t.getSelSql()).rows.empty());
}

}  // namespace
