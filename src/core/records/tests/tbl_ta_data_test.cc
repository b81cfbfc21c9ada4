// Indicator rows: output layout per kind, title and row lines, reading a row line.
#include "core/records/tbl_ta_data.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "core/records/tests/test_support.h"

// Reading a UTC time text goes through the local zone: run in Asia/Tokyo, then restore.
class TblTaDataZone : public ::testing::Test {
 protected:
  // This zone member is set before each TblTaDataZone test body and restored after it. The plain
  // TEST cases in this file set no zone.
  ScopedTz tz_{"Asia/Tokyo"};
};

TEST(TblTaData, TitlesPerKind) {
  struct Case {
    int kind;
    const char* title;
  };
  // STOCH carries FastK/FastD and STOCHF/STOCHRSI SlowK/SlowD: printed output may be parsed.
  const Case cases[] = {
      {-1, "Real"},
      {CTaKinds::MINUS_DM, "Real"},
      {CTaKinds::CS, "Int"},
      {CTaKinds::HT_TRENDMODE, "Int"},
      {CTaKinds::MACD, "MACD,MACDSignal,MACDHist"},
      {CTaKinds::MACD_FIX, "MACD,MACDSignal,MACDHist"},
      {CTaKinds::MACD_EXT, "MACD,MACDSignal,MACDHist"},
      {CTaKinds::BBAND, "UpperBand,MiddleBand,LowerBand"},
      {CTaKinds::STOCH, "FastK,FastD"},
      {CTaKinds::STOCHF, "SlowK,SlowD"},
      {CTaKinds::STOCHRSI, "SlowK,SlowD"},
      {CTaKinds::HT_PHASOR, "InPhase,Quadrature"},
      {CTaKinds::HT_SINE, "Sine,LeadSine"},
      {CTaKinds::RSI, "Real"},
      {CTaKinds::TRANGE, "Real"},
      {99, "Real"},
  };
  // Each kind is checked with and without the leading StartDate column. The values -1 and 99 fall
  // back to a single Real column, the same as RSI.
  for (const Case& c : cases) {
    CTaKinds::TaKbn kind = static_cast<CTaKinds::TaKbn>(c.kind);
    EXPECT_EQ(CTblTaData::outTitle(kind, false), c.title) << c.kind;
    EXPECT_EQ(CTblTaData::outTitle(kind, true), std::string("StartDate,") + c.title) << c.kind;
  }
}

TEST(TblTaData, RowLinesCarryTheKindsOutputs) {
  struct Case {
    int kind;
    const char* withoutDate;
  };
  // With setTaData(1.5, 1.25, 0.25, 100), three-output kinds print all three reals, two-output
  // kinds the first two, single-real kinds the first, and integer kinds print 100. Kind -1 prints
  // nothing, although its title is Real.
  const Case cases[] = {
      {CTaKinds::MACD, "1.500000,1.250000,0.250000"},
      {CTaKinds::BBAND, "1.500000,1.250000,0.250000"},
      {CTaKinds::STOCH, "1.500000,1.250000"},
      {CTaKinds::HT_SINE, "1.500000,1.250000"},
      {CTaKinds::RSI, "1.500000"},
      {99, "1.500000"},
      {CTaKinds::CS, "100"},
      {CTaKinds::HT_TRENDMODE, "100"},
      {-1, ""},
  };
  for (const Case& c : cases) {
    CTblTaData row(static_cast<CTaKinds::TaKbn>(c.kind));
    // A start of 0 prints as the epoch text, which gives the fixed prefix checked in the dated
    // form.
    row.setStartDate(0);
    row.setTaData(1.5, 1.25, 0.25, 100);
    EXPECT_EQ(row.toString(false), c.withoutDate) << c.kind;
    EXPECT_EQ(row.toString(true), std::string("1970/01/01 00:00:00,") + c.withoutDate) << c.kind;
  }
}

TEST(TblTaData, SetTaDataStoresOnlyTheKindsOutputs) {
  CTblTaData candle(CTaKinds::CS);
  // setTaData writes only the outputs the kind uses, so for CS the three reals stay 0 and only the
  // integer is kept.
  candle.setTaData(1, 2, 3, 100);
  EXPECT_EQ(candle.getInteger(), 100);
  EXPECT_EQ(candle.getReal1(), 0);
  EXPECT_EQ(candle.getReal2(), 0);
  EXPECT_EQ(candle.getReal3(), 0);

  CTblTaData stoch(CTaKinds::STOCH);
  stoch.setTaData(1, 2, 3, 100);
  EXPECT_EQ(stoch.getReal1(), 1);
  EXPECT_EQ(stoch.getReal2(), 2);
  EXPECT_EQ(stoch.getReal3(), 0);
  EXPECT_EQ(stoch.getInteger(), 0);

  // A row with no kind stores none of the four values.
  CTblTaData none;
  none.setTaData(1, 2, 3, 4);
  EXPECT_EQ(none.getReal1(), 0);
  EXPECT_EQ(none.getInteger(), 0);
}

TEST(TblTaData, OutputSelectors) {
  // Selector names match exactly and only in lower case; 'Real1' and the empty text give
  // TA_DATA_NONE.
  EXPECT_EQ(CTblTaData::getTaDataKbn("real1"), CTblTaData::TA_DATA_REAL1);
  EXPECT_EQ(CTblTaData::getTaDataKbn("real2"), CTblTaData::TA_DATA_REAL2);
  EXPECT_EQ(CTblTaData::getTaDataKbn("real3"), CTblTaData::TA_DATA_REAL3);
  EXPECT_EQ(CTblTaData::getTaDataKbn("integer"), CTblTaData::TA_DATA_INTEGER);
  EXPECT_EQ(CTblTaData::getTaDataKbn("Real1"), CTblTaData::TA_DATA_NONE);
  EXPECT_EQ(CTblTaData::getTaDataKbn(""), CTblTaData::TA_DATA_NONE);

  CTblTaData row(CTaKinds::RSI);
  row.setReal1(1.5);
  row.setReal2(2.5);  // plain write, whatever the kind fills
  row.setReal3(3.5);
  row.setInteger(-100);
  EXPECT_EQ(row.getTaData(CTblTaData::TA_DATA_REAL1), 1.5);
  EXPECT_EQ(row.getTaData(CTblTaData::TA_DATA_REAL2), 2.5);
  EXPECT_EQ(row.getTaData(CTblTaData::TA_DATA_REAL3), 3.5);
  EXPECT_EQ(row.getTaData(CTblTaData::TA_DATA_INTEGER), -100.0);
  EXPECT_EQ(row.getTaData(static_cast<CTblTaData::TaDataKbn>(4)), 0);
  EXPECT_EQ(row.getTaData(CTblTaData::TA_DATA_NONE), 0);
}

TEST(TblTaData, DefaultsAndValidity) {
  // The row is created on the heap and ended with release(), which is expected to return 0.
  CTblTaData* row = new CTblTaData();
  EXPECT_EQ(row->getTaKbn(), CTaKinds::TA_KBN_NONE);
  EXPECT_EQ(row->getTaCSKbn(), CTaKinds::TA_CS_KBN_NONE);
  EXPECT_EQ(row->getStartDate(), -1);
  EXPECT_FALSE(row->isValid());
  EXPECT_EQ(row->getStartDateStr(), "1969/12/31 23:59:59");
  EXPECT_EQ(row->toString(), "");  // the base's dump slot stays empty
  // A start of 86400 seconds, one day past the epoch, is enough to make the row valid.
  row->setStartDate(86400);
  EXPECT_TRUE(row->isValid());
  EXPECT_EQ(row->getStartDateStr(), "1970/01/02 00:00:00");
  EXPECT_EQ(row->release(), 0);
}

TEST(TblTaData, SetTaKbnKeepsFlagsUntilInit) {
  // After setTaKbn switches to MACD, both setTaData and toString still behave as for MOM and keep
  // one real. Only after init() do three outputs appear. init() clears the start and the outputs
  // but keeps the candle-stick kind, instrument and period.
  CTblTaData row(CTaKinds::MOM);
  row.setTaCSKbn(CTaKinds::CDLDOJI);
  row.setInstrument("USD/JPY");
  row.setPeriod("m5");
  row.setStartDate(60);
  row.setTaKbn(CTaKinds::MACD);
  row.setTaData(1, 2, 3, 4);
  EXPECT_EQ(row.toString(false), "1.000000");

  row.init();
  EXPECT_EQ(row.getStartDate(), -1);
  EXPECT_EQ(row.getReal1(), 0);
  EXPECT_EQ(row.getTaCSKbn(), CTaKinds::CDLDOJI);
  EXPECT_EQ(row.getInstrument(), "USD/JPY");
  EXPECT_EQ(row.getPeriod(), "m5");
  row.setTaData(1, 2, 3, 4);
  EXPECT_EQ(row.toString(false), "1.000000,2.000000,3.000000");
}

TEST_F(TblTaDataZone, ReadsARowLine) {
  struct Case {
    int kind;
    const char* line;
    long start;
    double real1, real2, real3;
    int integer;
  };
  const long t = 1577934245;  // 2020/01/02 03:04:05 UTC
  // A line must carry exactly the kind's number of outputs. One short or one over leaves the start
  // at -1 and every output 0, while an unreadable time still lets the value be read but leaves the
  // start at -1.
  const Case cases[] = {
      {CTaKinds::STOCH, "2020/01/02 03:04:05,80.5,75.25", t, 80.5, 75.25, 0, 0},
      {CTaKinds::STOCH, "2020/01/02 03:04:05,80.5", -1, 0, 0, 0, 0},
      {CTaKinds::MACD, "2020/01/02 03:04:05,1.5,1.25,0.25", t, 1.5, 1.25, 0.25, 0},
      {CTaKinds::MACD, "2020/01/02 03:04:05,1.5,1.25", -1, 0, 0, 0, 0},
      {CTaKinds::CS, "2020/01/02 03:04:05,-100", t, 0, 0, 0, -100},
      {CTaKinds::RSI, "2020/01/02 03:04:05,55.5", t, 55.5, 0, 0, 0},
      {-1, "2020/01/02 03:04:05,7.5", t, 7.5, 0, 0, 0},
      {CTaKinds::RSI, "2020/01/02 03:04:05,55.5,1", -1, 0, 0, 0, 0},
      {CTaKinds::RSI, "no time,55.5", -1, 55.5, 0, 0, 0},
  };
  for (const Case& c : cases) {
    // The time text is read as UTC, and the Tokyo zone of the fixture must not shift it.
    CTblTaData row(static_cast<CTaKinds::TaKbn>(c.kind), c.line);
    EXPECT_EQ(row.getStartDate(), c.start) << c.line;
    EXPECT_EQ(row.getReal1(), c.real1) << c.line;
    EXPECT_EQ(row.getReal2(), c.real2) << c.line;
    EXPECT_EQ(row.getReal3(), c.real3) << c.line;
    EXPECT_EQ(row.getInteger(), c.integer) << c.line;
  }
}

TEST_F(TblTaDataZone, RowLineRoundTrip) {
  CTblTaData row(CTaKinds::BBAND);
  row.setStartDate(1700000000);
  row.setTaData(1.25, 1.125, 1.0625, 0);
  // BBAND writes three reals, and reading its own dated line back gives the same start and the
  // same text.
  CTblTaData back(CTaKinds::BBAND, row.toString(true).c_str());
  EXPECT_EQ(back.getStartDate(), 1700000000);
  EXPECT_EQ(back.toString(true), row.toString(true));
}
