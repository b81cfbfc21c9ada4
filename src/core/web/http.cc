// The crawler's HTTP/1.1 client: one request per connection, bounded in time and size.
#include "core/web/http.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "common/ext_fun.h"
#include "common/page.h"
#include "core/web/url.h"

// The host-to-IP cache is shared by all CHttp objects and thread-safe only under s_ipCacheLock.
std::map<std::string, std::string> CHttp::mapIpCache;
std::mutex CHttp::s_ipCacheLock;

namespace {

// How far a walk over a chunked body got.
enum ChunkState {
  kChunkBad = -1,   // not a chunked body
  kChunkMore = 0,   // the data end before the zero chunk
  kChunkZero = 1,   // the zero chunk is there, its trailer is not complete yet
  kChunkDone = 2,   // zero chunk and trailer complete
};

// A size line longer than this is no size line.
const size_t kMaxSizeLine = 4096;

// Returns -1 for any non-hex character, so walkChunks uses it both to test and to value a digit.
int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Walks the chunks of data from *pos, appending their bytes to out when given. *pos ends at
// the first size line not walked completely (or after the trailer once done), so a walk can
// go on from there when more data arrive. Never reads past length.
ChunkState walkChunks(const char* data, size_t length, size_t* pos, std::string* out) {
  size_t p = *pos;
  for (;;) {
    const char* lf = static_cast<const char*>(memchr(data + p, '\n', length - p));
    // Without a line feed, more than 4096 waiting bytes cannot be a size line, so the body is bad.
    // Otherwise more data are needed.
    if (lf == nullptr) return length - p > kMaxSizeLine ? kChunkBad : kChunkMore;
    const size_t lineEnd = static_cast<size_t>(lf - data);
    // Hex digits, then an extension after ';' or a blank, or the line's end.
    uint64_t size = 0;
    size_t q = p;
    for (; q < lineEnd && hexValue(data[q]) >= 0; ++q) {
      // Before a shift by four, size must fit in 60 bits, or the next digit would overflow.
      if (size > (UINT64_MAX >> 4)) return kChunkBad;
      size = size * 16 + static_cast<uint64_t>(hexValue(data[q]));
    }
    // A line that starts without a hex digit, e.g. empty or "xyz", is bad.
    if (q == p) return kChunkBad;
    // "1a;ext\r\n" and "1a\r\n" pass, but "1az\r\n" fails. A CR is allowed only right before the
    // line feed.
    if (q < lineEnd && data[q] != ';' && data[q] != ' ' && data[q] != '\t' &&
        !(data[q] == '\r' && q + 1 == lineEnd)) {
      return kChunkBad;
    }
    const size_t start = lineEnd + 1;
    // For an incomplete trailer, pos stays at the zero size line, so the next walk reads it again.
    if (size == 0) {
      // Trailer fields up to an empty line; they are not kept.
      for (size_t t = start;;) {
        const char* end = static_cast<const char*>(memchr(data + t, '\n', length - t));
        if (end == nullptr) {
          *pos = p;
          return kChunkZero;
        }
        const size_t e = static_cast<size_t>(end - data);
        // An empty line is a lone LF or CR LF.
        const bool empty = e == t || (e == t + 1 && data[t] == '\r');
        t = e + 1;
        if (empty) {
          *pos = t;
          return kChunkDone;
        }
      }
    }
    // This is written as a subtraction so that start plus size cannot overflow. pos stays at this
    // size line until the whole chunk has arrived.
    if (size > length - start) return kChunkMore;
    const size_t after = start + static_cast<size_t>(size);
    size_t next;
    if (after >= length) return kChunkMore;
    // A bare LF after the chunk data is accepted as well as CR LF.
    if (data[after] == '\n') {
      next = after + 1;
    } else if (data[after] == '\r') {
      if (after + 1 >= length) return kChunkMore;
      if (data[after + 1] != '\n') return kChunkBad;
      next = after + 2;
    } else {
      return kChunkBad;
    }
    // Example: "5\r\nhello\r\n0\r\n\r\n" appends "hello", returns kChunkDone and leaves pos at 15,
    // the end of the data.
    if (out != nullptr) out->append(data + start, static_cast<size_t>(size));
    p = next;
    *pos = p;
  }
}

}  // namespace

// -1 means no socket, so fetch opens one.
CHttp::CHttp() : CHttp(-1) {}

// Waits per read and for the connect are in seconds. The deadline covers one whole fetch in
// milliseconds.
CHttp::CHttp(int sock)
    : m_nSocket(sock),
      m_nTimeout(30),
      m_nConnectTimeout(30),
      m_nDeadlineMs(120000),
      m_pHeader(nullptr),
      m_nHeaderLen(0),
      m_pBody(nullptr),
      m_nBodyLen(0) {}

CHttp::~CHttp() { freeBuf(); }

void CHttp::freeBuf() {
  free(m_pHeader);
  free(m_pBody);
  m_pHeader = nullptr;
  m_pBody = nullptr;
  m_nHeaderLen = 0;
  m_nBodyLen = 0;
}

// m_sError keeps growing, and each report prints the whole text collected so far.
void CHttp::report(const std::string& text) {
  m_sError += text;
  printf("%s\n", m_sError.c_str());
}

void CHttp::closeSocket() {
  if (m_nSocket >= 0) close(m_nSocket);
  m_nSocket = -1;
}

long CHttp::remainingMs() const {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(m_tDeadline - Clock::now());
  // Never negative: once the deadline has passed this is 0, so poll returns at once.
  return std::max<long>(0, static_cast<long>(left.count()));
}

int CHttp::waitReadable(int sock) {
  for (;;) {
    long wait = remainingMs();
    // Example: m_nTimeout 30 with 5000 ms left waits 5000 ms. A negative m_nTimeout leaves only
    // the deadline.
    if (m_nTimeout >= 0) wait = std::min<long>(wait, static_cast<long>(m_nTimeout) * 1000);
    pollfd pfd = {sock, POLLIN, 0};
    int rc = poll(&pfd, 1, static_cast<int>(wait));
    if (rc < 0 && errno == EINTR) continue;
    if (rc < 0) return -1;
    // 1 readable, 0 time-out, -1 error. EINTR retries with a wait computed anew.
    return rc == 0 ? 0 : 1;
  }
}

int CHttp::fetch(std::string url, std::string post) {
  if (url.empty()) {
    report("[CHttp::fetch] sUrl is NULL.");
    return -1;
  }
  CUrl parsed(url);
  // The string form checks URL and host before the CUrl form does the work.
  if (!parsed.parseUrl()) {
    report("[CHttp::fetch] error in CUrl:parseUrlEx(" + url + ").");
    return -1;
  }
  if (!parsed.isValidHost()) {
    report("[CHttp::fetch] error in host name:" + parsed.getHost() + ".");
    return -1;
  }
  return fetch(parsed, post);
}

bool CHttp::sendAll(const std::string& request) {
  size_t sent = 0;
  while (sent < request.size()) {
    // A peer that has gone must not raise SIGPIPE in the daemon.
    ssize_t n = send(m_nSocket, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    // A send returning 0 counts as failure too.
    if (n <= 0) return false;
    sent += static_cast<size_t>(n);
  }
  return true;
}

int CHttp::fetch(CUrl& url, std::string post) {
  // One deadline spans connect, send, header and body of this fetch.
  m_tDeadline = Clock::now() + std::chrono::milliseconds(m_nDeadlineMs);
  // Buffers from the previous fetch are freed here, so pointers to them become invalid.
  freeBuf();

  const bool isPost = !post.empty();
  std::string path = url.getPath();
  // Example: "" gives "/" and "a/b" gives "/a/b".
  if (path.empty() || path[0] != '/') path.insert(0, "/");
  std::string request = (isPost ? "POST " : "GET ") + path + " HTTP/1.1\r\n";
  request += "Host: " + url.getHost();
  // The port appears in Host only when it is not 80, e.g. "host:8080".
  if (url.getPort() != 80) request += ":" + std::to_string(url.getPort());
  request += "\r\nUser-Agent: orvel/1.0\r\n";
  if (isPost) {
    request += "Content-Type: application/x-www-form-urlencoded\r\n";
    request += "Content-Length: " + std::to_string(post.size()) + "\r\n";
  }
  // No connection is ever reused, so the server may end every answer by closing.
  request += "Connection: close\r\n\r\n";
  if (isPost) request += post + "\r\n";

  // A socket passed to the constructor is used as it is.
  if (m_nSocket == -1) {
    int sock = createSocket(url.getHost().c_str(), url.getPort());
    // -2 means isValidIp rejected the resolved address; other failures give kNoConnection.
    if (sock == -2) return kBadAddress;
    if (sock < 0) return kNoConnection;
    m_nSocket = sock;
    report("[CHttp::fetch] get a new socket: " + std::to_string(sock) + ".");
  }
  // There is one retry on a fresh connection, e.g. for a passed-in socket the peer has closed. A
  // second failure gives plain -1.
  if (!sendAll(request)) {
    report("[CHttp::fetch] write error.");
    closeSocket();
    int sock = createSocket(url.getHost().c_str(), url.getPort());
    if (sock < 0) return -1;
    m_nSocket = sock;
    report("[CHttp::fetch] get a new socket: " + std::to_string(sock) + ".");
    if (!sendAll(request)) {
      report("[CHttp::fetch] write error.");
      closeSocket();
      return -1;
    }
  }

  // One byte more than kMaxHeader, zero-filled, so the header text is always terminated.
  std::vector<char> head(kMaxHeader + 1, '\0');
  if (read_header(m_nSocket, head.data(), static_cast<int>(head.size())) < 0) {
    closeSocket();
    return -1;
  }
  // An empty buffer means the peer closed before sending any byte.
  if (head[0] == '\0') {
    report("[CHttp::fetch] strlen(headerBuf) = 0. Url: " + url.getUrl() + ".");
    closeSocket();
    return -1;
  }
  const std::string headText(head.data());

  CPage page(url.getUrl());
  page.parseHeaderInfo(headText.c_str());
  if (page.m_nStatusCode == -1) {
    report("[CHttp::fetch] header error: not find HTTP. headerBuf: " + headText + ".");
    closeSocket();
    return -1;
  }
  if (page.m_nStatusCode == 301 || page.m_nStatusCode == 302) {
    const std::string& value = page.m_sLocation;
    closeSocket();
    // m_sLocation is set in both cases, so the caller can read it for kBadLocation too.
    if (value.empty() || value.size() > static_cast<size_t>(kMaxLocation)) {
      m_sLocation = value;
      report(headText + "\n[CHttp::fetch] location error: " + value + ".");
      return kBadLocation;
    }
    m_sLocation = completeLocation(url, value);
    return kRedirect;
  }
  if (page.m_nStatusCode < 200 || page.m_nStatusCode > 299) {
    report("[CHttp::fetch] StatusCode = " + std::to_string(page.m_nStatusCode) + ".");
    closeSocket();
    return -1;
  }
  // An answer for which CPage reports a length of -1 is refused.
  if (page.m_nContentLength == -1) {
    report(headText + "\n[CHttp::fetch] !error: Content-length.");
    closeSocket();
    return -1;
  }
  // The announced size is checked before any body byte is read.
  if (page.m_nContentLength > kMaxBody) {
    report("[CHttp::fetch] the page discarded due to its size(" +
           std::to_string(page.m_nContentLength) + ") is larger than " + std::to_string(kMaxBody) +
           ".");
    closeSocket();
    return -1;
  }
  std::string coding = page.m_sTransferEncoding;
  CExtFun::trim(coding);
  const bool chunked = CExtFun::toLower(coding.c_str()) == "chunked";
  // Short announced lengths are not trusted: such a body ends at the peer's close.
  const long announced = page.m_nContentLength >= 20 ? page.m_nContentLength : 0;

  char* body = nullptr;
  // The socket is closed whatever readBody returns.
  const int total = readBody(announced, chunked, &body);
  closeSocket();
  if (total < 0) return -1;

  // The header is copied into malloc'd memory, which freeBuf releases.
  m_pHeader = strdup(headText.c_str());
  if (m_pHeader == nullptr) {
    report("[CHttp::fetch] failed on malloc() for headerBuf.");
    free(body);
    return -1;
  }
  m_nHeaderLen = static_cast<int>(headText.size());
  m_pBody = body;
  m_nBodyLen = total;
  if (chunked) {
    char* decoded = nullptr;
    // The raw body stays in m_pBody until the decoded one replaces it.
    const int length = unchunk(body, total, &decoded);
    if (length < 0) {
      report("[CHttp::fetch] bad chunked body.");
      freeBuf();
      return -1;
    }
    if (decoded != nullptr) {
      free(m_pBody);
      m_pBody = decoded;
    } else {
      // For an empty decoded body, the raw buffer is kept and cut to length 0.
      m_pBody[0] = '\0';
    }
    m_nBodyLen = length;
  }
  // The result counts the raw bytes read, so for chunked bodies it can differ from m_nBodyLen.
  return total;
}

int CHttp::readBody(long announced, bool chunked, char** out) {
  // Only a trusted length without chunking sizes the buffer exactly. Other bodies start at
  // kStartBody and grow.
  const bool bounded = announced > 0 && !chunked;
  size_t capacity = static_cast<size_t>(bounded ? announced : kStartBody) + 1;
  char* buf = static_cast<char*>(malloc(capacity));
  if (buf == nullptr) {
    report("[CHttp::fetch] failed on malloc for pageBuf.");
    return -1;
  }
  // With the socket non-blocking, a recv after poll never blocks, and EAGAIN is retried below.
  if (setNonBlockMode(m_nSocket) < 0) {
    report("[CHttp::fetch] failed on ioctlsocket.");
    free(buf);
    return -1;
  }
  size_t total = 0;
  size_t chunkPos = 0;
  for (;;) {
    // A bounded read stops at the announced length without waiting for the close.
    if (bounded && total >= static_cast<size_t>(announced)) break;
    const int ready = waitReadable(m_nSocket);
    if (ready < 0) {
      report("[CHttp::fetch] selectRet == -1");
      free(buf);
      return -1;
    }
    if (ready == 0) {
      // remainingMs tells a spent deadline from one slow read.
      report(remainingMs() == 0
                 ? "[CHttp::fetch] no complete answer within " + std::to_string(m_nDeadlineMs) + " ms."
                 : std::string("[CHttp::fetch] time-out while reading the body."));
      free(buf);
      return -1;
    }
    size_t want = bounded ? static_cast<size_t>(announced) - total : 65536;
    if (total + want + 1 > capacity) {
      // One byte past the limit is room enough to see that a body is too large.
      const size_t limit = static_cast<size_t>(kMaxBody) + 2;
      // Example: capacity 1025, total 1000 and want 65536 grow the buffer to 66537, capped at
      // kMaxBody+2. want is then trimmed so the terminator still fits.
      size_t grown = std::min(std::max(capacity * 2, total + want + 1), limit);
      char* bigger = static_cast<char*>(realloc(buf, grown));
      if (bigger == nullptr) {
        report("[CHttp::fetch] failed on realloc().");
        free(buf);
        return -1;
      }
      buf = bigger;
      capacity = grown;
      want = std::min(want, capacity - 1 - total);
    }
    const ssize_t n = recv(m_nSocket, buf + total, want, 0);
    if (n > 0) {
      total += static_cast<size_t>(n);
      if (total > static_cast<size_t>(kMaxBody)) {
        report("[CHttp::fetch] the page discarded due to its size(" + std::to_string(total) +
               ") is larger than " + std::to_string(kMaxBody) + ".");
        free(buf);
        return -1;
      }
      if (chunked) {
        // The walk only looks for the end and copies nothing. It resumes at chunkPos, so finished
        // chunks are not scanned again.
        const ChunkState state = walkChunks(buf, total, &chunkPos, nullptr);
        if (state == kChunkBad) {
          report("[CHttp::fetch] bad chunked body.");
          free(buf);
          return -1;
        }
        // A complete chunked body ends the read without waiting for the peer's close.
        if (state == kChunkDone) break;
      }
      continue;
    }
    if (n == 0) {
      if (bounded && total < static_cast<size_t>(announced)) {
        report("[CHttp::fetch] connection closed before the announced length.");
        free(buf);
        return -1;
      }
      // For unbounded and chunked bodies, the close ends the body. An unfinished chunked body is
      // judged later by unchunk.
      break;
    }
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) continue;
    report("[CHttp::fetch] read()'s retval=-1");
    free(buf);
    return -1;
  }
  // capacity is always above total, so the terminator fits.
  buf[total] = '\0';
  *out = buf;
  return static_cast<int>(total);
}

std::string CHttp::completeLocation(const CUrl& url, const std::string& value) {
  const std::string lower = CExtFun::toLower(value.c_str());
  // Absolute targets are kept; the scheme is compared without regard to case.
  if (lower.compare(0, 7, "http://") == 0 || lower.compare(0, 8, "https://") == 0) return value;
  // value is never empty here, since fetch refuses an empty Location first.
  if (value[0] == '/') {
    std::string origin = "http://" + url.getHost();
    if (url.getPort() != 80) origin += ":" + std::to_string(url.getPort());
    return origin + value;
  }
  const std::string& from = url.getUrl();
  if (!from.empty() && from.back() == '/') return from + value;
  const size_t slash = from.rfind('/');
  if (slash == std::string::npos) return "";
  if (slash <= 6) return from + "/" + value;
  return from.substr(0, slash + 1) + value;
}

int CHttp::read_header(int sock, char* buf, int size) {
  if (setNonBlockMode(sock) < 0) {
    report("[CHttp::read_header] failed in ioctlsocket().");
    return -1;
  }
  // One byte of buf stays free for the terminator.
  const int limit = std::min(size - 1, kMaxHeader);
  int n = 0;
  int lineFeeds = 0;
  while (n < limit) {
    const int ready = waitReadable(sock);
    if (ready == 0) {
      report("[CHttp::read_header] selectRet == 0 && timeout < 0");
      return -1;
    }
    if (ready < 0) {
      report("[CHttp::read_header] selectRet == 0 && timeout < 0 else");
      return -1;
    }
    // One byte per receive, so no byte of the body is taken with the header.
    const ssize_t r = recv(sock, buf + n, 1, 0);
    if (r < 0) {
      if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) continue;
      report("[CHttp::read_header] !error: read()");
      return -1;
    }
    if (r == 0) {
      buf[n] = '\0';
      // 0 for a peer that closed before any byte; fetch then reports an empty header.
      if (n == 0) return 0;
      report("[CHttp::read_header] connection closed inside the header.");
      return -1;
    }
    const char c = buf[n++];
    if (c == '\n') {
      // Only CR between line feeds is ignored; any other byte resets the count, so only an empty
      // line ends the header.
      if (++lineFeeds == 2) {
        // Drop the empty line, keep the line end of the last field.
        int end = n - 1;
        // For "A: b\r\n\r\n" the text ends after "A: b\r\n". The result counts all bytes taken,
        // including the empty line.
        if (end > 0 && buf[end - 1] == '\r') --end;
        buf[end] = '\0';
        return n;
      }
    } else if (c != '\r') {
      lineFeeds = 0;
    }
  }
  buf[n] = '\0';
  report("[CHttp::read_header] no end of the header within " + std::to_string(limit) + " bytes.");
  return -1;
}

int CHttp::unchunk(const char* data, int length, char** out) {
  *out = nullptr;
  if (data == nullptr || length < 0) return -1;
  std::string decoded;
  size_t pos = 0;
  // A complete zero chunk is enough; an unfinished trailer is accepted.
  if (walkChunks(data, static_cast<size_t>(length), &pos, &decoded) < kChunkZero) return -1;
  // *out stays null for an empty body, and fetch then empties the raw buffer.
  if (decoded.empty()) return 0;
  if (decoded.size() > static_cast<size_t>(kMaxBody)) return -1;
  char* buf = static_cast<char*>(malloc(decoded.size() + 1));
  if (buf == nullptr) return -1;
  memcpy(buf, decoded.data(), decoded.size());
  buf[decoded.size()] = '\0';
  *out = buf;
  return static_cast<int>(decoded.size());
}

int CHttp::createSocket(const char* host, int port) {
  const std::string ip = getIpByHost(host);
  if (ip.empty()) {
    report(std::string("[CHttp::createSocket] invalid host: ") + host + ".");
    return -1;
  }
  if (!isValidIp(ip.c_str())) {
    report(std::string("[CHttp::createSocket] out of ip block: ") + host + ".");
    return -2;
  }
  // IPv4 only; the socket is closed on exec.
  int sock = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (sock < 0) {
    report("[CHttp::createSocket] failed in createSocket.");
    return -1;
  }
  int on = 1;
  if (setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on)) != 0) {
    report("[CHttp::createSocket] failed in setsockopt().");
    close(sock);
    return -1;
  }
  sockaddr_in addr = {};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  inet_pton(AF_INET, ip.c_str(), &addr.sin_addr);
  // The connect waits m_nConnectTimeout seconds at most, and never past the fetch deadline.
  if (nonb_connect(sock, reinterpret_cast<sockaddr*>(&addr), m_nConnectTimeout) < 0) {
    report("[CHttp::createSocket] failed in nonb_connect().");
    close(sock);
    return -1;
  }
  return sock;
}

int CHttp::nonb_connect(int sock, sockaddr* addr, int seconds) {
  if (setNonBlockMode(sock) < 0) return -1;
  // Every path puts the socket back into blocking mode. The readers set non-blocking again
  // themselves.
  if (connect(sock, addr, sizeof(sockaddr_in)) == 0) return setBlockMode(sock) < 0 ? -1 : 0;
  if (errno != EINPROGRESS) {
    setBlockMode(sock);
    return -1;
  }
  const long wait = std::min<long>(static_cast<long>(seconds) * 1000, remainingMs());
  pollfd pfd = {sock, POLLOUT, 0};
  int rc;
  do {
    rc = poll(&pfd, 1, static_cast<int>(wait));
  } while (rc < 0 && errno == EINTR);
  int error = 0;
  socklen_t length = sizeof(error);
  // A refused connection shows only in the pending error.
  if (rc <= 0 || getsockopt(sock, SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0) {
    setBlockMode(sock);
    return -1;
  }
  return setBlockMode(sock) < 0 ? -1 : 0;
}

std::string CHttp::getIpByHost(const char* host) {
  if (host == nullptr) return "";
  // Literal IP text is returned without a lookup or a cache entry.
  if (isValidIp(host)) return host;
  {
    std::lock_guard<std::mutex> hold(s_ipCacheLock);
    auto it = mapIpCache.find(host);
    // A cached entry is used only while it is still valid IP text.
    if (it != mapIpCache.end() && isValidIp(it->second.c_str())) return it->second;
  }
  // The lock is not held during getaddrinfo, so a slow lookup does not hold back other threads.
  // The first IPv4 answer is taken.
  addrinfo hints = {};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* answer = nullptr;
  const int rc = getaddrinfo(host, nullptr, &hints, &answer);
  if (rc != 0 || answer == nullptr) {
    report("[CUrl::getIpByHost] error on gethostbyname(): " + std::to_string(rc) + " " + host + ".");
    if (answer != nullptr) freeaddrinfo(answer);
    return "";
  }
  char text[INET_ADDRSTRLEN] = {};
  const sockaddr_in* addr = reinterpret_cast<const sockaddr_in*>(answer->ai_addr);
  const bool ok = inet_ntop(AF_INET, &addr->sin_addr, text, sizeof(text)) != nullptr;
  freeaddrinfo(answer);
  if (!ok) {
    report("[CUrl::getIpByHost] error on inet_ntoa().");
    return "";
  }
  cacheIp(host, text);
  return text;
}

void CHttp::cacheIp(const std::string& host, const std::string& ip) {
  std::lock_guard<std::mutex> hold(s_ipCacheLock);
  // insert keeps an existing entry when two threads resolve the same host.
  mapIpCache.insert(std::make_pair(host, ip));
}

bool CHttp::isValidIp(const char* text) {
  return text != nullptr && inet_addr(text) != INADDR_NONE;
}

int CHttp::setBlockMode(int sock) {
  // Read-modify-write keeps the other status flags.
  int flags = fcntl(sock, F_GETFL, 0);
  if (flags < 0) return -1;
  return fcntl(sock, F_SETFL, flags & ~O_NONBLOCK) < 0 ? -1 : 0;
}

int CHttp::setNonBlockMode(int sock) {
  int flags = fcntl(sock, F_GETFL, 0);
  if (flags < 0) return -1;
  return fcntl(sock, F_SETFL, flags | O_NONBLOCK) < 0 ? -1 : 0;
}
