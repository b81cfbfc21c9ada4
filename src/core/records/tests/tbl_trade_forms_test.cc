// Trade record: text forms, mail, JSON readers, table statements and the row constructor.
#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/tag.h"
#include "core/records/tbl_message.h"
#include "core/records/tbl_point.h"
#include "core/records/tbl_trade.h"
#include "core/records/tbl_ts_context.h"
#include "core/records/tests/test_support.h"

namespace {

// The other times in this file are built from this base plus 60, 3600 or 7200 seconds.
const time_t kOpen = 1704164645;  // 2024/01/02 03:04:05 UTC, 12:04:05 in Tokyo

// A closed-looking set of figures on an open trade; times read in Tokyo.
void fill(CTblTrade& t) {
  t.setTradeID("T1");
  t.setAccountID("A1");
  t.setOfferID("O1");
  t.setInstrument("EUR/USD");
  t.setAmount(1000);
  t.setBS("B");
  t.setOpen(1.1);
  t.setClose(1.2);
  t.setStop(1.05);
  t.setLimit(1.3);
  t.setHigh(1.25);
  t.setLow(1.08);
  // PL is given a value here; elsewhere an unset PL is written as 0 in the text and SQL forms.
  t.setPL(1000);
  t.setGrossPL(123.5);
  t.setCom(1.5);
  t.setInt(-0.25);
  // The close time is left at 0, so the trade counts as open, and every local form writes the
  // epoch for it, 09:00 in Tokyo.
  t.setOpenTime(kOpen);
  t.setOpenOrderID("oo");
  t.setCloseOrderID("co");
  t.setStopOrderID("so");
  t.setLimitOrderID("lo");
  t.setMaxSumPL(7.5);
  t.setMaxSumPLCount(3);
  t.setMaxSumPLTime(kOpen + 60);
  t.setCurSumPL(2.5);
  t.setCurSumPLCount(2);
  // The full update builds Reserve from these low and high times as 'low,high' local time texts.
  t.setLowTime(kOpen);
  t.setHighTime(kOpen + 3600);
  t.setLoginId("u1");
}

// This is the dump of the filled trade in Tokyo. BS is followed by its word in brackets, times are
// local, and the open trade's close time prints as the local epoch. The MaxSumPL and running-sum
// members and Reserve have no line.
const char kDump[] =
    "\n>>>> [Trade] <<<<"
    "\nTradeID: T1\nAccountID: A1\nOfferID: O1\nSymbol: EUR/USD\nBS: B(Buy)"
    "\nAmount: 1000.000000\nOpen: 1.100000\nClose: 1.200000\nStop: 1.050000"
    "\nLimit: 1.300000\nHigh: 1.250000\nLow: 1.080000\nPL: 1000.000000\nGrossPL: 123.500000"
    "\nCommission: 1.500000\nInterest: -0.250000"
    "\nOpenTime: 2024/01/02 12:04:05\nCloseTime: 1970/01/01 09:00:00"
    "\nOpenOrderID: oo\nCloseOrderID: co\nStopOrderID: so\nLimitOrderID: lo";

TEST(TblTradeText, DumpOfAFilledTrade) {
  ScopedTz tz("Asia/Tokyo");
  CTblTrade t;
  fill(t);
  EXPECT_EQ(kDump, t.toString());
}

TEST(TblTradeText, DumpOfADefaultTrade) {
  ScopedTz tz("Asia/Tokyo");
  CTblTrade t;
  std::string s = t.toString();
  // PL and GrossPL print as 0 when unset.
  EXPECT_NE(std::string::npos, s.find("\nPL: 0.000000\n")) << s;
  EXPECT_NE(std::string::npos, s.find("\nGrossPL: 0.000000\n")) << s;
  // An empty BS prints as empty brackets.
  EXPECT_NE(std::string::npos, s.find("\nBS: ()\n")) << s;
  EXPECT_NE(std::string::npos,
            s.find("\nOpenTime: 1970/01/01 09:00:00\nCloseTime: 1970/01/01 09:00:00\n"))
      << s;
  // The dump ends with the limit order id line, empty here, and has no trailing newline.
  EXPECT_EQ("\nLimitOrderID: ", s.substr(s.size() - 15));
}

TEST(TblTradeText, SummaryWritesPLAsStored) {
  ScopedTz tz("Asia/Tokyo");
  CTblTrade t;
  fill(t);
  EXPECT_EQ(
      "Symbol:EUR/USD BS:B OpenTime: 2024/01/02 12:04:05 CloseTime: 1970/01/01 09:00:00 "
      "Open: 1.100000 Close: 1.200000 PL: 1000.000000",
      t.toStringA());
  // toStringA prints PL as stored, so DBL_MAX is not turned into 0 the way the column-list update
  // turns it. With six decimals, DBL_MAX, about 1.8e308, prints 309 digits before the point.
  t.setPL(DBL_MAX);
  std::string s = t.toStringA();
  size_t at = s.find(" PL: ");
  ASSERT_NE(std::string::npos, at);
  std::string pl = s.substr(at + 5);
  EXPECT_EQ(309u, pl.find('.')) << pl;
  EXPECT_EQ("179769313486231570", pl.substr(0, 18));
}

TEST(TblTradeText, XmlElement) {
  CTblTrade t;
  fill(t);
  // The XML form carries only the id, open, stop, limit, high, low and the two profits, with no
  // close or times.
  EXPECT_EQ(
      "<trade><TradeID>T1</TradeID><Open>1.100000</Open><Stop>1.050000</Stop>"
      "<Limit>1.300000</Limit><High>1.250000</High><Low>1.080000</Low>"
      "<PL>1000.000000</PL><GrossPL>123.500000</GrossPL></trade>",
      t.toXmlText());
  // A trade with nothing set still writes 0 for both profits.
  CTblTrade unset;
  std::string x = unset.toXmlText();
  EXPECT_NE(std::string::npos, x.find("<PL>0.000000</PL><GrossPL>0.000000</GrossPL>")) << x;
}

TEST(TblTradeText, XmlEscapesTheTradeId) {
  CTblTrade t;
  t.setTradeID("a\"<b>&'");
  std::string x = t.toXmlText();
  // All five XML special characters in the id are replaced by entities, in place.
  EXPECT_EQ(0u, x.find("<trade><TradeID>a&quot;&lt;b&gt;&amp;&apos;</TradeID><Open>")) << x;
}

TEST(TblTradeText, JsonObject) {
  CTblTrade t;
  fill(t);
  // JSON times are UTC texts, 03:04:05 for the open time, whereas the dump shows local ones.
  EXPECT_EQ(
      "{\"TradeID\":\"T1\",\"Symbol\":\"EUR/USD\",\"Amount\":1000.000000,\"BS\":\"B\","
      "\"Open\":1.100000,\"Close\":1.200000,\"Stop\":1.050000,\"Limit\":1.300000,"
      "\"High\":1.250000,\"Low\":1.080000,\"PL\":1000.000000,\"GrossPL\":123.500000,"
      "\"OpenTime\":\"2024/01/02 03:04:05\",\"CloseTime\":\"1970/01/01 00:00:00\","
      "\"MaxSumPL\":7.500000,\"MaxSumPLCount\":3,\"MaxSumPLTime\":\"2024/01/02 03:05:05\","
      "\"CurSumPL\":2.500000,\"CurSumPLCount\":2}",
      t.toJsonText());

  CTblTrade def;
  std::string d = def.toJsonText();
  EXPECT_EQ(0u, d.find("{\"TradeID\":\"\",\"Symbol\":\"\",\"Amount\":0.000000,")) << d;
  EXPECT_NE(std::string::npos, d.find("\"PL\":0.000000,\"GrossPL\":0.000000,")) << d;
  // A default trade writes three epoch times, one each for open, close and MaxSumPL time.
  size_t epochs = 0;
  for (size_t at = d.find("\"1970/01/01 00:00:00\""); at != std::string::npos;
       at = d.find("\"1970/01/01 00:00:00\"", at + 1)) {
    ++epochs;
  }
  EXPECT_EQ(3u, epochs) << d;
}

TEST(TblTradeText, JsonTextsCannotInjectMembers) {
  // A broker's trade id that tries to close the string and add its own members.
  const char* hostile = "x\",\"PL\":99,\"Symbol\":\"EVIL\\";
  CTblTrade t;
  t.setTradeID(hostile);
  t.setInstrument("line\nbreak");
  t.setBS("B");
  picojson::object obj = parseObject(t.toJsonText());
  // 19 members is the same count as the filled trade in JsonObject, so the id's text added no
  // member of its own. Its trailing backslash must also have been escaped, or it would have
  // swallowed the closing quote.
  ASSERT_EQ(19u, obj.size());
  EXPECT_EQ(hostile, obj["TradeID"].get<std::string>());
  EXPECT_EQ("line\nbreak", obj["Symbol"].get<std::string>());
  // PL is the unset value, written as 0; the 99 inside the id was not taken as PL.
  EXPECT_EQ(0, obj["PL"].get<double>());
}

TEST(TblTradeText, MailAnnouncesOpenedAndClosedTrades) {
  ScopedTz tz("Asia/Tokyo");
  CTblTrade t;
  fill(t);

  // Without contexts or a point, the body is exactly the dump, and the subject is 'Trade', the
  // symbol and the local open time.
  std::unique_ptr<CTblMessage> plain(t.toSmtpMessage("to@x", "cc@x", "bcc@x", nullptr, nullptr));
  EXPECT_EQ("Trade EUR/USD 2024/01/02 12:04:05", plain->getSubject());
  EXPECT_EQ(kDump, plain->getText());
  EXPECT_EQ("to@x", plain->getTo());
  EXPECT_EQ("cc@x", plain->getCc());
  EXPECT_EQ("bcc@x", plain->getBcc());
  EXPECT_EQ(9, plain->getContentType());
  EXPECT_EQ(4, plain->getMailType());
  EXPECT_EQ(1, plain->getStatusKbn());

  std::vector<CTblTsContext*> none;
  // An empty context list adds nothing to the body.
  std::unique_ptr<CTblMessage> empty(t.toSmtpMessage("to@x", "", "", &none, nullptr));
  EXPECT_EQ(kDump, empty->getText());

  CTblTsContext a;
  a.getIndicator().Class = "A";
  a.getIndicator().Title = "rsi";
  a.getIndicator().values = {55};
  CTblTsContext b;
  b.getIndicator().Class = "B";
  b.setTradeMethodName("breakout");
  std::vector<CTblTsContext*> contexts = {&a, &b};
  CTblPoint point;
  std::unique_ptr<CTblMessage> full(t.toSmtpMessage("to@x", "", "", &contexts, &point));
  // Each context adds a blank line and its class in brackets, then either its values by title
  // (rsi: 55 for a) or its trade method name (for b, which has no values). The point's toStringA
  // follows after one newline.
  EXPECT_EQ(std::string(kDump) + "\n\n[A]\nrsi: 55.000000" + "\n\n[B]\nTradeMethodName: breakout" +
                "\n" + point.toStringA(),
            full->getText());

  // Once a close time is set, the subject starts with 'Closed Trade' and uses the close time:
  // kOpen + 7200 is 14:04:05 in Tokyo.
  t.setCloseTime(kOpen + 7200);
  std::unique_ptr<CTblMessage> closed(t.toSmtpMessage("to@x", "", "", nullptr, nullptr));
  EXPECT_EQ("Closed Trade EUR/USD 2024/01/02 14:04:05", closed->getSubject());
}

// --- JSON readers ---

// The configuration element that names a broker's trade members.
std::unique_ptr<CTag> brokerTag() {
  // Each entry gives a member name, the broker's key and attributes. For instrument, 'comb' names
  // the separator the broker uses, so EUR_USD becomes EUR/USD. For bs, the attributes map the
  // broker's side words to B and S.
  return makeTag("trade", {{"id", "tradeId", {}},
                           {"accountid", "acct", {}},
                           {"instrument", "pair", {{"comb", "_"}}},
                           {"amount", "units", {}},
                           {"bs", "side", {{"buy", "B"}, {"sell", "S"}}},
                           {"open", "price", {}},
                           {"close", "current", {}},
                           {"stop", "sl", {}},
                           {"unttrlmove", "trail", {}},
                           {"limit", "tp", {}},
                           {"pl", "pips", {}},
                           {"grosspl", "money", {}},
                           {"commission", "fee", {}},
                           {"opentime", "opened", {}},
                           {"closetime", "closed", {}}});
}

TEST(TblTradeJson, BrokerObjectWithEveryMember) {
  std::unique_ptr<CTag> tag = brokerTag();
  // Amount arrives as a string, PL as an integer, the open time as an ISO text with a T, and the
  // close time as epoch seconds, and all of them are read.
  picojson::object obj = parseObject(
      "{\"tradeId\":\"77\",\"acct\":\"A9\",\"pair\":\"EUR_USD\",\"units\":\"1000\","
      "\"side\":\"BUY\",\"price\":1.1,\"current\":1.2,\"sl\":1.0,\"trail\":0.5,\"tp\":1.4,"
      "\"pips\":100,\"money\":12.5,\"fee\":0.3,\"opened\":\"2024-01-02T03:04:05\","
      "\"closed\":1704168245}");
  // status starts at 99, so a value the constructor never wrote would show.
  int status = 99;
  CTblTrade t(obj, tag.get(), &status);
  EXPECT_EQ(0, status);
  EXPECT_EQ("77", t.getTradeID());
  EXPECT_EQ("A9", t.getAccountID());
  EXPECT_EQ("EUR/USD", t.getInstrument());
  EXPECT_EQ(1000, t.getAmount());
  EXPECT_EQ("B", t.getBS());
  EXPECT_EQ(1.1, t.getOpen());
  EXPECT_EQ(1.2, t.getClose());
  EXPECT_EQ(1.0, t.getStop());
  EXPECT_EQ(0.5, t.getUntTrlMove());
  EXPECT_EQ(1.4, t.getLimit());
  EXPECT_EQ(100, t.getPL());
  EXPECT_EQ(12.5, t.getGrossPL());
  EXPECT_EQ(0.3, t.getCom());
  EXPECT_EQ(kOpen, t.getOpenTime());
  EXPECT_EQ(kOpen + 3600, t.getCloseTime());
  EXPECT_EQ(1, t.getStatusKbn());
  // Members the tag does not map keep their defaults: offer id empty, and high and interest 0.
  EXPECT_EQ("", t.getOfferID());
  EXPECT_EQ(0, t.getHigh());
  EXPECT_EQ(0, t.getInt());
}

TEST(TblTradeJson, BrokerObjectCases) {
  // A trade id decides the status: without one, or with an empty one, status is -1, and a numeric
  // id is turned into its text. Side words match the tag's attributes regardless of case, and a
  // word with no attribute leaves BS empty.
  struct Case {
    const char* name;
    const char* json;
    int status;
    const char* id;
    const char* bs;
    const char* symbol;
  } cases[] = {
      {"id only", "{\"tradeId\":\"5\"}", 0, "5", "", ""},
      {"no id", "{\"acct\":\"A\"}", -1, "", "", ""},
      {"empty id", "{\"tradeId\":\"\"}", -1, "", "", ""},
      {"numeric id", "{\"tradeId\":123}", 0, "123", "", ""},
      {"lower-case side", "{\"tradeId\":\"1\",\"side\":\"sell\"}", 0, "1", "S", ""},
      {"side without attribute", "{\"tradeId\":\"1\",\"side\":\"hold\"}", 0, "1", "", ""},
      {"null members untouched", "{\"tradeId\":\"1\",\"pips\":null,\"pair\":null}", 0, "1", "",
       ""},
  };
  std::unique_ptr<CTag> tag = brokerTag();
  for (const Case& c : cases) {
    picojson::object obj = parseObject(c.json);
    int status = 99;
    CTblTrade t(obj, tag.get(), &status);
    EXPECT_EQ(c.status, status) << c.name;
    EXPECT_EQ(c.id, t.getTradeID()) << c.name;
    EXPECT_EQ(c.bs, t.getBS()) << c.name;
    EXPECT_EQ(c.symbol, t.getInstrument()) << c.name;
    // DBL_MAX marks an unset profit, as distinct from a profit of 0.
    EXPECT_EQ(DBL_MAX, t.getPL()) << c.name;
    EXPECT_EQ(DBL_MAX, t.getGrossPL()) << c.name;
    EXPECT_EQ(0, t.getAmount()) << c.name;
    EXPECT_EQ(0, t.getOpenTime()) << c.name;
  }
}

TEST(TblTradeJson, BrokerObjectWithoutSideOrSeparatorKeepsTheBrokersTexts) {
  std::unique_ptr<CTag> tag = makeTag("trade", {{"id", "tradeId", {}},
                                                {"instrument", "pair", {}},
                                                {"bs", "side", {}}});
  // "bs" exists but has no attributes: a side text maps to nothing.
  picojson::object obj = parseObject("{\"tradeId\":\"1\",\"pair\":\"EUR_USD\",\"side\":\"B\"}");
  int status = 0;
  CTblTrade withBs(obj, tag.get(), &status);
  // With no comb attribute, the broker's '_' is kept.
  EXPECT_EQ("EUR_USD", withBs.getInstrument());
  EXPECT_EQ("", withBs.getBS());

  // Here the 'side' key is mapped as the stop member, not as bs.
  std::unique_ptr<CTag> bare = makeTag("trade", {{"id", "tradeId", {}}, {"stop", "side", {}}});
  picojson::object obj2 = parseObject("{\"tradeId\":\"1\",\"side\":\"BUY\"}");
  CTblTrade noBs(obj2, bare.get(), &status);
  EXPECT_EQ(0, status);
  // No "bs" element: its member name is empty, so nothing is read and nothing is mapped.
  EXPECT_EQ("", noBs.getBS());
  // A member literally named "" is the key that the absent bs element maps to. With no attributes,
  // its text is taken as it is.
  picojson::object obj3 = parseObject("{\"tradeId\":\"1\",\"\":\"BUY\"}");
  CTblTrade emptyName(obj3, bare.get(), &status);
  EXPECT_EQ("BUY", emptyName.getBS());
}

TEST(TblTradeJson, SharedMemoryRoundTrip) {
  CTblTrade src;
  fill(src);
  picojson::object obj = parseObject(src.toJsonText());
  // The one-argument object constructor reads the toJsonText members back. Members that form
  // lacks, such as account, order ids and commission, stay at their defaults, and status comes
  // back as 2.
  CTblTrade back(obj);
  EXPECT_EQ("T1", back.getTradeID());
  EXPECT_EQ("EUR/USD", back.getInstrument());
  EXPECT_EQ("B", back.getBS());
  EXPECT_EQ(1000, back.getAmount());
  EXPECT_EQ(1.1, back.getOpen());
  EXPECT_EQ(1.2, back.getClose());
  EXPECT_EQ(1.05, back.getStop());
  EXPECT_EQ(1.3, back.getLimit());
  EXPECT_EQ(1.25, back.getHigh());
  EXPECT_EQ(1.08, back.getLow());
  EXPECT_EQ(1000, back.getPL());
  EXPECT_EQ(123.5, back.getGrossPL());
  EXPECT_EQ(kOpen, back.getOpenTime());
  // The epoch close time in the text reads back as 0, meaning open.
  EXPECT_EQ(0, back.getCloseTime());
  EXPECT_EQ(7.5, back.getMaxSumPL());
  EXPECT_EQ(3, back.getMaxSumPLCount());
  EXPECT_EQ(kOpen + 60, back.getMaxSumPLTime());
  EXPECT_EQ(2.5, back.getCurSumPL());
  EXPECT_EQ(2, back.getCurSumPLCount());
  EXPECT_EQ(2, back.getStatusKbn());
  EXPECT_EQ("", back.getAccountID());
  EXPECT_EQ("", back.getOpenOrderID());
  EXPECT_EQ(0, back.getCom());

  // An unset profit is written as 0 and so comes back as 0.
  CTblTrade unset;
  picojson::object obj2 = parseObject(unset.toJsonText());
  CTblTrade back2(obj2);
  EXPECT_EQ(0, back2.getPL());
  EXPECT_EQ(0, back2.getGrossPL());
}

TEST(TblTradeJson, SharedMemoryObjectOfTheWrongShapeRaises) {
  CTblTrade src;
  fill(src);
  // Each case removes a member or gives it the wrong JSON type. A text where a number belongs, or
  // a number where a text belongs, throws runtime_error just like a missing member.
  struct Case {
    const char* name;
    const char* member;
    const char* replacement;  // null: remove the member
  } cases[] = {
      {"missing count", "CurSumPLCount", nullptr},
      {"missing id", "TradeID", nullptr},
      {"amount as text", "Amount", "\"1000\""},
      {"time as number", "OpenTime", "0"},
      {"count as text", "MaxSumPLCount", "\"3\""},
      {"id as number", "TradeID", "5"},
  };
  for (const Case& c : cases) {
    picojson::object obj = parseObject(src.toJsonText());
    if (c.replacement == nullptr) {
      obj.erase(c.member);
    } else {
      picojson::value v;
      // picojson::parse returns an empty string on success.
      ASSERT_TRUE(picojson::parse(v, c.replacement).empty());
      obj[c.member] = v;
    }
    EXPECT_THROW(CTblTrade t(obj), std::runtime_error) << c.name;
  }
}

TEST(TblTradeJson, SharedMemoryCountsTruncateTowardZero) {
  CTblTrade src;
  struct Case {
    const char* value;
    int want;
  } cases[] = {{"2.9", 2}, {"-2.9", -2}, {"0", 0}, {"1e20", INT_MAX}, {"-1e20", INT_MIN}};
  for (const Case& c : cases) {
    picojson::object obj = parseObject(src.toJsonText());
    picojson::value v;
    ASSERT_TRUE(picojson::parse(v, c.value).empty());
    obj["MaxSumPLCount"] = v;
    obj["CurSumPLCount"] = v;
    CTblTrade t(obj);
    EXPECT_EQ(c.want, t.getMaxSumPLCount()) << c.value;
    EXPECT_EQ(c.want, t.getCurSumPLCount()) << c.value;
  }
  picojson::object obj = parseObject(src.toJsonText());
  // A time text that does not read gives -1 rather than a throw, because only the member's type is
  // enforced.
  obj["OpenTime"] = picojson::value(std::string("not a time"));
  EXPECT_EQ(-1, CTblTrade(obj).getOpenTime());
}

TEST(TblTradeJson, RawImageReadKeepsWhatTheTextLacks) {
  CTblTrade src;
  fill(src);
  std::stringstream image;
  // write() then read() on a stringstream both return 0. read() replaces what the JSON form
  // carries and keeps the other members: account id, open order id and login id.
  ASSERT_EQ(0, src.write(image));
  CTblTrade* held = new CTblTrade();
  held->setAccountID("A7");
  held->setOpenOrderID("kept");
  held->setLoginId("u7");
  ASSERT_EQ(0, held->read(image));
  EXPECT_EQ(src.toJsonText(), held->toJsonText());
  // Status after read() is 2, the same as after the object constructor.
  EXPECT_EQ(2, held->getStatusKbn());
  EXPECT_EQ("A7", held->getAccountID());
  EXPECT_EQ("kept", held->getOpenOrderID());
  EXPECT_EQ("u7", held->getLoginId());
  // The trade was created with new and is ended with release().
  held->release();
}

// --- Statements ---

const char kKey[] = " WHERE `TradeID`='T1' AND `AccountID`='A1'";

TEST(TblTradeSql, SelectAndDeleteByKey) {
  CTblTrade t;
  fill(t);
  // Trades are keyed by trade id and account id.
  EXPECT_EQ(std::string("SELECT * FROM `Trade`") + kKey, t.getSelSql());
  EXPECT_EQ(std::string("DELETE FROM `Trade`") + kKey, t.getDelSql());
}

TEST(TblTradeSql, InsertOfADefaultTrade) {
  ScopedTz tz("Asia/Tokyo");
  CTblTrade t;
  // {now} stands for the clock stamp of the statement. On a default trade the unset times are
  // written as the local epoch, 09:00 in Tokyo, and the texts as ''.
  expectWithNow(
      "INSERT INTO `Trade` VALUES ('','','','',0.000000,'',0.000000,0.000000,0.000000,"
      "0.000000,0.000000,0.000000,0.000000,0.000000,0.000000,0.000000,"
      "'1970/01/01 09:00:00','1970/01/01 09:00:00','','','','',0.000000,0,"
      "'1970/01/01 09:00:00',0.000000,0,'','','{now}','','{now}')",
      [&] { return t.getInsSql(); });
}

TEST(TblTradeSql, InsertOfAFilledTrade) {
  ScopedTz tz("Asia/Tokyo");
  CTblTrade t;
  fill(t);
  // The insert writes Reserve as set; it does not build it from the low and high times.
  t.setReserve("r");
  expectWithNow(
      "INSERT INTO `Trade` VALUES ('T1','A1','O1','EUR/USD',1000.000000,'B',1.100000,1.200000,"
      "1.050000,1.300000,1.250000,1.080000,1000.000000,123.500000,1.500000,-0.250000,"
      "'2024/01/02 12:04:05','1970/01/01 09:00:00','oo','co','so','lo',7.500000,3,"
      "'2024/01/02 12:05:05',2.500000,2,'r','u1','{now}','u1','{now}')",
      [&] { return t.getInsSql(); });
}

TEST(TblTradeSql, FullUpdate) {
  ScopedTz tz("Asia/Tokyo");
  // The full update never sets TradeID or AccountID, which appear only in the WHERE.
  const std::string head =
      "UPDATE `Trade` SET `OfferID`='O1',`Symbol`='EUR/USD',`Amount`=1000.000000,`BS`='B',"
      "`Open`=1.100000,`Close`=1.200000,`Stop`=1.050000,`Limit`=1.300000,`High`=1.250000,"
      "`Low`=1.080000,`PL`=1000.000000,`GrossPL`=123.500000,`Commission`=1.500000,"
      "`Interest`=-0.250000,`OpenTime`='2024/01/02 12:04:05',"
      "`CloseTime`='1970/01/01 09:00:00'";
  const std::string sums =
      ",`MaxSumPL`=7.500000,`MaxSumPLCount`=3,`MaxSumPLTime`='2024/01/02 12:05:05',"
      "`CurSumPL`=2.500000,`CurSumPLCount`=2";
  const std::string tail = ",`upd_user_id`='u1',`upd_datetime`='{now}'" + std::string(kKey);

  CTblTrade t;
  fill(t);
  // With every order id set, all four columns appear. Reserve is built from the low and high times
  // as local text: kOpen and kOpen + 3600 give 12:04:05 and 13:04:05.
  expectWithNow(head + ",`OpenOrderID`='oo',`CloseOrderID`='co',`StopOrderID`='so',"
                       "`LimitOrderID`='lo'" +
                    sums + ",`Reserve`='2024/01/02 12:04:05,2024/01/02 13:04:05'" + tail,
                [&] { return t.getUpdSql(); });

  // An empty order id drops its column, and a non-empty Reserve is written as it is instead of
  // being built.
  t.setStopOrderID("");
  t.setReserve("kept");
  expectWithNow(head + ",`OpenOrderID`='oo',`CloseOrderID`='co',`LimitOrderID`='lo'" + sums +
                    ",`Reserve`='kept'" + tail,
                [&] { return t.getUpdSql(); });

  t.setOpenOrderID("");
  t.setCloseOrderID("");
  t.setLimitOrderID("");
  // With all four order ids empty, none of those columns appear.
  expectWithNow(head + sums + ",`Reserve`='kept'" + tail, [&] { return t.getUpdSql(); });
}

TEST(TblTradeSql, ColumnListUpdate) {
  ScopedTz tz("Asia/Tokyo");
  const std::string tail = "`upd_user_id`='u1',`upd_datetime`='{now}'" + std::string(kKey);
  struct Case {
    const char* name;
    std::vector<std::string> columns;
    const char* sets;
  } cases[] = {
      {"close and unset PL", {"Close", "PL"}, "`Close`=1.200000,`PL`=0.000000,"},
      {"empty close order id", {"Close", "CloseOrderID"}, "`Close`=1.200000,"},
      {"unknown only", {"Kind"}, ""},
      {"case matters", {"close", "pl"}, ""},
      {"twice", {"Stop", "Stop"}, "`Stop`=1.050000,`Stop`=1.050000,"},
      {"every recognised name",
       {"Amount", "Close", "Stop", "Limit", "High", "Low", "PL", "GrossPL", "CloseTime",
        "CloseOrderID", "StopOrderID", "LimitOrderID", "MaxSumPL", "MaxSumPLCount",
        "MaxSumPLTime", "CurSumPL", "CurSumPLCount", "Reserve", "Open", "OfferID"},
       "`Amount`=1000.000000,`Close`=1.200000,`Stop`=1.050000,`Limit`=1.300000,"
       "`High`=1.250000,`Low`=1.080000,`PL`=0.000000,`GrossPL`=123.500000,"
       "`CloseTime`='1970/01/01 09:00:00',`StopOrderID`='so',`LimitOrderID`='lo',"
       "`MaxSumPL`=7.500000,`MaxSumPLCount`=3,`MaxSumPLTime`='2024/01/02 12:05:05',"
       "`CurSumPL`=2.500000,`CurSumPLCount`=2,"
       "`Reserve`='2024/01/02 12:04:05,2024/01/02 13:04:05',"},
  };
  // PL is set to DBL_MAX, the unset value, and is written as 0. An empty close order id is skipped
  // even when named. Names match case-sensitively, unknown ones are ignored, duplicates are
  // repeated, and Open and OfferID are not among the names this update writes.
  CTblTrade t;
  fill(t);
  t.setPL(DBL_MAX);
  t.setCloseOrderID("");
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    expectWithNow(std::string("UPDATE `Trade` SET ") + c.sets + tail,
                  [&] { return t.getUpdSql(c.columns); });
  }
  std::vector<std::string> none;
  // An empty column list gives an empty statement, not one holding only the stamp columns.
  EXPECT_EQ("", t.getUpdSql(none));
}

TEST(TblTradeSql, TextsAreEscapedLiterals) {
  ScopedTz tz("Asia/Tokyo");
  CTblTrade t;
  t.setTradeID("T'1");
  t.setAccountID("A\\1");
  // A single quote is written as \' and a backslash is doubled, so T'1 becomes T\'1 and A\1
  // becomes A\\1 inside the literals.
  const std::string key = " WHERE `TradeID`='T\\'1' AND `AccountID`='A\\\\1'";
  EXPECT_EQ("SELECT * FROM `Trade`" + key, t.getSelSql());
  EXPECT_EQ("DELETE FROM `Trade`" + key, t.getDelSql());
  EXPECT_EQ(0u, t.getInsSql().find("INSERT INTO `Trade` VALUES ('T\\'1','A\\\\1',"));
  std::string upd = t.getUpdSql();
  EXPECT_EQ(key, upd.substr(upd.size() - key.size()));
  std::vector<std::string> cols = {"Close"};
  upd = t.getUpdSql(cols);
  EXPECT_EQ(key, upd.substr(upd.size() - key.size()));
}

// --- Row constructor ---

TEST(TblTradeRow, ReadsEveryColumn) {
  ScopedTz tz("Asia/Tokyo");
  std::vector<std::string> names = {
      "TradeID",     "AccountID",    "OfferID",      "Symbol",       "Amount",   "BS",
      "Open",        "Close",        "Stop",         "Limit",        "High",     "Low",
      "PL",          "GrossPL",      "Commission",   "Interest",     "OpenTime", "CloseTime",
      "OpenOrderID", "CloseOrderID", "StopOrderID",  "LimitOrderID", "MaxSumPL", "MaxSumPLCount",
      "MaxSumPLTime", "CurSumPL",    "CurSumPLCount", "Reserve",     "ins_user_id"};
  // The open and close times use '-' between date parts and are still read as Tokyo local time.
  // Reserve holds the low and high times as two comma-separated local texts.
  std::vector<std::string> values = {
      "T1", "A1", "O1", "EUR/USD", "1000", "S", "1.1", "1.2", "1.05", "1.3", "1.25", "1.08",
      "-12.5", "3.25", "1.5", "-0.25", "2024-01-02 12:04:05", "2024-01-02 13:04:05", "oo", "co",
      "so", "lo", "7.5", "3", "2024/01/02 12:05:05", "2.5", "2",
      "2024/01/02 12:04:05,2024/01/02 13:04:05", "someone"};
  CTblRow row(names, values);
  CTblTrade t(row);
  EXPECT_EQ("T1", t.getTradeID());
  EXPECT_EQ("A1", t.getAccountID());
  EXPECT_EQ("O1", t.getOfferID());
  EXPECT_EQ("EUR/USD", t.getInstrument());
  EXPECT_EQ(1000, t.getAmount());
  EXPECT_EQ("S", t.getBS());
  EXPECT_EQ(1.1, t.getOpen());
  EXPECT_EQ(1.2, t.getClose());
  EXPECT_EQ(1.05, t.getStop());
  EXPECT_EQ(1.3, t.getLimit());
  EXPECT_EQ(1.25, t.getHigh());
  EXPECT_EQ(1.08, t.getLow());
  EXPECT_EQ(-12.5, t.getPL());
  EXPECT_EQ(3.25, t.getGrossPL());
  EXPECT_EQ(1.5, t.getCom());
  EXPECT_EQ(-0.25, t.getInt());
  EXPECT_EQ(kOpen, t.getOpenTime());
  EXPECT_EQ(kOpen + 3600, t.getCloseTime());
  EXPECT_EQ("oo", t.getOpenOrderID());
  EXPECT_EQ("co", t.getCloseOrderID());
  EXPECT_EQ("so", t.getStopOrderID());
  EXPECT_EQ("lo", t.getLimitOrderID());
  EXPECT_EQ(7.5, t.getMaxSumPL());
  EXPECT_EQ(3, t.getMaxSumPLCount());
  EXPECT_EQ(kOpen + 60, t.getMaxSumPLTime());
  EXPECT_EQ(2.5, t.getCurSumPL());
  EXPECT_EQ(2, t.getCurSumPLCount());
  EXPECT_EQ(kOpen, t.getLowTime());
  EXPECT_EQ(kOpen + 3600, t.getHighTime());
  // The row constructor leaves login id, kind and trailing move unset and status at 1, even though
  // ins_user_id is present.
  EXPECT_EQ("", t.getLoginId());
  EXPECT_EQ("", t.getKind());
  EXPECT_EQ(0, t.getUntTrlMove());
  EXPECT_EQ(1, t.getStatusKbn());
}

TEST(TblTradeRow, TimesOfARow) {
  ScopedTz tz("Asia/Tokyo");
  // An open or MaxSumPL time that is absent or NULL reads as -1. A close time that is the local
  // epoch, empty, NULL or absent reads as 0 (open), while an unreadable one gives -1. Reserve
  // needs two comma-separated parts: one part leaves low and high at 0, and two non-times give -1
  // for both.
  struct Case {
    const char* name;
    std::vector<std::string> names;
    std::vector<const char*> values;
    time_t open, close, maxSum, low, high;
  } cases[] = {
      {"epoch close is open",
       {"OpenTime", "CloseTime", "MaxSumPLTime"},
       {"2024/01/02 12:04:05", "1970/01/01 09:00:00", "2024/01/02 12:04:05"},
       kOpen, 0, kOpen, 0, 0},
      {"empty close is open",
       {"OpenTime", "CloseTime", "MaxSumPLTime"},
       {"2024/01/02 12:04:05", "", "2024/01/02 12:04:05"},
       kOpen, 0, kOpen, 0, 0},
      {"NULL close is open",
       {"OpenTime", "CloseTime", "MaxSumPLTime"},
       {"2024/01/02 12:04:05", nullptr, nullptr},
       kOpen, 0, -1, 0, 0},
      {"missing columns", {"TradeID"}, {"T"}, -1, 0, -1, 0, 0},
      {"unreadable close", {"CloseTime"}, {"soon"}, -1, -1, -1, 0, 0},
      {"reserve of one part", {"Reserve"}, {"x"}, -1, 0, -1, 0, 0},
      {"reserve of two non-times", {"Reserve"}, {"a,b"}, -1, 0, -1, -1, -1},
  };
  for (const Case& c : cases) {
    CTblRow row(c.names, c.values);
    CTblTrade t(row);
    EXPECT_EQ(c.open, t.getOpenTime()) << c.name;
    EXPECT_EQ(c.close, t.getCloseTime()) << c.name;
    EXPECT_EQ(c.maxSum, t.getMaxSumPLTime()) << c.name;
    EXPECT_EQ(c.low, t.getLowTime()) << c.name;
    EXPECT_EQ(c.high, t.getHighTime()) << c.name;
    EXPECT_EQ(0, t.getPL()) << c.name;  // a missing column reads as 0, not as unset
  }
}

TEST(TblTradeRow, InsertedRowReadsBackTheSameTrade) {
  // Berlin is UTC+1 in winter and UTC+2 in summer, so each local text must be written and read
  // with its own time's offset.
  ScopedTz tz("Europe/Berlin");
  CTblTrade src;
  fill(src);
  src.setCloseTime(kOpen + 86400 * 180);  // summer time on the other side
  // getReserveEx builds the 'low,high' text, which the insert then stores, so the row read back
  // carries the low and high times.
  src.setReserve(src.getReserveEx().c_str());
  // The values of the insert, in table order, as the database would hand them back.
  std::string ins = src.getInsSql();
  // This splits the VALUES list on commas outside quotes and drops the quotes. That works only
  // because none of these values holds a quote or an escaped character.
  std::string inner = ins.substr(ins.find('(') + 1);
  // This drops the closing parenthesis.
  inner.pop_back();
  std::vector<std::string> values;
  std::string cur;
  bool quoted = false;
  for (char ch : inner) {
    if (ch == '\'') {
      quoted = !quoted;
    } else if (ch == ',' && !quoted) {
      values.push_back(cur);
      cur.clear();
    } else {
      cur += ch;
    }
  }
  values.push_back(cur);
  std::vector<std::string> names = {
      "TradeID",     "AccountID",    "OfferID",       "Symbol",       "Amount",   "BS",
      "Open",        "Close",        "Stop",          "Limit",        "High",     "Low",
      "PL",          "GrossPL",      "Commission",    "Interest",     "OpenTime", "CloseTime",
      "OpenOrderID", "CloseOrderID", "StopOrderID",   "LimitOrderID", "MaxSumPL", "MaxSumPLCount",
      "MaxSumPLTime", "CurSumPL",    "CurSumPLCount", "Reserve",      "ins_user_id",
      "ins_datetime", "upd_user_id", "upd_datetime"};
  // 32 values are expected: the 28 trade columns up to Reserve, then the four stamp columns.
  ASSERT_EQ(names.size(), values.size());
  CTblRow row(names, values);
  CTblTrade back(row);
  EXPECT_EQ(src.toJsonText(), back.toJsonText());
  EXPECT_EQ(src.toString(), back.toString());
  EXPECT_EQ(src.getLowTime(), back.getLowTime());
  EXPECT_EQ(src.getHighTime(), back.getHighTime());
}

}  // namespace
