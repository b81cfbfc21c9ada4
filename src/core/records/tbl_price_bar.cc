// Price-bar record: constructors from every source, data-file, JSON and SQL forms.
#include "core/records/tbl_price_bar.h"

#include <cstdlib>
#include <stdexcept>
#include <vector>

#include "common/ext_fun.h"
#include "common/tag.h"
#include "core/records/json_reader.h"
#include "core/records/plain_text.h"
#include "core/records/tbl_row.h"
#include "core/records/text_escape.h"

static std::string priceText(double price) { return CExtFun::dblToStr(price); }

static std::string sqlText(const std::string& text) { return CTextEscape::sqlQuoted(text); }

static double readReal(const std::string& text) { return strtod(text.c_str(), nullptr); }

CTblPriceBar::CTblPriceBar() = default;

CTblPriceBar::CTblPriceBar(const CTblPriceBar& other)
    : CTblBase(),
      Instrument(other.Instrument),
      StartDate(other.StartDate),
      Period(other.Period),
      AskClose(other.AskClose),
      AskHigh(other.AskHigh),
      AskLow(other.AskLow),
      AskOpen(other.AskOpen),
      BidClose(other.BidClose),
      BidHigh(other.BidHigh),
      BidLow(other.BidLow),
      BidOpen(other.BidOpen) {}

CTblPriceBar::CTblPriceBar(const CTblRow& row) {
  Instrument = row["Symbol"];
  Period = row["Period"];
  StartDate = CDate::str2Time(row["StartDate"], CDate::UTC);
  AskOpen = readReal(row["AskOpen"]);
  AskHigh = readReal(row["AskHigh"]);
  AskLow = readReal(row["AskLow"]);
  AskClose = readReal(row["AskClose"]);
  BidOpen = readReal(row["BidOpen"]);
  BidHigh = readReal(row["BidHigh"]);
  BidLow = readReal(row["BidLow"]);
  BidClose = readReal(row["BidClose"]);
}

CTblPriceBar::CTblPriceBar(picojson::object& obj, CTag* names, int* result) {
  long start = StartDate;
  json2Time(obj, memberName(names, "startdate").c_str(), &start);
  StartDate = start;
  json2Dbl(obj, memberName(names, "askclose").c_str(), &AskClose);
  json2Dbl(obj, memberName(names, "askhigh").c_str(), &AskHigh);
  json2Dbl(obj, memberName(names, "asklow").c_str(), &AskLow);
  json2Dbl(obj, memberName(names, "askopen").c_str(), &AskOpen);
  json2Dbl(obj, memberName(names, "bidclose").c_str(), &BidClose);
  json2Dbl(obj, memberName(names, "bidhigh").c_str(), &BidHigh);
  json2Dbl(obj, memberName(names, "bidlow").c_str(), &BidLow);
  json2Dbl(obj, memberName(names, "bidopen").c_str(), &BidOpen);
  if (result != nullptr) *result = 0;
}

CTblPriceBar::CTblPriceBar(const TblCandle& candle)
    : Instrument(CPlainText::read(candle.Symbol)),
      StartDate(candle.StartDate),
      Period(CPlainText::read(candle.Period)),
      AskClose(candle.AskClose),
      AskHigh(candle.AskHigh),
      AskLow(candle.AskLow),
      AskOpen(candle.AskOpen),
      BidClose(candle.BidClose),
      BidHigh(candle.BidHigh),
      BidLow(candle.BidLow),
      BidOpen(candle.BidOpen) {}

CTblPriceBar::CTblPriceBar(const char* symbol, const char* period, const char* line) {
  if (line == nullptr) return;
  std::vector<std::string> pieces;
  CExtFun::splitStr(line, m_cDelimit, pieces, false);
  if (pieces.size() != 9) return;
  Instrument = symbol != nullptr ? symbol : "";
  Period = period != nullptr ? period : "";
  StartDate = CDate::str2Time(pieces[0], CDate::UTC);
  AskOpen = readReal(pieces[1]);
  AskHigh = readReal(pieces[2]);
  AskLow = readReal(pieces[3]);
  AskClose = readReal(pieces[4]);
  BidOpen = readReal(pieces[5]);
  BidHigh = readReal(pieces[6]);
  BidLow = readReal(pieces[7]);
  BidClose = readReal(pieces[8]);
}

CTblPriceBar::CTblPriceBar(picojson::object& obj) { readJson(obj); }

int CTblPriceBar::readJson(picojson::object& obj) {
  std::string symbol = CJsonReader::needStr(obj, "Symbol");
  std::string period = CJsonReader::needStr(obj, "Period");
  std::string start = CJsonReader::needStr(obj, "StartDate");
  double askOpen = CJsonReader::needDbl(obj, "AskOpen");
  double askHigh = CJsonReader::needDbl(obj, "AskHigh");
  double askLow = CJsonReader::needDbl(obj, "AskLow");
  double askClose = CJsonReader::needDbl(obj, "AskClose");
  double bidOpen = CJsonReader::needDbl(obj, "BidOpen");
  double bidHigh = CJsonReader::needDbl(obj, "BidHigh");
  double bidLow = CJsonReader::needDbl(obj, "BidLow");
  double bidClose = CJsonReader::needDbl(obj, "BidClose");
  Instrument = symbol;
  Period = period;
  StartDate = CDate::str2Time(start, CDate::UTC);
  AskOpen = askOpen;
  AskHigh = askHigh;
  AskLow = askLow;
  AskClose = askClose;
  BidOpen = bidOpen;
  BidHigh = bidHigh;
  BidLow = bidLow;
  BidClose = bidClose;
  StatusKbn = 1;
  return 0;
}

int64_t CTblPriceBar::release() {
  int64_t count = subRef();
  if (count == 0) delete this;
  return count;
}

void CTblPriceBar::init() {
  StartDate = -1;
  StatusKbn = 1;
  AskClose = AskHigh = AskLow = AskOpen = 0;
  BidClose = BidHigh = BidLow = BidOpen = 0;
}

std::string CTblPriceBar::getStartDateString(CDate::CalKbn cal) const {
  return CDate::getTimeString(StartDate, cal, "");
}

std::string CTblPriceBar::toString(CDate::CalKbn cal) const {
  std::string line = getStartDateString(cal);
  const double prices[] = {AskOpen, AskHigh, AskLow, AskClose, BidOpen, BidHigh, BidLow, BidClose};
  for (double price : prices) {
    line += m_cDelimit;
    line += priceText(price);
  }
  return line;
}

std::string CTblPriceBar::outTitle() {
  const PriceKbn kinds[] = {PK_ASK_OPEN, PK_ASK_HIGH, PK_ASK_LOW, PK_ASK_CLOSE,
                            PK_BID_OPEN, PK_BID_HIGH, PK_BID_LOW, PK_BID_CLOSE};
  std::string title = "StartDate";
  for (PriceKbn kind : kinds) {
    title += m_cDelimit;
    title += PriceKbnText[kind];
  }
  return title;
}

std::string CTblPriceBar::toJsonText() const {
  return "{\"Symbol\":" + CTextEscape::jsonQuoted(Instrument) +
         ",\"StartDate\":" + CTextEscape::jsonQuoted(getStartDateString(CDate::UTC)) +
         ",\"Period\":" + CTextEscape::jsonQuoted(Period) +
         ",\"AskClose\":" + priceText(AskClose) + ",\"AskHigh\":" + priceText(AskHigh) +
         ",\"AskLow\":" + priceText(AskLow) + ",\"AskOpen\":" + priceText(AskOpen) +
         ",\"BidClose\":" + priceText(BidClose) + ",\"BidHigh\":" + priceText(BidHigh) +
         ",\"BidLow\":" + priceText(BidLow) + ",\"BidOpen\":" + priceText(BidOpen) + "}";
}

std::string CTblPriceBar::whereSql() const {
  return " WHERE `Symbol`=" + sqlText(Instrument) + " AND `Period`=" + sqlText(Period) +
         " AND `StartDate`=" + sqlText(getStartDateString(CDate::UTC));
}

std::string CTblPriceBar::getSelSql() const { return "SELECT * FROM `PriceBar`" + whereSql(); }

std::string CTblPriceBar::getDelSql() const { return "DELETE FROM `PriceBar`" + whereSql(); }

std::string CTblPriceBar::getInsSql() const {
  std::string now = sqlText(CDate::getLocalTimeText(""));
  std::string login = sqlText(LoginId);
  return "INSERT INTO `PriceBar` VALUES (" + sqlText(Instrument) + "," + sqlText(Period) + "," +
         sqlText(getStartDateString(CDate::UTC)) + "," + priceText(AskOpen) + "," +
         priceText(AskHigh) + "," + priceText(AskLow) + "," + priceText(AskClose) + "," +
         priceText(BidOpen) + "," + priceText(BidHigh) + "," + priceText(BidLow) + "," +
         priceText(BidClose) + "," + login + "," + now + "," + login + "," + now + ")";
}

std::string CTblPriceBar::getUpdSql() const {
  return "UPDATE `PriceBar` SET `AskOpen`=" + priceText(AskOpen) +
         ",`AskHigh`=" + priceText(AskHigh) + ",`AskLow`=" + priceText(AskLow) +
         ",`AskClose`=" + priceText(AskClose) + ",`BidOpen`=" + priceText(BidOpen) +
         ",`BidHigh`=" + priceText(BidHigh) + ",`BidLow`=" + priceText(BidLow) +
         ",`BidClose`=" + priceText(BidClose) + ",`upd_user_id`=" + sqlText(LoginId) +
         ",`upd_datetime`=" + sqlText(CDate::getLocalTimeText("")) + whereSql();
}
