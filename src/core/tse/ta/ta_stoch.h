// Stochastics: STOCH and STOCHF over high, low and close, STOCHRSI over the first series.
#ifndef QUILLMAR_CORE_TSE_TA_TA_STOCH_H_
#define QUILLMAR_CORE_TSE_TA_TA_STOCH_H_

#include <vector>

#include "core/tse/ta/ta.h"
#include "ta_defs.h"

class CTaStoch : public CTa {
 public:
  // Defaults, no kind, no logger.
  CTaStoch() = default;
  // Defaults with the kind; the logger is not owned.
  CTaStoch(TaKbn kind, CLogger* logger) : CTa(kind, logger) {}
  ~CTaStoch() override = default;

  // Runs the kind over high, low, close, the periods and MA types (STOCHRSI reads high alone
  // but needs all three); 0 or -1.
  int doTa(std::vector<double>* high, std::vector<double>* low, std::vector<double>* close,
           int period, int fastK, int fastD, int slowK, int slowD, TA_MAType fastDType,
           TA_MAType slowKType, TA_MAType slowDType);
  // The typed run with the series by position and this calculator's parameters; 0 or -1.
  int doTa(std::vector<double>* open, std::vector<double>* high, std::vector<double>* low,
           std::vector<double>* close) override;
};

#endif  // QUILLMAR_CORE_TSE_TA_TA_STOCH_H_
