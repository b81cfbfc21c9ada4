// The fixed-layout price bar in which a broker plugin hands a candle to the program.
#ifndef QUILLMAR_CORE_RECORDS_PLAIN_TBL_CANDLE_H_
#define QUILLMAR_CORE_RECORDS_PLAIN_TBL_CANDLE_H_

#include <cstddef>
#include <cstdint>

// Plugins allocate it zero-filled; both texts stay NUL-terminated within their arrays.
struct TblCandle {
  char Symbol[40];     // at most 39 characters
  int64_t StartDate;   // UTC start of the bar, seconds
  char Period[24];     // at most 23 characters
  double AskClose;
  double AskHigh;
  double AskLow;
  double AskOpen;
  double BidClose;
  double BidHigh;
  double BidLow;
  double BidOpen;
};

static_assert(sizeof(TblCandle) == 136, "TblCandle crosses the plugin boundary");
static_assert(offsetof(TblCandle, Symbol) == 0 && offsetof(TblCandle, StartDate) == 40 &&
                  offsetof(TblCandle, Period) == 48 && offsetof(TblCandle, AskClose) == 72 &&
                  offsetof(TblCandle, AskHigh) == 80 && offsetof(TblCandle, AskLow) == 88 &&
                  offsetof(TblCandle, AskOpen) == 96 && offsetof(TblCandle, BidClose) == 104 &&
                  offsetof(TblCandle, BidHigh) == 112 && offsetof(TblCandle, BidLow) == 120 &&
                  offsetof(TblCandle, BidOpen) == 128,
              "TblCandle layout is fixed");

#endif  // QUILLMAR_CORE_RECORDS_PLAIN_TBL_CANDLE_H_
