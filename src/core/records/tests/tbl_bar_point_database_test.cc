// Price-bar and point statements against the real test server: each statement runs, a hostile
// symbol comes back byte for byte, and the row constructors read what the inserts wrote.
#include <gtest/gtest.h>

#include <string>

#include "core/records/tbl_point.h"
#include "core/records/tbl_price_bar.h"
#include "core/records/tbl_row.h"
#include "core/records/tests/record_db_test.h"

// Derives from the database fixture, so each test has its own connection and runs in the Tokyo
// zone.
class TblBarPointDatabase : public RecordDbTest {
 protected:
  // A symbol no other test process uses, with a quote and a backslash in it.
  std::string symbol() { return key("E'U\\R"); }
};

TEST_F(TblBarPointDatabase, PriceBar) {
  CTblPriceBar bar;
  bar.setInstrument(symbol().c_str());
  bar.setPeriod("m5");
  bar.setStartDate(1709719200);
  bar.setAskOpen(1.1001);
  bar.setAskHigh(1.1002);
  bar.setAskLow(1.1003);
  bar.setAskClose(1.1004);
  bar.setBidOpen(1.1005);
  bar.setBidHigh(1.1006);
  bar.setBidLow(1.1007);
  bar.setBidClose(1.1008);
  // Deleting first removes a row left by an earlier run with the same process id, so the insert
  // cannot collide with it.
  exec(bar.getDelSql());
  exec(bar.getInsSql());
  MywRowSet rows = select(bar.getSelSql());
  ASSERT_EQ(1u, rows.rows.size());
  CTblPriceBar back(CTblRow(rows.names, rows.rows[0]));
  EXPECT_EQ(bar.getInstrument(), back.getInstrument());
  EXPECT_EQ("m5", back.getPeriod());
  EXPECT_EQ(1709719200, back.getStartDate());
  // Comparing both dumps in UTC checks every price as read back, independent of the process zone.
  EXPECT_EQ(bar.toString(CDate::UTC), back.toString(CDate::UTC));

  bar.setBidClose(2.5);
  exec(bar.getUpdSql());
  rows = select(bar.getSelSql());
  ASSERT_EQ(1u, rows.rows.size());
  // The update rewrites the row in place; rereading it shows the new bid close.
  EXPECT_DOUBLE_EQ(2.5, CTblPriceBar(CTblRow(rows.names, rows.rows[0])).getBidClose());

  exec(bar.getDelSql());
  // After the final delete the select finds no row, so the test leaves nothing behind.
  EXPECT_EQ(0u, select(bar.getSelSql()).rows.size());
}

TEST_F(TblBarPointDatabase, Point) {
  CTblPoint point;
  point.setInstrument(symbol().c_str());
  point.setPointSrcKbn(CTblPoint::POINT_SRC_CRAWLER);
  point.setTime(1709719200);
  point.setLoginId("u'1");
  const double levels[] = {152.5, 151.5, 150.5, 149.5};
  // Three resistance levels and one support, each with an empty comment, so the three lists keep
  // equal lengths.
  const CTblPoint::PointType types[] = {CTblPoint::POINT_RESISTANCE, CTblPoint::POINT_RESISTANCE,
                                        CTblPoint::POINT_RESISTANCE, CTblPoint::POINT_SUPPORT};
  for (int i = 0; i < 4; ++i) {
    point.PointValueList.push_back(levels[i]);
    point.PointTypeList.push_back(types[i]);
    point.PointCommentList.push_back("");
  }
  exec(point.getDelSql());
  exec(point.getInsSql());
  MywRowSet rows = select(point.getSelSql());
  ASSERT_EQ(1u, rows.rows.size());
  CTblPoint back(CTblRow(rows.names, rows.rows[0]));
  EXPECT_EQ(point.getInstrument(), back.getInstrument());
  EXPECT_EQ(CTblPoint::POINT_SRC_CRAWLER, back.getPointSrcKbn());
  EXPECT_EQ(1709719200, back.getTime());
  EXPECT_EQ(point.PointValueList, back.PointValueList);
  EXPECT_EQ(point.PointTypeList, back.PointTypeList);
  // A record read back from a row has pivot position -1.
  EXPECT_EQ(-1, back.getPivotPos());
  // The login id with its quote lands in ins_user_id unchanged.
  EXPECT_EQ("u'1", CTblRow(rows.names, rows.rows[0])["ins_user_id"]);

  point.PointValueList[3] = 149.25;
  exec(point.getUpdSql());
  rows = select(point.getSelSql());
  ASSERT_EQ(1u, rows.rows.size());
  // With one support in the list, getSupport(1) returns the changed fourth level.
  EXPECT_DOUBLE_EQ(149.25, CTblPoint(CTblRow(rows.names, rows.rows[0])).getSupport(1));

  exec(point.getDelSql());
  EXPECT_EQ(0u, select(point.getSelSql()).rows.size());
}
