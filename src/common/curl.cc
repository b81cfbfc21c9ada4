// A configured HTTP request over one libcurl easy handle.
#include "common/curl.h"

#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/ext_fun.h"
#include "common/logger.h"
#include "common/tag.h"

const char* const CCurl::Blank = "";
const char* const CCurl::CurlAgent = "Quillmar/1.0";
// Atomic because every instance shares it: setLogger may run while other threads are already
// logging.
std::atomic<CLogger*> CCurl::s_pLogger{nullptr};

void CCurl::setLogger(CLogger* logger) { s_pLogger = logger; }

void CCurl::logWarning(const std::string& text) {
  CLogger* logger = s_pLogger;
  if (logger != nullptr) {
    logger->warn(text);
  } else {
    // Until a logger is installed, warnings still reach stderr instead of being dropped.
    fprintf(stderr, "%s\n", text.c_str());
  }
}

namespace {

struct timeval monotonicNow() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  struct timeval tv;
  tv.tv_sec = ts.tv_sec;
  tv.tv_usec = ts.tv_nsec / 1000;
  return tv;
}

// The URL without its user information ("user:password@" before the host), fit for a log.
std::string withoutUserInfo(const std::string& url) {
  const size_t scheme = url.find("://");
  const size_t start = scheme == std::string::npos ? 0 : scheme + 3;
  const size_t end = std::min(url.find_first_of("/?#", start), url.size());
  // Searching back from end - 1 takes the last @ of the authority, so an @ in the path or query is
  // never matched.
  const size_t at = url.rfind('@', end == 0 ? 0 : end - 1);
  if (at == std::string::npos || at < start || at >= end) return url;
  return url.substr(0, start) + url.substr(at + 1);
}

}  // namespace

CCurl::CCurl() { init(); }

CCurl::CCurl(const char* host, bool sslVerify) {
  init();
  m_sHost = host != nullptr ? host : "";
  m_bSslVerify = sslVerify;
}

CCurl::~CCurl() {
  clean();
  if (m_pHeaderList != nullptr) curl_slist_free_all(m_pHeaderList);
}

void CCurl::init() {
  // Sets defaults only; no libcurl handle exists until init(getHeader, listener) or reset calls
  // setupHandle.
  m_pCurl = nullptr;
  m_bGetHeader = false;
  m_resHeader = Buffer{nullptr, 0, kMaxResponseBytes};
  m_resContents = Buffer{nullptr, 0, kMaxResponseBytes};
  m_pResListener = nullptr;
  m_pHeaderList = nullptr;
  m_bSslVerify = true;
  m_nConnectTimeoutMs = kConnectTimeoutMs;
  m_nTotalTimeoutMs = kTotalTimeoutMs;
  m_pPerformTag = nullptr;
  m_tvLast = timeval{0, 0};
}

void CCurl::addHeader(CTag* headerTag) {
  if (headerTag == nullptr) return;
  for (CTag* child : headerTag->m_vecChildTag) {
    // The optional prefix attribute goes before the element text, e.g. prefix "X-Key: " with text
    // "v" gives "X-Key: v".
    std::string line = child->getTagAttr("prefix", "") + child->m_sValue;
    m_vecHeader.push_back(line);
    addHeader(line.c_str());
  }
}

void CCurl::addHeader(const char* line) {
  if (line == nullptr) return;
  struct curl_slist* list = curl_slist_append(m_pHeaderList, line);
  // curl_slist_append returns null on failure; keeping the old pointer keeps the headers added so
  // far.
  if (list != nullptr) m_pHeaderList = list;
}

void CCurl::setHost(const char* host) { m_sHost = host != nullptr ? host : ""; }

void CCurl::setPath(const char* path, const std::map<std::string, std::string>& params) {
  m_sPath = path != nullptr ? path : "";
  for (const auto& param : params) {
    // Each value is URL-escaped before CExtFun::replace puts it in place of its parameter name in
    // the path.
    CExtFun::replace(m_sPath, param.first, escape(param.second));
  }
}

void CCurl::setSslVerify(bool verify) { m_bSslVerify = verify; }

void CCurl::setTimeouts(long connectMs, long totalMs) {
  // Stored only; the handle picks the new values up at its next setup by init or reset.
  m_nConnectTimeoutMs = connectMs;
  m_nTotalTimeoutMs = totalMs;
}

void CCurl::setMaxResponse(size_t bytes) {
  // appendPiece enforces the new limit at once, while the libcurl size option follows at the next
  // setup.
  m_resHeader.limit = bytes;
  m_resContents.limit = bytes;
}

int CCurl::init(bool getHeader, ResListener listener) {
  m_bGetHeader = getHeader;
  m_pResListener = listener;
  // Returns 2 when no handle can be created; on success the interval clock starts, so the first
  // interval has to pass in full.
  int rc = setupHandle();
  if (rc == 0) m_tvLast = monotonicNow();
  return rc;
}

int CCurl::setupHandle() {
  if (m_pCurl != nullptr) curl_easy_cleanup(m_pCurl);
  m_pCurl = curl_easy_init();
  if (m_pCurl == nullptr) return 2;
  if (m_bGetHeader) {
    curl_easy_setopt(m_pCurl, CURLOPT_HEADERFUNCTION, appendPiece);
    curl_easy_setopt(m_pCurl, CURLOPT_HEADERDATA, &m_resHeader);
  }
  curl_easy_setopt(m_pCurl, CURLOPT_WRITEFUNCTION, appendPiece);
  curl_easy_setopt(m_pCurl, CURLOPT_WRITEDATA, &m_resContents);
  curl_easy_setopt(m_pCurl, CURLOPT_USERAGENT, CurlAgent);
  // Several threads send requests; time-outs must not rely on signals.
  curl_easy_setopt(m_pCurl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(m_pCurl, CURLOPT_CONNECTTIMEOUT_MS, m_nConnectTimeoutMs);
  curl_easy_setopt(m_pCurl, CURLOPT_TIMEOUT_MS, m_nTotalTimeoutMs);
  // Lets libcurl refuse a body whose announced size already exceeds the limit; appendPiece catches
  // the rest.
  curl_easy_setopt(m_pCurl, CURLOPT_MAXFILESIZE_LARGE,
                   static_cast<curl_off_t>(m_resContents.limit));
  // libcurl keeps this pointer, not a copy; a list first created after setup is attached only at
  // the next init or reset.
  if (m_pHeaderList != nullptr) curl_easy_setopt(m_pCurl, CURLOPT_HTTPHEADER, m_pHeaderList);
  // Only an https host can have verification turned off; plain http has nothing to verify.
  if (m_sHost.compare(0, 5, "https") == 0 && !m_bSslVerify) {
    curl_easy_setopt(m_pCurl, CURLOPT_SSL_VERIFYPEER, 0L);
    curl_easy_setopt(m_pCurl, CURLOPT_SSL_VERIFYHOST, 0L);
    logWarning("[CCurl::init] TLS verification is off for " + withoutUserInfo(m_sHost) + ".");
  }
  return 0;
}

void CCurl::setEasyPerform(CTag* performTag) {
  // A null tag keeps the stored one, which lets reset rebuild the same request on a new handle.
  if (performTag != nullptr) m_pPerformTag = performTag;
  m_sFields.clear();
  CTag* request = getReqTag();
  if (request != nullptr) {
    for (CTag* child : request->m_vecChildTag) {
      // Children with empty text are skipped; name and value are escaped, so name q with text a&b
      // adds q=a%26b.
      if (child->m_sValue.empty()) continue;
      if (!m_sFields.empty()) m_sFields += "&";
      m_sFields += escape(child->getTagAttr("name", "")) + "=" + escape(child->m_sValue);
    }
  }
  m_sUrl = m_sHost + m_sPath;
  m_sMethod.clear();
  if (m_pPerformTag != nullptr) {
    CTag* method = m_pPerformTag->getTagByName("method");
    if (method != nullptr) m_sMethod = method->m_sValue;
  }
  // Only GET carries the fields in the query string; other methods send them as the body below.
  if (m_sMethod == "GET" && !m_sFields.empty()) m_sUrl += "?" + m_sFields;
  if (m_pCurl == nullptr) return;

  // A handle may be set up again for another method; start from a plain GET.
  curl_easy_setopt(m_pCurl, CURLOPT_CUSTOMREQUEST, nullptr);
  curl_easy_setopt(m_pCurl, CURLOPT_HTTPGET, 1L);
  if (m_sMethod != "GET") {
    // POST follows from setting post fields; other verbs such as PUT or DELETE are sent as a
    // custom request.
    if (m_sMethod != "POST") {
      curl_easy_setopt(m_pCurl, CURLOPT_CUSTOMREQUEST, m_sMethod.c_str());
    }
    if (!m_sFields.empty() || m_sMethod == "POST") {
      // The size is set before the copy so exactly that many bytes are copied; a POST without
      // fields still sends an empty body instead of staying GET.
      curl_easy_setopt(m_pCurl, CURLOPT_POSTFIELDSIZE, static_cast<long>(m_sFields.size()));
      curl_easy_setopt(m_pCurl, CURLOPT_COPYPOSTFIELDS, m_sFields.c_str());
    }
  }
  curl_easy_setopt(m_pCurl, CURLOPT_URL, m_sUrl.c_str());
}

bool CCurl::chkInterval() {
  long interval = 0;
  if (m_pPerformTag != nullptr) {
    interval = strtol(m_pPerformTag->getTagAttr("interval", "0").c_str(), nullptr, 10);
  }
  // interval is in milliseconds: with 500 and the mark at 10.000 s, a call at 10.400 s gives
  // false, one at 10.600 s gives true and moves the mark.
  if (interval < 1) return true;
  struct timeval now = monotonicNow();
  long elapsed = (now.tv_sec - m_tvLast.tv_sec) * 1000 + (now.tv_usec - m_tvLast.tv_usec) / 1000;
  if (elapsed <= interval) return false;
  m_tvLast = now;
  return true;
}

int CCurl::doEasyPerform() {
  // The previous response is freed first, so earlier getResContents pointers become invalid;
  // CURLE_FAILED_INIT means no handle was set up.
  clear();
  if (m_pCurl == nullptr) return CURLE_FAILED_INIT;
  return curl_easy_perform(m_pCurl);
}

int CCurl::reset() {
  // Unlike init with arguments, reset keeps the getHeader choice and the listener and does not
  // restart the interval clock.
  clean();
  int rc = setupHandle();
  if (rc != 0) return rc;
  setEasyPerform(nullptr);
  return 0;
}

void CCurl::clean() {
  if (m_pCurl != nullptr) {
    curl_easy_cleanup(m_pCurl);
    m_pCurl = nullptr;
  }
  clear();
}

void CCurl::clear() {
  freeBuffer(&m_resHeader);
  freeBuffer(&m_resContents);
}

const char* CCurl::getResHeader() const {
  return m_resHeader.data != nullptr ? m_resHeader.data : Blank;
}

const char* CCurl::getResContents() const {
  return m_resContents.data != nullptr ? m_resContents.data : Blank;
}

size_t CCurl::getResSize() const { return m_resContents.size; }

long CCurl::getResponseCode() {
  long status = 0;
  if (m_pCurl == nullptr || curl_easy_getinfo(m_pCurl, CURLINFO_RESPONSE_CODE, &status) != CURLE_OK) {
    return 0;
  }
  return status;
}

std::string CCurl::resExcerpt() const {
  return excerpt(m_resContents.data != nullptr ? m_resContents.data : Blank, m_resContents.size);
}

std::string CCurl::excerpt(const char* data, size_t size) {
  return clip(data, size, kExcerptBytes) + " [" + std::to_string(size) + " bytes]";
}

std::string CCurl::clip(const char* data, size_t size, size_t bytes) {
  // A broker's answer can be megabytes, and its line breaks could forge log lines.
  if (data == nullptr) return "";
  // With size 7, bytes 4 and data "ab", a line break, "cdef", the result is "ab c...": control
  // bytes become spaces.
  std::string text(data, std::min(size, bytes));
  for (char& c : text) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = ' ';
  }
  if (size > bytes) text += "...";
  return text;
}

void CCurl::onResListener(void* arg) {
  if (m_pResListener != nullptr) m_pResListener(this, arg);
}

CTag* CCurl::getReqTag() {
  return m_pPerformTag != nullptr ? m_pPerformTag->getTagByName("request") : nullptr;
}

CTag* CCurl::getResTag() {
  return m_pPerformTag != nullptr ? m_pPerformTag->getTagByName("response") : nullptr;
}

std::string CCurl::toString() const {
  std::string text = "\n>>>> [Curl] <<<<";
  text += "\nMethod: " + m_sMethod;
  text += "\nUrl: " + m_sUrl;
  text += "\nFields: " + m_sFields;
  text += "\nChunk: ";
  // Header values carry credentials; only the names are shown.
  for (const struct curl_slist* item = m_pHeaderList; item != nullptr; item = item->next) {
    std::string line = item->data;
    // Cut at the first : or ; so "X-Key: v" shows only X-Key; the ; form is how libcurl sends an
    // empty header.
    text += line.substr(0, line.find_first_of(":;"));
  }
  return text;
}

void CCurl::freeBuffer(Buffer* buf) {
  free(buf->data);
  buf->data = nullptr;
  buf->size = 0;
}

size_t CCurl::appendPiece(char* ptr, size_t size, size_t nmemb, void* userdata) {
  Buffer* buf = static_cast<Buffer*>(userdata);
  size_t piece = size * nmemb;
  // Returning less than the piece makes libcurl fail the transfer.
  if (piece > buf->limit || buf->size > buf->limit - piece) return 0;
  // The extra byte keeps the data NUL-terminated; if realloc fails, the old data stays valid.
  char* grown = static_cast<char*>(realloc(buf->data, buf->size + piece + 1));
  if (grown == nullptr) return 0;
  memcpy(grown + buf->size, ptr, piece);
  buf->data = grown;
  buf->size += piece;
  buf->data[buf->size] = '\0';
  return piece;
}

std::string CCurl::escape(const std::string& text) {
  char* escaped = curl_easy_escape(nullptr, text.c_str(), static_cast<int>(text.size()));
  if (escaped == nullptr) return std::string();
  std::string result = escaped;
  curl_free(escaped);
  return result;
}
