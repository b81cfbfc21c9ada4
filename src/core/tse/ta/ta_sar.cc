// Parabolic SAR over high and low.
#include "core/tse/ta/ta_sar.h"

#include "ta_libc.h"

// Builds a plan that asks for one real output over the high and low series. plan.known is true
// only when this calculator's kind is SAR, so a calculator of another kind passes the plan to
// calculate marked as unknown.
int CTaSar::doTa(std::vector<double>* high, std::vector<double>* low, double acceleration,
                 double maximum) {
  Plan plan;
  plan.series = {high, low};
  plan.outputs = kReal1;
  plan.known = m_nTaKbn == SAR;
  // The lambda captures the two series pointers, both parameters and this, and always asks for the
  // whole range 0 to n-1. The library writes the first output index into beg, the output count
  // into nb, and the values into m_vecOutReal1.
  plan.call = [=](int n, int* beg, int* nb) {
    return static_cast<int>(TA_SAR(0, n - 1, high->data(), low->data(), acceleration, maximum,
                                   beg, nb, m_vecOutReal1.data()));
  };
  return calculate(plan);
}

// The open and close arguments are unnamed and never read. Acceleration and maximum come from this
// calculator's m_dInAcceleration and m_dInMaximum fields.
int CTaSar::doTa(std::vector<double>*, std::vector<double>* high, std::vector<double>* low,
                 std::vector<double>*) {
  return doTa(high, low, m_dInAcceleration, m_dInMaximum);
}
