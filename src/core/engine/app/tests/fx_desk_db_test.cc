// CFxDesk's database load and save against the private test server: last closed trades,
// implementation plans, context runs, accounts, and the "dh" price-bar save.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "common/tests/test_support.h"
#include "core/engine/app/fx_desk.h"
#include "core/engine/app/tests/program_env.h"
#include "core/records/tbl_price_bar.h"
#include "core/records/tbl_trade.h"
#include "core/records/tbl_ts_context.h"
#include "core/records/text_escape.h"
#include "core/store/fx_data.h"
#include "core/store/tests/db_test_support.h"

namespace {

class FxDeskDbTest : public DbTest {
 protected:
  void TearDown() override {
    if (m_desk && m_desk->getTradeImpl() != nullptr) {
      m_desk->tradeLogout();
      m_desk->closeDesk();
    }
    m_desk.reset();
  }

  // A logged-in back-test desk over the test database (no data files needed).
  void makeDesk(ProgramSettings s) {
    s.startDate = "2021/01/05 09:00:00";
    s.endDate = "2021/01/06 09:00:00";
    writeConfiguration(m_dir.dir(), s, env_);
    m_desk.reset(new CFxDesk());
    ASSERT_EQ(0, m_desk->initDesk(m_dir.dir().c_str(), "Brennic.ini", "", false));
    ASSERT_EQ(0, m_desk->tradeLogin());
    ASSERT_EQ(0, m_desk->dbLogin());
  }

  static std::string q(const std::string& text) { return CTextEscape::sqlQuoted(text); }

  // A trade row of the account and symbol; closed when closeOrder is not empty.
  void addTrade(const std::string& account, const std::string& symbol, const std::string& id,
                const std::string& closeOrder, time_t openTime) {
    CTblTrade trade;
    trade.setAccountID(account.c_str());
    trade.setInstrument(symbol.c_str());
    trade.setTradeID(id.c_str());
    trade.setOpenOrderID(("o" + id).c_str());
    trade.setCloseOrderID(closeOrder.c_str());
    trade.setOpenTime(openTime);
    run(trade.getInsSql());
  }

  void addContext(const std::string& account, const std::string& trade,
                  const std::string& order, const std::string& cls) {
    run("INSERT INTO `TsContext` (`OrderID`,`TradeID`,`AccountID`,`Class`) VALUES (" +
        q(order) + "," + q(trade) + "," + q(account) + "," + q(cls) + ")");
  }

  ScratchDir m_dir{"app-db"};
  std::unique_ptr<CFxDesk> m_desk;
};

TEST_F(FxDeskDbTest, LoadTable) {
  struct Case {
    const char* name;
    std::string symbol;
    std::string account;
  };
  const Case cases[] = {
      {"plain texts", "EUR/USD", key("ld")},
      {"quote and backslash", "E'R\\USD", key("l'd\\")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProgramSettings s;
    s.accountId = c.account;
    s.symbol = c.symbol;
    makeDesk(s);
    const time_t t = utcTime(2021, 1, 4, 0, 0);
    addTrade(c.account, c.symbol, key("101"), "c1", t);
    addTrade(c.account, c.symbol, key("102"), "c2", t + 60);  // the newest closed one
    addTrade(c.account, c.symbol, key("103"), "", t + 120);   // open
    addTrade(c.account, "USD/JPY", key("104"), "c4", t + 180);
    addContext(c.account, key("103"), "A" + key(""), "c1");
    addContext(c.account, key("103"), "A" + key(""), "c2");
    addContext(c.account, key("103"), "B" + key(""), "c1");
    addContext(c.account, key("104"), "A" + key(""), "c3");  // newest closed trade of all

    m_desk->loadDataFromDb();
    CFxData* store = m_desk->getFxData();
    EXPECT_EQ(key("102"), store->getLastTradeId(c.symbol, true));
    EXPECT_EQ(1u, countRows("ImplPlan", "`AccountID`=" + q(c.account) + " AND `Symbol`=" +
                                            q(c.symbol)));
    std::vector<CTblTsContext*>* a = store->getTsContextList("A" + key(""), true);
    std::vector<CTblTsContext*>* b = store->getTsContextList("B" + key(""), true);
    ASSERT_NE(nullptr, a);
    ASSERT_NE(nullptr, b);
    EXPECT_EQ(3u, a->size());
    EXPECT_EQ(1u, b->size());

    // Loaded again: the plan is not inserted twice, and the recorded closed trade stays.
    addTrade(c.account, c.symbol, key("105"), "c5", t + 240);
    m_desk->loadDataFromDb();
    EXPECT_EQ(key("102"), store->getLastTradeId(c.symbol, true));
    EXPECT_EQ(1u, countRows("ImplPlan", "`AccountID`=" + q(c.account) + " AND `Symbol`=" +
                                            q(c.symbol)));

    m_desk->accountSel2Ins();
    m_desk->accountSel2Ins();
    EXPECT_EQ(1u, countRows("Account", "`AccountID`=" + q(c.account)));
    TearDown();
  }
}

TEST_F(FxDeskDbTest, PriceBarSave) {
  struct Case {
    const char* name;
    const char* source;
    bool duplicate;      // two bars of one start: the insert fails
    unsigned expected;   // PriceBar rows of the pair afterwards
  };
  // Stored before the save: one bar older than the history and one inside it.
  const Case cases[] = {
      {"dh keeps older rows and replaces the rest", "dh", false, 4},
      {"dh with a failing insert keeps every row", "dh", true, 2},
      {"s writes nothing", "s", false, 2},
      {"h writes nothing", "h", false, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string symbol = "EUR/USD";
    const std::string period = "m" + std::to_string(getpid() % 100000);  // a pair of its own
    run("DELETE FROM `PriceBar` WHERE `Period`=" + q(period));
    ProgramSettings s;
    s.accountId = key("pb");
    s.barSource = c.source;
    makeDesk(s);
    const time_t t = utcTime(2021, 1, 4, 0, 0);
    for (time_t start : {t - 600, t + 60}) {
      CTblPriceBar bar;
      bar.setInstrument(symbol.c_str());
      bar.setPeriod(period.c_str());
      bar.setStartDate(start);
      run(bar.getInsSql());
    }
    std::vector<CTblPriceBar*>* bars = new std::vector<CTblPriceBar*>();
    for (int i = 0; i < 3; ++i) {
      CTblPriceBar* bar = new CTblPriceBar();
      bar->setInstrument(symbol.c_str());
      bar->setPeriod(period.c_str());
      bar->setStartDate(c.duplicate && i == 2 ? t + 60 : t + 60 * i);
      bars->push_back(bar);
    }
    m_desk->getFxData()->setPriceBar(symbol, period, bars, true);
    // A history whose key is too short to hold a symbol is passed over, never deleted under a
    // cut symbol.
    std::vector<CTblPriceBar*>* shortKey = new std::vector<CTblPriceBar*>();
    shortKey->push_back(new CTblPriceBar());
    m_desk->getFxData()->setPriceBar("EUR", "m1", shortKey, true);

    // A history whose transaction fails counts as one failed write.
    EXPECT_EQ(c.duplicate ? 1 : 0, m_desk->saveDataToDb());
    EXPECT_EQ(c.expected, countRows("PriceBar", "`Symbol`='EUR/USD' AND `Period`=" + q(period)));
    EXPECT_EQ(1u, countRows("PriceBar", "`Symbol`='EUR/USD' AND `Period`=" + q(period) +
                                            " AND `StartDate`='2021-01-03 23:50:00'"));
    EXPECT_EQ(0u, countRows("PriceBar", "`Symbol`='EUR'"));
    run("DELETE FROM `PriceBar` WHERE `Period`=" + q(period));
    TearDown();
  }
}

}  // namespace
