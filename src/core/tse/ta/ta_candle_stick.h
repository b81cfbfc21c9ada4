// Candlestick patterns over open, high, low and close, through the library's abstract calls.
#ifndef QUILLMAR_CORE_TSE_TA_TA_CANDLE_STICK_H_
#define QUILLMAR_CORE_TSE_TA_TA_CANDLE_STICK_H_

#include <vector>

#include "core/tse/ta/ta.h"

class CTaCandleStick : public CTa {
 public:
  // Defaults, no kind, no logger.
  CTaCandleStick() = default;
  // Defaults with kind and pattern; the logger is not owned.
  CTaCandleStick(TaKbn kind, TaCSKbn pattern, CLogger* logger) : CTa(kind, pattern, logger) {}
  ~CTaCandleStick() override = default;

  // Runs the given pattern (not the calculator's) over open, high, low and close; 0 or -1.
  int doTa(TaCSKbn pattern, std::vector<double>* open, std::vector<double>* high,
           std::vector<double>* low, std::vector<double>* close);
  // The typed run with this calculator's pattern; 0 or -1.
  int doTa(std::vector<double>* open, std::vector<double>* high, std::vector<double>* low,
           std::vector<double>* close) override;
};

#endif  // QUILLMAR_CORE_TSE_TA_TA_CANDLE_STICK_H_
