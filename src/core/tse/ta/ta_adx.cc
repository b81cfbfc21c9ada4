// Directional-movement family over the library's direct calls.
#include "core/tse/ta/ta_adx.h"

#include "ta_libc.h"

// Builds a Plan with the three series, one real output and, chosen by m_nTaKbn, the library call
// and its unstable-period id, then returns calculate's result. Each call asks for indices 0
// through n-1 and writes through m_vecOutReal1.data(), so that vector must hold n values when the
// call runs.
int CTaAdx::doTa(std::vector<double>* high, std::vector<double>* low, std::vector<double>* close,
                 int period) {
  Plan plan;
  plan.series = {high, low, close};
  plan.outputs = kReal1;
  plan.logUnknown = true;
  // The calls over high and low, and over high, low and close.
  auto hl = [this, high, low, period](decltype(&TA_MINUS_DM) fn) {
    return [this, high, low, period, fn](int n, int* beg, int* nb) {
      return static_cast<int>(
          fn(0, n - 1, high->data(), low->data(), period, beg, nb, m_vecOutReal1.data()));
    };
  };
  auto hlc = [this, high, low, close, period](decltype(&TA_ADX) fn) {
    return [this, high, low, close, period, fn](int n, int* beg, int* nb) {
      return static_cast<int>(fn(0, n - 1, high->data(), low->data(), close->data(), period, beg,
                                 nb, m_vecOutReal1.data()));
    };
  };
  switch (m_nTaKbn) {
    case MINUS_DM:
      plan.unstableId = TA_FUNC_UNST_MINUS_DM;
      plan.call = hl(&TA_MINUS_DM);
      break;
    case MINUS_DI:
      plan.unstableId = TA_FUNC_UNST_MINUS_DI;
      plan.call = hlc(&TA_MINUS_DI);
      break;
    case PLUS_DM:
      plan.unstableId = TA_FUNC_UNST_PLUS_DM;
      plan.call = hl(&TA_PLUS_DM);
      break;
    case PLUS_DI:
      plan.unstableId = TA_FUNC_UNST_PLUS_DI;
      plan.call = hlc(&TA_PLUS_DI);
      break;
    case DX:
      plan.unstableId = TA_FUNC_UNST_DX;
      plan.call = hlc(&TA_DX);
      break;
    case ADX:
      plan.unstableId = TA_FUNC_UNST_ADX;
      plan.call = hlc(&TA_ADX);
      break;
    case ADXR:
      // ADXR follows ADX's unstable period, not its own.
      plan.unstableId = TA_FUNC_UNST_ADX;
      plan.call = hlc(&TA_ADXR);
      break;
    default:
      // A kind outside the family leaves plan.call unset.
      plan.known = false;
  }
  return calculate(plan);
}

int CTaAdx::doTa(std::vector<double>*, std::vector<double>* high, std::vector<double>* low,
                 std::vector<double>* close) {
  return doTa(high, low, close, m_nInTimePeriod);
}
