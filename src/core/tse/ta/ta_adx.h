// Directional-movement family: MINUS_DM, MINUS_DI, PLUS_DM, PLUS_DI, DX, ADX and ADXR.
#ifndef QUILLMAR_CORE_TSE_TA_TA_ADX_H_
#define QUILLMAR_CORE_TSE_TA_TA_ADX_H_

#include <vector>

#include "core/tse/ta/ta.h"

class CTaAdx : public CTa {
 public:
  // Defaults, no kind, no logger.
  CTaAdx() = default;
  // Defaults with the kind; the logger is not owned.
  CTaAdx(TaKbn kind, CLogger* logger) : CTa(kind, logger) {}
  ~CTaAdx() override = default;

  // Runs the kind over high, low, close and the time period (MINUS_DM and PLUS_DM read no
  // close but need one); 0 or -1.
  int doTa(std::vector<double>* high, std::vector<double>* low, std::vector<double>* close,
           int period);
  // The typed run with the series by position and this calculator's parameters; 0 or -1.
  int doTa(std::vector<double>* open, std::vector<double>* high, std::vector<double>* low,
           std::vector<double>* close) override;
};

#endif  // QUILLMAR_CORE_TSE_TA_TA_ADX_H_
