// True range over high, low and close: ATR and TRANGE.
#ifndef QUILLMAR_CORE_TSE_TA_TA_ATR_H_
#define QUILLMAR_CORE_TSE_TA_TA_ATR_H_

#include <vector>

#include "core/tse/ta/ta.h"

class CTaAtr : public CTa {
 public:
  // Defaults, no kind, no logger.
  CTaAtr() = default;
  // Defaults with the kind; the logger is not owned.
  CTaAtr(TaKbn kind, CLogger* logger) : CTa(kind, logger) {}
  ~CTaAtr() override = default;

  // Runs the kind over high, low, close and the time period (TRANGE uses none); 0 or -1.
  int doTa(std::vector<double>* high, std::vector<double>* low, std::vector<double>* close,
           int period);
  // The typed run with the series by position and this calculator's parameters; 0 or -1.
  int doTa(std::vector<double>* open, std::vector<double>* high, std::vector<double>* low,
           std::vector<double>* close) override;
};

#endif  // QUILLMAR_CORE_TSE_TA_TA_ATR_H_
