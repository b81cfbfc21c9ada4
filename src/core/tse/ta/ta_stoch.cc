// Stochastics: K into the first real output, D into the second.
#include "core/tse/ta/ta_stoch.h"

#include "ta_libc.h"

int CTaStoch::doTa(std::vector<double>* high, std::vector<double>* low,
                   std::vector<double>* close, int period, int fastK, int fastD, int slowK,
                   int slowD, TA_MAType fastDType, TA_MAType slowKType, TA_MAType slowDType) {
  Plan plan;
  plan.series = {high, low, close};
  plan.outputs = kReal1 | kReal2;
  switch (m_nTaKbn) {
    case STOCH:
      // STOCH uses fastK as the raw K window, smooths with slowK and slowKType, then takes D with
      // slowD and slowDType. It ignores period, fastD and fastDType.
      plan.call = [=](int n, int* beg, int* nb) {
        return static_cast<int>(TA_STOCH(0, n - 1, high->data(), low->data(), close->data(),
                                         fastK, slowK, slowKType, slowD, slowDType, beg, nb,
                                         m_vecOutReal1.data(), m_vecOutReal2.data()));
      };
      break;
    case STOCHF:
      // STOCHF takes only fastK, fastD and fastDType. The period and the slow parameters and types
      // are ignored here.
      plan.call = [=](int n, int* beg, int* nb) {
        return static_cast<int>(TA_STOCHF(0, n - 1, high->data(), low->data(), close->data(),
                                          fastK, fastD, fastDType, beg, nb,
                                          m_vecOutReal1.data(), m_vecOutReal2.data()));
      };
      break;
    case STOCHRSI:
      // Over the first series: stored figures were made that way.
      plan.call = [=](int n, int* beg, int* nb) {
        // STOCHRSI gets only the high series, with period as the RSI window. Low and close are
        // still listed in plan.series, but this call never reads them.
        return static_cast<int>(TA_STOCHRSI(0, n - 1, high->data(), period, fastK, fastD,
                                            fastDType, beg, nb, m_vecOutReal1.data(),
                                            m_vecOutReal2.data()));
      };
      break;
    default:
      plan.known = false;
  }
  return calculate(plan);
}

// The open series is unused. The MA types are stored as int fields and cast to TA_MAType here, and
// all nine parameters come from this calculator's fields.
int CTaStoch::doTa(std::vector<double>*, std::vector<double>* high, std::vector<double>* low,
                   std::vector<double>* close) {
  return doTa(high, low, close, m_nInTimePeriod, m_nInFastKPeriod, m_nInFastDPeriod,
              m_nInSlowKPeriod, m_nInSlowDPeriod, static_cast<TA_MAType>(m_nInFastDMAType),
              static_cast<TA_MAType>(m_nInSlowKMAType), static_cast<TA_MAType>(m_nInSlowDMAType));
}
