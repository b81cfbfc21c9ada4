// Indicator and signal-label output over a small fixture of local data files.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "common/ext_fun.h"
#include "core/engine/fx_desk_ta_output.h"
#include "core/engine/tests/engine_env.h"
#include "core/tse/ta/ta.h"
#include "core/tse/ta/ta_impl.h"

namespace {

const long kEnd = 1609934400;  // Wednesday 2021-01-06 12:00:00 UTC, 21:00 in Tokyo
const char kEndText[] = "2021/01/06 21:00:00";

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

class TaOutput : public ::testing::Test {
 protected:
  void SetUp() override {
    CTa::loadTaKbnInfo();
    CTblPriceBar::loadPriceKbnText();
    EngineSettings s;
    s.ta = "<ta><def name=\"EMA\"><timeperiod io=\"in\">3</timeperiod></def></ta>";
    env.make(s);
    CTaImpl::m_mapTaFunTag.clear();
    CTaImpl::loadTaFunInfo(env.config());
    // Ten history bars up to the end date, rising one point a bar.
    BarFiles files = env.bars("EUR/USD");
    files.addRun("m1", kEnd - 9 * 60, 10, 1.1, 0.0001);
    // Three bars after it: the high is reached twice, the low once.
    files.add("m1", kEnd + 60, 1.2000, 1.2100, 1.1900, 1.2050);
    files.add("m1", kEnd + 120, 1.2050, 1.2300, 1.1800, 1.2200);
    files.add("m1", kEnd + 180, 1.2200, 1.2300, 1.2000, 1.2100);
    files.write();
  }
  void TearDown() override { CTaImpl::m_mapTaFunTag.clear(); }

  EngineEnv env{"engine-ta-output"};
};

TEST_F(TaOutput, RangeWritesParameterTextTitlesAndRowsWithTheClose) {
  CFxDeskTaOutput out(env.config(), env.log().logger(), nullptr);
  std::ostringstream os;
  out.outTaDataByLocal(os, "EUR/USD", "m1", "EMA", "2021/01/06 20:51:00", kEndText);
  const std::vector<std::string> got = lines(os.str());
  // EMA over 3 bars has its first value at the third bar: 8 rows after the two heading lines.
  ASSERT_EQ(10u, got.size()) << os.str();
  EXPECT_EQ(0u, got[0].find("TaParamText: "));
  EXPECT_EQ(std::string::npos, got[1].find("StartDate"));
  EXPECT_EQ(",close", got[1].substr(got[1].size() - 6));
  EXPECT_EQ(0u, got[2].find(CDate::getTimeString(kEnd - 7 * 60, CDate::UTC, "")));
  // The last row closes with the last bar's ask close (bid 1.1010 + 2 points).
  EXPECT_EQ(",1.101200", got[9].substr(got[9].size() - 9));
}

TEST_F(TaOutput, AnUnknownIndicatorIsLoggedAndWritesNothing) {
  CFxDeskTaOutput out(env.config(), env.log().logger(), nullptr);
  std::ostringstream os;
  out.outTaDataByLocal(os, "EUR/USD", "m1", "XYZ", "2021/01/06 20:51:00", kEndText);
  out.outTaDataByLocal(os, "EUR/USD", "m1", "XYZ", kEndText, 5, 2, "Ask\t3");
  EXPECT_EQ("", os.str());
  EXPECT_EQ(2, env.logged("[ERROR]", "XYZ is not exist."));
}

struct CountsCase {
  const char* name;
  std::string params;
  int outCount;
  int lines;  // -1: refused, nothing written
};

class TaOutputCounts : public TaOutput, public ::testing::WithParamInterface<CountsCase> {};

TEST_P(TaOutputCounts, LastRowsWithTitledStartTimes) {
  const CountsCase& c = GetParam();
  CFxDeskTaOutput out(env.config(), env.log().logger(), nullptr);
  std::ostringstream os;
  out.outTaDataByLocal(os, "EUR/USD", "m1", "EMA", kEndText, 10, c.outCount, c.params);
  const std::vector<std::string> got = lines(os.str());
  if (c.lines < 0) {
    EXPECT_EQ("", os.str());
    EXPECT_EQ(1, env.logged("[ERROR]", "EMA takes a price kind and 1 parameters"));
    return;
  }
  ASSERT_EQ(static_cast<size_t>(c.lines), got.size()) << os.str();
  EXPECT_EQ(0u, got[0].find("StartDate"));
  if (c.lines > 1) {
    EXPECT_EQ(0u, got.back().find(CDate::getTimeString(kEnd, CDate::UTC, "")));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TaOutputCounts,
    ::testing::Values(CountsCase{"two", "AskClose\t3", 2, 3},
                      CountsCase{"none", "AskClose\t3", 0, 1},
                      CountsCase{"tooMany", "AskClose\t3", 100, 1},
                      CountsCase{"short", "AskClose", 2, -1},
                      CountsCase{"long", "AskClose\t3\t4", 2, -1}),
    [](const ::testing::TestParamInfo<CountsCase>& info) { return info.param.name; });

TEST_F(TaOutput, SignalLabelSummarisesTheWeekAheadAndTheLastBars) {
  CFxDeskTaOutput out(env.config(), env.log().logger(), nullptr);
  std::ostringstream os;
  out.outSignalLabel(os, "EUR/USD", "m1", kEndText, 2);
  const std::vector<std::string> got = lines(os.str());
  ASSERT_EQ(3u, got.size()) << os.str();
  // Future ask open and last close, highest high at its first bar (1), lowest low (1), three
  // bars, then the history's highest high and lowest low (asks are bids + 2 points).
  EXPECT_EQ("1.2002,1.2102,1.2302,1,1.1802,1,3,1.1014,1.1", got[0]);
  EXPECT_EQ(CDate::getTimeString(kEnd - 60, CDate::UTC, "") + ",1.101000,1.101100,1.101300,1.100800",
            got[1]);
  EXPECT_EQ(0u, got[2].find(CDate::getTimeString(kEnd, CDate::UTC, "")));

  std::ostringstream none;
  out.outSignalLabel(none, "EUR/USD", "m1", kEndText, 0);
  EXPECT_EQ(1u, lines(none.str()).size());
  std::ostringstream empty;
  out.outSignalLabel(empty, "EUR/USD", "m5", kEndText, 2);  // no m5 files
  EXPECT_EQ("", empty.str());
}

}  // namespace
