// The HTTP connector's description, channels, answer reading and the operations it answers
// without a request.
#include "core/connectors/order2http.h"

#include <strings.h>

#include <cmath>
#include <cstdio>
#include <stdexcept>

#include "common/config_file.h"
#include "common/date.h"
#include "common/logger.h"
#include "common/tag.h"
#include "common/thread.h"
#include "core/records/tbl_base.h"
#include "core/records/tbl_offer.h"
#include "core/records/tbl_order.h"
#include "core/records/tbl_trade.h"
#include "core/store/fx_data.h"
#include "core/store/mysql.h"

namespace {

// Operation names of channels 0-4, in channel order.
const char* const kChannelOps[] = {"get_offers", "get_account", "get_opentrades",
                                   "get_closedtrades", "get_pricebars"};

}  // namespace

// Requires a non-null configuration, since it is read at once. The host read here is only a start
// value: initCurl replaces it with the description's "host" element. The thread object is built
// around tradeEventsProcess with this connector as its argument.
COrder2Http::COrder2Http(CConfigFile* config, CFxData* fxData)
    : CBaseTrade(config, fxData),
      m_pBrokerTag(nullptr),
      m_bSslVerify(true),
      m_nConnectTimeoutMs(CCurl::kConnectTimeoutMs),
      m_nTotalTimeoutMs(CCurl::kTotalTimeoutMs),
      m_bCurlGlobal(false),
      m_pMultiCurl(nullptr) {
  m_sHost = m_pConfigFile->getLoginHost();
  m_sPriceBarSource = m_pConfigFile->getOptionPriceBarSource();
  m_pTradeEventThread = new CThread(ThreadFunAttr{&COrder2Http::tradeEventsProcess, this});
}

// The event thread object goes before the channels it polls. libcurl's global state is cleaned
// only when m_bCurlGlobal says this connector started it.
COrder2Http::~COrder2Http() {
  delete m_pTradeEventThread;
  m_pTradeEventThread = nullptr;
  freeChannels();
  if (m_bCurlGlobal) curl_global_cleanup();
}

// Only transfer objects built after the call use the new limits, because makeCurl reads them at
// construction.
void COrder2Http::setTimeouts(long connectMs, long totalMs) {
  m_nConnectTimeoutMs = connectMs;
  m_nTotalTimeoutMs = totalMs;
}

CTag* COrder2Http::operationTag(const char* name) const {
  return m_pBrokerTag != nullptr ? m_pBrokerTag->getTagByName(name) : nullptr;
}

// The header lines come from the description's "header" element, or null without a description.
// The path is the operation's "path" value, or empty, with the m_mapReqParam placeholders. On a
// failed init the object is deleted here, so the caller owns only a non-null result.
CCurl* COrder2Http::makeCurl(CTag* operation, bool getHeader, CCurl::ResListener listener) {
  CCurl* curl = new CCurl(m_sHost.c_str(), m_bSslVerify);
  curl->addHeader(m_pBrokerTag != nullptr ? m_pBrokerTag->getTagByName("header") : nullptr);
  CTag* path = operation->getTagByName("path");
  curl->setPath(path != nullptr ? path->m_sValue.c_str() : "", m_mapReqParam);
  curl->setTimeouts(m_nConnectTimeoutMs, m_nTotalTimeoutMs);
  if (curl->init(getHeader, listener) != 0) {
    delete curl;
    return nullptr;
  }
  return curl;
}

// m_pBrokerTag must be set before this runs, since it is dereferenced without a check.
// Verification stays on unless "sslverify" is exactly "false"; an absent attribute keeps it on.
// Any missing element or failed transfer object returns -1 at once, and the channels built so far
// stay in m_vCurl for freeChannels.
int COrder2Http::initCurl() {
  const std::string prefix = "[COrder2Http::initCurl] ";
  CTag* host = m_pBrokerTag->getTagByName("host");
  m_sHost = host != nullptr ? host->m_sValue : "";
  m_bSslVerify = m_pBrokerTag->getTagAttr("sslverify", "") != "false";
  // The listeners line up with kChannelOps by index. The price-bar channel has no listener,
  // because the engine's thread performs it itself.
  const CCurl::ResListener listeners[] = {&COrder2Http::onGetOffers, &COrder2Http::onGetAccount,
                                          &COrder2Http::onGetOpenTrades,
                                          &COrder2Http::onGetClosedTrades, nullptr};
  // The price-bar channel is built only when the bar source contains 'h'. For example, "h" gives 5
  // channels; any source without 'h' gives 4.
  size_t count = m_sPriceBarSource.find('h') != std::string::npos ? 5 : 4;
  for (size_t i = 0; i < count; ++i) {
    const std::string op = kChannelOps[i];
    CTag* operation = operationTag(kChannelOps[i]);
    if (operation == nullptr) {
      m_pLogger->error(prefix + "Can't get [" + op + "] tag.");
      return -1;
    }
    // Only the offers channel keeps response headers, which serverTimeOf reads for the Date line.
    CCurl* curl = makeCurl(operation, i == kOffers, listeners[i]);
    if (curl == nullptr) {
      m_pLogger->error(prefix + "Can't init [" + op + "] curl.");
      return -1;
    }
    m_vCurl.push_back(curl);
    m_pLogger->info("[" + op + "] curl_easy_init succeeded.");
    if (i == kOffers) {
      // The instruments field is rewritten in the description itself. With deal symbols EUR/USD
      // and USD/JPY, comb "_" and delimiter ",", it becomes "EUR_USD,USD_JPY".
      CTag* field = operation->getTagByNames("request", "instruments", "");
      if (field != nullptr) {
        const std::string comb = field->getTagAttr("comb", "");
        const std::string delimiter = field->getTagAttr("delimiter", "");
        std::string text;
        for (size_t k = 0; k < m_pConfigFile->m_vecDealSymbol.size(); ++k) {
          text += (k == 0 ? "" : delimiter) + combined(m_pConfigFile->m_vecDealSymbol[k], comb);
        }
        field->m_sValue = text;
      }
    }
    curl->setEasyPerform(operation);
  }
  return 0;
}

// The member to look for is named by the "code" value of the "error" element. The member's
// presence alone marks an error, whatever its value. With no error element, no code or no such
// member, the answer counts as clean.
int COrder2Http::onJsonError(picojson::object& obj) {
  CTag* error = m_pBrokerTag != nullptr ? m_pBrokerTag->getTagByName("error") : nullptr;
  if (error == nullptr) return 0;
  CTag* code = error->getTagByName("code");
  const std::string name = code != nullptr ? code->m_sValue : "";
  auto it = obj.find(name);
  if (it == obj.end()) return 0;
  // A number as its integer part (however large), true or false, a text as it is.
  const std::string text = CTblBase::json2Str(obj, name.c_str());
  m_pLogger->error("[COrder2Http::onJsonError] code: " + CCurl::excerpt(text.data(), text.size()));
  return -1;
}

// Returns -1 without a handle, when the info call fails, or for any status but exactly 200. Lines
// of 5 characters or fewer are skipped. The first line starting with "date:" in any case is
// rebuilt with a canonical "Date: " prefix and parsed as UTC.
long COrder2Http::serverTimeOf(CCurl* curl) {
  long status = 0;
  if (curl->getCurlHandle() == nullptr ||
      curl_easy_getinfo(curl->getCurlHandle(), CURLINFO_RESPONSE_CODE, &status) != CURLE_OK ||
      status != 200) {
    return -1;
  }
  // HTTP/2 sends header names in lower case; match the name in any case at a line start.
  const std::string header = curl->getResHeader();
  for (size_t start = 0; start < header.size();) {
    size_t end = header.find('\n', start);
    if (end == std::string::npos) end = header.size();
    if (end - start > 5 && strncasecmp(header.c_str() + start, "date:", 5) == 0) {
      std::string line = "Date: " + header.substr(start + 5, end - start - 5);
      return CDate::dstr2Time(line.c_str(), CDate::UTC);
    }
    start = end + 1;
  }
  return -1;
}

// This makes no request: it reads the last finished transfer of the offers channel.
long COrder2Http::reqServerTime() {
  CCurl* curl = getChannel(kOffers);
  return curl != nullptr ? serverTimeOf(curl) : -1;
}

// The checks run in this order: status, response element, JSON contents, parse, top-level object,
// error member, list. The first one that fails decides the result. For example, a 302 answer
// returns kAnswerStatus before its body is looked at. out->object and out->list point into
// out->root, so they live only as long as *out.
COrder2Http::AnswerResult COrder2Http::readAnswer(CCurl* curl, const std::string& prefix,
                                                  const char* operation, bool list,
                                                  Answer* out) {
  // An error status fails whatever its body says; a redirect is not followed either.
  const long status = curl->getResponseCode();
  if (status < 200 || status > 299) {
    m_pLogger->error(prefix + "HTTP status " + std::to_string(status) + ": " +
                     curl->resExcerpt() + curl->toString());
    return kAnswerStatus;
  }
  out->response = curl->getResTag();
  if (out->response == nullptr) {
    if (operation != nullptr) {
      m_pLogger->error(prefix + "Can't get [" + operation + "][response] tag.");
    }
    return kAnswerNoResponse;
  }
  // A non-JSON answer returns without a log line; the caller chooses what to do with it.
  if (out->response->getTagAttr("contents", "") != "json") return kAnswerNotJson;
  const std::string body = curl->getResContents();
  std::string err = parseJsonText(out->root, body);
  if (err.empty() && !out->root.is<picojson::object>()) err = "not an object";
  if (!err.empty()) {
    // The parser's message quotes the rest of the answer.
    m_pLogger->error(prefix + "picojson parse error: " + CCurl::clip(err.data(), err.size(), 128) +
                     "\n" + curl->resExcerpt());
    return kAnswerUnreadable;
  }
  out->object = &out->root.get<picojson::object>();
  if (onJsonError(*out->object) != 0) {
    m_pLogger->error(prefix + curl->resExcerpt() + curl->toString());
    return kAnswerRejected;
  }
  if (!list) return kAnswerRead;
  // The "listname" attribute names the member, which must hold an array. A missing member and a
  // non-array member both return kAnswerNoList.
  const std::string name = out->response->getTagAttr("listname", "");
  auto it = out->object->find(name);
  if (it == out->object->end()) {
    m_pLogger->error(prefix + "Can't find listname: " + name);
    return kAnswerNoList;
  }
  if (!it->second.is<picojson::array>()) {
    m_pLogger->error(prefix + name + " is not array.");
    return kAnswerNoList;
  }
  out->list = &it->second.get<picojson::array>();
  return kAnswerRead;
}

// m_vCurl is left empty, so a second call, from closeCore and then the destructor, finds nothing
// to free.
void COrder2Http::freeChannels() {
  // Easy handles leave the multi handle before either is cleaned.
  if (m_pMultiCurl != nullptr) {
    for (CCurl* curl : m_vCurl) {
      if (curl != nullptr && curl->getCurlHandle() != nullptr) {
        curl_multi_remove_handle(m_pMultiCurl, curl->getCurlHandle());
      }
    }
    curl_multi_cleanup(m_pMultiCurl);
    m_pMultiCurl = nullptr;
  }
  for (CCurl*& curl : m_vCurl) {
    delete curl;
    curl = nullptr;
  }
  m_vCurl.clear();
}

// The search resumes past the inserted separator, so a separator that itself contains "/" is not
// replaced again. For example, "EUR/USD" with "_" gives "EUR_USD", and an empty separator gives
// "EURUSD".
std::string COrder2Http::combined(std::string instrument, const std::string& comb) {
  for (size_t at = instrument.find('/'); at != std::string::npos;
       at = instrument.find('/', at + comb.size())) {
    instrument.replace(at, 1, comb);
  }
  return instrument;
}

// floor(x + 0.5) rounds halves upward, toward positive infinity. For example, 1.23456 with size
// 0.0001 gives 12345.6 + 0.5, floored to 12346, so 1.2346.
double COrder2Http::roundToPoint(double rate, double pointSize) {
  if (pointSize == 0) return rate;
  return std::floor(rate / pointSize + 0.5) * pointSize;
}

// Queued only: the statement runs later on the store's write queue, and a failure is not reported
// here.
void COrder2Http::execSql(const std::string& sql) {
  m_pFxData->getWriteQueue()->addStatement(sql);
}

std::string COrder2Http::getLoginId() const { return m_pConfigFile->getLoginID(); }
std::string COrder2Http::getActiveAccountId() const { return m_pConfigFile->getAccountId(); }

// The flag is ignored; the base class's standard time is returned.
long COrder2Http::getServerTime(bool) { return getStdTime(); }

// The list is left unchanged, and its existing size is returned.
int COrder2Http::getTableColsID(std::string, std::vector<std::string>& cols) {
  return static_cast<int>(cols.size());
}

int COrder2Http::getTablesID(std::vector<std::string>&) { return 0; }
int COrder2Http::getBaseUnitSize(std::string) { return 1; }

// Operations without a broker path: an empty id, -1, or 0 for the stop and limit setters, each
// without any transfer.
std::string COrder2Http::openEntryOrder(CTblOrder&) { return ""; }
int COrder2Http::changeEntryOrder(CTblOrder&) { return -1; }
int COrder2Http::deleteEntryOrderSL(std::string, int) { return -1; }
int COrder2Http::deleteEntryOrder(std::string) { return -1; }
int COrder2Http::deleteTradeSL(std::string, int) { return -1; }
int COrder2Http::CloseTradesByInstr(std::string, bool, double, std::string, int) { return -1; }
int COrder2Http::openStopLossOrder(std::string, double) { return 0; }
int COrder2Http::openTakeProfitOrder(std::string, double) { return 0; }
int COrder2Http::changeStopLoss(std::string, double) { return 0; }
int COrder2Http::changeTakeProfit(std::string, double) { return 0; }
CTblTrade* COrder2Http::settlePosition(CTblTrade*) { return nullptr; }
std::string COrder2Http::getOrderID(std::string, std::string) { return ""; }
std::string COrder2Http::getLimitOrderID(std::string) { return ""; }
std::string COrder2Http::getStopOrderID(std::string) { return ""; }
