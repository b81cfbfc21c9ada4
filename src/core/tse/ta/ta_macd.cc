// MACD family: MACD, signal line and histogram into the three real outputs.
#include "core/tse/ta/ta_macd.h"

#include "ta_libc.h"

int CTaMacd::doTa(std::vector<double>* series, int fast, int slow, int signal,
                  TA_MAType fastType, TA_MAType slowType, TA_MAType signalType) {
  Plan plan;
  plan.series = {series};
  plan.outputs = kReal1 | kReal2 | kReal3;
  // The signal line is an inner EMA whose lookback is -1 below 2; MACD adds it to its own, so
  // its values would land early and it would read before its output buffer.
  plan.refused = (m_nTaKbn == MACD || m_nTaKbn == MACD_FIX) && signal < 2;
  if (plan.refused) plan.refusal = "signalperiod " + std::to_string(signal) + " is below 2";
  switch (m_nTaKbn) {
    case MACD:
      plan.unstableId = TA_FUNC_UNST_EMA;
      plan.call = [=](int n, int* beg, int* nb) {
        return static_cast<int>(TA_MACD(0, n - 1, series->data(), fast, slow, signal, beg, nb,
                                        m_vecOutReal1.data(), m_vecOutReal2.data(),
                                        m_vecOutReal3.data()));
      };
      break;
    case MACD_FIX:
      plan.unstableId = TA_FUNC_UNST_EMA;
      plan.call = [=](int n, int* beg, int* nb) {
        return static_cast<int>(TA_MACDFIX(0, n - 1, series->data(), signal, beg, nb,
                                           m_vecOutReal1.data(), m_vecOutReal2.data(),
                                           m_vecOutReal3.data()));
      };
      break;
    case MACD_EXT:
      plan.call = [=](int n, int* beg, int* nb) {
        return static_cast<int>(TA_MACDEXT(0, n - 1, series->data(), fast, fastType, slow,
                                           slowType, signal, signalType, beg, nb,
                                           m_vecOutReal1.data(), m_vecOutReal2.data(),
                                           m_vecOutReal3.data()));
      };
      break;
    default:
      plan.known = false;
  }
  return calculate(plan);
}

int CTaMacd::doTa(std::vector<double>*, std::vector<double>*, std::vector<double>*,
                  std::vector<double>* close) {
  return doTa(close, m_nInFastPeriod, m_nInSlowPeriod, m_nInSignalPeriod,
              static_cast<TA_MAType>(m_nInFastMAType), static_cast<TA_MAType>(m_nInSlowMAType),
              static_cast<TA_MAType>(m_nInSignalMAType));
}
