// Price-bar record: constructors from every source, data-file, JSON and SQL forms.
#include "core/records/tbl_price_bar.h"

#include <charconv>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "common/ext_fun.h"
#include "common/tag.h"
#include "core/records/json_reader.h"
#include "core/records/plain_text.h"
#include "core/records/tbl_row.h"
#include "core/records/text_escape.h"

// Every price in every form here (data-file line, JSON and SQL) goes through CExtFun::dblToStr, so
// all of them write the same text for one value.
static std::string priceText(double price) { return CExtFun::dblToStr(price); }

// Every text value of a statement goes through this quoting, the three key columns and the user id
// included.
static std::string sqlText(const std::string& text) { return CTextEscape::sqlQuoted(text); }

// Reads a whole text. strtod stops at the first character it cannot read and gives 0 for an empty
// or non-numeric text, so a price column missing from a row reads as 0.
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
  // Column Symbol fills Instrument. Any column the row lacks comes back as an empty text.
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
  // json2Time takes a long*, while StartDate is a time_t, so the value passes through a local. The
  // local is seeded with the current StartDate (-1 on a new bar), and whatever json2Time leaves in
  // it becomes StartDate.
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
  // result is optional; a null pointer just gets no status.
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

// A price field of a data-file line read as if it stood alone. A plain decimal number, the files'
// own form, is read in place (correctly rounded, like strtod); anything else (spaces, a sign,
// hexadecimal, out of range, trailing text) goes to strtod on a copy of the field, so that the
// number never runs on into the next field.
static double readReal(const char* field, size_t length) {
  double value = 0;
  const char* end = field + length;
  // from_chars accepts neither a leading '+' nor leading blanks, so such fields go straight to
  // strtod. An empty field also skips it and reads as 0 below.
  if (length > 0 && field[0] != '+' && field[0] != ' ') {
    const std::from_chars_result read = std::from_chars(field, end, value);
    // Only a field consumed to its last byte counts. For example, "1.5\r" stops before the
    // carriage return and falls through, and strtod then reads 1.5 and ignores the rest.
    if (read.ec == std::errc() && read.ptr == end) return value;
  }
  char buffer[64];
  // A field of 64 bytes or more leaves no room for the terminator. It is copied into a std::string
  // and read by the whole-text readReal instead.
  if (length >= sizeof(buffer)) return readReal(std::string(field, length));
  memcpy(buffer, field, length);
  buffer[length] = '\0';
  return strtod(buffer, nullptr);
}

// Seconds from 1970 of a UTC calendar time whose fields are all in range; -1 when one is not
// (the caller then asks timegm, which also rolls such fields over).
static time_t utcSeconds(int year, int month, int day, int hour, int minute, int second) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // This is the Gregorian rule: 2000 is a leap year, 1900 is not.
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  // Negative hours, minutes or seconds are not tested. readStart's fields are two digits each, so
  // they cannot be negative.
  if (month < 1 || month > 12 || day < 1 || hour > 23 || minute > 59 || second > 59) return -1;
  // A 29th of February passes only in a leap year. A 30th of February returns -1, and the caller's
  // timegm turns it into the 2nd of March, or the 1st in a leap year.
  if (day > kDays[month - 1] + (month == 2 && leap ? 1 : 0)) return -1;
  // Days from the civil date, counted in years that start on March 1st.
  const int y = year - (month <= 2 ? 1 : 0);
  // y is at least 1969 here, because readStart turns away earlier years, so integer division needs
  // no rounding toward minus infinity.
  const int era = y / 400;
  const int yearOfEra = y - era * 400;
  // This gives the days from March 1st to the first of the month. For March (index 0) it is 0; for
  // January (index 10) it is (153*10+2)/5 = 306.
  const int dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const int dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  // An era of 400 years has 146097 days. The epoch day traces to y 1969, era 4, yearOfEra 369,
  // dayOfYear 306 and dayOfEra 135080, and 4*146097 + 135080 - 719468 = 0.
  const long long days = static_cast<long long>(era) * 146097 + dayOfEra - 719468;
  // The long long day count keeps days*86400 from overflowing int before the cast.
  return static_cast<time_t>(days * 86400 + hour * 3600 + minute * 60 + second);
}

// The start time of a data-file line. The files hold "YYYY/MM/DD HH:MM:SS", read here without
// the general reader's allocations and with its result (year before 1970: -1); any other text
// goes through the general reader.
static time_t readStart(const char* field, size_t length) {
  // Each 'd' must be one ASCII digit and every other character must match exactly, so a one-digit
  // month or a 'T' separator takes the general path.
  static const char kShape[] = "dddd/dd/dd dd:dd:dd";
  bool canonical = length == sizeof(kShape) - 1;
  for (size_t i = 0; canonical && i < length; ++i) {
    canonical = kShape[i] == 'd' ? field[i] >= '0' && field[i] <= '9' : field[i] == kShape[i];
  }
  if (!canonical) return CDate::str2Time(std::string(field, length), CDate::UTC);
  // Reads the given number of digits starting at offset at; the shape check guarantees that they
  // are all digits.
  auto number = [field](size_t at, size_t digits) {
    int value = 0;
    for (size_t i = at; i < at + digits; ++i) value = value * 10 + (field[i] - '0');
    return value;
  };
  const int year = number(0, 4);
  if (year < 1970) return -1;
  const time_t seconds =
      utcSeconds(year, number(5, 2), number(8, 2), number(11, 2), number(14, 2), number(17, 2));
  if (seconds >= 0) return seconds;
  // Reached only with out-of-range fields such as hour 24 or April 31st. timegm normalises them,
  // so hour 24 becomes midnight of the following day.
  tm cal;
  CDate::initTm(&cal);
  cal.tm_isdst = -1;
  cal.tm_year = year - 1900;
  // tm months count from 0 and tm years from 1900.
  cal.tm_mon = number(5, 2) - 1;
  cal.tm_mday = number(8, 2);
  cal.tm_hour = number(11, 2);
  cal.tm_min = number(14, 2);
  cal.tm_sec = number(17, 2);
  return timegm(&cal);
}

CTblPriceBar::CTblPriceBar(const char* symbol, const char* period, const char* line) {
  // A null or empty line leaves the defaults (empty texts and StartDate -1), so isValid() is
  // false.
  if (line == nullptr || *line == '\0') return;
  // The fields are found in place (the back test reads every line of its data files here):
  // each comma ends one, so empty fields count, and the line must hold exactly nine.
  const size_t kFields = 9;
  // Holds each field's first byte plus one past-the-end entry, so a field's length is the distance
  // to the next start less one separator.
  const char* starts[kFields + 1];
  size_t count = 0;
  starts[count++] = line;
  const char* end = line;
  for (; *end != '\0'; ++end) {
    if (*end != ',') continue;
    // A ninth comma would begin a tenth field. The constructor stops before any member is set.
    if (count == kFields) return;
    starts[count++] = end + 1;
  }
  // Fewer than eight commas also sets nothing, symbol and period included.
  if (count != kFields) return;
  // end points at the terminator, so end + 1 gives the last field the length end - starts[8].
  starts[kFields] = end + 1;
  // For example, in "a,bc" the starts are offsets 0 and 2, so field 0 has length 2 - 0 - 1 = 1.
  auto length = [&starts](size_t i) { return static_cast<size_t>(starts[i + 1] - starts[i] - 1); };

  // Symbol and period come from the caller, not from the line.
  Instrument = symbol != nullptr ? symbol : "";
  Period = period != nullptr ? period : "";
  // The fields come in the order toString(cal) and outTitle write: start time, then ask
  // open/high/low/close, then bid open/high/low/close. A line written with CDate::UTC therefore
  // comes back with the same start time.
  StartDate = readStart(starts[0], length(0));
  AskOpen = readReal(starts[1], length(1));
  AskHigh = readReal(starts[2], length(2));
  AskLow = readReal(starts[3], length(3));
  AskClose = readReal(starts[4], length(4));
  BidOpen = readReal(starts[5], length(5));
  BidHigh = readReal(starts[6], length(6));
  BidLow = readReal(starts[7], length(7));
  BidClose = readReal(starts[8], length(8));
}

CTblPriceBar::CTblPriceBar(picojson::object& obj) { readJson(obj); }

int CTblPriceBar::readJson(picojson::object& obj) {
  // Every member is read into a local first. If needStr or needDbl throws on any of them, the
  // bar's fields stay as they were.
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
  // The start text is read as UTC, the calendar toJsonText writes it in.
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
  // The count is kept in a local so it can still be returned after delete this; no member may be
  // touched once the bar is gone.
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
  // The prices follow in ask then bid open/high/low/close order, each after a separator, matching
  // outTitle's columns.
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
    // PriceKbnText is indexed by kind value, so the names come out in this array's order, not in
    // the enum's order.
    title += PriceKbnText[kind];
  }
  return title;
}

std::string CTblPriceBar::toJsonText() const {
  // Member names are those readJson requires, and StartDate is written as UTC text, the calendar
  // readJson reads it in, so the text parses back into a bar with the same key.
  return "{\"Symbol\":" + CTextEscape::jsonQuoted(Instrument) +
         ",\"StartDate\":" + CTextEscape::jsonQuoted(getStartDateString(CDate::UTC)) +
         ",\"Period\":" + CTextEscape::jsonQuoted(Period) +
         ",\"AskClose\":" + priceText(AskClose) + ",\"AskHigh\":" + priceText(AskHigh) +
         ",\"AskLow\":" + priceText(AskLow) + ",\"AskOpen\":" + priceText(AskOpen) +
         ",\"BidClose\":" + priceText(BidClose) + ",\"BidHigh\":" + priceText(BidHigh) +
         ",\"BidLow\":" + priceText(BidLow) + ",\"BidOpen\":" + priceText(BidOpen) + "}";
}

std::string CTblPriceBar::whereSql() const {
  // The start is written in UTC whatever calendar the data-file lines use, so one bar always
  // addresses one row.
  return " WHERE `Symbol`=" + sqlText(Instrument) + " AND `Period`=" + sqlText(Period) +
         " AND `StartDate`=" + sqlText(getStartDateString(CDate::UTC));
}

std::string CTblPriceBar::getSelSql() const { return "SELECT * FROM `PriceBar`" + whereSql(); }

std::string CTblPriceBar::getDelSql() const { return "DELETE FROM `PriceBar`" + whereSql(); }

std::string CTblPriceBar::getInsSql() const {
  // The local time is taken once, so both time columns of the row get the same text.
  std::string now = sqlText(CDate::getLocalTimeText(""));
  std::string login = sqlText(LoginId);
  // No column list is given, so the values must follow the table's column order. That order is the
  // key, the eight prices in ask then bid open/high/low/close order, and then the user id and time
  // twice.
  return "INSERT INTO `PriceBar` VALUES (" + sqlText(Instrument) + "," + sqlText(Period) + "," +
         sqlText(getStartDateString(CDate::UTC)) + "," + priceText(AskOpen) + "," +
         priceText(AskHigh) + "," + priceText(AskLow) + "," + priceText(AskClose) + "," +
         priceText(BidOpen) + "," + priceText(BidHigh) + "," + priceText(BidLow) + "," +
         priceText(BidClose) + "," + login + "," + now + "," + login + "," + now + ")";
}

std::string CTblPriceBar::getUpdSql() const {
  // Only the prices and the update user and time change. The key columns stay in the WHERE part,
  // so an update never moves a bar to another key.
  return "UPDATE `PriceBar` SET `AskOpen`=" + priceText(AskOpen) +
         ",`AskHigh`=" + priceText(AskHigh) + ",`AskLow`=" + priceText(AskLow) +
         ",`AskClose`=" + priceText(AskClose) + ",`BidOpen`=" + priceText(BidOpen) +
         ",`BidHigh`=" + priceText(BidHigh) + ",`BidLow`=" + priceText(BidLow) +
         ",`BidClose`=" + priceText(BidClose) + ",`upd_user_id`=" + sqlText(LoginId) +
         ",`upd_datetime`=" + sqlText(CDate::getLocalTimeText("")) + whereSql();
}
