// One HTTP request of a broker's HTTP API, described by a configuration element (path,
// method, fields, polling interval) and sent through one libcurl easy handle; the
// response's header and body are collected in memory.
#ifndef QUILLMAR_COMMON_CURL_H_
#define QUILLMAR_COMMON_CURL_H_

#include <curl/curl.h>
#include <sys/time.h>

#include <atomic>
#include <cstddef>
#include <map>
#include <string>
#include <vector>

class CLogger;
class CTag;

class CCurl {
 public:
  // Called with the request object and the argument of onResListener.
  typedef void (*ResListener)(void*, void*);

  // The text returned for a response part that was not received.
  static const char* const Blank;
  // The user agent of every request.
  static const char* const CurlAgent;
  // Default limits of a transfer, so that a stalled server cannot hold a thread.
  static const long kConnectTimeoutMs = 10000;
  static const long kTotalTimeoutMs = 60000;
  // Default cap on a received body (and on the header lines), so that a runaway answer
  // cannot exhaust memory.
  static const size_t kMaxResponseBytes = 32u << 20;
  // Most bytes of an answer that reach the log.
  static constexpr size_t kExcerptBytes = 512;

  CCurl();
  // A request to the host (scheme, host and port) with TLS verification on or off.
  CCurl(const char* host, bool sslVerify);
  // Releases the handle, the response buffers and the header lines.
  ~CCurl();

  CCurl(const CCurl&) = delete;
  CCurl& operator=(const CCurl&) = delete;

  // The log that requests report warnings to; standard error while none is set. The
  // logger must outlive every later report.
  static void setLogger(CLogger* logger);

  // Adds one header line per child: its "prefix" attribute followed by its text. Must
  // come before init. A null element adds nothing.
  void addHeader(CTag* headerTag);
  // Adds one header line. Must come before init.
  void addHeader(const char* line);
  void setHost(const char* host);
  // Sets the path, each parameter key replaced by its percent-encoded value.
  void setPath(const char* path, const std::map<std::string, std::string>& params);
  void setSslVerify(bool verify);
  // Connect and total limits of a transfer in milliseconds; applied at init.
  void setTimeouts(long connectMs, long totalMs);
  // Most bytes a body (or the header lines) may have; past it the transfer fails. Applied
  // at init.
  void setMaxResponse(size_t bytes);

  // Creates and sets up the handle; collects the header too with getHeader. 0, or 2
  // when the handle cannot be created. Turning verification off logs a warning.
  int init(bool getHeader, ResListener listener);
  // Builds fields, URL and method from the perform element (null keeps the stored one)
  // and hands them to the handle.
  void setEasyPerform(CTag* performTag);
  // True when the request is due by the element's "interval" attribute (milliseconds).
  bool chkInterval();
  // Drops the previous response and performs the transfer; libcurl's result code.
  int doEasyPerform();
  // Recreates the handle as init did and applies the stored perform element; 0 or 2.
  int reset();
  // Releases the handle and the response buffers.
  void clean();
  // Releases the response buffers.
  void clear();

  CURL* getCurlHandle() { return m_pCurl; }
  // The received header lines or body, Blank when none was received.
  const char* getResHeader() const;
  const char* getResContents() const;
  // Bytes of the received body.
  size_t getResSize() const;
  // The HTTP status of the last transfer; 0 when none was received.
  long getResponseCode();
  // The received body fit for one log line: at most kExcerptBytes of it, control characters
  // as blanks, followed by its whole length in bytes ("... [n bytes]").
  std::string resExcerpt() const;
  // The same for any text.
  static std::string excerpt(const char* data, size_t size);
  // At most bytes of the text, control characters as blanks, "..." when cut.
  static std::string clip(const char* data, size_t size, size_t bytes);
  ResListener getResListener() const { return m_pResListener; }
  // Calls the listener with this object and arg.
  void onResListener(void* arg);
  CTag* getPerformTag() { return m_pPerformTag; }
  // The perform element's "request" or "response" element, or null.
  CTag* getReqTag();
  CTag* getResTag();
  std::string getUrl() const { return m_sUrl; }
  std::string getFields() const { return m_sFields; }
  std::string getMethod() const { return m_sMethod; }
  // Debug text: method, URL, fields and the names (never the values) of the headers.
  std::string toString() const;

 private:
  // A received response part; data is NUL-terminated, or null when nothing came. limit caps
  // size.
  struct Buffer {
    char* data;
    size_t size;
    size_t limit;
  };

  // Starting state of the constructors; releases nothing.
  void init();
  // Sets up a fresh handle from the stored flags, listener and header list.
  int setupHandle();
  static void freeBuffer(Buffer* buf);
  // libcurl callback: appends a received piece to the Buffer at userdata.
  static size_t appendPiece(char* ptr, size_t size, size_t nmemb, void* userdata);
  static std::string escape(const std::string& text);
  static void logWarning(const std::string& text);

  // Transfer handle and what was received on it.
  CURL* m_pCurl;
  bool m_bGetHeader;
  Buffer m_resHeader;
  Buffer m_resContents;
  ResListener m_pResListener;

  // Request header lines, copied in.
  std::vector<std::string> m_vecHeader;
  struct curl_slist* m_pHeaderList;

  // The request as built by setPath and setEasyPerform.
  std::string m_sUrl;
  std::string m_sHost;
  std::string m_sPath;
  std::string m_sFields;
  std::string m_sMethod;
  bool m_bSslVerify;
  long m_nConnectTimeoutMs;
  long m_nTotalTimeoutMs;
  CTag* m_pPerformTag;  // belongs to the configuration

  // When the request was last found due (monotonic clock).
  struct timeval m_tvLast;

  // Where warnings are reported, for the whole process.
  static std::atomic<CLogger*> s_pLogger;
};

#endif  // QUILLMAR_COMMON_CURL_H_
