// The store's loads and saves against the test server: bars, title sets and levels read back;
// contexts with shared title sets; a small store saved and compared row by row.
#include <gtest/gtest.h>

#include <cfloat>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/date.h"
#include "core/records/tbl_account.h"
#include "core/records/tbl_offer.h"
#include "core/records/tbl_point.h"
#include "core/records/tbl_price_bar.h"
#include "core/records/tbl_trade.h"
#include "core/records/tbl_ts_context.h"
#include "core/records/tbl_ts_context_title.h"
#include "core/records/text_escape.h"
#include "core/store/fx_data.h"
#include "db_test_support.h"

namespace {

// Every bar, trade and point time below is an offset from this value; for example, kTime + 120 is
// the third m1 bar.
const long kTime = 1709615229;  // 2024/03/05 14:07:09 in Tokyo

// Expected SQL is built with the same escaping as the store's statements, so keys with quotes,
// slashes or backslashes match the logged text exactly.
std::string quoted(const std::string& text) { return CTextEscape::sqlQuoted(text); }

// Deletes each row and then empties the vector, so no dangling pointers stay behind; use it only
// on rows the test owns, such as select results.
template <class T>
void deleteAll(std::vector<T*>& list) {
  for (T* p : list) delete p;
  list.clear();
}

// The user stamps of a row.
struct Stamps {
  // Used by selectAll<Stamps>: the two stamp columns are read by name, so the SELECT list must
  // name both.
  explicit Stamps(const CTblRow& row) : ins(row["ins_user_id"]), upd(row["upd_user_id"]) {}
  std::string ins;
  std::string upd;
};

// Seven characters unique to this process: the formula of a cross reads symbols by position.
std::string sevenCharSymbol(char last) {
  // Digits for base 36: the pid's value mod 36 selects one of the 36 characters.
  const char* digits = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  std::string text;
  // Prepends base-36 digits of the pid until there are five, so the symbol is always seven
  // characters; for example, pid 1297 gives "00101" and the symbol "Q00101A", and a pid that
  // reaches zero early pads with '0'.
  for (unsigned long pid = static_cast<unsigned long>(getpid()); text.size() < 5; pid /= 36) {
    text.insert(text.begin(), digits[pid % 36]);
  }
  // With '%' as the last character, the result is a LIKE pattern that matches every
  // seven-character symbol of this process; cleanup uses it.
  return "Q" + text + last;
}

// Each test gets a new CFxData over the test server's connection and starts and ends with no rows
// of this process in the tables.
class StoreDb : public DbTest {
 protected:
  void SetUp() override {
    DbTest::SetUp();
    // When the base setup failed fatally, mysql_ cannot be used, so the test stops here.
    if (HasFatalFailure()) return;
    store_.reset(new CFxData(log_.logger(), mysql_.get()));
    // Runs before the test too, so rows left by an earlier run with the same pid do not change the
    // counts.
    cleanup();
    // Cleared after cleanup so that log_.count only sees statements made by the test itself.
    log_.clear();
  }
  void TearDown() override {
    // mysql_ is empty when SetUp failed, and then there is nothing to delete.
    if (mysql_) cleanup();
    store_.reset();
  }

  // Removes every row this process may have written.
  void cleanup() {
    // Keys end in "-<pid>", and a title set's first title does too.
    const std::string like = " LIKE " + quoted("%-" + std::to_string(getpid()));
    // Seven-character symbols do not end in "-<pid>", so the suffix pattern misses them and they
    // get their own DELETE below.
    const std::string p7 = quoted(sevenCharSymbol('%'));
    // Each entry is "table|key column", and it is split at the bar below.
    const char* const statements[] = {"PriceBar|`Symbol`", "RsPoint|`Symbol`", "Account|`AccountID`",
                                      "Offer|`OfferID`", "Trade|`TradeID`", "TsContext|`OrderID`",
                                      "TsContextTitle|`T1`"};
    for (const char* s : statements) {
      std::string text = s;
      size_t bar = text.find('|');
      // For example, "Offer|`OfferID`" becomes DELETE FROM `Offer` WHERE `OfferID` LIKE followed
      // by the quoted "%-<pid>" pattern.
      std::string sql = "DELETE FROM `" + text.substr(0, bar) + "` WHERE " + text.substr(bar + 1) + like;
      mysql_->exec(sql.c_str(), false, true);
    }
    mysql_->exec(("DELETE FROM `RsPoint` WHERE `Symbol` LIKE " + p7).c_str(), false, true);
  }

  // The "-<pid>" suffix is what lets cleanup's LIKE find the row; for example, with pid 1297,
  // id("T1") is "T1-1297".
  std::string id(const std::string& base) { return base + "-" + std::to_string(getpid()); }
  // A title text whose first title is unique to this process.
  std::string titles(const std::string& first) { return id(first) + ",b'\\,c"; }

  CTblPriceBar* bar(const std::string& symbol, const std::string& period, long start,
                    double askOpen) {
    // The caller owns the returned bar.
    CTblPriceBar* b = new CTblPriceBar();
    b->setInstrument(symbol.c_str());
    b->setPeriod(period.c_str());
    b->setStartDate(start);
    b->setAskOpen(askOpen);
    return b;
  }

  CTblPoint* point(const std::string& symbol, CTblPoint::PointSrcKbn kind, long time,
                   std::vector<double> levels) {
    // The levels are given as R1, pivot, S1, matching the type and comment lists; pivot position 1
    // makes the middle value the pivot, so {6, 4, 2} reads as pivot 4.
    CTblPoint* p = new CTblPoint();
    p->setInstrument(symbol.c_str());
    p->setPointSrcKbn(kind);
    p->setTime(time);
    p->PointValueList = levels;
    p->PointTypeList = {CTblPoint::POINT_RESISTANCE, CTblPoint::POINT_PIVOT,
                           CTblPoint::POINT_SUPPORT};
    p->PointCommentList = {"R1", "P", "S1"};
    p->setPivotPos(1);
    return p;
  }

  CTblTsContext* context(const std::string& cls, const std::string& title,
                         std::vector<double> values) {
    // The trade method name holds a quote, which exercises escaping on every context write.
    CTblTsContext* c = new CTblTsContext();
    c->getIndicator().Class = cls;
    c->getIndicator().Title = title;
    c->getIndicator().values = values;
    c->setTradeMethodName("open'er");
    return c;
  }

  CTblTrade* trade(const std::string& tradeId, const std::string& openOrderId) {
    // The account and login ids hold quotes; the open order id ties the trade to the contexts
    // added under that id.
    CTblTrade* t = new CTblTrade();
    t->setTradeID(tradeId.c_str());
    t->setAccountID(id("acc'").c_str());
    t->setInstrument("EUR/USD");
    t->setBS("B");
    t->setOpen(1.1);
    t->setOpenTime(kTime);
    t->setOpenOrderID(openOrderId.c_str());
    t->setLoginId("user'1");
    return t;
  }

  template <class T>
  std::vector<T*> selectAll(const std::string& sql) {
    std::vector<T*> rows;
    // The rows are allocated by the select, and the caller frees them with deleteAll.
    mysql_->select(sql.c_str(), rows, false, true);
    return rows;
  }

  // A fresh store per test; SaveToDb tests also replace it between passes.
  std::unique_ptr<CFxData> store_;
};

// ---- Loads ----

TEST_F(StoreDb, PriceBarLoadsTakeTheNewestAndAHalfOpenRange) {
  // A quote, a slash and a backslash in the key test escaping both in the query and in the logged
  // SQL.
  const std::string symbol = id("EUR'/\\USD");
  // There are three m1 bars 60 seconds apart; the later m5 bar and the other symbol's bar must
  // never be returned by the m1 loads.
  std::vector<CTblPriceBar*> stored = {
      bar(symbol, "m1", kTime, 1.0), bar(symbol, "m1", kTime + 60, 1.1),
      bar(symbol, "m1", kTime + 120, 1.2), bar(symbol, "m5", kTime + 600, 9.0),
      bar(id("OTHER"), "m1", kTime + 900, 9.0)};
  // The test frees its own objects right after the insert, so everything after this is read from
  // the database.
  ASSERT_EQ(0, mysql_->insert(stored, true));
  deleteAll(stored);

  // The newest m1 bar is the one at kTime + 120; the m5 bar is later but has another period.
  std::unique_ptr<CTblPriceBar> newest(store_->getBackPriceBarFromDB(symbol, "m1"));
  ASSERT_NE(nullptr, newest);
  EXPECT_EQ(kTime + 120, newest->getStartDate());
  EXPECT_DOUBLE_EQ(1.2, newest->getAskOpen());
  EXPECT_EQ(1, log_.count("SELECT * FROM `PriceBar` WHERE `Symbol`=" + quoted(symbol) +
                          " AND `Period`='m1' ORDER BY `StartDate` DESC LIMIT 0,1"));
  // A period with no rows and a symbol with no rows both give null.
  EXPECT_EQ(nullptr, store_->getBackPriceBarFromDB(symbol, "H1"));
  EXPECT_EQ(nullptr, store_->getBackPriceBarFromDB(id("NONE"), "m1"));

  const struct {
    long from;
    long to;
    std::vector<long> starts;
  } cases[] = {
      {kTime, kTime + 120, {kTime + 60, kTime + 120}},  // from excluded, to included
      {kTime - 1, kTime + 119, {kTime, kTime + 60}},
      {kTime + 120, kTime + 600, {}},
      {kTime + 60, kTime + 60, {}},
  };
  log_.clear();
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.from - kTime) + ".." + std::to_string(c.to - kTime));
    // The default bar in front reads start date -1; the load appends after it and returns the
    // list's full size, hence the + 1.
    std::vector<CTblPriceBar*> list = {new CTblPriceBar()};  // stays in front
    EXPECT_EQ(static_cast<int>(c.starts.size() + 1),
              store_->getPriceBarFromDB(symbol, "m1", c.from, c.to, list));
    ASSERT_EQ(c.starts.size() + 1, list.size());
    EXPECT_EQ(-1, list[0]->getStartDate());
    for (size_t i = 0; i < c.starts.size(); ++i) EXPECT_EQ(c.starts[i], list[i + 1]->getStartDate());
    deleteAll(list);
  }
  // The bounds in the logged SQL are UTC time strings, so the expected text is formatted the same
  // way.
  auto utc = [](long t) { return quoted(CDate::getTimeString(t, CDate::UTC, "%Y/%m/%d %H:%M:%S")); };
  // The count is exactly 1: of the four loads, only the first case uses these bounds.
  EXPECT_EQ(1, log_.count("SELECT * FROM `PriceBar` WHERE `Symbol`=" + quoted(symbol) +
                          " AND `Period`='m1' AND `StartDate`>" + utc(kTime) +
                          " AND `StartDate`<=" + utc(kTime + 120) + " ORDER BY `StartDate` ASC"));
}

TEST_F(StoreDb, TitleSetLoadJoinsItsTitles) {
  // The title set is inserted with its own SQL and then read back to learn the sequence number the
  // server gave it.
  CTblTsContextTitle title;
  title.setTitle2Md5(id("t"));
  title.setTitles(titles("rsi'").c_str());
  run(title.getInsSql());
  std::vector<CTblTsContextTitle*> found = selectAll<CTblTsContextTitle>(title.getSelSql());
  ASSERT_EQ(1u, found.size());
  log_.clear();
  // A known number gives the stored titles text; -1 gives an empty string, yet it still issues a
  // query.
  EXPECT_EQ(titles("rsi'"), store_->getTsContextTitleFromDB(found[0]->getTitleSeq()));
  EXPECT_EQ("", store_->getTsContextTitleFromDB(-1));
  EXPECT_EQ(1, log_.count("SELECT * FROM `TsContextTitle` WHERE `TitleSeq`=" +
                          std::to_string(found[0]->getTitleSeq())));
  EXPECT_EQ(1, log_.count("SELECT * FROM `TsContextTitle` WHERE `TitleSeq`=-1"));
  deleteAll(found);
}

TEST_F(StoreDb, PointsAreReadDirectlyOrComposedFromTwoSymbols) {
  // The first symbol must be exactly seven characters, because the cross formula reads its symbols
  // by position.
  const std::string first = sevenCharSymbol('A');
  const std::string second = id("CROSS/B");
  const CTblPoint::PointSrcKbn kind = CTblPoint::POINT_SRC_CRAWLER;
  // Only the second row is the newest crawler row for the first symbol; the older row and the
  // other-source row must not win.
  std::vector<CTblPoint*> rows = {
      point(first, kind, kTime - 86400, {9, 9, 9}),  // older
      point(first, kind, kTime, {6, 4, 2}),
      point(first, CTblPoint::POINT_SRC_FLOOR_PIVOT, kTime + 60, {7, 7, 7}),  // other source
      point(second, kind, kTime, {3, 2, 0.5}),
  };
  for (CTblPoint* p : rows) run(p->getInsSql());
  deleteAll(rows);

  log_.clear();
  std::unique_ptr<CTblPoint> direct(store_->getPoint(first, "", kind));
  ASSERT_NE(nullptr, direct);
  EXPECT_EQ(kTime, direct->getTime());
  // The pivot is 4, the middle level of {6, 4, 2}.
  EXPECT_DOUBLE_EQ(4, direct->getPivot());
  EXPECT_EQ(1, log_.count("SELECT * FROM `RsPoint` WHERE `Symbol`=" + quoted(first) + " AND `SrcKbn`=" +
                          std::to_string(static_cast<int>(kind)) + " ORDER BY `Time` DESC LIMIT 0,1"));

  const std::string cross = id("X");
  const struct {
    std::string formula;
    bool found;
    double r1, pivot, s1;
  } cases[] = {
      {first + "*" + second, true, 18, 8, 1},
      {first + "/" + second, true, 2, 2, 4},
      {first + "+" + second, false, 0, 0, 0},
      {first, false, 0, 0, 0},        // seven characters: no second symbol
      {first + "*", false, 0, 0, 0},  // no second symbol either
      {first + "*" + id("MISSING"), false, 0, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.formula);
    std::unique_ptr<CTblPoint> p(store_->getPoint(cross, c.formula, kind));
    ASSERT_EQ(c.found, p != nullptr);
    if (!c.found) continue;
    // The composed point carries the cross's name, not either source symbol.
    EXPECT_EQ(cross, p->getInstrument());
    EXPECT_DOUBLE_EQ(c.r1, p->getResistance(1));
    EXPECT_DOUBLE_EQ(c.pivot, p->getPivot());
    EXPECT_DOUBLE_EQ(c.s1, p->getSupport(1));
  }
  // An empty instrument gives null even when the formula is valid.
  EXPECT_EQ(nullptr, store_->getPoint("", first + "*" + second, kind));
}

// ---- Strategy contexts ----

TEST_F(StoreDb, TradeWithoutContextsSavesNothing) {
  // No context was added under O0, so either form of the save has nothing to write.
  std::unique_ptr<CTblTrade> t(trade(id("T0"), id("O0")));
  EXPECT_EQ(0, store_->saveTsContext(t.get(), true));
  EXPECT_EQ(0, store_->saveTsContext(t.get(), false));
  EXPECT_EQ(2, log_.count("CFxData::saveTsContext  OpenOrderID:" + id("O0") + "  count:0"));
  // Both saves log count 0, and neither reads the database.
  EXPECT_EQ(0, log_.count("SELECT"));
}

TEST_F(StoreDb, ContextsShareOneTitleSetAndCarryTheTradesIds) {
  const std::string orderId = id("O'1");
  const std::string titleText = titles("rsi");
  // Both contexts share one title text, so one title set row must serve both of them.
  store_->addTsContex(orderId, context("open", titleText, {1.5, 2}), true);
  store_->addTsContex(orderId, context("trail'", titleText, {3}), true);
  CTblTrade* stored = trade(id("T1"), orderId);
  ASSERT_EQ(1, store_->updateOpenTrade(stored->getTradeID(), stored, true));

  // The second pass saves the same contexts again over rows that already exist, which tests the
  // update path.
  for (bool copy : {true, false}) {
    SCOPED_TRACE(copy ? "copies" : "stored contexts");
    // The trade a new-trade message carries is a copy: it has no user id of its own.
    std::unique_ptr<CTblTrade> message(new CTblTrade(*stored));
    ASSERT_EQ("", message->getLoginId());
    // The count is the number of contexts found under the trade's open order id.
    EXPECT_EQ(2, store_->saveTsContext(message.get(), copy));
    // Saves go through the write queue; it must settle with 0 before the rows are read back.
    EXPECT_EQ(0u, store_->getWriteQueue()->settle());
    EXPECT_TRUE(log_.lines("[ERROR]").empty());

    CTblTsContextTitle digest;
    digest.setTitle2Md5(titleText);
    std::vector<CTblTsContextTitle*> titles = selectAll<CTblTsContextTitle>(digest.getSelSql());
    ASSERT_EQ(1u, titles.size());  // one set for both contexts, also on the second save
    // Both context rows must point to this sequence number.
    const int seq = titles[0]->getTitleSeq();
    EXPECT_EQ(titleText, titles[0]->getTitles());
    deleteAll(titles);

    // Ordering by Class puts "open" before "trail'".
    const std::string where = " FROM `TsContext` WHERE `OrderID`=" + quoted(orderId) + " ORDER BY `Class`";
    std::vector<CTblTsContext*> rows = selectAll<CTblTsContext>("SELECT *" + where);
    ASSERT_EQ(2u, rows.size());
    EXPECT_EQ("open", rows[0]->getIndicator().Class);
    EXPECT_EQ("trail'", rows[1]->getIndicator().Class);
    for (CTblTsContext* row : rows) {
      EXPECT_EQ(seq, row->getIndicator().TitleSeq);
      EXPECT_EQ(id("T1"), row->getTradeID());
      EXPECT_EQ(id("acc'"), row->getAccountID());
      EXPECT_EQ("open'er", row->getTradeMethodName());
    }
    EXPECT_DOUBLE_EQ(2, rows[0]->getIndicator().values[1]);
    EXPECT_DOUBLE_EQ(3, rows[1]->getIndicator().values[0]);
    deleteAll(rows);
    std::vector<Stamps*> stamps = selectAll<Stamps>("SELECT `ins_user_id`,`upd_user_id`" + where);
    ASSERT_EQ(2u, stamps.size());
    // The user stamp comes from the stored trade, since the message copy has an empty login id.
    EXPECT_EQ("user'1", stamps[0]->ins);
    // An updated user stamp is only expected once the rows existed before the save.
    if (!copy) {
      EXPECT_EQ("user'1", stamps[1]->upd);  // the second save updated the rows
    }
    deleteAll(stamps);

    // Copies leave the stored contexts as they were; without the flag they take the ids. The
    // title number is found by the writer, on its own copies: it reaches the rows only.
    CTblTsContext* kept = store_->getTsContext(orderId, "open", true);
    ASSERT_NE(nullptr, kept);
    EXPECT_EQ(copy ? "" : id("T1"), kept->getTradeID());
    // In both passes the stored context keeps title number 0.
    EXPECT_EQ(0, kept->getIndicator().TitleSeq);
    EXPECT_EQ(copy ? "" : "user'1", kept->getLoginId());
  }
  // One log line per save call, so two in all.
  EXPECT_EQ(2, log_.count("CFxData::saveTsContext  OpenOrderID:" + orderId + "  count:2"));
  // Drops the reference the test kept to the trade handed to updateOpenTrade.
  stored->release();
}

// ---- The whole store ----

TEST_F(StoreDb, SaveToDbWritesTheStoreRowByRow) {
  // Closed trades already have their rows, with a profit to keep when the store has none.
  std::unique_ptr<CTblTrade> c1(trade(id("C1"), id("CO1")));
  // C1 and C2 get rows with PL 7.5 and gross PL 75, so the closed trades below update existing
  // rows.
  std::unique_ptr<CTblTrade> c2(trade(id("C2"), id("CO2")));
  for (CTblTrade* t : {c1.get(), c2.get()}) {
    t->setPL(7.5);
    t->setGrossPL(75);
    run(t->getInsSql());
  }

  for (bool copy : {true, false}) {
    SCOPED_TRACE(copy ? "copy" : "in place");
    // Each pass starts from a new store; balances, bids and gross PL differ by pass, so the second
    // pass must overwrite the first pass's rows.
    store_.reset(new CFxData(log_.logger(), mysql_.get()));
    const std::string offerIds = "`OfferID` LIKE " + quoted("off%-" + std::to_string(getpid()));
    // Offers are deleted at the start of each pass, so the row count after the first save reflects
    // only this pass.
    run("DELETE FROM `Offer` WHERE " + offerIds);
    log_.clear();
    for (int i = 1; i <= 2; ++i) {
      CTblAccount* a = new CTblAccount();
      a->setAccountID(id("acc'" + std::to_string(i)).c_str());
      // A name that is hard to escape must come back unchanged.
      a->setAccountName(hostileText());
      a->setBalance(100.0 * i + (copy ? 1 : 2));
      a->setLoginId("user'1");
      store_->updateAccount(a, true);
      std::string symbol = id("S'" + std::to_string(i));
      CTblOffer* o = new CTblOffer(id("off" + std::to_string(i)).c_str(), symbol.c_str(), 1.2,
                                   1.1 + (copy ? 0 : 0.01), kTime, 0.0001);
      store_->updateOffer(symbol, o, true);
    }
    CTblTrade* open1 = trade(id("T1"), id("O1"));
    CTblTrade* open2 = trade(id("T2"), id("O2"));
    open2->setClose(copy ? 1.3 : 1.4);
    store_->addTsContex(id("O1"), context("open", titles("a"), {1, 2}), true);
    // No PL is set here, so the stored 7.5 and 75 must survive the save.
    CTblTrade* closed1 = trade(id("C1"), id("CO1"));  // profit not yet known
    closed1->setClose(1.25);
    closed1->setCloseTime(kTime + 3600);
    closed1->setCloseOrderID(id("X1").c_str());
    CTblTrade* closed2 = trade(id("C2"), id("CO2"));
    closed2->setClose(1.05);
    closed2->setPL(-50);
    closed2->setGrossPL(copy ? -500 : -600);
    closed2->setCloseTime(kTime + 7200);
    closed2->setCloseOrderID(id("X2").c_str());
    // C3 has no row yet, so its save must insert the whole trade.
    CTblTrade* closed3 = trade(id("C3"), id("CO3"));  // no row yet, and no close order id
    closed3->setClose(1.15);
    closed3->setCloseTime(kTime + 600);
    for (CTblTrade* t : {open1, open2}) {
      store_->updateOpenTrade(t->getTradeID(), t, true);
      t->release();
    }
    for (CTblTrade* t : {closed1, closed2, closed3}) {
      store_->updateClosedTrade(t->getTradeID(), t, true);
      t->release();
    }

    // With the first flag false, offers are neither queried nor written.
    EXPECT_EQ(0, store_->saveToDb(false, copy));
    EXPECT_EQ(0, log_.count("`Offer`")) << "offers were not asked for";
    EXPECT_EQ(0u, countRows("Offer", offerIds));
    // With the flag true, the offers are written as well.
    EXPECT_EQ(0, store_->saveToDb(true, copy));
    EXPECT_TRUE(log_.lines("[ERROR]").empty());

    std::vector<CTblAccount*> accounts = selectAll<CTblAccount>(
        "SELECT * FROM `Account` WHERE `AccountID` LIKE " + quoted("acc%-" + std::to_string(getpid())) +
        " ORDER BY `AccountID`");
    ASSERT_EQ(2u, accounts.size());
    for (int i = 0; i < 2; ++i) {
      EXPECT_EQ(id("acc'" + std::to_string(i + 1)), accounts[i]->getAccountID());
      EXPECT_EQ(hostileText(), accounts[i]->getAccountName());
      EXPECT_DOUBLE_EQ(100.0 * (i + 1) + (copy ? 1 : 2), accounts[i]->getBalance());
    }
    deleteAll(accounts);

    std::vector<CTblOffer*> offers = selectAll<CTblOffer>(
        "SELECT * FROM `Offer` WHERE `OfferID` LIKE " + quoted("off%-" + std::to_string(getpid())) +
        " ORDER BY `OfferID`");
    ASSERT_EQ(2u, offers.size());
    EXPECT_EQ(id("S'1"), offers[0]->getInstrument());
    EXPECT_DOUBLE_EQ(1.1 + (copy ? 0 : 0.01), offers[1]->getBid());
    deleteAll(offers);

    const std::string trades = "FROM `Trade` WHERE `TradeID` LIKE " +
                               quoted("%-" + std::to_string(getpid())) + " ORDER BY `TradeID`";
    std::vector<CTblTrade*> rows = selectAll<CTblTrade>("SELECT * " + trades);
    // Ordering by TradeID puts C1, C2 and C3 before T1 and T2.
    ASSERT_EQ(5u, rows.size());  // C1, C2, C3 (inserted whole, as closed), T1, T2
    EXPECT_EQ(id("C1"), rows[0]->getTradeID());
    EXPECT_DOUBLE_EQ(1.25, rows[0]->getClose());
    EXPECT_DOUBLE_EQ(7.5, rows[0]->getPL());       // unknown: left as stored
    EXPECT_DOUBLE_EQ(75, rows[0]->getGrossPL());
    EXPECT_EQ(kTime + 3600, rows[0]->getCloseTime());
    EXPECT_EQ(id("X1"), rows[0]->getCloseOrderID());
    EXPECT_DOUBLE_EQ(1.05, rows[1]->getClose());
    EXPECT_DOUBLE_EQ(-50, rows[1]->getPL());
    EXPECT_DOUBLE_EQ(copy ? -500 : -600, rows[1]->getGrossPL());
    EXPECT_EQ(id("X2"), rows[1]->getCloseOrderID());
    EXPECT_EQ(id("C3"), rows[2]->getTradeID());
    EXPECT_EQ(id("CO3"), rows[2]->getOpenOrderID());
    EXPECT_DOUBLE_EQ(1.15, rows[2]->getClose());
    EXPECT_EQ(kTime + 600, rows[2]->getCloseTime());
    // C3 was closed with no close order id, and it reads back as "0".
    EXPECT_EQ("0", rows[2]->getCloseOrderID());  // a close without an order id reads closed
    EXPECT_EQ(id("T1"), rows[3]->getTradeID());
    EXPECT_EQ(id("O1"), rows[3]->getOpenOrderID());
    EXPECT_EQ(kTime, rows[3]->getOpenTime());
    // rows[4] is T2, whose close price differs between the passes.
    EXPECT_DOUBLE_EQ(copy ? 1.3 : 1.4, rows[4]->getClose());
    deleteAll(rows);
    // Rows written from copies carry the stored trades' user id.
    std::vector<Stamps*> stamps = selectAll<Stamps>("SELECT `ins_user_id`,`upd_user_id` " + trades);
    ASSERT_EQ(5u, stamps.size());
    // Every row, the inserted C3 among them, gets the same update stamp.
    for (Stamps* s : stamps) EXPECT_EQ("user'1", s->upd);
    deleteAll(stamps);

    // The open trade's context went with it.
    std::vector<Stamps*> ctx = selectAll<Stamps>(
        "SELECT `ins_user_id`,`upd_user_id` FROM `TsContext` WHERE `OrderID`=" + quoted(id("O1")));
    ASSERT_EQ(1u, ctx.size());
    EXPECT_EQ("user'1", ctx[0]->ins);
    deleteAll(ctx);
    // Cleared so the next pass's log counts start empty.
    log_.clear();
  }
}

TEST_F(StoreDb, SaveToDbCountsFailedWritesAndWritesTheRest) {
  CTblAccount* bad = new CTblAccount();
  // 80 extra characters push the id past the column's width, so this write fails.
  bad->setAccountID((id("acc'bad") + std::string(80, 'x')).c_str());  // longer than the column
  store_->updateAccount(bad, true);
  CTblAccount* good = new CTblAccount();
  good->setAccountID(id("acc'good").c_str());
  store_->updateAccount(good, true);
  CTblTrade* open = trade(id("T1"), id("O1"));
  // The 40-character side makes the open trade's write fail too.
  open->setBS(std::string(40, 'B').c_str());  // longer than the column
  store_->updateOpenTrade(open->getTradeID(), open, true);
  open->release();

  // There are two failed writes, but the good account is still written.
  EXPECT_EQ(2, store_->saveToDb(false, true));
  EXPECT_EQ(1u, countRows("Account", "`AccountID`=" + quoted(id("acc'good"))));
  EXPECT_EQ(1, log_.count("CFxData::saveToDb  failed writes:2"));
}

// A separate fixture name lets the concurrent tests be selected or left out by name.
class StoreDbConcurrency : public StoreDb {};

TEST_F(StoreDbConcurrency, SaversAtOnceInsertEachRowOnce) {
  const std::string orderId = id("O'c");
  // Four contexts share one title text, so four savers may race to create the same title set.
  for (int i = 0; i < 4; ++i) {
    store_->addTsContex(orderId, context("cls" + std::to_string(i), titles("x"), {1, 2, 3}), true);
  }
  CTblTrade* stored = trade(id("Tc"), orderId);
  store_->updateOpenTrade(stored->getTradeID(), stored, true);

  std::vector<std::thread> savers;
  std::vector<int> counts(4, -1);
  // Each thread saves its own copy and writes only its own slot of counts; -1 stays there if a
  // thread never stores its result.
  for (int t = 0; t < 4; ++t) {
    savers.emplace_back([this, stored, t, &counts] {
      std::unique_ptr<CTblTrade> copy(new CTblTrade(*stored));
      counts[t] = store_->saveTsContext(copy.get(), true);
    });
  }
  for (std::thread& th : savers) th.join();
  // Every saver sees all four contexts.
  for (int c : counts) EXPECT_EQ(4, c);
  EXPECT_EQ(0u, store_->getWriteQueue()->settle());
  EXPECT_TRUE(log_.lines("[ERROR]").empty());
  CTblTsContextTitle digest;
  digest.setTitle2Md5(titles("x"));
  // One title set row and four context rows must remain however the savers interleave.
  EXPECT_EQ(1u, countRows("TsContextTitle", "`TitleMd5`=" + quoted(digest.getTitleMd5())));
  EXPECT_EQ(4u, countRows("TsContext", "`OrderID`=" + quoted(orderId)));
  stored->release();
}

}  // namespace
