// The polling thread through the host: what it fetches, on which thread, and how it stops.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "host_fixture.h"

namespace {

const char* const kPriceRoute = R"({"GET /v1/accounts/001-7/prices": {"body":
  {"prices": [{"symbol": "EUR_USD", "bid": 1.1, "ask": 1.2}]}},
  "GET /v1/accounts/001-7": {"body": {"account": {"id": "001-7", "balance": 5}}},
  "GET /v1/accounts/001-7/trades": {"body": {"trades": [
    {"id": "1", "symbol": "EUR_USD", "units": 1, "closeTime": "2001-01-01T00:00:00Z"},
    {"id": "2", "symbol": "EUR_USD", "units": 1, "closeTime": "2999-01-01T00:00:00Z"}]}}})";

class RestPollingTest : public RestHostTest, public ::testing::WithParamInterface<bool> {};

TEST_P(RestPollingTest, PolledEventsComeOnThePollingThread) {
  start(GetParam() ? std::vector<std::pair<std::string, std::string>>{{"Broker=fake", "Broker=fake\nparallel=true"}}
                   : std::vector<std::pair<std::string, std::string>>{});
  broker->setRoutes(kPriceRoute);
  const char* symbols[] = {"EUR/USD", nullptr};
  TblPrice** prices = nullptr;
  ASSERT_EQ(1, app->getPrice(symbols, &prices));
  delete prices[0];
  delete[] prices;
  TblAccount* account = nullptr;
  ASSERT_EQ(1, app->getAccount("", &account));
  delete account;
  // The getter answers every closed trade; the poller raises only this week's.
  TblTrade** trades = nullptr;
  ASSERT_EQ(2, app->getClosedTrades(&trades));
  delete trades[0];
  delete trades[1];
  delete[] trades;
  ASSERT_EQ(0, app->login());
  EXPECT_TRUE(waitFor([&] {
    std::lock_guard<std::mutex> hold(rec.lock);
    return rec.prices.size() >= 2 && !rec.accounts.empty() && !rec.closed.empty();
  }));
  app->close();
  std::lock_guard<std::mutex> hold(rec.lock);
  for (const auto& p : rec.prices) {
    EXPECT_EQ(TABLE_STATUS_CHANGED, p.status);
    EXPECT_NE(std::this_thread::get_id(), p.thread);
    EXPECT_STREQ("EUR/USD", p.record.Symbol);
  }
  EXPECT_STREQ("001-7", rec.accounts.at(0).record.AccountID);
  EXPECT_EQ(TABLE_STATUS_CHANGED, rec.accounts.at(0).status);
  // Only this week's closed trade is raised.
  for (const auto& t : rec.closed) EXPECT_STREQ("2", t.record.TradeID);
  // Open trades were never fetched by a getter, so never polled.
  EXPECT_TRUE(rec.opened.empty());
}

// An answer over the size limit fails its transfer; what arrived of it is never read, though
// its first bytes parse.
TEST_P(RestPollingTest, FailedTransferIsNeverRead) {
  start(pollEdits(GetParam()));
  broker->setRoutes(kPriceRoute);
  ASSERT_NO_FATAL_FAILURE(primePrices());
  broker->setRoutes(R"({"GET /v1/accounts/001-7/prices": {"pad_bytes": 35000000, "body":
    {"prices": [{"symbol": "EUR_USD", "bid": 9.99, "ask": 9.99}]}}})");
  broker->reset();
  const char* symbols[] = {"EUR/USD", nullptr};
  TblPrice** prices = nullptr;
  EXPECT_EQ(-1, app->getPrice(symbols, &prices));
  ASSERT_EQ(0, app->login());
  EXPECT_TRUE(waitFor([&] { return broker->requestsTo("GET", "/v1/accounts/001-7/prices").size() >= 3; }, 60000));
  app->close();
  EXPECT_EQ(0u, rec.priceCount());
}

INSTANTIATE_TEST_SUITE_P(SequentialAndParallel, RestPollingTest, ::testing::Values(false, true));

// The account, polled every pass, shows that passes went by without a price request.
TEST_F(RestHostTest, RefreshZeroIsNeverPolled) {
  start({{"Refresh=200", "Refresh=0"}, {"Refresh=500", "Refresh=1"}});
  broker->setRoutes(kPriceRoute);
  const char* symbols[] = {"EUR/USD", nullptr};
  TblPrice** prices = nullptr;
  ASSERT_EQ(1, app->getPrice(symbols, &prices));
  delete prices[0];
  delete[] prices;
  TblAccount* account = nullptr;
  ASSERT_EQ(1, app->getAccount("", &account));
  delete account;
  ASSERT_EQ(0, app->login());
  EXPECT_TRUE(waitFor([&] { return accountRequests(*broker) >= 4; }));
  app->close();
  EXPECT_EQ(1u, broker->requestsTo("GET", "/v1/accounts/001-7/prices").size());
  EXPECT_EQ(0u, rec.priceCount());
}

// The stop may come before the polling thread first waits: close still ends it. Login and
// close back to back, round after round, in a child process: a stop the thread missed would
// hold a close for ever, so the child gets a minute, far above a loaded machine's rounds of
// milliseconds, and is ended there.
TEST_F(RestHostTest, CloseRightAfterLogin) {
  const int rounds = 20;
  fflush(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    for (int round = 0; round < rounds; ++round) {
      if (app->init(writeIni().c_str()) != 0 || app->login() != 0 || app->close() != 0) _exit(1);
    }
    _exit(rec.said(MSG_LEVEL_DEBUG, "Order2Rest event thread end.") ? 0 : 2);
  }
  ASSERT_GT(child, 0);
  int status = 0;
  pid_t ended = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while ((ended = waitpid(child, &status, WNOHANG)) == 0 &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (ended == 0) {
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
  }
  EXPECT_NE(0, ended) << "a close was still under way after a minute";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
}

TEST_F(RestHostTest, CloseWaitsForAStalledPoll) {
  start({{"Refresh=200", "Refresh=1"}});
  broker->setRoutes(kPriceRoute);
  const char* symbols[] = {"EUR/USD", nullptr};
  TblPrice** prices = nullptr;
  ASSERT_EQ(1, app->getPrice(symbols, &prices));
  delete prices[0];
  delete[] prices;
  broker->setRoutes(R"({"GET /v1/accounts/001-7/prices": {"delay_ms": 3000, "body": {"prices": []}}})");
  ASSERT_EQ(0, app->login());
  ASSERT_TRUE(waitFor([&] { return broker->requestsTo("GET", "/v1/accounts/001-7/prices").size() >= 2; }));
  auto begin = std::chrono::steady_clock::now();
  EXPECT_EQ(0, app->close());
  auto took = std::chrono::steady_clock::now() - begin;
  // Far less than a close that never ends, far more than one that leaves the poll behind.
  EXPECT_LT(took, std::chrono::seconds(30));
  EXPECT_GT(took, std::chrono::milliseconds(500));
}

// Getters looping while the poller fetches the same channels every pass.
TEST_F(RestHostTest, ConcurrencyOneRequestAtATimePerChannel) {
  start({{"Refresh=200", "Refresh=1"}, {"Refresh=500", "Refresh=1"}});
  broker->setRoutes(R"({"GET /v1/accounts/001-7/prices": {"delay_ms": 20, "body":
    {"prices": [{"symbol": "EUR_USD", "bid": 1.1, "ask": 1.2}]}},
    "GET /v1/accounts/001-7": {"delay_ms": 20, "body": {"account": {"id": "001-7", "balance": 5}}}})");
  const char* symbols[] = {"EUR/USD", nullptr};
  ASSERT_EQ(0, app->login());
  for (int i = 0; i < 20; ++i) {
    TblPrice** prices = nullptr;
    ASSERT_EQ(1, app->getPrice(symbols, &prices));
    delete prices[0];
    delete[] prices;
    TblAccount* account = nullptr;
    ASSERT_EQ(1, app->getAccount("", &account));
    delete account;
  }
  app->close();
  EXPECT_GT(rec.priceCount(), 0u);
  EXPECT_EQ(1, broker->peakConcurrency("GET /v1/accounts/001-7/prices"));
  EXPECT_EQ(1, broker->peakConcurrency("GET /v1/accounts/001-7"));
}

}  // namespace
