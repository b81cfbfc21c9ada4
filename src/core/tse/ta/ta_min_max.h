// Lowest and highest value over a period: MIN and MAX.
#ifndef QUILLMAR_CORE_TSE_TA_TA_MIN_MAX_H_
#define QUILLMAR_CORE_TSE_TA_TA_MIN_MAX_H_

#include <vector>

#include "core/tse/ta/ta.h"

class CTaMinMax : public CTa {
 public:
  // Defaults, no kind, no logger.
  CTaMinMax() = default;
  // Defaults with the kind; the logger is not owned.
  CTaMinMax(TaKbn kind, CLogger* logger) : CTa(kind, logger) {}
  ~CTaMinMax() override = default;

  // Runs the kind over the series and the time period; 0 or -1.
  int doTa(std::vector<double>* series, int period);
  // The typed run with the series by position and this calculator's parameters; 0 or -1.
  int doTa(std::vector<double>* open, std::vector<double>* high, std::vector<double>* low,
           std::vector<double>* close) override;
};

#endif  // QUILLMAR_CORE_TSE_TA_TA_MIN_MAX_H_
