// Every record written through CMysql::SelForInsUpd (insert, then update) and read back by
// CMysql::select through its row constructor, with hostile texts in keys and values. The server
// hands times back as "2024-03-05 14:07:09", which the records' readers must accept.
#include <gtest/gtest.h>

#include <cfloat>
#include <memory>
#include <string>
#include <vector>

#include "core/records/tbl_account.h"
#include "core/records/tbl_impl_plan.h"
#include "core/records/tbl_offer.h"
#include "core/records/tbl_order.h"
#include "core/records/tbl_point.h"
#include "core/records/tbl_price_bar.h"
#include "core/records/tbl_trade.h"
#include "core/records/tbl_ts_context.h"
#include "core/records/tbl_ts_context_title.h"
#include "db_test_support.h"

namespace {

// The case checks compare time columns with this exact value, so the server's textual time must be
// read back as the same number of seconds.
const long kTime = 1709615229;  // 2024/03/05 14:07:09 in Tokyo
// Built once for the whole file, so each case's make and check compare against the same text,
// placed in keys, names and reserve columns alike.
const std::string kHostile = hostileText();

// Each case makes a record under a key, changes it, and checks what was read back.

struct AccountCase {
  // Record is the row type the typed test selects back into through its row constructor; make
  // returns a new record that the test then owns.
  typedef CTblAccount Record;
  static Record* make(const std::string& key) {
    Record* a = new Record();
    a->setAccountID(key.c_str());
    a->setAccountName(kHostile.c_str());
    a->setReserve(kHostile.c_str());
    a->setBalance(1000.5);
    a->setUsableMarginInPercentage(42);
    a->setLoginId(kHostile.c_str());
    return a;
  }
  // Only the name and balance change, so check expects every other column to read back as it was
  // inserted: the update must leave them alone.
  static void change(Record& a) {
    a.setAccountName("renamed");
    a.setBalance(2.25);
  }
  static void check(Record& got, const std::string& key, bool changed) {
    EXPECT_EQ(key, got.getAccountID());
    EXPECT_EQ(changed ? "renamed" : kHostile, got.getAccountName());
    EXPECT_EQ(kHostile, got.getReserve());
    EXPECT_DOUBLE_EQ(changed ? 2.25 : 1000.5, got.getBalance());
    EXPECT_EQ(42, got.getUsableMarginInPercentage());
  }
};

struct OfferCase {
  typedef CTblOffer Record;
  static Record* make(const std::string& key) {
    // The constructor's numbers are ask, bid, time and point size in that order, as check reads
    // them back: ask 1.2, bid 1.1, point size 0.0001.
    Record* o = new Record(key.c_str(), kHostile.c_str(), 1.2, 1.1, kTime, 0.0001);
    o->setReserve(kHostile.c_str());
    return o;
  }
  static void change(Record& o) { o.setBid(1.15); }
  static void check(Record& got, const std::string& key, bool changed) {
    EXPECT_EQ(key, got.getOfferID());
    EXPECT_EQ(kHostile, got.getInstrument());
    EXPECT_EQ(kHostile, got.getReserve());
    EXPECT_DOUBLE_EQ(1.2, got.getAsk());
    EXPECT_DOUBLE_EQ(changed ? 1.15 : 1.1, got.getBid());
    EXPECT_DOUBLE_EQ(0.0001, got.getPointSize());
    EXPECT_EQ(kTime, got.getTime());
  }
};

struct OrderCase {
  typedef CTblOrder Record;
  static Record* make(const std::string& key) {
    Record* o = new Record();
    o->setOrderID(key.c_str());
    // A single quote and a trailing backslash, which must survive escaping in a non-key column and
    // in the key-free select that reads it back.
    o->setAccountID("acc'\\");
    o->setInstrument("EUR/USD");
    o->setStatus(kHostile.c_str());
    o->setReserve(kHostile.c_str());
    o->setRate(1.25);
    o->setTime(kTime);
    return o;
  }
  static void change(Record& o) { o.setStatus("done"); }
  static void check(Record& got, const std::string& key, bool changed) {
    EXPECT_EQ(key, got.getOrderID());
    EXPECT_EQ("acc'\\", got.getAccountID());
    EXPECT_EQ(changed ? "done" : kHostile, got.getStatus());
    EXPECT_EQ(kHostile, got.getReserve());
    EXPECT_DOUBLE_EQ(1.25, got.getRate());
    EXPECT_EQ(kTime, got.getTime());
  }
};

struct ImplPlanCase {
  typedef CTblImplPlan Record;
  static Record* make(const std::string& key) {
    Record* p = new Record();
    p->setAccountID(key.c_str());
    p->setInstrument(kHostile.c_str());
    // Two entries are set, yet check expects twenty back with the rest empty; after the change to
    // one entry, slot 1 must still hold the hostile text.
    p->IP = {"5", kHostile};
    return p;
  }
  static void change(Record& p) { p.IP = {"6"}; }
  static void check(Record& got, const std::string& key, bool changed) {
    EXPECT_EQ(kHostile, got.getInstrument());
    ASSERT_EQ(20u, got.IP.size()) << key;
    EXPECT_EQ(changed ? "6" : "5", got.IP[0]);
    EXPECT_EQ(kHostile, got.IP[1]);
    EXPECT_EQ("", got.IP[2]);
  }
};

struct PriceBarCase {
  typedef CTblPriceBar Record;
  static Record* make(const std::string& key) {
    Record* b = new Record();
    b->setInstrument(key.c_str());
    b->setPeriod("m1");
    // The start date is part of the bar's key with instrument and period, so it must come back
    // exactly, nine seconds before kTime.
    b->setStartDate(kTime - 9);
    b->setAskOpen(1.5);
    b->setBidLow(1.25);
    b->setLoginId(kHostile.c_str());
    return b;
  }
  static void change(Record& b) { b.setAskOpen(1.75); }
  static void check(Record& got, const std::string& key, bool changed) {
    EXPECT_EQ(key, got.getInstrument());
    EXPECT_EQ("m1", got.getPeriod());
    EXPECT_EQ(kTime - 9, got.getStartDate());
    EXPECT_DOUBLE_EQ(changed ? 1.75 : 1.5, got.getAskOpen());
    EXPECT_DOUBLE_EQ(1.25, got.getBidLow());
  }
};

struct PointCase {
  typedef CTblPoint Record;
  static Record* make(const std::string& key) {
    Record* p = new Record();
    p->setInstrument(key.c_str());
    p->setPointSrcKbn(CTblPoint::POINT_SRC_CRAWLER);
    p->setTime(kTime);
    // The three lists run in parallel and setPivotPos(1) marks index 1 as the pivot, so check
    // expects resistance 1.3, pivot 1.2 and support 1.1.
    p->PointValueList = {1.3, 1.2, 1.1};
    p->PointTypeList = {CTblPoint::POINT_RESISTANCE, CTblPoint::POINT_PIVOT,
                           CTblPoint::POINT_SUPPORT};
    p->PointCommentList = {"R1", "P", "S1"};
    p->setPivotPos(1);
    p->setLoginId(kHostile.c_str());
    return p;
  }
  // Index 1 is the pivot, so after the update getPivot must read 1.25 while resistance and support
  // stay as they were.
  static void change(Record& p) { p.PointValueList[1] = 1.25; }
  static void check(Record& got, const std::string& key, bool changed) {
    EXPECT_EQ(key, got.getInstrument());
    EXPECT_EQ(CTblPoint::POINT_SRC_CRAWLER, got.getPointSrcKbn());
    EXPECT_EQ(kTime, got.getTime());
    EXPECT_DOUBLE_EQ(1.3, got.getResistance(1));
    EXPECT_DOUBLE_EQ(changed ? 1.25 : 1.2, got.getPivot());
    EXPECT_DOUBLE_EQ(1.1, got.getSupport(1));
  }
};

struct TradeCase {
  typedef CTblTrade Record;
  // The close price, time and order are left unset here, so before the change check expects 0, 0
  // and an empty text for them.
  static Record* make(const std::string& key) {
    Record* t = new Record();
    t->setTradeID(key.c_str());
    t->setAccountID("acc'\\");
    t->setInstrument(kHostile.c_str());
    t->setBS("B");
    t->setAmount(1000);
    t->setOpen(1.1);
    t->setOpenTime(kTime);
    t->setOpenOrderID(kHostile.c_str());
    t->setPL(12.5);
    t->setMaxSumPLCount(3);
    t->setMaxSumPLTime(kTime + 60);
    t->setReserve(kHostile.c_str());
    t->setLoginId(kHostile.c_str());
    return t;
  }
  static void change(Record& t) {
    t.setClose(1.2);
    t.setCloseTime(kTime + 3600);
    t.setCloseOrderID("c'1");
  }
  static void check(Record& got, const std::string& key, bool changed) {
    EXPECT_EQ(key, got.getTradeID());
    EXPECT_EQ("acc'\\", got.getAccountID());
    EXPECT_EQ(kHostile, got.getInstrument());
    EXPECT_EQ("B", got.getBS());
    EXPECT_DOUBLE_EQ(1000, got.getAmount());
    EXPECT_DOUBLE_EQ(1.1, got.getOpen());
    EXPECT_EQ(kTime, got.getOpenTime());
    EXPECT_EQ(kHostile, got.getOpenOrderID());
    EXPECT_DOUBLE_EQ(12.5, got.getPL());
    EXPECT_DOUBLE_EQ(0, got.getGrossPL());  // unknown is stored as 0
    EXPECT_EQ(3, got.getMaxSumPLCount());
    EXPECT_EQ(kTime + 60, got.getMaxSumPLTime());
    EXPECT_EQ(kHostile, got.getReserve());
    EXPECT_DOUBLE_EQ(changed ? 1.2 : 0, got.getClose());
    EXPECT_EQ(changed ? kTime + 3600 : 0, got.getCloseTime());
    EXPECT_EQ(changed ? "c'1" : "", got.getCloseOrderID());
  }
};

struct TsContextCase {
  typedef CTblTsContext Record;
  static Record* make(const std::string& key) {
    Record* c = new Record();
    c->setOrderID(key.c_str());
    c->setAccountID("acc'\\");
    c->setTradeID("t'1");
    c->getIndicator().Class = kHostile;
    c->getIndicator().TitleSeq = 7;
    // Three values are set; check expects the row to read back forty, with every slot after the
    // third at 0.
    c->getIndicator().values = {1.5, -2.25, 3};
    c->getIndicator().Note = kHostile;
    c->setTradeMethodName(kHostile.c_str());
    c->setLoginId(kHostile.c_str());
    return c;
  }
  static void change(Record& c) {
    c.getIndicator().values = {9.5};
    c.setTrailStopName("trail'");
  }
  static void check(Record& got, const std::string& key, bool changed) {
    EXPECT_EQ(key, got.getOrderID());
    EXPECT_EQ("acc'\\", got.getAccountID());
    EXPECT_EQ("t'1", got.getTradeID());
    EXPECT_EQ(kHostile, got.getIndicator().Class);
    EXPECT_EQ(7, got.getIndicator().TitleSeq);
    EXPECT_EQ(kHostile, got.getIndicator().Note);
    EXPECT_EQ(kHostile, got.getTradeMethodName());
    EXPECT_EQ(changed ? "trail'" : "", got.getTrailStopName());
    const std::vector<double>& v = got.getIndicator().values;
    ASSERT_EQ(40u, v.size());
    // An update sets only the values the context holds; the columns behind keep theirs.
    EXPECT_DOUBLE_EQ(changed ? 9.5 : 1.5, v[0]);
    EXPECT_DOUBLE_EQ(-2.25, v[1]);
    EXPECT_DOUBLE_EQ(3, v[2]);
    EXPECT_DOUBLE_EQ(0, v[39]);
  }
};

struct TsContextTitleCase {
  typedef CTblTsContextTitle Record;
  static Record* make(const std::string& key) {
    Record* t = new Record();
    // The key is given as the title text to digest; check makes a second record from the same key
    // to get the expected digest, not a fixed string.
    t->setTitle2Md5(key);
    t->setTitles(("a'b,\\c," + kHostile).c_str());
    t->setLoginId(kHostile.c_str());
    return t;
  }
  static void change(Record& t) { t.setTitles("x,y"); }
  static void check(Record& got, const std::string& key, bool changed) {
    CTblTsContextTitle digest;
    digest.setTitle2Md5(key);
    EXPECT_EQ(digest.getTitleMd5(), got.getTitleMd5());
    EXPECT_GT(got.getTitleSeq(), 0);  // numbered by the database
    // The expected titles keep the hostile tail after the change, so an update of "x,y" reads back
    // as "x,y," followed by the rest.
    EXPECT_EQ((changed ? "x,y," : "a'b,\\c,") + kHostile, got.getTitles());
  }
};

// An empty subclass so each case type runs as its own suite on DbTest's connection, log and
// helpers.
template <class C>
class RecordRoundTrip : public DbTest {};

// Each type listed runs the one test below once.
typedef ::testing::Types<AccountCase, OfferCase, OrderCase, ImplPlanCase, PriceBarCase, PointCase,
                         TradeCase, TsContextCase, TsContextTitleCase>
    RecordCases;
TYPED_TEST_SUITE(RecordRoundTrip, RecordCases);

TYPED_TEST(RecordRoundTrip, InsertSelectByKeyUpdate) {
  typedef typename TypeParam::Record Record;
  // The key seed holds single and double quotes, a backslash, a carriage return and a line feed.
  const std::string key = this->key("k'\\\"\r\n\xe5\x86\x86-");
  std::unique_ptr<Record> record(TypeParam::make(key));
  // Removes any row left under the key so the first SelForInsUpd finds none and inserts; if that
  // delete failed fatally the test stops here.
  this->run(record->getDelSql());
  if (this->HasFatalFailure()) return;

  // The first pass checks the insert; the second changes the record first and checks the update
  // against the same key.
  for (bool changed : {false, true}) {
    SCOPED_TRACE(changed ? "after the update" : "after the insert");
    if (changed) TypeParam::change(*record);
    // SelForInsUpd returns 1 when it inserted and 2 when it updated, which is how each pass tells
    // which path was taken.
    EXPECT_EQ(changed ? 2 : 1, this->mysql_->SelForInsUpd(*record, false, true));
    std::vector<Record*> back;
    // The record's own select statement must find exactly one row, built by the row type's
    // constructor from the result.
    EXPECT_EQ(1, this->mysql_->select(record->getSelSql().c_str(), back, false, true));
    ASSERT_EQ(1u, back.size());
    TypeParam::check(*back[0], key, changed);
    // The rows select hands back belong to the test and are freed once checked.
    delete back[0];
  }
  // Both passes must finish without any error line in the log, even where every check matched.
  EXPECT_TRUE(this->log_.lines("[ERROR]").empty());
  // Removes the row so reruns and other cases start from an empty key.
  this->run(record->getDelSql());
}

}  // namespace
