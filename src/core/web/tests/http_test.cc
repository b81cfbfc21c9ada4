// The HTTP client against the test site server: answers of every shape, each ending without a
// socket and without a leaked descriptor.
#include "core/web/http.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>

#include "common/tests/test_support.h"
#include "core/web/tests/peer_process.h"
#include "core/web/url.h"

namespace {

// Fixture whose site server is shared by every test in the suite. It is started once, before the
// first test, and deleted after the last. site_ is heap-allocated and static so that it outlives
// each per-test fixture instance.
class HttpTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    site_ = new PeerProcess();
    // The stream message shows only when start() returns false, which happens when the peer
    // printed no positive port within its 20 s wait.
    ASSERT_TRUE(site_->start("site_server.py", {})) << "the site server did not start";
  }
  static void TearDownTestSuite() {
    // Deleting the peer runs its destructor, which sends SIGTERM and waits for the child, so no
    // server process outlives the suite.
    delete site_;
    site_ = nullptr;
  }

  static std::string url(const std::string& path) {
    return "http://127.0.0.1:" + std::to_string(site_->port()) + path;
  }
  static std::string fileText(const std::string& name) {
    // Binary mode keeps CR LF bytes intact, so the text compares byte for byte with a fetched
    // body. A missing file yields an empty string.
    std::ifstream in(std::string(QUILLMAR_SOURCE_DIR) + "/src/core/web/tests/data/" + name,
                     std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  // A port nothing listens on.
  static int closedPort() {
    // Binding to port 0 on loopback lets the kernel pick a free port, and getsockname reads which
    // one it picked. The socket is closed without listen(), so a connect to that port finds no
    // listener.
    int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr = {};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
    socklen_t length = sizeof(addr);
    getsockname(s, reinterpret_cast<sockaddr*>(&addr), &length);
    close(s);
    return ntohs(addr.sin_port);
  }

  // Owned by the suite: null before SetUpTestSuite and again after TearDownTestSuite.
  static PeerProcess* site_;
};

PeerProcess* HttpTest::site_ = nullptr;

// Each case fetches one server path with its own per-wait timeout and whole-fetch deadline. It
// then checks the return value, the elapsed time, that the socket is closed and that no descriptor
// leaked. Finally it checks either the body and status line or the error text.
TEST_F(HttpTest, AnswerTable) {
  const std::string article = fileText("site/news/1.html");
  // Chunks of 5 and 6 bytes (sizes in hex) and then the zero chunk. The case expects the fetch to
  // return this encoded length while the decoded body is "hello world", 11 bytes.
  const std::string lateTe = "5\r\nhello\r\n6\r\n world\r\n0\r\n\r\n";
  struct Case {
    std::string path;
    int timeout;      // seconds per wait
    long deadlineMs;  // whole fetch
    int result;
    int bodyLength;
    std::string body;     // expected body when not empty
    std::string message;  // expected in the error text when not empty
    long maxMs;           // the fetch must return within this
  };
  const std::string port = std::to_string(site_->port());
  // Limits sit at the edge. "/gen/big/5242880" is exactly 5242880 bytes and succeeds, while
  // "/raw/too-big" announces 5242881 and fails. "/gen/trickle" waits 1 s per read but has a 3000
  // ms deadline, so the deadline ends it.
  const Case cases[] = {
      {"/news/1.html", 30, 120000, static_cast<int>(article.size()),
       static_cast<int>(article.size()), article, "", 10000},
      // The zero chunk ends the body although the server keeps the connection open.
      {"/raw/chunked.stall", 30, 120000, 22, 7, "Wikipe!", "", 2000},
      {"/raw/chunked-upper", 30, 120000, 22, 7, "Wikipe!", "", 10000},
      // Transfer-Encoding after header byte 1024 is still read.
      {"/gen/late-te", 30, 120000, static_cast<int>(lateTe.size()), 11, "hello world", "", 10000},
      {"/gen/bigheader", 30, 120000, -1, 0, "", "no end of the header within 16384 bytes", 10000},
      {"/raw/302-relative", 30, 120000, CHttp::kRedirect, 0, "", "", 10000},
      {"/raw/302-absolute", 30, 120000, CHttp::kRedirect, 0, "", "", 10000},
      {"/raw/302-long", 30, 120000, CHttp::kBadLocation, 0, "",
       "[CHttp::fetch] location error: /" + std::string(256, 'l') + ".", 10000},
      {"/missing.html", 30, 120000, -1, 0, "", "[CHttp::fetch] StatusCode = 404.", 10000},
      {"/raw/303", 30, 120000, -1, 0, "", "[CHttp::fetch] StatusCode = 303.", 10000},
      {"/raw/too-big", 30, 120000, -1, 0, "",
       "[CHttp::fetch] the page discarded due to its size(5242881) is larger than 5242880.", 10000},
      {"/gen/big/5242880", 30, 120000, 5242880, 5242880, "", "", 60000},
      {"/gen/endless", 30, 120000, -1, 0, "", "[CHttp::fetch] the page discarded due to its size(",
       60000},
      {"/gen/half", 30, 120000, -1, 0, "", "closed before the announced length", 10000},
      {"/gen/close", 30, 120000, -1, 0, "",
       "[CHttp::fetch] strlen(headerBuf) = 0. Url: " + url("/gen/close") + ".", 10000},
      {"/raw/header-stall.stall", 1, 120000, -1, 0, "", "[CHttp::read_header] selectRet == 0",
       10000},
      {"/raw/body-stall.stall", 1, 120000, -1, 0, "", "time-out while reading the body", 10000},
      // Each byte comes within the wait, but the whole fetch has 3 seconds.
      {"/gen/trickle", 1, 3000, -1, 0, "", "no complete answer within 3000 ms", 30000},
  };
  for (const Case& c : cases) {
    // Tags every failure with its path, since one test covers all cases.
    SCOPED_TRACE(c.path);
    // Counted before the client exists, so any descriptor the fetch leaves open shows up as a
    // difference below.
    const int descriptors = openDescriptors();
    // -1 passes no existing socket. ConnectionFailures passes a socketpair end here instead.
    CHttp http(-1);
    http.setTimeout(c.timeout);
    http.setDeadline(c.deadlineMs);
    const auto start = std::chrono::steady_clock::now();
    // An empty second argument makes a GET; RequestCarriesPortAndClose shows that a non-empty one
    // makes a POST.
    EXPECT_EQ(c.result, http.fetch(url(c.path), ""));
    // This proves how a fetch ends. "/raw/chunked.stall" must return within 2000 ms although the
    // server keeps the connection open, so the zero chunk, not the 30 s wait, ends the read.
    EXPECT_LE(msSince(start), c.maxMs);
    // Checked for every case, success or failure: the client never leaves its socket set.
    EXPECT_EQ(-1, http.getSocket());
    EXPECT_EQ(descriptors, openDescriptors());
    if (c.result >= 0) {
      EXPECT_EQ(c.bodyLength, http.getBodyLen());
      ASSERT_NE(nullptr, http.getBody());
      if (!c.body.empty()) {
        EXPECT_EQ(c.body, std::string(http.getBody(), http.getBodyLen()));
      }
      // strstr matches "HTTP/1.1 200" anywhere in the stored header text.
      EXPECT_NE(nullptr, strstr(http.getHeader(), "HTTP/1.1 200"));
    } else {
      // On every failing case the body pointer is null.
      EXPECT_EQ(nullptr, http.getBody());
    }
    if (!c.message.empty()) {
      // Substring match, so a message may be a prefix. The endless case checks only up to "size("
      // because the reported size is not fixed.
      EXPECT_NE(std::string::npos, http.getErrorText().find(c.message)) << http.getErrorText();
    }
  }
}

// A relative Location is resolved against the request URL into the same absolute URL that the
// absolute redirect gives. A too-long one is refused with kBadLocation, but its raw text is still
// kept.
TEST_F(HttpTest, RedirectTargets) {
  CHttp relative;
  EXPECT_EQ(CHttp::kRedirect, relative.fetch(url("/raw/302-relative"), ""));
  EXPECT_EQ(url("/news/1.html"), relative.getLocation());
  CHttp absolute;
  EXPECT_EQ(CHttp::kRedirect, absolute.fetch(url("/raw/302-absolute"), ""));
  EXPECT_EQ(url("/news/1.html"), absolute.getLocation());
  CHttp tooLong;
  EXPECT_EQ(CHttp::kBadLocation, tooLong.fetch(url("/raw/302-long"), ""));
  // One slash plus 256 letters, 257 characters in all.
  EXPECT_EQ("/" + std::string(256, 'l'), tooLong.getLocation());
}

TEST_F(HttpTest, RequestCarriesPortAndClose) {
  CHttp get;
  // The echo path answers with the request the server received as its body, and the space in the
  // path must arrive as %20.
  ASSERT_GT(get.fetch(url("/gen/echo a"), ""), 0);
  const std::string request(get.getBody(), get.getBodyLen());
  EXPECT_EQ(0u, request.find("GET /gen/echo%20a HTTP/1.1\r\n")) << request;
  // The Host header carries the non-default port as well as the address.
  EXPECT_NE(std::string::npos, request.find("\r\nHost: 127.0.0.1:" + std::to_string(site_->port()) + "\r\n"));
  EXPECT_NE(std::string::npos, request.find("\r\nUser-Agent: orvel/1.0\r\n"));
  EXPECT_NE(std::string::npos, request.find("\r\nConnection: close\r\n\r\n"));

  CHttp post;
  // "a=1&b=2" is 7 bytes, hence the Content-Length: 7 expected below.
  ASSERT_GT(post.fetch(url("/gen/echo"), "a=1&b=2"), 0);
  const std::string posted(post.getBody(), post.getBodyLen());
  EXPECT_EQ(0u, posted.find("POST /gen/echo HTTP/1.1\r\n"));
  EXPECT_NE(std::string::npos, posted.find("Content-Type: application/x-www-form-urlencoded\r\n"));
  EXPECT_NE(std::string::npos, posted.find("Content-Length: 7\r\n"));
}

TEST_F(HttpTest, ConnectionFailures) {
  // Counted before the four scoped clients; each block ends its client's lifetime before the final
  // count.
  const int descriptors = openDescriptors();
  {
    CHttp refused;
    EXPECT_EQ(CHttp::kNoConnection,
              refused.fetch("http://127.0.0.1:" + std::to_string(closedPort()) + "/", ""));
    EXPECT_NE(std::string::npos, refused.getErrorText().find("failed in nonb_connect()"));
    EXPECT_EQ(-1, refused.getSocket());
  }
  {
    CHttp shortHost;
    // The host name is rejected with -1 and the error names the host.
    EXPECT_EQ(-1, shortHost.fetch("http://ab.cd/", ""));
    EXPECT_NE(std::string::npos, shortHost.getErrorText().find("[CHttp::fetch] error in host name:ab.cd."));
  }
  {
    CHttp badUrl;
    // The same client is reused for both failures; each call replaces the error text, so only the
    // newer message is checked.
    EXPECT_EQ(-1, badUrl.fetch("ftp://files.example.com/", ""));
    EXPECT_NE(std::string::npos,
              badUrl.getErrorText().find("[CHttp::fetch] error in CUrl:parseUrlEx(ftp://files.example.com/)."));
    EXPECT_EQ(-1, badUrl.fetch("", ""));
    EXPECT_NE(std::string::npos, badUrl.getErrorText().find("[CHttp::fetch] sUrl is NULL."));
  }
  {
    // The peer is gone before the request: no SIGPIPE, a second connection is tried (refused).
    int pair[2];
    // Closing pair[1] leaves pair[0] without a peer, so the client's first write fails. The test
    // never closes pair[0], so the count check at the end passes only if the client closes it.
    ASSERT_EQ(0, socketpair(AF_UNIX, SOCK_STREAM, 0, pair));
    close(pair[1]);
    CHttp gone(pair[0]);
    EXPECT_EQ(-1, gone.fetch("http://127.0.0.1:" + std::to_string(closedPort()) + "/", ""));
    EXPECT_NE(std::string::npos, gone.getErrorText().find("[CHttp::fetch] write error."));
    EXPECT_EQ(-1, gone.getSocket());
  }
  EXPECT_EQ(descriptors, openDescriptors());
}

TEST_F(HttpTest, CachedHostIsNotResolved) {
  // The name cannot resolve: only the cache can give its address.
  CHttp::cacheIp("cached-site.invalid", "127.0.0.1");
  CHttp http;
  EXPECT_GT(http.fetch("http://cached-site.invalid:" + std::to_string(site_->port()) + "/news/1.html", ""), 0);
  EXPECT_EQ("127.0.0.1", http.getIpByHost("cached-site.invalid"));
  // An unknown name is reported and not cached.
  EXPECT_EQ("", http.getIpByHost("no-such-host.invalid"));
  EXPECT_NE(std::string::npos, http.getErrorText().find("[CUrl::getIpByHost] error on gethostbyname(): "));
  // mapIpCache is the static cache itself; a failed lookup adds no entry.
  EXPECT_EQ(0u, CHttp::mapIpCache.count("no-such-host.invalid"));
}

}  // namespace
