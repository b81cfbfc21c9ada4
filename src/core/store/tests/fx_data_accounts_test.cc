// Accounts, offers and orders in the store.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/store/fx_data.h"
#include "core/store/tests/store_test_support.h"

using store_test::makeAccount;
using store_test::makeOffer;
using store_test::makeOrder;
using store_test::refCount;

// ---- Accounts ----

TEST(FxDataAccounts, ReplacementKeepsPositionAndReleasesTheOldRecordOnce) {
  CFxData store;
  CTblAccount* first = makeAccount("A", 1.0);
  // The extra reference lets the test read the record after the store lets go of it. A count of 1
  // at the check means the store gave up its own reference exactly once, neither keeping it nor
  // releasing it twice.
  first->addRef();  // watched by the test
  store.updateAccount(first, true);
  store.updateAccount(makeAccount("B", 2.0), true);
  CTblAccount* replacement = makeAccount("A", 3.0);
  // A record for an ID already stored replaces the old one in its slot. The new "A" takes position
  // 0, "B" stays at 1, and the size stays 2.
  store.updateAccount(replacement, true);
  EXPECT_EQ(1, refCount(first));  // only the test's reference is left
  EXPECT_EQ(2, store.getAccountsSize(true));
  EXPECT_EQ(replacement, store.getAccount("A", false, true));
  EXPECT_EQ(0, replacement->getPos());
  EXPECT_EQ(1, store.getAccount("B", false, true)->getPos());
  first->release();
  // A null record is ignored, so the size is unchanged.
  store.updateAccount(nullptr, true);
  EXPECT_EQ(2, store.getAccountsSize(true));
}

TEST(FxDataAccounts, PassingTheStoredRecordAgainKeepsItAlive) {
  CFxData store;
  CTblAccount* account = makeAccount("A", 1.0);
  store.updateAccount(account, true);
  account->addRef();  // a second reference, handed over again
  // The very record already stored is handed over again with a fresh reference. The store drops
  // the duplicate reference, leaving 1, and the record stays stored and readable.
  store.updateAccount(account, true);
  EXPECT_EQ(1, refCount(account));
  EXPECT_EQ("A", store.getAccount("A", false, true)->getAccountID());
}

TEST(FxDataAccounts, LookupsByIdAndActiveAccount) {
  CFxData store;
  CTblAccount* account = makeAccount("A", 1.0);
  account->setCurrency("JPY");
  account->setHedging("Y");
  store.updateAccount(account, true);
  // An empty or unknown ID gives null. The currency and hedging getters give an empty text for
  // those.
  EXPECT_EQ(nullptr, store.getAccount("", false, true));
  EXPECT_EQ(nullptr, store.getAccount("X", false, true));
  // True as the second argument hands out a copy owned by the caller. It is a different pointer,
  // and changing it leaves the stored record's currency at JPY.
  CTblAccount* copy = store.getAccount("A", true, true);
  ASSERT_NE(nullptr, copy);
  EXPECT_NE(account, copy);
  copy->setCurrency("USD");  // a copy does not reach the stored record
  EXPECT_EQ("JPY", store.getAccountCurrency("A", true));
  copy->release();
  EXPECT_EQ("Y", store.getAccountHedging("A", true));
  EXPECT_EQ("", store.getAccountCurrency("X", true));
  // The forms without an ID read the active account, which is empty until setActiveAccountId is
  // called.
  EXPECT_EQ("", store.getAccountCurrency(true));  // no active account yet
  store.setActiveAccountId("A");
  EXPECT_EQ("A", store.getActiveAccountId());
  EXPECT_EQ("JPY", store.getAccountCurrency(true));
  EXPECT_EQ("Y", store.getAccountHedging(true));
}

TEST(FxDataAccounts, ActiveAccountChoice) {
  struct Case {
    const char* preset;
    double balanceA;
    double balanceB;
    const char* expected;
  };
  // With no preset, updActiveAccountId picks the first account with a positive balance, so A=0 and
  // B=5 gives B. When none is positive it falls back to the first one, A. A preset ID is kept even
  // though no account "Z" is stored.
  const Case cases[] = {
      {"", 0.0, 5.0, "B"},      // first with a positive balance
      {"", 0.0, 0.0, "A"},      // none positive: the first one
      {"Z", 0.0, 5.0, "Z"},     // a set ID is kept
  };
  for (const Case& c : cases) {
    CFxData store;
    store.setActiveAccountId(c.preset);
    store.updateAccount(makeAccount("A", c.balanceA), true);
    store.updateAccount(makeAccount("B", c.balanceB), true);
    store.updActiveAccountId();
    EXPECT_EQ(c.expected, store.getActiveAccountId()) << c.preset << c.balanceA << c.balanceB;
  }
  CFxData empty;
  // With no accounts the active ID stays empty.
  empty.updActiveAccountId();
  EXPECT_EQ("", empty.getActiveAccountId());
}

TEST(FxDataAccounts, BulkFormAppliesEachRecord) {
  CFxData store;
  // The list holds a null and two records for the same ID. The null is skipped and the second "A"
  // replaces the first, so one account remains, with balance 2.0.
  std::vector<CTblAccount*> accounts = {makeAccount("A", 1.0), nullptr, makeAccount("A", 2.0)};
  store.updateAccounts(accounts);
  EXPECT_EQ(1, store.getAccountsSize(true));
  EXPECT_EQ(2.0, store.getAccount("A", false, true)->getBalance());
}

// ---- Offers ----

TEST(FxDataOffers, InsertReplaceAndRefusals) {
  CFxData store;
  CTblOffer* eur = makeOffer("EUR/USD", 1.2, 1.1, 10);
  eur->addRef();  // watched
  // updateOffer returns 1 when it inserts, 2 when it replaces a stored instrument, and 0 when it
  // refuses.
  EXPECT_EQ(1, store.updateOffer("EUR/USD", eur, true));
  EXPECT_EQ(1, store.updateOffer("USD/JPY", makeOffer("USD/JPY", 150.1, 150.0, 10), true));
  CTblOffer* again = makeOffer("EUR/USD", 1.3, 1.2, 11);
  // The replacement keeps the slot: the new EUR/USD is at position 0 and USD/JPY stays at 1. The
  // watched old record is down to the test's own reference.
  EXPECT_EQ(2, store.updateOffer("EUR/USD", again, true));
  EXPECT_EQ(0, again->getPos());
  EXPECT_EQ(1, store.getOffer("USD/JPY", false, true)->getPos());
  EXPECT_EQ(1, refCount(eur));
  eur->release();

  CTblOffer* refused = makeOffer("GBP/USD", 1.3, 1.2, 11);
  // An empty key or a null record is refused with 0. A refused record is not taken, so its count
  // stays 1 and the caller must release it.
  EXPECT_EQ(0, store.updateOffer("", refused, true));
  EXPECT_EQ(0, store.updateOffer("GBP/USD", nullptr, true));
  EXPECT_EQ(2, store.getOffersSize(true));
  EXPECT_EQ(1, refCount(refused));  // still the caller's
  refused->release();
}

TEST(FxDataOffers, PassingTheStoredRecordAgainKeepsItAlive) {
  CFxData store;
  CTblOffer* offer = makeOffer("EUR/USD", 1.2, 1.1, 10);
  store.updateOffer("EUR/USD", offer, true);
  offer->addRef();  // a second reference, handed over again
  // The stored record handed over again still counts as a replacement (2). Its duplicate reference
  // is dropped.
  EXPECT_EQ(2, store.updateOffer("EUR/USD", offer, true));
  EXPECT_EQ(1, refCount(offer));
  EXPECT_DOUBLE_EQ(1.1, store.getOfferBid("EUR/USD", true));
}

TEST(FxDataOffers, ValueGettersAndTheirDefaults) {
  CFxData store;
  CTblOffer* offer = makeOffer("EUR/USD", 1.1012, 1.1010, 77);
  offer->setHi(1.2);
  offer->setLow(1.0);
  offer->setOfferID("1");
  store.updateOffer("EUR/USD", offer, true);
  struct Case {
    const char* instrument;
    double bid, ask, hi, low, pointSize;
    time_t time;
    std::string offerId;
  };
  // An instrument that is not stored, or an empty one, reads as zero prices, zero time, point size
  // 1.0 and an empty offer ID. The stored offer reads back bid 1.1010, ask 1.1012 and time 77.
  const Case cases[] = {
      {"EUR/USD", 1.1010, 1.1012, 1.2, 1.0, 0.0001, 77, "1"},
      {"USD/JPY", 0.0, 0.0, 0.0, 0.0, 1.0, 0, ""},
      {"", 0.0, 0.0, 0.0, 0.0, 1.0, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.instrument);
    EXPECT_DOUBLE_EQ(c.bid, store.getOfferBid(c.instrument, true));
    EXPECT_DOUBLE_EQ(c.ask, store.getOfferAsk(c.instrument, true));
    EXPECT_DOUBLE_EQ(c.hi, store.getOfferHi(c.instrument, true));
    EXPECT_DOUBLE_EQ(c.low, store.getOfferLow(c.instrument, true));
    EXPECT_DOUBLE_EQ(c.pointSize, store.getOfferPointSize(c.instrument, true));
    EXPECT_EQ(c.time, store.getOfferTime(c.instrument, true));
    EXPECT_EQ(c.offerId, store.getOfferID(c.instrument, true));
    // The same values read together, under one lock or inside the caller's.
    for (bool lock : {true, false}) {
      CFxData::OfferValues values;
      // The bid is preset to 9.0 to show that getOfferValues overwrites every field. It does so
      // even for an unknown instrument, where it returns false.
      values.bid = 9.0;
      // With lock false the call relies on the caller holding the offers lock, taken here and
      // given back right after.
      if (!lock) store.lockOffers();
      EXPECT_EQ(c.time != 0, store.getOfferValues(c.instrument, values, lock));
      if (!lock) store.unlockOffers();
      EXPECT_DOUBLE_EQ(c.bid, values.bid);
      EXPECT_DOUBLE_EQ(c.ask, values.ask);
      EXPECT_DOUBLE_EQ(c.hi, values.hi);
      EXPECT_DOUBLE_EQ(c.low, values.low);
      EXPECT_DOUBLE_EQ(c.pointSize, values.pointSize);
      EXPECT_EQ(c.time, values.time);
      EXPECT_NEAR(store.getOfferSpread(c.instrument, true), values.spread, 1e-12);
    }
  }
  // The spread is counted in points: (1.1012 - 1.1010) / 0.0001 = 2.0. An unknown instrument gives
  // 0.
  EXPECT_NEAR(2.0, store.getOfferSpread("EUR/USD", true), 1e-9);
  EXPECT_EQ(0.0, store.getOfferSpread("USD/JPY", true));
  EXPECT_EQ(nullptr, store.getOffer("", false, true));
  // The copy form also gives null for an instrument that is not stored.
  EXPECT_EQ(nullptr, store.getOffer("USD/JPY", true, true));
}

TEST(FxDataOffers, MoveInPlaceKeepsPointSizeUnlessPositive) {
  CFxData store;
  store.updateOffer("EUR/USD", makeOffer("EUR/USD", 1.2, 1.1, 10), true);
  // This form moves the stored record's time, ask and bid in place. A point size of 0.0 keeps the
  // stored 0.0001, while a positive one, 0.01, replaces it.
  store.updateOffer("EUR/USD", 20, 1.25, 1.24, 0.0, true);
  EXPECT_EQ(20, store.getOfferTime("EUR/USD", true));
  EXPECT_DOUBLE_EQ(1.25, store.getOfferAsk("EUR/USD", true));
  EXPECT_DOUBLE_EQ(1.24, store.getOfferBid("EUR/USD", true));
  EXPECT_DOUBLE_EQ(0.0001, store.getOfferPointSize("EUR/USD", true));
  store.updateOffer("EUR/USD", 21, 1.25, 1.24, 0.01, true);
  EXPECT_DOUBLE_EQ(0.01, store.getOfferPointSize("EUR/USD", true));
  // This form never adds an instrument that is not stored, so the size stays 1.
  store.updateOffer("USD/JPY", 21, 150.0, 149.0, 0.01, true);
  EXPECT_EQ(1, store.getOffersSize(true));
}

TEST(FxDataOffers, BulkFormsSkipEmptyKeysAndNullRecords) {
  CFxData store;
  CTblOffer* keyless = makeOffer("", 1.0, 1.0, 1);
  std::vector<CTblOffer*> list = {makeOffer("EUR/USD", 1.2, 1.1, 1), nullptr, keyless};
  // The list form skips the null and the offer with an empty instrument, so keyless is not taken.
  // The map form then skips GBP/USD's null. Positions follow the order of insertion over both
  // calls: EUR/USD 0, USD/JPY 1.
  store.updateOffers(list);
  std::map<std::string, CTblOffer*> map = {{"USD/JPY", makeOffer("USD/JPY", 150.1, 150.0, 1)},
                                           {"GBP/USD", nullptr}};
  store.updateOffers(map);
  EXPECT_EQ(2, store.getOffersSize(true));
  EXPECT_EQ(0, store.getOffer("EUR/USD", false, true)->getPos());
  EXPECT_EQ(1, store.getOffer("USD/JPY", false, true)->getPos());
  keyless->release();  // skipped, so still the caller's
}

TEST(FxDataOffers, BrokerOfferIdMap) {
  CFxData store;
  CTblOffer* offer = makeOffer("EUR/USD", 1.2, 1.1, 1);
  offer->setOfferID("1");
  CTblOffer* other = makeOffer("USD/JPY", 150.1, 150.0, 1);
  other->setOfferID("2");
  std::vector<CTblOffer*> offers = {offer, nullptr, other};
  // updateOffers2 fills a separate map from broker offer ID to instrument, skipping the null. It
  // stores no records, so the offers size stays 0 and the counts stay the test's own.
  store.updateOffers2(offers);
  EXPECT_EQ("EUR/USD", store.getOfferInstrument("1"));
  EXPECT_EQ("USD/JPY", store.getOfferInstrument("2"));
  // A later record for a known ID overwrites the mapping. An empty ID or a null record is ignored.
  store.updateOffer2("1", other);  // overwrite
  store.updateOffer2("", offer);
  store.updateOffer2("3", nullptr);
  EXPECT_EQ("USD/JPY", store.getOfferInstrument("1"));
  EXPECT_EQ("", store.getOfferInstrument("3"));
  EXPECT_EQ("", store.getOfferInstrument(""));
  EXPECT_EQ(0, store.getOffersSize(true));  // the records are not stored
  EXPECT_EQ(1, refCount(offer));
  offer->release();
  other->release();
}

// ---- Orders ----

TEST(FxDataOrders, InsertReplaceRemoveTable) {
  struct Case {
    const char* name;
    bool stored;  // an order is stored under the ID beforehand
    int status;   // status of the record passed in
    int result;
    bool storedAfter;
  };
  // Status 1 passed for an unknown ID inserts the order and returns 1. Status 2 or 9 for a stored
  // order returns that status and replaces or removes it. For an unknown ID, 2 or 9 returns 0 and
  // nothing is stored. The store holds one reference to a stored order, so the passed order's
  // count is 2 while stored and 1 otherwise.
  const Case cases[] = {
      {"new order", false, 1, 1, true},
      {"change of an unknown order", false, 2, 0, false},
      {"removal of an unknown order", false, 9, 0, false},
      {"change", true, 2, 2, true},
      {"removal", true, 9, 9, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CFxData store;
    CTblOrder* old = makeOrder("10", "EUR/USD", 1);
    if (c.stored) store.updateOrder("10", old, true);
    CTblOrder* order = makeOrder("10", "EUR/USD", c.status);
    EXPECT_EQ(c.result, store.updateOrder("10", order, true));
    EXPECT_EQ(c.storedAfter ? 1 : 0, store.getOrdersSize(true));
    EXPECT_EQ(c.storedAfter ? 2 : 1, refCount(order));
    EXPECT_EQ(1, refCount(old));  // the store released or never took the old one
    order->release();
    old->release();
  }
  CFxData store;
  CTblOrder* order = makeOrder("10", "EUR/USD", 1);
  // An empty order ID is refused with 0.
  EXPECT_EQ(0, store.updateOrder("", order, true));
  EXPECT_EQ(0, store.getOrdersSize(true));
  order->release();
}

TEST(FxDataOrders, TheStoredRecordPassedAgainStaysValid) {
  CFxData store;
  CTblOrder* order = makeOrder("10", "EUR/USD", 1);
  store.updateOrder("10", order, true);
  order->setStatusKbn(2);
  // Handing over the stored pointer again, without an extra reference, returns 2. The store keeps
  // its single reference, so the count stays 2: the store's and the test's.
  EXPECT_EQ(2, store.updateOrder("10", order, true));
  EXPECT_EQ(2, refCount(order));
  // getOrderById hands out a copy, which the caller releases.
  CTblOrder* copy = store.getOrderById("10", true);
  ASSERT_NE(nullptr, copy);
  EXPECT_EQ(2, copy->getStatusKbn());
  copy->release();
  order->release();
}

TEST(FxDataOrders, QueriesByInstrumentAndTrade) {
  CFxData store;
  CTblOrder* stop = makeOrder("10", "EUR/USD", 1);
  stop->setTradeID("7");
  stop->setType("S");
  CTblOrder* limit = makeOrder("11", "EUR/USD", 1);
  limit->setTradeID("7");
  limit->setType("L");
  CTblOrder* entry = makeOrder("12", "USD/JPY", 1);
  std::vector<CTblOrder*> orders = {stop, limit, entry};
  store.updateOrders(orders);
  // The store took references of its own, so the test can release its references right after the
  // bulk call.
  store_test::releaseAll(orders);

  // Stop and limit IDs are found by trade ID through each order's type: "S" gives the stop and "L"
  // the limit. An unknown trade gives an empty text.
  EXPECT_EQ("11", store.getLimitOrderID("7", true));
  EXPECT_EQ("10", store.getStopOrderID("7", true));
  EXPECT_EQ("", store.getLimitOrderID("8", true));
  EXPECT_EQ("", store.getStopOrderID("8", true));

  // The front order of EUR/USD is order 10, ahead of 11. It comes with a reference the caller
  // releases, and an empty or unknown instrument gives null.
  CTblOrder* front = store.getFrontOrderByInstr("EUR/USD", true);
  ASSERT_NE(nullptr, front);
  EXPECT_EQ("10", front->getOrderID());
  front->release();
  EXPECT_EQ(nullptr, store.getFrontOrderByInstr("", true));
  EXPECT_EQ(nullptr, store.getFrontOrderByInstr("GBP/USD", true));
  EXPECT_TRUE(store.isHoldEntryOrder("USD/JPY", true));
  EXPECT_FALSE(store.isHoldEntryOrder("GBP/USD", true));
  EXPECT_FALSE(store.isHoldEntryOrder("", true));

  std::vector<CTblOrder*> living;
  // Of the three orders, only 12, the one without a trade ID, is returned as living.
  store.getLivingOrders(living);
  ASSERT_EQ(1u, living.size());
  EXPECT_EQ("12", living[0]->getOrderID());
  store_test::releaseAll(living);

  std::vector<CTblOrder*> stored;
  // Without copies, the list holds the stored pointers in the order 10, 11, 12, and the test does
  // not release them. With copies (706) each entry is a new object the caller releases.
  store.getOrders(stored, false, true);
  ASSERT_EQ(3u, stored.size());
  EXPECT_EQ("10", stored[0]->getOrderID());
  EXPECT_EQ("12", stored[2]->getOrderID());
  std::vector<CTblOrder*> copies;
  store.getOrders(copies, true, true);
  EXPECT_NE(stored[0], copies[0]);
  store_test::releaseAll(copies);
}

TEST(FxDataOrders, OrdersMarkedRemovedDoNotCountAsHeld) {
  CFxData store;
  CTblOrder* order = makeOrder("10", "EUR/USD", 1);
  store.updateOrder("10", order, true);
  // With lock false, getOrders returns the stored pointers themselves. The test holds the orders
  // lock while it writes through one of them.
  store.lockOrders();
  std::vector<CTblOrder*> stored;
  store.getOrders(stored, false, false);
  stored[0]->setStatusKbn(9);  // a stored pointer is valid while the lock is held
  store.unlockOrders();
  // Status 9, set directly on the stored record, makes the order count as neither held nor front,
  // although it is still stored.
  EXPECT_FALSE(store.isHoldEntryOrder("EUR/USD", true));
  EXPECT_EQ(nullptr, store.getFrontOrderByInstr("EUR/USD", true));
  order->release();
}

TEST(FxDataOrders, BulkFormsKeyByMapKeyOrOwnId) {
  CFxData store;
  CTblOrder* keyless = makeOrder("", "EUR/USD", 1);
  std::vector<CTblOrder*> list = {makeOrder("1", "EUR/USD", 1), keyless, nullptr};
  // The list form keys each order by its own ID, skipping the empty ID and the null. The map form
  // keys by the map key, so the order whose own ID is "x" is found under "2".
  store.updateOrders(list);
  std::map<std::string, CTblOrder*> map = {{"2", makeOrder("x", "EUR/USD", 1)}};
  store.updateOrders(map);
  EXPECT_EQ(2, store.getOrdersSize(true));
  CTblOrder* byKey = store.getOrderById("2", true);
  ASSERT_NE(nullptr, byKey);
  EXPECT_EQ("x", byKey->getOrderID());
  byKey->release();
  EXPECT_EQ(1, refCount(keyless));
  // The trailing null is dropped so releaseAll sees only records. The store holds its own
  // references, so the test releases every record it made.
  list.pop_back();
  store_test::releaseAll(list);
  map["2"]->release();
}
