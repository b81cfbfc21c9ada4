// Indicator kinds and candlestick patterns: values line up with their name tables.
#include "core/tse/ta_kinds.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

// Each name table holds exactly its count of non-null names followed by one null entry, so code
// that walks the names until it meets null stops at the count and never reads past the table.
TEST(TaKinds, TablesEndWithNullAfterEveryName) {
  for (int i = 0; i < CTa::kTaKbnCount; ++i) ASSERT_NE(CTa::TaKbnText[i], nullptr) << i;
  EXPECT_EQ(CTa::TaKbnText[CTa::kTaKbnCount], nullptr);
  for (int i = 0; i < CTa::kTaCSKbnCount; ++i) ASSERT_NE(CTa::TaCSKbnText[i], nullptr) << i;
  EXPECT_EQ(CTa::TaCSKbnText[CTa::kTaCSKbnCount], nullptr);
}

// A set drops repeated names, so a set size equal to the fixed total (39 kinds, 61 patterns) shows
// that each name appears once; a duplicate would shrink the set, and so would a table that grows
// or shrinks.
TEST(TaKinds, NamesAreUnique) {
  std::set<std::string> kinds(CTa::TaKbnText, CTa::TaKbnText + CTa::kTaKbnCount);
  EXPECT_EQ(kinds.size(), 39u);
  std::set<std::string> patterns(CTa::TaCSKbnText, CTa::TaCSKbnText + CTa::kTaCSKbnCount);
  EXPECT_EQ(patterns.size(), 61u);
}

TEST(TaKinds, KindValuesIndexTheirNames) {
  struct Case {
    CTa::TaKbn kind;
    int value;
    const char* name;
  };
  const Case cases[] = {
      {CTa::MINUS_DM, 0, "MINUS_DM"},  {CTa::ADXR, 6, "ADXR"},
      {CTa::CS, 7, "CS"},              {CTa::MACD, 11, "MACD"},
      {CTa::MACD_EXT, 13, "MACD_EXT"}, {CTa::RSI, 14, "RSI"},
      {CTa::STOCH, 17, "STOCH"},       {CTa::STOCHRSI, 19, "STOCHRSI"},
      {CTa::HT_PHASOR, 22, "HT_PHASOR"}, {CTa::HT_SINE, 24, "HT_SINE"},
      {CTa::HT_TRENDMODE, 26, "HT_TRENDMODE"}, {CTa::BBAND, 27, "BBAND"},
      {CTa::ROCR, 33, "ROCR"},         {CTa::TRANGE, 38, "TRANGE"},
  };
  // Each sampled enumerator must have its listed value and must index its own name, so an
  // enumerator added or removed before a sample shifts that value and fails here.
  for (const Case& c : cases) {
    EXPECT_EQ(static_cast<int>(c.kind), c.value) << c.name;
    EXPECT_STREQ(CTa::TaKbnText[c.value], c.name);
  }
  // The none value sits at -1, outside every valid index of the name table.
  EXPECT_EQ(static_cast<int>(CTa::TA_KBN_NONE), -1);
}

TEST(TaKinds, PatternValuesIndexTheirNames) {
  struct Case {
    CTa::TaCSKbn pattern;
    int value;
    const char* name;
  };
  const Case cases[] = {
      {CTa::CDL2CROWS, 0, "CDL2CROWS"},
      {CTa::CDLDOJI, 15, "CDLDOJI"},
      {CTa::CDLHIKKAKE, 27, "CDLHIKKAKE"},
      {CTa::CDLHIKKAKEMOD, 28, "CDLHIKKAKEMOD"},
      {CTa::CDLHIGHWAVE, 29, "CDLHIGHWAVE"},
      {CTa::CDLMARUBOZU, 39, "CDLMARUBOZU"},
      {CTa::CDLXSIDEGAP3METHODS, 60, "CDLXSIDEGAP3METHODS"},
  };
  // The hikkake pair at 27 and 28, followed by high-wave at 29, pins the order of neighbouring
  // names as well as their values.
  for (const Case& c : cases) {
    EXPECT_EQ(static_cast<int>(c.pattern), c.value) << c.name;
    EXPECT_STREQ(CTa::TaCSKbnText[c.value], c.name);
  }
  EXPECT_EQ(static_cast<int>(CTa::TA_CS_KBN_NONE), -1);
}
