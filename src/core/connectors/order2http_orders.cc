// The HTTP connector's order operations: each is one request of its own, built from a deep
// copy of its operation element so the description itself is never written.
#include <cmath>
#include <cstdio>
#include <memory>
#include <stdexcept>

#include "common/config_file.h"
#include "common/logger.h"
#include "common/tag.h"
#include "core/connectors/order2http.h"
#include "core/records/tbl_order.h"
#include "core/store/fx_data.h"

namespace {

// Builds and sends the HTTP connector's order requests. openMarketOrder, changeTradeSL and
// closeTrade each look up their operation element, fill the request's child texts (the first two
// on a copy) and pass it to sendOrder, which makes the curl handle, performs it and reads the
// answer. Numbers are written in the %f form by fixed, with prices first rounded to the
// instrument's point size from the store. The trade id reaches a request through the "$trade_id"
// entry of m_mapReqParam, which is set before the request is sent. A successful open becomes an
// order record that goes to execSql as its insert statement and into the store.
std::string fixed(double value) {
  char buf[64];
  snprintf(buf, sizeof(buf), "%f", value);
  return buf;
}

// A null request or a missing child is a silent no-op, so a description without that field is sent
// as it is.
void setField(CTag* request, const char* name, const std::string& value) {
  if (request == nullptr) return;
  CTag* field = request->getTagByName(name);
  if (field != nullptr) field->m_sValue = value;
}

}  // namespace

// The frame shared by the three operations: the request is built from the (already filled)
// operation copy, performed and its answer read. 0 with the answer in *answer, or -1 logged.
int COrder2Http::sendOrder(CTag* operation, const char* op, const std::string& prefix,
                           const char* initName, Answer* answer, std::unique_ptr<CCurl>* out) {
  std::unique_ptr<CCurl> curl(makeCurl(operation, false, nullptr));
  if (!curl) {
    m_pLogger->error(prefix + "Can't init " + initName + " curl.");
    return -1;
  }
  curl->setEasyPerform(operation);
  int rc = curl->doEasyPerform();
  // The code is cast back to a CURLcode only so that curl_easy_strerror can name it in the log.
  if (rc != CURLE_OK) {
    m_pLogger->error(prefix + "curl_easy_perform() failed:" +
                     curl_easy_strerror(static_cast<CURLcode>(rc)));
    return -1;
  }
  // changeTradeSL names a missing answer map without its prefix.
  const std::string tagPrefix = std::string(op) == "change_trade" ? "" : prefix;
  if (curl->getResTag() == nullptr) {
    m_pLogger->error(tagPrefix + "Can't get [" + op + "][response] tag.");
    return -1;
  }
  // Only kAnswerRead counts as success, and the response excerpt is logged only after that.
  if (readAnswer(curl.get(), prefix, op, false, answer) != kAnswerRead) return -1;
  m_pLogger->info(prefix + curl->resExcerpt());
  *out = std::move(curl);
  return 0;
}

// Returns the new order id, or an empty text after any logged failure. The text and int parameters
// are not used.
std::string COrder2Http::openMarketOrder(CTblOrder& order, std::string, int) {
  const std::string prefix = "[COrder2Http::openMarketOrder] ";
  CTag* described = operationTag("open_order");
  if (described == nullptr) {
    m_pLogger->error(prefix + "Can't get [open_order] tag.");
    return "";
  }
  // The fields are filled on a copy, so the described element keeps its own texts for the next
  // open.
  CTag operation(*described);
  CTag* request = operation.getTagByName("request");
  if (request != nullptr) {
    const std::string instrument = order.getInstrument();
    if (CTag* field = request->getTagByName("instrument")) {
      // The field's text becomes combined applied to the instrument and the field's "comb"
      // attribute, which is empty when absent.
      field->m_sValue = combined(instrument, field->getTagAttr("comb", ""));
    }
    // The whole units as a double prints them: no integer type holds every amount.
    char amount[400];
    // std::trunc drops the fraction before %.0f, so 1500.9 prints as 1500 rather than being
    // rounded to 1501.
    snprintf(amount, sizeof(amount), "%.0f", std::trunc(order.getAmount()));
    setField(request, "amount", amount);
    if (CTag* field = request->getTagByName("bs")) {
      std::string side = order.getBS();
      for (char& c : side) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
      // The lower-cased side names an attribute of the bs field, and that attribute's value
      // becomes the text. For example, side "B" reads attribute "b", and a side with no such
      // attribute leaves the text empty.
      field->m_sValue = field->getTagAttr(side, "");
    }
    const double pointSize = m_pFxData->getOfferPointSize(instrument, true);
    setField(request, "stop", fixed(roundToPoint(order.getStop(), pointSize)));
    setField(request, "limit", fixed(roundToPoint(order.getLimit(), pointSize)));
    setField(request, "trlmove", fixed(order.getTrlMinMove()));
  }
  Answer answer;
  std::unique_ptr<CCurl> curl;
  if (sendOrder(&operation, "open_order", prefix, "openMarketOrder", &answer, &curl) != 0) {
    return "";
  }
  int status = -1;
  CTblOrder* placed = nullptr;
  try {
    // The constructor reports through status, where 0 is success. A throw is treated as status -1
    // with no record, so the error line then names no order id.
    placed = new CTblOrder(*answer.object, answer.response, &status);
  } catch (const std::exception&) {
    placed = nullptr;
    status = -1;
  }
  if (status != 0) {
    m_pLogger->error(prefix + (placed != nullptr ? placed->getOrderID() : "") + " failed.");
    if (placed != nullptr) placed->release();
    return "";
  }
  // An answer without an account id takes the active account's id.
  if (placed->getAccountID().empty()) placed->setAccountID(getActiveAccountId().c_str());
  placed->setLoginId(getLoginId().c_str());
  execSql(placed->getInsSql());
  const std::string id = placed->getOrderID();
  m_pFxData->updateOrder(id, placed, true);
  // Drops this function's own reference once the store update has been made with the record.
  placed->release();
  return id;
}

// Returns sendOrder's result, 0 or -1. The answer itself is discarded.
int COrder2Http::changeTradeSL(std::string tradeId, double stop, double limit, int trailingMove) {
  const std::string prefix = "[COrder2Http::changeTradeSL] ";
  CTag* described = operationTag("change_trade");
  if (described == nullptr) {
    m_pLogger->error(prefix + "Can't get [change_trade] tag.");
    return -1;
  }
  // This is set before the request is built, so "$trade_id" resolves to this trade. Nothing here
  // removes the entry afterwards.
  m_mapReqParam["$trade_id"] = tradeId;
  // A copy per call: texts filled now never carry over to a later call.
  CTag operation(*described);
  CTag* request = operation.getTagByName("request");
  if (request != nullptr) {
    const std::string instrument = m_pFxData->getInstrByTradeId(tradeId, true);
    const double pointSize = m_pFxData->getOfferPointSize(instrument, true);
    // A zero stop, limit or trailing move leaves that field with the described element's text.
    if (stop != 0) setField(request, "stop", fixed(roundToPoint(stop, pointSize)));
    if (limit != 0) setField(request, "limit", fixed(roundToPoint(limit, pointSize)));
    if (trailingMove != 0) setField(request, "trlmove", fixed(trailingMove));
  }
  Answer answer;
  std::unique_ptr<CCurl> curl;
  return sendOrder(&operation, "change_trade", prefix, "changeTradeSL", &answer, &curl);
}

int COrder2Http::closeTrade(std::string tradeId, double, double, std::string, int) {
  const std::string prefix = "[COrder2Http::closeTrade] ";
  CTag* described = operationTag("close_trade");
  if (described == nullptr) {
    m_pLogger->error(prefix + "Can't get [close_trade] tag.");
    return -1;
  }
  m_mapReqParam["$trade_id"] = tradeId;
  Answer answer;
  std::unique_ptr<CCurl> curl;
  // The described element itself is sent with no field filled here. The trade id travels only
  // through the parameter map, and the rate, text and flag arguments are ignored.
  return sendOrder(described, "close_trade", prefix, "closeTrade", &answer, &curl);
}
