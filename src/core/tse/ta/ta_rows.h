// An indicator result over a run of bars: the values in flat arrays, one row object per bar
// made only when that row is read, so a caller that reads two values pays for two values.
#ifndef QUILLMAR_CORE_TSE_TA_TA_ROWS_H_
#define QUILLMAR_CORE_TSE_TA_TA_ROWS_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/records/ta_kinds.h"
#include "core/records/tbl_ta_data.h"

class CTblPriceBar;

class CTaRows {
 public:
  // No bars, no rows.
  CTaRows();
  // Deletes the rows made.
  ~CTaRows();

  CTaRows(const CTaRows&) = delete;
  CTaRows& operator=(const CTaRows&) = delete;

  // Row positions: one per bar of the result.
  size_t size() const { return m_nBars; }
  bool empty() const { return m_nBars == 0; }
  // Row of position i (below size()), made on its first read and kept with the result; null
  // where the bar has no value. One result is read by one thread at a time.
  CTblTaData* operator[](size_t i) const;
  // Row of the last position; null when it has no value. Not on an empty result.
  CTblTaData* back() const { return (*this)[m_nBars - 1]; }
  // Every row, as operator[] gives them.
  operator std::vector<CTblTaData*>() const;

  // The selected output per position, as the rows give it (0.0 where there is no row or the
  // kind does not fill it).
  void values(CTblTaData::TaDataKbn selector, std::vector<double>& out) const;
  // The selected output of the last position; 0.0 when it has no value.
  double lastValue(CTblTaData::TaDataKbn selector) const;
  // The start time per position, 0 where there is no row.
  void startDates(std::vector<long>& out) const;
  // The start-time text per position, empty where there is no row.
  void startDateTexts(std::vector<std::string>& out) const;

  // Replaces the result: count values from position begin on over the bars (begin + count
  // within bars), whose start times are given one per bar. The outputs' storage is taken over
  // in exchange for the earlier result's.
  void assign(CTaKinds::TaKbn kind, CTaKinds::TaCSKbn pattern,
              const std::vector<CTblPriceBar*>& bars, const std::vector<long>& starts,
              size_t begin, size_t count,
              std::vector<double>& real1, std::vector<double>& real2, std::vector<double>& real3,
              std::vector<int32_t>& integer);

 private:
  // The output of value k (from begin on) as a row of the kind keeps it.
  double valueAt(size_t k, CTblTaData::TaDataKbn selector) const;

  // What the rows are about; texts shared by every row of the run.
  CTaKinds::TaKbn m_nKind = CTaKinds::TA_KBN_NONE;
  CTaKinds::TaCSKbn m_nPattern = CTaKinds::TA_CS_KBN_NONE;
  std::string m_sInstrument;
  std::string m_sPeriod;
  size_t m_nBars = 0;
  size_t m_nBegin = 0;
  size_t m_nCount = 0;
  // Start time of each value's bar, and the outputs, value k at position begin + k.
  std::vector<long> m_vecStart;
  std::vector<double> m_vecReal1;
  std::vector<double> m_vecReal2;
  std::vector<double> m_vecReal3;
  std::vector<int32_t> m_vecInteger;
  // Rows made so far, by position; empty until the first row is read.
  mutable std::vector<std::unique_ptr<CTblTaData>> m_vecRows;
};

// Position by position, the same rows (as pointers).
bool operator==(const CTaRows& rows, const std::vector<CTblTaData*>& list);
bool operator==(const std::vector<CTblTaData*>& list, const CTaRows& rows);
bool operator!=(const CTaRows& rows, const std::vector<CTblTaData*>& list);
bool operator!=(const std::vector<CTblTaData*>& list, const CTaRows& rows);

#endif  // QUILLMAR_CORE_TSE_TA_TA_ROWS_H_
