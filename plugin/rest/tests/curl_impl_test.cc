// The request channel on the wire, its response map and its refresh check.
#include "rest/curl_impl.h"

#include <gtest/gtest.h>

#include <map>

#include "rest/json_value.h"
#include "../../../tests/peers/fake_broker.h"

namespace {

// Each method is sent one request with a $v parameter. GET puts it percent-encoded in the query,
// POST's JSON body takes it raw, PUT's form body encodes it, and DELETE carries neither.
TEST(RestCurlImpl, WireForms) {
  FakeBroker broker(R"({"GET /p": {"body": "g"}, "POST /p": {"body": "p"},
    "DELETE /p": {"body": "d"}, "PUT /p": {"body": "u"}})");
  struct Case {
    const char* method;
    const char* request;
    const char* target;
    const char* body;
    const char* answer;
  } cases[] = {
      {"GET", "", "/p", "", "g"},
      {"GET", "a=$v&b=2", "/p?a=x%2Fy%20z&b=2", "", "g"},
      {"POST", "{\"a\":\"$v\"}", "/p", "{\"a\":\"x/y z\"}", "p"},
      {"DELETE", "", "/p", "", "d"},
      {"PUT", "a=$v", "/p", "a=x%2Fy%20z", "u"},
  };
  for (const Case& c : cases) {
    broker.reset();
    // A fresh channel for each case keeps one method's settings out of the next.
    CCurlImpl ch(broker.url().c_str(), true);
    ch.addHeader("Authorization: Bearer s3cret");
    std::map<std::string, std::string> none;
    ch.setPath("/p", none);
    ASSERT_EQ(0, ch.init(c.method, c.request, false, nullptr));
    std::vector<ReqParam> params = {{"$v", "x/y z"}};
    ASSERT_EQ(CURLE_OK, ch.setEasyPerform(&params));
    ASSERT_EQ(CURLE_OK, ch.doEasyPerform()) << c.method;
    std::vector<FakeRequest> sent = broker.requests();
    ASSERT_EQ(1u, sent.size());
    EXPECT_EQ(c.method, sent[0].method);
    EXPECT_EQ(c.target, sent[0].target);
    EXPECT_EQ(c.body, sent[0].body);
    bool agent = false, auth = false, length = false;
    for (const std::string& h : sent[0].headers) {
      agent = agent || h == "User-Agent: RestApi-Plugin/1.0";
      auth = auth || h == "Authorization: Bearer s3cret";
      length = length || h.compare(0, 15, "Content-Length:") == 0;
    }
    EXPECT_TRUE(agent);
    EXPECT_TRUE(auth);
    // A Content-Length header is sent exactly when there is a body.
    EXPECT_EQ(*c.body != '\0', length) << c.method;
    EXPECT_STREQ(c.answer, ch.getResContents());
    // The debug text names header lines only.
    EXPECT_EQ(std::string::npos, ch.toString().find("s3cret"));
    EXPECT_NE(std::string::npos, ch.toString().find("Authorization"));
  }
}

// A placeholder value is percent-encoded, "/" as %2F, "?" as %3F and the double quote as %22, so
// it stays inside one path segment.
TEST(RestCurlImpl, PathPlaceholdersAreEncoded) {
  FakeBroker broker(R"({"GET /t/a%2Fb%3Fc%22/x": {"body": "{}"}})");
  CCurlImpl ch(broker.url().c_str(), true);
  std::map<std::string, std::string> places = {{"$trade_id", "a/b?c\""}};
  ch.setPath("/t/$trade_id/x", places);
  ASSERT_EQ(0, ch.init("GET", "", false, nullptr));
  ch.setEasyPerform(nullptr);
  ASSERT_EQ(CURLE_OK, ch.doEasyPerform());
  EXPECT_EQ(200, ch.getResponseCode());
  EXPECT_EQ("/t/a%2Fb%3Fc%22/x", broker.requests().at(0).target);
}

// The timeouts in force at init belong to the channel. Long timeouts set right after init still
// leave a 3 s answer timing out, and they are back in place for later tests.
TEST(RestCurlImpl, StalledAnswerTimesOut) {
  FakeBroker broker(R"({"GET /slow": {"delay_ms": 3000, "body": "late"}})");
  CCurlImpl::setTimeouts(1000, 300);
  CCurlImpl ch(broker.url().c_str(), true);
  std::map<std::string, std::string> none;
  ch.setPath("/slow", none);
  ASSERT_EQ(0, ch.init("GET", "", false, nullptr));
  CCurlImpl::setTimeouts(10000, 60000);
  ch.setEasyPerform(nullptr);
  EXPECT_EQ(CURLE_OPERATION_TIMEDOUT, ch.doEasyPerform());
}

// The member is the text before the colon, and the first mapping of a repeated field wins. A field
// with no dash maps to an empty key, the key runs from the first dash so close-time survives, and
// no colon means no member.
TEST(RestCurlImpl, ResponseMap) {
  struct Case {
    const char* text;
    const char* member;
    const char* field;
    const char* key;
  } cases[] = {
      {"prices:Symbol-symbol,Bid-bid", "prices", "Bid", "bid"},
      {"Symbol-symbol,Bid-bid", "", "Bid", "bid"},
      {"prices:Bid-bid,Bid-closeoutBid", "prices", "Bid", "bid"},
      {"prices:Bid,Ask-ask", "prices", "Bid", ""},
      {"x:Time-close-time", "x", "Time", "close-time"},
      {"", "", "Bid", ""},
  };
  for (const Case& c : cases) {
    CCurlImpl ch("http://127.0.0.1:1", true);
    ch.parseResFileds(c.text);
    EXPECT_EQ(c.member, ch.getResField("JsonResTargetName")) << c.text;
    EXPECT_EQ(c.key, ch.getResField(c.field)) << c.text;
  }
}

// Microseconds, read by the channel through setClock.
int64_t g_nowUs = 0;
int64_t fakeClock() { return g_nowUs; }

// The interval is in milliseconds: exactly 1000 ms is not yet due but 1001 ms is. A due check
// starts the next interval, and with no interval set a channel is never due.
TEST(RestCurlImpl, RefreshIsDueAfterMoreThanTheInterval) {
  CCurlImpl::setClock(fakeClock);
  g_nowUs = 5000000;
  CCurlImpl ch("http://127.0.0.1:1", true);
  ASSERT_EQ(0, ch.init("GET", "", false, nullptr));
  EXPECT_FALSE(ch.chkRefresh());  // no interval yet
  ch.setRefreshInterval(1000);
  g_nowUs += 1000 * 1000;
  EXPECT_FALSE(ch.chkRefresh());
  g_nowUs += 1000;
  EXPECT_TRUE(ch.chkRefresh());
  EXPECT_FALSE(ch.chkRefresh());  // restarted
  // The real clock is restored for later tests.
  CCurlImpl::setClock(nullptr);
}

}  // namespace
