// Strategy contexts by opening order in the store.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/store/fx_data.h"
#include "core/store/tests/store_test_support.h"

using store_test::makeContext;
using store_test::makeTrade;
using store_test::refCount;

TEST(FxDataContexts, MainContextIsTheFirstWithATradeMethodPeriod) {
  CFxData store;
  // A context with an empty trade method period is passed over. The main context is the first in
  // the list with a period set: here Main with m5, ahead of Later with H1. Every getter and setter
  // by order ID works on that one record.
  store.addTsContex("O1", makeContext("O1", "Signal", ""), true);
  CTblTsContext* main = makeContext("O1", "Main", "m5");
  main->setTradeMethodName("Breakout");
  store.addTsContex("O1", main, true);
  store.addTsContex("O1", makeContext("O1", "Later", "H1"), true);

  EXPECT_EQ("m5", store.getTradeMethodPeriod("O1", true));
  EXPECT_EQ("Breakout", store.getTradeMethodName("O1", true));
  store.setTrailStopName("O1", "Trail", true);
  store.setTrailStopPeriod("O1", "m1", true);
  store.setTrailMoveTsName("O1", "Move", true);
  store.setTradeMethodName("O1", "Range", true);
  // The setters write through to the stored record itself, as main's own getters show.
  EXPECT_EQ("Trail", main->getTrailStopName());
  EXPECT_EQ("m1", store.getTrailStopPeriod("O1", true));
  EXPECT_EQ("Move", store.getTrailMoveTsName("O1", true));
  EXPECT_EQ("Range", store.getTradeMethodName("O1", true));
  store.setTradeMethodPeriod("O1", "H4", true);
  EXPECT_EQ("H4", main->getTradeMethodPeriod());

  // By trade ID: resolved through the open trade's opening order.
  CTblTrade* trade = makeTrade("T1", "EUR/USD", 1);
  // The "A" getters and setters take a trade ID. They go through the stored open trade's opening
  // order ID, O1, to the same main context.
  trade->setOpenOrderID("O1");
  store.updateOpenTrade("T1", trade, true);
  // The store keeps its own reference, so the test's reference can go at once.
  trade->release();
  EXPECT_EQ("Range", store.getTradeMethodNameA("T1", true));
  store.setTrailMoveTsNameA("T1", "MoveA", true);
  EXPECT_EQ("MoveA", store.getTrailMoveTsName("O1", true));
  store.setTradeMethodNameA("T1", "N", true);
  store.setTrailStopNameA("T1", "S", true);
  store.setTrailStopPeriodA("T1", "m2", true);
  store.setTradeMethodPeriodA("T1", "m3", true);
  EXPECT_EQ("N", store.getTradeMethodNameA("T1", true));
  EXPECT_EQ("S", store.getTrailStopNameA("T1", true));
  EXPECT_EQ("m2", store.getTrailStopPeriodA("T1", true));
  EXPECT_EQ("m3", store.getTradeMethodPeriodA("T1", true));
  EXPECT_EQ("MoveA", store.getTrailMoveTsNameA("T1", true));
  EXPECT_EQ("", store.getTradeMethodNameA("T9", true));
  store.setTradeMethodNameA("T9", "X", true);  // unknown trade: nothing changes
  EXPECT_EQ("N", store.getTradeMethodName("O1", true));
}

TEST(FxDataContexts, WithoutAMainContextGettersAreEmptyAndSettersDoNothing) {
  CFxData store;
  CTblTsContext* context = makeContext("O1", "Signal", "");
  store.addTsContex("O1", context, true);
  // With no context holding a period there is no main context. Getters return empty and setters
  // leave the record untouched, and an unknown or empty order ID behaves the same.
  EXPECT_EQ("", store.getTradeMethodName("O1", true));
  store.setTradeMethodName("O1", "X", true);
  EXPECT_EQ("", context->getTradeMethodName());
  EXPECT_EQ("", store.getTrailStopName("O2", true));
  EXPECT_EQ("", store.getTradeMethodPeriod("", true));
}

TEST(FxDataContexts, RecordFormOfSetTsContext) {
  CFxData store;
  CTblTsContext* first = makeContext("O1", "A", "m5");
  // The record form of setTsContext needs a list for the order ID, and only addTsContex creates
  // one. Without a list it returns null and takes nothing.
  EXPECT_EQ(nullptr, store.setTsContext("O1", first, true));  // no list yet: not taken
  EXPECT_EQ(nullptr, store.getTsContextList("O1", true));
  store.addTsContex("O1", first, true);  // creates the list
  store.addTsContex("O1", makeContext("O1", "B", ""), true);

  first->addRef();  // watched
  CTblTsContext* replacement = makeContext("O1", "A", "H1");
  // A context whose class is already in the list replaces that entry in its slot, releasing the
  // old record once, and is returned. A new class is appended (828).
  EXPECT_EQ(replacement, store.setTsContext("O1", replacement, true));
  EXPECT_EQ(1, refCount(first));  // released once
  first->release();
  std::vector<CTblTsContext*>* list = store.getTsContextList("O1", true);
  ASSERT_EQ(2u, list->size());
  EXPECT_EQ(replacement, (*list)[0]);

  CTblTsContext* added = makeContext("O1", "C", "");
  EXPECT_EQ(added, store.setTsContext("O1", added, true));
  EXPECT_EQ(3u, list->size());

  // The stored record handed over again stays valid.
  replacement->addRef();
  // The stored record handed over again with an extra reference stays in its slot, and the
  // duplicate reference is dropped.
  EXPECT_EQ(replacement, store.setTsContext("O1", replacement, true));
  EXPECT_EQ(1, refCount(replacement));
  EXPECT_EQ(replacement, store.getTsContext("O1", "A", true));
}

TEST(FxDataContexts, LookupsByClass) {
  CFxData store;
  store.addTsContex("O1", makeContext("O1", "A", "m5"), true);
  store.addTsContex("O1", makeContext("O1", "A", "m1"), true);  // a second of the class
  // With two contexts of class A, the first one added (m5) is the one found. An unknown class or
  // an empty order ID gives null.
  EXPECT_EQ("m5", store.getTsContext("O1", "A", true)->getTradeMethodPeriod());
  EXPECT_EQ(nullptr, store.getTsContext("O1", "Z", true));
  EXPECT_EQ(nullptr, store.getTsContext("", "A", true));

  // getTsContextEx hands out a copy to release. For a class not in the list it builds a fresh
  // context holding only the order ID and class. For an order ID with no list it returns null.
  CTblTsContext* copy = store.getTsContextEx("O1", "A", true);
  ASSERT_NE(nullptr, copy);
  EXPECT_NE(store.getTsContext("O1", "A", true), copy);
  EXPECT_EQ("m5", copy->getTradeMethodPeriod());
  copy->release();
  CTblTsContext* fresh = store.getTsContextEx("O1", "Z", true);
  ASSERT_NE(nullptr, fresh);
  EXPECT_EQ("O1", fresh->getOrderID());
  EXPECT_EQ("Z", fresh->getIndicator().Class);
  EXPECT_EQ("", fresh->getTradeMethodPeriod());
  EXPECT_TRUE(fresh->getIndicator().values.empty());
  fresh->release();
  EXPECT_EQ(nullptr, store.getTsContextEx("O2", "A", true));
}

TEST(FxDataContexts, NamesFormCreatesOrSets) {
  CFxData store;
  // The names form creates a context with those names when the order has no list. When the order
  // has one, it sets the names on the context of that class, and it adds nothing for a class that
  // is absent (876).
  store.setTsContext("O1", "Main", "m5", "Breakout", "m1", "Trail", "Move", true);
  std::vector<CTblTsContext*>* list = store.getTsContextList("O1", true);
  ASSERT_NE(nullptr, list);
  ASSERT_EQ(1u, list->size());
  CTblTsContext* made = (*list)[0];
  EXPECT_EQ("O1", made->getOrderID());
  EXPECT_EQ("Main", made->getIndicator().Class);
  EXPECT_EQ("Breakout", made->getTradeMethodName());
  EXPECT_EQ("Move", made->getTrailMoveTsName());

  store.setTsContext("O1", "Main", "H1", "Range", "m2", "T2", "M2", true);
  EXPECT_EQ("H1", made->getTradeMethodPeriod());
  EXPECT_EQ("T2", made->getTrailStopName());
  store.setTsContext("O1", "Other", "H4", "X", "", "", "", true);  // class absent: nothing
  EXPECT_EQ(1u, list->size());

  store.setTsContext("", "Main", "m5", "A", "", "", "", true);  // an empty ID counts as none
  store.setTsContext("", "Main", "m1", "B", "", "", "", true);
  // With lock false, the getter relies on the caller holding the contexts lock.
  store.lockTsContexts();
  std::vector<CTblTsContext*>* blank = store.getTsContextList("", false);
  EXPECT_EQ(nullptr, blank);  // getters refuse the empty ID
  store.unlockTsContexts();
}

TEST(FxDataContexts, ListAppendAndKeyChange) {
  CFxData store;
  std::vector<CTblTsContext*> contexts = {makeContext("O1", "A", ""), makeContext("O1", "B", "")};
  // Only the records are taken; the caller's vector keeps its two entries.
  store.addTsContextList("O1", contexts, true);
  EXPECT_EQ(2u, contexts.size());
  std::vector<CTblTsContext*> none;
  store.addTsContextList("", none, true);
  CTblTsContext* orphan = makeContext("", "A", "");
  // An empty order ID refuses the record, so it keeps the caller's single reference.
  store.addTsContex("", orphan, true);
  EXPECT_EQ(1, refCount(orphan));  // not taken
  orphan->release();

  store.addTsContex("O2", makeContext("O2", "Z", ""), true);
  // O1's list moves under O2, dropping O2's earlier list, and the call returns 0. An unknown
  // source key, or a key moved onto itself, changes nothing and also returns 0.
  EXPECT_EQ(0, store.chgTsContextsMapKey("O1", "O2", true));  // replaces O2's list
  EXPECT_EQ(nullptr, store.getTsContextList("O1", true));
  ASSERT_NE(nullptr, store.getTsContextList("O2", true));
  EXPECT_EQ(2u, store.getTsContextList("O2", true)->size());
  EXPECT_EQ(0, store.chgTsContextsMapKey("O9", "O3", true));
  EXPECT_EQ(nullptr, store.getTsContextList("O3", true));
  EXPECT_EQ(0, store.chgTsContextsMapKey("O2", "O2", true));  // onto itself: unchanged
  EXPECT_EQ(2u, store.getTsContextList("O2", true)->size());

  // The copies belong to the caller. They stay readable after freeAllTsContext clears every list,
  // and the test then releases them and deletes the vector.
  std::vector<CTblTsContext*>* copy = copy_container(*store.getTsContextList("O2", true));
  store.freeAllTsContext();
  EXPECT_EQ(nullptr, store.getTsContextList("O2", true));
  EXPECT_EQ("A", (*copy)[0]->getIndicator().Class);  // a copy outlives the container
  store_test::releaseAll(*copy);
  delete copy;
}
