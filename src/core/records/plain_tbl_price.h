// TblPrice: one price quote as a broker plugin hands it over. The layout crosses the boundary
// between the program, the plugin host and the plugins, so sizes and offsets are fixed.
#ifndef QUILLMAR_CORE_RECORDS_PLAIN_TBL_PRICE_H_
#define QUILLMAR_CORE_RECORDS_PLAIN_TBL_PRICE_H_

#include <cstddef>
#include <cstdint>

struct TblPrice {
  char OfferID[20];
  char Symbol[40];
  char SymbolType[20];
  double Bid;
  double Ask;
  double High;
  double Low;
  double PipCost;
  double PointSize;
  int64_t Time;  // UTC seconds
  char Reserve[120];
};

static_assert(sizeof(TblPrice) == 256, "TblPrice layout");
static_assert(offsetof(TblPrice, Symbol) == 20, "TblPrice layout");
static_assert(offsetof(TblPrice, SymbolType) == 60, "TblPrice layout");
static_assert(offsetof(TblPrice, Bid) == 80, "TblPrice layout");
static_assert(offsetof(TblPrice, Ask) == 88, "TblPrice layout");
static_assert(offsetof(TblPrice, High) == 96, "TblPrice layout");
static_assert(offsetof(TblPrice, Low) == 104, "TblPrice layout");
static_assert(offsetof(TblPrice, PipCost) == 112, "TblPrice layout");
static_assert(offsetof(TblPrice, PointSize) == 120, "TblPrice layout");
static_assert(offsetof(TblPrice, Time) == 128, "TblPrice layout");
static_assert(offsetof(TblPrice, Reserve) == 136, "TblPrice layout");

#endif  // QUILLMAR_CORE_RECORDS_PLAIN_TBL_PRICE_H_
