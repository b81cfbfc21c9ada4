// Standard deviation over one series; the upper deviations are its deviation count.
#include "core/tse/ta/ta_stddev.h"

#include "ta_libc.h"

// plan.known is true only for the STDDEV kind. The period and deviation count go to TA_STDDEV
// unchanged, and the single real result is written into m_vecOutReal1.
int CTaStddev::doTa(std::vector<double>* series, int period, double nbDev) {
  Plan plan;
  plan.series = {series};
  plan.outputs = kReal1;
  plan.known = m_nTaKbn == STDDEV;
  plan.call = [=](int n, int* beg, int* nb) {
    return static_cast<int>(
        TA_STDDEV(0, n - 1, series->data(), period, nbDev, beg, nb, m_vecOutReal1.data()));
  };
  return calculate(plan);
}

// Only close is read. The deviation count passed on is the m_dInNbDevUp field, so whatever fills
// that field sets the multiplier.
int CTaStddev::doTa(std::vector<double>*, std::vector<double>*, std::vector<double>*,
                    std::vector<double>* close) {
  return doTa(close, m_nInTimePeriod, m_dInNbDevUp);
}
