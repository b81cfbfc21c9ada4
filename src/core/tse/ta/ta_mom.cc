// Momentum and the three rates of change over one series.
#include "core/tse/ta/ta_mom.h"

#include "ta_libc.h"

int CTaMom::doTa(std::vector<double>* series, int period) {
  Plan plan;
  plan.series = {series};
  plan.outputs = kReal1;
  // MOM, ROC, ROCP and ROCR all share TA_MOM's signature, so this one factory builds each of the
  // four callbacks and they differ only in fn.
  auto call = [this, series, period](decltype(&TA_MOM) fn) {
    return [this, series, period, fn](int n, int* beg, int* nb) {
      return static_cast<int>(fn(0, n - 1, series->data(), period, beg, nb, m_vecOutReal1.data()));
    };
  };
  // None of these kinds sets plan.unstableId; any kind outside the four marks the plan unknown,
  // leaving plan.call unset.
  switch (m_nTaKbn) {
    case MOM:
      plan.call = call(&TA_MOM);
      break;
    case ROC:
      plan.call = call(&TA_ROC);
      break;
    case ROCP:
      plan.call = call(&TA_ROCP);
      break;
    case ROCR:
      plan.call = call(&TA_ROCR);
      break;
    default:
      plan.known = false;
  }
  return calculate(plan);
}

// Only the close series is read; open, high and low are ignored, and the period is
// m_nInTimePeriod.
int CTaMom::doTa(std::vector<double>*, std::vector<double>*, std::vector<double>*,
                 std::vector<double>* close) {
  return doTa(close, m_nInTimePeriod);
}
