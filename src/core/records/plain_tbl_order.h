// TblOrder: one order as it crosses the boundary between the program, the plugin host and the
// broker plugins; sizes and offsets are fixed.
#ifndef QUILLMAR_CORE_RECORDS_PLAIN_TBL_ORDER_H_
#define QUILLMAR_CORE_RECORDS_PLAIN_TBL_ORDER_H_

#include <cstddef>
#include <cstdint>

// The ten text arrays take 40 + 120 + 40 + 20 + 40 + 40 + 10 + 20 + 20 + 20 = 370 bytes, so Amount
// lands at 376, the next multiple of 8.
struct TblOrder {
  char OrderID[40];
  char RequestID[120];
  char AccountID[40];
  char OfferID[20];
  char Symbol[40];
  char TradeID[40];
  char BS[10];
  char Stage[20];
  char OrderType[20];
  char OrderStatus[20];
  // 6 bytes of padding before the doubles
  double Amount;
  double Rate;
  double Stop;
  double Limit;
  // Time follows the four doubles at 408. Reserve then runs from 416 to 536, a multiple of 8, so
  // no tail padding is added.
  int64_t Time;
  char Reserve[120];
};

// A changed text before Amount can also shift the hidden padding. The Amount offset check catches
// that as well as any resized or reordered field.
static_assert(sizeof(TblOrder) == 536, "TblOrder layout");
static_assert(offsetof(TblOrder, RequestID) == 40, "TblOrder layout");
static_assert(offsetof(TblOrder, AccountID) == 160, "TblOrder layout");
static_assert(offsetof(TblOrder, OfferID) == 200, "TblOrder layout");
static_assert(offsetof(TblOrder, Symbol) == 220, "TblOrder layout");
static_assert(offsetof(TblOrder, TradeID) == 260, "TblOrder layout");
static_assert(offsetof(TblOrder, BS) == 300, "TblOrder layout");
static_assert(offsetof(TblOrder, Stage) == 310, "TblOrder layout");
static_assert(offsetof(TblOrder, OrderType) == 330, "TblOrder layout");
static_assert(offsetof(TblOrder, OrderStatus) == 350, "TblOrder layout");
static_assert(offsetof(TblOrder, Amount) == 376, "TblOrder layout");
static_assert(offsetof(TblOrder, Rate) == 384, "TblOrder layout");
static_assert(offsetof(TblOrder, Stop) == 392, "TblOrder layout");
static_assert(offsetof(TblOrder, Limit) == 400, "TblOrder layout");
static_assert(offsetof(TblOrder, Time) == 408, "TblOrder layout");
static_assert(offsetof(TblOrder, Reserve) == 416, "TblOrder layout");

#endif  // QUILLMAR_CORE_RECORDS_PLAIN_TBL_ORDER_H_
