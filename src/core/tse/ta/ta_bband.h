// Bollinger bands over one series: upper, middle and lower band.
#ifndef QUILLMAR_CORE_TSE_TA_TA_BBAND_H_
#define QUILLMAR_CORE_TSE_TA_TA_BBAND_H_

#include <vector>

#include "core/tse/ta/ta.h"
#include "ta_defs.h"

class CTaBBand : public CTa {
 public:
  // Defaults, no kind, no logger.
  CTaBBand() = default;
  // Defaults with the kind; the logger is not owned.
  CTaBBand(TaKbn kind, CLogger* logger) : CTa(kind, logger) {}
  ~CTaBBand() override = default;

  // Runs the kind over the series, time period, upper and lower deviations and MA type; 0 or -1.
  int doTa(std::vector<double>* series, int period, double nbDevUp, double nbDevDn,
           TA_MAType type);
  // The typed run with the series by position and this calculator's parameters; 0 or -1.
  int doTa(std::vector<double>* open, std::vector<double>* high, std::vector<double>* low,
           std::vector<double>* close) override;
};

#endif  // QUILLMAR_CORE_TSE_TA_TA_BBAND_H_
