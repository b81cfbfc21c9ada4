// Indicator results: flat values, rows made on demand.
#include "core/tse/ta/ta_rows.h"

#include <algorithm>

#include "common/date.h"
#include "core/records/tbl_price_bar.h"

CTaRows::CTaRows() = default;

CTaRows::~CTaRows() = default;

void CTaRows::assign(CTaKinds::TaKbn kind, CTaKinds::TaCSKbn pattern,
                     const std::vector<CTblPriceBar*>& bars, const std::vector<long>& starts,
                     size_t begin, size_t count,
                     std::vector<double>& real1, std::vector<double>& real2,
                     std::vector<double>& real3, std::vector<int32_t>& integer) {
  // Rows made for the earlier result are deleted here, so a pointer got from operator[] before
  // this call no longer refers to a live row.
  m_vecRows.clear();
  m_nKind = kind;
  m_nPattern = pattern;
  m_nBars = bars.size();
  m_nBegin = begin;
  m_nCount = count;
  // A run of bars is one instrument's period: the texts are shared, not kept per row.
  if (count > 0) {
    // The texts come from the first valued bar; with count 0 they are not touched and keep the
    // earlier result's.
    m_sInstrument = bars[begin]->getInstrument();
    m_sPeriod = bars[begin]->getPeriod();
  }
  // Only the starts of valued bars are kept: with 10 bars, begin 3 and count 7, m_vecStart holds
  // starts[3] to starts[9].
  m_vecStart.assign(starts.begin() + static_cast<long>(begin),
                    starts.begin() + static_cast<long>(begin + count));
  // swap takes the caller's arrays without copying and hands back the earlier result's, so the
  // caller's vectors return holding old values.
  m_vecReal1.swap(real1);
  m_vecReal2.swap(real2);
  m_vecReal3.swap(real3);
  m_vecInteger.swap(integer);
}

double CTaRows::valueAt(size_t k, CTblTaData::TaDataKbn selector) const {
  // A selector the kind does not fill reads 0.0 even when its array holds data; the default branch
  // serves the integer output.
  if (!CTblTaData::fills(m_nKind, selector)) return 0.0;
  switch (selector) {
    case CTblTaData::TA_DATA_REAL1:
      return k < m_vecReal1.size() ? m_vecReal1[k] : 0.0;
    case CTblTaData::TA_DATA_REAL2:
      return k < m_vecReal2.size() ? m_vecReal2[k] : 0.0;
    case CTblTaData::TA_DATA_REAL3:
      return k < m_vecReal3.size() ? m_vecReal3[k] : 0.0;
    default:
      return k < m_vecInteger.size() ? static_cast<double>(m_vecInteger[k]) : 0.0;
  }
}

CTblTaData* CTaRows::operator[](size_t i) const {
  // i - m_nBegin is computed only once i >= m_nBegin, so the unsigned subtraction cannot wrap;
  // positions before begin or from begin + count on have no row.
  if (i < m_nBegin || i - m_nBegin >= m_nCount) return nullptr;
  // The row table is sized to every bar on the first read only; later reads reuse it until assign
  // clears it.
  if (m_vecRows.empty()) m_vecRows.resize(m_nBars);
  std::unique_ptr<CTblTaData>& row = m_vecRows[i];
  if (row == nullptr) {
    const size_t k = i - m_nBegin;
    // Each row is built once from the flat arrays and cached; its integer output passes through
    // valueAt as a double and back to int.
    row.reset(new CTblTaData(m_nKind));
    row->setTaCSKbn(m_nPattern);
    row->setInstrument(m_sInstrument);
    row->setStartDate(m_vecStart[k]);
    row->setPeriod(m_sPeriod);
    row->setTaData(valueAt(k, CTblTaData::TA_DATA_REAL1), valueAt(k, CTblTaData::TA_DATA_REAL2),
                   valueAt(k, CTblTaData::TA_DATA_REAL3),
                   static_cast<int>(valueAt(k, CTblTaData::TA_DATA_INTEGER)));
  }
  return row.get();
}

CTaRows::operator std::vector<CTblTaData*>() const {
  std::vector<CTblTaData*> out(m_nBars, nullptr);
  // Going through operator[] makes every valued row, so this conversion costs one row object per
  // valued bar.
  for (size_t i = 0; i < m_nBars; ++i) out[i] = (*this)[i];
  return out;
}

void CTaRows::values(CTblTaData::TaDataKbn selector, std::vector<double>& out) const {
  // Each position is written once: zeros before the values, the values, zeros after them.
  out.clear();
  out.reserve(m_nBars);
  if (!CTblTaData::fills(m_nKind, selector)) {
    out.resize(m_nBars, 0.0);
    return;
  }
  // With 10 bars, begin 3 and count 7: three zeros, seven values, and the final resize adds none.
  out.resize(m_nBegin, 0.0);
  if (selector == CTblTaData::TA_DATA_INTEGER) {
    const size_t n = std::min(m_nCount, m_vecInteger.size());
    for (size_t k = 0; k < n; ++k) out.push_back(static_cast<double>(m_vecInteger[k]));
  } else {
    const std::vector<double>& real = selector == CTblTaData::TA_DATA_REAL1   ? m_vecReal1
                                      : selector == CTblTaData::TA_DATA_REAL2 ? m_vecReal2
                                                                              : m_vecReal3;
    // n is capped at the array's length, so a shorter output array leaves its tail to the final
    // resize's zeros.
    const size_t n = std::min(m_nCount, real.size());
    out.insert(out.end(), real.begin(), real.begin() + static_cast<long>(n));
  }
  out.resize(m_nBars, 0.0);
}

double CTaRows::lastValue(CTblTaData::TaDataKbn selector) const {
  // The last position has a value only when the valued run reaches the last bar: with 10 bars,
  // begin 3 and count 6, 0.0 is returned.
  if (m_nCount == 0 || m_nBegin + m_nCount != m_nBars) return 0.0;
  return valueAt(m_nCount - 1, selector);
}

void CTaRows::startDates(std::vector<long>& out) const {
  out.clear();
  out.reserve(m_nBars);
  // Zeros fill positions before begin and, through the final resize, those after the valued run.
  out.resize(m_nBegin, 0);
  out.insert(out.end(), m_vecStart.begin(), m_vecStart.end());
  out.resize(m_nBars, 0);
}

void CTaRows::startDateTexts(std::vector<std::string>& out) const {
  out.assign(m_nBars, std::string());
  for (size_t k = 0; k < m_nCount; ++k) {
    // Texts are formatted in UTC; positions outside the valued run stay empty.
    out[m_nBegin + k] = CDate::getTimeString(m_vecStart[k], CDate::UTC, "");
  }
}

bool operator==(const CTaRows& rows, const std::vector<CTblTaData*>& list) {
  // After the sizes, each position compares pointers, which makes every valued row, so equality
  // holds only against the very rows this result handed out.
  if (rows.size() != list.size()) return false;
  for (size_t i = 0; i < list.size(); ++i) {
    if (rows[i] != list[i]) return false;
  }
  return true;
}

bool operator==(const std::vector<CTblTaData*>& list, const CTaRows& rows) {
  // Each mirrored operator delegates to the first comparison.
  return rows == list;
}

bool operator!=(const CTaRows& rows, const std::vector<CTblTaData*>& list) {
  return !(rows == list);
}

bool operator!=(const std::vector<CTblTaData*>& list, const CTaRows& rows) {
  return !(rows == list);
}
