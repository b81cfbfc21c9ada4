// Order record: constructors, plain-record conversion, stop and limit rates, texts and SQL.
#include "core/records/tbl_order.h"

#include <cstring>

#include "common/date.h"
#include "common/ext_fun.h"
#include "common/tag.h"
#include "core/records/plain_text.h"
#include "core/records/tbl_message.h"
#include "core/records/text_escape.h"

namespace {

// Without a member-name map every path is empty, so each json2Val call in the JSON constructor
// gets an empty path.
std::string memberPath(CTag* tag, const char* field) {
  return tag != nullptr ? tag->getValueByNames(field, "") : std::string();
}

// Helpers shared by the dump and the SQL builders: numbers go in unquoted through dblToStr, texts
// go through CTextEscape::sqlQuoted, and times become local time strings.
std::string num(double d) { return CExtFun::dblToStr(d); }
std::string lit(const std::string& text) { return CTextEscape::sqlQuoted(text); }
std::string localTime(time_t t) { return CDate::getTimeString(t, CDate::LOCAL, ""); }

// The rate of a stop or limit given by its kind (see CTblOrder::getStop).
double levelOf(double value, int kind, double rate, double pointSize) {
  // A zero value or kind 0 means the level is not set. Kind 1 is already absolute. Every other
  // kind, 3 included, is a signed count of points added to Rate. For example, Rate 1.2000, value
  // -50 and pointSize 0.0001 give 1.1950.
  if (value == 0 || kind == 0) return 0;
  if (kind == 1) return value;
  return rate + value * pointSize;
}

// Uses the same kind numbers as levelOf. Any kind outside 0..3 gives an empty text.
std::string kindText(int kind) {
  switch (kind) {
    case 0: return "Not specified";
    case 1: return "The absolute rate";
    case 2: return "A distance in pips to the open price";
    case 3: return "A distance in pips to the close price";
    default: return std::string();
  }
}

}  // namespace

CTblOrder::CTblOrder()
    : NetQuantity(false),
      Amount(0),
      Rate(0),
      Stop(0),
      UntTrlMove(0),
      Limit(0),
      Time(0),
      IsConditionalOrder(false),
      IsEntryOrder(false),
      TrlMinMove(0),
      TrlRate(0),
      Distance(0),
      TypeStop(0),
      TypeLimit(0),
      StatusKbn(1) {}

// Delegating to the default constructor keeps every field the table lacks (TypeStop, TypeLimit,
// the flags, LoginId) at its default. Columns "Symbol" and "OrderType" feed Instrument and Type,
// the same names getInsSql and getUpdSql write.
CTblOrder::CTblOrder(const CTblRow& row) : CTblOrder() {
  OrderID = row["OrderID"];
  RequestID = row["RequestID"];
  AccountID = row["AccountID"];
  OfferID = row["OfferID"];
  Instrument = row["Symbol"];
  TradeID = row["TradeID"];
  BS = row["BS"];
  Stage = row["Stage"];
  Type = row["OrderType"];
  Status = row["OrderStatus"];
  Amount = row.getDbl("Amount");
  Rate = row.getDbl("Rate");
  Stop = row.getDbl("Stop");
  Limit = row.getDbl("Limit");
  // Parsed as local time, which is how getInsSql and getUpdSql write it, so a stored row reads
  // back as the same moment.
  Time = CDate::str2Time(row["Time"], CDate::LOCAL);
  Reserve = row["Reserve"];
}

CTblOrder::CTblOrder(picojson::object& obj, CTag* tag, int* status) : CTblOrder() {
  json2Val(JSON_VAL_STR, obj, memberPath(tag, "id").c_str(), &OrderID);

  json2Val(JSON_VAL_STR, obj, memberPath(tag, "instrument").c_str(), &Instrument);
  CTag* instrTag = tag != nullptr ? tag->getTagByName("instrument") : nullptr;
  // The instrument tag's comb attribute names the separator the broker puts inside symbols. It is
  // replaced by "/", so comb "_" turns "EUR_USD" into "EUR/USD". With no tag or attribute, the
  // symbol is kept as read.
  std::string comb = instrTag != nullptr ? instrTag->getTagAttr("comb", "") : std::string();
  if (!comb.empty()) CExtFun::replace(Instrument, comb.c_str(), "/");

  json2Val(JSON_VAL_STR, obj, memberPath(tag, "bs").c_str(), &BS);
  CTag* bsTag = tag != nullptr ? tag->getTagByName("bs") : nullptr;
  // With a bs tag, the broker's side is lowercased and then swapped for the tag attribute of that
  // name. For example, "BUY" becomes "buy" and then takes attribute buy's value. A side with no
  // matching attribute becomes the default "".
  if (bsTag != nullptr) {
    CExtFun::toLower(BS);
    BS = bsTag->getTagAttr(BS, "");
  }

  json2Val(JSON_VAL_DBL, obj, memberPath(tag, "amount").c_str(), &Amount);
  json2Val(JSON_VAL_DBL, obj, memberPath(tag, "stop").c_str(), &Stop);
  json2Val(JSON_VAL_DBL, obj, memberPath(tag, "unttrlmove").c_str(), &UntTrlMove);
  json2Val(JSON_VAL_DBL, obj, memberPath(tag, "limit").c_str(), &Limit);
  // The order's Rate is read from the broker's "open" member.
  json2Val(JSON_VAL_DBL, obj, memberPath(tag, "open").c_str(), &Rate);
  // json2Val writes a long while Time is time_t, so the value passes through a long seeded with
  // the current Time.
  long t = Time;
  json2Val(JSON_VAL_TIME, obj, memberPath(tag, "time").c_str(), &t);
  Time = t;

  if (!OrderID.empty()) StatusKbn = 1;
  // The object is still built when no id was read. The -1 in *status is the caller's only sign
  // that it is unusable.
  if (status != nullptr) *status = OrderID.empty() ? -1 : 0;
}

// CPlainText::read turns each fixed text array of the plain record back into a string. Fields the
// record lacks keep the defaults of the delegated constructor.
CTblOrder::CTblOrder(const TblOrder& rec) : CTblOrder() {
  OrderID = CPlainText::read(rec.OrderID);
  RequestID = CPlainText::read(rec.RequestID);
  AccountID = CPlainText::read(rec.AccountID);
  OfferID = CPlainText::read(rec.OfferID);
  Instrument = CPlainText::read(rec.Symbol);
  TradeID = CPlainText::read(rec.TradeID);
  BS = CPlainText::read(rec.BS);
  Stage = CPlainText::read(rec.Stage);
  Type = CPlainText::read(rec.OrderType);
  Status = CPlainText::read(rec.OrderStatus);
  Amount = rec.Amount;
  Rate = rec.Rate;
  Stop = rec.Stop;
  Limit = rec.Limit;
  Time = static_cast<time_t>(rec.Time);
  Reserve = CPlainText::read(rec.Reserve);
}

CTblOrder::~CTblOrder() = default;

// Because of delete this, only heap-created orders may be released, and the caller must not touch
// the object after a result of 0.
int64_t CTblOrder::release() {
  int64_t n = subRef();
  if (n == 0) delete this;
  return n;
}

// These must stay the same values as the default constructor's initializers, since both describe a
// fresh order.
void CTblOrder::init() {
  NetQuantity = IsConditionalOrder = IsEntryOrder = false;
  Amount = Rate = Stop = UntTrlMove = Limit = TrlRate = 0;
  Time = 0;
  TrlMinMove = Distance = TypeStop = TypeLimit = 0;
  StatusKbn = 1;
}

// The memset zeroes every text array and any padding before the texts are written. Fields outside
// the 16, such as TypeStop, TypeLimit and LoginId, are not carried over.
TblOrder* CTblOrder::toOrder() const {
  TblOrder* rec = new TblOrder;
  std::memset(rec, 0, sizeof(*rec));
  CPlainText::write(rec->OrderID, OrderID);
  CPlainText::write(rec->RequestID, RequestID);
  CPlainText::write(rec->AccountID, AccountID);
  CPlainText::write(rec->OfferID, OfferID);
  CPlainText::write(rec->Symbol, Instrument);
  CPlainText::write(rec->TradeID, TradeID);
  CPlainText::write(rec->BS, BS);
  CPlainText::write(rec->Stage, Stage);
  CPlainText::write(rec->OrderType, Type);
  CPlainText::write(rec->OrderStatus, Status);
  rec->Amount = Amount;
  rec->Rate = Rate;
  rec->Stop = Stop;
  rec->Limit = Limit;
  rec->Time = static_cast<int64_t>(Time);
  CPlainText::write(rec->Reserve, Reserve);
  return rec;
}

// Example: Stop 30, TypeStop 2, Rate 110.50 and pointSize 0.01 give 110.80. With TypeStop 1 the
// same order returns 30.
double CTblOrder::getStop(double pointSize) const {
  return levelOf(Stop, TypeStop, Rate, pointSize);
}

double CTblOrder::getLimit(double pointSize) const {
  return levelOf(Limit, TypeLimit, Rate, pointSize);
}

// The subject joins Instrument with getTime() in local time, and the body is the toString dump.
CTblMessage* CTblOrder::toSmtpMessage(const char* to, const char* cc, const char* bcc) const {
  std::string subject = "Order " + Instrument + " " + localTime(getTime());
  std::string body = toString();
  return CTblMessage::valueOfSmtp(to, cc, bcc, subject.c_str(), body.c_str());
}

// Only the exact upper-case codes match, so "b" or "Buy" gives an empty text.
std::string CTblOrder::getBSText() const {
  if (BS == "B") return "Buy";
  if (BS == "S") return "Sell";
  return std::string();
}

std::string CTblOrder::getStageText() const {
  if (Stage == "O") return "Open the position";
  if (Stage == "C") return "Close the position";
  return Stage;
}

// Exact, case-sensitive match against the table. An unknown code is returned as is, so "X" shows
// as "X(X)" in the dump.
std::string CTblOrder::getTypeText() const {
  static const char* const kTypes[][2] = {
      {"S", "Stop"}, {"L", "Limit"}, {"SE", "Entry Stop"}, {"LE", "Entry Limit"},
      {"C", "Close"}, {"O", "Open"}, {"M", "Margin Call"}};
  for (const auto& entry : kTypes) {
    if (Type == entry[0]) return entry[1];
  }
  return Type;
}

std::string CTblOrder::getTypeStopText() const { return kindText(TypeStop); }

std::string CTblOrder::getTypeLimitText() const { return kindText(TypeLimit); }

// Each coded field is followed by its word in parentheses, for example "BS: B(Buy)". An unknown
// side shows as "BS: Q()".
std::string CTblOrder::toString() const {
  return "\n>>>> [Order] <<<<"
         "\nOrderID: " + OrderID +
         "\nRequestID: " + RequestID +
         "\nAccountID: " + AccountID +
         "\nOfferID: " + OfferID +
         "\nSymbol: " + Instrument +
         "\nTradeID: " + TradeID +
         "\nBS: " + BS + "(" + getBSText() + ")" +
         "\nStage: " + Stage + "(" + getStageText() + ")" +
         "\nOrderType: " + Type + "(" + getTypeText() + ")" +
         "\nOrderStatus: " + Status +
         "\nAmount: " + num(Amount) +
         "\nRate: " + num(Rate) +
         "\nStop: " + num(Stop) +
         "\nLimit: " + num(Limit) +
         "\nTime: " + localTime(Time);
}

// An order is keyed by OrderID together with AccountID, so the same OrderID under two accounts is
// two rows.
std::string CTblOrder::getSelSql() const {
  return "SELECT * FROM `Order` WHERE `OrderID`=" + lit(OrderID) +
         " AND `AccountID`=" + lit(AccountID);
}

std::string CTblOrder::getInsSql() const {
  // The time is taken once so the two timestamp values in the row are equal.
  std::string now = CDate::getLocalTimeText("");
  // The statement gives no column list, so the value order must match the columns of `Order`. The
  // last four values are LoginId, now, LoginId, now.
  return "INSERT INTO `Order` VALUES (" + lit(OrderID) + "," + lit(RequestID) + "," +
         lit(AccountID) + "," + lit(OfferID) + "," + lit(Instrument) + "," + lit(TradeID) + "," +
         lit(BS) + "," + lit(Stage) + "," + lit(Type) + "," + lit(Status) + "," + num(Amount) +
         "," + num(Rate) + "," + num(Stop) + "," + num(Limit) + "," + lit(localTime(Time)) +
         "," + lit(Reserve) + "," + lit(LoginId) + "," + lit(now) + "," + lit(LoginId) + "," +
         lit(now) + ")";
}

// The key columns appear only in WHERE, so this cannot move a row to another OrderID or account.
// upd_user_id and upd_datetime are refreshed on each call.
std::string CTblOrder::getUpdSql() const {
  return "UPDATE `Order` SET `RequestID`=" + lit(RequestID) +
         ",`AccountID`=" + lit(AccountID) +
         ",`OfferID`=" + lit(OfferID) +
         ",`Symbol`=" + lit(Instrument) +
         ",`TradeID`=" + lit(TradeID) +
         ",`BS`=" + lit(BS) +
         ",`Stage`=" + lit(Stage) +
         ",`OrderType`=" + lit(Type) +
         ",`OrderStatus`=" + lit(Status) +
         ",`Amount`=" + num(Amount) +
         ",`Rate`=" + num(Rate) +
         ",`Stop`=" + num(Stop) +
         ",`Limit`=" + num(Limit) +
         ",`Time`=" + lit(localTime(Time)) +
         ",`Reserve`=" + lit(Reserve) +
         ",`upd_user_id`=" + lit(LoginId) +
         ",`upd_datetime`=" + lit(CDate::getLocalTimeText("")) +
         " WHERE `OrderID`=" + lit(OrderID) + " AND `AccountID`=" + lit(AccountID);
}

std::string CTblOrder::getDelSql() const {
  return "DELETE FROM `Order` WHERE `OrderID`=" + lit(OrderID) +
         " AND `AccountID`=" + lit(AccountID);
}
