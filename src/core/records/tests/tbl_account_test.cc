// Account record: constructors from every source and its text and SQL forms.
#include "core/records/tbl_account.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/records/tests/test_support.h"

namespace {

using namespace std::string_literals;

// Fills every field with a distinct value so each column of the text and SQL forms can be told
// apart; the caller gets one reference and ends it with release.
CTblAccount* sample() {
  CTblAccount* a = new CTblAccount();
  a->setAccountID("A-1");
  a->setAccountName("Main");
  a->setKind("32");
  a->setBalance(1000.5);
  a->setEquity(1025.25);
  a->setDayPL(-3);
  a->setGrossPL(24.75);
  a->setUsedMargin(100);
  a->setUsableMargin(900);
  a->setUsableMarginInPercentage(90);
  a->setUsableMaintMarginInPercentage(80);
  a->setMarginRate(0.04);
  a->setHedging("Y");
  a->setCurrency("JPY");
  a->setBroker("BrokerX");
  a->setReserve("r");
  a->setLoginId("u1");
  return a;
}

TEST(TblAccount, DefaultDump) {
  CTblAccount* a = new CTblAccount();
  // A default record dumps nine of its fields, with empty texts, zero amounts and Hedging N.
  EXPECT_EQ(
      "\n>>>> [Account] <<<<\nAccountID: \nAccountName: \nBalance: 0.000000\nGrossPL: 0.000000"
      "\nUsedMargin: 0.000000\nUsableMargin: 0.000000\nMarginRate: 0.000000\nHedging: N"
      "\nCurrency: ",
      a->toString());
  // A record built with no source has status 1 and time 0, and release returning 0 means this was
  // its only reference and the record is gone.
  EXPECT_EQ(1, a->getStatusKbn());
  EXPECT_EQ(0, a->getTime());
  EXPECT_EQ(0, a->release());
}

TEST(TblAccount, TextForms) {
  CTblAccount* a = sample();
  EXPECT_EQ(
      "\n>>>> [Account] <<<<\nAccountID: A-1\nAccountName: Main\nBalance: 1000.500000"
      "\nGrossPL: 24.750000\nUsedMargin: 100.000000\nUsableMargin: 900.000000"
      "\nMarginRate: 0.040000\nHedging: Y\nCurrency: JPY",
      a->toString());
  // The XML form carries five members and the JSON form eight, with amounts as six-decimal numbers
  // and texts quoted.
  EXPECT_EQ(
      "<account><AccountID>A-1</AccountID><Balance>1000.500000</Balance><DayPL>-3.000000</DayPL>"
      "<UsedMargin>100.000000</UsedMargin><GrossPL>24.750000</GrossPL></account>",
      a->toXmlText());
  EXPECT_EQ(
      "{\"AccountID\":\"A-1\",\"Balance\":1000.500000,\"Equity\":1025.250000,"
      "\"DayPL\":-3.000000,\"UsedMargin\":100.000000,\"UsableMargin\":900.000000,"
      "\"GrossPL\":24.750000,\"Hedging\":\"Y\"}",
      a->toJsonText());
  a->release();
}

TEST(TblAccount, SqlStatements) {
  ScopedTz tz("Asia/Tokyo");
  CTblAccount* a = sample();
  EXPECT_EQ("SELECT * FROM `Account` WHERE `AccountID`='A-1'", a->getSelSql());
  EXPECT_EQ("DELETE FROM `Account` WHERE `AccountID`='A-1'", a->getDelSql());
  // The insert lists every column in table order, the two percentages as whole numbers, then the
  // login id and time twice, once for the inserting and once for the updating user.
  expectWithNow(
      "INSERT INTO `Account` VALUES ('A-1','Main','32',1000.500000,1025.250000,-3.000000,"
      "24.750000,100.000000,900.000000,90,80,0.040000,'Y','JPY','BrokerX','r',"
      "'u1','{now}','u1','{now}')",
      [a] { return a->getInsSql(); });
  // The update sets every column but the key and the inserting user and time, and selects the row
  // by AccountID.
  expectWithNow(
      "UPDATE `Account` SET `AccountName`='Main',`AccountType`='32',`Balance`=1000.500000,"
      "`Equity`=1025.250000,`DayPL`=-3.000000,`GrossPL`=24.750000,`UsedMargin`=100.000000,"
      "`UsableMargin`=900.000000,`UsableMarginInPercentage`=90,"
      "`UsableMaintMarginInPercentage`=80,`MarginRate`=0.040000,`Hedging`='Y',"
      "`Currency`='JPY',`Broker`='BrokerX',`Reserve`='r',`upd_user_id`='u1',"
      "`upd_datetime`='{now}' WHERE `AccountID`='A-1'",
      [a] { return a->getUpdSql(); });
  a->release();
}

TEST(TblAccount, HostileTextsStayInsideTheirValues) {
  ScopedTz tz("Asia/Tokyo");
  // The std::string literal keeps the embedded NUL, so nasty holds bytes after it that a C text
  // never reaches.
  const std::string nasty = "O'Br\\ien\"\r\n\0<&>\xe5\x86\x86"s;
  CTblAccount* a = new CTblAccount();
  a->setAccountID("id'1");
  a->setAccountName(nasty.c_str());  // a C text ends at the NUL
  // The first five bytes, O'Br and a backslash, end on the backslash, which must come out doubled
  // so it cannot escape the closing quote.
  a->setHedging(nasty.substr(0, 5).c_str());
  std::string ins = a->getInsSql();
  // Quote, backslash, double quote, CR and LF each gain a backslash, the name stops at the NUL,
  // and the unset kind is an empty quoted value.
  EXPECT_NE(std::string::npos, ins.find("('id\\'1','O\\'Br\\\\ien\\\"\\r\\n','',"));
  std::string upd = a->getUpdSql();
  EXPECT_NE(std::string::npos, upd.find("`AccountName`='O\\'Br\\\\ien\\\"\\r\\n',"));
  EXPECT_NE(std::string::npos, upd.find(" WHERE `AccountID`='id\\'1'"));
  EXPECT_NE(std::string::npos, upd.find(",`Hedging`='O\\'Br\\\\',"));
  // In XML the quote becomes &apos; rather than a backslash escape.
  EXPECT_NE(std::string::npos, a->toXmlText().find("<AccountID>id&apos;1</AccountID>"));

  // The shared-memory text reads back to the same texts, hostile bytes included.
  CTblAccount tmp;
  // A quote, a closing brace and a line break would end a hand-built JSON text early, so reading
  // these back shows the writer escapes them.
  tmp.setAccountID("x\"}\n\xe2\x82\xac");
  tmp.setHedging("O'Br\\");
  picojson::object obj = parseObject(tmp.toJsonText());
  CTblAccount* back = new CTblAccount(obj);
  EXPECT_EQ("x\"}\n\xe2\x82\xac", back->getAccountID());
  EXPECT_EQ("O'Br\\", back->getHedging());
  back->release();
  a->release();
}

TEST(TblAccount, BrokerJson) {
  // Each entry pairs a field element with the member the broker sends, so acct feeds the id and
  // bal the balance.
  auto map = makeTag("account", {{"accountid", "acct", {}}, {"accountname", "nm", {}},
                                 {"balance", "bal", {}}, {"grosspl", "gpl", {}},
                                 {"equity", "eq", {}}, {"usedmargin", "um", {}},
                                 {"daypl", "dpl", {}}, {"marginrate", "mr", {}},
                                 {"usablemargin", "usm", {}}});
  struct Case {
    const char* json;
    double equity;
    int status;
    const char* id;
  };
  // Without eq the equity is balance plus gross P/L (1000 + 25 = 1025); a sent eq of 1030 wins; a
  // numeric id keeps all 18 digits and a text balance reads as a number; with no id the status is
  // -1 and the equity is 5 + 0.
  const Case cases[] = {
      {R"({"acct":"A9","bal":1000,"gpl":25})", 1025, 0, "A9"},
      {R"({"acct":"A9","bal":1000,"gpl":25,"eq":1030})", 1030, 0, "A9"},
      {R"({"acct":123456789012345678,"bal":"1000","gpl":25})", 1025, 0, "123456789012345678"},
      {R"({"bal":5})", 5, -1, ""},
  };
  for (const Case& c : cases) {
    picojson::object obj = parseObject(c.json);
    // 99 is no status the reader gives, so each case shows the status was written.
    int status = 99;
    CTblAccount* a = new CTblAccount(obj, map.get(), &status);
    EXPECT_EQ(c.status, status) << c.json;
    EXPECT_EQ(c.id, a->getAccountID()) << c.json;
    EXPECT_DOUBLE_EQ(c.equity, a->getEquity()) << c.json;
    // Every record built from broker JSON has status 1, whether or not its id was found.
    EXPECT_EQ(1, a->getStatusKbn());
    a->release();
  }
  // Without an element for the id the id is never read.
  auto noId = makeTag("account", {{"balance", "bal", {}}});
  picojson::object obj = parseObject(R"({"acct":"A9","bal":7})");
  int status = 0;
  CTblAccount* a = new CTblAccount(obj, noId.get(), &status);
  EXPECT_EQ(-1, status);
  EXPECT_EQ("", a->getAccountID());
  EXPECT_DOUBLE_EQ(7, a->getBalance());
  a->release();
}

TEST(TblAccount, PlainRecord) {
  TblAccount rec;
  std::memset(&rec, 0, sizeof(rec));
  // The id field is filled to its full 40 bytes with no terminator, and the reader still takes
  // exactly those 40 bytes.
  std::memset(rec.AccountID, 'K', sizeof(rec.AccountID));  // no NUL in the field
  std::strcpy(rec.AccountName, "Name");
  std::strcpy(rec.Kind, "36");
  rec.Balance = 10;
  rec.Equity = 11;
  rec.UsableMarginInPercent = 12.9;
  // The percentages are doubles in the plain record: 12.9 truncates to 12 and NaN becomes 0.
  rec.UsableMaintMarginInPercent = std::nan("");
  std::strcpy(rec.Hedging, "Y");
  std::strcpy(rec.Reserve, "res");
  CTblAccount* a = new CTblAccount(rec);
  EXPECT_EQ(std::string(40, 'K'), a->getAccountID());
  EXPECT_EQ("Name", a->getAccountName());
  EXPECT_EQ("Managed account", a->getKindText());
  EXPECT_DOUBLE_EQ(11, a->getEquity());
  EXPECT_EQ(12, a->getUsableMarginInPercentage());
  EXPECT_EQ(0, a->getUsableMaintMarginInPercentage());
  EXPECT_EQ("Y", a->getHedging());
  EXPECT_EQ("res", a->getReserve());
  // Records made from the plain record have status 2.
  EXPECT_EQ(2, a->getStatusKbn());
  a->release();
}

TEST(TblAccount, SharedMemoryRoundTripAndErrors) {
  CTblAccount* a = sample();
  a->setBaseUnitSize(1000);
  picojson::object obj = parseObject(a->toJsonText());
  CTblAccount* b = new CTblAccount(obj);  // BaseUnitSize is neither written nor required
  EXPECT_EQ("A-1", b->getAccountID());
  EXPECT_DOUBLE_EQ(1000.5, b->getBalance());
  EXPECT_DOUBLE_EQ(1025.25, b->getEquity());
  EXPECT_DOUBLE_EQ(-3, b->getDayPL());
  EXPECT_DOUBLE_EQ(100, b->getUsedMargin());
  EXPECT_DOUBLE_EQ(900, b->getUsableMargin());
  EXPECT_DOUBLE_EQ(24.75, b->getGrossPL());
  EXPECT_EQ("Y", b->getHedging());
  EXPECT_EQ(2, b->getStatusKbn());
  // The JSON text carries neither the name nor the login id, so those come back empty; status 2
  // marks a record read from this text.
  EXPECT_EQ("", b->getAccountName());
  EXPECT_EQ("", b->getLoginId());
  EXPECT_EQ(0, b->getBaseUnitSize());
  b->release();
  a->release();

  // Each text breaks one rule of the strict reader: the first lacks Hedging, the second sends
  // Balance as a text and the third sends the id as a number, which the broker constructor accepts
  // but this one does not.
  const char* const bad[] = {
      R"({"AccountID":"A","Balance":1,"Equity":1,"DayPL":1,"UsedMargin":1,"UsableMargin":1,"GrossPL":1})",
      R"({"AccountID":"A","Balance":"1","Equity":1,"DayPL":1,"UsedMargin":1,"UsableMargin":1,"GrossPL":1,"Hedging":"N"})",
      R"({"AccountID":7,"Balance":1,"Equity":1,"DayPL":1,"UsedMargin":1,"UsableMargin":1,"GrossPL":1,"Hedging":"N"})",
  };
  for (const char* text : bad) {
    picojson::object o = parseObject(text);
    EXPECT_THROW(CTblAccount x(o), std::runtime_error) << text;
  }
}

TEST(TblAccount, DatabaseRow) {
  std::vector<std::string> names = {"AccountID", "AccountName", "AccountType", "Balance",
                                    "UsableMarginInPercentage", "Hedging", "Reserve"};
  std::vector<std::string> values = {"A-2", "N", "38", "55.5", "77", "Y", "z"};
  // Columns are matched by name, so missing ones keep their defaults and AccountType fills the
  // kind.
  CTblAccount* a = new CTblAccount(CTblRow(names, values));
  EXPECT_EQ("A-2", a->getAccountID());
  EXPECT_EQ("Controlled account", a->getKindText());
  EXPECT_DOUBLE_EQ(55.5, a->getBalance());
  EXPECT_DOUBLE_EQ(0, a->getEquity());  // missing column
  EXPECT_EQ(77, a->getUsableMarginInPercentage());
  EXPECT_EQ("", a->getCurrency());      // missing column
  EXPECT_EQ("Y", a->getHedging());
  EXPECT_EQ(1, a->getStatusKbn());
  a->release();
}

TEST(TblAccount, KindTextsInitAndCopy) {
  struct Case { const char* kind; const char* text; };
  // The codes 32, 36 and 38 have texts; any other code, the empty one included, is shown as it
  // stands.
  for (const Case& c : {Case{"32", "Trading account"}, Case{"36", "Managed account"},
                        Case{"38", "Controlled account"}, Case{"99", "99"}, Case{"", ""}}) {
    CTblAccount a;
    a.setKind(c.kind);
    EXPECT_EQ(c.text, a.getKindText());
  }
  CTblAccount* a = sample();
  a->setPos(4);
  a->addRef();
  CTblAccount* copy = new CTblAccount(*a);
  // The copy starts at position -1 with its own single reference, so its release returns 0 and
  // deletes only the copy, while the fields, login id included, are copied.
  EXPECT_EQ(-1, copy->getPos());
  EXPECT_EQ("u1", copy->getLoginId());
  EXPECT_EQ(a->getInsSql().substr(0, 60), copy->getInsSql().substr(0, 60));
  EXPECT_EQ(0, copy->release());
  copy = new CTblAccount(*a);
  // init clears the balance and currency and puts Hedging back to N but keeps AccountID.
  copy->init();
  EXPECT_DOUBLE_EQ(0, copy->getBalance());
  EXPECT_EQ("N", copy->getHedging());
  EXPECT_EQ("", copy->getCurrency());
  EXPECT_EQ("A-1", copy->getAccountID());
  copy->release();
  // sample gave one reference and addRef a second, so the two releases return 1 and then 0.
  EXPECT_EQ(1, a->release());
  EXPECT_EQ(0, a->release());
}

}  // namespace
