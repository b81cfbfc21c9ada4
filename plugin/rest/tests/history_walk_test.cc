// The historical-data walk under a broker whose pages bring no new bar: it never asks past
// the current time plus one period, and it ends, without touching freed channels, when the
// plugin closes in the middle of it.
#include <atomic>
#include <ctime>
#include <future>

#include "host_fixture.h"
#include "rest/utils.h"

namespace {

// The "to" time of a candle request, read back from its query.
time_t requestedEnd(const std::string& target) {
  size_t at = target.find("&to=");
  if (at == std::string::npos) return 0;
  std::string text = target.substr(at + 4);
  CUtils::replace(text, "%3A", ":");
  return CUtils::str2Time(text.c_str());
}

struct WalkCase {
  const char* name;
  const char* priceDate;  // the Date header of the price answer that sets the server time
  time_t to;              // the end the program asks for
};

TEST_F(RestHostTest, HistoryWalkStopsAtNowPlusOnePeriod) {
  const time_t now = time(nullptr);
  const WalkCase cases[] = {
      {"far end, no server time", "none", 4102444800},  // 2100-01-01
      {"server time of 2100", "Fri, 01 Jan 2100 00:00:00 GMT", 4102444800},
      {"end of 9999", "default", 253402300799},
  };
  for (const WalkCase& c : cases) {
    SCOPED_TRACE(c.name);
    start();
    broker->reset();
    broker->setRoutes(std::string(R"({"GET /v1/accounts/001-7/prices": {"date": ")") + c.priceDate +
                      R"(", "body": {"prices": [{"symbol": "EUR_USD", "bid": 1.1, "ask": 1.2}]}},
      "GET /v1/instruments/EUR_USD/candles": {"body": {"candles": []}}})");
    ASSERT_NO_FATAL_FAILURE(primePrices());
    std::future<int> walk = std::async(std::launch::async, [&] {
      TblCandle** candles = nullptr;
      return app->getHistoricalData("EUR/USD", "H1", now - 2 * 86400, c.to, true, &candles);
    });
    bool ended = walk.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    EXPECT_TRUE(ended);
    if (!ended) app->close();
    EXPECT_EQ(0, walk.get());
    std::vector<FakeRequest> sent = broker->requestsTo("GET", "/v1/instruments/EUR_USD/candles");
    EXPECT_LE(sent.size(), 2u * 24 + 4);
    for (const FakeRequest& r : sent) EXPECT_LE(requestedEnd(r.target), now + 3600 + 5) << r.target;
    app->close();
  }
}

TEST_F(RestHostTest, ConcurrencyCloseDuringAHistoryWalk) {
  for (int delayMs : {0, 1000}) {
    SCOPED_TRACE(delayMs);
    start();
    broker->reset();
    broker->setRoutes(R"({"GET /v1/instruments/EUR_USD/candles": {"delay_ms": )" +
                      std::to_string(delayMs) + R"(, "body": {"candles": []}}})");
    const time_t now = time(nullptr);
    std::future<int> walk = std::async(std::launch::async, [&] {
      TblCandle** candles = nullptr;
      return app->getHistoricalData("EUR/USD", "m1", now - 365 * 86400, now, true, &candles);
    });
    ASSERT_TRUE(waitFor([&] { return broker->requestsTo("GET", "/v1/instruments").size() >= 2; }));
    auto begin = std::chrono::steady_clock::now();
    EXPECT_EQ(0, app->close());
    // The walk would take a year's requests.
    EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(30));
    // The channels are freed only once the walk has let go of them: it has said so already.
    EXPECT_TRUE(rec.said(MSG_LEVEL_INFO, "[GetHistoricalData] The plugin closes; the download ends."));
    ASSERT_EQ(std::future_status::ready, walk.wait_for(std::chrono::seconds(30)));
    EXPECT_EQ(-1, walk.get());
    size_t after = broker->requestsTo("GET", "/v1/instruments").size();
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    EXPECT_EQ(after, broker->requestsTo("GET", "/v1/instruments").size());
  }
}

}  // namespace
