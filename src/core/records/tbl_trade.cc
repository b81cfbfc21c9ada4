// Trade record: constructors, plain record, valuation, text forms and table statements.
#include "core/records/tbl_trade.h"

#include <climits>
#include <cmath>
#include <cstring>

#include "common/date.h"
#include "common/ext_fun.h"
#include "common/tag.h"
#include "core/records/plain_text.h"
#include "core/records/record_log.h"
#include "core/records/tbl_message.h"
#include "core/records/tbl_offer.h"
#include "core/records/tbl_point.h"
#include "core/records/tbl_ts_context.h"
#include "core/records/text_escape.h"

namespace {

// These helpers are shared by the text forms and statements below. Numbers and integers go through
// CExtFun, texts are quoted for SQL or JSON, and times are formatted in local time or UTC.
std::string num(double d) { return CExtFun::dblToStr(d); }
std::string integer(int n) { return CExtFun::intToStr(n); }
std::string lit(const std::string& text) { return CTextEscape::sqlQuoted(text); }
std::string localTime(time_t t) { return CDate::getTimeString(t, CDate::LOCAL, ""); }
std::string utcTime(time_t t) { return CDate::getTimeString(t, CDate::UTC, ""); }
std::string jsonText(const std::string& text) { return CTextEscape::jsonQuoted(text); }

// A JSON count truncated toward zero; out-of-range values are clamped so the cast stays
// defined.
int countOf(double d) {
  // NaN has no integer value and becomes 0. For example, 3.9 gives 3, -2.7 gives -2 and 1e12 gives
  // INT_MAX.
  if (std::isnan(d)) return 0;
  if (d >= static_cast<double>(INT_MAX)) return INT_MAX;
  if (d <= static_cast<double>(INT_MIN)) return INT_MIN;
  return static_cast<int>(d);
}

}  // namespace

// PL and GrossPL start at DBL_MAX, the "not yet known" marker. grossFromPL, updOnOffer2Open,
// updOnOpen2Closed and storeFigure all test for it before filling or keeping a figure. A CloseTime
// of 0 marks an open trade.
CTblTrade::CTblTrade()
    : Amount(0),
      Open(0),
      Close(0),
      Stop(0),
      UntTrlMove(0),
      Limit(0),
      High(0),
      Low(0),
      PL(DBL_MAX),
      GrossPL(DBL_MAX),
      Com(0),
      Int(0),
      OpenTime(0),
      CloseTime(0),
      StatusKbn(1),
      MaxSumPL(0),
      MaxSumPLCount(0),
      MaxSumPLTime(0),
      CurSumPL(0),
      CurSumPLCount(0),
      LowTime(0),
      HighTime(0) {}

// Every field except LoginId is listed by hand. A field added to the class must be added here too,
// or a copy leaves it at its default.
CTblTrade::CTblTrade(const CTblTrade& o)
    : CTblBase(o),
      TradeID(o.TradeID),
      AccountID(o.AccountID),
      OfferID(o.OfferID),
      Instrument(o.Instrument),
      Amount(o.Amount),
      BS(o.BS),
      Open(o.Open),
      Close(o.Close),
      Stop(o.Stop),
      UntTrlMove(o.UntTrlMove),
      Limit(o.Limit),
      High(o.High),
      Low(o.Low),
      PL(o.PL),
      GrossPL(o.GrossPL),
      Com(o.Com),
      Int(o.Int),
      OpenTime(o.OpenTime),
      CloseTime(o.CloseTime),
      Kind(o.Kind),
      QuoteID(o.QuoteID),
      OpenOrderID(o.OpenOrderID),
      OpenOrderReqID(o.OpenOrderReqID),
      CloseOrderID(o.CloseOrderID),
      CloseOrderReqID(o.CloseOrderReqID),
      StopOrderID(o.StopOrderID),
      StopOrderReqID(o.StopOrderReqID),
      LimitOrderID(o.LimitOrderID),
      LimitOrderReqID(o.LimitOrderReqID),
      StatusKbn(o.StatusKbn),
      // LoginId deliberately not copied: the holder of a copy stamps its own statements.
      Reserve(o.Reserve),
      MaxSumPL(o.MaxSumPL),
      MaxSumPLCount(o.MaxSumPLCount),
      MaxSumPLTime(o.MaxSumPLTime),
      CurSumPL(o.CurSumPL),
      CurSumPLCount(o.CurSumPLCount),
      LowTime(o.LowTime),
      HighTime(o.HighTime) {}

// Symbol maps to Instrument, Commission to Com and Interest to Int. UntTrlMove, Kind, QuoteID, the
// request ids and the sum figures are not in the plain record and keep their defaults.
CTblTrade::CTblTrade(const TblTrade& rec) : CTblTrade() {
  TradeID = CPlainText::read(rec.TradeID);
  AccountID = CPlainText::read(rec.AccountID);
  OfferID = CPlainText::read(rec.OfferID);
  Instrument = CPlainText::read(rec.Symbol);
  Amount = rec.Amount;
  BS = CPlainText::read(rec.BS);
  Open = rec.Open;
  Close = rec.Close;
  Stop = rec.Stop;
  Limit = rec.Limit;
  High = rec.High;
  Low = rec.Low;
  PL = rec.PL;
  GrossPL = rec.GrossPL;
  Com = rec.Commission;
  Int = rec.Interest;
  OpenTime = static_cast<time_t>(rec.OpenTime);
  CloseTime = static_cast<time_t>(rec.CloseTime);
  OpenOrderID = CPlainText::read(rec.OpenOrderID);
  CloseOrderID = CPlainText::read(rec.CloseOrderID);
  StopOrderID = CPlainText::read(rec.StopOrderID);
  LimitOrderID = CPlainText::read(rec.LimitOrderID);
  Reserve = CPlainText::read(rec.Reserve);
  // A null argument makes parseReserve read Reserve itself. If it holds two comma-separated local
  // times, they fill LowTime and HighTime.
  parseReserve(nullptr);
}

// memberName maps each field key through the tag to the broker's member name. status, when not
// null, gets -1 when TradeID ends up empty and 0 otherwise.
CTblTrade::CTblTrade(picojson::object& obj, CTag* tag, int* status) : CTblTrade() {
  json2Str(obj, memberName(tag, "id").c_str(), &TradeID);
  json2Str(obj, memberName(tag, "accountid").c_str(), &AccountID);
  json2Str(obj, memberName(tag, "instrument").c_str(), &Instrument);
  // Without an instrument element or a separator the broker's symbol is kept as written.
  CTag* instrTag = tag != nullptr ? tag->getTagByName("instrument") : nullptr;
  std::string comb = instrTag != nullptr ? instrTag->getTagAttr("comb", "") : std::string();
  if (!comb.empty()) CExtFun::replace(Instrument, comb.c_str(), "/");

  json2Dbl(obj, memberName(tag, "amount").c_str(), &Amount);
  json2Str(obj, memberName(tag, "bs").c_str(), &BS);
  CTag* bsTag = tag != nullptr ? tag->getTagByName("bs") : nullptr;
  // The broker's side value, lowercased, names an attribute of the bs tag, whose value becomes BS.
  // An unmapped value yields the empty default, so the trade then counts as neither buy nor sell.
  if (bsTag != nullptr) BS = bsTag->getTagAttr(CExtFun::toLower(BS.c_str()), "");

  json2Dbl(obj, memberName(tag, "open").c_str(), &Open);
  json2Dbl(obj, memberName(tag, "close").c_str(), &Close);
  json2Dbl(obj, memberName(tag, "stop").c_str(), &Stop);
  json2Dbl(obj, memberName(tag, "unttrlmove").c_str(), &UntTrlMove);
  json2Dbl(obj, memberName(tag, "limit").c_str(), &Limit);
  json2Dbl(obj, memberName(tag, "pl").c_str(), &PL);
  json2Dbl(obj, memberName(tag, "grosspl").c_str(), &GrossPL);
  json2Dbl(obj, memberName(tag, "commission").c_str(), &Com);
  // json2Time works on a long. A long copy carries the current value in and the result back into
  // the time_t field.
  long t = OpenTime;
  json2Time(obj, memberName(tag, "opentime").c_str(), &t);
  OpenTime = t;
  t = CloseTime;
  json2Time(obj, memberName(tag, "closetime").c_str(), &t);
  CloseTime = t;
  if (status != nullptr) *status = TradeID.empty() ? -1 : 0;
}

CTblTrade::CTblTrade(picojson::object& obj) : CTblTrade() { readJson(obj); }

// Only the members read here change. AccountID, OfferID, Com, Int, the order ids and Reserve keep
// their values. Times are parsed as UTC text, and counts go through countOf. The return value is 0
// on every path that reaches the end.
int CTblTrade::readJson(picojson::object& obj) {
  // Every member is read before a field changes, so a bad text leaves the trade as it was.
  std::string tradeId = CJsonReader::needStr(obj, "TradeID");
  std::string symbol = CJsonReader::needStr(obj, "Symbol");
  double amount = CJsonReader::needDbl(obj, "Amount");
  std::string bs = CJsonReader::needStr(obj, "BS");
  double open = CJsonReader::needDbl(obj, "Open");
  double close = CJsonReader::needDbl(obj, "Close");
  double stop = CJsonReader::needDbl(obj, "Stop");
  double limit = CJsonReader::needDbl(obj, "Limit");
  double high = CJsonReader::needDbl(obj, "High");
  double low = CJsonReader::needDbl(obj, "Low");
  double pl = CJsonReader::needDbl(obj, "PL");
  double grossPl = CJsonReader::needDbl(obj, "GrossPL");
  std::string openTime = CJsonReader::needStr(obj, "OpenTime");
  std::string closeTime = CJsonReader::needStr(obj, "CloseTime");
  double maxSumPl = CJsonReader::needDbl(obj, "MaxSumPL");
  double maxSumPlCount = CJsonReader::needDbl(obj, "MaxSumPLCount");
  std::string maxSumPlTime = CJsonReader::needStr(obj, "MaxSumPLTime");
  double curSumPl = CJsonReader::needDbl(obj, "CurSumPL");
  double curSumPlCount = CJsonReader::needDbl(obj, "CurSumPLCount");
  TradeID = tradeId;
  Instrument = symbol;
  Amount = amount;
  BS = bs;
  Open = open;
  Close = close;
  Stop = stop;
  Limit = limit;
  High = high;
  Low = low;
  PL = pl;
  GrossPL = grossPl;
  OpenTime = CDate::str2Time(openTime, CDate::UTC);
  CloseTime = CDate::str2Time(closeTime, CDate::UTC);
  MaxSumPL = maxSumPl;
  MaxSumPLCount = countOf(maxSumPlCount);
  MaxSumPLTime = CDate::str2Time(maxSumPlTime, CDate::UTC);
  CurSumPL = curSumPl;
  CurSumPLCount = countOf(curSumPlCount);
  // Any trade read this way ends with StatusKbn 2, whatever it held before.
  StatusKbn = 2;
  return 0;
}

// Texts are taken by column name, and figures and counts through getDbl and getInt. Times in the
// row are local-time text, unlike the UTC text of readJson.
CTblTrade::CTblTrade(const CTblRow& row) : CTblTrade() {
  TradeID = row["TradeID"];
  AccountID = row["AccountID"];
  OfferID = row["OfferID"];
  Instrument = row["Symbol"];
  BS = row["BS"];
  OpenOrderID = row["OpenOrderID"];
  CloseOrderID = row["CloseOrderID"];
  StopOrderID = row["StopOrderID"];
  LimitOrderID = row["LimitOrderID"];
  Reserve = row["Reserve"];

  Amount = row.getDbl("Amount");
  Open = row.getDbl("Open");
  Close = row.getDbl("Close");
  Stop = row.getDbl("Stop");
  Limit = row.getDbl("Limit");
  High = row.getDbl("High");
  Low = row.getDbl("Low");
  PL = row.getDbl("PL");
  GrossPL = row.getDbl("GrossPL");
  Com = row.getDbl("Commission");
  Int = row.getDbl("Interest");
  MaxSumPL = row.getDbl("MaxSumPL");
  CurSumPL = row.getDbl("CurSumPL");
  MaxSumPLCount = row.getInt("MaxSumPLCount");
  CurSumPLCount = row.getInt("CurSumPLCount");

  // The row form of a time is local, matching what getInsSql and getUpdValues write.
  OpenTime = CDate::str2Time(row["OpenTime"], CDate::LOCAL);
  // A row without a close time is an open trade; -1 would read as closed.
  std::string closeText = row["CloseTime"];
  CloseTime = closeText.empty() ? 0 : CDate::str2Time(closeText, CDate::LOCAL);
  MaxSumPLTime = CDate::str2Time(row["MaxSumPLTime"], CDate::LOCAL);
  // This fills LowTime and HighTime from the "low,high" text that getReserveEx writes when Reserve
  // is empty.
  parseReserve(nullptr);
}

CTblTrade::~CTblTrade() = default;

// When the returned count is 0, the trade has already been deleted, so the caller must not touch
// it again.
int64_t CTblTrade::release() {
  int64_t n = subRef();
  if (n == 0) delete this;
  return n;
}

// A closed trade is dated by its close and an open one by its open. toSmtpMessage uses this date
// in the subject.
time_t CTblTrade::getTime() const { return CloseTime != 0 ? CloseTime : OpenTime; }

// Figures and times return to their constructor values, PL and GrossPL to the DBL_MAX marker. Ids,
// BS, Reserve and LoginId are kept.
void CTblTrade::init() {
  Amount = Open = Close = Stop = UntTrlMove = Limit = High = Low = 0;
  PL = GrossPL = DBL_MAX;
  Com = Int = 0;
  OpenTime = CloseTime = 0;
  StatusKbn = 1;
  MaxSumPL = CurSumPL = 0;
  MaxSumPLCount = CurSumPLCount = 0;
  MaxSumPLTime = LowTime = HighTime = 0;
}

// The caller owns the returned record. It is zeroed first, so every field not written here, and
// the unused tail of each text buffer, is 0. UntTrlMove and the sum figures are not carried.
TblTrade* CTblTrade::toTrade() const {
  TblTrade* rec = new TblTrade();
  std::memset(rec, 0, sizeof(*rec));
  CPlainText::write(rec->TradeID, TradeID);
  CPlainText::write(rec->AccountID, AccountID);
  CPlainText::write(rec->OfferID, OfferID);
  CPlainText::write(rec->Symbol, Instrument);
  rec->Amount = Amount;
  CPlainText::write(rec->BS, BS);
  rec->Open = Open;
  rec->Close = Close;
  rec->Stop = Stop;
  rec->Limit = Limit;
  rec->High = High;
  rec->Low = Low;
  rec->PL = PL;
  rec->GrossPL = GrossPL;
  rec->Commission = Com;
  rec->Interest = Int;
  rec->OpenTime = static_cast<int64_t>(OpenTime);
  rec->CloseTime = static_cast<int64_t>(CloseTime);
  CPlainText::write(rec->OpenOrderID, OpenOrderID);
  CPlainText::write(rec->CloseOrderID, CloseOrderID);
  CPlainText::write(rec->StopOrderID, StopOrderID);
  CPlainText::write(rec->LimitOrderID, LimitOrderID);
  CPlainText::write(rec->Reserve, Reserve);
  return rec;
}

// The table name follows the close time: any nonzero CloseTime names a closed trade.
std::string CTblTrade::getTblName() const { return CloseTime != 0 ? "Closed Trade" : "Trade"; }

std::string CTblTrade::getBSText() const {
  if (BS == "B") return "Buy";
  if (BS == "S") return "Sell";
  return "";
}

// When Reserve is empty, the low and high times are written as "low,high" local text, the form
// parseReserve reads back.
std::string CTblTrade::getReserveEx() const {
  if (!Reserve.empty()) return Reserve;
  return localTime(LowTime) + "," + localTime(HighTime);
}

void CTblTrade::parseReserve(const char* text) {
  std::vector<std::string> parts;
  CExtFun::splitStr(text != nullptr ? text : Reserve.c_str(), ",", parts, false);
  // Any field count other than two leaves LowTime and HighTime unchanged.
  if (parts.size() != 2) return;
  LowTime = CDate::str2Time(parts[0], CDate::LOCAL);
  HighTime = CDate::str2Time(parts[1], CDate::LOCAL);
}

// --- Valuation ---

void CTblTrade::storeFigure(double& field, double value, const char* name) {
  // A finite value is stored as is. An infinite or NaN value is not. The field instead keeps its
  // old value, or 0 if that was the DBL_MAX marker or itself not finite, and a warning is logged.
  // For example, PL at DBL_MAX and a value of inf leave PL at 0.
  if (std::isfinite(value)) {
    field = value;
    return;
  }
  double kept = (field == DBL_MAX || !std::isfinite(field)) ? 0 : field;
  CRecordLog::warn("Trade %s: %s would be %f, kept %f.", TradeID.c_str(), name, value, kept);
  field = kept;
}

void CTblTrade::grossFromPL(CTblOffer* offer, CTblOffer* rateOffer) {
  // A rate of exactly 1.0 copies PL straight into GrossPL, the DBL_MAX marker included. Otherwise
  // the money is PL in points times Amount times pip cost times rate. For example, 12 × 1000 × 0.1
  // × 1.5 = 1800.
  double rate = offer->getGrossRate(rateOffer);
  if (rate == 1.0) {
    GrossPL = PL;
  } else if (PL == DBL_MAX) {
    // Money from an unknown figure is unknown as well.
    GrossPL = DBL_MAX;
  } else {
    storeFigure(GrossPL, PL * Amount * offer->getPipCost() * rate, "GrossPL");
  }
}

int CTblTrade::updOnOffer(CTblOffer* offer, CTblOffer* rateOffer, bool gross, bool setOpen) {
  // PL is measured in points: the price difference divided by the point size, after
  // CTblOffer::validPointSize. A buy opens at the ask and closes at the bid, and a sell the
  // reverse. For example, a buy at 1.1000 with a bid of 1.1025 and a point size of 0.0001 gives PL
  // 25. Any other BS gives PL 0 and a return of 0.
  double pointSize = CTblOffer::validPointSize(offer->getPointSize());
  int changed = 0;
  if (BS == "B") {
    if (setOpen) Open = offer->getAsk();
    changed = !(Close == offer->getBid()) ? 1 : 0;  // a NaN close counts as changed
    Close = offer->getBid();
    storeFigure(PL, (Close - Open) / pointSize, "PL");
  } else if (BS == "S") {
    if (setOpen) Open = offer->getBid();
    changed = !(Close == offer->getAsk()) ? 1 : 0;
    Close = offer->getAsk();
    storeFigure(PL, (Open - Close) / pointSize, "PL");
  } else {
    PL = 0;
  }
  if (gross) {
    grossFromPL(offer, rateOffer);
  } else {
    // Without gross valuation, GrossPL holds the same point figure as PL.
    GrossPL = PL;
  }
  // High and Low are both reset to the new close, so the range tracked by setHighLow restarts at
  // the current price.
  High = Low = Close;
  return changed;
}

// Only missing values are filled: a zero Close, a DBL_MAX PL or GrossPL, and a zero High or Low.
// OfferID is always rebound to the given offer. With an unknown BS, PL stays as it was before
// grossFromPL runs.
void CTblTrade::updOnOffer2Open(CTblOffer* offer, CTblOffer* rateOffer) {
  double pointSize = CTblOffer::validPointSize(offer->getPointSize());
  if (BS == "B") {
    if (Close == 0) Close = offer->getBid();
    if (PL == DBL_MAX) storeFigure(PL, (Close - Open) / pointSize, "PL");
  } else if (BS == "S") {
    if (Close == 0) Close = offer->getAsk();
    if (PL == DBL_MAX) storeFigure(PL, (Open - Close) / pointSize, "PL");
  }
  if (GrossPL == DBL_MAX) grossFromPL(offer, rateOffer);
  OfferID = offer->getOfferID();
  if (High == 0) High = Close;
  if (Low == 0) Low = Close;
}

// The closed record keeps its own Open, PL, GrossPL and OpenTime when they are already set. Stop,
// Limit, the High/Low range and the sum figures are always taken from the open trade, which must
// not be null.
void CTblTrade::updOnOpen2Closed(CTblTrade* open) {
  setPos(open->getPos());
  if (Open == 0) Open = open->Open;
  if (PL == DBL_MAX) PL = open->PL;
  if (GrossPL == DBL_MAX) GrossPL = open->GrossPL;
  if (OpenTime == 0) OpenTime = open->OpenTime;
  // A broker's closed record may not name the opening order; the contexts are filed under it.
  if (OpenOrderID.empty()) OpenOrderID = open->OpenOrderID;
  Stop = open->Stop;
  Limit = open->Limit;
  High = open->High;
  Low = open->Low;
  MaxSumPL = open->MaxSumPL;
  MaxSumPLCount = open->MaxSumPLCount;
  MaxSumPLTime = open->MaxSumPLTime;
  CurSumPL = open->CurSumPL;
  CurSumPLCount = open->CurSumPLCount;
}

// The figure is recomputed from the current Open and Close. With an unknown BS, PL is left
// unchanged.
void CTblTrade::updPL(double pointSize) {
  pointSize = CTblOffer::validPointSize(pointSize);
  if (BS == "B") {
    storeFigure(PL, (Close - Open) / pointSize, "PL");
  } else if (BS == "S") {
    storeFigure(PL, (Open - Close) / pointSize, "PL");
  }
}

// The range must first be seeded with a price, as updOnOffer and updOnOffer2Open do. From the
// default of 0, a positive price raises High but never lowers Low.
void CTblTrade::setHighLow(double price) {
  if (price > High) High = price;
  if (Low > price) Low = price;
}

// Each bound records the time only when it moves. Equal prices keep the earlier time.
void CTblTrade::setHighLow(double high, double low, time_t t) {
  if (high > High) {
    High = high;
    HighTime = t;
  }
  if (Low > low) {
    Low = low;
    LowTime = t;
  }
}

// The maximum moves only on a strictly greater sum, so a repeat of the same sum keeps the first
// count and time. The current sum and count are always overwritten.
void CTblTrade::setSumPL(double sum, int count, time_t t) {
  if (sum > MaxSumPL) {
    MaxSumPL = sum;
    MaxSumPLCount = count;
    MaxSumPLTime = t;
  }
  CurSumPL = sum;
  CurSumPLCount = count;
}

// The result is in price units, not points. Any BS other than "B" is measured as a sell, from Low.
double CTblTrade::getMaxPL() const { return BS == "B" ? High - Open : Open - Low; }

// --- Text forms ---

std::string CTblTrade::toString() const {
  // Profit figures go through getValidPL and getValidGrossPL, not the raw fields. Times are local.
  return "\n>>>> [Trade] <<<<"
         "\nTradeID: " + TradeID +
         "\nAccountID: " + AccountID +
         "\nOfferID: " + OfferID +
         "\nSymbol: " + Instrument +
         "\nBS: " + BS + "(" + getBSText() + ")" +
         "\nAmount: " + num(Amount) +
         "\nOpen: " + num(Open) +
         "\nClose: " + num(Close) +
         "\nStop: " + num(Stop) +
         "\nLimit: " + num(Limit) +
         "\nHigh: " + num(High) +
         "\nLow: " + num(Low) +
         "\nPL: " + num(getValidPL()) +
         "\nGrossPL: " + num(getValidGrossPL()) +
         "\nCommission: " + num(Com) +
         "\nInterest: " + num(Int) +
         "\nOpenTime: " + localTime(OpenTime) +
         "\nCloseTime: " + localTime(CloseTime) +
         "\nOpenOrderID: " + OpenOrderID +
         "\nCloseOrderID: " + CloseOrderID +
         "\nStopOrderID: " + StopOrderID +
         "\nLimitOrderID: " + LimitOrderID;
}

// Unlike toString, this prints the raw PL field.
std::string CTblTrade::toStringA() const {
  return "Symbol:" + Instrument + " BS:" + BS + " OpenTime: " + localTime(OpenTime) +
         " CloseTime: " + localTime(CloseTime) + " Open: " + num(Open) +
         " Close: " + num(Close) + " PL: " + num(PL);
}

// Only TradeID is text and needs XML escaping. The rest are numbers.
std::string CTblTrade::toXmlText() const {
  return "<trade><TradeID>" + CTextEscape::xml(TradeID) + "</TradeID>"
         "<Open>" + num(Open) + "</Open>"
         "<Stop>" + num(Stop) + "</Stop>"
         "<Limit>" + num(Limit) + "</Limit>"
         "<High>" + num(High) + "</High>"
         "<Low>" + num(Low) + "</Low>"
         "<PL>" + num(getValidPL()) + "</PL>"
         "<GrossPL>" + num(getValidGrossPL()) + "</GrossPL></trade>";
}

// The member names and UTC time text match what readJson reads, so this output can be read back by
// readJson. Com, Int and the ids besides TradeID are not included.
std::string CTblTrade::toJsonText() const {
  return "{\"TradeID\":" + jsonText(TradeID) +
         ",\"Symbol\":" + jsonText(Instrument) +
         ",\"Amount\":" + num(Amount) +
         ",\"BS\":" + jsonText(BS) +
         ",\"Open\":" + num(Open) +
         ",\"Close\":" + num(Close) +
         ",\"Stop\":" + num(Stop) +
         ",\"Limit\":" + num(Limit) +
         ",\"High\":" + num(High) +
         ",\"Low\":" + num(Low) +
         ",\"PL\":" + num(getValidPL()) +
         ",\"GrossPL\":" + num(getValidGrossPL()) +
         ",\"OpenTime\":" + jsonText(utcTime(OpenTime)) +
         ",\"CloseTime\":" + jsonText(utcTime(CloseTime)) +
         ",\"MaxSumPL\":" + num(MaxSumPL) +
         ",\"MaxSumPLCount\":" + integer(MaxSumPLCount) +
         ",\"MaxSumPLTime\":" + jsonText(utcTime(MaxSumPLTime)) +
         ",\"CurSumPL\":" + num(CurSumPL) +
         ",\"CurSumPLCount\":" + integer(CurSumPLCount) + "}";
}

// The subject is the table name, the symbol and the trade's time. Each context is appended on its
// own line, followed by the point when one is given. Either may be null.
CTblMessage* CTblTrade::toSmtpMessage(const char* to, const char* cc, const char* bcc,
                                      std::vector<CTblTsContext*>* contexts,
                                      CTblPoint* point) const {
  std::string subject = getTblName() + " " + Instrument + " " + localTime(getTime());
  std::string body = toString();
  if (contexts != nullptr) {
    for (CTblTsContext* context : *contexts) body += "\n" + context->toString();
  }
  if (point != nullptr) body += "\n" + point->toStringA();
  return CTblMessage::valueOfSmtp(to, cc, bcc, subject.c_str(), body.c_str());
}

// --- Statements ---

std::string CTblTrade::getSelSql() const {
  // A trade is keyed by TradeID together with AccountID. Both values are quoted with sqlQuoted.
  return "SELECT * FROM `Trade` WHERE `TradeID`=" + lit(TradeID) + " AND `AccountID`=" +
         lit(AccountID);
}

std::string CTblTrade::getDelSql() const {
  return "DELETE FROM `Trade` WHERE `TradeID`=" + lit(TradeID) + " AND `AccountID`=" +
         lit(AccountID);
}

std::string CTblTrade::getInsSql() const {
  std::string now = lit(CDate::getLocalTimeText(""));
  // The values are positional, so their order must match the Trade table's columns. LoginId and
  // the current local time appear twice at the end, filling two user/time column pairs.
  return "INSERT INTO `Trade` VALUES (" + lit(TradeID) + "," + lit(AccountID) + "," +
         lit(OfferID) + "," + lit(Instrument) + "," + num(Amount) + "," + lit(BS) + "," +
         num(Open) + "," + num(Close) + "," + num(Stop) + "," + num(Limit) + "," + num(High) +
         "," + num(Low) + "," + num(getValidPL()) + "," + num(getValidGrossPL()) + "," +
         num(Com) + "," + num(Int) + "," + lit(localTime(OpenTime)) + "," +
         lit(localTime(CloseTime)) + "," + lit(OpenOrderID) + "," + lit(CloseOrderID) + "," +
         lit(StopOrderID) + "," + lit(LimitOrderID) + "," + num(MaxSumPL) + "," +
         integer(MaxSumPLCount) + "," + lit(localTime(MaxSumPLTime)) + "," + num(CurSumPL) +
         "," + integer(CurSumPLCount) + "," + lit(Reserve) + "," + lit(LoginId) + "," + now +
         "," + lit(LoginId) + "," + now + ")";
}

std::string CTblTrade::getUpdSql() const { return updateOf(getUpdValues()); }

// Every figure and time is always written. Reserve is written through getReserveEx, so an empty
// Reserve stores the low and high times instead.
std::string CTblTrade::getUpdValues() const {
  std::string sets = "`OfferID`=" + lit(OfferID) +
                     ",`Symbol`=" + lit(Instrument) +
                     ",`Amount`=" + num(Amount) +
                     ",`BS`=" + lit(BS) +
                     ",`Open`=" + num(Open) +
                     ",`Close`=" + num(Close) +
                     ",`Stop`=" + num(Stop) +
                     ",`Limit`=" + num(Limit) +
                     ",`High`=" + num(High) +
                     ",`Low`=" + num(Low) +
                     ",`PL`=" + num(getValidPL()) +
                     ",`GrossPL`=" + num(getValidGrossPL()) +
                     ",`Commission`=" + num(Com) +
                     ",`Interest`=" + num(Int) +
                     ",`OpenTime`=" + lit(localTime(OpenTime)) +
                     ",`CloseTime`=" + lit(localTime(CloseTime));
  // An empty id never overwrites one the row already holds.
  if (!OpenOrderID.empty()) sets += ",`OpenOrderID`=" + lit(OpenOrderID);
  if (!CloseOrderID.empty()) sets += ",`CloseOrderID`=" + lit(CloseOrderID);
  if (!StopOrderID.empty()) sets += ",`StopOrderID`=" + lit(StopOrderID);
  if (!LimitOrderID.empty()) sets += ",`LimitOrderID`=" + lit(LimitOrderID);
  // The trailing comma is needed because updateOf appends the upd_user_id assignment directly
  // after these assignments.
  sets += ",`MaxSumPL`=" + num(MaxSumPL) +
          ",`MaxSumPLCount`=" + integer(MaxSumPLCount) +
          ",`MaxSumPLTime`=" + lit(localTime(MaxSumPLTime)) +
          ",`CurSumPL`=" + num(CurSumPL) +
          ",`CurSumPLCount`=" + integer(CurSumPLCount) +
          ",`Reserve`=" + lit(getReserveEx()) + ",";
  return sets;
}

std::string CTblTrade::getUpdSql(std::vector<std::string>& columns) const {
  // An empty column list yields no statement. A list with no recognized names still yields an
  // update of only the user and time columns.
  return columns.empty() ? "" : updateOf(getUpdValues(columns));
}

// sets must be empty or end with a comma, as both getUpdValues forms return.
std::string CTblTrade::updateOf(const std::string& sets) const {
  return "UPDATE `Trade` SET " + sets + "`upd_user_id`=" + lit(LoginId) +
         ",`upd_datetime`=" + lit(CDate::getLocalTimeText("")) +
         " WHERE `TradeID`=" + lit(TradeID) + " AND `AccountID`=" + lit(AccountID);
}

// Only the names handled below are written, and only when they give a value. Unknown names and
// empty ids are skipped. For example, {"Close", "Foo", "CloseOrderID"} with an empty CloseOrderID
// gives "`Close`=1.2,". Open, OpenTime, OfferID, Symbol and BS cannot be updated this way.
std::string CTblTrade::getUpdValues(const std::vector<std::string>& columns) const {
  std::string sets;
  for (const std::string& name : columns) {
    std::string value;
    if (name == "Amount") {
      value = num(Amount);
    } else if (name == "Close") {
      value = num(Close);
    } else if (name == "Stop") {
      value = num(Stop);
    } else if (name == "Limit") {
      value = num(Limit);
    } else if (name == "High") {
      value = num(High);
    } else if (name == "Low") {
      value = num(Low);
    } else if (name == "PL") {
      value = num(getValidPL());
    } else if (name == "GrossPL") {
      value = num(getValidGrossPL());
    } else if (name == "CloseTime") {
      value = lit(localTime(CloseTime));
    } else if (name == "CloseOrderID") {
      if (!CloseOrderID.empty()) value = lit(CloseOrderID);
    } else if (name == "StopOrderID") {
      if (!StopOrderID.empty()) value = lit(StopOrderID);
    } else if (name == "LimitOrderID") {
      if (!LimitOrderID.empty()) value = lit(LimitOrderID);
    } else if (name == "MaxSumPL") {
      value = num(MaxSumPL);
    } else if (name == "MaxSumPLCount") {
      value = integer(MaxSumPLCount);
    } else if (name == "MaxSumPLTime") {
      value = lit(localTime(MaxSumPLTime));
    } else if (name == "CurSumPL") {
      value = num(CurSumPL);
    } else if (name == "CurSumPLCount") {
      value = integer(CurSumPLCount);
    } else if (name == "Reserve") {
      value = lit(getReserveEx());
    }
    // An empty value means an unknown name or an empty id, and adds no assignment.
    if (value.empty()) continue;
    if (!sets.empty()) sets += ",";
    sets += "`" + name + "`=" + value;
  }
  // The comma is added only when something was written, so an empty result stays empty for
  // updateOf.
  if (!sets.empty()) sets += ",";
  return sets;
}
