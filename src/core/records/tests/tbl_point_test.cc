// Support and resistance sets: lookups, floor pivots, rows, combinations, dumps and SQL.
#include "core/records/tbl_point.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "common/ext_fun.h"
#include "core/records/tbl_price_bar.h"
#include "core/records/tbl_row.h"
#include "common/tests/test_support.h"

// Runs the test in Asia/Tokyo (no daylight saving) and restores the zone afterwards.
class TblPointTest : public ::testing::Test {
 protected:
  // A set built the way the crawler builds one: resistances, then supports, no pivot.
  static void crawled(CTblPoint& point, const std::vector<double>& resistances,
                      const std::vector<double>& supports) {
    // Each level is appended to all three parallel lists so they stay the same length; the Dumps
    // test shows that a comment list one entry short stops every level line from printing.
    for (double r : resistances) {
      point.m_vPointValueList.push_back(r);
      point.m_vPointTypeList.push_back(CTblPoint::POINT_RESISTANCE);
      point.m_vPointCommentList.push_back("r");
    }
    for (double s : supports) {
      point.m_vPointValueList.push_back(s);
      point.m_vPointTypeList.push_back(CTblPoint::POINT_SUPPORT);
      point.m_vPointCommentList.push_back("s");
    }
  }

  // The values of a positional insert, quotes removed (no value here holds a comma).
  static std::vector<std::string> insertValues(const std::string& sql) {
    // The value list is taken between the first "VALUES (" and the last ')' in the statement.
    size_t open = sql.find("VALUES (");
    size_t close = sql.rfind(')');
    std::vector<std::string> values;
    // If either marker is absent the result is empty, so the callers' size assertions fail instead
    // of indexing past the end.
    if (open == std::string::npos || close == std::string::npos) return values;
    // 8 is the length of "VALUES (", so the substring starts just past the opening parenthesis and
    // ends before the closing one.
    std::string list = sql.substr(open + 8, close - open - 8);
    CExtFun::splitStr(list, ",", values, false);
    for (std::string& v : values) {
      // Only a matching outer pair of single quotes is stripped; numbers and the NULL stamps pass
      // through unchanged.
      if (v.size() >= 2 && v.front() == '\'' && v.back() == '\'') v = v.substr(1, v.size() - 2);
    }
    return values;
  }

  // This is the column order that getInsSql fills positionally: symbol, source kind, time, pivot
  // position, R5 to R1, Pivot, S1 to S5, then the insert and update stamps. CTblRow pairs these
  // names with the split values.
  static const std::vector<std::string>& columns() {
    static const std::vector<std::string> names = {
        "Symbol", "SrcKbn", "Time", "PivotPos", "R5", "R4", "R3", "R2", "R1", "Pivot",
        "S1", "S2", "S3", "S4", "S5", "ins_user_id", "ins_datetime", "upd_user_id",
        "upd_datetime"};
    return names;
  }

  // Builds a floor-pivot set from an H1 bar (Wednesday 2024/03/06 10:00 UTC).
  static CTblPoint* floorPivots() {
    // The period table is loaded before the bar gets its H1 period; the set built from it is
    // stamped one H1 length (3600 s) after the bar start.
    CTblPriceBar::loadTimePeriod();
    CTblPriceBar bar;
    bar.setPeriod("H1");
    bar.setStartDate(1709719200);
    bar.setAskHigh(1.1050);
    bar.setAskLow(1.0950);
    bar.setAskClose(1.1000);
    // Here high is 1.1050, low 1.0950 and close 1.1000. The pivot is (H+L+C)/3 = 1.1, R1 = 2P−L =
    // 1.105, S1 = 2P−H = 1.095, R2 = P+(H−L) = 1.11, S2 = 1.09, R3 = H+2(P−L) = 1.115 and S3 =
    // 1.085. The caller frees the returned object with release().
    return new CTblPoint("EUR/USD", &bar, 0.0001);
  }

 private:
  // Constructing this member sets the zone for each test and destroying it restores the old one,
  // so 10:00 UTC always prints as 19:00.
  ScopedTz tz_{"Asia/Tokyo"};
};

TEST_F(TblPointTest, FloorPivotsFromABar) {
  CTblPoint* point = floorPivots();
  // Levels run from highest to lowest, so the pivot sits at index 3 behind three resistances.
  const double levels[] = {1.115, 1.11, 1.105, 1.1, 1.095, 1.09, 1.085};
  const char* labels[] = {"R3", "R2", "R1", "PIVOT", "S1", "S2", "S3"};
  const CTblPoint::PointType types[] = {CTblPoint::POINT_RESISTANCE, CTblPoint::POINT_RESISTANCE,
                                        CTblPoint::POINT_RESISTANCE,
                                        CTblPoint::POINT_PIVOT,      CTblPoint::POINT_SUPPORT,
                                        CTblPoint::POINT_SUPPORT,    CTblPoint::POINT_SUPPORT};
  ASSERT_EQ(point->m_vPointValueList.size(), 7u);
  for (size_t i = 0; i < 7; ++i) {
    EXPECT_NEAR(point->m_vPointValueList[i], levels[i], 1e-9) << i;
    EXPECT_EQ(point->m_vPointCommentList[i], labels[i]);
    EXPECT_EQ(point->m_vPointTypeList[i], types[i]);
  }
  EXPECT_EQ(point->getPivotPos(), 3);
  EXPECT_EQ(point->getInstrument(), "EUR/USD");
  EXPECT_EQ(point->getPointSrcKbn(), CTblPoint::POINT_SRC_FLOOR_PIVOT);
  // The set's time is the bar start plus one H1 period.
  EXPECT_EQ(point->getTime(), 1709719200 + 3600);
  EXPECT_NEAR(point->getPivot(), 1.1, 1e-9);
  EXPECT_NEAR(point->getResistance(1), 1.105, 1e-9);
  EXPECT_NEAR(point->getResistance(3), 1.115, 1e-9);
  EXPECT_NEAR(point->getSupport(3), 1.085, 1e-9);
  // Level 0 on either side is the pivot itself.
  EXPECT_NEAR(point->getResistance(0), 1.1, 1e-9);
  EXPECT_NEAR(point->getSupport(0), 1.1, 1e-9);
  // Levels above three, or negative, give 0 instead of reading outside the list.
  EXPECT_EQ(point->getResistance(4), 0);
  EXPECT_EQ(point->getSupport(4), 0);
  EXPECT_EQ(point->getResistance(-1), 0);
  EXPECT_EQ(point->getSupport(-1), 0);
  // A result of 0 shows the object from floorPivots held exactly one reference.
  EXPECT_EQ(point->release(), 0);
}

TEST_F(TblPointTest, InsertAndReadBackFloorPivots) {
  CTblPoint* point = floorPivots();
  point->setLoginId("trader");
  std::string sql = point->getInsSql();
  // SrcKbn 2 is the floor-pivot kind. The time is 20:00 Tokyo, which is 10:00 UTC plus one hour.
  // PivotPos is 3, and R5 and R4 are 0 because a floor set has only three resistances.
  EXPECT_EQ(sql.rfind("INSERT INTO `RsPoint` VALUES ('EUR/USD',2,'2024/03/06 20:00:00',3,"
                      "0.000000,0.000000,",
                      0),
            0u)
      << sql;
  // S4 and S5 are also 0, and the login id follows as ins_user_id.
  EXPECT_NE(sql.find(",0.000000,0.000000,'trader','"), std::string::npos) << sql;
  // The update user and update time are written as NULL on insert.
  EXPECT_EQ(sql.substr(sql.size() - 11), ",NULL,NULL)");

  std::vector<std::string> values = insertValues(sql);
  ASSERT_EQ(values.size(), columns().size()) << sql;
  CTblRow row(columns(), values);
  // On read-back the comments come back empty, the login id is not filled from ins_user_id, and
  // the status is 1.
  CTblPoint back(row);
  EXPECT_EQ(back.getInstrument(), "EUR/USD");
  EXPECT_EQ(back.getPointSrcKbn(), CTblPoint::POINT_SRC_FLOOR_PIVOT);
  EXPECT_EQ(back.getTime(), point->getTime());
  EXPECT_EQ(back.getPivotPos(), 3);
  ASSERT_EQ(back.m_vPointValueList.size(), 7u);
  for (size_t i = 0; i < 7; ++i) {
    EXPECT_NEAR(back.m_vPointValueList[i], point->m_vPointValueList[i], 1e-6);
    EXPECT_EQ(back.m_vPointTypeList[i], point->m_vPointTypeList[i]);
    EXPECT_EQ(back.m_vPointCommentList[i], "");
  }
  EXPECT_EQ(back.getLoginId(), "");
  EXPECT_EQ(back.getStatusKbn(), 1);
  point->release();
}

TEST_F(TblPointTest, LookupsWithoutPivotSplitAtTheFirstSupport) {
  struct Case {
    std::vector<double> resistances, supports;
    std::vector<double> r;  // R1, R2, R3
    std::vector<double> s;  // S1, S2, S3
  };
  // Each case lists resistances and supports highest first, then the expected R1 to R3 and S1 to
  // S3. R1 is the last resistance listed, the one nearest the supports, so {1.5, 1.4, 1.3} gives
  // R1 1.3 and R3 1.5. Absent levels read 0.
  const Case cases[] = {
      {{1.4, 1.3}, {1.2, 1.1}, {1.3, 1.4, 0}, {1.2, 1.1, 0}},
      {{1.5, 1.4, 1.3}, {1.2}, {1.3, 1.4, 1.5}, {1.2, 0, 0}},
      {{1.3}, {1.2, 1.1, 1.0}, {1.3, 0, 0}, {1.2, 1.1, 1.0}},
      {{1.4, 1.3}, {}, {1.3, 1.4, 0}, {0, 0, 0}},
      {{}, {1.2, 1.1}, {0, 0, 0}, {1.2, 1.1, 0}},
      {{}, {}, {0, 0, 0}, {0, 0, 0}},
  };
  for (const Case& c : cases) {
    CTblPoint point;
    crawled(point, c.resistances, c.supports);
    SCOPED_TRACE(point.toString());
    // With no pivot entry in the set, the pivot reads 0.
    EXPECT_EQ(point.getPivot(), 0);
    for (int n = 1; n <= 3; ++n) {
      EXPECT_EQ(point.getResistance(n), c.r[n - 1]) << "R" << n;
      EXPECT_EQ(point.getSupport(n), c.s[n - 1]) << "S" << n;
    }
  }
}

TEST_F(TblPointTest, LookupsWithoutKindsSplitOnlyEvenSets) {
  CTblPoint four;
  // With no type list, four values split down the middle into two resistances above and two
  // supports below.
  four.m_vPointValueList = {1.4, 1.3, 1.2, 1.1};
  EXPECT_EQ(four.getResistance(1), 1.3);
  EXPECT_EQ(four.getResistance(2), 1.4);
  EXPECT_EQ(four.getSupport(1), 1.2);
  EXPECT_EQ(four.getSupport(2), 1.1);

  CTblPoint three;
  // An odd count has no middle split, so every lookup, even level 0, gives 0.
  three.m_vPointValueList = {1.3, 1.2, 1.1};
  for (int n = 0; n <= 3; ++n) {
    EXPECT_EQ(three.getResistance(n), 0) << n;
    EXPECT_EQ(three.getSupport(n), 0) << n;
  }
}

TEST_F(TblPointTest, CrawledSetInsertFilesLevelsInTheirColumns) {
  CTblPoint point;
  point.setInstrument("USD/JPY");
  point.setPointSrcKbn(CTblPoint::POINT_SRC_CRAWLER);
  point.setTime(1709719200);  // 2024/03/06 19:00:00 in Tokyo
  crawled(point, {152.5, 151.5, 150.5}, {149.5});
  std::vector<std::string> values = insertValues(point.getInsSql());
  ASSERT_EQ(values.size(), columns().size());
  // The three resistances fill R3 to R1 with the lowest in R1, and the single support fills S1.
  // Every other level is 0. PivotPos is -1 for no pivot, and SrcKbn 4 is the crawler kind.
  const std::vector<std::string> expected = {
      "USD/JPY",    "4",          "2024/03/06 19:00:00", "-1",       "0.000000",
      "0.000000",   "152.500000", "151.500000",          "150.500000", "0.000000",
      "149.500000", "0.000000",   "0.000000",            "0.000000",   "0.000000"};
  for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(values[i], expected[i]) << columns()[i];

  // Read back, the levels keep their kinds and the set still has no pivot.
  CTblRow row(columns(), values);
  CTblPoint back(row);
  EXPECT_EQ(back.getPivotPos(), -1);
  EXPECT_EQ(back.getResistance(1), 150.5);
  EXPECT_EQ(back.getResistance(3), 152.5);
  EXPECT_EQ(back.getSupport(1), 149.5);
}

TEST_F(TblPointTest, BalancedCrawledSetMatchesTheMiddleSplit) {
  CTblPoint point;
  // Two resistances and two supports land in the same columns as the middle split of an untyped
  // four-value set: R2 and R1, no pivot, then S1 and S2.
  crawled(point, {1.4, 1.3}, {1.2, 1.1});
  std::vector<std::string> values = insertValues(point.getInsSql());
  ASSERT_EQ(values.size(), columns().size());
  EXPECT_EQ(values[3], "-1");
  EXPECT_EQ(values[7], "1.400000");  // R2
  EXPECT_EQ(values[8], "1.300000");  // R1
  EXPECT_EQ(values[9], "0.000000");  // Pivot
  EXPECT_EQ(values[10], "1.200000"); // S1
  EXPECT_EQ(values[11], "1.100000"); // S2
}

TEST_F(TblPointTest, RowReading) {
  struct Case {
    const char* srcKbn;
    const char* r3;
    const char* pivot;
    const char* storedPivotPos;
    CTblPoint::PointSrcKbn kind;
    size_t levels;
    int pivotPos;
  };
  // The stored R5 to R1 are 1.5, 1.4, r3, 1.2 and 1.1, followed by the pivot and S1 to S5 from 0.9
  // down to 0.5. Source kinds outside the known range, such as 7 and -2, read as invalid, but the
  // levels still load.
  const Case cases[] = {
      {"4", "1.3", "1.0", "5", CTblPoint::POINT_SRC_CRAWLER, 11, 5},
      {"7", "1.3", "1.0", "5", CTblPoint::POINT_SRC_INVALID, 11, 5},
      {"-2", "1.3", "1.0", "5", CTblPoint::POINT_SRC_INVALID, 11, 5},
      // R3 of 0 is left out, so the pivot lands one place earlier than stored.
      {"2", "0", "1.0", "5", CTblPoint::POINT_SRC_FLOOR_PIVOT, 10, 4},
      {"2", "0", "0", "5", CTblPoint::POINT_SRC_FLOOR_PIVOT, 9, -1},
  };
  for (const Case& c : cases) {
    std::vector<std::string> values = {
        "GBP/USD", c.srcKbn, "2024/03/06 19:00:00", c.storedPivotPos, "1.5", "1.4", c.r3,
        "1.2",     "1.1",    c.pivot,               "0.9",            "0.8", "0.7", "0.6",
        "0.5",     "u",      "2024/03/06 19:00:00", "",               ""};
    CTblRow row(columns(), values);
    CTblPoint point(row);
    SCOPED_TRACE(c.srcKbn + std::string(" ") + c.r3 + " " + c.pivot);
    EXPECT_EQ(point.getPointSrcKbn(), c.kind);
    // Zero levels are dropped. All eleven load when none is 0, ten load when R3 is 0, and nine
    // load when the pivot is also 0.
    EXPECT_EQ(point.m_vPointValueList.size(), c.levels);
    EXPECT_EQ(point.m_vPointTypeList.size(), c.levels);
    EXPECT_EQ(point.m_vPointCommentList.size(), c.levels);
    // The resulting position is where the pivot level actually lands after the drops, not the
    // stored 5, and it is -1 once the pivot itself is dropped.
    EXPECT_EQ(point.getPivotPos(), c.pivotPos);
    EXPECT_EQ(point.getPivot(), c.pivotPos >= 0 ? 1.0 : 0);
    // R1 and S1 stay the levels nearest the middle, and S5 the farthest, whether or not the pivot
    // was kept.
    EXPECT_EQ(point.getResistance(1), 1.1);
    EXPECT_EQ(point.getSupport(1), 0.9);
    EXPECT_EQ(point.getSupport(5), 0.5);
    // The Time text is read as Tokyo local time, so 19:00 there is 10:00 UTC, which is 1709719200.
    EXPECT_EQ(point.getTime(), 1709719200);
  }
}

TEST_F(TblPointTest, RowWithoutColumns) {
  std::vector<std::string> names = {"Other"};
  std::vector<std::string> values = {"x"};
  CTblRow row(names, values);
  // With none of the expected columns, every field keeps its default: empty symbol, kind 0, no
  // levels, pivot position -1 and status 1.
  CTblPoint point(row);
  EXPECT_EQ(point.getInstrument(), "");
  EXPECT_EQ(point.getPointSrcKbn(), CTblPoint::POINT_SRC_KIND0);
  EXPECT_TRUE(point.m_vPointValueList.empty());
  EXPECT_EQ(point.getPivotPos(), -1);
  EXPECT_EQ(point.getStatusKbn(), 1);
}

TEST_F(TblPointTest, SourceKindConversion) {
  CTblPoint point;
  const int values[] = {-1, 0, 1, 2, 3, 4, 5, 100};
  // Integers 0 to 4 map to their own kind; anything negative or above 4 becomes -1.
  const int kinds[] = {-1, 0, 1, 2, 3, 4, -1, -1};
  for (size_t i = 0; i < 8; ++i) EXPECT_EQ(point.getPointSrcKbn(values[i]), kinds[i]) << values[i];
}

TEST_F(TblPointTest, DivisionAndMultiplication) {
  CTblPoint first;
  first.setInstrument("A");
  first.setPivotPos(1);
  first.m_vPointValueList = {2, 4, 6};
  first.m_vPointTypeList = {CTblPoint::POINT_RESISTANCE, CTblPoint::POINT_PIVOT,
                            CTblPoint::POINT_SUPPORT};
  first.m_vPointCommentList = {"a", "b", "c"};
  CTblPoint second;
  second.m_vPointValueList = {0, 2};
  second.m_vPointTypeList = {CTblPoint::POINT_RESISTANCE, CTblPoint::POINT_SUPPORT};
  second.m_vPointCommentList = {"x", "y"};

  // Values are paired by index over the shorter list. 2/0 gives 0, not infinity; 4/2 gives 2; and
  // 6 has no partner, so it is kept. Comments are joined with '/', and the symbol, pivot position
  // and kinds come from the left operand.
  CTblPoint* quotient = first / second;
  EXPECT_EQ(quotient->m_vPointValueList, (std::vector<double>{0, 2, 6}));
  EXPECT_EQ(quotient->m_vPointCommentList, (std::vector<std::string>{"a/x", "b/y", "c"}));
  EXPECT_EQ(quotient->getInstrument(), "A");
  EXPECT_EQ(quotient->getPivotPos(), 1);
  EXPECT_EQ(quotient->m_vPointTypeList, first.m_vPointTypeList);
  // Each operator returns a new object holding one reference.
  EXPECT_EQ(quotient->release(), 0);

  // The product gives 2×0 = 0 and 4×2 = 8, keeps 6 unchanged, and joins the comments with '*'.
  CTblPoint* product = first * second;
  EXPECT_EQ(product->m_vPointValueList, (std::vector<double>{0, 8, 6}));
  EXPECT_EQ(product->m_vPointCommentList, (std::vector<std::string>{"a*x", "b*y", "c"}));
  EXPECT_EQ(product->release(), 0);

  CTblPoint empty;
  // An empty right operand leaves the left values and comments as they are.
  CTblPoint* unchanged = first * empty;
  EXPECT_EQ(unchanged->m_vPointValueList, first.m_vPointValueList);
  EXPECT_EQ(unchanged->m_vPointCommentList, first.m_vPointCommentList);
  EXPECT_EQ(unchanged->release(), 0);

  // Labels missing on the other side are not read past their end.
  CTblPoint bare;
  bare.m_vPointValueList = {2, 2};
  // Here 2/2 = 1 and 4/2 = 2, while the comments stay those of first because bare has none.
  CTblPoint* half = first / bare;
  EXPECT_EQ(half->m_vPointValueList, (std::vector<double>{1, 2, 6}));
  EXPECT_EQ(half->m_vPointCommentList, first.m_vPointCommentList);
  EXPECT_EQ(half->release(), 0);
}

TEST_F(TblPointTest, CopyTakesEveryField) {
  CTblPoint* point = floorPivots();
  point->setStatusKbn(2);
  point->setLoginId("me");
  point->setPos(5);
  // The source now holds two references, so it takes two releases to free it.
  point->addRef();
  CTblPoint* copy = new CTblPoint(*point);
  EXPECT_EQ(copy->m_vPointValueList, point->m_vPointValueList);
  EXPECT_EQ(copy->m_vPointTypeList, point->m_vPointTypeList);
  EXPECT_EQ(copy->m_vPointCommentList, point->m_vPointCommentList);
  EXPECT_EQ(copy->getInstrument(), "EUR/USD");
  EXPECT_EQ(copy->getPointSrcKbn(), CTblPoint::POINT_SRC_FLOOR_PIVOT);
  EXPECT_EQ(copy->getTime(), point->getTime());
  EXPECT_EQ(copy->getStatusKbn(), 2);
  EXPECT_EQ(copy->getPivotPos(), 3);
  EXPECT_EQ(copy->getLoginId(), "me");
  // The copy takes every field except pos, which starts again at -1.
  EXPECT_EQ(copy->getPos(), -1);
  EXPECT_EQ(copy->release(), 0);
  EXPECT_EQ(point->release(), 1);
  EXPECT_EQ(point->release(), 0);
}

TEST_F(TblPointTest, BackPointSearchesFromTheEnd) {
  CTblPoint a, b, c;
  a.setPointSrcKbn(CTblPoint::POINT_SRC_CRAWLER);
  b.setPointSrcKbn(CTblPoint::POINT_SRC_FLOOR_PIVOT);
  c.setPointSrcKbn(CTblPoint::POINT_SRC_CRAWLER);
  std::vector<CTblPoint*> points = {&a, &b, &c};
  // The scan runs from the back, so c is found before a. No match, an empty list or a null list
  // each give nullptr.
  EXPECT_EQ(CTblPoint::getBackPoint(&points, CTblPoint::POINT_SRC_CRAWLER), &c);
  EXPECT_EQ(CTblPoint::getBackPoint(&points, CTblPoint::POINT_SRC_FLOOR_PIVOT), &b);
  EXPECT_EQ(CTblPoint::getBackPoint(&points, CTblPoint::POINT_SRC_KIND1), nullptr);
  std::vector<CTblPoint*> none;
  EXPECT_EQ(CTblPoint::getBackPoint(&none, CTblPoint::POINT_SRC_CRAWLER), nullptr);
  EXPECT_EQ(CTblPoint::getBackPoint(nullptr, CTblPoint::POINT_SRC_CRAWLER), nullptr);
}

TEST_F(TblPointTest, Dumps) {
  CTblPoint point;
  point.setInstrument("EUR/USD");
  point.setTime(1709719200);
  // A set with no levels dumps only its header and local time.
  EXPECT_EQ(point.toStringA(), "\n[Point]2024/03/06 19:00:00");
  EXPECT_EQ(point.toString(),
            "\n>>>> [Point] <<<<\nSymbol: EUR/USD\nTime: 2024/03/06 19:00:00"
            "\nPointValueSize: 0\nPointTypeSize: 0\nPointCommentSize: 0");

  crawled(point, {1.5}, {1.25});
  EXPECT_EQ(point.toStringA(), "\n[Point]2024/03/06 19:00:00\n1.500000 r\n1.250000 s");
  // The full dump also prints each type as a double: -1 for a resistance and 1 for a support.
  EXPECT_EQ(point.toString(),
            "\n>>>> [Point] <<<<\nSymbol: EUR/USD\nTime: 2024/03/06 19:00:00"
            "\nPointValueSize: 2\nPointTypeSize: 2\nPointCommentSize: 2"
            "\n[0] 1.500000 -1.000000 r\n[1] 1.250000 1.000000 s");

  point.m_vPointCommentList.pop_back();
  // When the list sizes differ, no level lines are printed; the full dump still shows the three
  // sizes.
  EXPECT_EQ(point.toStringA(), "\n[Point]2024/03/06 19:00:00");
  EXPECT_EQ(point.toString(),
            "\n>>>> [Point] <<<<\nSymbol: EUR/USD\nTime: 2024/03/06 19:00:00"
            "\nPointValueSize: 2\nPointTypeSize: 2\nPointCommentSize: 1");
}

TEST_F(TblPointTest, SqlStatements) {
  CTblPoint point;
  point.setInstrument("O'Brien");
  point.setPointSrcKbn(CTblPoint::POINT_SRC_CRAWLER);
  point.setTime(1709719200);
  point.setLoginId("a'b");
  crawled(point, {1.5}, {1.25});
  // Single quotes in text fields are escaped with a backslash. The row key is the symbol, source
  // kind and local time.
  const std::string where =
      " WHERE `Symbol`='O\\'Brien' AND `SrcKbn`=4 AND `Time`='2024/03/06 19:00:00'";
  EXPECT_EQ(point.getSelSql(), "SELECT * FROM `RsPoint`" + where);
  EXPECT_EQ(point.getDelSql(), "DELETE FROM `RsPoint`" + where);

  std::string ins = point.getInsSql();
  // With one resistance and one support, the crawled levels land in R1 and S1.
  EXPECT_EQ(ins.rfind("INSERT INTO `RsPoint` VALUES ('O\\'Brien',4,'2024/03/06 19:00:00',-1,"
                      "0.000000,0.000000,0.000000,0.000000,1.500000,0.000000,1.250000,"
                      "0.000000,0.000000,0.000000,0.000000,'a\\'b','",
                      0),
            0u)
      << ins;

  std::string upd = point.getUpdSql();
  const std::string set =
      "UPDATE `RsPoint` SET `PivotPos`=-1,`R5`=0.000000,`R4`=0.000000,`R3`=0.000000,"
      "`R2`=0.000000,`R1`=1.500000,`Pivot`=0.000000,`S1`=1.250000,`S2`=0.000000,"
      "`S3`=0.000000,`S4`=0.000000,`S5`=0.000000,`upd_user_id`='a\\'b',`upd_datetime`='";
  // The update writes the pivot position, every level and the update stamps, and leaves the key
  // and insert stamps alone.
  EXPECT_EQ(upd.rfind(set, 0), 0u) << upd;
  EXPECT_EQ(upd.substr(upd.size() - where.size()), where);
  // The stamp between them is a local time text.
  EXPECT_EQ(upd.size(), set.size() + 19 + 1 + where.size()) << upd;
}
