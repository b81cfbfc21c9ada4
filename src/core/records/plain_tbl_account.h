// TblAccount: the account as a broker plugin hands it over. The layout crosses the boundary
// between the program, the plugin host and the plugins, so sizes and offsets are fixed.
#ifndef QUILLMAR_CORE_RECORDS_PLAIN_TBL_ACCOUNT_H_
#define QUILLMAR_CORE_RECORDS_PLAIN_TBL_ACCOUNT_H_

#include <cstddef>

// Each text is a NUL-terminated char array. The three leading texts take 40 + 120 + 24 = 184
// bytes, which is a multiple of 8, so Balance follows Kind with no padding.
struct TblAccount {
  char AccountID[40];
  char AccountName[120];
  char Kind[24];
  double Balance;
  double Equity;
  double DayPL;
  double GrossPL;
  double UsedMargin;
  double UsableMargin;
  // The plugin gives both percentages as doubles; CTblAccount keeps them as ints, truncated toward
  // zero.
  double UsableMarginInPercent;
  double UsableMaintMarginInPercent;
  double MarginRate;
  // The nine doubles end at 256. The four trailing texts add 10 + 10 + 20 + 120 = 160 bytes,
  // ending at 416, a multiple of 8, so the struct gets no tail padding.
  char Hedging[10];
  char Currency[10];
  char Broker[20];
  char Reserve[120];
};

// Adding, resizing or reordering a field trips these asserts at compile time, so the layout cannot
// drift from what the other side of the boundary reads.
static_assert(sizeof(TblAccount) == 416, "TblAccount layout");
static_assert(offsetof(TblAccount, AccountName) == 40, "TblAccount layout");
static_assert(offsetof(TblAccount, Kind) == 160, "TblAccount layout");
static_assert(offsetof(TblAccount, Balance) == 184, "TblAccount layout");
static_assert(offsetof(TblAccount, Equity) == 192, "TblAccount layout");
static_assert(offsetof(TblAccount, DayPL) == 200, "TblAccount layout");
static_assert(offsetof(TblAccount, GrossPL) == 208, "TblAccount layout");
static_assert(offsetof(TblAccount, UsedMargin) == 216, "TblAccount layout");
static_assert(offsetof(TblAccount, UsableMargin) == 224, "TblAccount layout");
static_assert(offsetof(TblAccount, UsableMarginInPercent) == 232, "TblAccount layout");
static_assert(offsetof(TblAccount, UsableMaintMarginInPercent) == 240, "TblAccount layout");
static_assert(offsetof(TblAccount, MarginRate) == 248, "TblAccount layout");
static_assert(offsetof(TblAccount, Hedging) == 256, "TblAccount layout");
static_assert(offsetof(TblAccount, Currency) == 266, "TblAccount layout");
static_assert(offsetof(TblAccount, Broker) == 276, "TblAccount layout");
static_assert(offsetof(TblAccount, Reserve) == 296, "TblAccount layout");

#endif  // QUILLMAR_CORE_RECORDS_PLAIN_TBL_ACCOUNT_H_
