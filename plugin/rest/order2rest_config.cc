// The plugin's life cycle, its INI file and the mappings between the program's names and the
// broker's.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// The INI reader's member definitions are compiled here, the one file that uses them.
#define SI_IMPLEMENTATION
#include "rest/order2rest.h"
#include "rest/utils.h"

namespace {

// Sections of the five polled or shared channels, in channel order.
const char* const kChannelSections[] = {"GetPrice", "GetAccount", "GetOpenedTrades",
                                        "GetClosedTrades", "GetHistoricalData"};

// The placeholders a path may hold.
const char* const kPathPlaceholders[] = {"$account_id", "$order_id", "$trade_id", "$symbol"};

// True when the text holds the placeholder as a whole word ("$symbol" is not in "$symbols").
bool holdsPlaceholder(const std::string& text, const std::string& key) {
  // Each occurrence is tried in turn, the next search starting one past the last hit. For example,
  // text "/v3/$symbols/$symbol" with key "$symbol" first matches at 4, where the following 's'
  // rejects it. It then matches at 13, which ends the text, so the result is true.
  for (size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + 1)) {
    size_t after = at + key.size();
    // A match at the very end of the text counts, as does one followed by any character other than
    // a letter, digit or underscore, such as '/' or '&'. The cast keeps isalnum away from negative
    // char values.
    if (after >= text.size() || !(isalnum(static_cast<unsigned char>(text[after])) || text[after] == '_')) {
      return true;
    }
  }
  return false;
}

}  // namespace

COrder2Rest::COrder2Rest(IVarnhold* registry) : m_registry(registry) {
  m_stopEvent = gwin::CreateEvent(nullptr, 0, 0, nullptr);
  m_doneEvent = gwin::CreateEvent(nullptr, 0, 0, nullptr);
  // Signalling makes the event code's own lock now, so that it outlives this object when the
  // library's static objects are destroyed in reverse order.
  gwin::SetEvent(m_doneEvent);
  // Reset at once, the done event starts unsignalled, so close's wait on it returns only after the
  // worker signals it.
  gwin::ResetEvent(m_doneEvent);
}

// close runs first, so the worker is stopped and the channels freed before the handles it waits on
// are closed.
COrder2Rest::~COrder2Rest() {
  close();
  gwin::CloseHandle(m_stopEvent);
  gwin::CloseHandle(m_doneEvent);
}

void COrder2Rest::report(MsgLevel level, const std::string& text) {
  // With no registry, messages are dropped.
  if (m_registry != nullptr) m_registry->onMessage(level, text.c_str());
}

// Returns true only when answered() accepts the reply. A transfer error and a refused answer both
// give false, each after its own report; callers that must tell them apart look at
// getResponseCode.
bool COrder2Rest::performed(CCurlImpl* ch) {
  int rc = ch->doEasyPerform();
  if (rc != CURLE_OK) {
    report(MSG_LEVEL_ERROR, "[" + ch->getName() + "] " + curl_easy_strerror(static_cast<CURLcode>(rc)));
    return false;
  }
  if (ch->answered(rc)) return true;
  // The broker's own error text says most; the answer is never read as data.
  picojson::value root;
  std::string messageKey = getIni("Error", "Message");
  // The broker's message is looked for only when [Error] Message names a key, the body parses
  // (picojson returns an empty error string on success) and the top level is an object.
  if (!messageKey.empty() && picojson::parse(root, ch->getResContents()).empty() &&
      root.is<picojson::object>()) {
    const picojson::object& o = root.get<picojson::object>();
    auto error = o.find(messageKey);
    std::string text;
    // A missing key, or a value jsonToText can't turn into text, adds nothing; the status report
    // below still follows.
    if (error != o.end() && jsonToText(&error->second, text)) {
      report(MSG_LEVEL_ERROR, "[onJsonError] " + CUtils::excerpt(text));
    }
  }
  // The status and an excerpt of the body are reported for every refused answer, even after the
  // broker's message, so one failure can give two messages.
  report(MSG_LEVEL_ERROR, "[" + ch->getName() + "] HTTP status " +
                              std::to_string(ch->getResponseCode()) + ": " +
                              CUtils::excerpt(ch->getResContents()));
  return false;
}

// The failureSaid latch reports a run of refused polls once, and a good answer re-arms it. For
// example, three refusals, a success and one more refusal give two reports.
bool COrder2Rest::pollAnswered(CCurlImpl* ch, int rc) {
  // A transfer error is dropped quietly, as it always was; the channel is tried again.
  if (rc != CURLE_OK) return false;
  if (ch->answered(rc)) {
    ch->failureSaid = false;
    return true;
  }
  if (!ch->failureSaid) {
    report(MSG_LEVEL_ERROR, "[" + ch->getName() + "] poll answered HTTP status " +
                                std::to_string(ch->getResponseCode()) + ": " +
                                CUtils::excerpt(ch->getResContents()));
    ch->failureSaid = true;
  }
  return false;
}

// Only placeholders that the request template really holds are checked, and only against params
// entries with an empty value. A needed key with no entry at all passes here.
bool COrder2Rest::prepared(CCurlImpl* ch, std::vector<ReqParam>* params,
                           std::initializer_list<const char*> needed) {
  for (const char* key : needed) {
    if (!holdsPlaceholder(ch->getRequestTemplate(), key)) continue;
    for (const ReqParam& p : *params) {
      if (p.key == key && p.value.empty()) {
        report(MSG_LEVEL_ERROR, "[" + ch->getName() + "] " + key + " has no value; the request is not sent.");
        return false;
      }
    }
  }
  ch->setEasyPerform(params);
  return true;
}

// Each channel-and-field pair is warned about once until init clears the set. The lock guards only
// the set, and the report is made after it is released.
void COrder2Rest::warnUnread(const CCurlImpl* ch, const char* field) {
  std::string key = ch->getResField(field);
  std::string name = ch->getName() + " " + field;
  {
    std::lock_guard<std::mutex> hold(m_warnLock);
    if (!m_warned.insert(name).second) return;
  }
  report(MSG_LEVEL_WARN, "[" + ch->getName() + "] " + field + "-" + key + " reads nothing in the answer.");
}

// Returns 0 on success and -1 on a missing or unreadable file, a failed multi handle, a failed
// channel or any exception. The exclusive hold on m_life keeps getters, which take it shared,
// waiting through the whole setup.
int COrder2Rest::init(const char* configPath) {
  try {
    // close is called before m_life is taken, since close takes the same mutex exclusively and
    // std::shared_mutex isn't recursive.
    if (m_channels[0] != nullptr || m_multi != nullptr) close();
    std::unique_lock<std::shared_mutex> life(m_life);
    // Cleared so that the history walk and its abort flag don't act on the previous run's close.
    m_closing = false;
    {
      std::lock_guard<std::mutex> hold(m_warnLock);
      m_warned.clear();
    }
    m_ini.Reset();
    // With multi-key off, a repeated key doesn't yield several values.
    m_ini.SetMultiKey(false);
    if (configPath == nullptr || m_ini.LoadFile(configPath) < 0) {
      report(MSG_LEVEL_ERROR, "Config file open failed.");
      return -1;
    }
    // Global setup must precede any easy handle. The flag makes close clean up once per init.
    curl_global_init(CURL_GLOBAL_ALL);
    m_curlGlobal = true;
    // Parallel mode is on only for the exact text "true".
    if (getIni("Base", "parallel") == "true") {
      m_multi = curl_multi_init();
      if (m_multi == nullptr) {
        report(MSG_LEVEL_ERROR, "Can't init multi curl.");
        return -1;
      }
      report(MSG_LEVEL_INFO, "curl_multi_init succeeded.");
    }
    std::string host = getIni("Base", "Host");
    // compare clamps its length, so a host shorter than five characters just fails the test. This
    // is only a warning; setup goes on.
    if (!getSslVerify() && host.compare(0, 5, "https") == 0) {
      report(MSG_LEVEL_WARN, "TLS verification is off for " + host + ".");
    }
    m_accountId = getIni("Base", "AccountID");
    // Zero means an unknown broker clock; the history walk ignores a non-positive value.
    m_serverTime.store(0);
    {
      std::lock_guard<std::mutex> hold(m_placeLock);
      // Guarded because makeChannel and the history walk read this map.
      m_placeholders["$account_id"] = m_accountId;
    }
    // If a channel fails, the ones built before it stay in m_channels until close or the next init
    // frees them.
    return initCurl();
  } catch (const std::exception& e) {
    report(MSG_LEVEL_ERROR, std::string("init: ") + e.what());
    return -1;
  }
}

// The order is: raise the flag and stop event, wait for the worker, then take m_life exclusively
// so calls in flight end before their channels are freed. A second call finds nothing left to
// clean beyond the null channels.
int COrder2Rest::close() {
  m_closing = true;
  gwin::SetEvent(m_stopEvent);
  if (m_started) {
    // Waits without limit, so the worker must signal the done event for close to return.
    gwin::WaitForSingleObject(m_doneEvent, gwin::INFINITE);
    m_thread.reset();
    m_started = false;
  }
  // Requests in flight finish (a history walk ends at its page) before their channels go.
  std::unique_lock<std::shared_mutex> life(m_life);
  freeChannels();
  if (m_multi != nullptr) {
    curl_multi_cleanup(m_multi);
    m_multi = nullptr;
  }
  if (m_curlGlobal) {
    curl_global_cleanup();
    m_curlGlobal = false;
  }
  return 0;
}

// Deleting a null pointer does nothing. The nulls left behind make the getters return -1.
void COrder2Rest::freeChannels() {
  for (CCurlImpl*& ch : m_channels) {
    delete ch;
    ch = nullptr;
  }
}

std::string COrder2Rest::getIni(const char* section, const char* key, const char* def) const {
  const char* value = m_ini.GetValue(section, key, def);
  // A null from the INI reader becomes an empty string.
  return value == nullptr ? "" : value;
}

// Header values are emitted in the sorted order of their key names, as strings, so keys "1", "2"
// and "10" send the headers in the order 1, 10, 2. The key names themselves are never sent.
void COrder2Rest::getHeaders(std::vector<std::string>& lines) const {
  CSimpleIniCaseA::TNamesDepend keys;
  m_ini.GetAllKeys("Header", keys);
  std::vector<std::string> names;
  for (const auto& k : keys) names.push_back(k.pItem);
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) lines.push_back(getIni("Header", name.c_str()));
}

bool COrder2Rest::getSslVerify() const {
  // Only an explicit "false" turns verification off; a typo keeps it on.
  return getIni("Base", "SslVerify", "true") != "false";
}

// The value is in hours, and the result is in seconds. For example, "-5" gives -18000. Text that
// strtol doesn't consume entirely, such as "3h", or a value beyond ±48, gives 0.
long COrder2Rest::getAdjustmentTimezone() const {
  std::string text = getIni("Base", "AdjustmentTimezone", "0");
  char* end = nullptr;
  long hours = strtol(text.c_str(), &end, 10);
  if (text.empty() || *end != '\0' || hours > 48 || hours < -48) return 0;
  return hours * 3600;
}

std::string COrder2Rest::transfSymbol(const char* symbol) const {
  std::string out = symbol == nullptr ? "" : symbol;
  // With Combination "_", "EUR/USD" becomes "EUR_USD".
  CUtils::replace(out, "/", getIni("Symbol", "Combination").c_str());
  return out;
}

// Reads a null-terminated array; a null array gives "". For example, {"EUR/USD","USD/JPY"} with
// Combination "_" and Delimiter "," gives "EUR_USD,USD_JPY".
std::string COrder2Rest::transfSymbols(const char** symbols) const {
  std::string out;
  std::string delimiter = getIni("Symbol", "Delimiter");
  for (int i = 0; symbols != nullptr && symbols[i] != nullptr; ++i) {
    if (i > 0) out += delimiter;
    out += transfSymbol(symbols[i]);
  }
  return out;
}

std::string COrder2Rest::symbolIn(const std::string& symbol) const {
  std::string out = symbol;
  // The inverse of transfSymbol, turning the broker's joiner back into "/".
  CUtils::replace(out, getIni("Symbol", "Combination").c_str(), "/");
  return out;
}

std::string COrder2Rest::transfSide(const std::string& side) const {
  if (side.empty()) return "";
  // Any non-empty text other than the [Side] B value counts as a sell.
  return side == getIni("Side", "B") ? "B" : "S";
}

std::string COrder2Rest::transfSide(double amount) {
  // The sign of the amount chooses the side; zero gives "".
  if (amount > 0) return "B";
  if (amount < 0) return "S";
  return "";
}

std::string COrder2Rest::transfPeriod(const char* period) const {
  // A period missing from [Period] gives whatever getIni returns for an absent key.
  return getIni("Period", period == nullptr ? "" : period);
}

std::string COrder2Rest::transfTime(time_t t) const {
  const char* format =
      getIni("Base", "TimeFormat") == "RFC3339" ? "%Y-%m-%dT%H:%M:%S" : "%Y-%m-%d %H:%M:%S";
  return CUtils::strOfTime(t, format);
}

std::unique_ptr<CCurlImpl> COrder2Rest::makeChannel(const char* section, bool setPath,
                                                    bool keepHeaders, ResListener listener,
                                                    const char* failText,
                                                    const std::map<std::string, std::string>& own) {
  std::unique_ptr<CCurlImpl> ch(new CCurlImpl(getIni("Base", "Host").c_str(), getSslVerify()));
  ch->setName(section);
  std::vector<std::string> headers;
  getHeaders(headers);
  for (const std::string& line : headers) ch->addHeader(line.c_str());
  if (setPath) {
    // std::map::insert keeps existing keys, so the caller's own values win. For example, own
    // $trade_id "42" over a shared "7" gives "42".
    std::map<std::string, std::string> values = own;
    {
      std::lock_guard<std::mutex> hold(m_placeLock);
      values.insert(m_placeholders.begin(), m_placeholders.end());
    }
    std::string path = getIni(section, "Path");
    // Sent literally, a placeholder would reach another trade's or order's address, or none.
    for (const char* key : kPathPlaceholders) {
      auto it = values.find(key);
      if (holdsPlaceholder(path, key) && (it == values.end() || it->second.empty())) {
        report(MSG_LEVEL_ERROR, std::string("[") + section + "] " + key +
                                    " has no value; the request is not sent.");
        return nullptr;
      }
    }
    ch->setPath(path.c_str(), values);
  }
  ch->parseResFileds(getIni(section, "Response").c_str());
  ch->setReasonPath(getIni(section, "Reason"));
  // Closing aborts a history page in flight, so that close waits at most a moment for it;
  // other requests, orders above all, are let finish.
  if (strcmp(section, kChannelSections[kHistory]) == 0) ch->setAbortFlag(&m_closing);
  // On failure the unique_ptr frees the half-built channel.
  if (ch->init(getIni(section, "Method"), getIni(section, "Request"), keepHeaders, listener) != 0) {
    report(MSG_LEVEL_ERROR, failText);
    return nullptr;
  }
  return ch;
}

int COrder2Rest::initCurl() {
  // Indexed in channel order. History has no listener, and its path is set per page in
  // getHistoricalData, so it is built without one.
  static const ResListener kListeners[] = {onGetPrice, onGetAccount, onGetOpenTrades,
                                           onGetClosedTrades, nullptr};
  for (int i = 0; i < kChannels; ++i) {
    std::string section = kChannelSections[i];
    std::string fail = "Can't init [" + section + "] curl.";
    std::unique_ptr<CCurlImpl> ch =
        makeChannel(section.c_str(), i != kHistory, i == kPrice, kListeners[i], fail.c_str());
    if (!ch) return -1;
    report(MSG_LEVEL_DEBUG, "[" + section + "] curl_easy_init succeeded.");
    ch->setEasyPerform(nullptr);
    // From here freeChannels owns the channel.
    m_channels[i] = ch.release();
  }
  return 0;
}
