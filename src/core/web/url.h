// CUrl: a URL of the commentary site split into scheme, host, port and path, with the checks
// the crawler applies to hosts and links before it fetches anything.
#ifndef QUILLMAR_CORE_WEB_URL_H_
#define QUILLMAR_CORE_WEB_URL_H_

#include <string>

// One row of the scheme table: scheme text, default port, whether it is known.
struct SchemeRow {
  const char* scheme;
  int defaultPort;
  int supported;
};

// "http://", "ftp://" and an end row; only the first is ever fetched.
extern const SchemeRow supported_schemes[3];

class CUrl {
 public:
  // Longest host or path the parse buffers hold (one more byte for the NUL).
  static constexpr int kMaxPart = 255;

  // Empty URL, scheme index 2 (none), port 80.
  CUrl();
  // Keeps the URL text; nothing is parsed yet.
  explicit CUrl(std::string url);
  CUrl(const CUrl&) = default;
  CUrl& operator=(const CUrl&) = default;

  // Parses the stored text; true only for a well-formed "http://" URL, which fills scheme,
  // host, port and path. Control bytes and a host or path over 255 characters are refused;
  // blanks in the path are sent as "%20".
  bool parseUrl();
  // The parsing step of parseUrl over the given text.
  bool parseUrlEx(std::string url);
  // Splits a URL into the caller's scheme, host and path buffers (each with its size) and
  // port; false when a part does not fit its buffer or the port is not a TCP port.
  static bool parseUrlEx(const char* url, char* scheme, int schemeSize, char* host, int hostSize,
                         char* path, int pathSize, int* port);
  // Sets scheme index and text from the start of the URL (case-insensitive); index 2 when no
  // row matches.
  void parseScheme(const char* url);

  // True when the host has at least 6 characters, all of them valid host characters.
  bool isValidHost() const;
  static bool isValidHost(const char* host);
  // True for an ASCII letter, digit, '-', '.', '_' or ':'.
  static bool isValidHostChar(char c);
  // True when the host's top-level part is none of the site's known ones; an empty host or
  // one over 256 characters is foreign, a dotted IPv4 address is not.
  static bool isForeignHost(std::string host);
  // True when both name the same host (in any case) and port.
  bool isSameSite(const CUrl& other) const;
  // True when the URL ends in an image extension; false for an empty or over-long URL.
  static bool isImageUrl(std::string url);

  const std::string& getUrl() const { return m_sUrl; }
  int getSchemeIndex() const { return m_nScheme; }
  const std::string& getScheme() const { return m_sScheme; }
  const std::string& getHost() const { return m_sHost; }
  int getPort() const { return m_nPort; }
  const std::string& getPath() const { return m_sPath; }

 private:
  // The URL as given and what the parse found in it.
  std::string m_sUrl;
  int m_nScheme;
  std::string m_sScheme;
  std::string m_sHost;
  int m_nPort;
  std::string m_sPath;
};

#endif  // QUILLMAR_CORE_WEB_URL_H_
