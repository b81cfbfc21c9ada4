// Test-side handle of tests/peers/fake_broker.py: starts the broker as a child process, reads
// its ports, and talks to its control routes. Header-only over libcurl and picojson so that
// tests which cannot link the project's libraries can use it too.
#ifndef QUILLMAR_TESTS_PEERS_FAKE_BROKER_H_
#define QUILLMAR_TESTS_PEERS_FAKE_BROKER_H_

#include <curl/curl.h>
#include <fcntl.h>
#include <picojson.h>
#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

// One request as the broker recorded it.
struct FakeRequest {
  std::string method;
  std::string target;  // path and query exactly as sent
  std::vector<std::string> headers;
  std::string body;
  double time = 0;
};

class FakeBroker {
 public:
  // Starts the broker with the routes (a JSON object text); with cert and key also a TLS
  // port. Throws std::runtime_error when it does not come up.
  explicit FakeBroker(const std::string& routes = "{}", const std::string& cert = "",
                      const std::string& key = "") {
    curl_global_init(CURL_GLOBAL_ALL);
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0) throw std::runtime_error("fake broker: pipe");
    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error("fake broker: fork");
    if (pid_ == 0) {
      dup2(in[0], 0);
      dup2(out[1], 1);
      close(in[0]), close(in[1]), close(out[0]), close(out[1]);
      std::string script = std::string(QUILLMAR_SOURCE_DIR) + "/tests/peers/fake_broker.py";
      if (cert.empty()) {
        execl("/usr/bin/python3", "python3", script.c_str(), static_cast<char*>(nullptr));
      } else {
        execl("/usr/bin/python3", "python3", script.c_str(), "--tls", cert.c_str(), key.c_str(),
              static_cast<char*>(nullptr));
      }
      _exit(127);
    }
    close(in[0]);
    close(out[1]);
    stdin_ = in[1];
    fcntl(stdin_, F_SETFD, FD_CLOEXEC);
    std::string line;
    char c;
    while (read(out[0], &c, 1) == 1 && c != '\n') line += c;
    close(out[0]);
    if (sscanf(line.c_str(), "PORT %d TLSPORT %d", &port_, &tlsPort_) < 1) {
      stop();
      throw std::runtime_error("fake broker did not start: " + line);
    }
    if (routes != "{}") setRoutes(routes);
  }
  ~FakeBroker() { stop(); }
  FakeBroker(const FakeBroker&) = delete;
  FakeBroker& operator=(const FakeBroker&) = delete;

  int port() const { return port_; }
  // 0 when started without TLS.
  int tlsPort() const { return tlsPort_; }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }

  // Adds or replaces routes (a JSON object text keyed "METHOD /path").
  void setRoutes(const std::string& routes) { control("POST", "/_control/routes", routes); }
  // Forgets the recorded requests and the concurrency figures.
  void reset() { control("POST", "/_control/reset", ""); }
  // Every request received so far, in arrival order.
  std::vector<FakeRequest> requests() {
    picojson::value v = parse(control("GET", "/_control/requests", ""));
    std::vector<FakeRequest> list;
    for (const picojson::value& item : v.get<picojson::array>()) {
      const picojson::object& o = item.get<picojson::object>();
      FakeRequest r;
      r.method = o.at("method").get<std::string>();
      r.target = o.at("target").get<std::string>();
      for (const picojson::value& h : o.at("headers").get<picojson::array>()) {
        r.headers.push_back(h.get<std::string>());
      }
      r.body = o.at("body").get<std::string>();
      r.time = o.at("time").get<double>();
      list.push_back(r);
    }
    return list;
  }
  // The requests whose target starts with the path.
  std::vector<FakeRequest> requestsTo(const std::string& method, const std::string& path) {
    std::vector<FakeRequest> list;
    for (const FakeRequest& r : requests()) {
      if (r.method == method && r.target.compare(0, path.size(), path) == 0) list.push_back(r);
    }
    return list;
  }
  // Sets the simulated market up afresh (a JSON object text, see fake_broker.py's Market).
  void setMarket(const std::string& setup) { control("POST", "/_control/market", setup); }
  // The market's clock, quotes and trades as the broker's JSON text.
  std::string marketState() { return control("GET", "/_control/market", ""); }
  // Closes every open trade of the market at the current price, as a broker does on its own.
  void closeMarketTrades() { control("POST", "/_control/market/close", "{}"); }
  // Posts the body to the path (a route of the routes file); the answer's body.
  std::string post(const std::string& path, const std::string& body) {
    return control("POST", path, body);
  }
  // Most requests of the route ("METHOD /path") that were served at the same time.
  int peakConcurrency(const std::string& route) {
    picojson::value v = parse(control("GET", "/_control/stats", ""));
    const picojson::object& o = v.get<picojson::object>();
    auto it = o.find(route);
    return it == o.end() ? 0 : static_cast<int>(it->second.get<double>());
  }

 private:
  static size_t collect(char* p, size_t size, size_t n, void* out) {
    static_cast<std::string*>(out)->append(p, size * n);
    return size * n;
  }
  static picojson::value parse(const std::string& text) {
    picojson::value v;
    std::string err = picojson::parse(v, text);
    if (!err.empty()) throw std::runtime_error("fake broker answer: " + err);
    return v;
  }
  std::string control(const char* method, const std::string& path, const std::string& body) {
    CURL* curl = curl_easy_init();
    if (curl == nullptr) throw std::runtime_error("fake broker: curl");
    std::string out;
    std::string address = url() + path;
    curl_easy_setopt(curl, CURLOPT_URL, address.c_str());
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    // Only a broker that hangs reaches it, however loaded the machine.
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, 60000L);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &out);
    if (std::string(method) == "POST") {
      curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
      curl_easy_setopt(curl, CURLOPT_COPYPOSTFIELDS, body.c_str());
    }
    CURLcode rc = curl_easy_perform(curl);
    curl_easy_cleanup(curl);
    if (rc != CURLE_OK) throw std::runtime_error(std::string("fake broker: ") + curl_easy_strerror(rc));
    return out;
  }
  void stop() {
    if (stdin_ >= 0) close(stdin_);
    stdin_ = -1;
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      int status;
      waitpid(pid_, &status, 0);
      pid_ = -1;
    }
  }

  // The child process and the write end of its standard input.
  pid_t pid_ = -1;
  int stdin_ = -1;
  int port_ = 0;
  int tlsPort_ = 0;
};

#endif  // QUILLMAR_TESTS_PEERS_FAKE_BROKER_H_
