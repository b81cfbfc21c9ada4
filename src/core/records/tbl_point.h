// One set of support and resistance levels of a symbol, with its lookups, combinations,
// dumps and the SQL statements of table RsPoint.
#ifndef QUILLMAR_CORE_RECORDS_TBL_POINT_H_
#define QUILLMAR_CORE_RECORDS_TBL_POINT_H_

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "core/records/tbl_base.h"

class CTblPriceBar;
class CTblRow;

class CTblPoint : public CTblBase {
 public:
  // Kind of one level.
  enum PointType : int32_t {
    POINT_RESISTANCE = -1,
    POINT_PIVOT = 0,
    POINT_SUPPORT = 1,
  };

  // Where a set of levels comes from; -1 for a value read from the database outside 0..4.
  enum PointSrcKbn : int32_t {
    POINT_SRC_INVALID = -1,
    POINT_SRC_KIND0 = 0,
    POINT_SRC_KIND1 = 1,
    POINT_SRC_FLOOR_PIVOT = 2,  // computed from a price bar
    POINT_SRC_KIND3 = 3,
    POINT_SRC_CRAWLER = 4,      // read from commentary pages
  };

  // The levels from the highest to the lowest, their kinds and labels. Producers append to
  // all three together, resistances before the pivot and supports after it.
  std::vector<double> PointValueList;
  std::vector<PointType> PointTypeList;
  std::vector<std::string> PointCommentList;

  // An empty set: no levels, source 0, time 0, status 1, no pivot.
  CTblPoint();
  // A new record (one reference, no position) with every field of other.
  CTblPoint(const CTblPoint& other);
  // A set read from one RsPoint row; levels of 0 or less are left out.
  explicit CTblPoint(const CTblRow& row);
  // Classic floor pivots (R3..S3) of the bar's ask prices, rounded to multiples of unit.
  CTblPoint(const char* symbol, CTblPriceBar* bar, double unit);
  ~CTblPoint() override = default;

  CTblPoint& operator=(const CTblPoint&) = delete;

  // Drops one reference; deletes the record when none is left. Returns the new count.
  int64_t release() override;

  std::string getInstrument() const { return m_sInstrument; }
  void setInstrument(const char* value) { m_sInstrument = value ? value : ""; }
  PointSrcKbn getPointSrcKbn() const { return m_nPointSrcKbn; }
  void setPointSrcKbn(PointSrcKbn kind) { m_nPointSrcKbn = kind; }
  // 0..4 give that source kind, anything else -1.
  PointSrcKbn getPointSrcKbn(int value) const;
  // The moment the levels apply to.
  time_t getTime() const override { return m_tTime; }
  void setTime(long value) { m_tTime = value; }
  int getStatusKbn() const { return m_nStatusKbn; }
  void setStatusKbn(int value) { m_nStatusKbn = value; }
  std::string getLoginId() const { return m_sLoginId; }
  void setLoginId(const char* value) { m_sLoginId = value ? value : ""; }
  int getPivotPos() const { return m_nPivotPos; }
  void setPivotPos(int value) { m_nPivotPos = value; }

  // The pivot level; 0 when the set has none.
  double getPivot() const;
  // The n-th resistance above the pivot (1 is the nearest); 0 when missing or n < 0.
  double getResistance(int n) const;
  // The n-th support below the pivot (1 is the nearest); 0 when missing or n < 0.
  double getSupport(int n) const;
  // The last record of the list with the given source kind; null when there is none.
  static CTblPoint* getBackPoint(std::vector<CTblPoint*>* points, PointSrcKbn kind);

  // A new record (owned by the caller): this set with each level multiplied by other's level
  // of the same index and the labels joined with "*".
  CTblPoint* operator*(const CTblPoint& other) const;
  // As operator*, dividing; a divisor of 0 gives the level 0. Labels joined with "/".
  CTblPoint* operator/(const CTblPoint& other) const;

  // Full dump of the set.
  std::string toString() const override;
  // Short form for mail texts: time, then each level with its label.
  std::string toStringA() const;

  // Statements for table RsPoint, keyed by symbol, source kind and local time.
  std::string getSelSql() const;
  std::string getInsSql() const;
  std::string getUpdSql() const;
  std::string getDelSql() const;

 private:
  // Index of the first support in a set without a pivot; -1 when it cannot be told.
  long splitWithoutPivot() const;
  // The level at index i, 0 outside the list.
  double levelAt(long i) const;
  // Appends one level with its kind and label.
  void addLevel(double value, PointType type, const char* label);
  // Copy of this record combined level by level with other (multiply or divide).
  CTblPoint* combine(const CTblPoint& other, bool multiply) const;
  // The WHERE part shared by select, update and delete.
  std::string whereSql() const;
  // The eleven level values R5..R1, Pivot, S1..S5 in column order.
  std::vector<double> columnLevels() const;

  // Which symbol and source, and for when.
  std::string m_sInstrument;
  PointSrcKbn m_nPointSrcKbn = POINT_SRC_KIND0;
  time_t m_tTime = 0;

  // Record status, the pivot's index in the lists (-1 without pivot), user id of SQL rows.
  int32_t m_nStatusKbn = 1;
  int32_t m_nPivotPos = -1;
  std::string m_sLoginId;
};

#endif  // QUILLMAR_CORE_RECORDS_TBL_POINT_H_
