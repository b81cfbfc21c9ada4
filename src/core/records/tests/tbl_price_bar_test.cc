// Price-bar record: every source, the data-file line and title, JSON and SQL forms.
#include "core/records/tbl_price_bar.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/tag.h"
#include "core/records/json_value.h"
#include "core/records/plain_tbl_candle.h"
#include "core/records/tbl_row.h"
#include "core/records/tests/test_support.h"

// Runs the test in Asia/Tokyo (no daylight saving) and restores the zone afterwards.
class TblPriceBarTest : public ::testing::Test {
 protected:
  // Because the zone is a fixture member, it is set before each test body runs and restored after
  // it. Local time here is UTC+9, which is why the local line in DataFileLineRoundTrip reads nine
  // hours later than the UTC one.
  ScopedTz tz_{"Asia/Tokyo"};

  // 2024/03/06 10:00:00 UTC.
  static constexpr long kStart = 1709719200;

  // A bar whose eight prices all differ, so that a swapped pair shows.
  static void fill(CTblPriceBar& bar) {
    // Instrument and period are filled as well, so the bar has the full key that the SQL
    // statements and the copy constructor use.
    bar.setInstrument("EUR/USD");
    bar.setPeriod("m5");
    bar.setStartDate(kStart);
    // The eight prices rise by 0.0001 in the order the data-file line writes them: ask open, high,
    // low, close, then bid. The expected line text is therefore one ascending run, and a reader
    // that puts a field in the wrong slot fails expectPrices.
    bar.setAskOpen(1.1001);
    bar.setAskHigh(1.1002);
    bar.setAskLow(1.1003);
    bar.setAskClose(1.1004);
    bar.setBidOpen(1.1005);
    bar.setBidHigh(1.1006);
    bar.setBidLow(1.1007);
    bar.setBidClose(1.1008);
  }

  // The prices are compared within 1e-6 rather than exactly, because the text forms print six
  // decimals. For example, 1.1001 is written as 1.100100 and reads back inside that tolerance.
  static void expectPrices(const CTblPriceBar& bar, const CTblPriceBar& want) {
    EXPECT_NEAR(bar.getAskOpen(), want.getAskOpen(), 1e-6);
    EXPECT_NEAR(bar.getAskHigh(), want.getAskHigh(), 1e-6);
    EXPECT_NEAR(bar.getAskLow(), want.getAskLow(), 1e-6);
    EXPECT_NEAR(bar.getAskClose(), want.getAskClose(), 1e-6);
    EXPECT_NEAR(bar.getBidOpen(), want.getBidOpen(), 1e-6);
    EXPECT_NEAR(bar.getBidHigh(), want.getBidHigh(), 1e-6);
    EXPECT_NEAR(bar.getBidLow(), want.getBidLow(), 1e-6);
    EXPECT_NEAR(bar.getBidClose(), want.getBidClose(), 1e-6);
  }

  // A parse error is recorded as a non-fatal failure with the text attached. A result that is not
  // a JSON object gives an empty object, so the caller goes on instead of failing inside get().
  static picojson::object parse(const std::string& text) {
    picojson::value value;
    std::string err = picojson::parse(value, text);
    EXPECT_EQ(err, "") << text;
    return value.is<picojson::object>() ? value.get<picojson::object>() : picojson::object();
  }

};

TEST_F(TblPriceBarTest, DefaultBarIsInvalid) {
  // The bar is created on the heap and ended through release() rather than delete; the test
  // expects release() to return 0.
  CTblPriceBar* bar = new CTblPriceBar();
  EXPECT_FALSE(bar->isValid());
  EXPECT_EQ(bar->getStartDate(), -1);
  EXPECT_EQ(bar->getStatusKbn(), 1);
  EXPECT_EQ(bar->getInstrument(), "");
  EXPECT_EQ(bar->getPeriod(), "");
  EXPECT_EQ(bar->getLoginId(), "");
  EXPECT_EQ(bar->getPos(), -1);
  // A default start of -1 prints in UTC as one second before the epoch, and the eight zero prices
  // each print with six decimals.
  EXPECT_EQ(bar->toString(CDate::UTC),
            "1969/12/31 23:59:59,0.000000,0.000000,0.000000,0.000000,0.000000,0.000000,"
            "0.000000,0.000000");
  EXPECT_EQ(bar->toString(), "");  // the base's dump slot stays empty
  EXPECT_EQ(bar->release(), 0);
}

// The title lists the columns in the order toString(CDate::UTC) writes them, so it can head a file
// of such lines. A bar read from the title line itself stays invalid, as
// DataFileLinesThatAreNoBars shows.
TEST_F(TblPriceBarTest, TitleAndCaption) {
  EXPECT_EQ(CTblPriceBar::outTitle(),
            "StartDate,AskOpen,AskHigh,AskLow,AskClose,BidOpen,BidHigh,BidLow,BidClose");
  EXPECT_EQ(CTblPriceBar::getCaption(), "pricebar");
}

TEST_F(TblPriceBarTest, DataFileLineRoundTrip) {
  CTblPriceBar bar;
  fill(bar);
  // In the UTC form, kStart is written as its own time text, followed by the prices in title
  // order.
  std::string line = bar.toString(CDate::UTC);
  EXPECT_EQ(line,
            "2024/03/06 10:00:00,1.100100,1.100200,1.100300,1.100400,1.100500,1.100600,"
            "1.100700,1.100800");
  // Only the time text depends on the zone: 10:00 UTC plus nine hours in Asia/Tokyo gives 19:00.
  // That is why just the first 19 characters, the length of a time text, are compared.
  EXPECT_EQ(bar.toString(CDate::LOCAL).substr(0, 19), "2024/03/06 19:00:00");

  // The line constructor takes instrument and period from its first two arguments, not from the
  // line. The line's time is read as UTC, so the start comes back as kStart.
  CTblPriceBar back("USD/JPY", "H1", line.c_str());
  EXPECT_TRUE(back.isValid());
  EXPECT_EQ(back.getStartDate(), kStart);
  EXPECT_EQ(back.getInstrument(), "USD/JPY");
  EXPECT_EQ(back.getPeriod(), "H1");
  expectPrices(back, bar);
  // Writing the read-back bar reproduces the same text, so reading and writing a line are inverse
  // for six-decimal prices.
  EXPECT_EQ(back.toString(CDate::UTC), line);
}

// The line reader reads the usual time text itself; every time text must come out as the date
// reader makes it, and a price field of any length as strtod reads it alone.
TEST_F(TblPriceBarTest, DataFileLineFieldsReadAsTheGeneralReadersReadThem) {
  // These are well-formed, out-of-range, other-separator, short, fractional, empty and padded time
  // texts. Whatever the line reader makes of each, failures included, must equal CDate::str2Time
  // on the same text.
  const char* const times[] = {
      "2024/03/06 10:00:00", "2024/02/30 25:61:61", "1969/12/31 23:59:59", "1970/01/01 00:00:00",
      "2024-03-06T10:00:00", "2024/3/6 10:00",      "2024/03/06",          "x024/03/06 10:00:00",
      "2024/03/06 10:00:00.5", "",                  " 2024/03/06 10:00:0",
  };
  for (const char* t : times) {
    // Eight prices follow the time, so each line has the nine fields a bar needs and only the time
    // varies.
    const std::string line = std::string(t) + ",1,2,3,4,5,6,7,8";
    CTblPriceBar bar("EUR/USD", "m5", line.c_str());
    EXPECT_EQ(CDate::str2Time(t, CDate::UTC), bar.getStartDate()) << t;
  }
  // Canonical times read without the library, across month ends, leap years and both ends of
  // the range; fields out of range (a 29th of February in a common year, a 60th second) still
  // roll over as the library rolls them.
  const char* const canonical[] = {
      "1970/01/01 00:00:01", "1999/12/31 23:59:59", "2000/02/29 12:00:00", "2023/02/29 00:00:00",
      "2024/02/29 23:59:59", "2024/03/01 00:00:00", "2024/04/31 00:00:00", "2024/12/31 23:59:60",
      "2100/02/28 00:00:00", "2100/03/01 00:00:00", "2400/02/29 08:30:00", "9999/12/31 23:59:59",
      "2024/00/10 00:00:00", "2024/13/01 00:00:00", "2024/06/00 00:00:00", "2024/06/15 24:00:00",
  };
  // These texts cover month ends, leap and non-leap centuries, and fields of 0, 13, 24 or 60. They
  // are compared with the library's result rather than with a hand-computed epoch.
  for (const char* t : canonical) {
    const std::string line = std::string(t) + ",1,2,3,4,5,6,7,8";
    CTblPriceBar bar("EUR/USD", "m5", line.c_str());
    EXPECT_EQ(CDate::str2Time(t, CDate::UTC), bar.getStartDate()) << t;
  }
  // Each price field as strtod reads it alone, whatever its shape.
  const char* const prices[] = {
      "1.10523", "0", "-0", "-1.5", ".5", "5.", "1e-3", "2E+2", "123456789012345678901234567890",
      "0.1000000000000000055511151231257827", " 1.5", "+1.5", "0x1p3", "1e400", "-1e400", "1e-400",
      "4.9e-324", "inf", "-Infinity", "1.5abc", "abc", "1.5 ", "--1",
  };
  for (const char* p : prices) {
    // Only the ask-open field varies, and the seven fixed prices fill the rest.
    const std::string line = std::string("2024/03/06 10:00:00,") + p + ",1,2,3,4,5,6,7";
    CTblPriceBar bar("EUR/USD", "m5", line.c_str());
    // The reference is strtod on the field alone, ignoring where it stops. For example, '1.5abc'
    // gives 1.5, 'abc' and '--1' give 0, and '1e400' overflows to HUGE_VAL.
    const double expected = strtod(p, nullptr);
    EXPECT_EQ(expected, bar.getAskOpen()) << p;
    // EXPECT_EQ treats -0 and 0 as equal, so the sign bit is compared separately; this catches
    // '-0' being read as +0.
    EXPECT_EQ(std::signbit(expected), std::signbit(bar.getAskOpen())) << p;
  }
  // NaN never equals itself, so these texts are checked with isnan plus a sign-bit comparison
  // against strtod.
  for (const char* p : {"nan", "-nan", "NAN(123)"}) {
    const std::string line = std::string("2024/03/06 10:00:00,") + p + ",1,2,3,4,5,6,7";
    CTblPriceBar bar("EUR/USD", "m5", line.c_str());
    EXPECT_TRUE(std::isnan(bar.getAskOpen())) << p;
    EXPECT_EQ(std::signbit(strtod(p, nullptr)), std::signbit(bar.getAskOpen())) << p;
  }
  // This price is 82 characters long, so any reader that cut the field short would round
  // differently from strtod on the whole text.
  const std::string longPrice = "1." + std::string(80, '5');
  // The ask-high field is empty and reads as 0. The last field uses an exponent, -8e-1, which is
  // -0.8.
  const std::string line = "2024/03/06 10:00:00," + longPrice + ",,3,4,5,6,7,-8e-1";
  CTblPriceBar bar("EUR/USD", "m5", line.c_str());
  EXPECT_EQ(strtod(longPrice.c_str(), nullptr), bar.getAskOpen());
  EXPECT_EQ(0, bar.getAskHigh());
  EXPECT_EQ(-0.8, bar.getBidClose());
}

TEST_F(TblPriceBarTest, DataFileLinesThatAreNoBars) {
  struct Case {
    const char* line;
    bool symbolSet;
  };
  // A line with eight or ten fields, or an empty line, leaves the bar invalid with instrument and
  // period empty. The title line has the right field count, so symbol and period are taken, but
  // the bar still stays invalid.
  const Case cases[] = {
      {"2024/03/06 10:00:00,1,2,3,4,5,6,7", false},
      {"2024/03/06 10:00:00,1,2,3,4,5,6,7,8,9", false},
      {"", false},
      {"StartDate,AskOpen,AskHigh,AskLow,AskClose,BidOpen,BidHigh,BidLow,BidClose", true},
  };
  for (const Case& c : cases) {
    CTblPriceBar bar("EUR/USD", "m5", c.line);
    EXPECT_FALSE(bar.isValid()) << c.line;
    EXPECT_EQ(bar.getInstrument(), c.symbolSet ? "EUR/USD" : "") << c.line;
    EXPECT_EQ(bar.getPeriod(), c.symbolSet ? "m5" : "") << c.line;
  }
  // A null line is accepted and gives an invalid bar.
  CTblPriceBar none("EUR/USD", "m5", nullptr);
  EXPECT_FALSE(none.isValid());

  // A non-numeric price does not make the line invalid. It reads as 0, as strtod gives for 'x',
  // while the other fields still read.
  CTblPriceBar notANumber("EUR/USD", "m5", "2024/03/06 10:00:00,x,2,3,4,5,6,7,8");
  EXPECT_TRUE(notANumber.isValid());
  EXPECT_EQ(notANumber.getAskOpen(), 0);
  EXPECT_EQ(notANumber.getBidClose(), 8);
}

TEST_F(TblPriceBarTest, JsonRoundTrip) {
  CTblPriceBar bar;
  fill(bar);
  // The quote in the instrument checks that toJsonText escapes it as \" and that parsing turns it
  // back into a plain quote.
  bar.setInstrument("EU\"R");
  std::string json = bar.toJsonText();
  // After Symbol, StartDate and Period, the price members come in alphabetical order. StartDate is
  // a UTC time text even though the zone is Tokyo.
  EXPECT_EQ(json,
            "{\"Symbol\":\"EU\\\"R\",\"StartDate\":\"2024/03/06 10:00:00\",\"Period\":\"m5\","
            "\"AskClose\":1.100400,\"AskHigh\":1.100200,\"AskLow\":1.100300,"
            "\"AskOpen\":1.100100,\"BidClose\":1.100800,\"BidHigh\":1.100600,"
            "\"BidLow\":1.100700,\"BidOpen\":1.100500}");
  picojson::object obj = parse(json);
  // picojson::object is a std::map, so parsing loses member order and the constructor reads
  // members by name. Status comes back as 1, the same as for a default bar.
  CTblPriceBar back(obj);
  EXPECT_EQ(back.getInstrument(), "EU\"R");
  EXPECT_EQ(back.getPeriod(), "m5");
  EXPECT_EQ(back.getStartDate(), kStart);
  EXPECT_EQ(back.getStatusKbn(), 1);
  expectPrices(back, bar);
}

TEST_F(TblPriceBarTest, SharedMemoryJsonRefusesWrongMembers) {
  CTblPriceBar bar;
  fill(bar);
  const std::string json = bar.toJsonText();

  picojson::object textPrice = parse(json);
  // A price given as a JSON string is refused with runtime_error rather than read as a number.
  textPrice["AskOpen"] = picojson::value("1.1");
  EXPECT_THROW(CTblPriceBar{textPrice}, std::runtime_error);

  picojson::object missing = parse(json);
  // A missing price member also throws.
  missing.erase("BidClose");
  EXPECT_THROW(CTblPriceBar{missing}, std::runtime_error);

  picojson::object numberSymbol = parse(json);
  // The symbol must be a JSON string; a number throws.
  numberSymbol["Symbol"] = picojson::value(1.0);
  EXPECT_THROW(CTblPriceBar{numberSymbol}, std::runtime_error);

  // A whole-number price arrives as an integer and still reads.
  picojson::object integral = parse(json);
  // An int64 value is a different picojson type from a double, yet the price reader still accepts
  // it, so 2 reads as 2.0.
  integral["AskOpen"] = picojson::value(static_cast<int64_t>(2));
  EXPECT_EQ(CTblPriceBar(integral).getAskOpen(), 2);
}

TEST_F(TblPriceBarTest, FromBrokerJsonThroughTheMemberNames) {
  // The element name matches the caption 'pricebar'. Each child maps a lower-case member name to
  // the key the broker's JSON uses.
  CTag names("pricebar");
  const char* map[][2] = {{"startdate", "time"}, {"askclose", "ac"}, {"askhigh", "ah"},
                          {"asklow", "al"},      {"askopen", "ao"},  {"bidclose", "bc"},
                          {"bidhigh", "bh"},     {"bidlow", "bl"}};  // no bidopen
  for (auto& entry : map) {
    CTag* child = new CTag(entry[0]);
    child->m_sValue = entry[1];
    child->m_pParent = &names;
    names.addChildTag(child);
  }
  // 'ah' is a string price, 'bl' is null, and 'bo' is present but no child names it.
  picojson::object obj = parse(
      "{\"time\":\"2024/03/06 10:00:00\",\"ac\":1.4,\"ah\":\"1.2\",\"al\":1.3,\"ao\":1.1,"
      "\"bc\":1.8,\"bh\":1.6,\"bl\":null,\"bo\":9.9}");
  // result starts at -1, so a value the constructor never wrote would show.
  int result = -1;
  CTblPriceBar bar(obj, &names, &result);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(bar.getStartDate(), kStart);
  EXPECT_EQ(bar.getAskClose(), 1.4);
  // The broker reader accepts the text '1.2' as a price, whereas the shared-memory reader above
  // throws on a text price.
  EXPECT_EQ(bar.getAskHigh(), 1.2);
  EXPECT_EQ(bar.getAskLow(), 1.3);
  EXPECT_EQ(bar.getAskOpen(), 1.1);
  EXPECT_EQ(bar.getBidClose(), 1.8);
  EXPECT_EQ(bar.getBidHigh(), 1.6);
  EXPECT_EQ(bar.getBidLow(), 0);   // null leaves the default
  EXPECT_EQ(bar.getBidOpen(), 0);  // the map names no member
  // No child maps instrument or period, so they stay empty.
  EXPECT_EQ(bar.getInstrument(), "");
  EXPECT_EQ(bar.getPeriod(), "");

  // Without the time member the start stays unset and the bar is invalid.
  picojson::object noTime = parse("{\"ac\":1.4}");
  CTblPriceBar invalid(noTime, &names, &result);
  EXPECT_FALSE(invalid.isValid());
}

TEST_F(TblPriceBarTest, FromPluginCandle) {
  TblCandle candle;
  // Zeroing the whole struct leaves a zero byte after any text shorter than its array.
  memset(&candle, 0, sizeof(candle));
  // Long texts of 39 and 23 characters check that the candle's Symbol and Period are copied whole
  // rather than cut.
  std::string symbol(39, 'S');
  std::string period(23, 'P');
  memcpy(candle.Symbol, symbol.data(), symbol.size());
  memcpy(candle.Period, period.data(), period.size());
  candle.StartDate = kStart;
  candle.AskClose = 1.4;
  candle.AskHigh = 1.2;
  candle.AskLow = 1.3;
  candle.AskOpen = 1.1;
  candle.BidClose = 1.8;
  candle.BidHigh = 1.6;
  candle.BidLow = 1.7;
  candle.BidOpen = 1.5;
  // Each price differs from the others, so a field copied into the wrong member would show.
  CTblPriceBar bar(candle);
  EXPECT_EQ(bar.getInstrument(), symbol);
  EXPECT_EQ(bar.getPeriod(), period);
  EXPECT_EQ(bar.getStartDate(), kStart);
  EXPECT_EQ(bar.getAskClose(), 1.4);
  EXPECT_EQ(bar.getAskHigh(), 1.2);
  EXPECT_EQ(bar.getAskLow(), 1.3);
  EXPECT_EQ(bar.getAskOpen(), 1.1);
  EXPECT_EQ(bar.getBidClose(), 1.8);
  EXPECT_EQ(bar.getBidHigh(), 1.6);
  EXPECT_EQ(bar.getBidLow(), 1.7);
  EXPECT_EQ(bar.getBidOpen(), 1.5);
  // A bar built from a candle has status 1, the same as a default one.
  EXPECT_EQ(bar.getStatusKbn(), 1);
}

TEST_F(TblPriceBarTest, FromDatabaseRow) {
  // Columns are looked up by name, so the row order need not match the table. ins_user_id is
  // present, but the login id stays empty afterwards.
  const std::vector<std::string> names = {"Symbol", "Period", "StartDate", "AskOpen",
                                          "AskHigh", "AskLow", "AskClose", "BidOpen",
                                          "BidHigh", "BidLow", "BidClose", "ins_user_id"};
  const std::vector<std::string> values = {"EUR/USD", "m5",     "2024/03/06 10:00:00",
                                           "1.1001",  "1.1002", "1.1003",
                                           "1.1004",  "1.1005", "1.1006",
                                           "1.1007",  "1.1008", "u"};
  CTblRow row(names, values);
  // Time and prices are read from text, and the time is read so that it comes back as kStart.
  CTblPriceBar bar(row);
  CTblPriceBar want;
  fill(want);
  EXPECT_EQ(bar.getInstrument(), "EUR/USD");
  EXPECT_EQ(bar.getPeriod(), "m5");
  EXPECT_EQ(bar.getStartDate(), kStart);
  expectPrices(bar, want);
  EXPECT_EQ(bar.getLoginId(), "");

  // Only two columns are given, so the others read as empty text and leave period empty and the
  // bar invalid. 'abc' reads as 0 through the row's number rule.
  const std::vector<std::string> fewNames = {"Symbol", "AskOpen"};
  const std::vector<std::string> fewValues = {"EUR/USD", "abc"};
  CTblRow few(fewNames, fewValues);
  CTblPriceBar partial(few);
  EXPECT_FALSE(partial.isValid());
  EXPECT_EQ(partial.getPeriod(), "");
  EXPECT_EQ(partial.getAskOpen(), 0);
}

TEST_F(TblPriceBarTest, CopyResetsStatusAndLeavesUserId) {
  CTblPriceBar bar;
  fill(bar);
  bar.setStatusKbn(3);
  bar.setLoginId("me");
  // The copy takes the key and prices but resets status to 1 and leaves the login id empty.
  CTblPriceBar copy(bar);
  EXPECT_EQ(copy.getStatusKbn(), 1);
  EXPECT_EQ(copy.getLoginId(), "");
  EXPECT_EQ(copy.getInstrument(), "EUR/USD");
  EXPECT_EQ(copy.getPeriod(), "m5");
  EXPECT_EQ(copy.getStartDate(), kStart);
  expectPrices(copy, bar);

  // init() clears the start and prices, which makes the bar invalid, but keeps the instrument.
  copy.init();
  EXPECT_FALSE(copy.isValid());
  EXPECT_EQ(copy.getAskOpen(), 0);
  EXPECT_EQ(copy.getBidClose(), 0);
  EXPECT_EQ(copy.getInstrument(), "EUR/USD");
}

TEST_F(TblPriceBarTest, SqlStatements) {
  CTblPriceBar bar;
  fill(bar);
  // Quotes in the key and in the user id check that each ' is written as \' inside the SQL
  // literals.
  bar.setInstrument("EUR'USD");
  bar.setLoginId("a'b");
  // Rows are keyed by symbol, period and start. The start is written as UTC text, 10:00, even
  // though the zone is Tokyo.
  const std::string where =
      " WHERE `Symbol`='EUR\\'USD' AND `Period`='m5' AND `StartDate`='2024/03/06 10:00:00'";
  EXPECT_EQ(bar.getSelSql(), "SELECT * FROM `PriceBar`" + where);
  EXPECT_EQ(bar.getDelSql(), "DELETE FROM `PriceBar`" + where);

  // The insert lists values by position: the key, the eight prices, then the user id before the
  // first time stamp.
  const std::string insHead =
      "INSERT INTO `PriceBar` VALUES ('EUR\\'USD','m5','2024/03/06 10:00:00',1.100100,"
      "1.100200,1.100300,1.100400,1.100500,1.100600,1.100700,1.100800,'a\\'b','";
  std::string ins = bar.getInsSql();
  ASSERT_EQ(ins.rfind(insHead, 0), 0u) << ins;
  // Then the local time twice, with the user id between: 'now','a\'b','now')
  std::string stamp = ins.substr(insHead.size(), 19);
  EXPECT_EQ(ins.substr(insHead.size()), stamp + "','a\\'b','" + stamp + "')");

  const std::string updHead =
      "UPDATE `PriceBar` SET `AskOpen`=1.100100,`AskHigh`=1.100200,`AskLow`=1.100300,"
      "`AskClose`=1.100400,`BidOpen`=1.100500,`BidHigh`=1.100600,`BidLow`=1.100700,"
      "`BidClose`=1.100800,`upd_user_id`='a\\'b',`upd_datetime`='";
  std::string upd = bar.getUpdSql();
  ASSERT_EQ(upd.rfind(updHead, 0), 0u) << upd;
  // After skipping the 19-character stamp, the update ends with the same key that select and
  // delete use.
  EXPECT_EQ(upd.substr(updHead.size() + 19), "'" + where);
}
