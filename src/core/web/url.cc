// URL splitting and the host and link checks of the crawler.
#include "core/web/url.h"

#include <arpa/inet.h>
#include <strings.h>

#include <cstring>

#include "common/ext_fun.h"

// A scheme's index is its row number here, 0 for http and 1 for ftp. The null row ends
// parseScheme's loop, and its index 2 is the value meaning that no scheme matched.
const SchemeRow supported_schemes[3] = {
    {"http://", 80, 1},
    {"ftp://", 21, 1},
    {nullptr, -1, 0},
};

namespace {

// The text after the last '.' (the whole text when there is none), in lower case.
std::string lowerSuffix(const std::string& text) {
  // rfind takes the last dot, so "a.tar.gif" gives "gif".
  size_t dot = text.rfind('.');
  return CExtFun::toLower((dot == std::string::npos ? text : text.substr(dot + 1)).c_str());
}

// The list must end with a null pointer, which stops the loop.
bool isOneOf(const std::string& text, const char* const* list) {
  for (; *list != nullptr; ++list) {
    if (text == *list) return true;
  }
  return false;
}

// Copies [begin, end) into a buffer of size bytes; false when it does not fit with its NUL.
bool copyPart(const char* begin, const char* end, char* out, int size) {
  // A part must be shorter than size to leave room for the NUL, so a 10-byte buffer takes at most
  // 9 characters.
  if (out == nullptr || size <= 0 || end - begin >= size) return false;
  memcpy(out, begin, static_cast<size_t>(end - begin));
  out[end - begin] = '\0';
  return true;
}

}  // namespace

CUrl::CUrl() : m_nScheme(2), m_nPort(80) {}

CUrl::CUrl(std::string url) : m_sUrl(std::move(url)), m_nScheme(2), m_nPort(80) {}

bool CUrl::parseUrl() {
  parseScheme(m_sUrl.c_str());
  if (m_nScheme != 0) return false;
  return parseUrlEx(m_sUrl);
}

bool CUrl::parseUrlEx(std::string url) {
  // Links come from pages: a CR LF here would become a header line of the request.
  for (unsigned char c : url) {
    // This also refuses tab and DEL. A blank (0x20) passes and is escaped after the split.
    if (c < 0x20 || c == 0x7f) return false;
  }
  // The scheme takes up to 9 characters, and the host and the path up to kMaxPart each.
  char scheme[10];
  char host[kMaxPart + 1];
  char path[kMaxPart + 1];
  int port = 80;
  if (!parseUrlEx(url.c_str(), scheme, sizeof(scheme), host, sizeof(host), path, sizeof(path),
                  &port)) {
    return false;
  }
  // The members change only after the whole split has succeeded.
  m_sUrl = url;
  m_sHost = host;
  m_nPort = port;
  m_sPath = path;
  // The escape runs after the length check, so a path with blanks can end up longer than kMaxPart.
  CExtFun::replace(m_sPath, " ", "%20");
  return true;
}

bool CUrl::parseUrlEx(const char* url, char* scheme, int schemeSize, char* host, int hostSize,
                      char* path, int pathSize, int* port) {
  if (url == nullptr || port == nullptr) return false;
  const char* p = url;
  // The first ':' anywhere in the text ends the scheme. A text without one gets the literal "HTTP"
  // and is read as host from its first character.
  const char* colon = strchr(url, ':');
  if (colon == nullptr) {
    if (!copyPart("HTTP", "HTTP" + 4, scheme, schemeSize)) return false;
  } else {
    if (!copyPart(url, colon, scheme, schemeSize)) return false;
    p = colon + 1;
    // The "//" is optional: "http:h/p" takes h as its host.
    if (p[0] == '/' && p[1] == '/') p += 2;
  }
  // The run of host characters takes in ':' and the port digits, and it stops at the first other
  // character, such as '/', '?', '#' or a blank.
  const char* runEnd = p;
  while (*runEnd != '\0' && isValidHostChar(*runEnd)) ++runEnd;
  const char* hostEnd = p;
  while (hostEnd < runEnd && *hostEnd != ':') ++hostEnd;
  if (!copyPart(p, hostEnd, host, hostSize)) return false;

  *port = 80;
  // Digits after the ':' are read until the run ends or a non-digit appears. Checking after each
  // digit keeps the long from growing unbounded and refuses 65536 at its last digit.
  if (hostEnd < runEnd) {
    long number = 0;
    for (const char* d = hostEnd + 1; d < runEnd && *d >= '0' && *d <= '9'; ++d) {
      number = number * 10 + (*d - '0');
      if (number > 65535) return false;
    }
    // Port 0, or a ':' with no digits after it, keeps 80.
    if (number >= 1) *port = static_cast<int>(number);
  }
  // The path is everything after the run and may be empty.
  return copyPart(runEnd, runEnd + strlen(runEnd), path, pathSize);
}

void CUrl::parseScheme(const char* url) {
  // The index is reset first, so no earlier index survives a text that matches no row.
  m_nScheme = 2;
  if (url == nullptr) return;
  for (int i = 0; supported_schemes[i].scheme != nullptr; ++i) {
    const char* scheme = supported_schemes[i].scheme;
    if (strncasecmp(url, scheme, strlen(scheme)) == 0) {
      m_nScheme = i;
      m_sScheme = scheme;
      return;
    }
  }
}

bool CUrl::isValidHost() const { return isValidHost(m_sHost.c_str()); }

bool CUrl::isValidHost(const char* host) {
  // Six characters is the minimum, so "a.com" (5) is refused.
  if (host == nullptr || strlen(host) < 6) return false;
  for (; *host != '\0'; ++host) {
    if (!isValidHostChar(*host)) return false;
  }
  return true;
}

bool CUrl::isValidHostChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == ':';
}

bool CUrl::isForeignHost(std::string host) {
  static const char* const kKnown[] = {"cn", "com", "net", "org", "info", "biz",
                                       "tv", "cc",  "hk",  "tw",  nullptr};
  if (host.empty() || host.size() > 256) return true;
  in_addr addr;
  // inet_aton returns nonzero when the text reads as an IPv4 address; such a host is never
  // foreign.
  if (inet_aton(host.c_str(), &addr) != 0) return false;
  return !isOneOf(lowerSuffix(host), kKnown);
}

bool CUrl::isSameSite(const CUrl& other) const {
  // Scheme and path are not compared.
  return m_nPort == other.m_nPort &&
         CExtFun::toLower(m_sHost.c_str()) == CExtFun::toLower(other.m_sHost.c_str());
}

bool CUrl::isImageUrl(std::string url) {
  static const char* const kImages[] = {"gif", "jpg", "jpeg", "png", "bmp", "tif", "psd", nullptr};
  if (url.empty() || url.size() > 256) return false;
  return isOneOf(lowerSuffix(url), kImages);
}
