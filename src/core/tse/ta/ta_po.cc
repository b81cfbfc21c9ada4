// Absolute and percentage price oscillators over one series.
#include "core/tse/ta/ta_po.h"

#include "ta_libc.h"

int CTaPo::doTa(std::vector<double>* series, int fast, int slow, TA_MAType type) {
  Plan plan;
  plan.series = {series};
  plan.outputs = kReal1;
  // The [=] captures copy series, fast, slow, type and this into the callback, so APO and PPO
  // share one lambda and differ only in fn.
  auto call = [=](decltype(&TA_APO) fn) {
    return [=](int n, int* beg, int* nb) {
      return static_cast<int>(
          fn(0, n - 1, series->data(), fast, slow, type, beg, nb, m_vecOutReal1.data()));
    };
  };
  // Neither kind sets plan.unstableId; any other kind marks the plan unknown.
  switch (m_nTaKbn) {
    case APO:
      plan.call = call(&TA_APO);
      break;
    case PPO:
      plan.call = call(&TA_PPO);
      break;
    default:
      plan.known = false;
  }
  return calculate(plan);
}

// Only the close series is read; the stored MA-type integer is cast to TA_MAType as it stands.
int CTaPo::doTa(std::vector<double>*, std::vector<double>*, std::vector<double>*,
                std::vector<double>* close) {
  return doTa(close, m_nInFastPeriod, m_nInSlowPeriod, static_cast<TA_MAType>(m_nInMAType));
}
