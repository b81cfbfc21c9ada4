// Lowest and highest value over the period.
#include "core/tse/ta/ta_min_max.h"

#include "ta_libc.h"

int CTaMinMax::doTa(std::vector<double>* series, int period) {
  Plan plan;
  plan.series = {series};
  plan.outputs = kReal1;
  // MIN and MAX share TA_MIN's signature (start, end, series, period, begin, count, output), so
  // this factory builds both callbacks and only fn differs.
  auto call = [this, series, period](decltype(&TA_MIN) fn) {
    return [this, series, period, fn](int n, int* beg, int* nb) {
      return static_cast<int>(fn(0, n - 1, series->data(), period, beg, nb, m_vecOutReal1.data()));
    };
  };
  // Neither kind sets plan.unstableId; any other kind marks the plan unknown and leaves plan.call
  // unset.
  switch (m_nTaKbn) {
    case MIN:
      plan.call = call(&TA_MIN);
      break;
    case MAX:
      plan.call = call(&TA_MAX);
      break;
    default:
      plan.known = false;
  }
  return calculate(plan);
}

// Only the close series is read, with the period from m_nInTimePeriod.
int CTaMinMax::doTa(std::vector<double>*, std::vector<double>*, std::vector<double>*,
                    std::vector<double>* close) {
  return doTa(close, m_nInTimePeriod);
}
