// The HTTP connector against a hostile or failing broker: error statuses, answers too large to
// log, transfers that fail after a complete-looking body, prices that are no prices, numbers
// JSON cannot hold, and a server clock far from ours. Every operation is run the same way, so
// one table of operations serves each kind of answer.
#include <gtest/gtest.h>

#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/connectors/order2http.h"
#include "core/connectors/tests/http_test_env.h"
#include "core/connectors/tests/quote_cases.h"
#include "core/records/tbl_offer.h"
#include "core/records/tbl_order.h"
#include "core/records/tbl_price_bar.h"
#include "core/store/fx_data.h"

namespace {

const char kPricesRoute[] = "GET /v1/accounts/acc1/prices";
const char kPricesBody[] =
    R"({"prices": [{"symbol": "EUR_USD", "bid": 1.1, "ask": 1.1002, "time": 1700000000}]})";

// The text as a JSON string.
std::string jsonText(const std::string& text) {
  std::string out = "\"";
  for (char ch : text) {
    if (ch == '"' || ch == '\\') out += '\\';
    out += ch;
  }
  return out + "\"";
}

// A route whose answer is the JSON object text.
std::string answer(const std::string& route, const std::string& value) {
  return "{\"" + route + "\": " + value + "}";
}

// True when the store holds the EUR/USD offer.
bool offerStored(CFxData* store) {
  CTblOffer* offer = store->getOffer("EUR/USD", true, true);
  if (offer != nullptr) offer->release();
  return offer != nullptr;
}

// True when the queue held an offer change; empties the queue.
bool offerAnnounced(CFxData* store) {
  bool announced = false;
  for (MsgElement<MsgQueueType> m = store->getMsg(); m.type != -1; m = store->getMsg()) {
    announced = announced || m.type == MQ_TYPE_OFFER_CHG;
    CFxData::freeMsgData(m);
  }
  return announced;
}

// One operation of the connector: the route it uses, whether it polls in parallel, and how it
// runs; run answers its result as text, ok being the text of success.
struct HttpOp {
  const char* name;
  const char* route;
  const char* body;  // a good answer of the route
  bool parallel;
  std::function<std::string(COrder2Http*, CFxData*)> run;
  const char* ok;
  const char* statusFailure;  // the result under an error status
};

std::string pollOnce(COrder2Http* http, CFxData* store) {
  http->onTableListener();
  const bool announced = offerAnnounced(store);
  return offerStored(store) && announced ? "stored" : "none";
}

std::vector<HttpOp> operations() {
  return {
      {"load", kPricesRoute, kPricesBody, false,
       [](COrder2Http* http, CFxData* store) {
         const int n = http->loadTradeData();
         return offerStored(store) ? std::string("stored") : std::to_string(n);
       },
       "stored", "0"},
      {"sequential poll", kPricesRoute, kPricesBody, false, pollOnce, "stored", "none"},
      {"parallel poll", kPricesRoute, kPricesBody, true, pollOnce, "stored", "none"},
      {"getOffer", kPricesRoute, kPricesBody, false,
       [](COrder2Http* http, CFxData*) {
         std::unique_ptr<CTblOffer, void (*)(CTblOffer*)> offer(http->getOffer("EUR/USD"),
                                                                [](CTblOffer* o) {
                                                                  if (o != nullptr) o->release();
                                                                });
         return std::string(offer ? "offer" : "null");
       },
       "offer", "null"},
      {"getAccountInfo", "GET /v1/accounts/acc1", R"({"id": "acc1", "balance": 1000})", false,
       [](COrder2Http* http, CFxData*) { return std::to_string(http->getAccountInfo()); }, "1",
       "0"},
      {"price bars", "GET /v1/candles", R"({"candles": [{"time": 1704153600, "bo": 1.1}]})", false,
       [](COrder2Http* http, CFxData*) {
         CDate from(static_cast<long>(1704153600));
         CDate to(static_cast<long>(1704157200));
         std::vector<CTblPriceBar*> bars;
         const int n = http->getPriceBarFromHost("EUR/USD", "m1", from, to, 0, bars);
         const bool any = !bars.empty();
         for (CTblPriceBar* bar : bars) bar->release();
         return any ? std::string("bars") : std::to_string(n);
       },
       "bars", "-1"},
      {"openMarketOrder", "POST /v1/accounts/acc1/orders",
       R"({"orderId": "o1", "symbol": "EUR_USD", "units": 1000})", false,
       [](COrder2Http* http, CFxData* store) {
         CTblOrder order;
         order.setInstrument("EUR/USD");
         order.setAmount(1000);
         order.setBS("B");
         const std::string id = http->openMarketOrder(order, "", 0);
         return id + (store->getOrdersSize(true) == 0 ? "" : " stored");
       },
       "o1 stored", ""},
      {"changeTradeSL", "PUT /v1/accounts/acc1/trades/t1", R"({"id": "t1"})", false,
       [](COrder2Http* http, CFxData*) {
         return std::to_string(http->changeTradeSL("t1", 1.05, 0, 0));
       },
       "0", "-1"},
      {"closeTrade", "DELETE /v1/accounts/acc1/trades/t1", R"({"id": "t1"})", false,
       [](COrder2Http* http, CFxData*) {
         return std::to_string(http->closeTrade("t1", 1000, 0, "", 0));
       },
       "0", "-1"},
  };
}

const HttpOp& operation(const std::string& name) {
  static const std::vector<HttpOp> ops = operations();
  for (const HttpOp& op : ops) {
    if (name == op.name) return op;
  }
  throw std::runtime_error("no operation " + name);
}

// Every route answered well: the starting point each case spoils one route of.
std::string goodRoutes() {
  std::string routes = R"({"GET /v1/accounts/acc1/trades": {"body": {"trades": []}},
    "GET /v1/accounts/acc1/closed": {"body": {"trades": []}}})";
  for (const HttpOp& op : operations()) {
    if (routes.find("\"" + std::string(op.route) + "\"") != std::string::npos) continue;
    routes.insert(routes.size() - 1, ",\"" + std::string(op.route) + "\": {\"body\": " + op.body + "}");
  }
  return routes;
}

// The broker of a whole test; each case starts from every route answered well.
FakeBroker& sharedBroker() {
  static FakeBroker* broker = new FakeBroker();
  return *broker;
}

// A fresh connector and store against the shared broker, polling every pass.
class HttpRig {
 public:
  explicit HttpRig(bool parallel) : env_("http-hostile") {
    sharedBroker().setRoutes(goodRoutes());
    HttpSettings s;
    s.interval = "0";
    if (parallel) s.brokerAttrs = "parallel=\"true\"";
    env_.make(sharedBroker(), s);
    EXPECT_EQ(0, env_.http()->initCore());
  }
  // Spoils the operation's route with the answer (a route value's JSON text), clears the log
  // and runs the operation; its result.
  std::string run(const HttpOp& op, const std::string& value) {
    sharedBroker().setRoutes(answer(op.route, value));
    env_.log().clear();
    return op.run(env_.http(), env_.store());
  }
  HttpTestEnv& env() { return env_; }

 private:
  HttpTestEnv env_;
};

// ---- A status outside 2xx fails every operation, logged with the status and the answer ----

TEST(Order2HttpHostile, StatusOutside2xxFailsEveryOperation) {
  const int statuses[] = {200, 201, 302, 404, 500, 503};
  for (const HttpOp& op : operations()) {
    for (int status : statuses) {
      SCOPED_TRACE(std::string(op.name) + " " + std::to_string(status));
      HttpRig rig(op.parallel);
      const std::string body = op.body;
      const std::string got =
          rig.run(op, "{\"status\": " + std::to_string(status) + ", \"body\": " + body + "}");
      if (status / 100 == 2) {
        EXPECT_EQ(op.ok, got) << rig.env().logText();
        EXPECT_EQ(0, rig.env().logged("[ERROR]", "HTTP status")) << rig.env().logText();
        continue;
      }
      EXPECT_EQ(op.statusFailure, got) << rig.env().logText();
      const std::string line = "HTTP status " + std::to_string(status) + ": " + body.substr(0, 10);
      EXPECT_EQ(1, rig.env().logged("[ERROR]", line)) << rig.env().logText();
      EXPECT_EQ(0, rig.env().store()->getOrdersSize(true));
    }
  }
}

// ---- Answers reach the log as a bounded excerpt with their length ----

TEST(Order2HttpHostile, AnswersAreLoggedAsABoundedExcerpt) {
  // Far above both the excerpt and the log's bound below, and spread over several reads.
  const size_t big = 64u << 10;
  const std::string bytes = "\"body_bytes\": " + std::to_string(big);
  const std::string pad(big, 'x');
  const std::string rejected = R"({"errorCode": 1, "pad": ")" + pad + "\"}";
  const std::string placed = R"({"orderId": "o1", "symbol": "EUR_USD", "pad": ")" + pad + "\"}";
  struct Case {
    const char* what;
    const char* op;
    std::string value;  // the route's answer
    size_t length;      // the answer's length, which the log names
    int runs;
  } cases[] = {
      {"unreadable page", "load", "{" + bytes + "}", big, 1},
      {"unreadable page on every poll", "sequential poll", "{" + bytes + "}", big, 3},
      {"unreadable page in parallel", "parallel poll", "{" + bytes + "}", big, 3},
      {"error status", "getOffer", "{\"status\": 500, " + bytes + "}", big, 1},
      {"rejected answer", "load", "{\"body\": " + rejected + "}", rejected.size(), 1},
      {"accepted order", "openMarketOrder", "{\"body\": " + placed + "}", placed.size(), 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const HttpOp& op = operation(c.op);
    HttpRig rig(op.parallel);
    rig.run(op, c.value);
    for (int i = 1; i < c.runs; ++i) op.run(rig.env().http(), rig.env().store());
    const std::string log = rig.env().logText();
    EXPECT_LT(log.size(), 4096u * c.runs) << log.substr(0, 2000);
    // The same excerpt on every poll: logged once, then counted.
    EXPECT_EQ(1, rig.env().log().count("[" + std::to_string(c.length) + " bytes]"))
        << log.substr(0, 2000);
    if (c.runs > 1) {
      const std::string counted = "(last line repeated " + std::to_string(c.runs - 1) + " times)";
      EXPECT_EQ(1, rig.env().log().count(counted)) << log.substr(0, 2000);
    }
  }
}

// ---- A failed transfer's answer is never read ----

TEST(Order2HttpHostile, AFailedTransfersAnswerIsNeverRead) {
  for (const char* name : {"load", "sequential poll", "parallel poll", "getOffer", "price bars",
                           "openMarketOrder", "changeTradeSL", "closeTrade"}) {
    SCOPED_TRACE(name);
    const HttpOp& op = operation(name);
    HttpRig rig(op.parallel);
    // The good answer, cut off by the broker after it was sent whole.
    EXPECT_NE(op.ok, rig.run(op, std::string("{\"short_body\": true, \"body\": ") + op.body + "}"))
        << rig.env().logText();
    EXPECT_FALSE(offerStored(rig.env().store()));
    EXPECT_EQ(0, rig.env().store()->getOrdersSize(true));
  }
}

// ---- Prices: a finite number above 0, else the offer is refused ----

TEST(Order2HttpHostile, OnlyFinitePricesAbove0AreStored) {
  for (const QuoteCase& q : quoteCases()) {
    for (const char* name : {"load", "sequential poll", "parallel poll", "getOffer"}) {
      SCOPED_TRACE(std::string(q.what) + " " + name);
      const HttpOp& op = operation(name);
      HttpRig rig(op.parallel);
      const std::string body = R"({"prices": [{"symbol": "EUR_USD", "bid": )" + quoteJson(q.bid) +
                               ", \"ask\": " + quoteJson(q.ask) + R"(, "time": 1700000000}]})";
      const std::string got = rig.run(op, "{\"body\": " + body + "}");
      EXPECT_EQ(q.priced, got == op.ok) << got << "\n" << rig.env().logText();
    }
  }
}

// ---- Numbers JSON cannot hold: the answer fails, nothing leaves the operation ----

TEST(Order2HttpHostile, NumbersOutOfRangeFailTheAnswerWithoutThrowing) {
  struct Case {
    const char* op;
    const char* body;
    const char* logLine;
  } cases[] = {
      {"load", R"({"prices": [{"symbol": "EUR_USD", "bid": 1e400, "ask": 1.1002}]})",
       "picojson parse error: "},
      {"sequential poll", R"({"prices": [{"symbol": "EUR_USD", "bid": 1.1, "ask": -1e400}]})",
       "picojson parse error: "},
      {"parallel poll", R"({"prices": [{"symbol": "EUR_USD", "bid": 1.1, "ask": 1e400}]})",
       "picojson parse error: "},
      {"getOffer", R"({"prices": [{"symbol": "EUR_USD", "bid": 1e400, "ask": 1.1002}]})",
       "picojson parse error: "},
      {"getAccountInfo", R"({"id": "acc1", "balance": 1e400})", "picojson parse error: "},
      {"price bars", R"({"candles": [{"time": 1704153600, "bo": 1e400}]})",
       "picojson parse error: "},
      {"openMarketOrder", R"({"orderId": "o1", "units": 1e400})", "picojson parse error: "},
      {"changeTradeSL", R"({"id": "t1", "price": 1e400})", "picojson parse error: "},
      {"closeTrade", R"({"id": "t1", "pl": 1e400})", "picojson parse error: "},
      // Finite, but no integer holds it: the error member is still named, and the answer
      // refused.
      {"load", R"({"errorCode": 1e300})", "[COrder2Http::onJsonError] code: "},
      {"closeTrade", R"({"errorCode": -1e300})", "[COrder2Http::onJsonError] code: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.op) + " " + c.body);
    const HttpOp& op = operation(c.op);
    HttpRig rig(op.parallel);
    std::string got;
    // As text: the broker's own JSON reader would turn 1e400 into a number it cannot write.
    EXPECT_NO_THROW(got = rig.run(op, "{\"body\": " + jsonText(c.body) + "}"));
    EXPECT_NE(op.ok, got);
    EXPECT_EQ(1, rig.env().logged("[ERROR]", c.logLine)) << rig.env().logText();
    EXPECT_FALSE(offerStored(rig.env().store()));
  }
}

// ---- A server clock more than a day from ours is not taken ----

// The Date header text of the time.
std::string httpDate(time_t t) {
  struct tm parts;
  gmtime_r(&t, &parts);
  char buf[64];
  strftime(buf, sizeof(buf), "%a, %d %b %Y %H:%M:%S GMT", &parts);
  return buf;
}

TEST(Order2HttpHostile, ServerTimeMoreThanADayFromTheLocalClockIsNotTaken) {
  const time_t now = time(nullptr);
  struct Case {
    const char* what;
    time_t date;
    bool taken;
  } cases[] = {
      {"now", now, true},
      {"23 hours ahead", now + 23 * 3600, true},
      {"23 hours behind", now - 23 * 3600, true},
      {"25 hours ahead", now + 25 * 3600, false},
      {"25 hours behind", now - 25 * 3600, false},
      {"the year 2100", 4102444800, false},
  };
  for (const Case& c : cases) {
    for (const char* name : {"load", "sequential poll"}) {
      SCOPED_TRACE(std::string(c.what) + " " + name);
      const HttpOp& op = operation(name);
      HttpRig rig(op.parallel);
      const std::string value =
          std::string("{\"date\": \"") + httpDate(c.date) + "\", \"body\": " + kPricesBody + "}";
      EXPECT_EQ(op.ok, rig.run(op, value));
      // Twice: the warning comes once.
      op.run(rig.env().http(), rig.env().store());
      if (c.taken) {
        EXPECT_NEAR(static_cast<double>(c.date), static_cast<double>(rig.env().http()->getStdTime()), 2);
      } else {
        EXPECT_EQ(0, rig.env().http()->getStdTime());
      }
      EXPECT_EQ(c.taken ? 0 : 1,
                rig.env().logged("[WARN]", "more than a day from the local clock"))
          << rig.env().logText();
    }
  }
}

}  // namespace
