// Bollinger bands: upper, middle and lower band into the three real outputs.
#include "core/tse/ta/ta_bband.h"

#include "ta_libc.h"

int CTaBBand::doTa(std::vector<double>* series, int period, double nbDevUp, double nbDevDn,
                   TA_MAType type) {
  Plan plan;
  plan.series = {series};
  plan.outputs = kReal1 | kReal2 | kReal3;
  // The call is set even when the kind is not BBAND; only plan.known marks the mismatch.
  plan.known = m_nTaKbn == BBAND;
  // The upper, middle and lower bands land in m_vecOutReal1, 2 and 3, and each must hold n values.
  plan.call = [=](int n, int* beg, int* nb) {
    return static_cast<int>(TA_BBANDS(0, n - 1, series->data(), period, nbDevUp, nbDevDn, type,
                                      beg, nb, m_vecOutReal1.data(), m_vecOutReal2.data(),
                                      m_vecOutReal3.data()));
  };
  return calculate(plan);
}

int CTaBBand::doTa(std::vector<double>*, std::vector<double>*, std::vector<double>*,
                   std::vector<double>* close) {
  // Only close is read; the MA type is stored as an int and cast back.
  return doTa(close, m_nInTimePeriod, m_dInNbDevUp, m_dInNbDevDn,
              static_cast<TA_MAType>(m_nInMAType));
}
