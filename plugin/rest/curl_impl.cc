// Request channel of the REST broker plugin.
#include "rest/curl_impl.h"

#include <time.h>

#include <cstring>

#include "rest/utils.h"

namespace {

// A broker answer larger than this is refused rather than held in memory.
const size_t kMaxAnswer = 32u << 20;

// Read by init on every call, so setTimeouts affects only handles set up after it: connect 10000
// ms, whole transfer 60000 ms by default; a null clock means CLOCK_MONOTONIC is used.
std::atomic<long> g_connectMs{10000};
std::atomic<long> g_totalMs{60000};
std::atomic<int64_t (*)()> g_clock{nullptr};

}  // namespace

CCurlImpl::CCurlImpl(const char* host, bool sslVerify)
    : m_sslVerify(sslVerify), m_host(host == nullptr ? "" : host) {}

CCurlImpl::~CCurlImpl() {
  if (m_curl != nullptr) curl_easy_cleanup(m_curl);
  if (m_headers != nullptr) curl_slist_free_all(m_headers);
}

void CCurlImpl::addHeader(const char* line) {
  if (line == nullptr) return;
  // The header list is attached only by init, and only when it is non-null then, so lines added
  // after init are not sent; the copy in m_headerLines feeds toString.
  m_headers = curl_slist_append(m_headers, line);
  m_headerLines.push_back(line);
}

void CCurlImpl::addHeaders(std::vector<const char*>& lines) {
  for (const char* line : lines) addHeader(line);
}

void CCurlImpl::setPath(const char* path, std::map<std::string, std::string>& placeholders) {
  m_pathTemplate = path == nullptr ? "" : path;
  setPath(placeholders);
}

void CCurlImpl::setPath(std::map<std::string, std::string>& placeholders) {
  // Each call starts again from the stored template, so earlier values never linger: with {"$id":
  // "a b"} the template "/x/$id" becomes "/x/a%20b", keys applied in sorted order.
  m_path = m_pathTemplate;
  for (const auto& entry : placeholders) {
    CUtils::replace(m_path, entry.first.c_str(), percentEncode(entry.second).c_str());
  }
}

// "prices:Bid-bid,Ask-ask" gives JsonResTargetName "prices", Bid to "bid" and Ask to "ask";
// without a colon the target name stays empty, pairs without a dash are skipped, and emplace keeps
// the first of duplicate fields.
void CCurlImpl::parseResFileds(const char* text) {
  m_resFields.clear();
  std::string rest = text == nullptr ? "" : text;
  m_resFields.emplace("JsonResTargetName", "");
  size_t colon = rest.find(':');
  if (colon != std::string::npos) {
    m_resFields["JsonResTargetName"] = rest.substr(0, colon);
    rest = rest.substr(colon + 1);
  }
  size_t start = 0;
  // The <= bound lets a trailing segment after the last comma be read; the loop ends at the break
  // once no comma is left.
  while (start <= rest.size()) {
    size_t comma = rest.find(',', start);
    std::string pair = rest.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    size_t dash = pair.find('-');
    if (dash != std::string::npos) m_resFields.emplace(pair.substr(0, dash), pair.substr(dash + 1));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
}

std::string CCurlImpl::getResField(const char* field) const {
  auto it = m_resFields.find(field);
  return it == m_resFields.end() ? "" : it->second;
}

int CCurlImpl::init(std::string method, std::string request, bool keepHeaders, ResListener listener) {
  // The handle is created once and reused by later calls; only the options set below are
  // refreshed.
  if (m_curl == nullptr) m_curl = curl_easy_init();
  if (m_curl == nullptr) return 2;
  m_method = method;
  m_request = request;
  m_keepHeaders = keepHeaders;
  m_listener = listener;
  m_lastRefreshUs = nowUs();
  // Without keepHeaders no header callback is installed and m_header stays empty.
  if (keepHeaders) {
    curl_easy_setopt(m_curl, CURLOPT_HEADERFUNCTION, writeCallBack);
    curl_easy_setopt(m_curl, CURLOPT_HEADERDATA, &m_header);
  }
  curl_easy_setopt(m_curl, CURLOPT_WRITEFUNCTION, writeCallBack);
  curl_easy_setopt(m_curl, CURLOPT_WRITEDATA, &m_body);
  curl_easy_setopt(m_curl, CURLOPT_USERAGENT, "RestApi-Plugin/1.0");
  curl_easy_setopt(m_curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(m_curl, CURLOPT_CONNECTTIMEOUT_MS, g_connectMs.load());
  curl_easy_setopt(m_curl, CURLOPT_TIMEOUT_MS, g_totalMs.load());
  if (m_headers != nullptr) curl_easy_setopt(m_curl, CURLOPT_HTTPHEADER, m_headers);
  // libcurl calls the transfer-info callback only with NOPROGRESS off, and only a flag given
  // before init is wired in.
  if (m_abort != nullptr) {
    curl_easy_setopt(m_curl, CURLOPT_XFERINFOFUNCTION, progressCallBack);
    curl_easy_setopt(m_curl, CURLOPT_XFERINFODATA, const_cast<std::atomic<bool>*>(m_abort));
    curl_easy_setopt(m_curl, CURLOPT_NOPROGRESS, 0L);
  }
  if (m_host.compare(0, 5, "https") == 0 && !m_sslVerify) {
    curl_easy_setopt(m_curl, CURLOPT_SSL_VERIFYPEER, 0L);
    curl_easy_setopt(m_curl, CURLOPT_SSL_VERIFYHOST, 0L);
  }
  return 0;
}

bool CCurlImpl::jsonRequest() const {
  // Decided from the template, not the filled text: "  {\"a\":1}" counts as JSON, "a=1" and an
  // empty template do not.
  size_t first = m_request.find_first_not_of(" \t\r\n");
  return first != std::string::npos && (m_request[first] == '{' || m_request[first] == '[');
}

std::string CCurlImpl::encodeValue(const std::string& value) const {
  return jsonRequest() ? jsonEscape(value) : percentEncode(value);
}

int CCurlImpl::setEasyPerform(std::vector<ReqParam>* params) {
  if (m_curl == nullptr) return CURLE_FAILED_INIT;
  // Rebuilt from the template each call, replacing keys in vector order; encoded values go in
  // verbatim.
  m_requestText = m_request;
  if (params != nullptr) {
    for (const ReqParam& p : *params) {
      CUtils::replace(m_requestText, p.key.c_str(),
                      p.encoded ? p.value.c_str() : encodeValue(p.value).c_str());
    }
  }
  std::string url = m_host + m_path;
  if (m_method == "GET") {
    curl_easy_setopt(m_curl, CURLOPT_HTTPGET, 1L);
    if (!m_requestText.empty()) url += "?" + m_requestText;
  } else {
    // POSTFIELDS alone makes libcurl send a POST, so other methods such as PUT are named
    // explicitly.
    if (m_method != "POST") curl_easy_setopt(m_curl, CURLOPT_CUSTOMREQUEST, m_method.c_str());
    if (!m_requestText.empty()) {
      curl_easy_setopt(m_curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(m_requestText.size()));
      // libcurl does not copy POSTFIELDS, so m_requestText must stay unchanged until doEasyPerform
      // has run.
      curl_easy_setopt(m_curl, CURLOPT_POSTFIELDS, m_requestText.c_str());
    } else if (m_method == "POST") {
      // An empty body is still set so a bodiless POST is sent as a POST with zero length.
      curl_easy_setopt(m_curl, CURLOPT_POSTFIELDSIZE, 0L);
      curl_easy_setopt(m_curl, CURLOPT_POSTFIELDS, "");
    }
  }
  return curl_easy_setopt(m_curl, CURLOPT_URL, url.c_str());
}

int CCurlImpl::doEasyPerform() {
  if (m_curl == nullptr) return CURLE_FAILED_INIT;
  // The write callbacks append, so both buffers are emptied first or answers would pile up.
  clear();
  return curl_easy_perform(m_curl);
}

int64_t CCurlImpl::nowUs() {
  int64_t (*clock)() = g_clock.load();
  if (clock != nullptr) return clock();
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  // For 2 s and 500000 ns this gives 2000500 microseconds.
  return static_cast<int64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

bool CCurlImpl::chkRefresh() {
  long interval = m_refreshMs.load();
  if (interval < 1) return false;
  int64_t now = nowUs();
  // With an interval of 1000 ms and the last refresh at 0, now 1000999 us gives 1000 ms, not more
  // than 1000, so false; 1001000 us gives true and restarts the interval.
  if ((now - m_lastRefreshUs.load()) / 1000 <= interval) return false;
  m_lastRefreshUs = now;
  return true;
}

void CCurlImpl::setRefreshInterval(long ms) { m_refreshMs.store(ms); }

void CCurlImpl::onResListener(void* plugin) {
  if (m_listener != nullptr) m_listener(this, plugin);
}

long CCurlImpl::getResponseCode() const {
  long code = 0;
  if (m_curl != nullptr) curl_easy_getinfo(m_curl, CURLINFO_RESPONSE_CODE, &code);
  return code;
}

std::string CCurlImpl::getUrl() const {
  char* url = nullptr;
  if (m_curl != nullptr) curl_easy_getinfo(m_curl, CURLINFO_EFFECTIVE_URL, &url);
  return url == nullptr ? "" : url;
}

std::string CCurlImpl::toString() const {
  // Header values carry credentials, so only the names are shown.
  std::string text = "\nMethod: " + m_method + "\nUrl: " + getUrl() + "\nFields: " + m_requestText +
                     "\nChunk: ";
  for (size_t i = 0; i < m_headerLines.size(); ++i) {
    if (i > 0) text += ", ";
    // Only the text before the first colon is kept: "Authorization: x" shows "Authorization"; a
    // line without a colon shows whole.
    text += m_headerLines[i].substr(0, m_headerLines[i].find(':'));
  }
  return text + "\nResponse: " + CUtils::excerpt(m_body);
}

bool CCurlImpl::answered(int rc) const {
  long status = getResponseCode();
  // Both conditions are required: rc 0 with status 404 is false, as is a failed transfer whatever
  // status was read.
  return rc == CURLE_OK && status >= 200 && status <= 299;
}

int CCurlImpl::progressCallBack(void* abort, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  // A non-zero return makes libcurl abort the transfer with CURLE_ABORTED_BY_CALLBACK.
  return static_cast<std::atomic<bool>*>(abort)->load() ? 1 : 0;
}

void CCurlImpl::clear() {
  m_header.clear();
  m_body.clear();
}

size_t CCurlImpl::writeCallBack(char* data, size_t size, size_t count, void* buffer) {
  std::string* out = static_cast<std::string*>(buffer);
  size_t n = size * count;
  // The cap is 32 << 20 = 33554432 bytes; returning a count other than n makes libcurl fail the
  // transfer with a write error.
  if (out->size() + n > kMaxAnswer) return 0;
  try {
    out->append(data, n);
  } catch (...) {
    return 0;
  }
  return n;
}

std::string CCurlImpl::percentEncode(const std::string& text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    // Only unreserved characters pass unchanged; a space becomes "%20" and "/" becomes "%2F", high
    // nibble first.
    if (isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

std::string CCurlImpl::jsonEscape(const std::string& text) {
  std::string out;
  for (unsigned char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          char buf[8];
          snprintf(buf, sizeof buf, "\\u%04x", c);
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out;
}

void CCurlImpl::setTimeouts(long connectMs, long totalMs) {
  // Each value is stored on its own, and init reads them separately.
  g_connectMs = connectMs;
  g_totalMs = totalMs;
}

void CCurlImpl::setClock(int64_t (*clock)()) { g_clock = clock; }
