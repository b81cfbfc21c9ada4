// Tests of the configured HTTP request against a local HTTP and HTTPS server started here.
#include "common/curl.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <map>
#include <string>
#include <thread>

#include "common/logger.h"
#include "common/tag.h"
#include "test_support.h"

namespace {

// Answers every request with its method, path, header lines and body, one per line;
// "/stall" answers after a minute and "/empty" with no body. Serves plain HTTP and, with the
// certificate and key given as arguments, TLS; prints the two ports on one line.
const char kServer[] = R"PY(
import http.server, ssl, sys, threading, time
class Echo(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    def answer(self):
        n = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(n) if n else b""
        if self.path.startswith("/stall"):
            time.sleep(60)
        lines = ["METHOD " + self.command, "PATH " + self.path]
        lines += ["HEADER %s: %s" % (k, v) for k, v in self.headers.items()]
        lines.append("BODY " + body.decode("latin-1"))
        out = b"" if self.path.startswith("/empty") else ("\n".join(lines) + "\n").encode()
        self.send_response(200)
        self.send_header("Content-Length", str(len(out)))
        self.send_header("X-Reply", "yes")
        self.end_headers()
        self.wfile.write(out)
    do_GET = do_POST = do_PUT = do_DELETE = answer
    def log_message(self, *args):
        pass
plain = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Echo)
tls = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Echo)
ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
ctx.load_cert_chain(sys.argv[1], sys.argv[2])
tls.socket = ctx.wrap_socket(tls.socket, server_side=True)
for srv in (plain, tls):
    srv.daemon_threads = True
print(plain.server_address[1], tls.server_address[1], flush=True)
threading.Thread(target=tls.serve_forever, daemon=True).start()
plain.serve_forever()
)PY";

// The server process; stopped by its pid.
struct Server {
  // The forked python3 child, or -1 when none runs, which makes stop() do nothing.
  pid_t pid = -1;
  // Both ports stay 0 until start() parses the line the server prints.
  int port = 0;
  int tlsPort = 0;

  // Forks a child whose stdout is the pipe and execs python3 with the script, certificate and key.
  // The parent then reads the first output line and takes the two ports from it.
  bool start(const std::string& script, const std::string& cert, const std::string& key) {
    int out[2];
    if (pipe(out) != 0) return false;
    pid = fork();
    if (pid == 0) {
      // The script's print goes to stdout, so stdout must become the pipe's write end for the
      // parent to read the ports.
      dup2(out[1], 1);
      close(out[0]);
      close(out[1]);
      execlp("python3", "python3", script.c_str(), cert.c_str(), key.c_str(),
             static_cast<char*>(nullptr));
      // If exec fails the child exits with no output, so the parent reads EOF, the line stays
      // empty and start() returns false.
      _exit(127);
    }
    // The parent closes its write end so that read sees EOF once the child's copy closes, instead
    // of blocking.
    close(out[1]);
    std::string line;
    struct pollfd pfd = {out[0], POLLIN, 0};
    char c;
    while (poll(&pfd, 1, 15000) > 0 && ::read(out[0], &c, 1) == 1 && c != '\n') line += c;
    close(out[0]);
    // Both numbers must parse and be positive. A partial line such as "8000" gives sscanf 1 and
    // fails.
    return sscanf(line.c_str(), "%d %d", &port, &tlsPort) == 2 && port > 0 && tlsPort > 0;
  }

  // Sends SIGTERM, then waits so the child is reaped. Resetting pid makes a second call do
  // nothing.
  void stop() {
    if (pid > 0) {
      kill(pid, SIGTERM);
      waitpid(pid, nullptr, 0);
      pid = -1;
    }
  }
};

// Builds a child tag holding the value, links it both ways with the parent and returns it so
// callers can add attributes.
CTag* addChild(CTag* parent, const std::string& name, const std::string& value) {
  CTag* child = new CTag(name);
  child->m_sValue = value;
  child->m_pParent = parent;
  parent->addChildTag(child);
  return child;
}

// A perform element: <name interval=..><method/><request><field name=..>..</field>..</request>.
CTag* makePerform(const std::string& method,
                  const std::vector<std::pair<std::string, std::string>>& fields,
                  const char* interval = nullptr) {
  // The element name is fixed whatever the method. The interval attribute is added only when one
  // is passed, and an empty response child is added last.
  CTag* perform = new CTag("get_offers");
  if (interval != nullptr) perform->addTagAttr("interval", interval);
  addChild(perform, "method", method);
  CTag* request = addChild(perform, "request", "");
  for (const auto& field : fields) {
    addChild(request, "field", field.second)->addTagAttr("name", field.first);
  }
  addChild(perform, "response", "");
  return perform;
}

class CurlTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_.reset(new ScratchDir("curl"));
    std::string script = dir_->file("echo.py");
    std::ofstream(script) << kServer;
    std::string cert = dir_->file("cert.pem");
    std::string key = dir_->file("key.pem");
    // -nodes leaves the key unencrypted, so the server loads it without a passphrase.
    std::string make = "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1"
                       " -keyout " + key + " -out " + cert + " >/dev/null 2>&1";
    ASSERT_EQ(system(make.c_str()), 0) << "openssl could not make a certificate";
    ASSERT_TRUE(server_.start(script, cert, key)) << "python3 echo server did not start";
  }

  // The server is stopped before the scratch directory holding its script and certificate is
  // removed.
  static void TearDownTestSuite() {
    server_.stop();
    dir_.reset();
  }

  static std::string httpHost() { return "http://127.0.0.1:" + std::to_string(server_.port); }
  static std::string httpsHost() { return "https://127.0.0.1:" + std::to_string(server_.tlsPort); }

  // Static so that every test in the suite reuses one directory and one server. They are defined
  // just below.
  static std::unique_ptr<ScratchDir> dir_;
  static Server server_;
};

std::unique_ptr<ScratchDir> CurlTest::dir_;
Server CurlTest::server_;

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

struct Heard {
  void* self = nullptr;
  void* arg = nullptr;
};

// Has the listener shape that init accepts. It stores both of its arguments into the Heard that
// arg points at, so a test can see what onResListener passed.
void listen(void* self, void* arg) {
  static_cast<Heard*>(arg)->self = self;
  static_cast<Heard*>(arg)->arg = arg;
}

TEST_F(CurlTest, GetSendsEncodedPathQueryAndHeaders) {
  CTag header("header");
  // Each header line is sent as its prefix followed by its value, as the echoed "X-Token:
  // s3cret-token" shows.
  addChild(&header, "line", "s3cret-token")->addTagAttr("prefix", "X-Token: ");
  addChild(&header, "line", "text/plain")->addTagAttr("prefix", "Accept: ");
  std::unique_ptr<CTag> perform(
      makePerform("GET", {{"a", "1"}, {"b", ""}, {"c", "x y&z=1"}, {"d/e", "2"}}));

  CCurl curl(httpHost().c_str(), true);
  curl.addHeader(&header);
  // Every occurrence of $account_id is replaced by the encoded value, so "12 3/4?x" becomes
  // "12%203%2F4%3Fx" in both places.
  curl.setPath("/v1/$account_id/offers/$account_id", {{"$account_id", "12 3/4?x"}});
  // A true first argument makes the response header captured: MethodsAndBodies passes false and
  // gets an empty header.
  ASSERT_EQ(curl.init(true, listen), 0);
  // Before any transfer the contents are an empty string with size 0.
  EXPECT_EQ(std::string(curl.getResContents()), "");
  EXPECT_EQ(curl.getResSize(), 0u);
  curl.setEasyPerform(perform.get());
  EXPECT_EQ(curl.getMethod(), "GET");
  EXPECT_EQ(curl.getFields(), "a=1&c=x%20y%26z%3D1&d%2Fe=2");
  EXPECT_EQ(curl.getReqTag(), perform->getTagByName("request"));
  EXPECT_EQ(curl.getResTag(), perform->getTagByName("response"));
  ASSERT_EQ(curl.doEasyPerform(), 0);

  std::string body = curl.getResContents();
  EXPECT_EQ(curl.getResSize(), body.size());
  EXPECT_TRUE(contains(body, "METHOD GET\n")) << body;
  EXPECT_TRUE(contains(body, "PATH /v1/12%203%2F4%3Fx/offers/12%203%2F4%3Fx"
                             "?a=1&c=x%20y%26z%3D1&d%2Fe=2\n")) << body;
  EXPECT_TRUE(contains(body, "HEADER X-Token: s3cret-token\n")) << body;
  EXPECT_TRUE(contains(body, "HEADER Accept: text/plain\n")) << body;
  // The User-Agent is sent although no header line gives it.
  EXPECT_TRUE(contains(body, "HEADER User-Agent: Quillmar/1.0\n")) << body;
  EXPECT_TRUE(contains(curl.getResHeader(), "X-Reply: yes")) << curl.getResHeader();

  Heard heard;
  // Calls the listener given to init with the CCurl as its first argument and this pointer as its
  // second.
  curl.onResListener(&heard);
  EXPECT_EQ(heard.self, &curl);
  EXPECT_EQ(heard.arg, &heard);

  // The dump names the headers but never shows their values.
  std::string dump = curl.toString();
  EXPECT_TRUE(contains(dump, "\n>>>> [Curl] <<<<\nMethod: GET\nUrl: " + curl.getUrl() +
                                 "\nFields: " + curl.getFields() + "\nChunk: "))
      << dump;
  EXPECT_TRUE(contains(dump, "X-Token")) << dump;
  EXPECT_TRUE(contains(dump, "Accept")) << dump;
  EXPECT_FALSE(contains(dump, "s3cret")) << dump;
  EXPECT_FALSE(contains(dump, "text/plain")) << dump;

  // clear() empties both the contents and the captured header.
  curl.clear();
  EXPECT_EQ(std::string(curl.getResContents()), "");
  EXPECT_EQ(std::string(curl.getResHeader()), "");
}

// POST and DELETE carry the fields as the body, and the path stays "/r". GET puts them in the
// query. Empty-valued fields are dropped, so {"a", ""} yields an empty body.
TEST_F(CurlTest, MethodsAndBodies) {
  struct Case {
    std::string method;
    std::vector<std::pair<std::string, std::string>> fields;
    std::string path;  // the PATH line expected
    std::string body;  // the BODY line expected
  } cases[] = {
      {"GET", {{"a", ""}}, "/r", ""},
      {"POST", {{"a", "1"}, {"b", "x y"}}, "/r", "a=1&b=x%20y"},
      {"POST", {}, "/r", ""},
      {"POST", {{"a", ""}}, "/r", ""},
      {"DELETE", {{"id", "7"}}, "/r", "id=7"},
      {"PUT", {}, "/r", ""},
  };
  // One handle serves every case in turn, as reset() and repeated set-up would.
  CCurl curl(httpHost().c_str(), true);
  curl.setPath("/r", {});
  ASSERT_EQ(curl.init(false, nullptr), 0);
  for (const Case& c : cases) {
    std::unique_ptr<CTag> perform(makePerform(c.method, c.fields));
    curl.setEasyPerform(perform.get());
    ASSERT_EQ(curl.doEasyPerform(), 0) << c.method;
    std::string body = curl.getResContents();
    EXPECT_TRUE(contains(body, "METHOD " + c.method + "\n")) << body;
    EXPECT_TRUE(contains(body, "PATH " + c.path + "\n")) << body;
    EXPECT_TRUE(contains(body, "BODY " + c.body + "\n")) << body;
    if (c.method == "POST") {
      EXPECT_TRUE(contains(body, "Content-Length:")) << body;
    }
    // Init was called with false, so no header is captured after any request.
    EXPECT_EQ(std::string(curl.getResHeader()), "") << "no header capture";
  }
  curl.onResListener(nullptr);  // no listener: nothing happens

  std::unique_ptr<CTag> get(makePerform("GET", {{"q", "1"}}));
  curl.setEasyPerform(get.get());
  // reset() keeps the perform that was set before it: the GET still goes to "/r?q=1".
  ASSERT_EQ(curl.reset(), 0);
  ASSERT_EQ(curl.doEasyPerform(), 0);
  EXPECT_TRUE(contains(curl.getResContents(), "PATH /r?q=1\n")) << curl.getResContents();
}

// "/empty" answers with Content-Length 0. The contents must still be an empty string, and the
// header is still captured.
TEST_F(CurlTest, EmptyAnswerGivesEmptyText) {
  std::unique_ptr<CTag> perform(makePerform("GET", {}));
  CCurl curl(httpHost().c_str(), true);
  curl.setPath("/empty", {});
  ASSERT_EQ(curl.init(true, nullptr), 0);
  curl.setEasyPerform(perform.get());
  ASSERT_EQ(curl.doEasyPerform(), 0);
  EXPECT_EQ(std::string(curl.getResContents()), "");
  EXPECT_EQ(curl.getResSize(), 0u);
  EXPECT_TRUE(contains(curl.getResHeader(), "200")) << curl.getResHeader();
}

// The server sleeps 60 s before answering, so only the time-out can end the transfer, which then
// returns CURLE_OPERATION_TIMEDOUT.
TEST_F(CurlTest, StalledServerTimesOut) {
  std::unique_ptr<CTag> perform(makePerform("GET", {}));
  CCurl curl(httpHost().c_str(), true);
  curl.setPath("/stall", {});
  curl.setTimeouts(5000, 300);
  ASSERT_EQ(curl.init(false, nullptr), 0);
  curl.setEasyPerform(perform.get());
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(curl.doEasyPerform(), CURLE_OPERATION_TIMEDOUT);
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                std::chrono::steady_clock::now() - start).count();
  // Ten times the time-out: the stalled answer comes far later.
  EXPECT_LT(ms, 3000);
}

// Runs the request's init and gives what it logged.
std::string initLog(CCurl& curl) {
  // The logger and its directory are locals, so they are destroyed when this function returns.
  ScratchDir logDir("curl-log");
  CLogger logger("debug");
  EXPECT_EQ(logger.initLogger(logDir.dir().c_str(), "curl", "daily", false), 0);
  // The logger is static to CCurl. It is cleared right after init so that no later code writes to
  // the logger once it is destroyed here.
  CCurl::setLogger(&logger);
  EXPECT_EQ(curl.init(false, nullptr), 0);
  CCurl::setLogger(nullptr);
  std::string log;
  // Every file in the directory is read because the log's file name is not fixed here.
  for (const auto& entry : std::filesystem::directory_iterator(logDir.dir())) {
    std::stringstream ss;
    ss << std::ifstream(entry.path()).rdbuf();
    log += ss.str();
  }
  return log;
}

// With verification on, the self-signed certificate fails with CURLE_PEER_FAILED_VERIFICATION and
// no contents. With it off, the transfer succeeds and init logs a WARN naming the host.
TEST_F(CurlTest, HttpsVerifiesUnlessSwitchedOff) {
  std::unique_ptr<CTag> perform(makePerform("GET", {{"a", "1"}}));
  struct Case {
    bool verify;
    int rc;
  } cases[] = {{true, CURLE_PEER_FAILED_VERIFICATION}, {false, CURLE_OK}};
  for (const Case& c : cases) {
    CCurl curl(httpsHost().c_str(), c.verify);
    curl.setPath("/secure", {});
    const std::string log = initLog(curl);
    EXPECT_EQ(contains(log, "[WARN]"), !c.verify) << log;
    EXPECT_EQ(contains(log, "[CCurl::init] TLS verification is off for " + httpsHost() + "."),
              !c.verify)
        << log;
    curl.setEasyPerform(perform.get());
    EXPECT_EQ(curl.doEasyPerform(), c.rc) << c.verify;
    if (c.rc == CURLE_OK) {
      EXPECT_TRUE(contains(curl.getResContents(), "PATH /secure?a=1\n"));
    } else {
      EXPECT_EQ(std::string(curl.getResContents()), "");
    }
  }
}

// The warning names the host without the user and password a URL may carry.
TEST_F(CurlTest, TlsWarningLeavesOutUserInformation) {
  // User information up to the host is removed, including a doubled @. An @ in the path or query
  // is kept.
  struct Case {
    const char* host;
    const char* shown;
  } cases[] = {
      {"https://u:p@127.0.0.1:1", "https://127.0.0.1:1"},
      {"https://user@127.0.0.1:1/api?to=a@b", "https://127.0.0.1:1/api?to=a@b"},
      {"https://127.0.0.1:1/a@b", "https://127.0.0.1:1/a@b"},
      {"https://u:p@@127.0.0.1:1", "https://127.0.0.1:1"},
  };
  for (const Case& c : cases) {
    // Only init runs here, so port 1 is never contacted.
    CCurl curl(c.host, false);
    const std::string log = initLog(curl);
    EXPECT_TRUE(contains(log, std::string("TLS verification is off for ") + c.shown + ".")) << log;
    EXPECT_FALSE(contains(log, "u:p")) << log;
    EXPECT_FALSE(contains(log, "user@")) << log;
  }
}

// With no interval or an interval of 0 the perform is due on every check. With 300 it is due only
// once 300 ms have passed since init.
TEST_F(CurlTest, IntervalDecidesWhenDue) {
  std::unique_ptr<CTag> every(makePerform("GET", {}));
  std::unique_ptr<CTag> zero(makePerform("GET", {}, "0"));
  std::unique_ptr<CTag> timed(makePerform("GET", {}, "300"));
  for (CTag* perform : {every.get(), zero.get()}) {
    CCurl curl(httpHost().c_str(), true);
    ASSERT_EQ(curl.init(false, nullptr), 0);
    curl.setEasyPerform(perform);
    EXPECT_TRUE(curl.chkInterval());
    EXPECT_TRUE(curl.chkInterval());
  }
  CCurl curl(httpHost().c_str(), true);
  ASSERT_EQ(curl.init(false, nullptr), 0);
  curl.setEasyPerform(timed.get());
  EXPECT_FALSE(curl.chkInterval()) << "not yet 300 ms since init";
  // 450 ms leaves a margin over the 300 ms interval.
  std::this_thread::sleep_for(std::chrono::milliseconds(450));
  EXPECT_TRUE(curl.chkInterval());
  EXPECT_FALSE(curl.chkInterval()) << "due time restarts when found due";
}

// Before init there is no handle, so doEasyPerform fails. setEasyPerform still builds the URL,
// which is the host plus the query because no path was set.
TEST_F(CurlTest, WithoutHandleNothingIsSent) {
  CCurl curl(httpHost().c_str(), true);
  EXPECT_EQ(curl.getCurlHandle(), nullptr);
  EXPECT_NE(curl.doEasyPerform(), 0);
  std::unique_ptr<CTag> perform(makePerform("GET", {{"a", "1"}}));
  curl.setEasyPerform(perform.get());
  EXPECT_EQ(curl.getUrl(), httpHost() + "?a=1");
}

}  // namespace

// The server echoes the 400-byte field, so the answer exceeds 400 bytes. A 64-byte cap fails the
// transfer and keeps at most 64 bytes, while a 1 MiB cap lets it succeed.
TEST_F(CurlTest, BodyPastTheCapFailsTheTransfer) {
  std::unique_ptr<CTag> perform(makePerform("POST", {{"pad", std::string(400, 'a')}}));
  struct Case {
    size_t cap;
    bool ok;
  } cases[] = {{64, false}, {1 << 20, true}};
  for (const Case& c : cases) {
    CCurl curl(httpHost().c_str(), true);
    curl.setPath("/big", {});
    curl.setMaxResponse(c.cap);
    ASSERT_EQ(curl.init(false, nullptr), 0);
    curl.setEasyPerform(perform.get());
    int rc = curl.doEasyPerform();
    if (c.ok) {
      EXPECT_EQ(rc, CURLE_OK) << c.cap;
      EXPECT_GT(curl.getResSize(), 400u);
    } else {
      EXPECT_NE(rc, CURLE_OK) << c.cap;
      EXPECT_LE(curl.getResSize(), c.cap);
    }
  }
}

// An answer reaches the log as one bounded line that still names its whole length.
TEST(CurlExcerpt, BoundedOneLineWithTheLength) {
  const std::string limit(CCurl::kExcerptBytes, 'a');
  struct Case {
    const char* what;
    std::string text;
    std::string excerpt;
  } cases[] = {
      {"empty", "", " [0 bytes]"},
      {"short", "{\"a\": 1}", "{\"a\": 1} [8 bytes]"},
      {"exactly the limit", limit, limit + " [512 bytes]"},
      {"one past the limit", limit + "b", limit + "... [513 bytes]"},
      {"line breaks and controls", "a\r\nb\tc\x1b", "a  b c  [7 bytes]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.excerpt, CCurl::excerpt(c.text.data(), c.text.size()));
  }
  // A null pointer with length 0 gives the same result as empty text.
  EXPECT_EQ(" [0 bytes]", CCurl::excerpt(nullptr, 0));
  // clip keeps the first 2 of the 3 bytes and marks the cut with "...".
  EXPECT_EQ("ab...", CCurl::clip("abc", 3, 2));
}
