// Implementation-plan record: constructors, dump, JSON text and SQL statements.
#include "core/records/tbl_impl_plan.h"

#include "common/date.h"
#include "common/ext_fun.h"
#include "common/tag.h"
#include "core/records/text_escape.h"

namespace {

// Every value placed in the statements below is quoted as an SQL literal through CTextEscape.
std::string lit(const std::string& text) { return CTextEscape::sqlQuoted(text); }
// This builds the column or element name of a parameter: prefix "IP" with n 3 gives "IP3".
std::string ipName(const char* prefix, int n) { return prefix + CExtFun::intToStr(n); }

}  // namespace

CTblImplPlan::CTblImplPlan() : StatusKbn(1) {}

// Delegating first sets StatusKbn to 1. All 20 IP columns are then pushed in order, so IP always
// has kMaxParams entries here.
CTblImplPlan::CTblImplPlan(const CTblRow& row) : CTblImplPlan() {
  AccountID = row["AccountID"];
  Instrument = row["Symbol"];
  for (int n = 1; n <= kMaxParams; ++n) IP.push_back(row[ipName("IP", n).c_str()]);
}

CTblImplPlan::~CTblImplPlan() = default;

// Only the ip elements that are present are pushed, so a gap shifts later ones down: with ip1 and
// ip3 present, IP has 2 entries and ip3 is at index 1. The caller owns the returned reference and
// must release() it.
CTblImplPlan* CTblImplPlan::valueOfParam(CTag* tag) {
  if (tag == nullptr || tag->getTagByName("symbol") == nullptr) return nullptr;
  CTblImplPlan* plan = new CTblImplPlan();
  plan->Instrument = tag->getValueByNames("symbol", "");
  for (int n = 1; n <= kMaxParams; ++n) {
    std::string name = ipName("ip", n);
    if (tag->getTagByName(name) != nullptr) {
      plan->IP.push_back(tag->getValueByNames(name.c_str(), ""));
    }
  }
  if (tag->getTagByName("loginid") != nullptr) {
    plan->LoginId = tag->getValueByNames("loginid", "");
  }
  return plan;
}

int64_t CTblImplPlan::release() {
  int64_t n = subRef();
  if (n == 0) delete this;
  return n;
}

std::string CTblImplPlan::param(int n) const {
  // The index is bounded by the held count, so the dump, JSON text and insert always cover 20
  // parameters even when IP is shorter.
  return n < static_cast<int>(IP.size()) ? IP[n] : std::string();
}

std::string CTblImplPlan::getInstrumentA() const {
  std::string text = Instrument;
  CExtFun::replace(text, "/", "-");
  return text;
}

std::string CTblImplPlan::toString() const {
  std::string text = "\n[ImplPlan]\nAccountId: " + AccountID + "\nSymbol: " + Instrument;
  // The loop runs 1-based for the names and reads 0-based parameters, so IP1 shows param(0).
  for (int n = 1; n <= kMaxParams; ++n) text += ipName("IP", n) + ": " + param(n - 1);
  return text;
}

std::string CTblImplPlan::toJsonText() const {
  std::string text = "{\"Symbol\":" + CTextEscape::jsonQuoted(Instrument);
  for (int n = 1; n <= kMaxParams; ++n) {
    text += ",\"" + ipName("IP", n) + "\":" + CTextEscape::jsonQuoted(param(n - 1));
  }
  return text + "}";
}

std::string CTblImplPlan::keyCondition() const {
  // Select, update and delete all share this condition. A plan built by valueOfParam has an empty
  // AccountID until setAccountID is called.
  return " WHERE `AccountID`=" + lit(AccountID) + " AND `Symbol`=" + lit(Instrument);
}

std::string CTblImplPlan::getSelSql() const {
  return "SELECT * FROM `ImplPlan`" + keyCondition();
}

std::string CTblImplPlan::getInsSql() const {
  std::string text = "INSERT INTO `ImplPlan` VALUES (" + lit(AccountID) + "," + lit(Instrument);
  for (int n = 0; n < kMaxParams; ++n) text += "," + lit(param(n));
  // No column list is given, so the values must follow the table's column order: key, 20
  // parameters, user, current local time, then two NULLs.
  return text + "," + lit(LoginId) + "," + lit(CDate::getLocalTimeText("")) + ",NULL,NULL)";
}

std::string CTblImplPlan::getUpdSql() const {
  std::string text = "UPDATE `ImplPlan` SET ";
  // Only the held parameters are set, capped at kMaxParams. With 3 entries only IP1 to IP3 change,
  // and the other parameter columns keep their stored values.
  int held = static_cast<int>(IP.size()) < kMaxParams ? static_cast<int>(IP.size()) : kMaxParams;
  for (int n = 0; n < held; ++n) text += "`" + ipName("IP", n + 1) + "`=" + lit(IP[n]) + ",";
  return text + "`upd_user_id`=" + lit(LoginId) +
         ",`upd_datetime`=" + lit(CDate::getLocalTimeText("")) + keyCondition();
}

std::string CTblImplPlan::getDelSql() const {
  return "DELETE FROM `ImplPlan`" + keyCondition();
}
