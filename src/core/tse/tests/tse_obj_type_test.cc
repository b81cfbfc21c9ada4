// The type names of object symbols read as their kinds: each exact name, nothing else.
#include <gtest/gtest.h>

#include "core/tse/tse_obj_type.h"

namespace {

TEST(TseObjTypeTest, ExactNamesOnly) {
  const struct {
    const char* name;
    TseObjType kind;
  } cases[] = {
      {"CTblTrade", TseObjType::kTrade},     {"CTblPriceBar", TseObjType::kPriceBar},
      {"CDate", TseObjType::kDate},          {"OrderMethod", TseObjType::kOrderMethod},
      {"TseContext", TseObjType::kTseContext}, {"CTaImpl", TseObjType::kTaImpl},
      {"double[]", TseObjType::kDoubles},    {"dat[]", TseObjType::kDats},
      {"string[]", TseObjType::kStrings},    {"CTblTrade[]", TseObjType::kTrades},
      {"time_t[]", TseObjType::kTimes},
      // Near misses: a prefix, a longer name, another case, the empty name, a built-in's CTag.
      {"CTblTrade[", TseObjType::kOther},    {"double[] ", TseObjType::kOther},
      {"ctaimpl", TseObjType::kOther},       {"", TseObjType::kOther},
      {"CTag", TseObjType::kOther},          {"long[]", TseObjType::kOther},
  };
  for (const auto& c : cases) EXPECT_EQ(c.kind, tseObjType(c.name)) << '"' << c.name << '"';
  // A name with an embedded NUL is not the name before it.
  EXPECT_EQ(TseObjType::kOther, tseObjType(std::string("CDate\0x", 7)));
}

}  // namespace
