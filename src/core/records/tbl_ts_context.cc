// Strategy context record: signal block, list lookups, text forms and table statements.
#include "core/records/tbl_ts_context.h"

#include "common/date.h"
#include "common/ext_fun.h"
#include "core/records/record_log.h"
#include "core/records/text_escape.h"

namespace {

// Each value in a dump, a map entry or a statement goes through this one conversion, so all three
// show the same digits.
std::string num(double d) { return CExtFun::dblToStr(d); }
// Every text in the statements, the key texts included, is quoted here before it is joined into
// the SQL.
std::string lit(const std::string& text) { return CTextEscape::sqlQuoted(text); }
// Index 0 gives `C1` and index 39 gives `C40`, in backquotes for use in a SET list; the row
// constructor builds the same names without them.
std::string valueColumn(size_t i) { return "`C" + CExtFun::intToStr(static_cast<int>(i + 1)) + "`"; }

// Title "a,b,c" gives three names. The title is split again on each call and nothing is kept.
std::vector<std::string> titleNames(const std::string& title) {
  std::vector<std::string> names;
  CExtFun::splitStr(title.c_str(), ",", names, false);
  return names;
}

}  // namespace

// --- _indicator ---

void _indicator::alignSignalTitle() {
  // The values are only ever cut, never padded: Title "a,b" with three values keeps two, and with
  // one value keeps that one.
  size_t names = titleNames(Title).size();
  if (values.size() > names) values.resize(names);
}

// The pairs stop at the shorter list. Title "a,b,c" with two values sets a and b, and c stays as
// the map had it.
void _indicator::signal2map(std::map<std::string, std::string>& map) const {
  std::vector<std::string> names = titleNames(Title);
  for (size_t i = 0; i < names.size() && i < values.size(); ++i) map[names[i]] = num(values[i]);
}

// The pairs are matched as in signal2map, so an empty Title gives only the class line.
std::string _indicator::toString() const {
  std::string out = "\n[" + Class + "]";
  std::vector<std::string> names = titleNames(Title);
  for (size_t i = 0; i < names.size() && i < values.size(); ++i) {
    out += "\n" + names[i] + ": " + num(values[i]);
  }
  return out;
}

// --- CTblTsContext ---

CTblTsContext::CTblTsContext() : StatusKbn(1) {}

// This delegates to the default constructor so that StatusKbn starts at 1. The row holds no Title,
// so until one is set, signal2map and toString show no values.
CTblTsContext::CTblTsContext(const CTblRow& row) : CTblTsContext() {
  OrderID = row["OrderID"];
  TradeID = row["TradeID"];
  AccountID = row["AccountID"];
  m_indicator.Class = row["Class"];
  m_indicator.Note = row["Note"];
  TradeMethodPeriod = row["TradeMethodPeriod"];
  TradeMethodName = row["TradeMethodName"];
  TrailStopPeriod = row["TrailStopPeriod"];
  TrailStopName = row["TrailStopName"];
  TrailMoveTsName = row["TrailMoveTsName"];
  m_indicator.TitleSeq = row.getInt("TitleSeq");
  // This always appends 40 values, whatever count was saved; an INSERT wrote 0 for the columns it
  // had no value for.
  for (size_t i = 0; i < kValueColumns; ++i) {
    std::string column = "C" + CExtFun::intToStr(static_cast<int>(i + 1));
    m_indicator.values.push_back(row.getDbl(column.c_str()));
  }
}

CTblTsContext::~CTblTsContext() = default;

// The count is read before the delete, so nothing of the deleted object is touched when it is
// returned.
int64_t CTblTsContext::release() {
  int64_t n = subRef();
  if (n == 0) delete this;
  return n;
}

// The values are appended, not replaced: two calls with a block of three values leave six. The
// other fields are overwritten.
void CTblTsContext::setIndicator(_indicator& indicator) {
  m_indicator.Class = indicator.Class;
  m_indicator.Title = indicator.Title;
  m_indicator.TitleSeq = indicator.TitleSeq;
  m_indicator.Note = indicator.Note;
  // Copy first: the block may be this context's own.
  std::vector<double> added = indicator.values;
  m_indicator.values.insert(m_indicator.values.end(), added.begin(), added.end());
}

// TrailStopPeriod and TrailStopName are not part of the dump.
std::string CTblTsContext::toString() const {
  std::string out = m_indicator.toString();
  if (!TradeMethodPeriod.empty()) out += "\nTradeMethodPeriod: " + TradeMethodPeriod;
  if (!TradeMethodName.empty()) out += "\nTradeMethodName: " + TradeMethodName;
  if (!TrailMoveTsName.empty()) out += "\nTrailMoveTsName: " + TrailMoveTsName;
  return out;
}

// OrderID, AccountID, the class and the signal values are not part of this text.
std::string CTblTsContext::toJsonText() const {
  return "{\"TradeID\":" + CTextEscape::jsonQuoted(TradeID) +
         ",\"TradeMethodPeriod\":" + CTextEscape::jsonQuoted(TradeMethodPeriod) +
         ",\"TradeMethodName\":" + CTextEscape::jsonQuoted(TradeMethodName) +
         ",\"TrailStopPeriod\":" + CTextEscape::jsonQuoted(TrailStopPeriod) +
         ",\"TrailStopName\":" + CTextEscape::jsonQuoted(TrailStopName) +
         ",\"TrailMoveTsName\":" + CTextEscape::jsonQuoted(TrailMoveTsName) + "}";
}

// When no context has a period, index is set to the list size, so a caller can test index against
// size as well as the pointer.
CTblTsContext* CTblTsContext::getTsContextFromList(std::vector<CTblTsContext*>* list,
                                                   int& index) {
  for (size_t i = 0; i < list->size(); ++i) {
    if (!(*list)[i]->TradeMethodPeriod.empty()) {
      index = static_cast<int>(i);
      return (*list)[i];
    }
  }
  index = static_cast<int>(list->size());
  return nullptr;
}

// The position found is dropped.
CTblTsContext* CTblTsContext::getTsContextFromList(std::vector<CTblTsContext*>* list) {
  int index = 0;
  return getTsContextFromList(list, index);
}

CTblTsContext* CTblTsContext::getTsContextFromList(std::vector<CTblTsContext*>* list,
                                                   const char* cls) {
  int index = 0;
  return getTsContextFromList(list, cls, index);
}

// A null class is matched as the empty text, so it finds the first context whose Class is empty.
CTblTsContext* CTblTsContext::getTsContextFromList(std::vector<CTblTsContext*>* list,
                                                   const char* cls, int& index) {
  std::string wanted = cls != nullptr ? cls : "";
  for (size_t i = 0; i < list->size(); ++i) {
    if ((*list)[i]->m_indicator.Class == wanted) {
      index = static_cast<int>(i);
      return (*list)[i];
    }
  }
  index = static_cast<int>(list->size());
  return nullptr;
}

// With 45 values this warns and returns 40. Both getInsSql and getUpdSql pass through here, so
// each statement built logs once.
size_t CTblTsContext::storedValueCount() const {
  size_t n = m_indicator.values.size();
  if (n <= kValueColumns) return n;
  CRecordLog::warn("TsContext %s/%s: %zu values, only the first %zu are stored.",
                   OrderID.c_str(), m_indicator.Class.c_str(), n, kValueColumns);
  return kValueColumns;
}

// SELECT, UPDATE and DELETE share this key. Class comes from the signal block, so changing the
// block's class changes which row is addressed.
std::string CTblTsContext::keyCondition() const {
  return " WHERE `OrderID`=" + lit(OrderID) + " AND `AccountID`=" + lit(AccountID) +
         " AND `Class`=" + lit(m_indicator.Class);
}

std::string CTblTsContext::getSelSql() const { return "SELECT * FROM `TsContext`" + keyCondition(); }

// VALUES is positional: OrderID, TradeID, AccountID, Class, TitleSeq, C1 to C40, Note, the five
// strategy names, LoginId, the insert time and two NULLs. Any change to the table's columns must
// be matched here. With three values, C4 to C40 are written as 0.
std::string CTblTsContext::getInsSql() const {
  size_t stored = storedValueCount();
  std::string sql = "INSERT INTO `TsContext` VALUES (" + lit(OrderID) + "," + lit(TradeID) +
                    "," + lit(AccountID) + "," + lit(m_indicator.Class) + "," +
                    CExtFun::intToStr(m_indicator.TitleSeq);
  for (size_t i = 0; i < kValueColumns; ++i) {
    sql += "," + (i < stored ? num(m_indicator.values[i]) : std::string("0"));
  }
  sql += "," + lit(m_indicator.Note) + "," + lit(TradeMethodPeriod) + "," +
         lit(TradeMethodName) + "," + lit(TrailStopPeriod) + "," + lit(TrailStopName) + "," +
         lit(TrailMoveTsName) + "," + lit(LoginId) + "," + lit(CDate::getLocalTimeText("")) +
         ",NULL,NULL)";
  return sql;
}

// Only the columns of the values held are set, so with three values the stored C4 to C40 keep
// their figures. Note and the key columns are not changed.
std::string CTblTsContext::getUpdSql() const {
  size_t stored = storedValueCount();
  std::string sql = "UPDATE `TsContext` SET `TradeID`=" + lit(TradeID) +
                    ",`TitleSeq`=" + CExtFun::intToStr(m_indicator.TitleSeq);
  for (size_t i = 0; i < stored; ++i) sql += "," + valueColumn(i) + "=" + num(m_indicator.values[i]);
  sql += ",`TradeMethodPeriod`=" + lit(TradeMethodPeriod) +
         ",`TradeMethodName`=" + lit(TradeMethodName) +
         ",`TrailStopPeriod`=" + lit(TrailStopPeriod) +
         ",`TrailStopName`=" + lit(TrailStopName) +
         ",`TrailMoveTsName`=" + lit(TrailMoveTsName) +
         ",`upd_user_id`=" + lit(LoginId) +
         ",`upd_datetime`=" + lit(CDate::getLocalTimeText("")) + keyCondition();
  return sql;
}

// The row is addressed by the same key as the SELECT and the UPDATE.
std::string CTblTsContext::getDelSql() const { return "DELETE FROM `TsContext`" + keyCondition(); }
