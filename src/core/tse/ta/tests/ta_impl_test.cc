// The indicator service over bars: rows per bar, parameters from the definition, the price
// kinds, the failure rules and the result readers.
#include "core/tse/ta/ta_impl.h"

#include <gtest/gtest.h>

#include <climits>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "common/config_file.h"
#include "core/records/tbl_ta_data.h"
#include "core/tse/ta/tests/ta_test_support.h"
#include "ta_libc.h"

namespace {

class TaImplTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    CTa::loadTaKbnInfo();
    CTblPriceBar::loadPriceKbnText();
  }

  // Runs a definition over the bars; the service is kept for the checks.
  int run(const std::string& name, const std::vector<std::pair<std::string, std::string>>& params,
          const std::string& priceKbn = "Ask") {
    m_def = makeDefinition(name, params);
    m_impl.reset(new CTaImpl(m_log.logger(), m_def.get()));
    return m_impl->calTaData(m_bars.list(), priceKbn);
  }

  // Positions that hold a row.
  std::vector<size_t> filled() const {
    std::vector<size_t> out;
    for (size_t i = 0; i < m_impl->m_vecTaData.size(); ++i) {
      if (m_impl->m_vecTaData[i] != nullptr) out.push_back(i);
    }
    return out;
  }

  Bars m_bars{100};
  LogCapture m_log{"ta_impl"};
  std::unique_ptr<CTag> m_def;
  std::unique_ptr<CTaImpl> m_impl;
};

TEST_F(TaImplTest, RsiOverAskBarsFillsRowsFromTheLookbackOn) {
  ASSERT_EQ(0, run("RSI", {{"timeperiod", "14"}}));
  ASSERT_EQ(100u, m_impl->m_vecTaData.size());
  EXPECT_EQ(86, m_impl->getIndicatorCount());
  EXPECT_EQ("RSI-14", m_impl->m_sTaParamText);
  for (size_t i = 0; i < 100; ++i) {
    CTblTaData* row = m_impl->m_vecTaData[i];
    if (i < 14) {
      EXPECT_EQ(nullptr, row) << i;
      continue;
    }
    ASSERT_NE(nullptr, row) << i;
    EXPECT_EQ(CTa::RSI, row->getTaKbn());
    EXPECT_EQ(CTa::TA_CS_KBN_NONE, row->getTaCSKbn());
    EXPECT_EQ("EUR/USD", row->getInstrument());
    EXPECT_EQ("m5", row->getPeriod());
    EXPECT_EQ(Bars::kFirstBar + 300L * static_cast<long>(i), row->getStartDate());
  }

  // The values are the library's RSI over the ask closes.
  std::vector<double> close = m_bars.prices(CTblPriceBar::PK_ASK_CLOSE);
  std::vector<double> expected(100);
  int beg = 0, nb = 0;
  TA_Initialize();
  ASSERT_EQ(TA_SUCCESS, TA_RSI(0, 99, close.data(), 14, &beg, &nb, expected.data()));
  TA_Shutdown();
  ASSERT_EQ(14, beg);
  for (int k = 0; k < nb; ++k) EXPECT_EQ(expected[k], m_impl->m_vecTaData[beg + k]->getReal1());
}

TEST_F(TaImplTest, MissingTimePeriodFailsAndKeepsTheEarlierRows) {
  ASSERT_EQ(0, run("RSI", {{"timeperiod", "14"}}));
  const std::vector<CTblTaData*> before = m_impl->m_vecTaData;
  // The definition loses its period: 0 replaces the default and the library refuses it.
  for (CTag* child : m_def->m_vecChildTag) delete child;
  m_def->m_vecChildTag.clear();
  EXPECT_EQ(-1, m_impl->calTaData(m_bars.list(), "Ask"));
  EXPECT_EQ(std::vector<std::string>{"[ERROR] TA_RSI failed."}, m_log.messages());
  EXPECT_EQ(before, m_impl->m_vecTaData);
  EXPECT_EQ(86, m_impl->getIndicatorCount());
  EXPECT_EQ("RSI-0", m_impl->m_sTaParamText);
}

}  // namespace
