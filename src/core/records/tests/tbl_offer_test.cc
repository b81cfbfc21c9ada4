// Offer record: constructors from every source, spread, cross rate and its text and SQL forms.
#include "core/records/tbl_offer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/records/tests/test_support.h"

namespace {

const long kWhen = 1709647629;  // 2024/03/05 14:07:09 UTC, 23:07:09 in Tokyo

// The sample has ask 1.1003, bid 1.1 and a point size of 0.0001, giving a spread of 3 points.
// Later tests rely on these numbers.
CTblOffer* sample() {
  CTblOffer* o = new CTblOffer("1", "EUR/USD", 1.1003, 1.1, kWhen, 0.0001);
  o->setInstrumentType("FX");
  o->setHi(1.2);
  o->setLow(1.0);
  o->setPipCost(10);
  o->setReserve("r");
  o->setLoginId("u1");
  return o;
}

TEST(TblOffer, DefaultsSpreadAndSixValueConstructor) {
  CTblOffer* d = new CTblOffer();
  // A default offer has point size and pip cost 1, status 1 and position -1. With ask and bid both
  // 0 its spread is 0.
  EXPECT_DOUBLE_EQ(1.0, d->getPipCost());
  EXPECT_DOUBLE_EQ(1.0, d->getPointSize());
  EXPECT_EQ(1, d->getStatusKbn());
  EXPECT_EQ(-1, d->getPos());
  EXPECT_DOUBLE_EQ(0, d->getSpread());
  d->release();

  CTblOffer* o = sample();
  EXPECT_DOUBLE_EQ(1.1003, o->getAsk());  // the first real is the ask
  EXPECT_DOUBLE_EQ(1.1, o->getBid());
  // The spread is (ask - bid) / point size, here (1.1003 - 1.1) / 0.0001 = 3. The tolerance allows
  // for rounding in the subtraction.
  EXPECT_NEAR(3.0, o->getSpread(), 1e-9);
  EXPECT_EQ(kWhen, o->getTime());
  o->release();

  // A point size of 0 or below would make every figure divided by it infinite.
  for (double bad : {0.0, -0.5}) {
    CTblOffer x("1", "EUR/USD", 1.2, 1.1, 0, bad);
    EXPECT_DOUBLE_EQ(1.0, x.getPointSize()) << bad;
    // The setter applies the same rule as the constructor and keeps 1.0.
    x.setPointSize(bad);
    EXPECT_DOUBLE_EQ(1.0, x.getPointSize()) << bad;
  }
}

// The gross rate converts through the middle of the given rate, here (110.1 + 109.9) / 2 = 110.
TEST(TblOffer, GrossRate) {
  CTblOffer rate("9", "USD/JPY", 110.1, 109.9, 0, 0.01);
  CTblOffer noSlash("9", "USDJPY", 110.1, 109.9, 0, 0.01);
  struct Case { const char* symbol; CTblOffer* rate; double want; };
  // The rule compares the currency after the slash, or the whole symbol when it has none, with the
  // rate's pair. Matching the rate's first currency gives the middle rate, and matching its second
  // gives the inverse. No rate, no match, or a rate symbol without a slash gives 1.
  const Case cases[] = {
      {"EUR/USD", nullptr, 1.0},      {"EUR/USD", &rate, 110.0},
      {"EUR/JPY", &rate, 1 / 110.0},  {"EUR/GBP", &rate, 1.0},
      {"EUR/USD", &noSlash, 1.0},     {"USD", &rate, 110.0},
      {"JPY", &rate, 1 / 110.0},
  };
  for (const Case& c : cases) {
    CTblOffer o("1", c.symbol, 1, 1, 0, 1);
    EXPECT_NEAR(c.want, o.getGrossRate(c.rate), 1e-12) << c.symbol;
  }
}

TEST(TblOffer, TextForms) {
  ScopedTz tz("Asia/Tokyo");
  CTblOffer* o = sample();
  // The dump and the XML show local time and six decimals. The XML leaves out the id, pip cost,
  // point size and time.
  EXPECT_EQ(
      "\n>>>> [Offer] <<<<\nSymbol: EUR/USD\nBid/Ask: 1.100000 / 1.100300"
      "\nHigh/Low: 1.200000 / 1.000000\nPointSize: 0.000100\nTime: 2024/03/05 23:07:09",
      o->toString());
  EXPECT_EQ(
      "<offer><Symbol>EUR/USD</Symbol><Bid>1.100000</Bid><Ask>1.100300</Ask>"
      "<High>1.200000</High><Low>1.000000</Low></offer>",
      o->toXmlText());
  // The JSON form prints the time in UTC, 14:07:09, not the local 23:07:09 of the dump, and writes
  // numbers without quotes.
  EXPECT_EQ(
      "{\"OfferID\":\"1\",\"Symbol\":\"EUR/USD\",\"Bid\":1.100000,\"Ask\":1.100300,"
      "\"High\":1.200000,\"Low\":1.000000,\"PipCost\":10.000000,\"PointSize\":0.000100,"
      "\"Time\":\"2024/03/05 14:07:09\"}",
      o->toJsonText());
  // The index text is the quoted symbol and the position, which stays -1 until setPos is called.
  EXPECT_EQ("\"EUR/USD\":-1", o->getIndexText());
  o->setPos(3);
  EXPECT_EQ("\"EUR/USD\":3", o->getIndexText());
  o->release();
}

TEST(TblOffer, SqlStatements) {
  ScopedTz tz("Asia/Tokyo");
  CTblOffer* o = sample();
  EXPECT_EQ("SELECT * FROM `Offer` WHERE `OfferID`='1'", o->getSelSql());
  EXPECT_EQ("DELETE FROM `Offer` WHERE `OfferID`='1'", o->getDelSql());
  // The insert writes the login id twice, as inserting and as updating user, each followed by the
  // current time. Time itself is written in local time.
  expectWithNow(
      "INSERT INTO `Offer` VALUES ('1','EUR/USD','FX',1.100000,1.100300,1.200000,1.000000,"
      "10.000000,0.000100,'2024/03/05 23:07:09','r','u1','{now}','u1','{now}')",
      [o] { return o->getInsSql(); });
  // The update sets every column except the key, OfferID, which appears only in the WHERE clause.
  expectWithNow(
      "UPDATE `Offer` SET `Symbol`='EUR/USD',`SymbolType`='FX',`Bid`=1.100000,"
      "`Ask`=1.100300,`High`=1.200000,`Low`=1.000000,`PipCost`=10.000000,"
      "`PointSize`=0.000100,`Time`='2024/03/05 23:07:09',`Reserve`='r',`upd_user_id`='u1',"
      "`upd_datetime`='{now}' WHERE `OfferID`='1'",
      [o] { return o->getUpdSql(); });
  o->release();
}

TEST(TblOffer, HostileTexts) {
  CTblOffer* o = new CTblOffer("i'd", "EU\"R/U'S\\D\r\n\xe2\x82\xac<", 1, 1, 0, 1);
  std::string ins = o->getInsSql();
  // In SQL the quote, double quote, backslash, CR and LF are escaped with a backslash, while the
  // multibyte UTF-8 bytes pass unchanged.
  EXPECT_NE(std::string::npos,
            ins.find("VALUES ('i\\'d','EU\\\"R/U\\'S\\\\D\\r\\n\xe2\x82\xac<',''"));
  EXPECT_NE(std::string::npos, o->getUpdSql().find(" WHERE `OfferID`='i\\'d'"));
  // XML turns the double quote, single quote and < into entities and CR into &#13;, but keeps the
  // backslash and the LF as they are.
  EXPECT_NE(std::string::npos,
            o->toXmlText().find("<Symbol>EU&quot;R/U&apos;S\\D&#13;\n\xe2\x82\xac&lt;</Symbol>"));
  // The index text is a JSON member, so once wrapped in braces it must parse and give back the raw
  // symbol as its key.
  picojson::object idx = parseObject("{" + o->getIndexText() + "}");
  EXPECT_EQ(1u, idx.count("EU\"R/U'S\\D\r\n\xe2\x82\xac<"));
  picojson::object obj = parseObject(o->toJsonText());
  // Building an offer from its own JSON brings back the id and the symbol byte for byte.
  CTblOffer* back = new CTblOffer(obj);
  EXPECT_EQ("i'd", back->getOfferID());
  EXPECT_EQ("EU\"R/U'S\\D\r\n\xe2\x82\xac<", back->getInstrument());
  back->release();
  o->release();
}

TEST(TblOffer, PlainRecord) {
  TblPrice rec;
  std::memset(&rec, 0, sizeof(rec));
  std::strcpy(rec.OfferID, "22");
  std::memset(rec.Symbol, 'S', sizeof(rec.Symbol));  // fills the field, no NUL
  std::strcpy(rec.SymbolType, "FX");
  rec.Bid = 1.1;
  rec.Ask = 1.2;
  rec.High = 1.3;
  rec.Low = 1.0;
  rec.PipCost = 7;
  rec.PointSize = 0.01;
  rec.Time = kWhen;
  std::strcpy(rec.Reserve, "res");
  CTblOffer* o = new CTblOffer(rec);
  EXPECT_EQ("22", o->getOfferID());
  // The 40-byte symbol field has no terminator and is read up to its width only, giving 40 S
  // characters and nothing beyond.
  EXPECT_EQ(std::string(40, 'S'), o->getInstrument());
  EXPECT_EQ("FX", o->getInstrumentType());
  EXPECT_DOUBLE_EQ(1.3, o->getHi());
  EXPECT_DOUBLE_EQ(7, o->getPipCost());
  EXPECT_DOUBLE_EQ(0.01, o->getPointSize());
  EXPECT_EQ(kWhen, o->getTime());
  EXPECT_EQ("res", o->getReserve());
  // An offer made from a plain record gets status 2, unlike the 1 given by the other constructors.
  EXPECT_EQ(2, o->getStatusKbn());
  o->release();

  // 0 means "not given": it stays for the connector to complete; a negative size is mended.
  rec.PointSize = 0;
  CTblOffer zero(rec);
  EXPECT_DOUBLE_EQ(0, zero.getPointSize());
  // With a point size of 0 the spread is reported as 0 instead of being divided by zero.
  EXPECT_DOUBLE_EQ(0, zero.getSpread());
  rec.PointSize = -1;
  CTblOffer negative(rec);
  EXPECT_DOUBLE_EQ(1.0, negative.getPointSize());
}

// In this fixture, dealt maps symbols to instrument tags that hold an id and, for EUR/USD only, a
// point size. The map helper builds the tag naming the JSON member for each offer field, with comb
// on the instrument entry.
class OfferBrokerJsonTest : public ::testing::Test {
 protected:
  std::unique_ptr<CTag> eurusd = makeTag("instrument", {});
  std::unique_ptr<CTag> usdjpy = makeTag("instrument", {});
  std::map<std::string, CTag*> dealt;

  void SetUp() override {
    eurusd->addTagAttr("id", "EU1");
    eurusd->addTagAttr("pointsize", "0.0001");
    usdjpy->addTagAttr("id", "UJ1");  // no point size
    dealt["EUR/USD"] = eurusd.get();
    dealt["USD/JPY"] = usdjpy.get();
  }

  std::unique_ptr<CTag> map(const char* comb) {
    return makeTag("response",
                   {{"instrument", "sym", {{"comb", comb}}}, {"id", "oid", {}},
                    {"bid", "b", {}}, {"ask", "a", {}}, {"time", "t", {}}, {"high", "h", {}},
                    {"low", "l", {}}, {"pipcost", "pc", {}}, {"pointsize", "ps", {}}});
  }
};

TEST_F(OfferBrokerJsonTest, ReadsMembersAndFallsBackToTheDealtTable) {
  struct Case {
    const char* comb;
    const char* json;
    int status;
    const char* symbol;
    const char* id;
    double pointSize;
  };
  // With comb _ the member EUR_USD becomes EUR/USD, and with an empty comb it stays as it is. A
  // missing id or point size is taken from the dealt tag for that symbol, and 1.0 is used when the
  // tag has no point size or the symbol is not in the table. A null member or a point size of 0
  // does not fall back to the table. Without a symbol the status is -1, otherwise 0.
  const Case cases[] = {
      {"_", R"({"sym":"EUR_USD","oid":"X","ps":0.01})", 0, "EUR/USD", "X", 0.01},
      {"", R"({"sym":"EUR_USD","oid":"X"})", 0, "EUR_USD", "X", 1.0},
      {"_", R"({"sym":"EUR_USD"})", 0, "EUR/USD", "EU1", 0.0001},
      {"_", R"({"sym":"USD_JPY"})", 0, "USD/JPY", "UJ1", 1.0},  // no pointsize attribute
      {"_", R"({"sym":"GBP_USD"})", 0, "GBP/USD", "", 1.0},     // outside the table
      {"_", R"({"sym":"EUR_USD","oid":null,"ps":null})", 0, "EUR/USD", "", 1.0},
      {"_", R"({"sym":"EUR_USD","ps":0})", 0, "EUR/USD", "EU1", 1.0},
      {"_", R"({"oid":"X"})", -1, "", "X", 1.0},
  };
  for (const Case& c : cases) {
    auto m = map(c.comb);
    picojson::object obj = parseObject(c.json);
    int status = 99;
    // Status starts at 99 so each case shows the value the constructor wrote.
    CTblOffer* o = new CTblOffer(obj, m.get(), dealt, &status);
    EXPECT_EQ(c.status, status) << c.json;
    EXPECT_EQ(c.symbol, o->getInstrument()) << c.json;
    EXPECT_EQ(c.id, o->getOfferID()) << c.json;
    EXPECT_DOUBLE_EQ(c.pointSize, o->getPointSize()) << c.json;
    EXPECT_EQ(1, o->getStatusKbn());
    o->release();
  }
}

TEST_F(OfferBrokerJsonTest, PricesAndTime) {
  auto m = map("_");
  picojson::object obj = parseObject(
      R"({"sym":"EUR_USD","b":"1.1","a":1.2,"h":1.3,"l":1.0,"pc":9,"t":"2024/03/05 14:07:09"})");
  int status = 0;
  ScopedTz tz("Europe/Berlin");
  CTblOffer* o = new CTblOffer(obj, m.get(), dealt, &status);
  EXPECT_DOUBLE_EQ(1.1, o->getBid());
  EXPECT_DOUBLE_EQ(1.2, o->getAsk());
  EXPECT_DOUBLE_EQ(1.3, o->getHi());
  EXPECT_DOUBLE_EQ(1.0, o->getLow());
  EXPECT_DOUBLE_EQ(9, o->getPipCost());
  EXPECT_EQ(kWhen, o->getTime());
  o->release();
}

TEST(TblOffer, SharedMemoryRoundTripAndErrors) {
  ScopedTz tz("Europe/Berlin");
  CTblOffer* o = sample();
  // The JSON from toJsonText is read back under another time zone, and the time comes back
  // unchanged because that text is in UTC.
  picojson::object obj = parseObject(o->toJsonText());
  CTblOffer* b = new CTblOffer(obj);
  EXPECT_EQ("1", b->getOfferID());
  EXPECT_EQ("EUR/USD", b->getInstrument());
  EXPECT_DOUBLE_EQ(1.1, b->getBid());
  EXPECT_DOUBLE_EQ(1.1003, b->getAsk());
  EXPECT_DOUBLE_EQ(1.2, b->getHi());
  EXPECT_DOUBLE_EQ(1.0, b->getLow());
  EXPECT_DOUBLE_EQ(10, b->getPipCost());
  EXPECT_DOUBLE_EQ(0.0001, b->getPointSize());
  EXPECT_EQ(kWhen, b->getTime());
  // Symbol type and login id are not in the JSON, so they come back empty.
  EXPECT_EQ("", b->getInstrumentType());
  EXPECT_EQ("", b->getLoginId());
  EXPECT_EQ(1, b->getStatusKbn());
  b->release();
  o->release();

  // The three texts lack PipCost, give Bid as a string, and give Time as a number. This
  // constructor throws on each instead of mending the value.
  const char* const bad[] = {
      R"({"OfferID":"1","Symbol":"S","Bid":1,"Ask":1,"High":1,"Low":1,"PointSize":1,"Time":"2024/03/05 14:07:09"})",
      R"({"OfferID":"1","Symbol":"S","Bid":"1","Ask":1,"High":1,"Low":1,"PipCost":1,"PointSize":1,"Time":"2024/03/05 14:07:09"})",
      R"({"OfferID":"1","Symbol":"S","Bid":1,"Ask":1,"High":1,"Low":1,"PipCost":1,"PointSize":1,"Time":5})",
  };
  for (const char* text : bad) {
    picojson::object x = parseObject(text);
    EXPECT_THROW(CTblOffer y(x), std::runtime_error) << text;
  }
}

TEST(TblOffer, DatabaseRow) {
  ScopedTz tz("Asia/Tokyo");
  // The Time column holds local time, so 23:07:09 in Tokyo reads back as 1709647629.
  std::vector<std::string> names = {"OfferID", "Symbol", "SymbolType", "Bid", "Ask",
                                    "High", "Low", "PipCost", "PointSize", "Time", "Reserve"};
  std::vector<std::string> values = {"1", "EUR/USD", "FX", "1.1", "1.2", "1.3", "1.0",
                                     "10", "0.0001", "2024/03/05 23:07:09", "r"};
  CTblOffer* o = new CTblOffer(CTblRow(names, values));
  EXPECT_EQ("EUR/USD", o->getInstrument());
  EXPECT_EQ("FX", o->getInstrumentType());
  EXPECT_DOUBLE_EQ(1.3, o->getHi());
  EXPECT_DOUBLE_EQ(0.0001, o->getPointSize());
  EXPECT_EQ(kWhen, o->getTime());
  EXPECT_EQ("r", o->getReserve());
  EXPECT_EQ(1, o->getStatusKbn());
  o->release();

  std::vector<std::string> few = {"OfferID", "Symbol"};
  std::vector<std::string> fewValues = {"2", "USD/JPY"};
  CTblOffer* p = new CTblOffer(CTblRow(few, fewValues));
  // A row without a Time column gives -1, and missing numbers give 0, except the point size.
  EXPECT_EQ(-1, p->getTime());
  EXPECT_DOUBLE_EQ(0, p->getPipCost());
  EXPECT_DOUBLE_EQ(1.0, p->getPointSize());  // a missing size would give an infinite spread
  EXPECT_DOUBLE_EQ(0, p->getBid());
  p->release();
}

TEST(TblOffer, CopyInitAndOrdering) {
  CTblOffer* o = sample();
  o->setStatusKbn(2);
  o->setPos(7);
  CTblOffer* c = new CTblOffer(*o);
  // A copy starts with position -1 but keeps the status, login id and reserve.
  EXPECT_EQ(-1, c->getPos());
  EXPECT_EQ(2, c->getStatusKbn());
  EXPECT_EQ("u1", c->getLoginId());
  EXPECT_EQ("r", c->getReserve());
  // init clears prices and time and sets the point size back to 1, while the symbol stays.
  c->init();
  EXPECT_DOUBLE_EQ(0, c->getBid());
  EXPECT_DOUBLE_EQ(1.0, c->getPointSize());
  EXPECT_EQ(0, c->getTime());
  EXPECT_EQ("EUR/USD", c->getInstrument());
  CTblOffer a("1", "AUD/USD", 1, 1, 0, 1);
  EXPECT_TRUE((*o)(o, &a));
  EXPECT_FALSE((*o)(&a, o));
  EXPECT_TRUE((*o)(o, o));
  EXPECT_STREQ("offer", CTblOffer::getCaption());
  c->release();
  o->release();
}

}  // namespace
