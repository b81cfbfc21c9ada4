// One configured broker request with its last answer, performed through libcurl. Not safe for
// concurrent use: callers take the channel's lock around a request and the reading of its answer.
#ifndef QUILLMAR_PLUGIN_REST_CURL_IMPL_H_
#define QUILLMAR_PLUGIN_REST_CURL_IMPL_H_

#include <curl/curl.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "common/critical_section.h"

// One request parameter: every occurrence of key in the Request text becomes value. A value is
// encoded for where the Request puts it unless it is marked as already encoded.
struct ReqParam {
  std::string key;
  std::string value;
  bool encoded = false;
};

class CCurlImpl;
// Called with a polled channel and the plugin.
typedef void (*ResListener)(CCurlImpl* channel, void* plugin);

class CCurlImpl {
 public:
  // Empty channel for the host ("scheme://host:port") and TLS verification flag; no handle yet.
  CCurlImpl(const char* host, bool sslVerify);
  // Cleans up the handle, both buffers and the header list.
  ~CCurlImpl();

  CCurlImpl(const CCurlImpl&) = delete;
  CCurlImpl& operator=(const CCurlImpl&) = delete;

  // Appends request header lines; must precede init().
  void addHeader(const char* line);
  void addHeaders(std::vector<const char*>& lines);
  // Stores the path with every placeholder key replaced by its value, percent-encoded.
  void setPath(const char* path, std::map<std::string, std::string>& placeholders);
  // Repeats the replacement on the stored path.
  void setPath(std::map<std::string, std::string>& placeholders);
  // Parses a Response value ("[member:]Field-key,...") into the field map.
  void parseResFileds(const char* text);
  // The JSON key of a field, the empty text when absent.
  std::string getResField(const char* field) const;
  // Creates and sets up the handle: 0, or 2 when libcurl gives none.
  int init(std::string method, std::string request, bool keepHeaders, ResListener listener);
  // Builds the URL and request text from the parameters and sets them: libcurl's code.
  int setEasyPerform(std::vector<ReqParam>* params);
  // Frees the previous answer and performs the request: libcurl's code (0 success).
  int doEasyPerform();
  // True, restarting the interval, when the interval is positive and more ms than it passed.
  bool chkRefresh();
  // Sets the polling interval in milliseconds (read by the polling thread).
  void setRefreshInterval(long ms);
  // Calls the response listener with this channel and the plugin.
  void onResListener(void* plugin);

  CURL* getCurlHandle() const { return m_curl; }
  // Captured header lines and body, the empty text when none.
  const char* getResHeader() const { return m_header.empty() ? "" : m_header.c_str(); }
  const char* getResContents() const { return m_body.c_str(); }
  size_t getResSize() const { return m_body.size(); }
  ResListener getResListener() const { return m_listener; }
  // The HTTP status of the last transfer, 0 when none.
  long getResponseCode() const;
  // Effective URL of the last transfer, the empty text when none.
  std::string getUrl() const;
  // Debug text of the request and an excerpt of the answer; header lines show their names only.
  std::string toString() const;
  // Frees both buffers.
  void clear();
  // The section's Request, before the parameters are put in.
  const std::string& getRequestTemplate() const { return m_request; }
  // The request text as last built.
  const std::string& getRequestText() const { return m_requestText; }
  // The INI section the channel was made for, which messages name.
  void setName(const std::string& name) { m_name = name; }
  // Path in the answer of the broker's reason for not carrying the request out; empty: none.
  void setReasonPath(const std::string& path) { m_reasonPath = path; }
  const std::string& getReasonPath() const { return m_reasonPath; }
  const std::string& getName() const { return m_name; }
  // A transfer in progress is aborted once the flag is set; must precede init().
  void setAbortFlag(const std::atomic<bool>* flag) { m_abort = flag; }
  // True when the last transfer succeeded with a status of 2xx.
  bool answered(int rc) const;
  // Whether a failed poll of this channel was already reported; polls report once until the
  // channel answers again. Guarded by the channel's lock.
  bool failureSaid = false;

  // Percent-encodes everything but unreserved characters.
  static std::string percentEncode(const std::string& text);
  // Escapes a text for the inside of a JSON string.
  static std::string jsonEscape(const std::string& text);
  // Encodes a value for the request text: JSON-escaped into a JSON body, else percent-encoded.
  std::string encodeValue(const std::string& value) const;
  // Connect and total time-outs of every handle initialised afterwards, ms.
  static void setTimeouts(long connectMs, long totalMs);
  // The monotonic clock in microseconds used by chkRefresh; null restores the system's.
  static void setClock(int64_t (*nowUs)());

  // One request at a time: a getter holds this from setting parameters to the end of reading
  // its answer; the poller only tries it.
  CCriticalSection& lock() { return m_lock; }

 private:
  static size_t writeCallBack(char* data, size_t size, size_t count, void* buffer);
  static int progressCallBack(void* abort, curl_off_t, curl_off_t, curl_off_t, curl_off_t);
  static int64_t nowUs();
  bool jsonRequest() const;

  // The handle and what it was set up with.
  CURL* m_curl = nullptr;
  bool m_keepHeaders = false;
  ResListener m_listener = nullptr;
  curl_slist* m_headers = nullptr;
  std::vector<std::string> m_headerLines;
  bool m_sslVerify;
  std::string m_host, m_method, m_path, m_pathTemplate, m_request, m_requestText;
  std::map<std::string, std::string> m_resFields;
  std::string m_reasonPath;
  std::string m_name;
  const std::atomic<bool>* m_abort = nullptr;

  // The last answer, written by libcurl during doEasyPerform.
  std::string m_header, m_body;

  // Polling state, shared with the polling thread.
  std::atomic<int64_t> m_lastRefreshUs{0};
  std::atomic<long> m_refreshMs{0};

  CCriticalSection m_lock;
};

#endif  // QUILLMAR_PLUGIN_REST_CURL_IMPL_H_
