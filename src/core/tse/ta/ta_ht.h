// Hilbert-transform indicators over one series; HT_QUADRA succeeds with no values.
#ifndef QUILLMAR_CORE_TSE_TA_TA_HT_H_
#define QUILLMAR_CORE_TSE_TA_TA_HT_H_

#include <vector>

#include "core/tse/ta/ta.h"

class CTaHt : public CTa {
 public:
  // Defaults, no kind, no logger.
  CTaHt() = default;
  // Defaults with the kind; the logger is not owned.
  CTaHt(TaKbn kind, CLogger* logger) : CTa(kind, logger) {}
  ~CTaHt() override = default;

  // Runs the kind over the series; 0 or -1.
  int doTa(std::vector<double>* series);
  // The typed run with the series by position and this calculator's parameters; 0 or -1.
  int doTa(std::vector<double>* open, std::vector<double>* high, std::vector<double>* low,
           std::vector<double>* close) override;
};

#endif  // QUILLMAR_CORE_TSE_TA_TA_HT_H_
