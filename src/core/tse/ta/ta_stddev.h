// Standard deviation over one series.
#ifndef QUILLMAR_CORE_TSE_TA_TA_STDDEV_H_
#define QUILLMAR_CORE_TSE_TA_TA_STDDEV_H_

#include <vector>

#include "core/tse/ta/ta.h"

class CTaStddev : public CTa {
 public:
  // Defaults, no kind, no logger.
  CTaStddev() = default;
  // Defaults with the kind; the logger is not owned.
  CTaStddev(TaKbn kind, CLogger* logger) : CTa(kind, logger) {}
  ~CTaStddev() override = default;

  // Runs the kind over the series, time period and deviation count; 0 or -1.
  int doTa(std::vector<double>* series, int period, double nbDev);
  // The typed run with the series by position and this calculator's parameters; 0 or -1.
  int doTa(std::vector<double>* open, std::vector<double>* high, std::vector<double>* low,
           std::vector<double>* close) override;
};

#endif  // QUILLMAR_CORE_TSE_TA_TA_STDDEV_H_
