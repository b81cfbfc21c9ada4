// The HTTP connector's start-up, loads, single requests, price bars and event thread.
#include <cxxabi.h>
#include <sys/select.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>

#include "common/config_file.h"
#include "common/date.h"
#include "common/logger.h"
#include "common/tag.h"
#include "common/thread.h"
#include "common/win_event.h"
#include "core/connectors/order2http.h"
#include "core/records/tbl_account.h"
#include "core/records/tbl_message.h"
#include "core/records/tbl_offer.h"
#include "core/records/tbl_point.h"
#include "core/records/tbl_price_bar.h"
#include "core/records/tbl_trade.h"
#include "core/store/fx_data.h"
#include "core/store/fx_share.h"
#include "core/store/mysql.h"

namespace {

// Runs a record reader on one list element: null when the element is not an object or the
// reader throws on a mistyped member, which counts as that record's reader failure.
template <class T, class... Args>
T* readRecord(picojson::value& element, int* status, Args&... args) {
  *status = -1;
  // A non-object element never reaches a constructor, so the caller sees a null record with status
  // -1, exactly as for a member of the wrong type.
  if (!element.is<picojson::object>()) return nullptr;
  try {
    // The record's constructor receives the caller's extra arguments in order, then the status
    // pointer, and sets the status itself. A record can therefore come back non-null with a
    // non-zero status, and callers must release it in that case.
    return new T(element.get<picojson::object>(), args..., status);
  } catch (const std::exception&) {
    *status = -1;
    return nullptr;
  }
}

// Runs a listener body so that no exception leaves the event thread, except cancellation,
// which must unwind.
template <class Body>
void guarded(Body body) {
  try {
    body();
  } catch (...) {
    // A caught exception with no C++ type is the unwind that thread cancellation raises.
    // Rethrowing it lets the cancellation finish, because swallowing it would end the process;
    // every ordinary C++ exception is dropped here.
    if (abi::__cxa_current_exception_type() == nullptr) throw;
  }
}

// These are the columns rewritten in an existing trade row when a closed trade is first stored;
// the other columns keep what was written when the trade opened.
const char* const kTradeCloseColumns[] = {
    "Close",    "PL",           "GrossPL",  "CloseTime",     "CloseOrderID", "Stop",
    "Limit",    "UntTrlMove",   "High",     "Low",           "MaxSumPL",     "MaxSumPLCount",
    "MaxSumPLTime", "CurSumPL", "CurSumPLCount", "Reserve"};

}  // namespace

// ---- Life cycle ----

int COrder2Http::initCore() {
  const std::string prefix = "[COrder2Http::initCore] ";
  m_pLogger->info(prefix + "begin...");
  // The broker named in the trade-tool settings selects its REST tag, and every later operation
  // and request template is looked up under that tag.
  m_pBrokerTag = m_pConfigFile->getRestApiBrokerTags(m_pConfigFile->getTradeToolBroker().c_str());
  if (m_pBrokerTag == nullptr) {
    m_pLogger->error(prefix + "Can't find broker tag from ini file.");
    return -1;
  }
  // The flag keeps the process-wide libcurl setup to one call per open/close cycle; closeCore
  // clears it after the matching cleanup.
  if (!m_bCurlGlobal) {
    curl_global_init(CURL_GLOBAL_ALL);
    m_bCurlGlobal = true;
  }
  // Parallel polling is enabled only when the attribute is exactly "true". A repeated initCore
  // keeps the multi handle it already has.
  if (m_pBrokerTag->getTagAttr("parallel", "") == "true" && m_pMultiCurl == nullptr) {
    m_pMultiCurl = curl_multi_init();
    if (m_pMultiCurl == nullptr) {
      m_pLogger->error(prefix + "Can't init multi curl.");
      return -1;
    }
    m_pLogger->info(prefix + "curl_multi_init succeeded.");
  }
  // Requests can substitute "$account_id" from this map, so the entry has to be in place before
  // initCurl builds the channels.
  m_mapReqParam.insert(std::make_pair("$account_id", getActiveAccountId()));
  return initCurl();
}

int COrder2Http::login() {
  m_pLogger->info("[COrder2Http::login] begin...");
  return 0;
}

int COrder2Http::logout() {
  m_pLogger->info("[COrder2Http::logout] Logout succeeded.");
  return 0;
}

int COrder2Http::closeCore() {
  // The channels' easy handles are freed before the global cleanup, because libcurl handles must
  // not outlive it.
  freeChannels();
  if (m_bCurlGlobal) {
    curl_global_cleanup();
    m_bCurlGlobal = false;
  }
  return logout();
}

// ---- Loads ----

bool COrder2Http::performLoad(CCurl* curl, const char* label) {
  // The result is a plain int, so it is cast back to CURLcode to get libcurl's message text.
  int rc = curl->doEasyPerform();
  if (rc == CURLE_OK) return true;
  m_pLogger->error(std::string(label) + " curl_easy_perform() failed:" +
                   curl_easy_strerror(static_cast<CURLcode>(rc)));
  return false;
}

int COrder2Http::loadTradeData() {
  // The four load channels are indexed directly below, so with fewer channels nothing is loaded
  // and 0 is returned.
  if (m_vCurl.size() < 4) return 0;
  int n = getOffers(m_vCurl[kOffers]);
  // Each check looks at the running total, not at the last step alone. For example, 5 offers
  // followed by a failed account load gives n = 5, and loading continues with the open trades;
  // only a total below 1 stops it.
  if (n < 1) return n;
  n += getAccounts(m_vCurl[kAccount]);
  if (n < 1) return n;
  n += getOpenTrades(m_vCurl[kOpenTrades]);
  if (n < 1) return n;
  std::vector<CTblTrade*> older;
  n += getClosedTrades(m_vCurl[kClosedTrades], &older);
  // The closed trades from earlier weeks are used only to reconcile the stored trade rows. They
  // are released afterwards, whether or not reconciliation ran.
  if (n >= 1) m_pFxData->reconcileTradeRows(getActiveAccountId(), older);
  for (CTblTrade* trade : older) trade->release();
  return n;
}

int COrder2Http::getOffers(CCurl* curl) {
  m_pLogger->info("Get Offers...");
  if (!performLoad(curl, "[getOffers]")) return 0;
  Answer answer;
  AnswerResult result = readAnswer(curl, "", "get_offers", true, &answer);
  // Any answer that arrived, even one that is not JSON or was rejected, still carries the server's
  // time, so the clock is synchronised before the result is checked.
  if (result == kAnswerRead || result == kAnswerNotJson || result == kAnswerRejected) {
    setStdTime(brokerTime(serverTimeOf(curl)));
  }
  if (result != kAnswerRead) return 0;
  int count = 0;
  for (picojson::value& element : *answer.list) {
    int status;
    CTblOffer* offer = readRecord<CTblOffer>(element, &status, answer.response,
                                             m_pConfigFile->m_mapDealInstrument);
    if (status != 0) {
      m_pLogger->error((offer != nullptr ? offer->getInstrument() : "") + " get failed.");
      if (offer != nullptr) offer->release();
      continue;
    }
    // The newest offer time advances for every offer that was read, including instruments that are
    // later skipped as not traded.
    m_pFxData->setLastOfferTimeA(offer->getTime());
    const std::string instrument = offer->getInstrument();
    if (!m_pConfigFile->isDealInstrument(instrument) || !offer->hasPrice()) {
      offer->release();
      continue;
    }
    // A stored offer is indexed twice, by its offer ID and by instrument name, and it is not
    // released here.
    m_pFxData->updateOffer2(offer->getOfferID(), offer);
    m_pFxData->updateOffer(instrument, offer, true);
    ++count;
  }
  if (count > 0) m_pFxData->outTblsContent(CLogger::INFO, "offers", true);
  return count;
}

int COrder2Http::getAccounts(CCurl* curl) {
  m_pLogger->info("Get Accounts...");
  if (!performLoad(curl, "[GetAccount]")) return 0;
  Answer answer;
  // Asked without a list, the account is read from the answer's root object rather than from list
  // elements.
  if (readAnswer(curl, "", "get_account", false, &answer) != kAnswerRead) return 0;
  int status;
  CTblAccount* account = readRecord<CTblAccount>(answer.root, &status, answer.response);
  if (status != 0) {
    m_pLogger->error((account != nullptr ? account->getAccountID() : "") + " get failed.");
    if (account != nullptr) account->release();
    return 0;
  }
  // Here the login ID is the active account ID, whereas the event path stamps getLoginId().
  account->setLoginId(getActiveAccountId().c_str());
  m_pFxData->updateAccount(account, true);
  m_pFxData->outTblsContent(CLogger::INFO, "accounts", true);
  return 1;
}

int COrder2Http::getOpenTrades(CCurl* curl) {
  m_pLogger->info("Get OpenTrades...");
  if (!performLoad(curl, "[GetOpenTrades]")) return 0;
  Answer answer;
  if (readAnswer(curl, "", "get_opentrades", true, &answer) != kAnswerRead) return 0;
  int count = 0;
  for (picojson::value& element : *answer.list) {
    int status;
    CTblTrade* trade = readRecord<CTblTrade>(element, &status, answer.response);
    if (status != 0) {
      m_pLogger->error((trade != nullptr ? trade->getTradeID() : "") + " get failed.");
      if (trade != nullptr) trade->release();
      continue;
    }
    // Missing IDs fall back on the active account and on the trade ID, so the order and request
    // IDs are never empty when the trade is stored.
    if (trade->getAccountID().empty()) trade->setAccountID(getActiveAccountId().c_str());
    if (trade->getOpenOrderID().empty()) trade->setOpenOrderID(trade->getTradeID().c_str());
    if (trade->getOpenOrderReqID().empty()) trade->setOpenOrderReqID(trade->getTradeID().c_str());
    trade->setLoginId(getLoginId().c_str());
    // A trade the database already knows keeps the database's values but the broker's amount.
    trade = m_pFxData->openTradeWithRow(trade);
    m_pFxData->updateOpenTrade(trade->getTradeID(), trade, true);
    trade->release();
    ++count;
  }
  if (count > 0) m_pFxData->outTblsContent(CLogger::INFO, "trades", true);
  return count;
}

bool COrder2Http::typeAccepted(picojson::object& obj, const std::string& types) {
  std::string type;
  try {
    // A type that cannot be read as text makes json2Str throw, and such an element is rejected.
    type = CTblBase::json2Str(obj, "type");
  } catch (const std::exception&) {
    return false;
  }
  // A missing or empty type is accepted, and any other type must occur somewhere inside the
  // configured text. With types "close,partial", "close" and "clo" both pass; with an empty types
  // text, only elements without a type pass.
  return type.empty() || types.find(type) != std::string::npos;
}

int COrder2Http::getClosedTrades(CCurl* curl, std::vector<CTblTrade*>* older) {
  m_pLogger->info("Get ClosedTrades...");
  if (!performLoad(curl, "[ClosedTrades]")) return 0;
  Answer answer;
  if (readAnswer(curl, "", "get_closedtrades", true, &answer) != kAnswerRead) return 0;
  // The accepted types come from the "type" attribute of the answer's response tag.
  const std::string types = answer.response->getTagAttr("type", "");
  int count = 0;
  for (picojson::value& element : *answer.list) {
    // Non-objects pass this filter and then fail in readRecord, which logs them as failed records.
    if (element.is<picojson::object>() && !typeAccepted(element.get<picojson::object>(), types)) {
      continue;
    }
    int status;
    CTblTrade* trade = readRecord<CTblTrade>(element, &status, answer.response);
    if (status == 0) {
      if (trade->getAccountID().empty()) trade->setAccountID(getActiveAccountId().c_str());
      trade->setLoginId(getLoginId().c_str());
      CTradeRows::fillCloseOrderId(trade);
      // The store keeps this week's; the older ones serve the check of the rows alone.
      if (!closedThisWeek(trade->getCloseTime())) {
        // Ownership of these trades moves to the caller's vector, so they are not released here.
        older->push_back(trade);
        continue;
      }
      // When the store still holds the trade as open, its opening data is merged into the closed
      // record before the closed record is stored.
      CTblTrade* open = m_pFxData->getOpenTradeById(trade->getTradeID(), true);
      if (open != nullptr) {
        trade->updOnOpen2Closed(open);
        open->release();
      }
      m_pFxData->updateClosedTrade(trade->getTradeID(), trade, true);
      m_pFxData->updateLastClosedTrade(trade->getInstrument(), trade->getTradeID(), true);
      trade->release();
      ++count;
      continue;
    }
    if (status != 0) {
      m_pLogger->error((trade != nullptr ? trade->getTradeID() : "") + " get failed.");
    }
    if (trade != nullptr) trade->release();
  }
  if (count > 0) m_pFxData->outTblsContent(CLogger::INFO, "closed trades", true);
  return count;
}

int COrder2Http::getAccountInfo() {
  CTag* operation = operationTag("get_account");
  if (operation == nullptr) return 0;
  // Each call builds its own channel from the "get_account" operation and deletes it afterwards,
  // so the polling channel's state is left alone.
  CCurl* curl = makeCurl(operation, false, nullptr);
  if (curl == nullptr) return 0;
  curl->setEasyPerform(operation);
  int n = getAccounts(curl);
  delete curl;
  return n;
}

CTblOffer* COrder2Http::getOffer(std::string instrument) {
  const std::string prefix = "[COrder2Http::getOffer] ";
  CTag* operation = operationTag("get_offers");
  if (operation == nullptr) return nullptr;
  CCurl* curl = makeCurl(operation, false, nullptr);
  if (curl == nullptr) return nullptr;
  curl->setEasyPerform(operation);
  CTblOffer* found = nullptr;
  int rc = curl->doEasyPerform();
  Answer answer;
  if (rc != CURLE_OK) {
    m_pLogger->error(prefix + "[getOffers] curl_easy_perform() failed:" +
                     curl_easy_strerror(static_cast<CURLcode>(rc)));
  } else if (readAnswer(curl, prefix, "get_offers", true, &answer) == kAnswerRead) {
    // The first offer for the instrument that has a price is returned to the caller, who then owns
    // it; the deal-instrument filter is not applied here.
    for (picojson::value& element : *answer.list) {
      int status;
      CTblOffer* offer = readRecord<CTblOffer>(element, &status, answer.response,
                                               m_pConfigFile->m_mapDealInstrument);
      if (status == 0 && offer->getInstrument() == instrument && offer->hasPrice()) {
        found = offer;
        break;
      }
      if (offer != nullptr) offer->release();
    }
  }
  delete curl;
  return found;
}

// ---- Price bars ----

int COrder2Http::getPriceBarFromHost(std::string instrument, std::string period, CDate& start,
                                     int count, std::vector<CTblPriceBar*>& bars) {
  // Length 0 marks a period measured in months, and a negative length marks an unknown period.
  const long length = static_cast<long>(CTblPriceBar::getTimetByPeriod(period.c_str()));
  if (length < 0) return 0;
  // For example, count 100 with length 60 puts the end 6000 time units after start, in the units
  // of getTime().
  CDate end(start.getTime() + static_cast<long>(count) * length);
  if (length == 0) {
    end = start;
    // Months vary in length, so the end is built by calendar addition: start plus count months.
    end.addMonths(count);
  }
  int n = getPriceBarFromHost(instrument, period, start, end, count, bars);
  const char* format = "%Y/%m/%d %H:%M:%S";
  std::string first = bars.empty()
                          ? ""
                          : CDate::getTimeString(bars.front()->getStartDate(), CDate::LOCAL, format);
  // The last bar's date is logged only when at least two bars arrived, so that it differs from the
  // first.
  std::string last = bars.size() < 2
                         ? ""
                         : CDate::getTimeString(bars.back()->getStartDate(), CDate::LOCAL, format);
  m_pLogger->info("[COrder2Http::getPriceBarFromHost]  startDate:" +
                  start.toString(CDate::LOCAL, format) + " endDate:" +
                  end.toString(CDate::LOCAL, format) + " GetCount:" + std::to_string(bars.size()) +
                  " outStartDate:" + first + " outEndDate:" + last);
  return n;
}

int COrder2Http::getPriceBarFromHost(std::string instrument, std::string period, CDate& from,
                                     CDate& to, int, std::vector<CTblPriceBar*>& bars) {
  const std::string prefix = "[COrder2Http::getPriceBarFromHost] ";
  CCurl* curl = getChannel(kPriceBars);
  // An unknown period has no bar length; nothing sensible can be asked for.
  if (curl == nullptr || CTblPriceBar::getTimetByPeriod(period.c_str()) < 0) return 0;
  CTag* request = curl->getReqTag();
  if (request != nullptr) {
    if (CTag* field = request->getTagByName("instrument")) {
      // The instrument is sent in the broker's combined form, built from the field's "comb"
      // attribute.
      field->m_sValue = combined(instrument, field->getTagAttr("comb", ""));
    }
    if (CTag* field = request->getTagByName("period")) {
      std::string name = period;
      for (char& c : name) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
      // The period is lowercased and used as an attribute name on the field, so "H1" reads
      // attribute "h1". A period without such an attribute sends an empty value.
      field->m_sValue = field->getTagAttr(name, "");
    }
    // Raw texts: the request encodes each field once on the wire.
    const char* format = "%Y-%m-%dT%H:%M:%S";
    if (CTag* field = request->getTagByName("start")) {
      // Both bounds are sent in UTC with the format above, whatever zone the caller's dates use.
      field->m_sValue = from.toString(CDate::UTC, format);
    }
    if (CTag* field = request->getTagByName("end")) field->m_sValue = to.toString(CDate::UTC, format);
  }
  // Passing null reuses the channel's own request tag, which was just filled in.
  curl->setEasyPerform(nullptr);
  const int rc = curl->doEasyPerform();
  if (rc != CURLE_OK) {
    // What arrived before the failure may look whole; it is not read.
    m_pLogger->error(prefix + "curl_easy_perform() failed:" +
                     curl_easy_strerror(static_cast<CURLcode>(rc)));
    return 0;
  }
  Answer answer;
  AnswerResult result = readAnswer(curl, prefix, "get_pricebars", true, &answer);
  // A rejected or bad-status answer returns -1, so callers can tell a refusal from the 0 of a
  // transport failure or an empty answer.
  if (result == kAnswerRejected || result == kAnswerStatus) return -1;
  if (result != kAnswerRead) return 0;
  for (picojson::value& element : *answer.list) {
    int status;
    CTblPriceBar* bar = readRecord<CTblPriceBar>(element, &status, answer.response);
    // A bar that could not be read would reach the history as a 1970 bar.
    if (bar == nullptr) continue;
    bar->setInstrument(instrument.c_str());
    bar->setPeriod(period.c_str());
    bars.push_back(bar);
  }
  // The count covers the whole vector, including any bars it held on entry.
  return static_cast<int>(bars.size());
}

int COrder2Http::getPriceBarFromHost(std::string, std::string, CDate&, CDate&, bool,
                                     std::vector<CTblPriceBar*>&) {
  // The remaining overloads are not served by this connector and always report no bars.
  return 0;
}

int COrder2Http::getPriceBarFromHost(std::string, std::string, double, double, int,
                                     std::vector<CTblPriceBar*>&) {
  return 0;
}

int COrder2Http::getPriceBarFromHost(std::string, std::string, CDate&, std::string, bool,
                                     std::vector<CTblPriceBar*>&) {
  return 0;
}

// ---- Event thread ----

int COrder2Http::startTradeEventThread() {
  // Both calls return -1 when no thread object exists, and otherwise pass on the thread's own
  // result.
  return m_pTradeEventThread != nullptr ? m_pTradeEventThread->_start() : -1;
}

int COrder2Http::endTradeEventThread() {
  return m_pTradeEventThread != nullptr ? m_pTradeEventThread->terminate() : -1;
}

void* COrder2Http::tradeEventsProcess(void* self) {
  // This is the thread entry point: the argument is the connector that started the thread.
  COrder2Http* me = static_cast<COrder2Http*>(self);
  const std::string prefix = "[COrder2Http::tradeEventsProcess] ";
  guarded([me, &prefix] {
    me->m_pLogger->info(prefix + "COrder2Http event thread begin...");
    for (;;) {
      // The 100 ms wait sets the polling tick; each channel's own interval then decides whether it
      // is actually fetched.
      unsigned long rc = vwin::WaitForSingleObject(me->m_pFxData->getExitSignal(), 100);
      if (rc == vwin::WAIT_OBJECT_0) break;
      // Results other than the signal or a timeout loop again without polling.
      if (rc == vwin::WAIT_TIMEOUT) me->onTableListener();
    }
    me->m_pLogger->info(prefix + "COrder2Http event thread end.");
  });
  return nullptr;
}

int COrder2Http::waitNextEvent() {
  for (;;) {
    // This is the same loop as the event thread's, run on the caller's thread until the exit
    // signal is set, and then it returns 0.
    unsigned long rc = vwin::WaitForSingleObject(m_pFxData->getExitSignal(), 100);
    if (rc == vwin::WAIT_OBJECT_0) return 0;
    if (rc == vwin::WAIT_TIMEOUT) onTableListener();
  }
}

void COrder2Http::handleRemainingEvents() {
  // While the event thread runs it does its own polling, so the final pass is left to it.
  if (isTradeEventThreadRunning()) return;
  m_pLogger->debug("[COrder2Http::handleRemainingEvents] the last poll of the stop.");
  // With all set, every listening channel is fetched once more, whether or not its interval has
  // elapsed.
  guarded([this] { onTableListener(true); });
}

void COrder2Http::onTableListener(bool all) {
  std::vector<CCurl*> due;
  // Only channels indexed below the price-bar channel are polled; price bars are fetched on
  // demand.
  for (size_t i = 0; i < m_vCurl.size() && i < kPriceBars; ++i) {
    CCurl* curl = m_vCurl[i];
    if (curl != nullptr && curl->getResListener() != nullptr && (curl->chkInterval() || all)) {
      due.push_back(curl);
    }
  }
  if (m_pMultiCurl != nullptr) {
    performParallel(due);
    return;
  }
  for (CCurl* curl : due) {
    // In the sequential path a channel's listener runs only after its transfer returned CURLE_OK.
    if (curl->doEasyPerform() == CURLE_OK) curl->onResListener(this);
  }
}

void COrder2Http::performParallel(std::vector<CCurl*>& due) {
  for (CCurl* curl : due) {
    // Each channel is cleared before its handle joins the multi handle, so this pass starts from
    // cleared channel state.
    curl->clear();
    curl_multi_add_handle(m_pMultiCurl, curl->getCurlHandle());
  }
  int running = 0;
  curl_multi_perform(m_pMultiCurl, &running);
  while (running > 0) {
    long timeoutMs = -1;
    curl_multi_timeout(m_pMultiCurl, &timeoutMs);
    // A negative timeout means libcurl set none. That case, and waits of 2000 ms or more, are
    // capped at 1000 ms so the loop keeps polling.
    if (timeoutMs < 0 || timeoutMs >= 2000) timeoutMs = 1000;
    fd_set readSet, writeSet, errorSet;
    FD_ZERO(&readSet);
    FD_ZERO(&writeSet);
    FD_ZERO(&errorSet);
    int maxFd = -1;
    CURLMcode mc = curl_multi_fdset(m_pMultiCurl, &readSet, &writeSet, &errorSet, &maxFd);
    if (mc != CURLM_OK) {
      m_pLogger->error("[COrder2Http::onTableListener] curl_multi_fdset() failed, code: %d",
                       static_cast<int>(mc));
      break;
    }
    // When there are no sockets to wait on yet, the loop sleeps 100 ms and then drives the
    // transfers again instead of calling select.
    if (maxFd == -1) {
      usleep(100 * 1000);
      curl_multi_perform(m_pMultiCurl, &running);
      continue;
    }
    // This converts the wait to seconds and microseconds, so 250 ms becomes {0, 250000}.
    struct timeval tv = {timeoutMs / 1000, (timeoutMs % 1000) * 1000};
    // If select fails, this turn skips the perform, and running keeps its previous value for the
    // next loop check.
    if (select(maxFd + 1, &readSet, &writeSet, &errorSet, &tv) != -1) {
      curl_multi_perform(m_pMultiCurl, &running);
    }
  }
  int left = 0;
  while (CURLMsg* msg = curl_multi_info_read(m_pMultiCurl, &left)) {
    // A failed transfer may have left a complete-looking part of an answer: never read it.
    if (msg->msg != CURLMSG_DONE || msg->data.result != CURLE_OK) continue;
    for (CCurl* curl : due) {
      // A finished transfer is matched back to its channel through the easy handle it used.
      if (curl->getCurlHandle() == msg->easy_handle) curl->onResListener(this);
    }
  }
  // Every handle leaves, finished or not, so the next pass can add it again.
  for (CCurl* curl : due) curl_multi_remove_handle(m_pMultiCurl, curl->getCurlHandle());
}

// ---- Listeners ----

void COrder2Http::onGetOffers(void* curl, void* self) {
  // The static listeners receive the channel and the connector as untyped pointers and forward
  // them to the matching member handler; guarded keeps any exception inside the handler.
  guarded([=] { static_cast<COrder2Http*>(self)->handleOffers(static_cast<CCurl*>(curl)); });
}

void COrder2Http::onGetAccount(void* curl, void* self) {
  guarded([=] { static_cast<COrder2Http*>(self)->handleAccount(static_cast<CCurl*>(curl)); });
}

void COrder2Http::onGetOpenTrades(void* curl, void* self) {
  guarded([=] { static_cast<COrder2Http*>(self)->handleOpenTrades(static_cast<CCurl*>(curl)); });
}

void COrder2Http::onGetClosedTrades(void* curl, void* self) {
  guarded(
      [=] { static_cast<COrder2Http*>(self)->handleClosedTrades(static_cast<CCurl*>(curl)); });
}

void COrder2Http::handleOffers(CCurl* curl) {
  const std::string prefix = "[COrder2Http::onGetOffers] ";
  Answer answer;
  if (readAnswer(curl, prefix, nullptr, true, &answer) != kAnswerRead) return;
  CFxShare* share = getFxShare();
  for (picojson::value& element : *answer.list) {
    int status;
    CTblOffer* offer = readRecord<CTblOffer>(element, &status, answer.response,
                                             m_pConfigFile->m_mapDealInstrument);
    if (status != 0) {
      m_pLogger->error(prefix + "TblOffer constructor failed.\n" +
                       (offer != nullptr ? offer->toString() : ""));
      if (offer != nullptr) offer->release();
      continue;
    }
    offer->setLoginId(getLoginId().c_str());
    // The newest offer time advances for every offer that was read, including instruments that are
    // later skipped.
    m_pFxData->setLastOfferTimeA(offer->getTime());
    const std::string instrument = offer->getInstrument();
    if (!m_pConfigFile->isDealInstrument(instrument) || !offer->hasPrice()) {
      offer->release();
      continue;
    }
    m_pFxData->updateOffer(instrument, offer, true);
    // The internal queue receives a copy of the instrument name made with strdup, while the shared
    // queue receives the offer object itself.
    m_pFxData->addMsg(MQ_TYPE_OFFER_CHG, strdup(instrument.c_str()));
    if (share != nullptr) share->addMsg(MQ_TYPE_OFFER_CHG, offer);
  }
  // The server time is taken only after a readable answer; the load path also syncs on answers
  // that are not JSON or were rejected.
  setStdTime(brokerTime(serverTimeOf(curl)));
}

void COrder2Http::handleAccount(CCurl* curl) {
  const std::string prefix = "[COrder2Http::onGetAccount] ";
  Answer answer;
  if (readAnswer(curl, prefix, nullptr, false, &answer) != kAnswerRead) return;
  int status;
  CTblAccount* account = readRecord<CTblAccount>(answer.root, &status, answer.response);
  if (status != 0) {
    m_pLogger->error(prefix + "TblAccount constructor failed.\n" +
                     (account != nullptr ? account->toString() : ""));
    if (account != nullptr) account->release();
    return;
  }
  account->setLoginId(getLoginId().c_str());
  m_pFxData->updateAccount(account, true);
  if (getFxShare() != nullptr) getFxShare()->addMsg(MQ_TYPE_ACCOUNT_CHG, account);
}

void COrder2Http::queueOpenNotice(CTblTrade* trade) {
  const std::string instrument = trade->getInstrument();
  // The point may be null, and it is passed to the message either way; only a non-null point is
  // released.
  CTblPoint* point = m_pFxData->getPoint(instrument, m_pConfigFile->getInstrComb(instrument),
                                         CTblPoint::POINT_SRC_CRAWLER);
  // The saved contexts of the opening order go into the notice along with the trade.
  std::vector<CTblTsContext*>* contexts = m_pFxData->getTsContextList(trade->getOpenOrderID(), true);
  CTblMessage* message = trade->toSmtpMessage(m_pConfigFile->getEmailTo().c_str(),
                                              m_pConfigFile->getEmailCc().c_str(),
                                              m_pConfigFile->getEmailBcc().c_str(), contexts, point);
  m_pFxData->addMessage(message, true);
  if (point != nullptr) point->release();
}

void COrder2Http::handleOpenTrades(CCurl* curl) {
  const std::string prefix = "[COrder2Http::onGetOpenTrades] ";
  Answer answer;
  if (readAnswer(curl, prefix, nullptr, true, &answer) != kAnswerRead) return;
  CFxShare* share = getFxShare();
  for (picojson::value& element : *answer.list) {
    int status;
    CTblTrade* trade = readRecord<CTblTrade>(element, &status, answer.response);
    if (status != 0) {
      m_pLogger->error(prefix + "TblTrade constructor failed.\n" +
                       (trade != nullptr ? trade->toString() : ""));
      if (trade != nullptr) trade->release();
      continue;
    }
    const std::string id = trade->getTradeID();
    if (trade->getAccountID().empty()) trade->setAccountID(getActiveAccountId().c_str());
    if (trade->getOpenOrderID().empty()) trade->setOpenOrderID(id.c_str());
    if (trade->getOpenOrderReqID().empty()) trade->setOpenOrderReqID(id.c_str());
    const std::string instrument = trade->getInstrument();
    CTblOffer* offer = m_pFxData->getOffer(instrument, true, true);
    if (offer != nullptr) {
      std::string gross = getGrossInstrument(instrument, getActiveAccountId());
      // A rate for the gross instrument is looked up only when one is configured for the account;
      // it is passed along as null otherwise.
      CTblOffer* rate = gross.empty() ? nullptr : m_pFxData->getOffer(gross, true, true);
      trade->updOnOffer2Open(offer, rate);
      offer->release();
      if (rate != nullptr) rate->release();
    }
    setSums(trade);
    trade->setLoginId(getLoginId().c_str());
    // The result decides what is reported: 1 for a trade new to the store, 2 for a changed trade,
    // and anything else means no message.
    int stored = m_pFxData->updateOpenTrade(id, trade, true);
    if (stored == 1) {
      m_pLogger->info(prefix + trade->toString());
      m_pFxData->getTradeRows()->insertRow(*trade);
      if (share != nullptr) share->addMsg(MQ_TYPE_TRADE_NEW, trade);
      // The context queue gets its own copy, because this trade is released at the end of the
      // loop.
      m_pFxData->addMsg(MQ_TYPE_ADD_CONTEXT, new CTblTrade(*trade));
      // The notice is sent only when the setting is exactly "1".
      if (m_pConfigFile->getEmailSmtpOpenTrade() == "1") queueOpenNotice(trade);
    } else if (stored == 2) {
      m_pFxData->addMsg(MQ_TYPE_TRADE_CHG, strdup(id.c_str()));
      if (share != nullptr) share->addMsg(MQ_TYPE_TRADE_CHG, trade);
    }
    trade->release();
  }
}

void COrder2Http::handleClosedTrades(CCurl* curl) {
  const std::string prefix = "[COrder2Http::onGetClosedTrades] ";
  Answer answer;
  if (readAnswer(curl, prefix, nullptr, true, &answer) != kAnswerRead) return;
  const std::string types = answer.response->getTagAttr("type", "");
  CFxShare* share = getFxShare();
  std::vector<std::string> columns(std::begin(kTradeCloseColumns), std::end(kTradeCloseColumns));
  for (picojson::value& element : *answer.list) {
    if (element.is<picojson::object>() && !typeAccepted(element.get<picojson::object>(), types)) {
      continue;
    }
    int status;
    CTblTrade* trade = readRecord<CTblTrade>(element, &status, answer.response);
    // Trades closed before this week are dropped here, since the event path stores only the
    // current week's trades.
    if (status != 0 || !closedThisWeek(trade->getCloseTime())) {
      if (status != 0) {
        m_pLogger->error(prefix + "TblTrade constructor failed.\n" +
                         (trade != nullptr ? trade->toString() : ""));
      }
      if (trade != nullptr) trade->release();
      continue;
    }
    const std::string id = trade->getTradeID();
    if (trade->getAccountID().empty()) trade->setAccountID(getActiveAccountId().c_str());
    // A missing close order ID falls back on the trade ID.
    if (trade->getCloseOrderID().empty()) trade->setCloseOrderID(id.c_str());
    CTblTrade* open = m_pFxData->getOpenTradeById(id, true);
    if (open != nullptr) {
      trade->updOnOpen2Closed(open);
      open->release();
    }
    trade->setLoginId(getLoginId().c_str());
    // Only the first time a trade is stored as closed are its row written, its context saved and a
    // notice queued, so later polls of the same trade change nothing.
    if (m_pFxData->updateClosedTrade(id, trade, true) == 1) {
      m_pLogger->info(prefix + trade->toString());
      m_pFxData->updateLastClosedTrade(trade->getInstrument(), id, true);
      m_pFxData->getTradeRows()->writeRow(*trade, columns);
      m_pFxData->saveTsContext(trade, true);
      if (m_pConfigFile->getEmailSmtpCloseTrade() == "1") {
        m_pFxData->addMessage(trade->toSmtpMessage(m_pConfigFile->getEmailTo().c_str(),
                                                   m_pConfigFile->getEmailCc().c_str(),
                                                   m_pConfigFile->getEmailBcc().c_str(), nullptr,
                                                   nullptr),
                              true);
      }
      // Status 9 is set on the closed trade and then stored under the open-trade ID; this marks
      // that open-trade entry before the delete message is sent.
      trade->setStatusKbn(9);
      m_pFxData->updateOpenTrade(id, trade, true);
      if (share != nullptr) share->addMsg(MQ_TYPE_TRADE_DEL, trade);
    }
    trade->release();
  }
}
