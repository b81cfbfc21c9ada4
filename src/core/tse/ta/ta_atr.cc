// Average true range and true range over high, low and close.
#include "core/tse/ta/ta_atr.h"

#include "ta_libc.h"

// Same shape as the directional family: the [=] lambdas capture this along with the series
// pointers, so m_vecOutReal1 is read at call time and must hold n values then.
int CTaAtr::doTa(std::vector<double>* high, std::vector<double>* low, std::vector<double>* close,
                 int period) {
  Plan plan;
  plan.series = {high, low, close};
  plan.outputs = kReal1;
  switch (m_nTaKbn) {
    case ATR:
      plan.call = [=](int n, int* beg, int* nb) {
        return static_cast<int>(TA_ATR(0, n - 1, high->data(), low->data(), close->data(), period,
                                       beg, nb, m_vecOutReal1.data()));
      };
      break;
    case TRANGE:
      // TRANGE takes no period, so period goes unused for this kind.
      plan.call = [=](int n, int* beg, int* nb) {
        return static_cast<int>(TA_TRANGE(0, n - 1, high->data(), low->data(), close->data(), beg,
                                          nb, m_vecOutReal1.data()));
      };
      break;
    default:
      plan.known = false;
  }
  return calculate(plan);
}

// The open series is ignored, and the period comes from m_nInTimePeriod.
int CTaAtr::doTa(std::vector<double>*, std::vector<double>* high, std::vector<double>* low,
                 std::vector<double>* close) {
  return doTa(high, low, close, m_nInTimePeriod);
}
