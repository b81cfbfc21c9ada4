// One price bar (candle) of one instrument and period, with the class-wide price kinds,
// the period table and the bar calendar that every price series and period lookup goes through.
#ifndef QUILLMAR_CORE_RECORDS_TBL_PRICE_BAR_H_
#define QUILLMAR_CORE_RECORDS_TBL_PRICE_BAR_H_

#include <cstdint>
#include <ctime>
#include <map>
#include <string>
#include <vector>

#include "common/bar_period.h"
#include "common/date.h"
#include "core/records/json_value.h"
#include "core/records/plain_tbl_candle.h"
#include "core/records/tbl_base.h"

class CTag;
class CTblRow;

class CTblPriceBar : public CTblBase {
 public:
  // ===== Price kinds, period table and calendar (tbl_price_bar_calendar.cc) =====

  // The sixteen prices a bar yields: its eight stored prices (field order), then eight derived.
  enum PriceKbn : int {
    PK_ASK_CLOSE = 0,
    PK_ASK_HIGH = 1,
    PK_ASK_LOW = 2,
    PK_ASK_OPEN = 3,
    PK_BID_CLOSE = 4,
    PK_BID_HIGH = 5,
    PK_BID_LOW = 6,
    PK_BID_OPEN = 7,
    PK_ASK_DROP = 8,
    PK_ASK_MEDIAN = 9,
    PK_ASK_TYPICAL = 10,
    PK_ASK_WEIGHTED = 11,
    PK_BID_DROP = 12,
    PK_BID_MEDIAN = 13,
    PK_BID_TYPICAL = 14,
    PK_BID_WEIGHTED = 15,
  };

  // The period table and the closure steps are CBarPeriod's; these names forward to them.
  using PeriodTime = CBarPeriod::PeriodTime;

  // Names of the price kinds in value order, ended by a null entry.
  static const char* const PriceKbnText[];
  // The twenty periods from "t1" to "W1", ended by a row with a null name.
  static constexpr const PeriodTime* periodtime = CBarPeriod::periodtime;
  // Field separator of the data-file forms and of the dated price texts.
  static constexpr const char* m_cDelimit = ",";

  // Fills the name-to-kind map from PriceKbnText; names already there keep their entry.
  static void loadPriceKbnText();
  // Fills the period map from periodtime; names already there keep their entry.
  static void loadTimePeriod() { CBarPeriod::loadTimePeriod(); }
  // Seconds of one bar of the period; -1 for a name the period map does not hold.
  static time_t getTimetByPeriod(const char* period) { return CBarPeriod::getTimetByPeriod(period); }
  // Kind of a price name; -1 for a name the kind map does not hold.
  static PriceKbn getPriceKbn(std::string& name);
  // Replaces out with one price of the kind per bar (zeros for a kind outside 0..15).
  static void getPriceList(std::vector<CTblPriceBar*>& bars, PriceKbn kind, std::vector<double>& out);
  // As above by name; an unknown name leaves out untouched.
  static void getPriceList(std::vector<CTblPriceBar*>& bars, std::string name, std::vector<double>& out);
  // "StartDate", the separator and the kind's name; kind must be one of the sixteen.
  static std::string outTitle(PriceKbn kind);
  // The date moved out of the weekly closure (CBarPeriod::overDayoff).
  static CDate overDayoff(CDate date, std::string period, int nOpenWday, int nOpenHour, int nCloseWday,
                          int nCloseHour) {
    return CBarPeriod::overDayoff(date, period, nOpenWday, nOpenHour, nCloseWday, nCloseHour);
  }
  // The date moved on by one step (CBarPeriod::overUTCDayoff).
  static CDate overUTCDayoff(CDate date, std::string period, int nOpenWday, int nOpenHour,
                             int nCloseWday, int nCloseHour) {
    return CBarPeriod::overUTCDayoff(date, period, nOpenWday, nOpenHour, nCloseWday, nCloseHour);
  }

  // The price of the kind; 0 for a kind outside 0..15.
  double getPrice(PriceKbn kind) const;
  // The price of the named kind; 0 for an unknown name.
  double getPrice(std::string& name) const;
  // Derived prices 8 to 15.
  double getAskDrop() const;
  double getAskMedian() const;
  double getAskTypical() const;
  double getAskWeighted() const;
  double getBidDrop() const;
  double getBidMedian() const;
  double getBidTypical() const;
  double getBidWeighted() const;
  // The price as "%f", preceded by the UTC start time text and the separator when withDate.
  std::string toString(PriceKbn kind, bool withDate) const;
  // As above by name; an unknown name gives the text of 0.
  std::string toString(std::string name, bool withDate) const;
  // Place of this bar inside a bar of the target period: 0 first, 1 inside, 2 last,
  // -1 when the periods cannot be merged.
  int getPlaceOnMerge(std::string period);
  // Start of the n-th following bar, stepping over Saturdays and Sundays (local calendar);
  // the start unchanged when n < 1 or the period is unknown.
  time_t getNextStartDate(int n);

  // ===== Record body =====
  // Invalid bar: empty texts, StartDate -1, zero prices, status 1.
  CTblPriceBar();
  // Symbol, start, period and prices of the other bar; status 1, no user id.
  CTblPriceBar(const CTblPriceBar& other);
  // A bar from one PriceBar row; StartDate is read as UTC.
  explicit CTblPriceBar(const CTblRow& row);
  // A bar from the broker's JSON, member names taken from the configured map; symbol and
  // period are left for the caller. Sets *result to 0.
  CTblPriceBar(picojson::object& obj, CTag* names, int* result);
  // A bar from the plugin's plain candle.
  explicit CTblPriceBar(const TblCandle& candle);
  // A bar from one data-file line; a line without exactly nine fields leaves the defaults.
  CTblPriceBar(const char* symbol, const char* period, const char* line);
  // A bar from its own JSON text; throws std::runtime_error for a missing or mistyped member.
  explicit CTblPriceBar(picojson::object& obj);
  ~CTblPriceBar() override = default;

  CTblPriceBar& operator=(const CTblPriceBar&) = delete;

  // Drops one reference; deletes the bar when none is left. Returns the new count.
  int64_t release() override;

  // Field accessors; text setters take a C text (null counts as empty).
  std::string getInstrument() const { return Instrument; }
  void setInstrument(const char* value) { Instrument = value ? value : ""; }
  std::string getPeriod() const { return Period; }
  void setPeriod(const char* value) { Period = value ? value : ""; }
  time_t getStartDate() const { return StartDate; }
  void setStartDate(long value) { StartDate = value; }
  double getAskClose() const { return AskClose; }
  void setAskClose(double v) { AskClose = v; }
  double getAskHigh() const { return AskHigh; }
  void setAskHigh(double v) { AskHigh = v; }
  double getAskLow() const { return AskLow; }
  void setAskLow(double v) { AskLow = v; }
  double getAskOpen() const { return AskOpen; }
  void setAskOpen(double v) { AskOpen = v; }
  double getBidClose() const { return BidClose; }
  void setBidClose(double v) { BidClose = v; }
  double getBidHigh() const { return BidHigh; }
  void setBidHigh(double v) { BidHigh = v; }
  double getBidLow() const { return BidLow; }
  void setBidLow(double v) { BidLow = v; }
  double getBidOpen() const { return BidOpen; }
  void setBidOpen(double v) { BidOpen = v; }
  int getStatusKbn() const { return StatusKbn; }
  void setStatusKbn(int value) { StatusKbn = value; }
  std::string getLoginId() const { return LoginId; }
  void setLoginId(const char* value) { LoginId = value ? value : ""; }

  // True when StartDate is not -1.
  bool isValid() const { return StartDate != -1; }
  // StartDate -1, status 1, zero prices; the texts stay.
  void init();
  // StartDate as "%Y/%m/%d %H:%M:%S" in the calendar given.
  std::string getStartDateString(CDate::CalKbn cal) const;
  // The data-file line: start time in the calendar given, then the open/high/low/close prices
  // of ask and bid.
  std::string toString(CDate::CalKbn cal) const;
  using CTblBase::toString;
  // The data-file title line.
  static std::string outTitle();
  // The shared-memory JSON text.
  std::string toJsonText() const override;
  // "pricebar": the name of the record kind in shared memory and the engine.
  static std::string getCaption() { return "pricebar"; }

  // Statements for table PriceBar, keyed by symbol, period and UTC start time.
  std::string getSelSql() const;
  std::string getInsSql() const;
  std::string getUpdSql() const;
  std::string getDelSql() const;

 protected:
  // The fields of the record's own JSON text; StatusKbn 1, the user id kept.
  int readJson(picojson::object& obj) override;

 private:
  // Lookup maps, filled once on the main thread at start-up and only read afterwards.
  static std::map<std::string, PriceKbn> m_mapPriceKbnText;

  // The WHERE part shared by select, update and delete.
  std::string whereSql() const;

  // The bar: symbol, UTC start (-1 for an invalid bar), period name and the eight prices.
  std::string Instrument;
  time_t StartDate = -1;
  std::string Period;
  double AskClose = 0;
  double AskHigh = 0;
  double AskLow = 0;
  double AskOpen = 0;
  double BidClose = 0;
  double BidHigh = 0;
  double BidLow = 0;
  double BidOpen = 0;

  // Record status (1 new, 2 extended by the store, 3 elapsed) and user id of SQL rows.
  int StatusKbn = 1;
  std::string LoginId;
  // ===== End of record body =====
};

#endif  // QUILLMAR_CORE_RECORDS_TBL_PRICE_BAR_H_
