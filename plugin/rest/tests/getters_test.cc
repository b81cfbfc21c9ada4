// Getters through the host against the fake broker: records, server time, failures.
#include <cfloat>
#include <cstdlib>
#include <ctime>
#include <string>

#include "common/tests/scoped_tz.h"
#include "host_fixture.h"

namespace {

// The id is a number and the balance a string, and both are still read. The name is longer than
// AccountName, to test truncation.
const char* const kAccountRoute = R"({"GET /v1/accounts/001-7": {"body": {"account":
  {"id": 123, "balance": "1000.5", "pl": 20, "name": "A name far longer than the forty bytes of the id field, and beyond the account name width of one hundred and twenty bytes as well"}}}})";

// A config file that cannot be opened fails init with an error report.
TEST_F(RestHostTest, InitFailsWithoutConfig) {
  EXPECT_EQ(-1, app->init("/nonexistent/rest.ini"));
  EXPECT_TRUE(rec.said(MSG_LEVEL_ERROR, "Config file open failed."));
}

// "fake" is the broker name the fixture's ini gives, and the long name fills its field except for
// the terminator.
TEST_F(RestHostTest, AccountRecord) {
  start();
  broker->setRoutes(kAccountRoute);
  TblAccount* account = nullptr;
  ASSERT_EQ(1, app->getAccount("", &account));
  std::unique_ptr<TblAccount> hold(account);
  EXPECT_STREQ("123", account->AccountID);
  EXPECT_DOUBLE_EQ(1000.5, account->Balance);
  EXPECT_DOUBLE_EQ(1020.5, account->Equity);  // Equity 0: Balance + GrossPL
  EXPECT_STREQ("fake", account->Broker);
  EXPECT_EQ(sizeof account->AccountName - 1, strlen(account->AccountName));
  std::vector<FakeRequest> sent = broker->requestsTo("GET", "/v1/accounts/001-7");
  ASSERT_EQ(1u, sent.size());
  EXPECT_EQ("/v1/accounts/001-7", sent[0].target);
  bool agent = false, auth = false;
  for (const std::string& h : sent[0].headers) {
    agent = agent || h == "User-Agent: RestApi-Plugin/1.0";
    auth = auth || h == "Authorization: Bearer s3cret";
  }
  EXPECT_TRUE(agent);
  EXPECT_TRUE(auth);
}

// Of the four elements, the bare 42 is skipped and reported, leaving three. The numeric id becomes
// "7", units of -1000 give side S and amount 1000, "short" also gives S, and a null pl reads as
// DBL_MAX.
TEST_F(RestHostTest, TradeRecords) {
  start();
  broker->setRoutes(R"({"GET /v1/accounts/001-7/trades": {"body": {"trades": [
    {"id": 7, "symbol": "EUR_USD", "units": -1000, "price": 1.1, "account": "other"},
    {"id": "8", "symbol": "USD_JPY", "units": 500, "side": "buy", "pl": 2.5},
    {"id": "9", "symbol": "GBP_USD", "units": 500, "side": "short", "pl": null},
    42]}}})");
  TblTrade** trades = nullptr;
  ASSERT_EQ(3, app->getOpenedTrades(&trades));
  struct Want {
    const char* id;
    const char* symbol;
    const char* bs;
    double amount, pl;
  } want[] = {{"7", "EUR/USD", "S", 1000, DBL_MAX},
              {"8", "USD/JPY", "B", 500, 2.5},
              {"9", "GBP/USD", "S", 500, DBL_MAX}};
  for (int i = 0; i < 3; ++i) {
    EXPECT_STREQ(want[i].id, trades[i]->TradeID);
    EXPECT_STREQ(want[i].symbol, trades[i]->Symbol);
    EXPECT_STREQ(want[i].bs, trades[i]->BS);
    EXPECT_DOUBLE_EQ(want[i].amount, trades[i]->Amount);
    EXPECT_DOUBLE_EQ(want[i].pl, trades[i]->PL);
    // Every trade carries the plugin's account id, even the one whose answer says "other".
    EXPECT_STREQ("001-7", trades[i]->AccountID);
    delete trades[i];
  }
  delete[] trades;
  EXPECT_TRUE(rec.said(MSG_LEVEL_ERROR, "trades: 1 elements that are not objects skipped."));
  // Open trades are requested with state=OPEN.
  EXPECT_EQ("/v1/accounts/001-7/trades?state=OPEN", broker->requests().back().target);
}

// The closed list reaches the program whole, whatever the close date: the program's start-up
// check of its trade rows needs the trades closed before the current week as well.
TEST_F(RestHostTest, ClosedTradesOfAnyDateAreAnswered) {
  // A zone with daylight saving, restored afterwards.
  ScopedTz zone("Europe/Berlin");
  start();
  // Saturday 23:59 and Sunday 00:01 around the current week's first local midnight.
  const time_t now = time(nullptr);
  tm local;
  localtime_r(&now, &local);
  // Stepping back tm_wday days lands on Sunday, and mktime moves a day of month at or below 0 into
  // the previous month.
  local.tm_mday -= local.tm_wday;
  local.tm_hour = local.tm_min = local.tm_sec = 0;
  // A value of -1 lets mktime decide whether daylight saving applies at that midnight.
  local.tm_isdst = -1;
  const time_t weekStart = mktime(&local);
  // The close times go out as UTC text, so the plugin must parse them back to the same instants.
  auto utcText = [](time_t t) {
    tm cal;
    gmtime_r(&t, &cal);
    char text[32];
    strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &cal);
    return std::string(text);
  };
  // Two closes fall a minute before the week's first midnight and two a minute after, each pair
  // sharing its time.
  const struct {
    const char* id;
    time_t closeTime;
  } cases[] = {{"sat1", weekStart - 60}, {"sat2", weekStart - 60},
               {"sun1", weekStart + 60}, {"sun2", weekStart + 60}};
  std::string list;
  for (const auto& c : cases) {
    if (!list.empty()) list += ",";
    list += std::string(R"({"id": ")") + c.id + R"(", "symbol": "EUR_USD", "units": 1, "closeTime": ")" +
            utcText(c.closeTime) + "\"}";
  }
  broker->setRoutes(R"({"GET /v1/accounts/001-7/trades": {"body": {"trades": [)" + list + "]}}}");
  TblTrade** trades = nullptr;
  // All four come back in answer order, the Saturday ones included, with their close times intact.
  ASSERT_EQ(4, app->getClosedTrades(&trades));
  for (int i = 0; i < 4; ++i) {
    EXPECT_STREQ(cases[i].id, trades[i]->TradeID);
    EXPECT_EQ(static_cast<int64_t>(cases[i].closeTime), static_cast<int64_t>(trades[i]->CloseTime));
    delete trades[i];
  }
  delete[] trades;
}

// Only EUR/USD is in the answer, so two symbols asked yield one price.
TEST_F(RestHostTest, PricesAndServerTime) {
  start();
  broker->setRoutes(R"({"GET /v1/accounts/001-7/prices": {"date": "Tue, 05 Mar 2024 14:07:09 GMT",
    "body": {"prices": [{"symbol": "EUR_USD", "bid": 1.1, "ask": 1.2, "time": "2024-03-05T14:07:08Z"}]}}})");
  const char* symbols[] = {"EUR/USD", "USD/JPY", nullptr};
  TblPrice** prices = nullptr;
  ASSERT_EQ(1, app->getPrice(symbols, &prices));
  EXPECT_STREQ("EUR/USD", prices[0]->Symbol);
  EXPECT_DOUBLE_EQ(1.2, prices[0]->Ask);
  // 1709647628 is 2024-03-05T14:07:08Z, the price's own time.
  EXPECT_EQ(1709647628, prices[0]->Time);
  delete prices[0];
  delete[] prices;
  // The server time, one second later, comes from the answer's Date header, not from the price.
  EXPECT_EQ(1709647629L, app->getServerTime());
  // Symbols are converted back to the broker's form and joined with a comma.
  EXPECT_EQ("/v1/accounts/001-7/prices?instruments=EUR_USD,USD_JPY", broker->requests().back().target);

  // Any status but 2xx fails the call and leaves the broker's clock unknown.
  broker->setRoutes(R"({"GET /v1/accounts/001-7/prices": {"status": 500,
    "body": {"prices": [{"symbol": "EUR_USD", "bid": 1.1, "ask": 1.2}]}}})");
  prices = nullptr;
  EXPECT_EQ(-1, app->getPrice(symbols, &prices));
  EXPECT_EQ(nullptr, prices);
  EXPECT_EQ(0L, app->getServerTime());
}

// The account, polled every pass, shows that passes went by without a price request.
TEST_F(RestHostTest, EmptyPriceAnswerStartsNoPolling) {
  // The ini's Refresh=500 is replaced by Refresh=1, so poll passes come quickly.
  start({{"Refresh=500", "Refresh=1"}});
  broker->setRoutes(R"({"GET /v1/accounts/001-7/prices": {"date": "Tue, 05 Mar 2024 14:07:09 GMT",
    "body": {"prices": []}},
    "GET /v1/accounts/001-7": {"body": {"account": {"id": "001-7", "balance": 5}}}})");
  const char* symbols[] = {"EUR/USD", nullptr};
  TblPrice** prices = nullptr;
  // An empty price list gives 0 records and leaves the server time unset, even though the answer
  // has a Date.
  EXPECT_EQ(0, app->getPrice(symbols, &prices));
  EXPECT_EQ(nullptr, prices);
  EXPECT_EQ(0L, app->getServerTime());
  TblAccount* account = nullptr;
  ASSERT_EQ(1, app->getAccount("", &account));
  delete account;
  ASSERT_EQ(0, app->login());
  EXPECT_TRUE(waitFor([&] { return accountRequests(*broker) >= 4; }));
  // The price channel was never polled: its only request is the getter's.
  EXPECT_EQ(1u, broker->requestsTo("GET", "/v1/accounts/001-7/prices").size());
}

// Answers that give no data, each with the report it leaves.
TEST_F(RestHostTest, BadAnswers) {
  start();
  struct Case {
    const char* body;
    const char* report;
  } cases[] = {
      {R"({"errorMessage": "Insufficient authorization"})", "[onJsonError] Insufficient authorization"},
      {R"({"prices": [1, 2)", "syntax error"},
      {R"([1, 2])", "not an object"},
      {R"({"prices": {"a": 1}})", "prices is not array."},
      {R"({"other": []})", "Can't find array prices"},
  };
  const char* symbols[] = {"EUR/USD", nullptr};
  for (const Case& c : cases) {
    picojson::object route, answer;
    // A string value makes the fake broker send the body as raw text, malformed JSON included.
    answer["body"] = picojson::value(c.body);
    route["GET /v1/accounts/001-7/prices"] = picojson::value(answer);
    broker->setRoutes(picojson::value(route).serialize());
    TblPrice** prices = nullptr;
    // A 2xx answer with no usable data gives 0 records, not the -1 of a failed request.
    EXPECT_EQ(0, app->getPrice(symbols, &prices)) << c.body;
    EXPECT_TRUE(rec.said(MSG_LEVEL_ERROR, c.report)) << c.body;
  }
  // The debug text of a broker error names the header lines, never their values.
  EXPECT_TRUE(rec.said(MSG_LEVEL_ERROR, "Authorization"));
  EXPECT_FALSE(rec.anyMessageHolds("s3cret"));
}

TEST_F(RestHostTest, RefusedConnection) {
  // The broker's port is kept and the broker destroyed, so that port refuses connections.
  int closedPort = broker->port();
  broker.reset();
  ASSERT_EQ(0, app->init(writeIni({}, closedPort).c_str()));
  TblAccount* account = nullptr;
  EXPECT_EQ(-1, app->getAccount("", &account));
  EXPECT_TRUE(rec.said(MSG_LEVEL_ERROR, "Couldn't connect to server"));
  // A new broker is put back for what follows the test.
  broker.reset(new FakeBroker());
}

// The 02:00 bar repeated on page two is kept once, and the 03:00 bar comes from page two. The
// empty third page ends paging, giving four bars.
TEST_F(RestHostTest, HistoricalDataPages) {
  start();
  // Bars of 2024-03-04 (Monday) 00:00 to 05:00; the second page repeats the last two.
  broker->setRoutes(R"({"GET /v1/instruments/EUR_USD/candles": {"sequence": [
    {"body": {"candles": [
      {"time": "2024-03-04T00:00:00Z", "bid": {"o": 1, "c": 2}, "ask": {"o": 3, "c": 4}},
      {"time": "2024-03-04T01:00:00Z", "bid": {"o": 1, "c": 2}, "ask": {"o": 3, "c": 4}},
      {"time": "2024-03-04T02:00:00Z", "bid": {"o": 1, "c": 2}, "ask": {"o": 3, "c": 4}}]}},
    {"body": {"candles": [
      {"time": "2024-03-04T02:00:00Z", "bid": {"o": 1, "c": 2}, "ask": {"o": 3, "c": 4}},
      {"time": "2024-03-04T03:00:00Z", "bid": {"o": 5, "c": 6}, "ask": {"o": 7, "c": 8}}]}},
    {"body": {"candles": []}}]}})");
  const long from = 1709510400 - 3600;  // 2024-03-03 23:00
  const long to = from + 6 * 3600;
  TblCandle** bars = nullptr;
  int n = app->getHistoricalData("EUR/USD", "H1", from, to, true, &bars);
  ASSERT_EQ(4, n);
  for (int i = 0; i < n; ++i) {
    // Bars start at 2024-03-04 00:00 UTC and step by one hour.
    EXPECT_EQ(1709510400 + i * 3600, bars[i]->StartDate);
    EXPECT_STREQ("EUR/USD", bars[i]->Symbol);
    EXPECT_STREQ("H1", bars[i]->Period);
  }
  EXPECT_DOUBLE_EQ(7, bars[3]->AskOpen);
  EXPECT_DOUBLE_EQ(6, bars[3]->BidClose);
  for (int i = 0; i < n; ++i) delete bars[i];
  delete[] bars;
  std::vector<FakeRequest> sent = broker->requestsTo("GET", "/v1/instruments/EUR_USD/candles");
  ASSERT_GE(sent.size(), 2u);
  // The first request starts at 22:00, one period before the requested start of 23:00.
  EXPECT_EQ("/v1/instruments/EUR_USD/candles?granularity=H1&from=2024-03-03T22%3A00%3A00"
            "&to=2024-05-26T06%3A00%3A00",
            sent[0].target);
  // The next page starts one period before the last bar kept.
  EXPECT_NE(std::string::npos, sent[1].target.find("from=2024-03-04T01%3A00%3A00"));

  // An unknown period gives -1 and an error report naming it.
  EXPECT_EQ(-1, app->getHistoricalData("EUR/USD", "H5", from, to, true, &bars));
  EXPECT_TRUE(rec.said(MSG_LEVEL_ERROR, "Unknown period H5"));
}

}  // namespace
