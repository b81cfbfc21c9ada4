// A TCP proxy for tests that stands between a database client and a real MariaDB server and
// plays the faults a database host shows: slow statements, an answer lost after the server ran
// the statement, a host that goes silent, and a statement the server refuses with an error. It
// reads the client's bytes as packets (3-byte little-endian length, 1-byte sequence id); a
// statement is a packet of sequence 0 whose first byte is 3 (a query), its text following.
// Nothing else of the protocol is read.
#ifndef QUILLMAR_PLATFORM_MYSQL_TESTS_DB_FAULT_PROXY_H_
#define QUILLMAR_PLATFORM_MYSQL_TESTS_DB_FAULT_PROXY_H_

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

// Listens on 127.0.0.1 on a port of its own and forwards each connection to the server. Every
// setter is thread-safe and takes effect from the next packet on.
class DbFaultProxy {
 public:
  // A count of statements with no end.
  static constexpr size_t kEvery = std::numeric_limits<size_t>::max();

  // Forwards to the server at the IPv4 address and port; starts listening at once (port() is 0
  // when it could not).
  DbFaultProxy(const std::string& serverAddress, int serverPort)
      : m_serverAddress(serverAddress), m_serverPort(serverPort), m_random(std::random_device{}()) {
    m_listener = socket(AF_INET, SOCK_STREAM, 0);
    if (m_listener < 0) return;
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = 0;
    inet_pton(AF_INET, "127.0.0.1", &at.sin_addr);
    socklen_t size = sizeof at;
    if (bind(m_listener, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 ||
        listen(m_listener, 64) != 0 ||
        getsockname(m_listener, reinterpret_cast<sockaddr*>(&at), &size) != 0) {
      ::close(m_listener);
      m_listener = -1;
      return;
    }
    m_port = ntohs(at.sin_port);
    m_acceptor = std::thread(&DbFaultProxy::acceptLoop, this);
  }

  // Stops listening, closes every connection and joins every thread.
  ~DbFaultProxy() {
    {
      std::lock_guard<std::mutex> hold(m_mutex);
      m_stop = true;
    }
    m_changed.notify_all();
    if (m_acceptor.joinable()) m_acceptor.join();
    std::vector<std::thread> links;
    {
      std::lock_guard<std::mutex> hold(m_mutex);
      links.swap(m_links);
    }
    for (std::thread& link : links) link.join();
    if (m_listener >= 0) ::close(m_listener);
  }

  DbFaultProxy(const DbFaultProxy&) = delete;
  DbFaultProxy& operator=(const DbFaultProxy&) = delete;

  // The port it listens on, 0 when it could not listen.
  int port() const { return m_port; }

  // Forwards everything as it comes, and whatever a silent spell held back.
  void pass() { setMode(Mode::kPass, 0, 0); }

  // Holds every client packet for a random time of lo to hi milliseconds before forwarding it.
  void delay(int loMs, int hiMs) { setMode(Mode::kDelay, loMs, hiMs < loMs ? loMs : hiMs); }

  // Takes connections and reads what clients send, but forwards nothing either way and opens
  // no connection to the server, until pass() or delay() forwards what it held, in order.
  void silent() { setMode(Mode::kSilent, 0, 0); }

  // The server is down: every connection is closed, and a new one is taken and closed at once,
  // until pass() or delay().
  void down() { setMode(Mode::kDown, 0, 0); }

  // For the next count statements whose text contains containing (any, when empty): forwards
  // the statement, reads the server's first answer packet, then closes both sockets instead of
  // forwarding it; with thenDown the proxy goes down() at that moment, as a server that ran the
  // statement and crashed. A count of 0 ends it.
  void dropAnswers(size_t count, const std::string& containing = "", bool thenDown = false) {
    std::lock_guard<std::mutex> hold(m_mutex);
    m_dropsLeft = count;
    m_dropMatching = containing;
    m_downAfterDrop = thenDown;
  }

  // Answers the next count statements whose text contains containing (any, when empty) itself,
  // with the server error of the number (sqlstate HY000), instead of forwarding them. Each
  // call adds a rule; a statement is taken by the first rule it matches that has some left.
  void refuse(uint16_t error, size_t count = 1, const std::string& containing = "") {
    std::lock_guard<std::mutex> hold(m_mutex);
    m_refusals.push_back(Refusal{error, count, containing});
  }

  // Connections accepted so far.
  size_t connections() const { return m_connections.load(); }
  // Statements forwarded to the server so far.
  size_t statements() const { return m_statements.load(); }
  // Answers dropped so far.
  size_t dropped() const { return m_dropped.load(); }
  // Statements refused so far.
  size_t refused() const { return m_refused.load(); }

 private:
  enum class Mode { kPass, kDelay, kSilent, kDown };
  // A rule of refuse().
  struct Refusal {
    uint16_t error;
    size_t left;
    std::string containing;
  };
  // How often a waiting thread looks for a stop or a change of mode.
  static constexpr int kTickMs = 20;

  void setMode(Mode mode, int loMs, int hiMs) {
    {
      std::lock_guard<std::mutex> hold(m_mutex);
      m_mode = mode;
      m_delayLoMs = loMs;
      m_delayHiMs = hiMs;
    }
    m_changed.notify_all();
  }

  bool stopping() {
    std::lock_guard<std::mutex> hold(m_mutex);
    return m_stop;
  }

  bool isSilent() {
    std::lock_guard<std::mutex> hold(m_mutex);
    return m_mode == Mode::kSilent;
  }

  bool isDown() {
    std::lock_guard<std::mutex> hold(m_mutex);
    return m_mode == Mode::kDown;
  }

  // Counts a dropped answer, and goes down when the drop asked for it.
  void noteDropped() {
    ++m_dropped;
    std::lock_guard<std::mutex> hold(m_mutex);
    if (m_downAfterDrop) m_mode = Mode::kDown;
  }

  void acceptLoop() {
    while (!stopping()) {
      pollfd p{m_listener, POLLIN, 0};
      if (poll(&p, 1, kTickMs) != 1) continue;
      const int client = accept(m_listener, nullptr, nullptr);
      if (client < 0) continue;
      ++m_connections;
      if (isDown()) {
        ::close(client);
        continue;
      }
      std::lock_guard<std::mutex> hold(m_mutex);
      m_links.emplace_back(&DbFaultProxy::linkLoop, this, client);
    }
  }

  // A new connection to the server, or -1.
  int connectServer() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return -1;
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(static_cast<uint16_t>(m_serverPort));
    if (inet_pton(AF_INET, m_serverAddress.c_str(), &at.sin_addr) != 1 ||
        connect(fd, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0) {
      ::close(fd);
      return -1;
    }
    return fd;
  }

  static bool sendAll(int fd, const char* data, size_t size) {
    while (size > 0) {
      const ssize_t n = send(fd, data, size, MSG_NOSIGNAL);
      if (n <= 0) return false;
      data += n;
      size -= static_cast<size_t>(n);
    }
    return true;
  }

  // The size of the whole packet at the front of bytes, or 0 while it is incomplete.
  static size_t packetSize(const std::string& bytes) {
    if (bytes.size() < 4) return 0;
    const size_t length = static_cast<unsigned char>(bytes[0]) |
                          static_cast<size_t>(static_cast<unsigned char>(bytes[1])) << 8 |
                          static_cast<size_t>(static_cast<unsigned char>(bytes[2])) << 16;
    return bytes.size() >= 4 + length ? 4 + length : 0;
  }

  // Waits the delay the mode asks for before a client packet; false when the proxy stops.
  bool waitDelay() {
    std::unique_lock<std::mutex> hold(m_mutex);
    if (m_mode != Mode::kDelay) return !m_stop;
    std::uniform_int_distribution<int> pick(m_delayLoMs, m_delayHiMs);
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(pick(m_random));
    return !m_changed.wait_until(hold, until, [this] { return m_stop; });
  }

  // True when the answer to this statement is to be dropped; counts it.
  bool takeDrop(const std::string& packet) {
    if (!isStatement(packet)) return false;
    ++m_statements;
    std::lock_guard<std::mutex> hold(m_mutex);
    if (m_dropsLeft == 0) return false;
    if (!m_dropMatching.empty() && packet.find(m_dropMatching, 5) == std::string::npos) {
      return false;
    }
    if (m_dropsLeft != kEvery) --m_dropsLeft;
    return true;
  }

  static bool isStatement(const std::string& packet) {
    return packet.size() > 4 && packet[3] == 0 && packet[4] == 3;
  }

  // The error to answer this statement with, counted, or 0 when it goes to the server.
  uint16_t takeRefusal(const std::string& packet) {
    if (!isStatement(packet)) return 0;
    std::lock_guard<std::mutex> hold(m_mutex);
    for (Refusal& rule : m_refusals) {
      if (rule.left == 0) continue;
      if (!rule.containing.empty() && packet.find(rule.containing, 5) == std::string::npos) {
        continue;
      }
      if (rule.left != kEvery) --rule.left;
      ++m_refused;
      return rule.error;
    }
    return 0;
  }

  // The server's error packet answering a client packet of sequence number sequence.
  static std::string errorPacket(uint16_t error, char sequence) {
    std::string payload = "\xff";
    payload += static_cast<char>(error & 0xff);
    payload += static_cast<char>(error >> 8);
    payload += "#HY000refused by the test proxy";
    std::string packet(3, '\0');
    packet[0] = static_cast<char>(payload.size());
    packet += static_cast<char>(sequence + 1);
    return packet + payload;
  }

  // One client connection, from accept to close: both directions on this thread.
  void linkLoop(int client) {
    int server = -1;
    std::string fromClient;   // client bytes not yet forwarded
    std::string answer;       // the server's answer being read to be dropped
    bool dropping = false;    // a statement whose answer is dropped was forwarded
    bool open = true;
    char buffer[16384];
    while (open && !stopping() && !isDown()) {
      const bool silent = isSilent();
      if (!silent && server < 0) {
        server = connectServer();
        if (server < 0) break;
      }
      // While silent the server's bytes stay in its socket, unread.
      pollfd p[2] = {{client, POLLIN, 0}, {silent ? -1 : server, POLLIN, 0}};
      if (poll(p, 2, kTickMs) < 0) break;
      if (p[0].revents != 0) {
        const ssize_t n = recv(client, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        fromClient.append(buffer, static_cast<size_t>(n));
      }
      if (server >= 0 && p[1].revents != 0) {
        const ssize_t n = recv(server, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        if (dropping) {
          answer.append(buffer, static_cast<size_t>(n));
          if (packetSize(answer) != 0) {
            noteDropped();
            break;
          }
        } else if (!sendAll(client, buffer, static_cast<size_t>(n))) {
          break;
        }
      }
      // Whole packets only, each after its delay; none after a statement whose answer drops.
      while (open && !dropping && server >= 0 && !isSilent()) {
        const size_t size = packetSize(fromClient);
        if (size == 0) break;
        if (!waitDelay()) {
          open = false;
          break;
        }
        if (isSilent()) break;
        const std::string packet = fromClient.substr(0, size);
        fromClient.erase(0, size);
        const uint16_t refusal = takeRefusal(packet);
        if (refusal != 0) {
          const std::string error = errorPacket(refusal, packet[3]);
          if (!sendAll(client, error.data(), error.size())) open = false;
          continue;
        }
        dropping = takeDrop(packet);
        if (!sendAll(server, packet.data(), packet.size())) open = false;
      }
    }
    ::close(client);
    if (server >= 0) ::close(server);
  }

  const std::string m_serverAddress;
  const int m_serverPort;
  int m_listener = -1;
  int m_port = 0;
  std::thread m_acceptor;

  std::mutex m_mutex;  // guards what follows
  std::condition_variable m_changed;  // a mode changed, or stop
  bool m_stop = false;
  Mode m_mode = Mode::kPass;
  int m_delayLoMs = 0;
  int m_delayHiMs = 0;
  size_t m_dropsLeft = 0;
  std::string m_dropMatching;
  bool m_downAfterDrop = false;
  std::vector<Refusal> m_refusals;
  std::mt19937 m_random;
  std::vector<std::thread> m_links;

  std::atomic<size_t> m_connections{0};
  std::atomic<size_t> m_statements{0};
  std::atomic<size_t> m_dropped{0};
  std::atomic<size_t> m_refused{0};
};

#endif  // QUILLMAR_PLATFORM_MYSQL_TESTS_DB_FAULT_PROXY_H_
