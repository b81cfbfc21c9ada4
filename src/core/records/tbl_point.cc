// Support and resistance sets: lookups, floor pivots, combinations, dumps and SQL.
#include "core/records/tbl_point.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "common/date.h"
#include "common/ext_fun.h"
#include "core/records/tbl_price_bar.h"
#include "core/records/tbl_row.h"
#include "core/records/text_escape.h"

// Level columns of RsPoint in table order, with the kind each one holds.
struct LevelColumn {
  const char* name;
  CTblPoint::PointType type;
};
// Eleven entries from R5 down to S5, the same order as columnLevels. getUpdSql pairs this table's
// positions with columnLevels' positions, so reordering one breaks the other.
static const LevelColumn kLevelColumns[] = {
    {"R5", CTblPoint::POINT_RESISTANCE}, {"R4", CTblPoint::POINT_RESISTANCE},
    {"R3", CTblPoint::POINT_RESISTANCE}, {"R2", CTblPoint::POINT_RESISTANCE},
    {"R1", CTblPoint::POINT_RESISTANCE}, {"Pivot", CTblPoint::POINT_PIVOT},
    {"S1", CTblPoint::POINT_SUPPORT},    {"S2", CTblPoint::POINT_SUPPORT},
    {"S3", CTblPoint::POINT_SUPPORT},    {"S4", CTblPoint::POINT_SUPPORT},
    {"S5", CTblPoint::POINT_SUPPORT},
};

CTblPoint::CTblPoint() = default;

// The base is built fresh rather than copied, so only this class's fields come from other.
CTblPoint::CTblPoint(const CTblPoint& other)
    : CTblBase(),
      PointValueList(other.PointValueList),
      PointTypeList(other.PointTypeList),
      PointCommentList(other.PointCommentList),
      m_sInstrument(other.m_sInstrument),
      m_nPointSrcKbn(other.m_nPointSrcKbn),
      m_tTime(other.m_tTime),
      m_nStatusKbn(other.m_nStatusKbn),
      m_nPivotPos(other.m_nPivotPos),
      m_sLoginId(other.m_sLoginId) {}

CTblPoint::CTblPoint(const CTblRow& row) {
  m_sInstrument = std::string(row["Symbol"]);
  // strtol gives 0 for empty or non-numeric text. A number outside 0..4 becomes POINT_SRC_INVALID.
  m_nPointSrcKbn =
      getPointSrcKbn(static_cast<int>(strtol(std::string(row["SrcKbn"]).c_str(), nullptr, 10)));
  m_tTime = CDate::str2Time(std::string(row["Time"]), CDate::LOCAL);
  // The stored PivotPos counts the levels of 0 that are left out below; the pivot's index is
  // taken from where it lands instead, so that getPivot finds it.
  for (const LevelColumn& column : kLevelColumns) {
    // strtod gives 0 for empty or non-numeric text, so such columns are skipped like any level of
    // 0 or less. NaN also fails the > test.
    double level = strtod(std::string(row[column.name]).c_str(), nullptr);
    if (!(level > 0)) continue;
    // Example: R5 and R4 are 0 and R3..R1 are set, so the pivot lands at index 3. Without a
    // positive Pivot column, m_nPivotPos stays -1 and lookups fall back to splitWithoutPivot.
    if (column.type == POINT_PIVOT) m_nPivotPos = static_cast<int32_t>(PointValueList.size());
    addLevel(level, column.type, "");
  }
}

CTblPoint::CTblPoint(const char* symbol, CTblPriceBar* bar, double unit) {
  m_sInstrument = symbol ? symbol : "";
  m_nPointSrcKbn = POINT_SRC_FLOOR_PIVOT;
  // A null bar leaves the set empty at time 0 but still marked as a floor-pivot source.
  if (bar == nullptr) return;
  m_tTime = bar->getNextStartDate(1);

  double high = bar->getAskHigh();
  double low = bar->getAskLow();
  double close = bar->getAskClose();
  // Example: high 1.2100, low 1.1900 and close 1.2030 give pivot 1.2010, R1 1.2120, S1 1.1920, R2
  // 1.2210, S2 1.1810, R3 1.2320 and S3 1.1720. The R2 and S2 spread equals high minus low.
  double pivot = ((high + low) + close) / 3;
  double r1 = (pivot + pivot) - low;
  double s1 = (pivot + pivot) - high;
  double r2 = pivot + (r1 - s1);
  double s2 = pivot - (r1 - s1);
  double r3 = high - 2 * (low - pivot);
  double s3 = low - 2 * (high - pivot);

  addLevel(CExtFun::round(r3, unit), POINT_RESISTANCE, "R3");
  addLevel(CExtFun::round(r2, unit), POINT_RESISTANCE, "R2");
  addLevel(CExtFun::round(r1, unit), POINT_RESISTANCE, "R1");
  addLevel(CExtFun::round(pivot, unit), POINT_PIVOT, "PIVOT");
  addLevel(CExtFun::round(s1, unit), POINT_SUPPORT, "S1");
  addLevel(CExtFun::round(s2, unit), POINT_SUPPORT, "S2");
  addLevel(CExtFun::round(s3, unit), POINT_SUPPORT, "S3");
  // After three resistances the pivot is always the fourth entry.
  m_nPivotPos = 3;
}

int64_t CTblPoint::release() {
  int64_t count = subRef();
  if (count == 0) delete this;
  return count;
}

CTblPoint::PointSrcKbn CTblPoint::getPointSrcKbn(int value) const {
  if (value < POINT_SRC_KIND0 || value > POINT_SRC_CRAWLER) return POINT_SRC_INVALID;
  return static_cast<PointSrcKbn>(value);
}

// Appending to all three lists at once keeps them the same length, which the dumps require.
void CTblPoint::addLevel(double value, PointType type, const char* label) {
  PointValueList.push_back(value);
  PointTypeList.push_back(type);
  PointCommentList.push_back(label);
}

// Out-of-range indexes read as 0, so a missing level and a stored level of 0 look alike to
// callers.
double CTblPoint::levelAt(long i) const {
  if (i < 0 || i >= static_cast<long>(PointValueList.size())) return 0;
  return PointValueList[static_cast<size_t>(i)];
}

// Without a pivot the supports begin at the first level marked as one, so sets with more
// resistances than supports (or the reverse) keep every level in its own column. When the
// kinds are not there to tell, only an even count can be split, at its middle.
long CTblPoint::splitWithoutPivot() const {
  long count = static_cast<long>(PointValueList.size());
  if (PointTypeList.size() == PointValueList.size()) {
    for (long i = 0; i < count; ++i) {
      if (PointTypeList[static_cast<size_t>(i)] == POINT_SUPPORT) return i;
    }
    return count;
  }
  // Example: kinds R, R, S give a split of 2, and no support at all gives the count. Mismatched
  // kind lists give 2 for four levels and -1 for five.
  if (count % 2 != 0) return -1;
  return count / 2;
}

double CTblPoint::getPivot() const {
  if (m_nPivotPos < 0) return 0;
  return levelAt(m_nPivotPos);
}

// Resistances sit above the base index. With the pivot at 3, n 1 reads index 2 and n 3 reads index
// 0. n 0 returns the level at the base: the pivot, or without one the first support.
double CTblPoint::getResistance(int n) const {
  if (n < 0) return 0;
  long base = m_nPivotPos >= 0 ? m_nPivotPos : splitWithoutPivot();
  if (base < 0) return 0;
  return levelAt(base - n);
}

// Without a pivot the split is the first support, hence the -1. For example, split 2 and n 1 read
// index 2, while n 0 reads index 1, the last resistance.
double CTblPoint::getSupport(int n) const {
  if (n < 0) return 0;
  if (m_nPivotPos >= 0) return levelAt(static_cast<long>(m_nPivotPos) + n);
  long split = splitWithoutPivot();
  if (split < 0) return 0;
  return levelAt(split + n - 1);
}

// The list is searched from its end and null entries are skipped. The stored pointer itself is
// returned, and no reference is taken here.
CTblPoint* CTblPoint::getBackPoint(std::vector<CTblPoint*>* points, PointSrcKbn kind) {
  if (points == nullptr) return nullptr;
  for (auto it = points->rbegin(); it != points->rend(); ++it) {
    if (*it != nullptr && (*it)->getPointSrcKbn() == kind) return *it;
  }
  return nullptr;
}

// The copy keeps this record's symbol, source, time and pivot index. Only indexes present in both
// sets change, and levels past the shorter list keep this record's values. For example, 1.2 / 0
// gives 0, and labels "R1" and "R1" become "R1/R1".
CTblPoint* CTblPoint::combine(const CTblPoint& other, bool multiply) const {
  CTblPoint* result = new CTblPoint(*this);
  size_t count = std::min(result->PointValueList.size(), other.PointValueList.size());
  for (size_t i = 0; i < count; ++i) {
    double& level = result->PointValueList[i];
    double factor = other.PointValueList[i];
    if (multiply) {
      level *= factor;
    } else {
      level = factor == 0 ? 0 : level / factor;
    }
    // The lists are public; a label is joined only where both records have one.
    if (i < result->PointCommentList.size() && i < other.PointCommentList.size()) {
      result->PointCommentList[i] += multiply ? "*" : "/";
      result->PointCommentList[i] += other.PointCommentList[i];
    }
  }
  return result;
}

CTblPoint* CTblPoint::operator*(const CTblPoint& other) const { return combine(other, true); }

CTblPoint* CTblPoint::operator/(const CTblPoint& other) const { return combine(other, false); }

static std::string sizeText(size_t size) {
  char buf[32];
  snprintf(buf, sizeof(buf), "%lu", static_cast<unsigned long>(size));
  return buf;
}

std::string CTblPoint::toString() const {
  std::string out = "\n>>>> [Point] <<<<";
  out += "\nSymbol: " + m_sInstrument;
  out += "\nTime: " + CDate::getTimeString(m_tTime, CDate::LOCAL, "");
  size_t values = PointValueList.size();
  out += "\nPointValueSize: " + sizeText(values);
  out += "\nPointTypeSize: " + sizeText(PointTypeList.size());
  out += "\nPointCommentSize: " + sizeText(PointCommentList.size());
  // When the lists are empty or differ in length, only the sizes are printed, so a mismatch shows
  // instead of being misread.
  if (values == 0 || PointTypeList.size() != values || PointCommentList.size() != values) {
    return out;
  }
  for (size_t i = 0; i < values; ++i) {
    // The kind prints as a number: -1 for resistance, 0 for pivot, 1 for support.
    out += "\n[" + sizeText(i) + "] " + CExtFun::dblToStr(PointValueList[i]) + " " +
           CExtFun::dblToStr(static_cast<double>(PointTypeList[i])) + " " +
           PointCommentList[i];
  }
  return out;
}

std::string CTblPoint::toStringA() const {
  std::string out = "\n[Point]" + CDate::getTimeString(m_tTime, CDate::LOCAL, "");
  size_t values = PointValueList.size();
  if (values == 0 || PointTypeList.size() != values || PointCommentList.size() != values) {
    return out;
  }
  for (size_t i = 0; i < values; ++i) {
    out += "\n" + CExtFun::dblToStr(PointValueList[i]) + " " + PointCommentList[i];
  }
  return out;
}

// There are always eleven values, and missing ones read as 0. A floor-pivot set fills R3..S3 and
// leaves R5, R4, S4 and S5 at 0.
std::vector<double> CTblPoint::columnLevels() const {
  return {getResistance(5), getResistance(4), getResistance(3), getResistance(2),
          getResistance(1), getPivot(),       getSupport(1),    getSupport(2),
          getSupport(3),    getSupport(4),    getSupport(5)};
}

// Time uses the same local-time format as the insert, so select, update and delete find the row
// getInsSql wrote.
std::string CTblPoint::whereSql() const {
  return " WHERE `Symbol`='" + CTextEscape::sql(m_sInstrument) +
         "' AND `SrcKbn`=" + CExtFun::intToStr(m_nPointSrcKbn) + " AND `Time`='" +
         CDate::getTimeString(m_tTime, CDate::LOCAL, "") + "'";
}

std::string CTblPoint::getSelSql() const { return "SELECT * FROM `RsPoint`" + whereSql(); }

std::string CTblPoint::getDelSql() const { return "DELETE FROM `RsPoint`" + whereSql(); }

// Value order: symbol, source, time, PivotPos, the eleven levels, login id, now, then two NULLs.
// PivotPos is the list index, and the row constructor recomputes it rather than reading it.
std::string CTblPoint::getInsSql() const {
  std::string sql = "INSERT INTO `RsPoint` VALUES ('" + CTextEscape::sql(m_sInstrument) + "'," +
                    CExtFun::intToStr(m_nPointSrcKbn) + ",'" +
                    CDate::getTimeString(m_tTime, CDate::LOCAL, "") + "'," +
                    CExtFun::intToStr(m_nPivotPos);
  for (double level : columnLevels()) sql += "," + CExtFun::dblToStr(level);
  sql += ",'" + CTextEscape::sql(m_sLoginId) + "','" + CDate::getLocalTimeText("") + "',NULL,NULL)";
  return sql;
}

std::string CTblPoint::getUpdSql() const {
  // Each level is written to kLevelColumns[i], which relies on both lists sharing the R5..S5
  // order.
  std::string sql = "UPDATE `RsPoint` SET `PivotPos`=" + CExtFun::intToStr(m_nPivotPos);
  std::vector<double> levels = columnLevels();
  for (size_t i = 0; i < levels.size(); ++i) {
    sql += ",`" + std::string(kLevelColumns[i].name) + "`=" + CExtFun::dblToStr(levels[i]);
  }
  sql += ",`upd_user_id`='" + CTextEscape::sql(m_sLoginId) + "',`upd_datetime`='" +
         CDate::getLocalTimeText("") + "'";
  return sql + whereSql();
}
