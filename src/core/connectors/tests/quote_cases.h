// The quotes every connector is tested with: a price is a finite number above 0, and an offer
// whose bid or ask is anything else is refused.
#ifndef QUILLMAR_CORE_CONNECTORS_TESTS_QUOTE_CASES_H_
#define QUILLMAR_CORE_CONNECTORS_TESTS_QUOTE_CASES_H_

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

struct QuoteCase {
  const char* what;
  double bid;
  double ask;
  bool priced;
};

inline std::vector<QuoteCase> quoteCases() {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  return {
      {"both above 0", 1.1, 1.1002, true},
      {"huge but finite", 1e300, 1e300, true},
      {"tiny but above 0", 1e-300, 2e-300, true},
      {"ask 0", 1.1, 0, false},
      {"bid 0", 0, 1.1002, false},
      {"bid nan, ask -1", nan, -1, false},
      {"ask nan", 1.1, nan, false},
      {"bid inf", inf, 1.1002, false},
      {"ask inf", 1.1, inf, false},
      {"bid -inf", -inf, 1.1002, false},
  };
}

// A quote value as a JSON member value: finite numbers as numbers, the others as the texts a
// broker would send for them (JSON has no such numbers).
inline std::string quoteJson(double value) {
  if (std::isnan(value)) return "\"nan\"";
  if (std::isinf(value)) return value > 0 ? "\"inf\"" : "\"-inf\"";
  char buf[64];
  std::snprintf(buf, sizeof(buf), "%.17g", value);
  return buf;
}

#endif  // QUILLMAR_CORE_CONNECTORS_TESTS_QUOTE_CASES_H_
