// Parabolic SAR over high and low.
#ifndef QUILLMAR_CORE_TSE_TA_TA_SAR_H_
#define QUILLMAR_CORE_TSE_TA_TA_SAR_H_

#include <vector>

#include "core/tse/ta/ta.h"

class CTaSar : public CTa {
 public:
  // Defaults, no kind, no logger.
  CTaSar() = default;
  // Defaults with the kind; the logger is not owned.
  CTaSar(TaKbn kind, CLogger* logger) : CTa(kind, logger) {}
  ~CTaSar() override = default;

  // Runs the kind over high, low, acceleration and maximum; 0 or -1.
  int doTa(std::vector<double>* high, std::vector<double>* low, double acceleration,
           double maximum);
  // The typed run with the series by position and this calculator's parameters; 0 or -1.
  int doTa(std::vector<double>* open, std::vector<double>* high, std::vector<double>* low,
           std::vector<double>* close) override;
};

#endif  // QUILLMAR_CORE_TSE_TA_TA_SAR_H_
