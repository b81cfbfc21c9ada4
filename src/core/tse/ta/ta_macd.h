// MACD family over one series: MACD, MACD_FIX and MACD_EXT.
#ifndef QUILLMAR_CORE_TSE_TA_TA_MACD_H_
#define QUILLMAR_CORE_TSE_TA_TA_MACD_H_

#include <vector>

#include "core/tse/ta/ta.h"
#include "ta_defs.h"

class CTaMacd : public CTa {
 public:
  // Defaults, no kind, no logger.
  CTaMacd() = default;
  // Defaults with the kind; the logger is not owned.
  CTaMacd(TaKbn kind, CLogger* logger) : CTa(kind, logger) {}
  ~CTaMacd() override = default;

  // Runs the kind over the series, fast, slow and signal periods and their MA types (MACD_EXT
  // alone reads the types, MACD_FIX only the signal period); 0 or -1.
  int doTa(std::vector<double>* series, int fast, int slow, int signal, TA_MAType fastType,
           TA_MAType slowType, TA_MAType signalType);
  // The typed run with the series by position and this calculator's parameters; 0 or -1.
  int doTa(std::vector<double>* open, std::vector<double>* high, std::vector<double>* low,
           std::vector<double>* close) override;
};

#endif  // QUILLMAR_CORE_TSE_TA_TA_MACD_H_
