// Price-bar histories, unfinished bars of larger periods and the tick updates in the store.
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/records/tbl_offer.h"
#include "core/store/fx_data.h"
#include "core/store/tests/store_test_support.h"

using store_test::makeBar;
using store_test::refCount;

namespace {

// Bar start times are offsets in seconds from this value, with one minute being 60.
const long kT0 = 1704067200;  // 2024-01-01 00:00:00 UTC

// A one-minute bar of EUR/USD starting i minutes after kT0.
CTblPriceBar* minuteBar(int i, double high, double low, double close) {
  return makeBar("EUR/USD", "m1", kT0 + 60L * i, high, low, close);
}

// Fills the key's history with n one-minute bars.
void fill(CFxData& store, size_t n) {
  // The bars are one minute apart, so n bars cover minutes 0 to n-1.
  for (size_t i = 0; i < n; ++i) {
    store.addPriceBar("EUR/USD", "m1", minuteBar(static_cast<int>(i), 1.2, 1.1, 1.15), true);
  }
}

// The period table the application loads at start-up.
class FxDataPriceBars : public ::testing::Test {
 protected:
  // This runs once before the suite's first test, because the merge and tick tests below need the
  // period table.
  static void SetUpTestSuite() { CTblPriceBar::loadTimePeriod(); }
};

}  // namespace

TEST_F(FxDataPriceBars, OneBarAppendKeepsTheLastFiveHundredForty) {
  CFxData store;
  fill(store, 540);
  // The pointer is the store's live history, so the size checks after later adds read the store's
  // own list.
  std::vector<CTblPriceBar*>* history = store.getPriceBar("EUR/USD", "m1", true);
  ASSERT_NE(nullptr, history);
  CTblPriceBar* oldest = history->front();
  CTblPriceBar* second = (*history)[1];
  oldest->addRef();  // watched
  // Adding a single bar to a full 540-bar history drops the front bar, and the size stays at 540.
  CTblPriceBar* newest = minuteBar(540, 1.2, 1.1, 1.15);
  store.addPriceBar("EUR/USD", "m1", newest, true);
  EXPECT_EQ(540u, history->size());
  EXPECT_EQ(1, refCount(oldest));  // released by the store exactly once
  EXPECT_EQ(second, history->front());
  EXPECT_EQ(newest, history->back());
  oldest->release();

  std::vector<CTblPriceBar*> ten;
  for (int i = 0; i < 10; ++i) ten.push_back(minuteBar(541 + i, 1.2, 1.1, 1.15));
  // The list form appends all ten bars: 540 + 10 = 550.
  store.addPriceBar("EUR/USD", "m1", ten, true);
  EXPECT_EQ(550u, history->size());  // a list is appended without the limit
  EXPECT_EQ(10u, ten.size());        // and the caller's list is left as it was
}

TEST_F(FxDataPriceBars, EmptyKeysAreRefused) {
  CFxData store;
  CTblPriceBar* bar = minuteBar(0, 1.2, 1.1, 1.15);
  // Each call has an empty instrument or an empty period. None of them stores the bar or creates a
  // history, so bar keeps its single reference.
  store.addPriceBar("", "m1", bar, true);
  store.addPriceBar("EUR/USD", "", bar, true);
  std::vector<CTblPriceBar*> bars = {bar};
  store.addPriceBar("", "m1", bars, true);
  // The test created this vector and deletes it below, because setPriceBar did not take it for the
  // empty period.
  std::vector<CTblPriceBar*>* list = new std::vector<CTblPriceBar*>(bars);
  store.setPriceBar("EUR/USD", "", list, true);
  store.addMergePriceBar("", "m5", bar, true);
  EXPECT_EQ(nullptr, store.updateMergePriceBar("EUR/USD", "", bar, true));
  EXPECT_EQ(nullptr, store.getPriceBar("", "m1", true));
  EXPECT_EQ(nullptr, store.getPriceBar("EUR/USD", "", true));
  EXPECT_EQ(nullptr, store.getPriceBar("EUR/USD", "m1", true));
  EXPECT_EQ(1, refCount(bar));  // never taken
  delete list;
  bar->release();
}

TEST_F(FxDataPriceBars, SetPriceBarReplacesTheHistory) {
  CFxData store;
  CTblPriceBar* first = minuteBar(0, 1.2, 1.1, 1.15);
  first->addRef();  // watched
  std::vector<CTblPriceBar*>* a = new std::vector<CTblPriceBar*>{first};
  // setPriceBar stores the vector pointer itself, and getPriceBar returns that same pointer.
  store.setPriceBar("EUR/USD", "m1", a, true);
  EXPECT_EQ(a, store.getPriceBar("EUR/USD", "m1", true));

  store.setPriceBar("EUR/USD", "m1", a, true);  // the stored list again: nothing happens
  EXPECT_EQ(2, refCount(first));
  EXPECT_EQ(1u, a->size());

  std::vector<CTblPriceBar*>* b = new std::vector<CTblPriceBar*>{minuteBar(1, 1.2, 1.1, 1.15)};
  // Replacing the history with a different vector releases each bar of the old one, so first drops
  // from 2 references to 1.
  store.setPriceBar("EUR/USD", "m1", b, true);
  EXPECT_EQ(b, store.getPriceBar("EUR/USD", "m1", true));
  EXPECT_EQ(1, refCount(first));  // the previous history's bars were released
  first->release();
}

TEST_F(FxDataPriceBars, MergingSmallerBarsIntoALargerOne) {
  store_test::LogCapture log;
  // The store writes its summaries to the captured logger, so the output of outInitPriceBar can be
  // compared text for text.
  CFxData store(log.logger(), nullptr);
  CTblPriceBar* b0 = minuteBar(0, 1.20, 1.10, 1.15);
  // The first smaller bar opens a new m5 bar that is still unfinished, so nothing is returned yet.
  EXPECT_EQ(nullptr, store.updateMergePriceBar("EUR/USD", "m5", b0, true));
  EXPECT_EQ(1, refCount(b0));  // the store made a copy

  // Both ask extremes lie outside: the high rises, the low stays.
  CTblPriceBar* b1 = minuteBar(1, 1.30, 1.00, 1.25);
  EXPECT_EQ(nullptr, store.updateMergePriceBar("EUR/USD", "m5", b1, true));
  // Only the low lies outside now.
  CTblPriceBar* b2 = minuteBar(2, 1.22, 1.05, 1.21);
  EXPECT_EQ(nullptr, store.updateMergePriceBar("EUR/USD", "m5", b2, true));
  CTblPriceBar* b4 = minuteBar(4, 1.21, 1.06, 1.18);  // minute 4: the last of five
  // The finished bar is returned and also appended to the m5 history.
  CTblPriceBar* done = store.updateMergePriceBar("EUR/USD", "m5", b4, true);
  ASSERT_NE(nullptr, done);
  EXPECT_EQ("m5", done->getPeriod());
  EXPECT_EQ(kT0, done->getStartDate());
  // Traced values: open 1.15 comes from b0, high 1.30 from b1, low 1.05 from b2 and close 1.18
  // from b4.
  EXPECT_DOUBLE_EQ(1.15, done->getAskOpen());
  EXPECT_DOUBLE_EQ(1.30, done->getAskHigh());
  EXPECT_DOUBLE_EQ(1.05, done->getAskLow());
  EXPECT_DOUBLE_EQ(1.18, done->getAskClose());
  EXPECT_DOUBLE_EQ(1.30 - 0.0002, done->getBidHigh());
  EXPECT_DOUBLE_EQ(1.18 - 0.0002, done->getBidClose());
  std::vector<CTblPriceBar*>* history = store.getPriceBar("EUR/USD", "m5", true);
  ASSERT_NE(nullptr, history);
  EXPECT_EQ(done, history->back());
  for (CTblPriceBar* bar : {b0, b1, b2, b4}) {
    EXPECT_EQ(1, refCount(bar));  // the smaller bars stay the caller's
    bar->release();
  }

  // The first entry shows each history's front and back bar. The second shows the unfinished bars,
  // and there are none, since the finished one has left that slot.
  store.outInitPriceBar(true);
  std::vector<std::string> entries = log.entries();
  ASSERT_EQ(2u, entries.size());
  EXPECT_EQ("<<<< updated >>>>\nEUR/USD m5  size:1\n[Front] " + done->toString(CDate::UTC) +
                "\n [Back] " + done->toString(CDate::UTC) + "\n",
            entries[0]);
  EXPECT_EQ("<<<< updating >>>>\n", entries[1]);  // no unfinished bar is left
}

TEST_F(FxDataPriceBars, AddMergeKeepsAnExistingUnfinishedBar) {
  store_test::LogCapture log;
  CFxData store(log.logger(), nullptr);
  CTblPriceBar* first = minuteBar(0, 1.2, 1.1, 1.15);
  first->setPeriod("m5");
  // first is given period m5 so that it can stand as the unfinished m5 bar as it is.
  store.addMergePriceBar("EUR/USD", "m5", first, true);
  CTblPriceBar* second = minuteBar(1, 1.4, 1.0, 1.3);
  // An unfinished bar already exists for this key, so the call leaves the store unchanged and does
  // not take second.
  store.addMergePriceBar("EUR/USD", "m5", second, true);
  EXPECT_EQ(1, refCount(second));  // not taken, still the caller's
  second->release();
  store.outInitPriceBar(true);
  std::vector<std::string> entries = log.entries();
  ASSERT_EQ(2u, entries.size());
  EXPECT_EQ("<<<< updated >>>>\n", entries[0]);
  // The updating entry shows first unchanged: second's 1.4 high was not merged into it.
  EXPECT_EQ("<<<< updating >>>>\nEUR/USD m5 " + first->toString(CDate::UTC) + "\n", entries[1]);
}

TEST_F(FxDataPriceBars, PushAndPopGiveTheHistoryItsOwnReference) {
  CFxData store;
  // A finished m5 bar five minutes before kT0 gives the history one entry to keep.
  store.addPriceBar("EUR/USD", "m5", makeBar("EUR/USD", "m5", kT0 - 300, 1.2, 1.1, 1.15), true);
  std::vector<CTblPriceBar*>* history = store.getPriceBar("EUR/USD", "m5", true);
  store.popMergePriceBar("EUR/USD", "m5", true);  // no unfinished bar: the history is kept
  ASSERT_EQ(1u, history->size());
  CTblPriceBar* unfinished = makeBar("EUR/USD", "m5", kT0, 1.2, 1.1, 1.15);
  store.addMergePriceBar("EUR/USD", "m5", unfinished, true);

  // Push appends the unfinished bar to the history with an extra reference, making 2. Pop removes
  // it and drops that reference, back to 1.
  store.pushMergePriceBar("EUR/USD", "m5", true);
  ASSERT_EQ(2u, history->size());
  EXPECT_EQ(unfinished, history->back());
  EXPECT_EQ(2, refCount(unfinished));
  store.popMergePriceBar("EUR/USD", "m5", true);
  EXPECT_EQ(1u, history->size());
  EXPECT_EQ(1, refCount(unfinished));

  // Emptying the store between the two leaves nothing dangling or leaked.
  store.pushMergePriceBar("EUR/USD", "m5", true);
  // freeAllPriceBar releases both the history and the pushed entry, so the later pop finds nothing
  // and does nothing.
  store.freeAllPriceBar();
  EXPECT_EQ(nullptr, store.getPriceBar("EUR/USD", "m5", true));
  store.popMergePriceBar("EUR/USD", "m5", true);  // nothing left to pop
}

TEST_F(FxDataPriceBars, TickUpdateListForm) {
  struct Case {
    const char* name;
    long tickOffset;  // seconds after the newest bar's start
    int result;
    size_t size;      // history size afterwards
  };
  // A tick 30 seconds in updates the bar in place. A tick a full period or more later closes the
  // bar and appends exactly one new m1 bar.
  const Case cases[] = {
      {"inside the bar", 30, 1, 1},
      {"exactly one period later", 60, 2, 2},
      {"three periods later", 180, 2, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CFxData store;
    store.addPriceBar("EUR/USD", "m1", minuteBar(0, 1.20, 1.10, 1.15), true);
    // The ask of 1.25 is above the bar's ask high of 1.20, so an in-place update raises the high.
    CTblOffer offer("1", "EUR/USD", 1.25, 1.24, kT0 + c.tickOffset, 0.0001);
    std::vector<CTblOffer*> offers = {&offer};
    std::vector<std::string> periods = {"m1", "m5"};  // m5 has no history: skipped
    // The result is 1 when the newest bar was updated in place and 2 when a new bar was started.
    EXPECT_EQ(c.result, store.updatePriceBar(offers, periods, true));
    std::vector<CTblPriceBar*>* history = store.getPriceBar("EUR/USD", "m1", true);
    ASSERT_EQ(c.size, history->size());
    CTblPriceBar* first = history->front();
    if (c.result == 1) {
      EXPECT_DOUBLE_EQ(1.25, first->getAskHigh());
      EXPECT_DOUBLE_EQ(1.10, first->getAskLow());
      EXPECT_DOUBLE_EQ(1.25, first->getAskClose());
      EXPECT_DOUBLE_EQ(1.24, first->getBidClose());
      continue;
    }
    CTblPriceBar* next = history->back();
    // The closed bar gets status 3 and the new bar status 2. These are the finished and growing
    // statuses the map-form cases use.
    EXPECT_EQ(3, first->getStatusKbn());
    EXPECT_EQ(2, next->getStatusKbn());
    EXPECT_EQ(kT0 + 60, next->getStartDate());  // one period on, however late the tick
    EXPECT_EQ("EUR/USD", next->getInstrument());
    EXPECT_EQ("m1", next->getPeriod());
    // The new bar opens at the previous bar's close, and its high and low both sit at the tick's
    // ask of 1.25.
    EXPECT_DOUBLE_EQ(first->getAskClose(), next->getAskOpen());
    EXPECT_DOUBLE_EQ(first->getBidClose(), next->getBidOpen());
    EXPECT_DOUBLE_EQ(1.25, next->getAskHigh());
    EXPECT_DOUBLE_EQ(1.25, next->getAskLow());
    EXPECT_DOUBLE_EQ(1.24, next->getBidLow());
  }
  // With no offers, nothing is updated and the result is 0.
  CFxData store;
  std::vector<CTblOffer*> none;
  std::vector<std::string> periods = {"m1"};
  EXPECT_EQ(0, store.updatePriceBar(none, periods, true));
}

TEST_F(FxDataPriceBars, TickUpdateMapForm) {
  struct Case {
    const char* name;
    int status;       // of the newest bar
    long tickOffset;
    int result;
    int statusAfter;
  };
  // The ask of 1.05 lies below the bar's low of 1.10, so only an in-place update lowers the low.
  // The map form never appends, so the history size stays at 1 in every case.
  const Case cases[] = {
      {"growing bar, tick inside", 2, 30, 1, 2},
      {"growing bar, tick after its end", 2, 60, 2, 3},
      {"finished bar", 3, 30, 0, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CFxData store;
    CTblPriceBar* bar = minuteBar(0, 1.20, 1.10, 1.15);
    bar->setStatusKbn(c.status);
    store.addPriceBar("EUR/USD", "m1", bar, true);
    CTblOffer offer("1", "EUR/USD", 1.05, 1.04, kT0 + c.tickOffset, 0.0001);
    std::map<std::string, CTblOffer*> offers = {{"EUR/USD", &offer}};
    EXPECT_EQ(c.result, store.updatePriceBar(offers, true));
    EXPECT_EQ(1u, store.getPriceBar("EUR/USD", "m1", true)->size());
    EXPECT_EQ(c.statusAfter, bar->getStatusKbn());
    // Only result 1 changes the low. A bar that was just closed, or was already finished, keeps
    // 1.10.
    EXPECT_DOUBLE_EQ(c.result == 1 ? 1.05 : 1.10, bar->getAskLow());
  }
}

TEST_F(FxDataPriceBars, OutPriceBarLogsOneHistory) {
  store_test::LogCapture log;
  CFxData store(log.logger(), nullptr);
  // There is no history for the key yet, so nothing is logged.
  store.outPriceBar("EUR/USD", "m1", true);
  EXPECT_TRUE(log.entries().empty());
  fill(store, 2);
  store.outPriceBar("EUR/USD", "m1", true);
  std::vector<CTblPriceBar*>* history = store.getPriceBar("EUR/USD", "m1", true);
  std::vector<std::string> entries = log.entries();
  ASSERT_EQ(1u, entries.size());
  // The single entry is a header with the count, followed by each bar's text on its own line, with
  // no newline after the last bar.
  EXPECT_EQ("[PriceBar] EUR/USD m1 count:2\n" + (*history)[0]->toString(CDate::UTC) + "\n" +
                (*history)[1]->toString(CDate::UTC),
            entries[0]);
}

// Null entries in a list handed to the store never enter the history, so the summary and
// both tick updates, which take a history's first and last bars as present, work on it.
TEST_F(FxDataPriceBars, ListFormsDropNullBars) {
  // Both list forms are checked, since either one could let a null entry into the history.
  const char* const forms[] = {"setPriceBar", "addPriceBar"};
  for (const std::string form : forms) {
    SCOPED_TRACE(form);
    store_test::LogCapture log;
    CFxData store(log.logger(), nullptr);
    CTblPriceBar* bar = minuteBar(0, 1.20, 1.10, 1.15);
    bar->setStatusKbn(2);
    if (form == "setPriceBar") {
      // Two null entries surround one bar, and the history must end up holding only the bar.
      store.setPriceBar("EUR/USD", "m1", new std::vector<CTblPriceBar*>{nullptr, bar, nullptr}, true);
    } else {
      std::vector<CTblPriceBar*> bars = {nullptr, bar, nullptr};
      store.addPriceBar("EUR/USD", "m1", bars, true);
    }
    std::vector<CTblPriceBar*>* history = store.getPriceBar("EUR/USD", "m1", true);
    ASSERT_NE(nullptr, history);
    ASSERT_EQ(1u, history->size());
    EXPECT_EQ(bar, history->front());

    // Each of these calls reads the history's first and last bars, which would be null if the null
    // entries had been kept.
    store.outInitPriceBar(true);
    CTblOffer offer("1", "EUR/USD", 1.05, 1.04, kT0 + 30, 0.0001);
    std::map<std::string, CTblOffer*> byKey = {{"EUR/USD", &offer}};
    // A tick 30 seconds into a growing bar makes both forms update in place, returning 1, and the
    // low falls to 1.05.
    EXPECT_EQ(1, store.updatePriceBar(byKey, true));
    std::vector<CTblOffer*> offers = {&offer};
    std::vector<std::string> periods = {"m1"};
    EXPECT_EQ(1, store.updatePriceBar(offers, periods, true));
    EXPECT_DOUBLE_EQ(1.05, bar->getAskLow());
  }
}
