// Prices inside arrays, as order-book answers give them: the plugin reads the top of the book,
// trades on it, warns once about a mapped path that reads nothing and never passes on a price
// it could not read.
#include "host_fixture.h"

namespace {

struct BookCase {
  const char* name;
  const char* bidKey;   // the Bid field's key in the GetPrice Response
  bool read;            // the price is read and passed on
  const char* warning;  // the warning that must be said once, or null
};

TEST_F(RestHostTest, PricesInArrays) {
  const BookCase cases[] = {
      {"top of book", "bids.0.price", true, nullptr},
      {"second level", "bids.1.price", true, nullptr},
      {"level absent", "bids.7.price", false, "[GetPrice] Bid-bids.7.price reads nothing"},
      {"flat key on a book", "bid", false, "[GetPrice] Bid-bid reads nothing"},
  };
  for (const BookCase& c : cases) {
    SCOPED_TRACE(c.name);
    start({{"Response=prices:Symbol-symbol,Bid-bid,Ask-ask,Time-time",
            std::string("Response=prices:Symbol-instrument,Bid-") + c.bidKey +
                ",Ask-asks.0.price,Time-time"},
           {"Refresh=200", "Refresh=1"}});
    broker->reset();
    broker->setMarket(R"({"shape": "book", "step_seconds": 30,
      "symbols": {"EUR_USD": {"price": 1.1, "drift": 0.0001, "spread": 0.0002}}})");
    broker->setRoutes(R"({"GET /v1/accounts/001-7/prices": {"market": "prices"},
      "POST /v1/accounts/001-7/orders": {"market": "order"}})");
    const char* symbols[] = {"EUR/USD", nullptr};
    TblPrice** prices = nullptr;
    // Unread prices start no polling; the getter is asked twice instead.
    ASSERT_EQ(c.read ? 1 : 0, app->getPrice(symbols, &prices));
    if (!c.read) {
      ASSERT_EQ(0, app->getPrice(symbols, &prices));
    }
    ASSERT_EQ(0, app->login());
    if (c.read) {
      EXPECT_TRUE(waitFor([&] { return broker->requestsTo("GET", "/v1/accounts/001-7/prices").size() >= 4; }));
      std::unique_ptr<TblPrice> price(prices[0]);
      delete[] prices;
      EXPECT_STREQ("EUR/USD", price->Symbol);
      EXPECT_GT(price->Bid, 1.09);
      EXPECT_NEAR(price->Ask - price->Bid, c.bidKey == std::string("bids.0.price") ? 0.0002 : 0.0003, 1e-9);
      // An order fills at the ask of the same book.
      TblOrder order = marketOrder("B", 1000);
      ASSERT_EQ(0, app->openMarketOrder(&order));
      picojson::value state;
      ASSERT_EQ("", picojson::parse(state, broker->marketState()));
      const picojson::array& trades = state.get("trades").get<picojson::array>();
      ASSERT_EQ(1u, trades.size());
      EXPECT_GT(trades[0].get("price").get<double>(), price->Bid);
    }
    app->close();
    std::lock_guard<std::mutex> hold(rec.lock);
    for (const auto& p : rec.prices) {
      EXPECT_GT(p.record.Bid, 1.09);
      EXPECT_GT(p.record.Ask, p.record.Bid);
    }
    EXPECT_EQ(c.read, !rec.prices.empty());
    size_t said = 0;
    for (const auto& m : rec.messages) {
      if (c.warning != nullptr && m.first == MSG_LEVEL_WARN && m.second.find(c.warning) != std::string::npos) ++said;
    }
    EXPECT_EQ(c.warning != nullptr ? 1u : 0u, said);
    rec.messages.clear();
    rec.prices.clear();
  }
}

}  // namespace
