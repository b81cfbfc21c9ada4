// Tests of the HTTP connector against the fake broker: what goes over the wire, how answers
// are read into the store, the event thread, the server time and TLS.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "common/thread.h"
#include "core/connectors/order2http.h"
#include "core/connectors/tests/http_test_env.h"
#include "core/records/tbl_account.h"
#include "core/records/tbl_offer.h"
#include "core/records/tbl_order.h"
#include "core/records/tbl_price_bar.h"
#include "core/records/tbl_trade.h"
#include "core/store/fx_data.h"

namespace {

// The fake broker's starting routes. The answer also lists GBP_USD, which the offers request in
// WireFormOfEveryRequest does not ask for and offerCount does not count.
const char kPrices[] =
    R"({"GET /v1/accounts/acc1/prices": {"body": {"prices": [)"
    R"({"symbol": "EUR_USD", "bid": 1.1, "ask": 1.1002, "time": 1700000000},)"
    R"({"symbol": "USD_JPY", "bid": 150.1, "ask": 150.12, "time": 1700000001},)"
    R"({"symbol": "GBP_USD", "bid": 1.3, "ask": 1.3002, "time": 1700000002}]}}})";

// A route answering path with the JSON body.
std::string route(const std::string& key, const std::string& body, const std::string& extra = "") {
  // The extra text goes inside the route's object after the body, so it must begin with a comma;
  // route("GET /x", "{}") gives {"GET /x": {"body": {}}}.
  return "{\"" + key + "\": {\"body\": " + body + extra + "}}";
}

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// Waits up to ms for the condition.
template <class Cond>
bool waitFor(Cond cond, int ms = 60000) {
  // Checks every 20 ms, so the default 60000 ms allows 3000 checks. The check after the loop still
  // counts a condition that came true during the last sleep.
  for (int waited = 0; waited < ms; waited += 20) {
    if (cond()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return cond();
}

// Number of dealt instruments with a stored offer.
int offerCount(CFxData* store) {
  // Each comparison is 0 or 1, so the count runs from 0 to 2; a stored GBP/USD offer never adds to
  // it.
  return (store->getOffer("EUR/USD", false, true) != nullptr) +
         (store->getOffer("USD/JPY", false, true) != nullptr);
}

class Order2HttpTest : public ::testing::Test {
 protected:
  // Each test starts with a new broker that holds only the price route; tests add routes before or
  // after start().
  void SetUp() override { broker_.reset(new FakeBroker(kPrices)); }
  // Builds and initialises the connector.
  void start(const HttpSettings& s = HttpSettings()) {
    env_.make(*broker_, s);
    // ASSERT_EQ in a void helper returns only from start(), not from the test, so a failed
    // initCore still lets the calling test run on.
    ASSERT_EQ(0, env_.http()->initCore());
  }

  std::unique_ptr<FakeBroker> broker_;
  HttpTestEnv env_{"http"};
};

TEST_F(Order2HttpTest, WireFormOfEveryRequest) {
  broker_->setRoutes(route("GET /v1/candles", R"({"candles": []})"));
  broker_->setRoutes(route("POST /v1/accounts/acc1/orders", R"({"orderId": "o1", "symbol": "EUR_USD", "units": 1000})"));
  broker_->setRoutes(route("PUT /v1/accounts/acc1/trades/t1", "{}"));
  broker_->setRoutes(route("PUT /v1/accounts/acc1/trades/t2", "{}"));
  broker_->setRoutes(route("DELETE /v1/accounts/acc1/trades/7%2F..%2Fx%3Fy", "{}"));
  start();
  COrder2Http* http = env_.http();
  CFxData* store = env_.store();
  // The store gets an EUR/USD offer and open trades t1 and t2 before they are used below. The test
  // drops its own reference to each trade after handing it to the store.
  store->updateOffer("EUR/USD", new CTblOffer("1", "EUR/USD", 1.2, 1.1, 1700000000, 0.001), true);
  for (const char* id : {"t1", "t2"}) {
    CTblTrade* trade = new CTblTrade();
    trade->setTradeID(id);
    trade->setInstrument("EUR/USD");
    store->updateOpenTrade(id, trade, true);
    trade->release();
  }

  // Offers: dealt instruments in configuration order, once encoded; the account GET has no
  // fields and so no "?".
  http->getChannel(COrder2Http::kOffers)->doEasyPerform();
  // The offers and account channels are run directly, which makes them requests 0 and 1.
  http->getChannel(COrder2Http::kAccount)->doEasyPerform();
  CDate from(static_cast<long>(1704153600));  // 2024-01-02 00:00:00 UTC
  CDate to(static_cast<long>(1704157200));
  std::vector<CTblPriceBar*> bars;
  EXPECT_EQ(0, http->getPriceBarFromHost("EUR/USD", "m1", from, to, 0, bars));

  CTblOrder order;
  order.setInstrument("EUR/USD");
  // The fractional amount and the six-decimal stop check how the order's numbers are put into the
  // request body.
  order.setAmount(1000.7);
  order.setBS("B");
  order.setStop(1.234567);
  EXPECT_EQ("o1", http->openMarketOrder(order, "", 0));
  EXPECT_EQ(0, http->changeTradeSL("t1", 1.1004, 0, 0));
  EXPECT_EQ(0, http->changeTradeSL("t2", 0, 1.3006, 0));
  // The trade id holds '/', ".." and '?'. It must reach the path as one encoded segment, as
  // got[6].target shows.
  EXPECT_EQ(0, http->closeTrade("7/../x?y", 1000, 1.1, "", 0));

  // There are seven requests in call order: offers, account, candles, order, two stop changes and
  // the close.
  std::vector<FakeRequest> got = broker_->requests();
  ASSERT_EQ(7u, got.size());
  // The comma between instruments is sent as %2C, and only EUR_USD and USD_JPY are asked for.
  EXPECT_EQ("/v1/accounts/acc1/prices?instruments=EUR_USD%2CUSD_JPY", got[0].target);
  EXPECT_EQ("/v1/accounts/acc1", got[1].target);
  // The start time is sent in ISO form with ':' encoded as %3A, and the period m1 becomes M1.
  EXPECT_TRUE(contains(got[2].target, "from=2024-01-02T00%3A00%3A00")) << got[2].target;
  EXPECT_TRUE(contains(got[2].target, "symbol=EUR_USD&granularity=M1")) << got[2].target;
  EXPECT_EQ("POST", got[3].method);
  // 1000.7 is sent as units=1000 and "B" as side=buy. The stop 1.234567 is sent as 1.235000, three
  // decimals printed with six digits, and the unset limit and trail are sent as 0.000000.
  EXPECT_EQ("symbol=EUR_USD&units=1000&side=buy&sl=1.235000&tp=0.000000&trail=0.000000",
            got[3].body);
  // The stop 1.1004 becomes 1.100000, by the same three-decimal rounding.
  EXPECT_EQ("sl=1.100000", got[4].body);
  // Stop 0 right after a call that set one: only the limit.
  EXPECT_EQ("tp=1.301000", got[5].body);
  EXPECT_EQ("DELETE", got[6].method);
  EXPECT_EQ("/v1/accounts/acc1/trades/7%2F..%2Fx%3Fy", got[6].target);
  EXPECT_EQ("", got[6].body);
  for (const FakeRequest& r : got) {
    bool auth = false;
    // Every request, the DELETE included, must carry the bearer Authorization header.
    for (const std::string& h : r.headers) auth |= h == "Authorization: Bearer s3cret";
    EXPECT_TRUE(auth) << r.target;
  }
  // The order is stored under the broker's id.
  EXPECT_EQ(1, store->getOrdersSize(true));
}

// The units sent are the amount's whole units, however large.
TEST_F(Order2HttpTest, OrdersSendTheWholeUnitsOfAnyAmount) {
  broker_->setRoutes(
      route("POST /v1/accounts/acc1/orders", R"({"orderId": "o1", "symbol": "EUR_USD"})"));
  start();
  env_.store()->updateOffer("EUR/USD", new CTblOffer("1", "EUR/USD", 1.2, 1.1, 1700000000, 0.001),
                            true);
  // The amounts cross 2^31 and 2^40, and 1e19 is above the largest signed 64-bit value (about
  // 9.22e18). The expected text is still the exact whole number.
  const struct {
    double amount;
    const char* units;
  } cases[] = {{1000.7, "1000"},
               {2147483647.0, "2147483647"},
               {2147483648.0, "2147483648"},
               {1099511627776.0, "1099511627776"},
               {1e19, "10000000000000000000"}};
  for (const auto& c : cases) {
    CTblOrder order;
    order.setInstrument("EUR/USD");
    order.setAmount(c.amount);
    order.setBS("S");
    EXPECT_EQ("o1", env_.http()->openMarketOrder(order, "", 0)) << c.units;
  }
  std::vector<FakeRequest> got = broker_->requests();
  // Each case sends exactly one request, compared with its case by index.
  ASSERT_EQ(sizeof cases / sizeof cases[0], got.size());
  for (size_t i = 0; i < got.size(); ++i) {
    // The '&' on both sides keeps "units=1000" from matching the start of a longer number.
    EXPECT_TRUE(contains(got[i].body, std::string("&units=") + cases[i].units + "&"))
        << got[i].body;
  }
}

// In each case, result is both what loadTradeData returns and how many offers end up stored.
TEST_F(Order2HttpTest, AnswersThatCannotBeRead) {
  struct Case {
    const char* name;
    std::string body;
    int result;
    const char* logLine;  // error line expected, empty: none
  } cases[] = {
      {"not json contents", "", 0, ""},
      {"syntax error", "\"{\\\"prices\\\": [\"", 0, "picojson parse error: "},
      {"not an object", "[1, 2]", 0, "picojson parse error: "},
      {"error member 400", R"({"errorCode": 400})", 0, "[COrder2Http::onJsonError] code: 400"},
      {"error member false", R"({"errorCode": false})", 0, "[COrder2Http::onJsonError] code: false"},
      {"list absent", R"({"other": []})", 0, "Can't find listname: prices"},
      {"list not array", R"({"prices": 3})", 0, "prices is not array."},
      {"element not object", R"({"prices": [3, {"symbol": "EUR_USD", "bid": 1.1, "ask": 1.2}]})", 1,
       " get failed."},
      {"mistyped member", R"({"prices": [{"symbol": ["EUR_USD"]}, {"symbol": "USD_JPY", "bid": 1, "ask": 2}]})", 1,
       " get failed."},
  };
  // A broker answering nothing else; each case replaces the one route it answers.
  broker_.reset(new FakeBroker());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HttpTestEnv env("http-answers");
    HttpSettings s;
    env.make(*broker_, s);
    ASSERT_EQ(0, env.http()->initCore());
    // The empty body marks the non-JSON case. The route still answers with a valid empty list, so
    // only the channel's contents attribute decides the outcome.
    std::string body = c.body.empty() ? std::string(R"({"prices": []})") : c.body;
    broker_->setRoutes(route("GET /v1/accounts/acc1/prices", body));
    if (c.body.empty()) {
      // Contents other than json: the answer is ignored.
      env.http()->getChannel(COrder2Http::kOffers)->getResTag()->setTagAttr("contents", "xml");
    }
    // The log is cleared after initCore, so only lines from loadTradeData are counted.
    env.log().clear();
    EXPECT_EQ(c.result, env.http()->loadTradeData());
    if (c.logLine[0] != '\0') {
      EXPECT_EQ(1, env.logged("[ERROR]", c.logLine)) << env.logText();
    } else {
      // An empty logLine means no error line at all may appear.
      EXPECT_EQ(0u, env.log().lines("[ERROR]").size()) << env.logText();
    }
    // In the last two cases the unreadable first element is skipped and the second is stored,
    // giving 1.
    EXPECT_EQ(c.result, offerCount(env.store()));
  }
}

TEST_F(Order2HttpTest, WholeObjectAnswersWithMistypedMembers) {
  // Neither id nor balance has a usable type. getAccountInfo answers 0, and an order id that is an
  // object yields "" and an error line with an empty id.
  broker_->setRoutes(route("GET /v1/accounts/acc1", R"({"id": ["a"], "balance": "x"})"));
  broker_->setRoutes(route("POST /v1/accounts/acc1/orders", R"({"orderId": {"a": 1}})"));
  start();
  EXPECT_EQ(0, env_.http()->getAccountInfo());
  CTblOrder order;
  order.setInstrument("EUR/USD");
  order.setBS("S");
  EXPECT_EQ("", env_.http()->openMarketOrder(order, "", 0));
  EXPECT_EQ(1, env_.logged("[ERROR]", "[COrder2Http::openMarketOrder]  failed."));
  EXPECT_EQ(0, env_.store()->getOrdersSize(true));
}

TEST_F(Order2HttpTest, EmptyOffersEndTheLoad) {
  broker_->setRoutes(route("GET /v1/accounts/acc1/prices", R"({"prices": []})"));
  start();
  EXPECT_EQ(0, env_.http()->loadTradeData());
  // initCore sends nothing and an empty price list stops the load, so exactly one request reaches
  // the broker.
  EXPECT_EQ(1u, broker_->requests().size());
  // The empty list still sets the server time.
  EXPECT_GT(env_.http()->getStdTime(), 1700000000);
}

TEST_F(Order2HttpTest, ServerTimeFromTheDateHeader) {
  struct Case {
    const char* date;
    int status;
    bool set;
  } cases[] = {{"default", 200, true}, {"lower", 200, true}, {"none", 200, false},
               {"default", 500, false}};
  // A broker answering nothing else; each case replaces the one route it answers.
  broker_.reset(new FakeBroker());
  // Only 200 answers that carry a Date header set the time; a 500 answer with the same header does
  // not.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.date) + " " + std::to_string(c.status));
    HttpTestEnv env("http-time");
    env.make(*broker_);
    ASSERT_EQ(0, env.http()->initCore());
    broker_->setRoutes(std::string(R"({"GET /v1/accounts/acc1/prices": {"status": )") +
                       std::to_string(c.status) + R"(, "date": ")" + c.date +
                       R"(", "body": {"prices": []}}})");
    env.http()->loadTradeData();
    long now = static_cast<long>(time(nullptr));
    if (c.set) {
      // The broker's Date is its own current time. The 5-second margin allows for the run and for
      // the header's one-second resolution.
      EXPECT_NEAR(static_cast<double>(now), static_cast<double>(env.http()->getStdTime()), 5);
      EXPECT_NEAR(static_cast<double>(now), static_cast<double>(env.http()->reqServerTime()), 5);
    } else {
      EXPECT_EQ(0, env.http()->getStdTime());
      // Without a server time, getStdTime answers 0 and reqServerTime answers -1.
      EXPECT_EQ(-1, env.http()->reqServerTime());
    }
  }
}

TEST_F(Order2HttpTest, SecretsStayOutOfTheLog) {
  // A rejected answer logs the request. The header name must appear, but the token's value must
  // not.
  broker_->setRoutes(route("GET /v1/accounts/acc1/prices", R"({"errorCode": "denied"})"));
  start();
  EXPECT_EQ(0, env_.http()->loadTradeData());
  std::string log = env_.logText();
  EXPECT_TRUE(contains(log, "Authorization")) << log;
  EXPECT_FALSE(contains(log, "s3cret")) << log;
}

// The list holds an element that is not an object (7) and one whose "bo" is a string. Only
// readable elements become bars, at least the first and the last.
TEST_F(Order2HttpTest, PriceBarsSkipUnreadableElements) {
  broker_->setRoutes(route("GET /v1/candles",
                           R"({"candles": [{"time": 1704153600, "bo": 1.1, "bc": 1.2}, 7,)"
                           R"({"time": 1704153660, "bo": "x"}, {"time": 1704153720, "bo": 1.3}]})"));
  start();
  CDate from(static_cast<long>(1704153600));
  std::vector<CTblPriceBar*> bars;
  int n = env_.http()->getPriceBarFromHost("EUR/USD", "m1", from, 3, bars);
  EXPECT_EQ(static_cast<int>(bars.size()), n);
  for (CTblPriceBar* bar : bars) {
    EXPECT_GT(bar->getStartDate(), 1704153599);
    EXPECT_EQ("EUR/USD", bar->getInstrument());
    bar->release();
  }
  EXPECT_GE(n, 2);
  // An unknown period asks for nothing.
  size_t before = broker_->requests().size();
  bars.clear();
  // An unknown period returns 0 without sending a request, while a rejected request below returns
  // -1.
  EXPECT_EQ(0, env_.http()->getPriceBarFromHost("EUR/USD", "x7", from, 3, bars));
  EXPECT_EQ(before, broker_->requests().size());
  // A rejected request is -1.
  broker_->setRoutes(route("GET /v1/candles", R"({"errorCode": 1})"));
  CDate to(static_cast<long>(1704157200));
  EXPECT_EQ(-1, env_.http()->getPriceBarFromHost("EUR/USD", "m1", from, to, 0, bars));
}

}  // namespace

namespace {

TEST(Order2HttpTls, VerificationOffOnlyForFalse) {
  ScratchDir dir("http-tls-cert");
  const std::string cert = dir.file("cert.pem");
  const std::string key = dir.file("key.pem");
  const std::string make = "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1"
                           " -keyout " + key + " -out " + cert + " >/dev/null 2>&1";
  ASSERT_EQ(0, system(make.c_str()));
  FakeBroker broker(kPrices, cert, key);
  ASSERT_GT(broker.tlsPort(), 0);
  struct Case {
    const char* attrs;
    bool https;
    bool accepted;
    bool warned;
  } cases[] = {
      {"parallel=\"false\"", true, false, false},
      {"sslverify=\"true\"", true, false, false},
      {"sslverify=\"yes\"", true, false, false},
      {"sslverify=\"false\"", true, true, true},
      {"sslverify=\"false\"", false, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.attrs) + (c.https ? " https" : " http"));
    HttpTestEnv env("http-tls");
    HttpSettings s;
    s.brokerAttrs = c.attrs;
    // Only the https cases use the TLS port. The last case keeps the settings' default host, where
    // the off switch raises no warning.
    if (c.https) s.host = "https://127.0.0.1:" + std::to_string(broker.tlsPort());
    env.make(broker, s);
    ASSERT_EQ(0, env.http()->initCore());
    int loaded = env.http()->loadTradeData();
    // Success means at least one offer was loaded.
    EXPECT_EQ(c.accepted, loaded >= 1) << env.logText();
    EXPECT_EQ(c.accepted ? 0 : 1, env.logged("[ERROR]", "[getOffers] curl_easy_perform() failed:"));
    EXPECT_EQ(c.warned, env.logged("[WARN]", "TLS verification is off") > 0) << env.logText();
  }
}

}  // namespace
