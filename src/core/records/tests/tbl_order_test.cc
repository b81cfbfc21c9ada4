// Order record: constructors, plain-record conversion, stop and limit rates, texts and SQL.
#include "core/records/tbl_order.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/records/tbl_message.h"
#include "core/records/tests/test_support.h"

namespace {

const long kWhen = 1709647629;  // 2024/03/05 14:07:09 UTC, 23:07:09 in Tokyo

// The sample order stores a stop of -20 and a limit of 30 on a rate of 1.25, and leaves the kind
// of each at its default.
CTblOrder* sample() {
  CTblOrder* o = new CTblOrder();
  o->setOrderID("O1");
  o->setRequestID("R1");
  o->setAccountID("A1");
  o->setOfferID("1");
  o->setInstrument("EUR/USD");
  o->setTradeID("T1");
  o->setBS("B");
  o->setStage("O");
  o->setType("SE");
  o->setStatus("W");
  o->setAmount(10000);
  o->setRate(1.25);
  o->setStop(-20);
  o->setLimit(30);
  o->setTime(kWhen);
  o->setReserve("r");
  o->setLoginId("u1");
  return o;
}

TEST(TblOrder, DefaultDumpAndLevels) {
  ScopedTz tz("Asia/Tokyo");
  CTblOrder* o = new CTblOrder();
  // Empty codes show as empty parentheses, and time 0 shows as 09:00 in Tokyo.
  EXPECT_EQ(
      "\n>>>> [Order] <<<<\nOrderID: \nRequestID: \nAccountID: \nOfferID: \nSymbol: "
      "\nTradeID: \nBS: ()\nStage: ()\nOrderType: ()\nOrderStatus: \nAmount: 0.000000"
      "\nRate: 0.000000\nStop: 0.000000\nLimit: 0.000000\nTime: 1970/01/01 09:00:00",
      o->toString());
  // With the default kind, the rate getters give 0 whatever point size is passed.
  EXPECT_DOUBLE_EQ(0, o->getStop(0.0001));
  EXPECT_DOUBLE_EQ(0, o->getLimit(0.01));
  EXPECT_EQ(1, o->getStatusKbn());
  EXPECT_EQ("", o->toXmlText());
  EXPECT_EQ("", o->toJsonText());
  EXPECT_EQ(0, o->release());
}

TEST(TblOrder, StopAndLimitRates) {
  struct Case { double value; int kind; double want; };
  // Traced with rate 1.25 and point size 0.0001, kinds 2, 3 and 7 give 1.25 + (-20 × 0.0001) =
  // 1.248 and 1.25 + 15 × 0.0001 = 1.2515. Kind 1 returns the stored value -20 as the rate, and
  // kind 0 gives 0. A stored 0 gives 0 for every kind instead of the open rate.
  const Case cases[] = {
      {-20, 2, 1.248}, {-20, 3, 1.248}, {-20, 1, -20}, {-20, 0, 0}, {-20, 7, 1.248},
      {0, 1, 0},       {0, 2, 0},       {15, 2, 1.2515},
  };
  for (const Case& c : cases) {
    CTblOrder o;
    o.setRate(1.25);
    o.setStop(c.value);
    o.setTypeStop(c.kind);
    o.setLimit(c.value);
    o.setTypeLimit(c.kind);
    EXPECT_NEAR(c.want, o.getStop(0.0001), 1e-12) << c.value << " kind " << c.kind;
    EXPECT_NEAR(c.want, o.getLimit(0.0001), 1e-12) << c.value << " kind " << c.kind;
    // Without an argument the getter returns the stored value unchanged.
    EXPECT_DOUBLE_EQ(c.value, o.getStop());
  }
}

TEST(TblOrder, CodeTexts) {
  struct TypeCase { const char* type; const char* text; };
  // Known order types map to words, while an unknown type comes back as its own code.
  for (const TypeCase& c : {TypeCase{"S", "Stop"}, TypeCase{"L", "Limit"},
                            TypeCase{"SE", "Entry Stop"}, TypeCase{"LE", "Entry Limit"},
                            TypeCase{"C", "Close"}, TypeCase{"O", "Open"},
                            TypeCase{"M", "Margin Call"}, TypeCase{"X", "X"}, TypeCase{"", ""}}) {
    CTblOrder o;
    o.setType(c.type);
    EXPECT_EQ(c.text, o.getTypeText()) << c.type;
  }
  struct Case { const char* bs; const char* bsText; const char* stage; const char* stageText; };
  // BS matches only upper-case B and S and gives an empty text otherwise, while an unknown stage
  // is echoed back like an unknown type.
  for (const Case& c : {Case{"B", "Buy", "O", "Open the position"},
                        Case{"S", "Sell", "C", "Close the position"},
                        Case{"b", "", "X", "X"}, Case{"Z", "", "", ""}}) {
    CTblOrder o;
    o.setBS(c.bs);
    o.setStage(c.stage);
    EXPECT_EQ(c.bsText, o.getBSText()) << c.bs;
    EXPECT_EQ(c.stageText, o.getStageText()) << c.stage;
  }
  struct KindCase { int kind; const char* text; };
  // Kinds 0 to 3 have texts for both stop and limit, and 4 and -1 give empty ones.
  for (const KindCase& c : {KindCase{0, "Not specified"}, KindCase{1, "The absolute rate"},
                            KindCase{2, "A distance in pips to the open price"},
                            KindCase{3, "A distance in pips to the close price"},
                            KindCase{4, ""}, KindCase{-1, ""}}) {
    CTblOrder o;
    o.setTypeStop(c.kind);
    o.setTypeLimit(c.kind);
    EXPECT_EQ(c.text, o.getTypeStopText());
    EXPECT_EQ(c.text, o.getTypeLimitText());
  }
  CTblOrder stop;
  stop.setType("S");
  EXPECT_TRUE(stop.isStopOrder());
  EXPECT_FALSE(stop.isLimitOrder());
  stop.setType("L");
  EXPECT_TRUE(stop.isLimitOrder());
  // Only the plain L counts as a limit order; the entry limit LE does not.
  stop.setType("LE");
  EXPECT_FALSE(stop.isLimitOrder());
}

TEST(TblOrder, DumpAndMail) {
  ScopedTz tz("Asia/Tokyo");
  CTblOrder* o = sample();
  std::string dump =
      "\n>>>> [Order] <<<<\nOrderID: O1\nRequestID: R1\nAccountID: A1\nOfferID: 1"
      "\nSymbol: EUR/USD\nTradeID: T1\nBS: B(Buy)\nStage: O(Open the position)"
      "\nOrderType: SE(Entry Stop)\nOrderStatus: W\nAmount: 10000.000000\nRate: 1.250000"
      "\nStop: -20.000000\nLimit: 30.000000\nTime: 2024/03/05 23:07:09";
  EXPECT_EQ(dump, o->toString());
  // The mail subject is the word Order, then the symbol and the local time. Its body is the full
  // dump, and its mail type is 4, the SMTP type.
  CTblMessage* m = o->toSmtpMessage("to@x", "cc@x", "bcc@x");
  EXPECT_EQ("Order EUR/USD 2024/03/05 23:07:09", m->getSubject());
  EXPECT_EQ(dump, m->getText());
  EXPECT_EQ("to@x", m->getTo());
  EXPECT_EQ("bcc@x", m->getBcc());
  EXPECT_EQ(4, m->getMailType());
  EXPECT_EQ(0, m->release());
  o->setStage("X");
  o->setBS("Z");
  // An unknown BS gives Z(), while the unknown stage repeats its own code inside the parentheses.
  EXPECT_NE(std::string::npos, o->toString().find("\nBS: Z()\nStage: X(X)\n"));
  o->release();
}

TEST(TblOrder, SqlStatements) {
  ScopedTz tz("Asia/Tokyo");
  CTblOrder* o = sample();
  // An order is keyed by OrderID and AccountID together.
  EXPECT_EQ("SELECT * FROM `Order` WHERE `OrderID`='O1' AND `AccountID`='A1'", o->getSelSql());
  EXPECT_EQ("DELETE FROM `Order` WHERE `OrderID`='O1' AND `AccountID`='A1'", o->getDelSql());
  expectWithNow(
      "INSERT INTO `Order` VALUES ('O1','R1','A1','1','EUR/USD','T1','B','O','SE','W',"
      "10000.000000,1.250000,-20.000000,30.000000,'2024/03/05 23:07:09','r',"
      "'u1','{now}','u1','{now}')",
      [o] { return o->getInsSql(); });
  // The update sets AccountID although it is part of the key, but it never sets OrderID.
  expectWithNow(
      "UPDATE `Order` SET `RequestID`='R1',`AccountID`='A1',`OfferID`='1',`Symbol`='EUR/USD',"
      "`TradeID`='T1',`BS`='B',`Stage`='O',`OrderType`='SE',`OrderStatus`='W',"
      "`Amount`=10000.000000,`Rate`=1.250000,`Stop`=-20.000000,`Limit`=30.000000,"
      "`Time`='2024/03/05 23:07:09',`Reserve`='r',`upd_user_id`='u1',`upd_datetime`='{now}' "
      "WHERE `OrderID`='O1' AND `AccountID`='A1'",
      [o] { return o->getUpdSql(); });

  // A copy names the same user; a default order gives empty literals and zeros.
  CTblOrder* copy = new CTblOrder(*o);
  // The copy keeps the login id, so its insert names u1 as the inserting user right after the
  // reserve.
  EXPECT_NE(std::string::npos, copy->getInsSql().find(",'r','u1','"));
  copy->release();
  CTblOrder* d = new CTblOrder();
  d->setLoginId("u2");
  // A default order writes empty literals, zero amounts, and time 0 as the local 1970/01/01
  // 09:00:00.
  expectWithNow(
      "INSERT INTO `Order` VALUES ('','','','','','','','','','',0.000000,0.000000,0.000000,"
      "0.000000,'1970/01/01 09:00:00','','u2','{now}','u2','{now}')",
      [d] { return d->getInsSql(); });
  d->release();
  o->release();
}

TEST(TblOrder, HostileTextsStayInsideTheirLiterals) {
  CTblOrder* o = new CTblOrder();
  o->setOrderID("1' OR '1'='1");
  o->setAccountID("a\\");
  o->setStatus("x\r\n\x1a\xe2\x82\xac");
  // Each quote and the backslash get a backslash before them, so the OR clause stays inside the
  // OrderID literal and the trailing backslash cannot close it.
  EXPECT_EQ("SELECT * FROM `Order` WHERE `OrderID`='1\\' OR \\'1\\'=\\'1' AND `AccountID`='a\\\\'",
            o->getSelSql());
  // CR and LF become backslash-r and backslash-n, and the byte 0x1a becomes backslash-Z. The UTF-8
  // bytes are copied as they are.
  EXPECT_NE(std::string::npos, o->getInsSql().find(",'x\\r\\n\\Z\xe2\x82\xac',"));
  EXPECT_NE(std::string::npos, o->getUpdSql().find("`OrderStatus`='x\\r\\n\\Z\xe2\x82\xac',"));
  o->release();
}

TEST(TblOrder, PlainRecordBothWays) {
  CTblOrder* o = sample();
  o->setOrderID(std::string(50, 'x').c_str());
  // toOrder returns a new plain record that the caller deletes. The 50-character id is cut to 39
  // characters plus a terminator, filling the 40-byte field.
  TblOrder* rec = o->toOrder();
  EXPECT_EQ(std::string(39, 'x'), std::string(rec->OrderID));
  EXPECT_EQ('\0', rec->OrderID[39]);
  const char* bytes = reinterpret_cast<const char*>(rec);
  // The BS field is expected at byte 300 of the record, holding one character followed by a zero.
  EXPECT_EQ('B', bytes[300]);
  EXPECT_EQ('\0', bytes[301]);
  EXPECT_DOUBLE_EQ(1.25, rec->Rate);
  EXPECT_EQ(kWhen, rec->Time);

  CTblOrder* back = new CTblOrder(*rec);
  TblOrder* again = back->toOrder();
  // Converting there and back must give the same bytes, padding included, since memcmp covers the
  // whole struct.
  EXPECT_EQ(0, std::memcmp(rec, again, sizeof(TblOrder)));
  EXPECT_EQ(std::string(39, 'x'), back->getOrderID());
  EXPECT_EQ("EUR/USD", back->getInstrument());
  EXPECT_EQ("SE", back->getType());
  EXPECT_EQ("W", back->getStatus());
  EXPECT_DOUBLE_EQ(-20, back->getStop());
  EXPECT_EQ("r", back->getReserve());
  // Stop kind, trailing step, entry flag and login id are not part of the plain record, so they
  // come back at their defaults.
  EXPECT_EQ(0, back->getTypeStop());
  EXPECT_EQ(0, back->getTrlMinMove());
  EXPECT_FALSE(back->getIsEntryOrder());
  EXPECT_EQ("", back->getLoginId());
  EXPECT_EQ(1, back->getStatusKbn());
  delete again;
  delete rec;
  back->release();

  // A field without a terminator is read up to its width only.
  TblOrder raw;
  std::memset(&raw, 0, sizeof(raw));
  std::memset(raw.BS, 'Q', sizeof(raw.BS));
  std::memset(raw.Stage, 'W', sizeof(raw.Stage));
  CTblOrder fromRaw(raw);
  // The 10-byte BS field, filled with Q and lacking a terminator, reads as ten Q and does not run
  // on into the Stage bytes.
  EXPECT_EQ(std::string(10, 'Q'), fromRaw.getBS());
  o->release();
}

TEST(TblOrder, BrokerJson) {
  // The map tag names the JSON member or dotted path for each order field, and bs carries the
  // broker's values for buy and sell.
  auto map = makeTag("order", {{"id", "orderId", {}},
                               {"instrument", "inst", {{"comb", "_"}}},
                               {"bs", "side", {{"buy", "B"}, {"sell", "S"}}},
                               {"amount", "units", {}},
                               {"stop", "sl.price", {}},
                               {"limit", "tp.price", {}},
                               {"unttrlmove", "trail", {}},
                               {"open", "price", {}},
                               {"time", "time", {}}});
  picojson::object obj = parseObject(
      R"({"orderId":98765432109876543,"inst":"EUR_USD","side":"BUY","units":"1000",
          "sl":{"price":1.2},"tp":{"price":1.3},"trail":5,"price":1.25,
          "time":"2024/03/05 14:07:09"})");
  int status = 99;
  CTblOrder* o = new CTblOrder(obj, map.get(), &status);
  EXPECT_EQ(0, status);
  // The id comes back with every digit, though a double could not hold 98765432109876543 exactly,
  // since it lies above 2^53.
  EXPECT_EQ("98765432109876543", o->getOrderID());
  EXPECT_EQ("EUR/USD", o->getInstrument());
  // The side BUY matches the attribute named buy even though the case differs, and yields that
  // attribute's value B.
  EXPECT_EQ("B", o->getBS());
  // Units given as a string still read as 1000, and sl.price and tp.price step into nested
  // objects.
  EXPECT_DOUBLE_EQ(1000, o->getAmount());
  EXPECT_DOUBLE_EQ(1.2, o->getStop());
  EXPECT_DOUBLE_EQ(1.3, o->getLimit());
  EXPECT_DOUBLE_EQ(5, o->getUntTrlMove());
  EXPECT_DOUBLE_EQ(1.25, o->getRate());
  // The time text is read as UTC.
  EXPECT_EQ(kWhen, o->getTime());
  EXPECT_EQ(1, o->getStatusKbn());
  o->release();

  struct Case { const char* json; int status; const char* bs; };
  // A side with no matching attribute leaves BS empty while the status stays 0. Without an id the
  // status is -1, though the side is still read.
  const Case cases[] = {
      {R"({"orderId":"7","side":"short"})", 0, ""},  // no attribute for that side
      {R"({"side":"sell"})", -1, "S"},               // no id
  };
  for (const Case& c : cases) {
    picojson::object x = parseObject(c.json);
    CTblOrder* y = new CTblOrder(x, map.get(), &status);
    EXPECT_EQ(c.status, status) << c.json;
    EXPECT_EQ(c.bs, y->getBS()) << c.json;
    y->release();
  }

  // A dotted path that crosses a member that is not an object.
  picojson::object bad = parseObject(R"({"orderId":"7","sl":5})");
  EXPECT_THROW(CTblOrder z(bad, map.get(), &status), std::runtime_error);
}

TEST(TblOrder, DatabaseRowInitAndCopy) {
  ScopedTz tz("Asia/Tokyo");
  std::vector<std::string> names = {"OrderID", "AccountID", "Symbol", "OrderType",
                                    "OrderStatus", "Amount", "Time", "Reserve"};
  std::vector<std::string> values = {"O1", "A1", "EUR/USD", "L", "W", "500",
                                     "2024/03/05 23:07:09", "r"};
  CTblOrder* o = new CTblOrder(CTblRow(names, values));
  EXPECT_EQ("O1", o->getOrderID());
  EXPECT_EQ("EUR/USD", o->getInstrument());
  // OrderType L makes a limit order, and columns not in the row keep zero or empty values.
  EXPECT_TRUE(o->isLimitOrder());
  EXPECT_EQ("W", o->getStatus());
  EXPECT_DOUBLE_EQ(500, o->getAmount());
  EXPECT_DOUBLE_EQ(0, o->getRate());  // missing column
  EXPECT_EQ("", o->getBS());          // missing column
  EXPECT_EQ(kWhen, o->getTime());
  EXPECT_EQ(1, o->getStatusKbn());

  o->setTypeStop(2);
  o->setIsEntryOrder(true);
  o->setTrlMinMove(3);
  o->setStatusKbn(9);
  o->setLoginId("u1");
  o->setPos(2);
  CTblOrder* copy = new CTblOrder(*o);
  // The copy resets the position to -1 and keeps the stop kind, entry flag, status and login id.
  EXPECT_EQ(-1, copy->getPos());
  EXPECT_EQ(2, copy->getTypeStop());
  EXPECT_TRUE(copy->getIsEntryOrder());
  EXPECT_EQ(9, copy->getStatusKbn());
  EXPECT_EQ("u1", copy->getLoginId());
  // init clears the stop kind, entry flag, amount and time, and sets the status back to 1, but
  // keeps the order id.
  copy->init();
  EXPECT_EQ(0, copy->getTypeStop());
  EXPECT_FALSE(copy->getIsEntryOrder());
  EXPECT_DOUBLE_EQ(0, copy->getAmount());
  EXPECT_EQ(0, copy->getTime());
  EXPECT_EQ(1, copy->getStatusKbn());
  EXPECT_EQ("O1", copy->getOrderID());
  copy->release();
  o->release();
}

}  // namespace
