// Hilbert-transform indicators over one series.
#include "core/tse/ta/ta_ht.h"

#include "ta_libc.h"

// Picks an adapter and the outputs it fills by m_nTaKbn, then returns calculate's result. The one
// adapter covers DCPERIOD, DCPHASE and TRENDLINE, which share TA_HT_DCPERIOD's signature. The two
// adapter covers PHASOR and SINE, whose pair of outputs land in m_vecOutReal1 and m_vecOutReal2.
int CTaHt::doTa(std::vector<double>* series) {
  Plan plan;
  plan.series = {series};
  auto one = [this, series](decltype(&TA_HT_DCPERIOD) fn) {
    return [this, series, fn](int n, int* beg, int* nb) {
      return static_cast<int>(fn(0, n - 1, series->data(), beg, nb, m_vecOutReal1.data()));
    };
  };
  auto two = [this, series](decltype(&TA_HT_PHASOR) fn) {
    return [this, series, fn](int n, int* beg, int* nb) {
      return static_cast<int>(
          fn(0, n - 1, series->data(), beg, nb, m_vecOutReal1.data(), m_vecOutReal2.data()));
    };
  };
  switch (m_nTaKbn) {
    case HT_DCPERIOD:
      plan.outputs = kReal1;
      plan.call = one(&TA_HT_DCPERIOD);
      break;
    case HT_DCPHASE:
      plan.outputs = kReal1;
      plan.call = one(&TA_HT_DCPHASE);
      break;
    case HT_PHASOR:
      plan.outputs = kReal1 | kReal2;
      plan.call = two(&TA_HT_PHASOR);
      break;
    case HT_QUADRA:
      // Nothing to call: succeeds with no values.
      break;
    case HT_SINE:
      plan.outputs = kReal1 | kReal2;
      plan.call = two(&TA_HT_SINE);
      break;
    case HT_TRENDLINE:
      plan.outputs = kReal1;
      plan.call = one(&TA_HT_TRENDLINE);
      break;
    case HT_TRENDMODE:
      // TRENDMODE alone gives integers, written into m_vecOutInteger instead of a real output.
      plan.outputs = kInteger;
      plan.call = [this, series](int n, int* beg, int* nb) {
        return static_cast<int>(
            TA_HT_TRENDMODE(0, n - 1, series->data(), beg, nb, m_vecOutInteger.data()));
      };
      break;
    default:
      // An unknown kind leaves plan.call unset and plan.known false.
      plan.known = false;
  }
  return calculate(plan);
}

int CTaHt::doTa(std::vector<double>*, std::vector<double>*, std::vector<double>*,
                std::vector<double>* close) {
  // Only close is read; open, high and low are ignored.
  return doTa(close);
}
