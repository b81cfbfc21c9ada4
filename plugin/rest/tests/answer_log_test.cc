// Broker answers in the log: however large or unreadable, a message shows a bounded excerpt of
// the answer and its total length.
#include "host_fixture.h"

namespace {

struct LogCase {
  const char* name;
  std::string answer;  // the price route's answer, as a fake broker route value
  std::string length;  // the answer's total length, which the log must give
};

TEST_F(RestHostTest, AnswersAreLoggedAsBoundedExcerpts) {
  // Far above the bound of a message below, and spread over several reads.
  const std::string big(64 << 10, 'x');
  const LogCase cases[] = {
      {"unreadable", "{\"body_bytes\": " + std::to_string(big.size()) + "}", std::to_string(big.size())},
      {"broker error", R"({"body": {"errorMessage": ")" + big + R"("}})",
       std::to_string(big.size() + 20)},
      {"status 500", R"({"status": 500, "body": ")" + big + R"("})", std::to_string(big.size())},
      {"not an object", R"({"body": [")" + big + R"("]})", std::to_string(big.size() + 4)},
  };
  const char* symbols[] = {"EUR/USD", nullptr};
  for (const LogCase& c : cases) {
    SCOPED_TRACE(c.name);
    start(pollEdits(false));
    broker->setRoutes(R"({"GET /v1/accounts/001-7/prices": {"body":
      {"prices": [{"symbol": "EUR_USD", "bid": 1.1, "ask": 1.2}]}}})");
    ASSERT_NO_FATAL_FAILURE(primePrices());
    TblPrice** prices = nullptr;
    broker->setRoutes(R"({"GET /v1/accounts/001-7/prices": )" + c.answer + "}");
    rec.messages.clear();
    EXPECT_GE(0, app->getPrice(symbols, &prices));
    // The poller meets the same answer.
    ASSERT_EQ(0, app->login());
    EXPECT_TRUE(waitFor([&] { return broker->requestsTo("GET", "/v1/accounts/001-7/prices").size() >= 4; }));
    app->close();
    std::lock_guard<std::mutex> hold(rec.lock);
    bool lengthShown = false;
    for (const auto& m : rec.messages) {
      EXPECT_LT(m.second.size(), 2048u) << m.second.substr(0, 200);
      lengthShown = lengthShown || m.second.find(c.length + " bytes") != std::string::npos;
    }
    EXPECT_TRUE(lengthShown);
  }
}

}  // namespace
