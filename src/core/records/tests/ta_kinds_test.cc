// Indicator kinds and candlestick patterns: values line up with their name tables.
#include "core/records/ta_kinds.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

// Each name table holds one non-null name per value and then a null at index kTaKbnCount or
// kTaCSKbnCount, so a loop over the names can stop at the first null.
TEST(TaKinds, TablesEndWithNullAfterEveryName) {
  for (int i = 0; i < CTaKinds::kTaKbnCount; ++i) ASSERT_NE(CTaKinds::TaKbnText[i], nullptr) << i;
  EXPECT_EQ(CTaKinds::TaKbnText[CTaKinds::kTaKbnCount], nullptr);
  for (int i = 0; i < CTaKinds::kTaCSKbnCount; ++i) {
    ASSERT_NE(CTaKinds::TaCSKbnText[i], nullptr) << i;
  }
  EXPECT_EQ(CTaKinds::TaCSKbnText[CTaKinds::kTaCSKbnCount], nullptr);
}

TEST(TaKinds, NamesAreUnique) {
  // A std::set drops repeats, so 39 kinds and 61 patterns count distinct names only; adding or
  // renaming an entry means updating these numbers.
  std::set<std::string> kinds(CTaKinds::TaKbnText, CTaKinds::TaKbnText + CTaKinds::kTaKbnCount);
  EXPECT_EQ(kinds.size(), 39u);
  std::set<std::string> patterns(CTaKinds::TaCSKbnText,
                                 CTaKinds::TaCSKbnText + CTaKinds::kTaCSKbnCount);
  EXPECT_EQ(patterns.size(), 61u);
}

TEST(TaKinds, KindValuesIndexTheirNames) {
  struct Case {
    CTaKinds::TaKbn kind;
    int value;
    const char* name;
  };
  // The values spread over the whole enum, first and last included, each equal to the index of its
  // own name, so an entry added to the enum without its name at the same place shifts a case here.
  const Case cases[] = {
      {CTaKinds::MINUS_DM, 0, "MINUS_DM"},  {CTaKinds::ADXR, 6, "ADXR"},
      {CTaKinds::CS, 7, "CS"},              {CTaKinds::MACD, 11, "MACD"},
      {CTaKinds::MACD_EXT, 13, "MACD_EXT"}, {CTaKinds::RSI, 14, "RSI"},
      {CTaKinds::STOCH, 17, "STOCH"},       {CTaKinds::STOCHRSI, 19, "STOCHRSI"},
      {CTaKinds::HT_PHASOR, 22, "HT_PHASOR"}, {CTaKinds::HT_SINE, 24, "HT_SINE"},
      {CTaKinds::HT_TRENDMODE, 26, "HT_TRENDMODE"}, {CTaKinds::BBAND, 27, "BBAND"},
      {CTaKinds::ROCR, 33, "ROCR"},         {CTaKinds::TRANGE, 38, "TRANGE"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(static_cast<int>(c.kind), c.value) << c.name;
    EXPECT_STREQ(CTaKinds::TaKbnText[c.value], c.name);
  }
  // NONE lies at -1, outside every table index.
  EXPECT_EQ(static_cast<int>(CTaKinds::TA_KBN_NONE), -1);
}

TEST(TaKinds, PatternValuesIndexTheirNames) {
  struct Case {
    CTaKinds::TaCSKbn pattern;
    int value;
    const char* name;
  };
  const Case cases[] = {
      {CTaKinds::CDL2CROWS, 0, "CDL2CROWS"},
      {CTaKinds::CDLDOJI, 15, "CDLDOJI"},
      {CTaKinds::CDLHIKKAKE, 27, "CDLHIKKAKE"},
      {CTaKinds::CDLHIKKAKEMOD, 28, "CDLHIKKAKEMOD"},
      {CTaKinds::CDLHIGHWAVE, 29, "CDLHIGHWAVE"},
      {CTaKinds::CDLMARUBOZU, 39, "CDLMARUBOZU"},
      {CTaKinds::CDLXSIDEGAP3METHODS, 60, "CDLXSIDEGAP3METHODS"},
  };
  // The same check for patterns: CDLXSIDEGAP3METHODS at 60 is the last of the 61 names.
  for (const Case& c : cases) {
    EXPECT_EQ(static_cast<int>(c.pattern), c.value) << c.name;
    EXPECT_STREQ(CTaKinds::TaCSKbnText[c.value], c.name);
  }
  EXPECT_EQ(static_cast<int>(CTaKinds::TA_CS_KBN_NONE), -1);
}
