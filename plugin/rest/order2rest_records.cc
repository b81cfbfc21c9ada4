// Reading broker answers and building the plugin records from them.
#include <cfloat>
#include <cmath>
#include <cstring>
#include <functional>
#include <utility>

#include "rest/order2rest.h"
#include "rest/utils.h"

namespace {

// Field lookups of one answer object through its channel's response map; a mapped field that
// reads nothing is handed to the unread callback.
class FieldReader {
 public:
  // The reader keeps a reference to the answer object, so it must not outlive the parsed root.
  FieldReader(CCurlImpl* ch, const picojson::object& o, std::function<void(const char*)> unread)
      : m_ch(ch), m_o(o), m_unread(std::move(unread)) {}

  // The plugin's field name is turned into the answer key through the channel's response map. In
  // the array-price test such a key may be a dotted path like bids.0.price.
  const picojson::value* find(const char* field) const {
    return jsonFind(m_o, m_ch->getResField(field));
  }
  // The value is copied whether or not the field was read, as an empty string when it reads
  // nothing. A long value is cut to the field's width.
  bool text(const char* field, char* out, size_t width) const {
    std::string value;
    bool present = seen(field, jsonToText(find(field), value));
    copyField(out, width, value);
    return present;
  }
  std::string text(const char* field) const {
    std::string value;
    seen(field, jsonToText(find(field), value));
    return value;
  }
  bool real(const char* field, double& out) const { return seen(field, jsonToReal(find(field), out)); }
  bool time(const char* field, int64_t& out) const { return seen(field, jsonToTime(find(field), out)); }

 private:
  // Only a field the map names gives a warning. With "prices:Bid,Ask-ask", Bid maps to an empty
  // key, so a missing Bid stays silent while a missing ask is reported.
  bool seen(const char* field, bool present) const {
    if (!present && !m_ch->getResField(field).empty()) m_unread(field);
    return present;
  }

  CCurlImpl* m_ch;
  const picojson::object& m_o;
  std::function<void(const char*)> m_unread;
};

// The stringized member name serves both as the map key and as the member written. READ_TEXT needs
// a char array member, whose sizeof is the width.
#define READ_TEXT(r, rec, f) (r).text(#f, (rec)->f, sizeof((rec)->f))
#define READ_REAL(r, rec, f) (r).real(#f, (rec)->f)
#define READ_TIME(r, rec, f) (r).time(#f, (rec)->f)

}  // namespace

// An empty body fails without a report, while a parse error, a null root or a root that is not an
// object is reported with an excerpt of the body. On success top points into root, which the
// caller must keep alive.
bool COrder2Rest::parseJson(CCurlImpl* ch, picojson::value& root, picojson::object** top) {
  if (ch->getResSize() == 0) return false;
  std::string err = picojson::parse(root, ch->getResContents());
  if (!err.empty() || root.is<picojson::null>()) {
    if (err.empty()) err = "null answer";
    // Long parser messages are cut so the report stays bounded.
    if (err.size() > CUtils::kExcerptBytes) err = err.substr(0, CUtils::kExcerptBytes) + "...";
    report(MSG_LEVEL_ERROR, "[" + ch->getName() + "] " + err + "\n" + CUtils::excerpt(ch->getResContents()));
    return false;
  }
  if (!root.is<picojson::object>()) {
    report(MSG_LEVEL_ERROR, "[" + ch->getName() + "] Answer is not an object: " +
                                CUtils::excerpt(ch->getResContents()));
    return false;
  }
  picojson::object& o = root.get<picojson::object>();
  // The [Error] Message entry names the member that carries a broker error. With no entry the
  // check is skipped, rather than matching a member with an empty key.
  std::string messageKey = getIni("Error", "Message");
  auto error = o.find(messageKey);
  if (!messageKey.empty() && error != o.end()) {
    std::string text;
    jsonToText(&error->second, text);
    report(MSG_LEVEL_ERROR, "[onJsonError] " + CUtils::excerpt(text));
    report(MSG_LEVEL_ERROR, ch->toString());
    return false;
  }
  *top = &o;
  return true;
}

bool COrder2Rest::parseJsonObject(CCurlImpl* ch, picojson::value& root, picojson::object** data) {
  picojson::object* top = nullptr;
  if (!parseJson(ch, root, &top)) return false;
  // A broker may answer a request it did not carry out (an order cancelled for lack of margin)
  // with a success status: its reason, where the section maps one, is the failure.
  if (!ch->getReasonPath().empty()) {
    std::string reason;
    if (jsonToText(jsonFind(*top, ch->getReasonPath()), reason) && !reason.empty()) {
      report(MSG_LEVEL_ERROR, "[" + ch->getName() + "] The broker did not carry the request out: " +
                                  CUtils::reason(reason));
      return false;
    }
  }
  // JsonResTargetName is the part of the Response map before the colon, for example "prices" in
  // "prices:Symbol-symbol".
  std::string member = ch->getResField("JsonResTargetName");
  if (!member.empty()) {
    auto it = top->find(member);
    if (it == top->end()) {
      report(MSG_LEVEL_ERROR, "Can't find object " + member);
      return false;
    }
    if (!it->second.is<picojson::object>()) {
      report(MSG_LEVEL_ERROR, member + " is not object.");
      return false;
    }
    top = &it->second.get<picojson::object>();
  }
  // An empty object counts as no data and fails without a report.
  if (top->empty()) return false;
  *data = top;
  return true;
}

// The named member must hold an array. Elements that are not objects are counted and reported but
// left in place, so callers still have to skip them.
bool COrder2Rest::parseJsonArray(CCurlImpl* ch, picojson::value& root, picojson::array** data) {
  picojson::object* top = nullptr;
  if (!parseJson(ch, root, &top)) return false;
  std::string member = ch->getResField("JsonResTargetName");
  auto it = top->find(member);
  if (it == top->end()) {
    report(MSG_LEVEL_ERROR, "Can't find array " + member);
    return false;
  }
  if (!it->second.is<picojson::array>()) {
    report(MSG_LEVEL_ERROR, member + " is not array.");
    return false;
  }
  *data = &it->second.get<picojson::array>();
  size_t skipped = 0;
  for (const picojson::value& item : **data) {
    if (!item.is<picojson::object>()) ++skipped;
  }
  if (skipped > 0) {
    report(MSG_LEVEL_ERROR, member + ": " + std::to_string(skipped) + " elements that are not objects skipped.");
  }
  return true;
}

// The caller owns the returned record. Broker comes from the [Base] Broker entry of the ini, not
// from the answer.
TblAccount* COrder2Rest::makeAccount(CCurlImpl* ch, const picojson::object& o) {
  FieldReader r(ch, o, [this, ch](const char* field) { warnUnread(ch, field); });
  TblAccount* a = new TblAccount();
  READ_TEXT(r, a, AccountID);
  READ_TEXT(r, a, AccountName);
  READ_REAL(r, a, Balance);
  READ_REAL(r, a, DayPL);
  READ_REAL(r, a, GrossPL);
  READ_REAL(r, a, Equity);
  READ_REAL(r, a, UsedMargin);
  READ_REAL(r, a, UsableMargin);
  READ_REAL(r, a, UsableMarginInPercent);
  READ_REAL(r, a, UsableMaintMarginInPercent);
  READ_REAL(r, a, MarginRate);
  READ_TEXT(r, a, Hedging);
  READ_TEXT(r, a, Currency);
  READ_TEXT(r, a, Reserve);
  copyField(a->Broker, sizeof a->Broker, getIni("Base", "Broker"));
  // An Equity of 0, whether read or unread, is rebuilt: a balance of 1000.5 and a GrossPL of 20
  // give 1020.5.
  if (a->Equity == 0) a->Equity = a->Balance + a->GrossPL;
  return a;
}

TblPrice* COrder2Rest::makePrice(CCurlImpl* ch, const picojson::object& o) {
  FieldReader r(ch, o, [this, ch](const char* field) { warnUnread(ch, field); });
  TblPrice* p = new TblPrice();
  // The broker's symbol goes through symbolIn; in the tests EUR_USD becomes EUR/USD.
  copyField(p->Symbol, sizeof p->Symbol, symbolIn(r.text("Symbol")));
  READ_TEXT(r, p, SymbolType);
  READ_TEXT(r, p, OfferID);
  bool priced = READ_REAL(r, p, Bid);
  // Ask is read before the &&, so it is always read, and its warning given, even when Bid failed.
  priced = READ_REAL(r, p, Ask) && priced;
  READ_TIME(r, p, Time);
  READ_REAL(r, p, High);
  READ_REAL(r, p, Low);
  READ_REAL(r, p, PipCost);
  READ_REAL(r, p, PointSize);
  READ_TEXT(r, p, Reserve);
  // A price that reads nothing is no price of 0.
  if (!priced) {
    delete p;
    return nullptr;
  }
  return p;
}

TblOrder* COrder2Rest::makeOrder(CCurlImpl* ch, const picojson::object& o) {
  FieldReader r(ch, o, [this, ch](const char* field) { warnUnread(ch, field); });
  TblOrder* d = new TblOrder();
  READ_TEXT(r, d, OrderID);
  READ_TEXT(r, d, RequestID);
  READ_TEXT(r, d, AccountID);
  READ_TEXT(r, d, OfferID);
  copyField(d->Symbol, sizeof d->Symbol, symbolIn(r.text("Symbol")));
  READ_TEXT(r, d, TradeID);
  READ_TEXT(r, d, Stage);
  READ_TEXT(r, d, OrderType);
  READ_TEXT(r, d, OrderStatus);
  READ_REAL(r, d, Amount);
  // The BS text decides the side, and only when it gives none does the sign of Amount. That sign
  // is read before fabs makes Amount positive, so -1000 gives side S and amount 1000.
  std::string side = transfSide(r.text("BS"));
  if (side.empty()) side = transfSide(d->Amount);
  copyField(d->BS, sizeof d->BS, side);
  d->Amount = std::fabs(d->Amount);
  READ_REAL(r, d, Rate);
  READ_REAL(r, d, Stop);
  READ_REAL(r, d, Limit);
  READ_TIME(r, d, Time);
  READ_TEXT(r, d, Reserve);
  return d;
}

TblTrade* COrder2Rest::makeTrade(CCurlImpl* ch, const picojson::object& o) {
  FieldReader r(ch, o, [this, ch](const char* field) { warnUnread(ch, field); });
  TblTrade* t = new TblTrade();
  READ_TEXT(r, t, TradeID);
  READ_TEXT(r, t, AccountID);
  // An answer without an account id takes the plugin's own id.
  if (t->AccountID[0] == '\0') copyField(t->AccountID, sizeof t->AccountID, m_accountId);
  READ_TEXT(r, t, OfferID);
  copyField(t->Symbol, sizeof t->Symbol, symbolIn(r.text("Symbol")));
  READ_REAL(r, t, Amount);
  std::string side = transfSide(r.text("BS"));
  if (side.empty()) side = transfSide(t->Amount);
  copyField(t->BS, sizeof t->BS, side);
  t->Amount = std::fabs(t->Amount);
  READ_REAL(r, t, Open);
  READ_REAL(r, t, Close);
  READ_REAL(r, t, Stop);
  READ_REAL(r, t, Limit);
  READ_REAL(r, t, High);
  READ_REAL(r, t, Low);
  // DBL_MAX marks a profit the answer did not give, such as a null pl in the trade test, as
  // distinct from a real 0.
  if (!READ_REAL(r, t, PL)) t->PL = DBL_MAX;
  if (!READ_REAL(r, t, GrossPL)) t->GrossPL = DBL_MAX;
  READ_REAL(r, t, Commission);
  READ_REAL(r, t, Interest);
  READ_TIME(r, t, OpenTime);
  READ_TIME(r, t, CloseTime);
  READ_TEXT(r, t, OpenOrderID);
  READ_TEXT(r, t, CloseOrderID);
  READ_TEXT(r, t, StopOrderID);
  READ_TEXT(r, t, LimitOrderID);
  READ_TEXT(r, t, Reserve);
  return t;
}

// Only the start date and the eight bid and ask prices are read; Symbol and Period stay as
// constructed.
TblCandle* COrder2Rest::makeCandle(CCurlImpl* ch, const picojson::object& o) {
  FieldReader r(ch, o, [this, ch](const char* field) { warnUnread(ch, field); });
  TblCandle* c = new TblCandle();
  READ_TIME(r, c, StartDate);
  READ_REAL(r, c, AskClose);
  READ_REAL(r, c, AskHigh);
  READ_REAL(r, c, AskLow);
  READ_REAL(r, c, AskOpen);
  READ_REAL(r, c, BidClose);
  READ_REAL(r, c, BidHigh);
  READ_REAL(r, c, BidLow);
  READ_REAL(r, c, BidOpen);
  return c;
}
