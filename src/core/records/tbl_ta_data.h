// One indicator's output for one price bar, with the title and row lines of its kind.
#ifndef QUILLMAR_CORE_RECORDS_TBL_TA_DATA_H_
#define QUILLMAR_CORE_RECORDS_TBL_TA_DATA_H_

#include <cstdint>
#include <ctime>
#include <string>
#include <utility>

#include "core/records/tbl_base.h"
#include "core/records/ta_kinds.h"

class CTblTaData : public CTblBase {
 public:
  // Output selector for getTaData.
  enum TaDataKbn : int32_t {
    TA_DATA_NONE = -1,
    TA_DATA_REAL1 = 0,
    TA_DATA_REAL2 = 1,
    TA_DATA_REAL3 = 2,
    TA_DATA_INTEGER = 3,
  };

  // Column separator of the title and row lines.
  static constexpr const char* m_cDelimit = ",";

  // No kind, no outputs, StartDate -1.
  CTblTaData();
  // The defaults with the kind and the outputs that kind fills.
  explicit CTblTaData(CTaKinds::TaKbn kind);
  // As above, then the fields of one row line; a line with the wrong field count leaves
  // the row invalid.
  CTblTaData(CTaKinds::TaKbn kind, const char* line);
  ~CTblTaData() override = default;

  CTblTaData(const CTblTaData&) = delete;
  CTblTaData& operator=(const CTblTaData&) = delete;

  // Drops one reference; deletes the row when none is left. Returns the new count.
  int64_t release() override;

  // Setting the kind keeps the output flags; init recomputes them.
  CTaKinds::TaKbn getTaKbn() const { return m_nTaKbn; }
  void setTaKbn(CTaKinds::TaKbn kind) { m_nTaKbn = kind; }
  CTaKinds::TaCSKbn getTaCSKbn() const { return m_nTaCSKbn; }
  void setTaCSKbn(CTaKinds::TaCSKbn pattern) { m_nTaCSKbn = pattern; }
  std::string getInstrument() const { return m_sInstrument; }
  void setInstrument(std::string value) { m_sInstrument = std::move(value); }
  std::string getPeriod() const { return m_sPeriod; }
  void setPeriod(std::string value) { m_sPeriod = std::move(value); }
  long getStartDate() const { return m_tStartDate; }
  void setStartDate(long value) { m_tStartDate = value; }
  // StartDate as UTC "%Y/%m/%d %H:%M:%S".
  std::string getStartDateStr() const;

  // Plain reads and writes of the outputs, whatever the kind fills.
  double getReal1() const { return m_dReal1; }
  void setReal1(double value) { m_dReal1 = value; }
  double getReal2() const { return m_dReal2; }
  void setReal2(double value) { m_dReal2 = value; }
  double getReal3() const { return m_dReal3; }
  void setReal3(double value) { m_dReal3 = value; }
  int getInteger() const { return m_nInteger; }
  void setInteger(int value) { m_nInteger = value; }

  // Stores each value whose output the kind fills; leaves the others unchanged.
  void setTaData(double real1, double real2, double real3, int integer);
  // Real1..Real3 for the selectors 0..2, Integer for 3, 0 for any other selector.
  double getTaData(TaDataKbn selector) const;
  // "real1", "real2", "real3", "integer" give 0..3 (exact, case-sensitive); others -1.
  static TaDataKbn getTaDataKbn(std::string name);
  // True when rows of the kind store the selected output (setTaData keeps it).
  static bool fills(CTaKinds::TaKbn kind, TaDataKbn selector);

  // True when StartDate is not -1.
  bool isValid() const { return m_tStartDate != -1; }
  // StartDate -1, outputs 0, flags from the current kind; pattern and texts stay.
  void init();

  // Title line of a kind, led by "StartDate" when withDate is true.
  static std::string outTitle(CTaKinds::TaKbn kind, bool withDate);
  // Row line of the outputs the kind fills, led by the UTC start time when withDate is true.
  std::string toString(bool withDate) const;
  using CTblBase::toString;

 private:
  // Sets the four output flags from m_nTaKbn.
  void setFlags();

  // What the row is about.
  CTaKinds::TaKbn m_nTaKbn = CTaKinds::TA_KBN_NONE;
  CTaKinds::TaCSKbn m_nTaCSKbn = CTaKinds::TA_CS_KBN_NONE;
  std::string m_sInstrument;
  time_t m_tStartDate = -1;
  std::string m_sPeriod;

  // The outputs.
  double m_dReal1 = 0;
  double m_dReal2 = 0;
  double m_dReal3 = 0;
  int32_t m_nInteger = 0;

  // Which outputs the kind fills.
  bool m_bHasReal1 = false;
  bool m_bHasReal2 = false;
  bool m_bHasReal3 = false;
  bool m_bHasInteger = false;
};

#endif  // QUILLMAR_CORE_RECORDS_TBL_TA_DATA_H_
