// Price oscillators over one series: APO and PPO.
#ifndef QUILLMAR_CORE_TSE_TA_TA_PO_H_
#define QUILLMAR_CORE_TSE_TA_TA_PO_H_

#include <vector>

#include "core/tse/ta/ta.h"
#include "ta_defs.h"

class CTaPo : public CTa {
 public:
  // Defaults, no kind, no logger.
  CTaPo() = default;
  // Defaults with the kind; the logger is not owned.
  CTaPo(TaKbn kind, CLogger* logger) : CTa(kind, logger) {}
  ~CTaPo() override = default;

  // Runs the kind over the series, fast and slow periods and MA type; 0 or -1.
  int doTa(std::vector<double>* series, int fast, int slow, TA_MAType type);
  // The typed run with the series by position and this calculator's parameters; 0 or -1.
  int doTa(std::vector<double>* open, std::vector<double>* high, std::vector<double>* low,
           std::vector<double>* close) override;
};

#endif  // QUILLMAR_CORE_TSE_TA_TA_PO_H_
