// Account record: constructors from every source, text forms and SQL statements.
#include "core/records/tbl_account.h"

#include <climits>
#include <cmath>

#include "common/date.h"
#include "common/ext_fun.h"
#include "common/tag.h"
#include "core/records/plain_text.h"
#include "core/records/text_escape.h"

namespace {

// A broker's percentage truncated toward zero; NaN and out-of-range values are clamped.
int truncToInt(double d) {
  // NaN has to be caught first, because it fails both comparisons below, and casting NaN or an
  // out-of-range double to int is undefined. The cast truncates toward zero: 57.9 gives 57, -3.7
  // gives -3, and 1e12 gives INT_MAX.
  if (std::isnan(d)) return 0;
  if (d <= static_cast<double>(INT_MIN)) return INT_MIN;
  if (d >= static_cast<double>(INT_MAX)) return INT_MAX;
  return static_cast<int>(d);
}

// Overloading picks the text form by argument type, so the int percentages print through intToStr
// and every double through dblToStr. Every text in the SQL below goes through lit.
std::string num(double d) { return CExtFun::dblToStr(d); }
std::string num(int n) { return CExtFun::intToStr(n); }
std::string lit(const std::string& text) { return CTextEscape::sqlQuoted(text); }

}  // namespace

CTblAccount::CTblAccount()
    : Balance(0),
      Equity(0),
      DayPL(0),
      NontrdEqty(0),
      M2MEquity(0),
      UsedMargin(0),
      UsableMargin(0),
      GrossPL(0),
      IsUnderMarginCall(false),
      Hedging("N"),
      AmountLimit(0),
      BaseUnitSize(0),
      UsableMarginInPercentage(0),
      UsableMaintMarginInPercentage(0),
      StatusKbn(1),
      MarginRate(0) {}

// Delegating keeps the fields no column feeds, such as NontrdEqty, M2MEquity and LoginId, at their
// defaults. The type comes from column AccountType into Kind.
CTblAccount::CTblAccount(const CTblRow& row) : CTblAccount() {
  AccountID = row["AccountID"];
  AccountName = row["AccountName"];
  Kind = row["AccountType"];
  Balance = row.getDbl("Balance");
  Equity = row.getDbl("Equity");
  DayPL = row.getDbl("DayPL");
  GrossPL = row.getDbl("GrossPL");
  UsedMargin = row.getDbl("UsedMargin");
  UsableMargin = row.getDbl("UsableMargin");
  UsableMarginInPercentage = row.getInt("UsableMarginInPercentage");
  UsableMaintMarginInPercentage = row.getInt("UsableMaintMarginInPercentage");
  MarginRate = row.getDbl("MarginRate");
  Hedging = row["Hedging"];
  Currency = row["Currency"];
  Broker = row["Broker"];
  Reserve = row["Reserve"];
}

CTblAccount::CTblAccount(picojson::object& obj, CTag* tag, int* status) : CTblAccount() {
  json2Str(obj, memberName(tag, "accountid").c_str(), &AccountID);
  json2Str(obj, memberName(tag, "accountname").c_str(), &AccountName);
  json2Dbl(obj, memberName(tag, "balance").c_str(), &Balance);
  json2Dbl(obj, memberName(tag, "daypl").c_str(), &DayPL);
  json2Dbl(obj, memberName(tag, "grosspl").c_str(), &GrossPL);
  // The reader returns 0 only for an absent member, so hasEquity decides whether Equity is
  // derived. A present but null equity returns 1 and leaves Equity at 0.
  int hasEquity = json2Dbl(obj, memberName(tag, "equity").c_str(), &Equity);
  json2Dbl(obj, memberName(tag, "usedmargin").c_str(), &UsedMargin);
  json2Dbl(obj, memberName(tag, "usablemargin").c_str(), &UsableMargin);
  json2Dbl(obj, memberName(tag, "marginrate").c_str(), &MarginRate);
  // This runs after Balance and GrossPL are read: balance 1000 and grosspl -25 give Equity 975.
  if (hasEquity == 0) Equity = Balance + GrossPL;
  // The fields read above stay filled even when *status is -1; a null status skips the report.
  if (status != nullptr) *status = AccountID.empty() ? -1 : 0;
}

CTblAccount::CTblAccount(const TblAccount& rec) : CTblAccount() {
  // read stops at the first NUL or the array end, so a text filled to the last byte still yields
  // at most the array's length.
  AccountID = CPlainText::read(rec.AccountID);
  AccountName = CPlainText::read(rec.AccountName);
  Kind = CPlainText::read(rec.Kind);
  Balance = rec.Balance;
  Equity = rec.Equity;
  DayPL = rec.DayPL;
  GrossPL = rec.GrossPL;
  UsedMargin = rec.UsedMargin;
  UsableMargin = rec.UsableMargin;
  MarginRate = rec.MarginRate;
  UsableMarginInPercentage = truncToInt(rec.UsableMarginInPercent);
  UsableMaintMarginInPercentage = truncToInt(rec.UsableMaintMarginInPercent);
  Hedging = CPlainText::read(rec.Hedging);
  Currency = CPlainText::read(rec.Currency);
  Broker = CPlainText::read(rec.Broker);
  Reserve = CPlainText::read(rec.Reserve);
  StatusKbn = 2;
}

CTblAccount::CTblAccount(picojson::object& obj) : CTblAccount() { readJson(obj); }

// Every member goes into a local before any field changes, so a throw from needStr or needDbl
// leaves the record as it was. Members other than those toJsonText writes stay untouched.
int CTblAccount::readJson(picojson::object& obj) {
  std::string id = CJsonReader::needStr(obj, "AccountID");
  double balance = CJsonReader::needDbl(obj, "Balance");
  double equity = CJsonReader::needDbl(obj, "Equity");
  double dayPL = CJsonReader::needDbl(obj, "DayPL");
  double usedMargin = CJsonReader::needDbl(obj, "UsedMargin");
  double usableMargin = CJsonReader::needDbl(obj, "UsableMargin");
  double grossPL = CJsonReader::needDbl(obj, "GrossPL");
  std::string hedging = CJsonReader::needStr(obj, "Hedging");
  AccountID = id;
  Balance = balance;
  Equity = equity;
  DayPL = dayPL;
  UsedMargin = usedMargin;
  UsableMargin = usableMargin;
  GrossPL = grossPL;
  Hedging = hedging;
  StatusKbn = 2;
  return 0;
}

CTblAccount::~CTblAccount() = default;

// The object deletes itself when the count reaches 0, so the caller must not touch it once n is 0.
int64_t CTblAccount::release() {
  int64_t n = subRef();
  if (n == 0) delete this;
  return n;
}

// MarginCall and IsUnderMarginCall also keep their values.
void CTblAccount::init() {
  Balance = Equity = DayPL = NontrdEqty = M2MEquity = 0;
  UsedMargin = UsableMargin = GrossPL = MarginRate = 0;
  AmountLimit = BaseUnitSize = 0;
  UsableMarginInPercentage = UsableMaintMarginInPercentage = 0;
  Hedging = "N";
  Currency.clear();
  StatusKbn = 1;
}

// The comparison is exact, so "032" comes back unchanged.
std::string CTblAccount::getKindText() const {
  if (Kind == "32") return "Trading account";
  if (Kind == "36") return "Managed account";
  if (Kind == "38") return "Controlled account";
  return Kind;
}

std::string CTblAccount::toString() const {
  return "\n>>>> [Account] <<<<"
         "\nAccountID: " + AccountID +
         "\nAccountName: " + AccountName +
         "\nBalance: " + num(Balance) +
         "\nGrossPL: " + num(GrossPL) +
         "\nUsedMargin: " + num(UsedMargin) +
         "\nUsableMargin: " + num(UsableMargin) +
         "\nMarginRate: " + num(MarginRate) +
         "\nHedging: " + Hedging +
         "\nCurrency: " + Currency;
}

std::string CTblAccount::toXmlText() const {
  return "<account><AccountID>" + CTextEscape::xml(AccountID) + "</AccountID>"
         "<Balance>" + num(Balance) + "</Balance>"
         "<DayPL>" + num(DayPL) + "</DayPL>"
         "<UsedMargin>" + num(UsedMargin) + "</UsedMargin>"
         "<GrossPL>" + num(GrossPL) + "</GrossPL></account>";
}

// Exactly the members readJson requires, so the JSON constructor can read this text back; no other
// field travels.
std::string CTblAccount::toJsonText() const {
  return "{\"AccountID\":" + CTextEscape::jsonQuoted(AccountID) +
         ",\"Balance\":" + num(Balance) +
         ",\"Equity\":" + num(Equity) +
         ",\"DayPL\":" + num(DayPL) +
         ",\"UsedMargin\":" + num(UsedMargin) +
         ",\"UsableMargin\":" + num(UsableMargin) +
         ",\"GrossPL\":" + num(GrossPL) +
         ",\"Hedging\":" + CTextEscape::jsonQuoted(Hedging) + "}";
}

std::string CTblAccount::getSelSql() const {
  return "SELECT * FROM `Account` WHERE `AccountID`=" + lit(AccountID);
}

// The VALUES list has no column names, so its 20 values must follow the table's column order. now
// is taken once so both timestamps match, and LoginId fills both user columns.
std::string CTblAccount::getInsSql() const {
  std::string now = CDate::getLocalTimeText("");
  return "INSERT INTO `Account` VALUES (" + lit(AccountID) + "," + lit(AccountName) + "," +
         lit(Kind) + "," + num(Balance) + "," + num(Equity) + "," + num(DayPL) + "," +
         num(GrossPL) + "," + num(UsedMargin) + "," + num(UsableMargin) + "," +
         num(UsableMarginInPercentage) + "," + num(UsableMaintMarginInPercentage) + "," +
         num(MarginRate) + "," + lit(Hedging) + "," + lit(Currency) + "," + lit(Broker) + "," +
         lit(Reserve) + "," + lit(LoginId) + "," + lit(now) + "," + lit(LoginId) + "," +
         lit(now) + ")";
}

// AccountID is only the key here. Of the audit columns, only upd_user_id and upd_datetime are
// refreshed.
std::string CTblAccount::getUpdSql() const {
  return "UPDATE `Account` SET `AccountName`=" + lit(AccountName) +
         ",`AccountType`=" + lit(Kind) +
         ",`Balance`=" + num(Balance) +
         ",`Equity`=" + num(Equity) +
         ",`DayPL`=" + num(DayPL) +
         ",`GrossPL`=" + num(GrossPL) +
         ",`UsedMargin`=" + num(UsedMargin) +
         ",`UsableMargin`=" + num(UsableMargin) +
         ",`UsableMarginInPercentage`=" + num(UsableMarginInPercentage) +
         ",`UsableMaintMarginInPercentage`=" + num(UsableMaintMarginInPercentage) +
         ",`MarginRate`=" + num(MarginRate) +
         ",`Hedging`=" + lit(Hedging) +
         ",`Currency`=" + lit(Currency) +
         ",`Broker`=" + lit(Broker) +
         ",`Reserve`=" + lit(Reserve) +
         ",`upd_user_id`=" + lit(LoginId) +
         ",`upd_datetime`=" + lit(CDate::getLocalTimeText("")) +
         " WHERE `AccountID`=" + lit(AccountID);
}

// This uses the same key condition as getSelSql.
std::string CTblAccount::getDelSql() const {
  return "DELETE FROM `Account` WHERE `AccountID`=" + lit(AccountID);
}
