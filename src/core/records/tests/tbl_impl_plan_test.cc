// Implementation-plan record: constructors, dump, JSON text and SQL statements.
#include "core/records/tbl_impl_plan.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/records/tests/test_support.h"

namespace {

// The n empty quoted values that fill the missing parameters.
std::string emptyValues(int n) {
  // Each value carries its own leading comma. For n = 3 the result is ,'','','', which can be
  // appended right after the last real value.
  std::string s;
  for (int i = 0; i < n; ++i) s += ",''";
  return s;
}

// A row that names only IP1 to IP3 still gives a twenty-entry list, and the parameters not in the
// row become empty strings.
TEST(TblImplPlan, DatabaseRowAlwaysHoldsTwentyParameters) {
  std::vector<std::string> names = {"AccountID", "Symbol", "IP1", "IP2", "IP3"};
  std::vector<std::string> values = {"A1", "EUR/USD", "5", "x", "y"};
  CTblImplPlan* p = new CTblImplPlan(CTblRow(names, values));
  ASSERT_EQ(20u, p->IP.size());
  EXPECT_EQ("5", p->IP[0]);
  EXPECT_EQ("y", p->IP[2]);
  EXPECT_EQ("", p->IP[19]);
  EXPECT_EQ("A1", p->getAccountID());
  EXPECT_EQ("EUR/USD", p->getInstrument());
  EXPECT_EQ("", p->getLoginId());
  // A plan built from a database row starts with status 1.
  EXPECT_EQ(1, p->getStatusKbn());
  p->setLoginId("u1");
  // A1, EUR/USD and the three given parameters are followed by seventeen empty ones, 3 + 17 = 20.
  // After them come the login id, the insert time and NULL for the two update columns.
  expectWithNow("INSERT INTO `ImplPlan` VALUES ('A1','EUR/USD','5','x','y'" + emptyValues(17) +
                    ",'u1','{now}',NULL,NULL)",
                [p] { return p->getInsSql(); });
  EXPECT_EQ(0, p->release());
}

TEST(TblImplPlan, ValueOfParam) {
  auto tag = makeTag("param", {{"symbol", "EUR/USD", {}}, {"ip2", "two", {}},
                               {"ip5", "five", {}}, {"loginid", "u9", {}}});
  // Only the ipN attributes present are kept, in tag order, so ip2 and ip5 give a two-entry list
  // without padding. The account id is not taken from the tag.
  CTblImplPlan* p = CTblImplPlan::valueOfParam(tag.get());
  ASSERT_NE(nullptr, p);
  EXPECT_EQ((std::vector<std::string>{"two", "five"}), p->IP);
  EXPECT_EQ("EUR/USD", p->getInstrument());
  EXPECT_EQ("u9", p->getLoginId());
  EXPECT_EQ("", p->getAccountID());
  p->release();

  auto noLogin = makeTag("param", {{"symbol", "USD/JPY", {}}, {"ip1", "a", {}}});
  p = CTblImplPlan::valueOfParam(noLogin.get());
  ASSERT_NE(nullptr, p);
  EXPECT_EQ("", p->getLoginId());
  p->release();

  // Without a symbol attribute, or without a tag at all, no plan is made and null comes back.
  auto noSymbol = makeTag("param", {{"ip1", "a", {}}});
  EXPECT_EQ(nullptr, CTblImplPlan::valueOfParam(noSymbol.get()));
  EXPECT_EQ(nullptr, CTblImplPlan::valueOfParam(nullptr));
}

TEST(TblImplPlan, TextForms) {
  ScopedTz tz("Asia/Tokyo");
  CTblImplPlan* p = new CTblImplPlan();
  p->setAccountID("A1");
  p->setInstrument("EUR/USD");
  p->setLoginId("u1");
  p->IP = {"5", "x"};
  // The expected dump has no line break after the symbol or between parameters. It lists IP3 to
  // IP20 with empty values although only two parameters were set.
  std::string dump = "\n[ImplPlan]\nAccountId: A1\nSymbol: EUR/USDIP1: 5IP2: x";
  std::string json = "{\"Symbol\":\"EUR/USD\",\"IP1\":\"5\",\"IP2\":\"x\"";
  for (int n = 3; n <= 20; ++n) {
    dump += "IP" + std::to_string(n) + ": ";
    json += ",\"IP" + std::to_string(n) + "\":\"\"";
  }
  EXPECT_EQ(dump, p->toString());
  EXPECT_EQ(json + "}", p->toJsonText());
  // The JSON object holds the symbol and twenty parameters, 1 + 20 = 21 members; the account id is
  // not among them.
  EXPECT_EQ(21u, parseObject(p->toJsonText()).size());
  EXPECT_EQ("SELECT * FROM `ImplPlan` WHERE `AccountID`='A1' AND `Symbol`='EUR/USD'",
            p->getSelSql());
  EXPECT_EQ("DELETE FROM `ImplPlan` WHERE `AccountID`='A1' AND `Symbol`='EUR/USD'",
            p->getDelSql());
  expectWithNow(
      "UPDATE `ImplPlan` SET `IP1`='5',`IP2`='x',`upd_user_id`='u1',`upd_datetime`='{now}' "
      "WHERE `AccountID`='A1' AND `Symbol`='EUR/USD'",
      [p] { return p->getUpdSql(); });
  // With an empty list the update sets no IP column but still stamps the user and the time.
  p->IP.clear();
  expectWithNow(
      "UPDATE `ImplPlan` SET `upd_user_id`='u1',`upd_datetime`='{now}' "
      "WHERE `AccountID`='A1' AND `Symbol`='EUR/USD'",
      [p] { return p->getUpdSql(); });
  // A plan has no XML form, so this returns an empty string.
  EXPECT_EQ("", p->toXmlText());
  p->release();
}

TEST(TblImplPlan, HostileTextsAndOverlongLists) {
  CTblImplPlan* p = new CTblImplPlan();
  p->setAccountID("A'1");
  p->setInstrument("E\"U\\R");
  p->IP.assign(25, "v'\n");  // more than a plan may hold: only 20 are written
  std::string ins = p->getInsSql();
  // The single quote, double quote, backslash and newline are each written with a backslash before
  // them, so every value stays inside its quotes.
  EXPECT_EQ(0u, ins.find("INSERT INTO `ImplPlan` VALUES ('A\\'1','E\\\"U\\\\R','v\\'\\n'"));
  size_t count = 0;
  // Each search starts one byte after the previous hit, so every occurrence of the escaped value
  // is counted once.
  for (size_t at = ins.find("'v\\'\\n'"); at != std::string::npos; at = ins.find("'v\\'\\n'", at + 1)) {
    ++count;
  }
  EXPECT_EQ(20u, count);
  std::string upd = p->getUpdSql();
  EXPECT_NE(std::string::npos, upd.find("`IP20`="));
  // Like the insert, the update stops at IP20, so the five extra entries never reach the
  // statement.
  EXPECT_EQ(std::string::npos, upd.find("`IP21`"));
  picojson::object obj = parseObject(p->toJsonText());
  EXPECT_EQ("E\"U\\R", obj["Symbol"].get<std::string>());
  // JSON holds the raw text without SQL escaping and also stops at IP20.
  EXPECT_EQ("v'\n", obj["IP20"].get<std::string>());
  EXPECT_EQ(21u, obj.size());
  p->release();
}

TEST(TblImplPlan, InstrumentA) {
  CTblImplPlan p;
  p.setInstrument("EUR/USD");
  // The slash in a pair becomes a hyphen, and a symbol without one comes back unchanged.
  EXPECT_EQ("EUR-USD", p.getInstrumentA());
  p.setInstrument("GOLD");
  EXPECT_EQ("GOLD", p.getInstrumentA());
}

}  // namespace
