// TblTrade: one trade as it crosses the boundary between the program, the plugin host and the
// broker plugins; sizes and offsets are fixed. Texts are NUL-terminated, times UTC seconds.
#ifndef QUILLMAR_CORE_RECORDS_PLAIN_TBL_TRADE_H_
#define QUILLMAR_CORE_RECORDS_PLAIN_TBL_TRADE_H_

#include <cstddef>
#include <cstdint>

struct TblTrade {
  char TradeID[40];
  char AccountID[40];
  char OfferID[20];
  char Symbol[40];
  // 4 bytes of padding before the doubles, kept zero
  double Amount;
  char BS[16];
  double Open;
  double Close;
  double Stop;
  double Limit;
  double High;
  double Low;
  double PL;       // DBL_MAX while no figure is known
  double GrossPL;  // DBL_MAX while no figure is known
  double Commission;
  double Interest;
  int64_t OpenTime;
  int64_t CloseTime;
  char OpenOrderID[40];
  char CloseOrderID[40];
  char StopOrderID[40];
  char LimitOrderID[40];
  char Reserve[120];  // "low time,high time" as local texts, or free text
};

static_assert(sizeof(TblTrade) == 544, "TblTrade layout");
static_assert(offsetof(TblTrade, AccountID) == 40, "TblTrade layout");
static_assert(offsetof(TblTrade, OfferID) == 80, "TblTrade layout");
static_assert(offsetof(TblTrade, Symbol) == 100, "TblTrade layout");
static_assert(offsetof(TblTrade, Amount) == 144, "TblTrade layout");
static_assert(offsetof(TblTrade, BS) == 152, "TblTrade layout");
static_assert(offsetof(TblTrade, Open) == 168, "TblTrade layout");
static_assert(offsetof(TblTrade, Close) == 176, "TblTrade layout");
static_assert(offsetof(TblTrade, Stop) == 184, "TblTrade layout");
static_assert(offsetof(TblTrade, Limit) == 192, "TblTrade layout");
static_assert(offsetof(TblTrade, High) == 200, "TblTrade layout");
static_assert(offsetof(TblTrade, Low) == 208, "TblTrade layout");
static_assert(offsetof(TblTrade, PL) == 216, "TblTrade layout");
static_assert(offsetof(TblTrade, GrossPL) == 224, "TblTrade layout");
static_assert(offsetof(TblTrade, Commission) == 232, "TblTrade layout");
static_assert(offsetof(TblTrade, Interest) == 240, "TblTrade layout");
static_assert(offsetof(TblTrade, OpenTime) == 248, "TblTrade layout");
static_assert(offsetof(TblTrade, CloseTime) == 256, "TblTrade layout");
static_assert(offsetof(TblTrade, OpenOrderID) == 264, "TblTrade layout");
static_assert(offsetof(TblTrade, CloseOrderID) == 304, "TblTrade layout");
static_assert(offsetof(TblTrade, StopOrderID) == 344, "TblTrade layout");
static_assert(offsetof(TblTrade, LimitOrderID) == 384, "TblTrade layout");
static_assert(offsetof(TblTrade, Reserve) == 424, "TblTrade layout");

#endif  // QUILLMAR_CORE_RECORDS_PLAIN_TBL_TRADE_H_
