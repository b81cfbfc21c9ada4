// TLS verification settings against the fake broker's TLS port with a self-signed certificate.
#include <cstdlib>

#include "host_fixture.h"

namespace {

class RestTlsTest : public RestHostTest {
 protected:
  void SetUp() override {
    std::string dir = ::testing::TempDir() + "rest_tls_" + std::to_string(getpid());
    cert = dir + ".crt";
    key = dir + ".key";
    std::string make = "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 -keyout " +
                       key + " -out " + cert + " >/dev/null 2>&1";
    ASSERT_EQ(0, system(make.c_str()));
    RestHostTest::SetUp();
    broker.reset(new FakeBroker("{}", cert, key));
    broker->setRoutes(R"({"GET /v1/accounts/001-7": {"body": {"account": {"id": "001-7"}}}})");
  }
  // The base TearDown runs first, and only then are the key and certificate files deleted.
  void TearDown() override {
    RestHostTest::TearDown();
    remove(cert.c_str());
    remove(key.c_str());
  }
  std::string cert, key;
};

// Only a lowercase "false" turns checking off. With no line or any other spelling, the self-signed
// certificate is refused and getAccount gives -1. The warning is logged only when checking is off.
TEST_F(RestTlsTest, OnlyFalseTurnsVerificationOff) {
  struct Case {
    const char* line;  // the SslVerify line, empty for none
    int result;
  } cases[] = {{"", -1}, {"SslVerify=true\n", -1}, {"SslVerify=True\n", -1},
               {"SslVerify=yes\n", -1}, {"SslVerify=false\n", 1}};
  std::string https = "Host=https://127.0.0.1:" + std::to_string(broker->tlsPort()) + "\n";
  for (const Case& c : cases) {
    rec.messages.clear();
    // Each case swaps the fixture's plain http Host line for the TLS port plus the case's
    // SslVerify line.
    std::string plain = "Host=http://127.0.0.1:" + std::to_string(broker->port()) + "\n";
    ASSERT_EQ(0, app->init(writeIni({{plain, https + c.line}}).c_str()));
    TblAccount* account = nullptr;
    EXPECT_EQ(c.result, app->getAccount("", &account)) << c.line;
    delete account;
    bool warned = rec.said(MSG_LEVEL_WARN, "TLS verification is off for https://127.0.0.1:");
    EXPECT_EQ(c.result == 1, warned) << c.line;
    app->close();
  }
}

}  // namespace
