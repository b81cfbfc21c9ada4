// Indicator rows: output layout per kind, title and row lines, reading a row line.
#include "core/records/tbl_ta_data.h"

#include <cstdlib>
#include <vector>

#include "common/date.h"
#include "common/ext_fun.h"

// Output layout of one indicator kind: how many reals, whether an integer, the titles.
struct TaLayout {
  int reals;
  bool integer;
  const char* titles;
};

// The column titles are printed and may be parsed downstream: keep them as they stand, also
// where STOCH and STOCHF look swapped.
static TaLayout layoutOf(CTaKinds::TaKbn kind) {
  // Kinds not listed get one real titled "Real". TA_KBN_NONE has no outputs at all. CS and
  // HT_TRENDMODE fill only the integer. Every other layout fills reals and no integer.
  switch (kind) {
    case CTaKinds::TA_KBN_NONE:
      return {0, false, "Real"};
    case CTaKinds::CS:
    case CTaKinds::HT_TRENDMODE:
      return {0, true, "Int"};
    case CTaKinds::MACD:
    case CTaKinds::MACD_FIX:
    case CTaKinds::MACD_EXT:
      return {3, false, "MACD,MACDSignal,MACDHist"};
    case CTaKinds::BBAND:
      return {3, false, "UpperBand,MiddleBand,LowerBand"};
    case CTaKinds::STOCH:
      return {2, false, "FastK,FastD"};
    case CTaKinds::STOCHF:
    case CTaKinds::STOCHRSI:
      return {2, false, "SlowK,SlowD"};
    case CTaKinds::HT_PHASOR:
      return {2, false, "InPhase,Quadrature"};
    case CTaKinds::HT_SINE:
      return {2, false, "Sine,LeadSine"};
    default:
      return {1, false, "Real"};
  }
}

CTblTaData::CTblTaData() = default;

CTblTaData::CTblTaData(CTaKinds::TaKbn kind) : m_nTaKbn(kind) { setFlags(); }

CTblTaData::CTblTaData(CTaKinds::TaKbn kind, const char* line) : m_nTaKbn(kind) {
  setFlags();
  if (line == nullptr) return;
  std::vector<std::string> fields;
  CExtFun::splitStr(line, ",", fields, false);
  TaLayout layout = layoutOf(kind);
  // A row line holds the date and then the outputs. MACD has 3 reals, so it expects 4 fields, and
  // STOCH expects 3. A kind with one real, an integer kind and TA_KBN_NONE all expect 2: the date
  // plus one value.
  size_t expected = layout.reals >= 2 ? static_cast<size_t>(layout.reals) + 1 : 2;
  // On a mismatch StartDate stays -1, so isValid reports the row as invalid. The date is parsed
  // only after this check.
  if (fields.size() != expected) return;

  m_tStartDate = CDate::str2Time(fields[0], CDate::UTC);
  if (layout.integer) {
    // The integer is read in base 10 from the second field. Text with no leading digits gives 0.
    m_nInteger = static_cast<int32_t>(strtol(fields[1].c_str(), nullptr, 10));
    return;
  }
  double* reals[] = {&m_dReal1, &m_dReal2, &m_dReal3};
  // Field i goes to Real i. Because expected is at most 4, i - 1 never passes 2. A TA_KBN_NONE
  // line also lands here and writes its second field into Real1.
  for (size_t i = 1; i < fields.size(); ++i) *reals[i - 1] = strtod(fields[i].c_str(), nullptr);
}

int64_t CTblTaData::release() {
  int64_t count = subRef();
  if (count == 0) delete this;
  return count;
}

void CTblTaData::setFlags() {
  // The flags come only from layoutOf through fills. setTaKbn does not call this, so the flags
  // follow the kind given at construction or at the last init.
  m_bHasReal1 = fills(m_nTaKbn, TA_DATA_REAL1);
  m_bHasReal2 = fills(m_nTaKbn, TA_DATA_REAL2);
  m_bHasReal3 = fills(m_nTaKbn, TA_DATA_REAL3);
  m_bHasInteger = fills(m_nTaKbn, TA_DATA_INTEGER);
}

std::string CTblTaData::getStartDateStr() const {
  return CDate::getTimeString(m_tStartDate, CDate::UTC, "");
}

// The flags act as a mask. For a STOCH row setTaData(1, 2, 3, 4) stores Real1 = 1 and Real2 = 2,
// and leaves Real3 and Integer as they were.
void CTblTaData::setTaData(double real1, double real2, double real3, int integer) {
  if (m_bHasReal1) m_dReal1 = real1;
  if (m_bHasReal2) m_dReal2 = real2;
  if (m_bHasReal3) m_dReal3 = real3;
  if (m_bHasInteger) m_nInteger = integer;
}

// The integer comes back widened to double, so every selector shares one return type.
double CTblTaData::getTaData(TaDataKbn selector) const {
  switch (selector) {
    case TA_DATA_REAL1:
      return m_dReal1;
    case TA_DATA_REAL2:
      return m_dReal2;
    case TA_DATA_REAL3:
      return m_dReal3;
    case TA_DATA_INTEGER:
      return static_cast<double>(m_nInteger);
    default:
      return 0;
  }
}

CTblTaData::TaDataKbn CTblTaData::getTaDataKbn(std::string name) {
  if (name == "real1") return TA_DATA_REAL1;
  if (name == "real2") return TA_DATA_REAL2;
  if (name == "real3") return TA_DATA_REAL3;
  if (name == "integer") return TA_DATA_INTEGER;
  return TA_DATA_NONE;
}

// The real selectors 0..2 are compared with the layout's real count. STOCH has 2 reals, so REAL1
// (0) and REAL2 (1) pass and REAL3 (2) fails. TA_DATA_NONE fails the range test.
bool CTblTaData::fills(CTaKinds::TaKbn kind, TaDataKbn selector) {
  const TaLayout layout = layoutOf(kind);
  if (selector == TA_DATA_INTEGER) return layout.integer;
  return selector >= TA_DATA_REAL1 && selector <= TA_DATA_REAL3 && layout.reals > selector;
}

void CTblTaData::init() {
  // Setting StartDate to -1 makes the row invalid again until a date is set.
  m_tStartDate = -1;
  m_dReal1 = 0;
  m_dReal2 = 0;
  m_dReal3 = 0;
  m_nInteger = 0;
  setFlags();
}

std::string CTblTaData::outTitle(CTaKinds::TaKbn kind, bool withDate) {
  std::string out;
  if (withDate) {
    out += "StartDate";
    out += m_cDelimit;
  }
  // The title column count matches what toString writes for the same kind, for example
  // "StartDate,MACD,MACDSignal,MACDHist".
  out += layoutOf(kind).titles;
  return out;
}

std::string CTblTaData::toString(bool withDate) const {
  std::string out;
  if (withDate) {
    out += getStartDateStr();
    out += m_cDelimit;
  }
  // Real1 has no leading delimiter, and Real2 and Real3 each add one. A MACD row with a date gives
  // four comma-separated fields, the count the line constructor expects.
  if (m_bHasReal1) out += CExtFun::dblToStr(m_dReal1);
  if (m_bHasReal2) {
    out += m_cDelimit;
    out += CExtFun::dblToStr(m_dReal2);
  }
  if (m_bHasReal3) {
    out += m_cDelimit;
    out += CExtFun::dblToStr(m_dReal3);
  }
  // Integer kinds fill no reals, so the integer follows the date delimiter directly.
  if (m_bHasInteger) out += CExtFun::intToStr(m_nInteger);
  return out;
}
