// Moving averages through the library's general moving-average call.
#include "core/tse/ta/ta_ma.h"

#include "ta_libc.h"

int CTaMa::doTa(std::vector<double>* series, int period) {
  Plan plan;
  plan.series = {series};
  plan.outputs = kReal1;
  // Only EMA gives the plan an unstable-period id; SMA and WMA leave plan.unstableId as Plan
  // starts it, and any other kind marks the plan unknown.
  TA_MAType type = TA_MAType_EMA;
  switch (m_nTaKbn) {
    case EMA:
      plan.unstableId = TA_FUNC_UNST_EMA;
      type = TA_MAType_EMA;
      break;
    case SMA:
      type = TA_MAType_SMA;
      break;
    case WMA:
      type = TA_MAType_WMA;
      break;
    default:
      plan.known = false;
  }
  // The callback reads series indices 0 to n-1 and writes through this into m_vecOutReal1, so the
  // series and this calculator must outlive calculate(plan).
  plan.call = [this, series, period, type](int n, int* beg, int* nb) {
    return static_cast<int>(
        TA_MA(0, n - 1, series->data(), period, type, beg, nb, m_vecOutReal1.data()));
  };
  return calculate(plan);
}

// Only the close series is read; open, high and low are ignored, and the period comes from
// m_nInTimePeriod.
int CTaMa::doTa(std::vector<double>*, std::vector<double>*, std::vector<double>*,
                std::vector<double>* close) {
  return doTa(close, m_nInTimePeriod);
}
