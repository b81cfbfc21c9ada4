// Strategy contexts: the signal block, list lookups, text forms, statements and rows.
#include "core/records/tbl_ts_context.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "core/records/tests/record_log_capture.h"
#include "core/records/tests/test_support.h"

namespace {

// "," + count copies of the text.
std::string repeat(const std::string& text, size_t count) {
  // Builds the comma-led tail that the expected statements use for padding. For example,
  // repeat("0", 2) gives ",0,0", and a count of 0 gives an empty string.
  std::string out;
  for (size_t i = 0; i < count; ++i) out += "," + text;
  return out;
}

// Every key and text member gets a short value that differs from the others, so each one can be
// found by position in the statement texts. OrderID O1, AccountID A1 and Class main form the key
// in kKey, and TitleSeq 7 appears in both the insert and the update.
CTblTsContext keyed() {
  CTblTsContext c;
  c.setOrderID("O1");
  c.setAccountID("A1");
  c.setTradeID("T1");
  c.getIndicator().Class = "main";
  c.getIndicator().TitleSeq = 7;
  c.getIndicator().Note = "n";
  c.setTradeMethodPeriod("H1");
  c.setTradeMethodName("open");
  c.setTrailStopPeriod("m5");
  c.setTrailStopName("stop");
  c.setTrailMoveTsName("move");
  c.setLoginId("u1");
  return c;
}

// The key clause that the select, delete and update statements end with for a context from
// keyed(). The SQL names only OrderID, AccountID and Class, not TradeID.
const char kKey[] = " WHERE `OrderID`='O1' AND `AccountID`='A1' AND `Class`='main'";

// A new context starts with status 1, no values, position -1 and time 0. Its XML text is empty,
// while its JSON text still lists all six text members with empty strings.
TEST(TblTsContext, NewContext) {
  CTblTsContext c;
  EXPECT_EQ(1, c.getStatusKbn());
  EXPECT_EQ(0, c.getIndicator().TitleSeq);
  EXPECT_TRUE(c.getIndicator().values.empty());
  EXPECT_EQ(-1, c.getPos());
  EXPECT_EQ(0, c.getTime());
  EXPECT_EQ("", c.toXmlText());
  EXPECT_EQ(
      "{\"TradeID\":\"\",\"TradeMethodPeriod\":\"\",\"TradeMethodName\":\"\","
      "\"TrailStopPeriod\":\"\",\"TrailStopName\":\"\",\"TrailMoveTsName\":\"\"}",
      c.toJsonText());
}

// setIndicator appends the given values to those already held, but replaces Class, Title, TitleSeq
// and Note with the given block's. So after values 1,2 and then 3,4,5 the list holds all five, and
// the texts are those of the second block.
TEST(TblTsContext, SetIndicatorAppendsValuesAndTakesTheRest) {
  CTblTsContext c;
  _indicator first;
  first.Class = "c1";
  first.Title = "a,b";
  first.TitleSeq = 1;
  first.Note = "n1";
  first.values = {1, 2};
  _indicator second;
  second.Class = "c2";
  second.Title = "x,y,z";
  second.TitleSeq = 2;
  second.Note = "n2";
  second.values = {3, 4, 5};
  c.setIndicator(first);
  c.setIndicator(second);
  EXPECT_EQ((std::vector<double>{1, 2, 3, 4, 5}), c.getIndicator().values);
  EXPECT_EQ("c2", c.getIndicator().Class);
  EXPECT_EQ("x,y,z", c.getIndicator().Title);
  EXPECT_EQ(2, c.getIndicator().TitleSeq);
  EXPECT_EQ("n2", c.getIndicator().Note);

  // Its own block: the values double.
  c.setIndicator(c.getIndicator());
  // The five held values plus the same five appended make ten. Index 9 holds the last one
  // appended, 5.
  EXPECT_EQ(10u, c.getIndicator().values.size());
  EXPECT_EQ(5, c.getIndicator().values[9]);
}

// Copying keeps LoginId, the keys, the texts, the values and TitleSeq, but resets the position to
// -1. Each object is released once, and release reports 0 for both.
TEST(TblTsContext, CopyTakesEveryMember) {
  CTblTsContext* src = new CTblTsContext(keyed());
  src->getIndicator().values = {1.5, 2.5};
  src->setPos(4);
  CTblTsContext* copy = new CTblTsContext(*src);
  EXPECT_EQ(-1, copy->getPos());
  EXPECT_EQ("u1", copy->getLoginId());
  EXPECT_EQ("O1", copy->getOrderID());
  EXPECT_EQ("move", copy->getTrailMoveTsName());
  EXPECT_EQ(src->getIndicator().values, copy->getIndicator().values);
  EXPECT_EQ(7, copy->getIndicator().TitleSeq);
  EXPECT_EQ(0, copy->release());
  EXPECT_EQ(0, src->release());
}

// alignSignalTitle cuts the values down to the number of comma-separated title names, and a
// trailing empty name counts. So "a,b," keeps 3 values and an empty title keeps none. With fewer
// values than names, as with "a,b,c" and 2 values, nothing is added.
TEST(TblTsContext, AlignSignalTitle) {
  struct Case {
    const char* title;
    size_t values, want;
  } cases[] = {{"a,b", 40, 2}, {"", 40, 0}, {"a,b,", 40, 3}, {"a,b,c", 2, 2}, {"a", 1, 1}};
  for (const Case& c : cases) {
    CTblTsContext ctx;
    ctx.getIndicator().Title = c.title;
    ctx.getIndicator().values.assign(c.values, 1.0);
    ctx.alignSignalTitle();
    EXPECT_EQ(c.want, ctx.getIndicator().values.size()) << c.title;
  }
}

// signal2map writes each title name with its value in %f form and overwrites a key already present
// ("a" goes from old to 1.500000). Keys it does not name are left alone. The name "c" has no
// value, so no entry is made for it.
TEST(TblTsContext, SignalToMap) {
  CTblTsContext c;
  c.getIndicator().Title = "a,b,c";
  c.getIndicator().values = {1.5, 2};
  std::map<std::string, std::string> m = {{"a", "old"}, {"keep", "k"}};
  c.signal2map(m);
  EXPECT_EQ((std::map<std::string, std::string>{{"a", "1.500000"}, {"b", "2.000000"},
                                                {"keep", "k"}}),
            m);
}

// The block's text is "\n[Class]" followed by one "name: value" line for each name that has a
// value, stopping at the shorter of the two lists. The context adds TradeMethodPeriod,
// TradeMethodName and TrailMoveTsName only when they are non-empty, which is why the bare context
// prints just its class. TrailStopPeriod and TrailStopName are never printed.
TEST(TblTsContext, Dump) {
  CTblTsContext bare;
  bare.getIndicator().Class = "X";
  EXPECT_EQ("\n[X]", bare.toString());

  CTblTsContext full = keyed();
  full.getIndicator().Title = "rsi,macd,extra";
  full.getIndicator().values = {55, -0.5};
  EXPECT_EQ("\n[main]\nrsi: 55.000000\nmacd: -0.500000", full.getIndicator().toString());
  EXPECT_EQ(
      "\n[main]\nrsi: 55.000000\nmacd: -0.500000\nTradeMethodPeriod: H1\nTradeMethodName: open"
      "\nTrailMoveTsName: move",
      full.toString());
}

// The JSON text has exactly six members. A quote inside TradeMethodName parses back unchanged, so
// the text writer escapes it.
TEST(TblTsContext, JsonTextEscapesItsTexts) {
  CTblTsContext c = keyed();
  c.setTradeMethodName("a\"b");
  picojson::object obj = parseObject(c.toJsonText());
  ASSERT_EQ(6u, obj.size());
  EXPECT_EQ("a\"b", obj["TradeMethodName"].get<std::string>());
  EXPECT_EQ("T1", obj["TradeID"].get<std::string>());
}

// Without a class, the lookup returns the first context whose TradeMethodPeriod is non-empty and
// stores its position in index. With no match it returns null and leaves index at the list size: 0
// for the empty list, 1 for noPeriod.
TEST(TblTsContext, ListLookups) {
  CTblTsContext a, b, c;
  a.getIndicator().Class = "A";
  b.getIndicator().Class = "B";
  b.setTradeMethodPeriod("H1");
  c.getIndicator().Class = "B";
  c.setTradeMethodPeriod("m5");
  std::vector<CTblTsContext*> list = {&a, &b, &c};
  std::vector<CTblTsContext*> empty;
  std::vector<CTblTsContext*> noPeriod = {&a};

  // The starting value of 99 shows that index is overwritten on every call, whether or not a
  // context is found.
  int index = 99;
  EXPECT_EQ(&b, CTblTsContext::getTsContextFromList(&list, index));
  EXPECT_EQ(1, index);
  EXPECT_EQ(&b, CTblTsContext::getTsContextFromList(&list));
  EXPECT_EQ(nullptr, CTblTsContext::getTsContextFromList(&empty, index));
  EXPECT_EQ(0, index);
  EXPECT_EQ(nullptr, CTblTsContext::getTsContextFromList(&noPeriod, index));
  EXPECT_EQ(1, index);

  // The class lookup returns the first exact match, so b comes before c. The comparison is
  // case-sensitive, so "b" finds nothing and index ends at 3, the list size.
  EXPECT_EQ(&a, CTblTsContext::getTsContextFromList(&list, "A"));
  EXPECT_EQ(&b, CTblTsContext::getTsContextFromList(&list, "B", index));
  EXPECT_EQ(1, index);
  EXPECT_EQ(nullptr, CTblTsContext::getTsContextFromList(&list, "b", index));
  EXPECT_EQ(3, index);
  EXPECT_EQ(nullptr, CTblTsContext::getTsContextFromList(&list, "C"));
}

// Both statements end with kKey. A quote in Class is written as \' inside the SQL literal.
TEST(TblTsContextSql, SelectAndDeleteByKey) {
  CTblTsContext c = keyed();
  EXPECT_EQ(std::string("SELECT * FROM `TsContext`") + kKey, c.getSelSql());
  EXPECT_EQ(std::string("DELETE FROM `TsContext`") + kKey, c.getDelSql());
  c.getIndicator().Class = "it's";
  EXPECT_EQ(
      "SELECT * FROM `TsContext` WHERE `OrderID`='O1' AND `AccountID`='A1' AND `Class`='it\\'s'",
      c.getSelSql());
}

// The insert columns run OrderID, TradeID, AccountID, Class, TitleSeq, then exactly forty value
// columns, then Note, the five method texts, LoginId, the current time and two NULLs. With three
// values, 37 zeros pad the list to forty, and a new context gets forty zeros.
TEST(TblTsContextSql, InsertPadsTheValuesToForty) {
  // The time zone is fixed so that the statement and the "{now}" texts from expectWithNow give the
  // same local time.
  ScopedTz tz("Asia/Tokyo");
  CTblTsContext fresh;
  expectWithNow("INSERT INTO `TsContext` VALUES ('','','','',0" + repeat("0", 40) +
                    ",'','','','','','','','{now}',NULL,NULL)",
                [&] { return fresh.getInsSql(); });

  CTblTsContext c = keyed();
  c.getIndicator().values = {1.5, -2, 3};
  expectWithNow("INSERT INTO `TsContext` VALUES ('O1','T1','A1','main',7,1.500000,-2.000000,"
                "3.000000" +
                    repeat("0", 37) +
                    ",'n','H1','open','m5','stop','move','u1','{now}',NULL,NULL)",
                [&] { return c.getInsSql(); });
}

// The update sets C1 to Cn only for the values actually held, here C1 and C2, with no zero
// padding. OrderID, AccountID, Class and Note are not in the SET list.
TEST(TblTsContextSql, UpdateSetsOnlyTheValuesHeld) {
  ScopedTz tz("Asia/Tokyo");
  CTblTsContext c = keyed();
  c.getIndicator().values = {1.5, 2};
  expectWithNow("UPDATE `TsContext` SET `TradeID`='T1',`TitleSeq`=7,`C1`=1.500000,"
                "`C2`=2.000000,`TradeMethodPeriod`='H1',`TradeMethodName`='open',"
                "`TrailStopPeriod`='m5',`TrailStopName`='stop',`TrailMoveTsName`='move',"
                "`upd_user_id`='u1',`upd_datetime`='{now}'" +
                    std::string(kKey),
                [&] { return c.getUpdSql(); });
}

// With 43 values the statements carry only the first forty: the insert has forty 1.000000 entries
// before Note, and the update stops at C40. The context still holds all 43, and one log line
// reports the count.
TEST(TblTsContextSql, MoreThanFortyValuesAreCutAndLogged) {
  ScopedTz tz("Asia/Tokyo");
  RecordLogCapture log;
  CTblTsContext c = keyed();
  c.getIndicator().values.assign(43, 1.0);
  std::string ins = c.getInsSql();
  EXPECT_EQ(std::string::npos, ins.find(repeat("1.000000", 41))) << ins;
  EXPECT_NE(std::string::npos, ins.find(",7" + repeat("1.000000", 40) + ",'n',")) << ins;
  std::string upd = c.getUpdSql();
  EXPECT_NE(std::string::npos, upd.find("`C40`=1.000000,`TradeMethodPeriod`")) << upd;
  EXPECT_EQ(std::string::npos, upd.find("`C41`")) << upd;
  EXPECT_EQ(43u, c.getIndicator().values.size());  // the context itself keeps them
  std::string text = log.text();
  EXPECT_NE(std::string::npos, text.find("43 values, only the first 40 are stored")) << text;
}

// Building from a row reads each column by name and parses TitleSeq from the text "12".
// ins_user_id does not fill LoginId, and Title has no column, so both stay empty. C1 to C40 always
// fill a forty-value list, and the missing C7 leaves 0.0 at index 6.
TEST(TblTsContextRow, ReadsFortyValues) {
  std::vector<std::string> names = {"OrderID",  "TradeID",           "AccountID",
                                    "Class",    "TitleSeq",          "Note",
                                    "TradeMethodPeriod", "TradeMethodName", "TrailStopPeriod",
                                    "TrailStopName",     "TrailMoveTsName", "ins_user_id"};
  std::vector<std::string> values = {"O1", "T1", "A1", "main", "12", "n", "H1",
                                     "open", "m5", "stop", "move", "someone"};
  for (int i = 1; i <= 40; ++i) {
    if (i == 7) continue;  // the seventh value column is missing
    names.push_back("C" + std::to_string(i));
    values.push_back(std::to_string(i) + ".5");
  }
  CTblRow row(names, values);
  CTblTsContext c(row);
  EXPECT_EQ("O1", c.getOrderID());
  EXPECT_EQ("T1", c.getTradeID());
  EXPECT_EQ("A1", c.getAccountID());
  EXPECT_EQ("main", c.getIndicator().Class);
  EXPECT_EQ(12, c.getIndicator().TitleSeq);
  EXPECT_EQ("n", c.getIndicator().Note);
  EXPECT_EQ("H1", c.getTradeMethodPeriod());
  EXPECT_EQ("open", c.getTradeMethodName());
  EXPECT_EQ("m5", c.getTrailStopPeriod());
  EXPECT_EQ("stop", c.getTrailStopName());
  EXPECT_EQ("move", c.getTrailMoveTsName());
  EXPECT_EQ("", c.getIndicator().Title);
  EXPECT_EQ("", c.getLoginId());
  ASSERT_EQ(40u, c.getIndicator().values.size());
  EXPECT_EQ(1.5, c.getIndicator().values[0]);
  EXPECT_EQ(0.0, c.getIndicator().values[6]);
  EXPECT_EQ(40.5, c.getIndicator().values[39]);

  // A row with no columns still yields forty padding values, and TitleSeq stays 0.
  std::vector<std::string> none;
  CTblRow emptyRow(none, none);
  CTblTsContext e(emptyRow);
  EXPECT_EQ(40u, e.getIndicator().values.size());
  EXPECT_EQ(0, e.getIndicator().TitleSeq);
}

}  // namespace
