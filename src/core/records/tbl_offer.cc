// Offer record: constructors from every source, text forms, spread, cross rate and SQL.
#include "core/records/tbl_offer.h"

#include <cstdlib>

#include "common/date.h"
#include "common/ext_fun.h"
#include "common/tag.h"
#include "core/records/plain_text.h"
#include "core/records/text_escape.h"

namespace {

// Numbers enter the SQL statements and the JSON text unquoted, in dblToStr's form.
std::string num(double d) { return CExtFun::dblToStr(d); }
std::string lit(const std::string& text) { return CTextEscape::sqlQuoted(text); }
std::string localTime(time_t t) { return CDate::getTimeString(t, CDate::LOCAL, ""); }

// The instrument's element in the dealt-instrument table, or null.
CTag* dealtTag(std::map<std::string, CTag*>& instruments, const std::string& symbol) {
  // find, unlike operator[], adds no entry, so an unknown symbol leaves the table as it was.
  auto it = instruments.find(symbol);
  return it != instruments.end() ? it->second : nullptr;
}

}  // namespace

CTblOffer::CTblOffer()
    : Bid(0),
      Ask(0),
      Hi(0),
      Low(0),
      IntrS(0),
      IntrB(0),
      Digits(0),
      PipCost(1.0),
      Time(0),
      PointSize(1.0),
      StatusKbn(1) {}

// PointSize is passed through validPointSize, but PipCost is taken as read, so a pip cost of 0 in
// the row is kept.
CTblOffer::CTblOffer(const CTblRow& row) : CTblOffer() {
  OfferID = row["OfferID"];
  Instrument = row["Symbol"];
  InstrumentType = row["SymbolType"];
  Bid = row.getDbl("Bid");
  Ask = row.getDbl("Ask");
  Hi = row.getDbl("High");
  Low = row.getDbl("Low");
  PipCost = row.getDbl("PipCost");
  PointSize = validPointSize(row.getDbl("PointSize"));
  Time = CDate::str2Time(row["Time"], CDate::LOCAL);
  Reserve = row["Reserve"];
}

CTblOffer::CTblOffer(const char* offerId, const char* symbol, double ask, double bid, long time,
                     double pointSize)
    : CTblOffer() {
  setOfferID(offerId);
  setInstrument(symbol);
  Ask = ask;
  Bid = bid;
  Time = time;
  PointSize = validPointSize(pointSize);
}

CTblOffer::CTblOffer(const TblPrice& rec) : CTblOffer() {
  OfferID = CPlainText::read(rec.OfferID);
  Instrument = CPlainText::read(rec.Symbol);
  InstrumentType = CPlainText::read(rec.SymbolType);
  Bid = rec.Bid;
  Ask = rec.Ask;
  Hi = rec.High;
  Low = rec.Low;
  PipCost = rec.PipCost;
  // Only an exact 0 is kept. A negative value still becomes 1.0 through validPointSize: -0.5 gives
  // 1.0.
  PointSize = rec.PointSize == 0.0 ? 0.0 : validPointSize(rec.PointSize);
  Time = static_cast<time_t>(rec.Time);
  Reserve = CPlainText::read(rec.Reserve);
  // The plain record sets StatusKbn 2, where the other constructors keep the default 1.
  StatusKbn = 2;
}

CTblOffer::CTblOffer(picojson::object& obj, CTag* tag, std::map<std::string, CTag*>& instruments,
                     int* status)
    : CTblOffer() {
  // The instrument is read first because the offer id and point size lookups below search the
  // dealt table by this symbol. Without a member-name map, the member name is empty.
  json2Str(obj, memberName(tag, "instrument").c_str(), &Instrument);
  CTag* instrTag = tag != nullptr ? tag->getTagByName("instrument") : nullptr;
  std::string comb = instrTag != nullptr ? instrTag->getTagAttr("comb", "") : std::string();
  // A comb attribute names the broker's symbol separator, which is replaced by "/": with comb "_",
  // "EUR_USD" becomes "EUR/USD", the form that getGrossRate splits.
  if (!comb.empty()) CExtFun::replace(Instrument, comb.c_str(), "/");

  // json2Str returns 0 only for an absent member, and only then is the dealt instrument's id
  // attribute used. An unknown symbol leaves OfferID empty.
  if (json2Str(obj, memberName(tag, "id").c_str(), &OfferID) == 0) {
    CTag* dealt = dealtTag(instruments, Instrument);
    if (dealt != nullptr) OfferID = dealt->getTagAttr("id", "");
  }
  json2Dbl(obj, memberName(tag, "bid").c_str(), &Bid);
  json2Dbl(obj, memberName(tag, "ask").c_str(), &Ask);
  // json2Time writes a long, so Time passes through a long copy. An absent member leaves it at the
  // default 0.
  long t = Time;
  json2Time(obj, memberName(tag, "time").c_str(), &t);
  Time = t;
  json2Dbl(obj, memberName(tag, "high").c_str(), &Hi);
  json2Dbl(obj, memberName(tag, "low").c_str(), &Low);
  json2Dbl(obj, memberName(tag, "pipcost").c_str(), &PipCost);

  // Without a pointsize member, the dealt element's attribute is parsed by strtod. A missing or
  // unreadable attribute gives 0, which the next line turns into 1.0.
  if (json2Dbl(obj, memberName(tag, "pointsize").c_str(), &PointSize) == 0) {
    CTag* dealt = dealtTag(instruments, Instrument);
    if (dealt != nullptr) PointSize = std::strtod(dealt->getTagAttr("pointsize", "").c_str(), nullptr);
  }
  PointSize = validPointSize(PointSize);
  if (status != nullptr) *status = Instrument.empty() ? -1 : 0;
}

// Exceptions from readJson are not caught here, so a bad object makes this constructor throw.
CTblOffer::CTblOffer(picojson::object& obj) : CTblOffer() { readJson(obj); }

// Every member is read into locals before any field is set, so a throw from any need call changes
// nothing. Time is read as UTC, the zone that toJsonText writes, whereas the row constructor reads
// local time.
int CTblOffer::readJson(picojson::object& obj) {
  std::string offerId = CJsonReader::needStr(obj, "OfferID");
  std::string symbol = CJsonReader::needStr(obj, "Symbol");
  double bid = CJsonReader::needDbl(obj, "Bid");
  double ask = CJsonReader::needDbl(obj, "Ask");
  double hi = CJsonReader::needDbl(obj, "High");
  double low = CJsonReader::needDbl(obj, "Low");
  double pipCost = CJsonReader::needDbl(obj, "PipCost");
  double pointSize = CJsonReader::needDbl(obj, "PointSize");
  std::string time = CJsonReader::needStr(obj, "Time");
  OfferID = offerId;
  Instrument = symbol;
  Bid = bid;
  Ask = ask;
  Hi = hi;
  Low = low;
  PipCost = pipCost;
  PointSize = validPointSize(pointSize);
  Time = CDate::str2Time(time, CDate::UTC);
  return 0;
}

CTblOffer::~CTblOffer() = default;

int64_t CTblOffer::release() {
  int64_t n = subRef();
  if (n == 0) delete this;
  return n;
}

void CTblOffer::init() {
  // Texts such as OfferID and Instrument are not reset.
  Bid = Ask = Hi = Low = IntrS = IntrB = 0;
  Digits = 0;
  Time = 0;
  PipCost = 1.0;
  PointSize = 1.0;
  StatusKbn = 1;
}

double CTblOffer::getSpread() const {
  // This gives the spread in points: bid 1.1000, ask 1.1002 and point size 0.0001 give 2.
  if (PointSize == 0) return 0;
  return (Ask - Bid) / PointSize;
}

// The quote currency is the part after '/', or the whole symbol when there is none. For EUR/JPY
// against rate USD/JPY with bid 149.9 and ask 150.1, the mid is 150 and JPY matches the counter
// currency, giving 1/150. Against JPY/USD it would give the mid itself.
double CTblOffer::getGrossRate(CTblOffer* rate) const {
  if (rate == nullptr) return 1.0;
  size_t slash = Instrument.find('/');
  std::string quote = slash == std::string::npos ? Instrument : Instrument.substr(slash + 1);
  size_t rateSlash = rate->Instrument.find('/');
  if (rateSlash == std::string::npos) return 1.0;
  std::string base = rate->Instrument.substr(0, rateSlash);
  std::string counter = rate->Instrument.substr(rateSlash + 1);
  double mid = (rate->Ask + rate->Bid) * 0.5;
  if (quote == base) return mid;
  if (quote == counter) return 1.0 / mid;
  return 1.0;
}

bool CTblOffer::operator()(CTblOffer* a, CTblOffer* b) const {
  return a->Instrument.compare(b->Instrument) >= 0;
}

std::string CTblOffer::getIndexText() const {
  // An offer that has no slot yet gives an entry such as "EUR/USD":-1.
  return CTextEscape::jsonQuoted(Instrument) + ":" + CExtFun::intToStr(getPos());
}

std::string CTblOffer::toString() const {
  return "\n>>>> [Offer] <<<<"
         "\nSymbol: " + Instrument +
         "\nBid/Ask: " + num(Bid) + " / " + num(Ask) +
         "\nHigh/Low: " + num(Hi) + " / " + num(Low) +
         "\nPointSize: " + num(PointSize) +
         "\nTime: " + localTime(Time);
}

std::string CTblOffer::toXmlText() const {
  // Only the symbol is escaped for XML; the numbers need no escaping.
  return "<offer><Symbol>" + CTextEscape::xml(Instrument) + "</Symbol>"
         "<Bid>" + num(Bid) + "</Bid>"
         "<Ask>" + num(Ask) + "</Ask>"
         "<High>" + num(Hi) + "</High>"
         "<Low>" + num(Low) + "</Low></offer>";
}

std::string CTblOffer::toJsonText() const {
  // The member names and types are the ones readJson requires, so read() can take back a line that
  // write() produced.
  return "{\"OfferID\":" + CTextEscape::jsonQuoted(OfferID) +
         ",\"Symbol\":" + CTextEscape::jsonQuoted(Instrument) +
         ",\"Bid\":" + num(Bid) +
         ",\"Ask\":" + num(Ask) +
         ",\"High\":" + num(Hi) +
         ",\"Low\":" + num(Low) +
         ",\"PipCost\":" + num(PipCost) +
         ",\"PointSize\":" + num(PointSize) +
         ",\"Time\":" + CTextEscape::jsonQuoted(CDate::getTimeString(Time, CDate::UTC, "")) + "}";
}

std::string CTblOffer::getSelSql() const {
  return "SELECT * FROM `Offer` WHERE `OfferID`=" + lit(OfferID);
}

std::string CTblOffer::getInsSql() const {
  // now is taken once, so both time columns get the same value, and LoginId fills both user
  // columns.
  std::string now = CDate::getLocalTimeText("");
  return "INSERT INTO `Offer` VALUES (" + lit(OfferID) + "," + lit(Instrument) + "," +
         lit(InstrumentType) + "," + num(Bid) + "," + num(Ask) + "," + num(Hi) + "," +
         num(Low) + "," + num(PipCost) + "," + num(PointSize) + "," + lit(localTime(Time)) +
         "," + lit(Reserve) + "," + lit(LoginId) + "," + lit(now) + "," + lit(LoginId) + "," +
         lit(now) + ")";
}

std::string CTblOffer::getUpdSql() const {
  // Every column except the key OfferID is rewritten, and the update time is taken at each call.
  return "UPDATE `Offer` SET `Symbol`=" + lit(Instrument) +
         ",`SymbolType`=" + lit(InstrumentType) +
         ",`Bid`=" + num(Bid) +
         ",`Ask`=" + num(Ask) +
         ",`High`=" + num(Hi) +
         ",`Low`=" + num(Low) +
         ",`PipCost`=" + num(PipCost) +
         ",`PointSize`=" + num(PointSize) +
         ",`Time`=" + lit(localTime(Time)) +
         ",`Reserve`=" + lit(Reserve) +
         ",`upd_user_id`=" + lit(LoginId) +
         ",`upd_datetime`=" + lit(CDate::getLocalTimeText("")) +
         " WHERE `OfferID`=" + lit(OfferID);
}

std::string CTblOffer::getDelSql() const {
  return "DELETE FROM `Offer` WHERE `OfferID`=" + lit(OfferID);
}
