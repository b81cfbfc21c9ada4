// RSI and CMO over one series.
#include "core/tse/ta/ta_rsi.h"

#include "ta_libc.h"

int CTaRsi::doTa(std::vector<double>* series, int period) {
  Plan plan;
  plan.series = {series};
  plan.outputs = kReal1;
  // RSI and CMO share TA_RSI's signature, so this factory builds both callbacks and only fn
  // differs.
  auto call = [this, series, period](decltype(&TA_RSI) fn) {
    return [this, series, period, fn](int n, int* beg, int* nb) {
      return static_cast<int>(fn(0, n - 1, series->data(), period, beg, nb, m_vecOutReal1.data()));
    };
  };
  // Unlike MOM or MIN, both kinds give the plan their own unstable-period id; any other kind marks
  // the plan unknown.
  switch (m_nTaKbn) {
    case RSI:
      plan.unstableId = TA_FUNC_UNST_RSI;
      plan.call = call(&TA_RSI);
      break;
    case CMO:
      plan.unstableId = TA_FUNC_UNST_CMO;
      plan.call = call(&TA_CMO);
      break;
    default:
      plan.known = false;
  }
  return calculate(plan);
}

// Only the close series is read, with the period from m_nInTimePeriod.
int CTaRsi::doTa(std::vector<double>*, std::vector<double>*, std::vector<double>*,
                 std::vector<double>* close) {
  return doTa(close, m_nInTimePeriod);
}
