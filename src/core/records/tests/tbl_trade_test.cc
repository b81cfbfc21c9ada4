// Trade record: defaults, copies, the plain record and its Reserve times, and valuation.
#include "core/records/tbl_trade.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>

#include "core/records/plain_tbl_price.h"
#include "core/records/tbl_offer.h"
#include "core/records/tests/record_log_capture.h"
#include "core/records/tests/test_support.h"

namespace {

// A trade with a distinct value in every field.
void fillAll(CTblTrade& t) {
  t.setTradeID("T1");
  t.setAccountID("A1");
  t.setOfferID("O1");
  t.setInstrument("EUR/USD");
  t.setAmount(1000);
  t.setBS("B");
  t.setOpen(1.1);
  t.setClose(1.2);
  t.setStop(1.05);
  t.setUntTrlMove(0.001);
  t.setLimit(1.3);
  t.setHigh(1.25);
  t.setLow(1.08);
  t.setPL(1000);
  t.setGrossPL(123.5);
  t.setCom(1.5);
  t.setInt(-0.25);
  t.setOpenTime(1000000);
  t.setCloseTime(2000000);
  t.setKind("k");
  t.setQuoteID("q");
  t.setOpenOrderID("oo");
  t.setOpenOrderReqID("oor");
  t.setCloseOrderID("co");
  t.setCloseOrderReqID("cor");
  t.setStopOrderID("so");
  t.setStopOrderReqID("sor");
  t.setLimitOrderID("lo");
  t.setLimitOrderReqID("lor");
  t.setStatusKbn(2);
  t.setLoginId("u1");
  t.setReserve("free");
  t.setMaxSumPL(7.5);
  t.setMaxSumPLCount(3);
  t.setMaxSumPLTime(1500000);
  t.setCurSumPL(2.5);
  t.setCurSumPLCount(2);
  t.setLowTime(1100000);
  t.setHighTime(1200000);
}

// Every field but LoginId equal.
void expectSameButLogin(const CTblTrade& a, const CTblTrade& b) {
  // Compared field by field through the getters. LoginId is left out because the copy constructor
  // clears it, as CopyKeepsEverythingButLoginIdAndStartsAFreshCount asserts.
  EXPECT_EQ(a.getTradeID(), b.getTradeID());
  EXPECT_EQ(a.getAccountID(), b.getAccountID());
  EXPECT_EQ(a.getOfferID(), b.getOfferID());
  EXPECT_EQ(a.getInstrument(), b.getInstrument());
  EXPECT_EQ(a.getAmount(), b.getAmount());
  EXPECT_EQ(a.getBS(), b.getBS());
  EXPECT_EQ(a.getOpen(), b.getOpen());
  EXPECT_EQ(a.getClose(), b.getClose());
  EXPECT_EQ(a.getStop(), b.getStop());
  EXPECT_EQ(a.getUntTrlMove(), b.getUntTrlMove());
  EXPECT_EQ(a.getLimit(), b.getLimit());
  EXPECT_EQ(a.getHigh(), b.getHigh());
  EXPECT_EQ(a.getLow(), b.getLow());
  EXPECT_EQ(a.getPL(), b.getPL());
  EXPECT_EQ(a.getGrossPL(), b.getGrossPL());
  EXPECT_EQ(a.getCom(), b.getCom());
  EXPECT_EQ(a.getInt(), b.getInt());
  EXPECT_EQ(a.getOpenTime(), b.getOpenTime());
  EXPECT_EQ(a.getCloseTime(), b.getCloseTime());
  EXPECT_EQ(a.getKind(), b.getKind());
  EXPECT_EQ(a.getQuoteID(), b.getQuoteID());
  EXPECT_EQ(a.getOpenOrderID(), b.getOpenOrderID());
  EXPECT_EQ(a.getOpenOrderReqID(), b.getOpenOrderReqID());
  EXPECT_EQ(a.getCloseOrderID(), b.getCloseOrderID());
  EXPECT_EQ(a.getCloseOrderReqID(), b.getCloseOrderReqID());
  EXPECT_EQ(a.getStopOrderID(), b.getStopOrderID());
  EXPECT_EQ(a.getStopOrderReqID(), b.getStopOrderReqID());
  EXPECT_EQ(a.getLimitOrderID(), b.getLimitOrderID());
  EXPECT_EQ(a.getLimitOrderReqID(), b.getLimitOrderReqID());
  EXPECT_EQ(a.getStatusKbn(), b.getStatusKbn());
  EXPECT_EQ(a.getReserve(), b.getReserve());
  EXPECT_EQ(a.getMaxSumPL(), b.getMaxSumPL());
  EXPECT_EQ(a.getMaxSumPLCount(), b.getMaxSumPLCount());
  EXPECT_EQ(a.getMaxSumPLTime(), b.getMaxSumPLTime());
  EXPECT_EQ(a.getCurSumPL(), b.getCurSumPL());
  EXPECT_EQ(a.getCurSumPLCount(), b.getCurSumPLCount());
  EXPECT_EQ(a.getLowTime(), b.getLowTime());
  EXPECT_EQ(a.getHighTime(), b.getHighTime());
}

TEST(TblTrade, DefaultTradeIsOpenWithUnsetProfit) {
  CTblTrade t;
  // DBL_MAX marks a profit that has not been computed yet. getValidPL and getValidGrossPL turn
  // that marker into 0, so callers never add it up as money.
  EXPECT_EQ(DBL_MAX, t.getPL());
  EXPECT_EQ(DBL_MAX, t.getGrossPL());
  EXPECT_EQ(0, t.getValidPL());
  EXPECT_EQ(0, t.getValidGrossPL());
  // A new trade starts with StatusKbn 1 and Pos -1. InitResetsNumbersAndKeepsTexts and
  // PlainRecordRoundTripKeepsItsFieldsOnly expect the same StatusKbn after init() and after a
  // plain-record round trip.
  EXPECT_EQ(1, t.getStatusKbn());
  EXPECT_EQ(-1, t.getPos());
  EXPECT_EQ(0, t.getTime());
  EXPECT_EQ("Trade", t.getTblName());
  EXPECT_EQ(0, t.getAmount());
  EXPECT_EQ(0, t.getLowTime());
  EXPECT_EQ("", t.getTradeID());
  EXPECT_STREQ("trade", CTblTrade::getCaption());
}

TEST(TblTrade, TimeAndTableNameFollowTheCloseTime) {
  struct Case {
    time_t open, close, time;
    const char* name;
  } cases[] = {{100, 0, 100, "Trade"}, {100, 200, 200, "Closed Trade"}, {0, 0, 0, "Trade"}};
  // getTime and getTblName follow CloseTime while it is nonzero and fall back to OpenTime
  // otherwise. With both times 0, the trade is an open "Trade" at time 0.
  for (const Case& c : cases) {
    CTblTrade t;
    t.setOpenTime(c.open);
    t.setCloseTime(c.close);
    EXPECT_EQ(c.time, t.getTime()) << c.open << "/" << c.close;
    EXPECT_EQ(c.name, t.getTblName()) << c.open << "/" << c.close;
  }
}

TEST(TblTrade, CopyKeepsEverythingButLoginIdAndStartsAFreshCount) {
  CTblTrade* src = new CTblTrade();
  fillAll(*src);
  src->setPos(5);
  // addRef lifts src's count to 2, so its two releases return 1 and then 0. The copy starts a
  // count of its own, and one release brings it to 0, which shows the count is not copied.
  src->addRef();
  CTblTrade* copy = new CTblTrade(*src);
  EXPECT_EQ("", copy->getLoginId());
  // Pos 5 is not carried over: the copy is back at the default -1.
  EXPECT_EQ(-1, copy->getPos());
  expectSameButLogin(*src, *copy);
  EXPECT_EQ(0, copy->release());
  EXPECT_EQ(1, src->release());
  EXPECT_EQ(0, src->release());
}

TEST(TblTrade, SideTests) {
  struct Case {
    const char* bs;
    bool buy;
    const char* text;
  } cases[] = {{"B", true, "Buy"}, {"S", false, "Sell"}, {"b", false, ""},
               {"BUY", false, ""}, {"", false, ""},      {nullptr, false, ""}};
  // Only the exact upper-case codes "B" and "S" are recognised. Lower case, a whole word, empty
  // text and null all give not-buy and an empty text, and setBS must accept null.
  for (const Case& c : cases) {
    CTblTrade t;
    t.setBS(c.bs);
    EXPECT_EQ(c.buy, t.isBuy()) << (c.bs ? c.bs : "null");
    EXPECT_EQ(c.text, t.getBSText()) << (c.bs ? c.bs : "null");
  }
}

TEST(TblTrade, InitResetsNumbersAndKeepsTexts) {
  CTblTrade t;
  fillAll(t);
  // init() zeroes the numbers, puts PL and GrossPL back to the DBL_MAX marker and StatusKbn back
  // to 1. It leaves the texts, including LoginId and Reserve, as they were.
  t.init();
  EXPECT_EQ("T1", t.getTradeID());
  EXPECT_EQ("u1", t.getLoginId());
  EXPECT_EQ("free", t.getReserve());
  EXPECT_EQ(0, t.getAmount());
  EXPECT_EQ(0, t.getHigh());
  EXPECT_EQ(DBL_MAX, t.getPL());
  EXPECT_EQ(DBL_MAX, t.getGrossPL());
  EXPECT_EQ(0, t.getCloseTime());
  EXPECT_EQ(0, t.getMaxSumPLCount());
  EXPECT_EQ(0, t.getHighTime());
  EXPECT_EQ(1, t.getStatusKbn());
}

TEST(TblTrade, ReserveCarriesLowAndHighTimes) {
  // Pinning the local zone makes str2Time with LOCAL give the same seconds on every machine, and
  // it fixes how getReserveEx prints them.
  ScopedTz tz("Asia/Tokyo");
  long low = CDate::str2Time("2024/01/02 03:04:05", CDate::LOCAL);
  long high = CDate::str2Time("2024/01/02 06:07:08", CDate::LOCAL);
  // If parsing failed here, low would not be above 0, and the cases expecting 0 could pass without
  // testing anything.
  ASSERT_GT(low, 0);
  struct Case {
    const char* reserve;
    long low, high;
  } cases[] = {
      {"2024/01/02 03:04:05,2024/01/02 06:07:08", low, high},
      {"x", 0, 0},
      {"a,b,c", 0, 0},
      {"a,b", -1, -1},
      {"", 0, 0},
      {",", -1, -1},
  };
  for (const Case& c : cases) {
    TblTrade rec;
    // Zeroing the whole plain record leaves every field the test does not set at 0, and the strcpy
    // below copies Reserve's terminating NUL along with its text.
    std::memset(&rec, 0, sizeof(rec));
    std::strcpy(rec.Reserve, c.reserve);
    // Building from the plain record splits Reserve at the comma. Exactly two parts that both
    // parse give LowTime and HighTime. Two parts that do not parse, as in "a,b" or ",", give -1
    // each. One part, three parts or empty text leave both times at 0.
    CTblTrade t(rec);
    EXPECT_EQ(c.low, t.getLowTime()) << c.reserve;
    EXPECT_EQ(c.high, t.getHighTime()) << c.reserve;
    // Reserve itself is kept word for word, whatever the parse gives.
    EXPECT_EQ(c.reserve, t.getReserve());
  }

  // An explicit text wins over Reserve; a text that does not split in two changes nothing.
  CTblTrade t;
  t.setReserve("a,b");
  // The explicit text is parsed in place of Reserve "a,b", so the times become valid even though
  // Reserve would give -1.
  t.parseReserve("2024/01/02 03:04:05,2024/01/02 06:07:08");
  EXPECT_EQ(low, t.getLowTime());
  EXPECT_EQ(high, t.getHighTime());
  t.parseReserve("one");
  EXPECT_EQ(low, t.getLowTime());
  // With null, the trade falls back to its own Reserve "a,b", which splits in two but does not
  // parse, so LowTime becomes -1.
  t.parseReserve(nullptr);
  EXPECT_EQ(-1, t.getLowTime());
}

TEST(TblTrade, ReserveExWritesTheTimesOnlyWhenReserveIsEmpty) {
  ScopedTz tz("Asia/Tokyo");
  CTblTrade t;
  // With Reserve empty and both times 0, getReserveEx prints the epoch twice as seen in the pinned
  // zone, nine hours ahead of UTC.
  EXPECT_EQ("1970/01/01 09:00:00,1970/01/01 09:00:00", t.getReserveEx());
  t.setLowTime(CDate::str2Time("2024/01/02 03:04:05", CDate::LOCAL));
  t.setHighTime(CDate::str2Time("2024/01/02 06:07:08", CDate::LOCAL));
  EXPECT_EQ("2024/01/02 03:04:05,2024/01/02 06:07:08", t.getReserveEx());
  // Once Reserve holds any text, getReserveEx returns that text and no longer prints the times.
  t.setReserve("kept as it is");
  EXPECT_EQ("kept as it is", t.getReserveEx());
}

TEST(TblTrade, PlainRecordRoundTripKeepsItsFieldsOnly) {
  ScopedTz tz("Asia/Tokyo");
  CTblTrade src;
  fillAll(src);
  // Reserve is given the two-time form so that LowTime can come back through the plain record,
  // which has no field of its own for it.
  src.setReserve("2024/01/02 03:04:05,2024/01/02 06:07:08");
  // toTrade hands back a heap record, and the unique_ptr here takes ownership of it. TradeID,
  // Symbol, Commission, Interest and CloseTime are spot-checked by name.
  std::unique_ptr<TblTrade> rec(src.toTrade());
  EXPECT_STREQ("T1", rec->TradeID);
  EXPECT_STREQ("EUR/USD", rec->Symbol);
  EXPECT_EQ(1.5, rec->Commission);
  EXPECT_EQ(-0.25, rec->Interest);
  EXPECT_EQ(2000000, rec->CloseTime);

  // Rebuilding from the plain record restores what it has room for. Everything else comes back at
  // the same defaults a new trade has.
  CTblTrade back(*rec);
  EXPECT_EQ(src.getTradeID(), back.getTradeID());
  EXPECT_EQ(src.getAccountID(), back.getAccountID());
  EXPECT_EQ(src.getOfferID(), back.getOfferID());
  EXPECT_EQ(src.getInstrument(), back.getInstrument());
  EXPECT_EQ(src.getAmount(), back.getAmount());
  EXPECT_EQ(src.getBS(), back.getBS());
  EXPECT_EQ(src.getOpen(), back.getOpen());
  EXPECT_EQ(src.getClose(), back.getClose());
  EXPECT_EQ(src.getStop(), back.getStop());
  EXPECT_EQ(src.getLimit(), back.getLimit());
  EXPECT_EQ(src.getHigh(), back.getHigh());
  EXPECT_EQ(src.getLow(), back.getLow());
  EXPECT_EQ(src.getPL(), back.getPL());
  EXPECT_EQ(src.getGrossPL(), back.getGrossPL());
  EXPECT_EQ(src.getCom(), back.getCom());
  EXPECT_EQ(src.getInt(), back.getInt());
  EXPECT_EQ(src.getOpenTime(), back.getOpenTime());
  EXPECT_EQ(src.getCloseTime(), back.getCloseTime());
  EXPECT_EQ(src.getOpenOrderID(), back.getOpenOrderID());
  EXPECT_EQ(src.getCloseOrderID(), back.getCloseOrderID());
  EXPECT_EQ(src.getStopOrderID(), back.getStopOrderID());
  EXPECT_EQ(src.getLimitOrderID(), back.getLimitOrderID());
  EXPECT_EQ(src.getReserve(), back.getReserve());
  // The times travel inside Reserve.
  EXPECT_EQ(CDate::str2Time("2024/01/02 03:04:05", CDate::LOCAL), back.getLowTime());
  // What the plain record has no place for comes back at its default.
  EXPECT_EQ(0, back.getUntTrlMove());
  EXPECT_EQ("", back.getKind());
  EXPECT_EQ("", back.getQuoteID());
  EXPECT_EQ("", back.getOpenOrderReqID());
  EXPECT_EQ("", back.getLimitOrderReqID());
  EXPECT_EQ(0, back.getMaxSumPL());
  EXPECT_EQ(0, back.getCurSumPLCount());
  EXPECT_EQ("", back.getLoginId());
  EXPECT_EQ(1, back.getStatusKbn());
}

TEST(TblTrade, PlainRecordIsZeroFilledAndCutsLongTexts) {
  CTblTrade t;
  // A 50-character TradeID comes out as 39 characters, which leaves room for the NUL inside the
  // fixed buffer. Reserve is cut the same way, from 200 to 119.
  t.setTradeID(std::string(50, 'x').c_str());
  t.setOfferID("id");
  t.setBS("B");
  t.setReserve(std::string(200, 'r').c_str());
  std::unique_ptr<TblTrade> rec(t.toTrade());
  // The DBL_MAX "unset" marker passes into the plain record unchanged rather than being turned
  // into 0.
  EXPECT_EQ(DBL_MAX, rec->PL);
  EXPECT_EQ(DBL_MAX, rec->GrossPL);
  EXPECT_EQ(std::string(39, 'x'), std::string(rec->TradeID));
  EXPECT_EQ(std::string(119, 'r'), std::string(rec->Reserve));

  const unsigned char* bytes = reinterpret_cast<const unsigned char*>(rec.get());
  // The four bytes from offset 140 belong to no text field and must still be zero, so the record
  // has to be zeroed as a whole, not just field by field.
  for (size_t i = 140; i < 144; ++i) EXPECT_EQ(0, bytes[i]) << "padding byte " << i;
  // Behind each text's NUL nothing but zeros.
  struct Field {
    size_t offset, size;
  } fields[] = {{0, 40},   {40, 40},  {80, 20},  {100, 40}, {152, 16}, {264, 40},
                {304, 40}, {344, 40}, {384, 40}, {424, 120}};
  for (const Field& f : fields) {
    // strnlen is bounded by the buffer size, so a field without a NUL fails the ASSERT instead of
    // being read past its end.
    size_t len = strnlen(reinterpret_cast<const char*>(bytes + f.offset), f.size);
    ASSERT_LT(len, f.size) << "field at " << f.offset << " lacks its NUL";
    // Every byte after the NUL, up to the end of the buffer, must be zero.
    for (size_t i = f.offset + len; i < f.offset + f.size; ++i) {
      EXPECT_EQ(0, bytes[i]) << "byte " << i;
    }
  }
}

// --- Valuation ---

// An offer for the valuation cases.
std::unique_ptr<CTblOffer> offer(const char* symbol, double bid, double ask, double pointSize,
                                 double pipCost) {
  // Built from the plain record, which is how an offer with a point size of 0 reaches a trade.
  TblPrice rec;
  // Zeroing first keeps every price field that is not assigned below at 0 and leaves the copied
  // texts NUL-terminated.
  std::memset(&rec, 0, sizeof(rec));
  std::strcpy(rec.OfferID, "OF1");
  std::strcpy(rec.Symbol, symbol);
  rec.Bid = bid;
  rec.Ask = ask;
  rec.PipCost = pipCost;
  rec.PointSize = pointSize;
  std::unique_ptr<CTblOffer> o(new CTblOffer(rec));
  // Confirms that a zero point size really survives into the offer, so the "counts as 1" cases run
  // with a true zero.
  if (pointSize == 0) {
    EXPECT_EQ(0, o->getPointSize());
  }
  return o;
}

TEST(TblTradeValuation, UpdOnOfferCases) {
  struct Case {
    const char* name;
    const char* bs;
    double open, close;
    double bid, ask, pointSize;
    bool setOpen, gross, rate2;  // rate2: a rate offer that makes the factor 2.0
    double wantOpen, wantClose, wantPL, wantGross;
    int changed;
  } cases[] = {
      {"buy", "B", 1.1, 0, 1.1010, 1.1012, 0.0001, false, false, false, 1.1, 1.1010, 10, 10, 1},
      {"buy unchanged close", "B", 1.1, 1.1010, 1.1010, 1.1012, 0.0001, false, false, false, 1.1,
       1.1010, 10, 10, 0},
      {"sell", "S", 1.1020, 0, 1.1010, 1.1012, 0.0001, false, false, false, 1.1020, 1.1012, 8, 8,
       1},
      {"sell opening pays the spread", "S", 0, 0, 1.1010, 1.1012, 0.0001, true, false, false,
       1.1010, 1.1012, -2, -2, 1},
      {"buy opening pays the spread", "B", 0, 0, 1.1010, 1.1012, 0.0001, true, false, false,
       1.1012, 1.1010, -2, -2, 1},
      {"no side", "", 1.1, 1.05, 1.1010, 1.1012, 0.0001, false, false, false, 1.1, 1.05, 0, 0, 0},
      {"point size 0 counts as 1", "B", 1.0, 0, 1.5, 1.6, 0, false, false, false, 1.0, 1.5, 0.5,
       0.5, 1},
      {"negative point size counts as 1", "S", 2.0, 0, 1.4, 1.5, -0.01, false, false, false, 2.0,
       1.5, 0.5, 0.5, 1},
      {"gross without rate offer", "B", 1.1, 0, 1.1010, 1.1012, 0.0001, false, true, false, 1.1,
       1.1010, 10, 10, 1},
      {"gross with rate 2", "B", 1.1, 0, 1.1010, 1.1012, 0.0001, false, true, true, 1.1, 1.1010,
       10, 10 * 1000 * 0.1 * 2, 1},
  };
  // The rate offer has bid and ask both 2.0, so it scales gross profit by 2.
  std::unique_ptr<CTblOffer> rate = offer("USD/JPY", 2.0, 2.0, 0.01, 1);
  for (const Case& c : cases) {
    CTblTrade t;
    t.setBS(c.bs);
    t.setOpen(c.open);
    t.setClose(c.close);
    t.setAmount(1000);
    std::unique_ptr<CTblOffer> o = offer("EUR/USD", c.bid, c.ask, c.pointSize, 0.1);
    // updOnOffer(offer, rate offer or null, gross, setOpen) returns 1 when the close moved and 0
    // when it stayed the same.
    int changed = t.updOnOffer(o.get(), c.rate2 ? rate.get() : nullptr, c.gross, c.setOpen);
    EXPECT_EQ(c.changed, changed) << c.name;
    EXPECT_DOUBLE_EQ(c.wantOpen, t.getOpen()) << c.name;
    EXPECT_DOUBLE_EQ(c.wantClose, t.getClose()) << c.name;
    // PL is the price move in points. A buy opened at 1.1 closes at the bid: (1.1010 - 1.1) /
    // 0.0001 = 10. A sell closes at the ask: (1.1020 - 1.1012) / 0.0001 = 8. With setOpen, a buy
    // opens at the ask 1.1012 and closes at the bid 1.1010, giving -2. A zero or negative point
    // size divides by 1, so (1.5 - 1.0) / 1 = 0.5.
    EXPECT_NEAR(c.wantPL, t.getPL(), 1e-6) << c.name;
    // Without a rate offer, gross equals PL even when gross is asked for. With the rate offer, it
    // is PL × amount × pip cost × 2 = 10 × 1000 × 0.1 × 2 = 2000. With no side, PL and gross stay
    // at their DBL_MAX marker.
    EXPECT_NEAR(c.wantGross, t.getGrossPL(), 1e-6) << c.name;
    // Starting from a new trade, one update leaves high and low both equal to the new close.
    EXPECT_EQ(t.getClose(), t.getHigh()) << c.name;
    EXPECT_EQ(t.getClose(), t.getLow()) << c.name;
  }
}

TEST(TblTradeValuation, UpdOnOfferRepeatedIsUnchanged) {
  CTblTrade t;
  t.setBS("B");
  t.setOpen(1.1);
  std::unique_ptr<CTblOffer> o = offer("EUR/USD", 1.1010, 1.1012, 0.0001, 1);
  EXPECT_EQ(1, t.updOnOffer(o.get(), nullptr, false, false));
  // The same offer again gives the same close, so nothing counts as changed.
  EXPECT_EQ(0, t.updOnOffer(o.get(), nullptr, false, false));
  // A NaN close compares unequal to everything, so it counts as a change.
  t.setClose(std::numeric_limits<double>::quiet_NaN());
  EXPECT_EQ(1, t.updOnOffer(o.get(), nullptr, false, false));
}

TEST(TblTradeValuation, ProfitThatWouldNotBeFiniteKeepsItsFigureAndIsLogged) {
  RecordLogCapture log;
  double nan = std::numeric_limits<double>::quiet_NaN();
  // A NaN bid and ask make every figure computed from them non-finite.
  std::unique_ptr<CTblOffer> bad = offer("EUR/USD", nan, nan, 0.0001, 1);

  // A trade with figures keeps them.
  CTblTrade known;
  known.setTradeID("K1");
  known.setBS("B");
  known.setOpen(1.1);
  known.setPL(5);
  known.setGrossPL(5);
  // PL would be NaN, so the trade keeps its figures of 5 and logs a line naming trade K1.
  known.updOnOffer(bad.get(), nullptr, false, false);
  EXPECT_EQ(5, known.getPL());
  EXPECT_EQ(5, known.getGrossPL());

  // A new trade gets 0, never NaN and never the unset marker turned into money.
  CTblTrade fresh;
  fresh.setTradeID("F1");
  fresh.setBS("S");
  fresh.setOpen(1.1);
  // A trade whose PL is still the DBL_MAX marker falls back to 0 instead of keeping the marker.
  fresh.updOnOffer(bad.get(), nullptr, false, false);
  EXPECT_EQ(0, fresh.getPL());
  EXPECT_EQ(0, fresh.getGrossPL());

  // Money that overflows keeps the previous money figure.
  std::unique_ptr<CTblOffer> good = offer("EUR/USD", 1.2, 1.2, 0.0001, 1e300);
  std::unique_ptr<CTblOffer> rate = offer("USD/JPY", 2.0, 2.0, 0.01, 1);
  CTblTrade big;
  big.setTradeID("G1");
  big.setBS("B");
  big.setOpen(1.1);
  big.setAmount(1e300);
  big.setGrossPL(42);
  // PL stays finite at (1.2 - 1.1) / 0.0001 = 1000. Gross would be 1000 × 1e300 × 1e300 × 2, which
  // overflows to infinity, so the earlier 42 is kept.
  big.updOnOffer(good.get(), rate.get(), true, false);
  EXPECT_NEAR(1000, big.getPL(), 1e-6);
  EXPECT_EQ(42, big.getGrossPL());

  // updPL and updOnOffer2Open guard the same way.
  CTblTrade viaUpdPL;
  viaUpdPL.setBS("B");
  viaUpdPL.setOpen(1.0);
  viaUpdPL.setClose(nan);
  viaUpdPL.setPL(3);
  // A NaN close makes the point difference NaN, so updPL keeps the earlier 3.
  viaUpdPL.updPL(0.0001);
  EXPECT_EQ(3, viaUpdPL.getPL());
  CTblTrade viaOpen;
  viaOpen.setBS("B");
  viaOpen.setOpen(nan);
  // A NaN open price gives a non-finite PL. This trade's figures are still the unset marker, so
  // both become 0.
  viaOpen.updOnOffer2Open(good.get(), nullptr);
  EXPECT_EQ(0, viaOpen.getPL());
  EXPECT_EQ(0, viaOpen.getGrossPL());

  // Each guard writes a warning that names the trade and the figure it refused. Trades with an
  // empty TradeID are not checked for here.
  std::string text = log.text();
  EXPECT_NE(std::string::npos, text.find("Trade K1: PL would be")) << text;
  EXPECT_NE(std::string::npos, text.find("Trade F1: PL would be")) << text;
  EXPECT_NE(std::string::npos, text.find("Trade G1: GrossPL would be")) << text;
  EXPECT_NE(std::string::npos, text.find("[WARN]")) << text;
}

TEST(TblTradeValuation, UpdOnOffer2OpenFillsOnlyWhatIsUnset) {
  struct Case {
    const char* name;
    const char* bs;
    double close, pl, gross, high, low;
    double pointSize;
    bool rate2;
    double wantClose, wantPL, wantGross, wantHigh, wantLow;
  } cases[] = {
      {"buy with close and PL", "B", 1.2, 5, DBL_MAX, 0, 0, 0.0001, false, 1.2, 5, 5, 1.2, 1.2},
      {"buy without close", "B", 0, DBL_MAX, DBL_MAX, 0, 0, 0.0001, false, 1.1010, 10, 10, 1.1010,
       1.1010},
      {"sell without close", "S", 0, DBL_MAX, DBL_MAX, 0, 0, 0.0001, false, 1.1012, -12, -12,
       1.1012, 1.1012},
      {"high kept, low filled", "B", 1.2, 5, 7, 1.3, 0, 0.0001, false, 1.2, 5, 7, 1.3, 1.2},
      {"point size 0 counts as 1", "B", 1.6, DBL_MAX, DBL_MAX, 0, 0, 0, false, 1.6, 0.5, 0.5, 1.6,
       1.6},
      {"gross at rate 2", "B", 1.2, 5, DBL_MAX, 0, 0, 0.0001, true, 1.2, 5, 5 * 10 * 0.5 * 2, 1.2,
       1.2},
      {"no side leaves money unset", "", 1.2, DBL_MAX, DBL_MAX, 0, 0, 0.0001, true, 1.2, DBL_MAX,
       DBL_MAX, 1.2, 1.2},
  };
  std::unique_ptr<CTblOffer> rate = offer("USD/JPY", 2.0, 2.0, 0.01, 1);
  for (const Case& c : cases) {
    CTblTrade t;
    t.setBS(c.bs);
    // Every case opens a size-10 trade at 1.1, against an offer quoting 1.1010 / 1.1012 with pip
    // cost 0.5.
    t.setOpen(1.1);
    t.setAmount(10);
    t.setClose(c.close);
    t.setPL(c.pl);
    t.setGrossPL(c.gross);
    t.setHigh(c.high);
    t.setLow(c.low);
    std::unique_ptr<CTblOffer> o = offer("EUR/USD", 1.1010, 1.1012, c.pointSize, 0.5);
    // Only unset values are filled. Close is filled when it is 0: the bid for a buy, or the ask
    // for a sell, giving (1.1 - 1.1012) / 0.0001 = -12. PL is filled when it is DBL_MAX. Gross
    // becomes PL × 10 × 0.5 × 2 = 50 at rate 2, or PL itself without a rate. High and low are
    // filled only when 0. With no side, the money stays unset.
    t.updOnOffer2Open(o.get(), c.rate2 ? rate.get() : nullptr);
    EXPECT_DOUBLE_EQ(c.wantClose, t.getClose()) << c.name;
    EXPECT_NEAR(c.wantPL, t.getPL(), 1e-6) << c.name;
    EXPECT_NEAR(c.wantGross, t.getGrossPL(), 1e-6) << c.name;
    EXPECT_DOUBLE_EQ(c.wantHigh, t.getHigh()) << c.name;
    EXPECT_DOUBLE_EQ(c.wantLow, t.getLow()) << c.name;
    // The offer ID is always taken from the offer.
    EXPECT_EQ("OF1", t.getOfferID()) << c.name;
  }
}

TEST(TblTradeValuation, UpdOnOpen2ClosedTakesOverFromTheOpenRecord) {
  CTblTrade open;
  fillAll(open);
  // Pos 3 must be carried over to the closed record.
  open.setPos(3);
  struct Case {
    double pl, gross, openPrice;
    time_t openTime;
    double wantPL, wantGross, wantOpen;
    time_t wantOpenTime;
    const char* openOrderId;
    const char* wantOpenOrderId;
  } cases[] = {
      {7, 8, 1.15, 99, 7, 8, 1.15, 99, "own-order", "own-order"},
      {DBL_MAX, DBL_MAX, 0, 0, 1000, 123.5, 1.1, 1000000, "", "oo"},
  };
  for (const Case& c : cases) {
    CTblTrade closed;
    closed.setPL(c.pl);
    closed.setGrossPL(c.gross);
    closed.setOpen(c.openPrice);
    closed.setOpenTime(c.openTime);
    closed.setClose(1.19);
    closed.setCloseTime(3000000);
    closed.setCloseOrderID("close-id");
    closed.setUntTrlMove(0.5);
    closed.setOpenOrderID(c.openOrderId);
    // The open record is only read here.
    closed.updOnOpen2Closed(&open);
    EXPECT_EQ(c.wantOpenOrderId, closed.getOpenOrderID());
    EXPECT_EQ(3, closed.getPos());
    EXPECT_EQ(c.wantPL, closed.getPL());
    EXPECT_EQ(c.wantGross, closed.getGrossPL());
    EXPECT_EQ(c.wantOpen, closed.getOpen());
    EXPECT_EQ(c.wantOpenTime, closed.getOpenTime());
    // Always from the open record.
    EXPECT_EQ(open.getStop(), closed.getStop());
    EXPECT_EQ(open.getLimit(), closed.getLimit());
    EXPECT_EQ(open.getHigh(), closed.getHigh());
    EXPECT_EQ(open.getLow(), closed.getLow());
    EXPECT_EQ(open.getMaxSumPL(), closed.getMaxSumPL());
    EXPECT_EQ(open.getMaxSumPLCount(), closed.getMaxSumPLCount());
    EXPECT_EQ(open.getMaxSumPLTime(), closed.getMaxSumPLTime());
    EXPECT_EQ(open.getCurSumPL(), closed.getCurSumPL());
    EXPECT_EQ(open.getCurSumPLCount(), closed.getCurSumPLCount());
    // The closed record's own.
    EXPECT_EQ(1.19, closed.getClose());
    EXPECT_EQ(3000000, closed.getCloseTime());
    EXPECT_EQ("close-id", closed.getCloseOrderID());
    EXPECT_EQ(0.5, closed.getUntTrlMove());
    // The TradeID is not taken over: it stays empty, as it was on the closed record.
    EXPECT_EQ("", closed.getTradeID());
  }
}

TEST(TblTradeValuation, UpdPLBySide) {
  struct Case {
    const char* bs;
    double pointSize, want;
  } cases[] = {{"B", 0.01, 10}, {"S", 0.01, -10}, {"", 0.01, 77}, {"B", 0, 0.1}, {"S", -1, -0.1}};
  for (const Case& c : cases) {
    CTblTrade t;
    t.setBS(c.bs);
    t.setOpen(1.0);
    t.setClose(1.1);
    t.setPL(77);
    // A buy from 1.0 to 1.1 with point size 0.01 gives 0.1 / 0.01 = 10, and a sell gives -10. With
    // no side, PL stays at 77. A point size of 0 or below divides by 1, giving ±0.1.
    t.updPL(c.pointSize);
    EXPECT_NEAR(c.want, t.getPL(), 1e-9) << c.bs << " " << c.pointSize;
  }
}

TEST(TblTradeValuation, HighLowOnlyWiden) {
  CTblTrade t;
  t.setHigh(1.4);
  t.setLow(1.1);
  // Both bounds move outward, and each moved bound takes the given time.
  t.setHighLow(1.5, 1.0, 77);
  EXPECT_EQ(1.5, t.getHigh());
  EXPECT_EQ(1.0, t.getLow());
  EXPECT_EQ(77, t.getHighTime());
  EXPECT_EQ(77, t.getLowTime());
  t.setHighLow(1.45, 1.05, 88);  // inside: nothing moves
  EXPECT_EQ(1.5, t.getHigh());
  EXPECT_EQ(77, t.getHighTime());
  EXPECT_EQ(77, t.getLowTime());

  CTblTrade zeroLow;
  // On a new trade the high rises from 0 to 1.5, but a low of 0 is never replaced, so the low and
  // its time stay 0.
  zeroLow.setHighLow(1.5, 1.0, 5);
  EXPECT_EQ(1.5, zeroLow.getHigh());
  EXPECT_EQ(0, zeroLow.getLow());
  EXPECT_EQ(0, zeroLow.getLowTime());

  CTblTrade one;
  one.setHigh(1.2);
  one.setLow(1.1);
  // The one-argument form widens whichever side the price falls outside: 1.3 raises the high, and
  // 1.0 lowers the low.
  one.setHighLow(1.3);
  one.setHighLow(1.0);
  EXPECT_EQ(1.3, one.getHigh());
  EXPECT_EQ(1.0, one.getLow());
}

TEST(TblTradeValuation, SumMaximumOnlyRises) {
  CTblTrade t;
  // The current sum and count are replaced on every call. The maximum, with its count and time,
  // changes only on a strictly greater sum, so 3 and then an equal 5 leave it at 5, count 2, time
  // 100.
  t.setSumPL(5, 2, 100);
  t.setSumPL(3, 3, 200);
  t.setSumPL(5, 4, 300);  // equal to the maximum: not a new one
  EXPECT_EQ(5, t.getMaxSumPL());
  EXPECT_EQ(2, t.getMaxSumPLCount());
  EXPECT_EQ(100, t.getMaxSumPLTime());
  EXPECT_EQ(5, t.getCurSumPL());
  EXPECT_EQ(4, t.getCurSumPLCount());
}

TEST(TblTradeValuation, MaxPLIsAPriceDifference) {
  struct Case {
    const char* bs;
    double open, high, low, want;
  } cases[] = {{"B", 1.2, 1.3, 1.0, 0.1}, {"S", 1.2, 1.3, 1.1, 0.1}, {"", 1.2, 1.3, 1.1, 0.1}};
  for (const Case& c : cases) {
    CTblTrade t;
    t.setBS(c.bs);
    t.setOpen(c.open);
    t.setHigh(c.high);
    t.setLow(c.low);
    // The result is a raw price difference, not divided by a point size. A buy gives high - open =
    // 1.3 - 1.2, a sell gives open - low = 1.2 - 1.1, and every row expects 0.1.
    EXPECT_NEAR(c.want, t.getMaxPL(), 1e-12) << c.bs;
  }
}

}  // namespace
