// Moving averages over one series: EMA, SMA and WMA.
#ifndef QUILLMAR_CORE_TSE_TA_TA_MA_H_
#define QUILLMAR_CORE_TSE_TA_TA_MA_H_

#include <vector>

#include "core/tse/ta/ta.h"

class CTaMa : public CTa {
 public:
  // Defaults, no kind, no logger.
  CTaMa() = default;
  // Defaults with the kind; the logger is not owned.
  CTaMa(TaKbn kind, CLogger* logger) : CTa(kind, logger) {}
  ~CTaMa() override = default;

  // Runs the kind over the series and the time period; 0 or -1.
  int doTa(std::vector<double>* series, int period);
  // The typed run with the series by position and this calculator's parameters; 0 or -1.
  int doTa(std::vector<double>* open, std::vector<double>* high, std::vector<double>* low,
           std::vector<double>* close) override;
};

#endif  // QUILLMAR_CORE_TSE_TA_TA_MA_H_
