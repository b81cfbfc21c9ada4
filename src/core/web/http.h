// CHttp: the crawler's HTTP/1.1 client over plain sockets. One request per connection: it
// resolves the host (through a process-wide cache), connects with a time-out, sends one GET or
// POST, reads the header to its empty line and the body to the peer's close or the announced
// length, and removes a chunked transfer coding. Every fetch ends without a socket.
#ifndef QUILLMAR_CORE_WEB_HTTP_H_
#define QUILLMAR_CORE_WEB_HTTP_H_

#include <sys/socket.h>

#include <chrono>
#include <map>
#include <mutex>
#include <string>

class CUrl;

class CHttp {
 public:
  // Fetch results besides a byte count (0 or more) and -1 (any other failure).
  static constexpr int kBadAddress = -2;    // the host resolved to no usable IPv4 address
  static constexpr int kNoConnection = -3;  // not resolved, or the connect failed
  static constexpr int kRedirect = -300;    // 301 or 302 with a usable Location
  static constexpr int kBadLocation = -400; // 301 or 302 with an empty or over-long Location

  // Limits of one fetch.
  static constexpr int kMaxHeader = 16384;
  static constexpr int kMaxLocation = 256;
  static constexpr int kStartBody = 204800;
  static constexpr int kMaxBody = 5242880;

  // Host name to dotted IPv4 text, for the whole process; entries are only added.
  static std::map<std::string, std::string> mapIpCache;

  // No socket, time-outs at their defaults, no buffers.
  CHttp();
  // Uses the given connected descriptor (or -1) for the next fetch.
  explicit CHttp(int sock);
  // Frees header and body; a socket still held is not closed.
  ~CHttp();
  CHttp(const CHttp&) = delete;
  CHttp& operator=(const CHttp&) = delete;

  // Frees header and body and sets both lengths to 0.
  void freeBuf();
  // Checks and parses the URL text, then fetches it (a POST when post is not empty).
  int fetch(std::string url, std::string post);
  // One request and response over a new or the given connection: the number of body bytes
  // received, -1, kBadAddress, kNoConnection, kRedirect or kBadLocation.
  int fetch(CUrl& url, std::string post);

  // Resolves and connects: the descriptor, -1 (not resolved or no connection) or -2 (not an
  // IPv4 address).
  int createSocket(const char* host, int port);
  // The host's dotted IPv4 address, from the cache or the resolver; empty when unresolved.
  std::string getIpByHost(const char* host);
  // Adds host -> ip to the cache unless the host is there already.
  static void cacheIp(const std::string& host, const std::string& ip);
  // Connects within the given seconds; 0, or -1 when it fails (the pending error is read, so
  // a refused connection fails here).
  int nonb_connect(int sock, sockaddr* addr, int seconds);
  // Reads the response header to its empty line into buf (size bytes, at most kMaxHeader are
  // read): the bytes read, 0 when the peer closed before any, -1 on failure.
  int read_header(int sock, char* buf, int size);
  // Decodes a chunked body of length bytes into a new malloc'ed buffer (*out, null when empty):
  // the decoded length, or -1 for a malformed body, a chunk past the data or no zero chunk.
  static int unchunk(const char* data, int length, char** out);
  // The absolute target of a redirect from url to a Location value: kept when it begins with
  // "http://" or "https://", else completed against url (its port carried over).
  static std::string completeLocation(const CUrl& url, const std::string& value);
  // True for a numbers-and-dots IPv4 address other than 255.255.255.255.
  static bool isValidIp(const char* text);
  // Clear or set O_NONBLOCK; -1 on failure.
  static int setBlockMode(int sock);
  static int setNonBlockMode(int sock);

  // Seconds of one wait on the socket (negative: no limit), of the connect, and the
  // milliseconds a whole fetch may take.
  void setTimeout(int seconds) { m_nTimeout = seconds; }
  void setConnectTimeout(int seconds) { m_nConnectTimeout = seconds; }
  void setDeadline(long ms) { m_nDeadlineMs = ms; }

  int getSocket() const { return m_nSocket; }
  void setSocket(int sock) { m_nSocket = sock; }
  const char* getHeader() const { return m_pHeader; }
  int getHeaderLen() const { return m_nHeaderLen; }
  const char* getBody() const { return m_pBody; }
  int getBodyLen() const { return m_nBodyLen; }
  const std::string& getLocation() const { return m_sLocation; }
  const std::string& getErrorText() const { return m_sError; }

 private:
  typedef std::chrono::steady_clock Clock;

  // Appends a failure or report to the error text and writes the whole text to stdout.
  void report(const std::string& text);
  // Closes the socket and forgets it.
  void closeSocket();
  // Waits until the socket is readable: 1, 0 on time-out (per wait or deadline), -1 on error.
  int waitReadable(int sock);
  // Milliseconds left before the fetch's deadline (0 when passed).
  long remainingMs() const;
  // Sends the whole request; false on failure.
  bool sendAll(const std::string& request);
  // Reads the body after the header into a malloc'ed buffer; the bytes received or -1.
  int readBody(long announced, bool chunked, char** out);
  // The connection of the current fetch; -1 when none.
  int m_nSocket;

  // Time limits: per wait, connect, whole fetch; and when the current fetch must end.
  int m_nTimeout;
  int m_nConnectTimeout;
  long m_nDeadlineMs;
  Clock::time_point m_tDeadline;

  // The last successful response, malloc'ed and NUL-terminated.
  char* m_pHeader;
  int m_nHeaderLen;
  char* m_pBody;
  int m_nBodyLen;

  // Target of the last redirect and every failure message of this object.
  std::string m_sLocation;
  std::string m_sError;

  // Guards mapIpCache.
  static std::mutex s_ipCacheLock;
};

#endif  // QUILLMAR_CORE_WEB_HTTP_H_
