// Reference counting, position and output of the record base.
#include "core/records/tbl_base.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/logger.h"
#include "core/records/tbl_account.h"
#include "core/records/tbl_impl_plan.h"
#include "core/records/tbl_offer.h"
#include "core/records/tbl_price_bar.h"
#include "core/records/tbl_trade.h"
#include "core/records/tests/test_support.h"

namespace {

// A record that counts its deletions and may carry a dump text.
class Probe : public CTblBase {
 public:
  // Probe shares a counter with the test, so a deletion stays visible after the object is gone.
  Probe(std::atomic<int>* deleted, std::string dump) : deleted_(deleted), dump_(std::move(dump)) {}
  ~Probe() override { deleted_->fetch_add(1); }
  // subRef only lowers the count; the record deletes itself when that reaches 0 and returns the
  // count it left.
  int64_t release() override {
    int64_t n = subRef();
    if (n == 0) delete this;
    return n;
  }
  std::string toString() const override { return dump_; }

 private:
  std::atomic<int>* deleted_;
  std::string dump_;
};

// A record that overrides nothing but release.
class Bare : public CTblBase {
 public:
  int64_t release() override {
    int64_t n = subRef();
    if (n == 0) delete this;
    return n;
  }
};

TEST(TblBase, CountsReferencesAndDeletesAtZero) {
  std::atomic<int> deleted{0};
  Probe* p = new Probe(&deleted, "");
  // A new record holds one reference and position -1, so addRef gives 2 and the first release 1
  // without deleting.
  EXPECT_EQ(-1, p->getPos());
  EXPECT_EQ(2, p->addRef());
  EXPECT_EQ(1, p->release());
  EXPECT_EQ(0, deleted.load());
  EXPECT_EQ(0, p->release());
  EXPECT_EQ(1, deleted.load());
}

TEST(TblBase, SubRefNeverDeletes) {
  std::atomic<int> deleted{0};
  Probe* p = new Probe(&deleted, "");
  // subRef returns 0 yet leaves the object alive, so the test deletes it itself.
  EXPECT_EQ(0, p->subRef());
  EXPECT_EQ(0, deleted.load());
  delete p;
}

TEST(TblBase, CopyStartsAsANewRecord) {
  std::atomic<int> deleted{0};
  Probe* p = new Probe(&deleted, "x");
  p->setPos(5);
  p->addRef();
  // The copy gets a count of 1 and a position of -1 of its own, so releasing it once deletes it
  // while p still needs two releases.
  Probe* copy = new Probe(*p);
  EXPECT_EQ(-1, copy->getPos());
  EXPECT_EQ(0, copy->release());
  EXPECT_EQ(1, p->release());
  EXPECT_EQ(0, p->release());
  EXPECT_EQ(2, deleted.load());
}

TEST(TblBase, BaseFormsAreEmptyAndStreamOutAddsALineEnd) {
  Bare* b = new Bare();
  EXPECT_EQ("", b->toString());
  EXPECT_EQ("", b->toXmlText());
  EXPECT_EQ("", b->toJsonText());
  EXPECT_EQ(0, b->getTime());
  std::ostringstream os;
  // out writes toString and a line end, so even an empty dump writes one newline; operator<< does
  // the same.
  b->out(os);
  EXPECT_EQ("\n", os.str());
  b->release();

  std::atomic<int> deleted{0};
  Probe* p = new Probe(&deleted, "\n>>>> dump");
  os.str("");
  os << *p;
  EXPECT_EQ("\n>>>> dump\n", os.str());
  p->release();
}

// Writes two records of kind R made from JSON texts into one stream and reads them back; a
// line that is no such text, or lacks a member, fails and leaves the record as it was.
template <class R>
void expectRawImagesRoundTrip(const std::string& first, const std::string& second,
                              const std::string& lacking) {
  picojson::object a = parseObject(first);
  picojson::object b = parseObject(second);
  R* one = new R(a);
  R* two = new R(b);
  std::stringstream image;
  // write sends the JSON text and one newline, so records stack one per line.
  ASSERT_EQ(0, one->write(image));
  std::string firstLine = image.str();
  EXPECT_EQ(one->toJsonText() + "\n", firstLine);
  ASSERT_EQ(0, two->write(image));

  R* back = new R();
  // Each read takes the next line into the same record, replacing what the earlier line gave.
  ASSERT_EQ(0, back->read(image));
  EXPECT_EQ(one->toJsonText(), back->toJsonText());
  ASSERT_EQ(0, back->read(image));
  EXPECT_EQ(two->toJsonText(), back->toJsonText());
  EXPECT_EQ(-1, back->read(image));  // end of the stream

  // The last line holds a number no double holds.
  std::string huge = two->toJsonText();
  // The number replaced is the value after the colon that follows the last comma: in a price bar,
  // "BidOpen":2} becomes "BidOpen":1e400}.
  const size_t number = huge.find(':', huge.find_last_of(',')) + 1;
  huge.replace(number, huge.find_first_of(",}", number) - number, "1e400");
  // Four bad lines in turn: not JSON, an array, a text lacking members and the huge one; after
  // each failed read the record still equals the second record.
  std::stringstream bad("not json\n[1,2]\n" + lacking + "\n" + huge + "\n");
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(-1, back->read(bad)) << i;
    EXPECT_EQ(two->toJsonText(), back->toJsonText()) << i;
  }
  back->release();
  two->release();
  one->release();
}

TEST(TblBase, RawImageIsTheJsonTextOnOneLine) {
  expectRawImagesRoundTrip<CTblAccount>(
      R"({"AccountID":"A\n'1","Balance":1000.5,"Equity":1025.25,"DayPL":-3,"UsedMargin":100,"UsableMargin":900,"GrossPL":24.75,"Hedging":"Y"})",
      R"({"AccountID":"B2","Balance":1,"Equity":2,"DayPL":3,"UsedMargin":4,"UsableMargin":5,"GrossPL":6,"Hedging":"N"})",
      R"({"AccountID":"C3","Balance":1})");
  expectRawImagesRoundTrip<CTblOffer>(
      R"({"OfferID":"1","Symbol":"EUR/USD","Bid":1.1,"Ask":1.1003,"High":1.2,"Low":1,"PipCost":10,"PointSize":0.0001,"Time":"2024/03/05 14:07:09"})",
      R"({"OfferID":"2","Symbol":"US\"D/JPY","Bid":150.1,"Ask":150.12,"High":151,"Low":149,"PipCost":1,"PointSize":0.01,"Time":"2024/03/06 00:00:00"})",
      R"({"OfferID":"3","Symbol":"X","Bid":1,"Ask":1,"High":1,"Low":1,"PipCost":1,"PointSize":1,"Time":7})");
  expectRawImagesRoundTrip<CTblPriceBar>(
      R"({"Symbol":"EUR/USD","StartDate":"2024/03/06 10:00:00","Period":"m5","AskClose":1.4,"AskHigh":1.5,"AskLow":1.1,"AskOpen":1.2,"BidClose":1.3,"BidHigh":1.45,"BidLow":1.05,"BidOpen":1.15})",
      R"({"Symbol":"GBP/USD","StartDate":"2024/03/06 10:05:00","Period":"m5","AskClose":2,"AskHigh":3,"AskLow":1,"AskOpen":2,"BidClose":2,"BidHigh":3,"BidLow":1,"BidOpen":2})",
      R"({"Symbol":"X","StartDate":"2024/03/06 10:10:00","Period":"m5"})");
  expectRawImagesRoundTrip<CTblTrade>(
      R"({"TradeID":"T\"1","Symbol":"EUR/USD","Amount":1000,"BS":"B","Open":1.1,"Close":1.2,"Stop":1.05,"Limit":1.3,"High":1.25,"Low":1.08,"PL":1000,"GrossPL":123.5,"OpenTime":"2024/01/02 03:04:05","CloseTime":"1970/01/01 00:00:00","MaxSumPL":7.5,"MaxSumPLCount":3,"MaxSumPLTime":"2024/01/02 03:05:05","CurSumPL":2.5,"CurSumPLCount":2})",
      R"({"TradeID":"T2","Symbol":"USD/JPY","Amount":5,"BS":"S","Open":150,"Close":149,"Stop":151,"Limit":148,"High":150.5,"Low":148.5,"PL":100,"GrossPL":-4,"OpenTime":"2024/01/03 00:00:00","CloseTime":"2024/01/04 00:00:00","MaxSumPL":0,"MaxSumPLCount":0,"MaxSumPLTime":"1970/01/01 00:00:00","CurSumPL":-1,"CurSumPLCount":1})",
      R"({"TradeID":"T3","Symbol":"X","Amount":1,"BS":"B","Open":1,"Close":1,"Stop":1,"Limit":1,"High":1,"Low":1,"PL":1,"GrossPL":1,"OpenTime":"2024/01/03 00:00:00","CloseTime":"2024/01/04 00:00:00","MaxSumPL":0,"MaxSumPLCount":0,"MaxSumPLTime":"1970/01/01 00:00:00","CurSumPL":-1})");
}

TEST(TblBase, RawImageOfRecordsWithoutAJsonReader) {
  Bare* b = new Bare();
  std::stringstream image;
  EXPECT_EQ(-1, b->write(image));  // no JSON text at all
  EXPECT_EQ("", image.str());
  b->release();

  // A plan writes its JSON text but has no constructor that reads it back.
  CTblImplPlan* p = new CTblImplPlan();
  p->setInstrument("EUR/USD");
  p->IP = {"5"};
  // b wrote nothing, so image holds only the plan's line.
  ASSERT_EQ(0, p->write(image));
  EXPECT_EQ(p->toJsonText() + "\n", image.str());
  CTblImplPlan* q = new CTblImplPlan();
  // The read fails and leaves the empty plan as it was.
  EXPECT_EQ(-1, q->read(image));
  EXPECT_EQ("", q->getInstrument());
  EXPECT_TRUE(q->IP.empty());
  q->release();
  p->release();
}

// Reads every file of a folder into one text.
std::string readFolder(const std::string& dir) {
  std::string all;
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return all;
  while (dirent* e = readdir(d)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    std::ifstream in(dir + "/" + name);
    std::stringstream ss;
    ss << in.rdbuf();
    all += ss.str();
  }
  closedir(d);
  return all;
}

TEST(TblBase, LoggerOutWritesAtTheLoggersLevelOrTheGivenOne) {
  char tmpl[] = "/tmp/records-logXXXXXX";
  ASSERT_NE(nullptr, mkdtemp(tmpl));
  std::string dir = tmpl;
  {
    // A logger at warn keeps the dump written at its own level and the one at level 0 but drops
    // the one at level 3.
    CLogger logger("warn");
    ASSERT_EQ(0, logger.initLogger((dir + "/").c_str(), "rec", "daily", false));
    std::atomic<int> deleted{0};
    Probe* p = new Probe(&deleted, "dump-at-own-level");
    // operator<< writes at the logger's own level, which appears as [WARN].
    logger << *p;
    Probe* q = new Probe(&deleted, "dump-at-debug");
    q->out(logger, static_cast<CLogger::LoggerLevel>(3));
    Probe* r = new Probe(&deleted, "dump-at-error");
    r->out(logger, static_cast<CLogger::LoggerLevel>(0));
    p->release();
    q->release();
    r->release();
    logger.closeLogger();
  }
  // The logger was closed and destroyed in the block above, so its files are complete when read.
  std::string text = readFolder(dir);
  EXPECT_NE(std::string::npos, text.find("[WARN] ")) << text;
  EXPECT_NE(std::string::npos, text.find(" dump-at-own-level\n")) << text;
  EXPECT_EQ(std::string::npos, text.find("dump-at-debug")) << text;
  EXPECT_NE(std::string::npos, text.find("[ERROR] ")) << text;
  EXPECT_NE(std::string::npos, text.find(" dump-at-error\n")) << text;
  // The folder is removed whatever the checks above found.
  std::string cmd = "rm -rf '" + dir + "'";
  EXPECT_EQ(0, system(cmd.c_str()));
}

// Many holders on many threads: exactly one release reaches zero and deletes.
TEST(TblBaseConcurrency, ExactlyOneReleaseDeletes) {
  constexpr int kThreads = 8;
  constexpr int kRounds = 2000;
  for (int trial = 0; trial < 20; ++trial) {
    std::atomic<int> deleted{0};
    std::atomic<int> zeros{0};
    Probe* p = new Probe(&deleted, "");
    // p starts with one reference, so seven more give eight, one for each thread to drop at its
    // end.
    for (int i = 1; i < kThreads; ++i) p->addRef();  // one reference per thread
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
      threads.emplace_back([p, &zeros] {
        // Each pair raises then lowers the count while the thread still holds its own reference,
        // so none of these releases can reach 0.
        for (int r = 0; r < kRounds; ++r) {
          p->addRef();
          p->release();
        }
        // Only the final release on each thread may reach 0, and only the last of them to run
        // does.
        if (p->release() == 0) zeros.fetch_add(1);
      });
    }
    for (std::thread& t : threads) t.join();
    // Twenty trials give the racing releases many chances to delete twice or to count 0 twice.
    EXPECT_EQ(1, zeros.load());
    EXPECT_EQ(1, deleted.load());
  }
}

}  // namespace
