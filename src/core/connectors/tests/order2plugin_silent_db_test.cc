// The plugin connector while the database host is silent: a server of the test's own is killed
// and its port taken by a listener that accepts connections and never says a word, as a host
// behind a network partition would. A trade-row write is kept meanwhile; its retries must not
// hold up the prices, and it must reach the table once the database answers again.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "core/connectors/tests/order2plugin_rig.h"
#include "core/records/tbl_offer.h"
#include "core/records/text_escape.h"
#include "core/store/trade_rows.h"
#include "mysql/tests/private_db_server.h"
#include "mysql/tests/silent_listener.h"

namespace {

using plugin_test::PluginRig;
using plugin_test::RigOptions;
using plugin_test::control;
using plugin_test::plainPrice;
using plugin_test::waitFor;
using Clock = std::chrono::steady_clock;

// A price a tenth of a second from the test plugin's thread, and when each reached the store.
class PriceClock {
 public:
  explicit PriceClock(PluginRig* rig) : m_rig(rig) {}

  // Raises the next price when its tenth of a second has come, then notes the prices the store
  // holds now.
  void step() {
    const Clock::time_point now = Clock::now();
    if (m_raised.empty() || now - m_raised.back() >= std::chrono::milliseconds(100)) {
      const long time = kFirstTime + static_cast<long>(m_raised.size());
      auto e = plugin_test::event(TestPluginEvent::PRICE, TABLE_STATUS_CHANGED);
      e->price = plainPrice("5", "EUR/USD", 1.2, 1.2002, time, 0);
      control()->raiseFromThread(std::move(e));
      m_raised.push_back(now);
    }
    CTblOffer* offer = m_rig->data->getOffer("EUR/USD", true, true);
    if (offer == nullptr) return;
    // The store keeps the newest price only: those before it were handled by now too.
    const long stored = offer->getTime();
    offer->release();
    while (kFirstTime + static_cast<long>(m_arrived.size()) <= stored &&
           m_arrived.size() < m_raised.size()) {
      m_arrived.push_back(Clock::now());
    }
  }

  // Prices raised after the moment that reached the store by now.
  size_t arrivedRaisedAfter(Clock::time_point moment) const {
    size_t n = 0;
    for (size_t i = 0; i < m_arrived.size(); ++i) n += m_raised[i] > moment ? 1 : 0;
    return n;
  }

  // How late the prices reached the store: the worst, and how many more than a second late
  // (a price not yet arrived counts as late as it is now).
  void lateness(double* worstSeconds, size_t* overOneSecond) const {
    *worstSeconds = 0;
    *overOneSecond = 0;
    const Clock::time_point now = Clock::now();
    for (size_t i = 0; i < m_raised.size(); ++i) {
      const Clock::time_point arrived = i < m_arrived.size() ? m_arrived[i] : now;
      const double late = std::chrono::duration<double>(arrived - m_raised[i]).count();
      *worstSeconds = std::max(*worstSeconds, late);
      if (late > 1.0) ++*overOneSecond;
    }
  }

  size_t raised() const { return m_raised.size(); }

 private:
  static const long kFirstTime = 1600000200;
  PluginRig* m_rig;
  std::vector<Clock::time_point> m_raised;
  std::vector<Clock::time_point> m_arrived;
};

// A buy of the account, as the connector would have inserted it.
CTblTrade keptTrade(const PluginRig& rig) {
  CTblTrade t;
  t.setTradeID(rig.id("S").c_str());
  t.setAccountID(rig.accountId.c_str());
  t.setInstrument("EUR/USD");
  t.setBS("B");
  t.setAmount(1000);
  t.setOpen(1.1);
  t.setOpenTime(1600000000);
  t.setOpenOrderID(rig.id("OS").c_str());
  t.setLoginId(rig.loginId.c_str());
  return t;
}

TEST(Order2PluginSilentDatabase, PricesKeepComingWhileAKeptWriteWaitsForTheHost) {
  PrivateDbServer server("o2p-silent-db");
  TestDbEnv db;
  ASSERT_TRUE(server.start(&db)) << "scripts/test-db could not start a private server";
  RigOptions options;
  options.db = &db;
  PluginRig rig("o2p-silent", options);
  ASSERT_NO_FATAL_FAILURE(rig.start());

  // The write is kept while the port refuses; then the host falls silent.
  ASSERT_TRUE(server.crash());
  const CTblTrade trade = keptTrade(rig);
  rig.data->getTradeRows()->insertRow(trade);
  ASSERT_EQ(1u, rig.data->getTradeRows()->retry());
  SilentListener listener;
  ASSERT_TRUE(listener.open(db.host, std::stoi(db.port)));

  // A retry's connection is taken and left unanswered until the retry gives it up; prices
  // raised meanwhile must reach the store before then.
  PriceClock prices(&rig);
  const Clock::time_point deadline = Clock::now() + std::chrono::seconds(120);
  bool taken = false;
  bool givenUp = false;
  Clock::time_point takenAt;
  size_t whileWaiting = 0;
  while (!givenUp && Clock::now() < deadline) {
    prices.step();
    if (!taken && listener.takeWaiting()) {
      taken = true;
      takenAt = Clock::now();
    }
    if (taken && listener.lastClosed()) {
      givenUp = true;
      whileWaiting = prices.arrivedRaisedAfter(takenAt);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ASSERT_TRUE(taken) << "no retry reached the host";
  ASSERT_TRUE(givenUp) << "the retry never gave up on the silent host";
  EXPECT_GE(whileWaiting, 1u) << "no price reached the store while the retry waited";

  double worst = 0;
  size_t late = 0;
  prices.lateness(&worst, &late);
  std::printf("prices while the database host was silent: %zu raised, worst %.3f s late, "
              "%zu more than 1 s late\n",
              prices.raised(), worst, late);

  // Once the database answers again, the kept write reaches the table.
  listener.close();
  ASSERT_TRUE(server.restart());
  const std::string where = "`TradeID`=" + CTextEscape::sqlQuoted(trade.getTradeID()) +
                            " AND `AccountID`=" + CTextEscape::sqlQuoted(rig.accountId);
  EXPECT_TRUE(waitFor([&] { return rig.countRows("Trade", where) == 1; },
                      std::chrono::seconds(60)));
  EXPECT_TRUE(waitFor([&] { return rig.data->getTradeRows()->keptTrades() == 0; },
                      std::chrono::seconds(60)));
}

}  // namespace
