// Name mappings between the program's forms and the broker's, read from the INI file.
#include "rest/order2rest.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

class RestMappings : public ::testing::Test {
 protected:
  // A plugin with no registry over an INI of the given text.
  void load(const std::string& text) {
    // The process id in the name keeps test processes that run at once from sharing one INI file.
    path = ::testing::TempDir() + "rest_map_" + std::to_string(getpid()) + ".ini";
    std::ofstream(path) << text;
    ASSERT_EQ(0, plugin.init(path.c_str()));
  }
  void TearDown() override {
    plugin.close();
    remove(path.c_str());
  }
  COrder2Rest plugin{nullptr};
  std::string path;
};

TEST_F(RestMappings, WithBrokerWords) {
  // The headers are keyed 2, 1 and 10 yet come back as A, C, B, the order of the keys as text ("1"
  // < "10" < "2"), not as numbers.
  load("[Base]\nHost=http://127.0.0.1:1\nTimeFormat=RFC3339\nAdjustmentTimezone=-5\n"
       "[Header]\n2=B: 2\n1=A: 1\n10=C: 3\n"
       "[Symbol]\nCombination=_\nDelimiter=,\n[Side]\nB=buy\nS=sell\n[Period]\nH1=H1\nD1=D\n");
  EXPECT_EQ("EUR_USD", plugin.transfSymbol("EUR/USD"));
  const char* symbols[] = {"EUR/USD", "USD/JPY", nullptr};
  EXPECT_EQ("EUR_USD,USD_JPY", plugin.transfSymbols(symbols));
  EXPECT_EQ("EUR/USD", plugin.symbolIn("EUR_USD"));
  EXPECT_EQ("B", plugin.transfSide("buy"));
  // The side words match case-sensitively: "Buy" is not "buy" and reads as S.
  EXPECT_EQ("S", plugin.transfSide("Buy"));
  EXPECT_EQ("", plugin.transfSide(""));
  // The number form reads the sign: positive is B, negative S, zero none.
  EXPECT_EQ("B", COrder2Rest::transfSide(2.0));
  EXPECT_EQ("S", COrder2Rest::transfSide(-2.0));
  EXPECT_EQ("", COrder2Rest::transfSide(0.0));
  EXPECT_EQ("D", plugin.transfPeriod("D1"));
  EXPECT_EQ("", plugin.transfPeriod("m1"));
  // 1709596800 is 2024-03-05 00:00:00 UTC; RFC3339 puts a T between date and time, the default a
  // space.
  EXPECT_EQ("2024-03-05T00:00:00", plugin.transfTime(1709596800));
  // The offset is in hours, so -5 becomes -18000 s.
  EXPECT_EQ(-5 * 3600, plugin.getAdjustmentTimezone());
  EXPECT_TRUE(plugin.getSslVerify());
  std::vector<std::string> headers;
  plugin.getHeaders(headers);
  EXPECT_EQ((std::vector<std::string>{"A: 1", "C: 3", "B: 2"}), headers);
}

TEST_F(RestMappings, Defaults) {
  load("[Base]\nHost=http://127.0.0.1:1\nAdjustmentTimezone=1.5\n");
  EXPECT_EQ("EUR/USD", plugin.symbolIn("EUR/USD"));
  EXPECT_EQ("2024-03-05 00:00:00", plugin.transfTime(1709596800));
  // A fractional offset such as 1.5 reads as 0.
  EXPECT_EQ(0, plugin.getAdjustmentTimezone());
}

}  // namespace
